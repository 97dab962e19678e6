// Conversion of the program's UTF-8 texts to code page 932, the encoding of
// its text files, through glibc's iconv. Characters that code
// page 932 cannot represent make the conversion fail.
#pragma once

#include <optional>
#include <string>

namespace marquelin {

// UTF-8 to code page 932; nullopt when the text holds a character outside it
// or is not valid UTF-8.
std::optional<std::string> Utf8ToCp932(const std::string& utf8);

}  // namespace marquelin
