// Name ids: the animation runtime compares names only as the standard CRC-32 of their bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvath
{
struct ValueArrayConstant;

// Running value of a name being hashed; continue with more bytes, complement to finish.
uint32_t NameIdStart();
uint32_t NameIdUpdate(uint32_t running, const char* bytes, size_t length);
inline uint32_t NameIdFinish(uint32_t running) { return ~running; }

uint32_t ComputeNameId(const char* name);
uint32_t ComputeNameId(const char* bytes, size_t length);

struct PredefinedNameEntry
{
    uint32_t id;
    const char* name;
};

enum { kPredefinedNameCount = 103, kGravityWeightNameIndex = 43, kPositionXNameIndex = 92, kQuaternionXNameIndex = 95,
       kScaleXNameIndex = 99 };

const PredefinedNameEntry* GetPredefinedNameTable();
// Id of entry index (0 to 102); an index outside the table gives 0.
uint32_t GetPredefinedNameId(uint32_t index);

// Position of the first entry with this id, or -1.
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id);
}
