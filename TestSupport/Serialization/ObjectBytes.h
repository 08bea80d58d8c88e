// An engine object's stored fields as stream bytes, for fixtures and round trips.
#pragma once

#include <cstdint>
#include <vector>

class Object;

// Reads `bytes` into the object with the stream read, or the byte-swapped read.
void ReadObjectBytes(Object& object, const std::vector<uint8_t>& bytes, bool bigEndian);
std::vector<uint8_t> WriteObjectBytes(Object& object, int32_t options = 0);
