// Text from files in messages and outputs: control bytes escaped, long values
// cut by characters, bytes that are not UTF-8 found and replaced.
#include "formats/message_text.h"

#include <string>

#include <gtest/gtest.h>

namespace marquelin {
namespace {

TEST(MessageText, ControlBytesAreEscapedAndNothingIsCutShort) {
  EXPECT_EQ(EscapeControlBytes(std::string("a\0b\x01\x1F\x7F\t\xC3\xA9", 9)), "a\\x00b\\x01\\x1F\\x7F\\x09\xC3\xA9");
  EXPECT_EQ(EscapeControlBytes("a\tb\r\n", "\t\r\n"), "a\tb\r\n");
}

TEST(MessageText, AValueIsCutAtEightyCharactersWithAnEllipsis) {
  EXPECT_EQ(MessageValue(std::string(80, 'x')), std::string(80, 'x'));
  EXPECT_EQ(MessageValue(std::string(81, 'x')), std::string(80, 'x') + "…");
  EXPECT_EQ(MessageValue(std::string(100000000, 'x')).size(), 80u + 3u);
  // Characters, not bytes: 81 times "é" (two bytes each) keeps 80 of them whole.
  std::string accents;
  for (int i = 0; i < 81; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(MessageValue(accents), accents.substr(0, 160) + "…");
  EXPECT_EQ(MessageValue(std::string("\0", 1)), "\\x00");
}

TEST(MessageText, BytesThatAreNotUtf8AreFoundAndReplaced) {
  const struct {
    std::string text;
    bool valid;
    std::string replaced;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xE3\x81\x82", true, "\xE3\x81\x82"},              // あ
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},      // U+1F600
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},            // a byte no UTF-8 text holds
      {"\xC3", false, "\xEF\xBF\xBD"},                      // cut short
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong "/"
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(ReplaceInvalidUtf8(c.text), c.replaced) << c.text;
  }
}

}  // namespace
}  // namespace marquelin
