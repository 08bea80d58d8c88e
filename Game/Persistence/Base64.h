// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks), shared by the JSON tree's
// text form and the cipher's text forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Game
{
std::string EncodeBase64(const std::vector<uint8_t>& bytes);
// Nothing when the text is not padded Base64 (length not a multiple of 4, a foreign character,
// padding anywhere but the last two places).
std::optional<std::vector<uint8_t>> DecodeBase64(const std::string& text);

// The text of UTF-8 bytes with each invalid sequence replaced by U+FFFD, as a decoder that
// replaces instead of failing reads them.
std::string Utf8WithReplacements(const uint8_t* bytes, size_t count);
} // namespace Game
