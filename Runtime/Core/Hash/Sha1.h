// SHA-1 in hexadecimal: names entries of the downloaded-bundle cache.
#pragma once

#include <cstddef>
#include <string>

// 40 lower-case hexadecimal digits; an empty string when the digest cannot be computed.
std::string ComputeSHA1Hex(const void* data, size_t length);
