// Conversion between the program's UTF-8 texts and code page 932, the
// encoding of its text files, through glibc's iconv. Characters that code
// page 932 cannot represent make the conversion fail.
#pragma once

#include <optional>
#include <string>

namespace marquelin {

// UTF-8 to code page 932; nullopt when the text holds a character outside it
// or is not valid UTF-8.
std::optional<std::string> Utf8ToCp932(const std::string& utf8);

// Code page 932 to UTF-8; nullopt on a byte sequence that is not valid there.
std::optional<std::string> Cp932ToUtf8(const std::string& cp932);

}  // namespace marquelin
