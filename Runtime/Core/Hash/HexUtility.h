// Hexadecimal text of byte buffers: lower-case out, either case in, high nibble first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes 2 x count characters (no terminator).
void BytesToHexString(const void* bytes, size_t count, char* output);
std::string BytesToHex(const void* bytes, size_t count);
// Reads 2 x byteCount characters. Characters are not validated (check with IsHexString when
// the text comes from outside).
void HexStringToBytes(const char* text, size_t byteCount, void* output);
bool IsHexString(const char* text, size_t length);
