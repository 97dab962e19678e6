// Text from a file shown in a message or written into an output: control
// bytes (NUL among them) written as \xNN, so nothing cuts or garbles the text,
// bytes that are not UTF-8 replaced where the output must be UTF-8 (JSON),
// and a value in a message cut to 80 characters with an ellipsis, so a huge
// field cannot swamp it.
#pragma once

#include <string>
#include <string_view>

namespace marquelin {

constexpr size_t kMessageValueCharacters = 80;

// text with every byte below 0x20 and 0x7F written as \xNN, except the bytes
// listed in kept.
std::string EscapeControlBytes(std::string_view text, std::string_view kept = {});

// Whether text is well-formed UTF-8 (no stray, overlong or surrogate forms).
bool IsValidUtf8(std::string_view text);

// text with each byte that does not belong to well-formed UTF-8 replaced by
// U+FFFD, the replacement character.
std::string ReplaceInvalidUtf8(std::string_view text);

// A value for a message: its first 80 characters (UTF-8 characters, never a
// part of one) followed by "…" when there are more, with control bytes escaped.
std::string MessageValue(std::string_view text);

}  // namespace marquelin
