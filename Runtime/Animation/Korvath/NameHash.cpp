/*
 * Turns names into ids with a table-driven CRC-32 and finds ids in a value array. A hash runs from
 * NameIdStart through any number of NameIdUpdate calls to NameIdFinish, and ComputeNameId wraps
 * that sequence. The ids of the predefined names are computed once, on the first request, and then
 * served from a shared table.
 */
#include "Runtime/Animation/Korvath/NameHash.h"

#include <cstring>
#include <mutex>

#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
namespace
{
// The reflected CRC-32 table, built from the MSB-first CRC of each byte under 0x04C11DB7.
// Built at compile time, so a name hashed by any static initialiser already sees it filled.
struct CrcTable
{
    uint32_t entries[256];
    constexpr CrcTable() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t crc = i << 24;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
            // Bytes are consumed low bit first, so both remainder and index are mirrored. For i =
            // 1 the remainder is 0x04C11DB7, which mirrors to 0xEDB88320 and lands in
            // entries[128]. Mirroring a byte is one to one, so each slot is filled exactly once.
            uint32_t reflected = 0;
            for (int b = 0; b < 32; ++b)
                if (crc & (1u << b))
                    reflected |= 1u << (31 - b);
            uint32_t index = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1u << b))
                    index |= 1u << (7 - b);
            entries[index] = reflected;
        }
    }
};
constexpr CrcTable s_Crc;

// The order is part of the interface: the index constants in the header point into it, such as 43
// for GravityWeight and 92 for PositionX. Inserting a name in the middle shifts the ones after it.
const char* const kPredefinedNames[kPredefinedNameCount] = {
    "T", "Q", "S", "A", "B", "C", "D", "E", "X", "Y", "Z", "W", "Result", "Min", "Max", "Value", "MinMin", "MinMax",
    "MaxMin", "MaxMax", "In", "Out", "RangeA", "RangeB", "RangeC", "RangeD", "RangeE", "WeightA", "WeightB", "WeightC",
    "WeightD", "WeightE", "OutA", "OutB", "OutC", "OutD", "OutE", "Num", "Den", "Rem", "DampTime", "DeltaTime",
    "PreviousValue", "GravityWeight", "SrcRefX", "DstRefX", "SrcPivotX", "DstPivotX", "RefWeight", "PivotWeight", "XI",
    "XO", "Condition", "StateTime", "StateSpeed", "StateExitTime", "DoTransition", "NextStateStartTime",
    "TransitionDuration", "TransitionOffset", "TransitionStartTime", "StateMachineWeight", "TransitionTime",
    "BlendWeight", "StateWeight", "StabilizeFeet", "RootX", "LeftFoot.WeightT", "LeftFoot.WeightR",
    "RightFoot.WeightT", "RightFoot.WeightR", "ComputeSource", "LookAt", "LeftFootX", "RightFootX", "LeftFootSpeedT",
    "LeftFootSpeedQ", "RightFootSpeedT", "RightFootSpeedQ", "LeftFootStableT", "LeftFootStableQ", "RightFootStableT",
    "RightFootStableQ", "RootSpeedT", "RootSpeedQ", "RootStableT", "RootStableQ", "LeftFootProjX", "RightFootProjX",
    "PlantFeet", "LeftFootSafeX", "RightFootSafeX", "PositionX", "PositionY", "PositionZ", "QuaternionX",
    "QuaternionY", "QuaternionZ", "QuaternionW", "ScaleX", "ScaleY", "ScaleZ", "DynamicCurve"};

PredefinedNameEntry s_Predefined[kPredefinedNameCount];
std::once_flag s_PredefinedOnce;
}

uint32_t NameIdStart() { return 0xFFFFFFFFu; }

// Hashing a name in pieces gives the same value as hashing it whole, as long as the result is
// complemented only after the last piece.
uint32_t NameIdUpdate(uint32_t running, const char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        running = s_Crc.entries[(running ^ uint8_t(bytes[i])) & 0xFFu] ^ (running >> 8);
    return running;
}

uint32_t ComputeNameId(const char* bytes, size_t length) { return NameIdFinish(NameIdUpdate(NameIdStart(), bytes, length)); }
// Null gives 0, and so does the empty string, since the complement of the untouched start value is
// 0.
uint32_t ComputeNameId(const char* name) { return name ? ComputeNameId(name, std::strlen(name)) : 0u; }

const PredefinedNameEntry* GetPredefinedNameTable()
{
    // call_once makes concurrent first callers wait until the table is full, so none reads a
    // half-filled entry.
    std::call_once(s_PredefinedOnce, [] {
        for (int i = 0; i < kPredefinedNameCount; ++i)
            s_Predefined[i] = PredefinedNameEntry{ComputeNameId(kPredefinedNames[i]), kPredefinedNames[i]};
    });
    return s_Predefined;
}

uint32_t GetPredefinedNameId(uint32_t index)
{
    return index < uint32_t(kPredefinedNameCount) ? GetPredefinedNameTable()[index].id : 0u;
}

// Linear search; a null array counts as one without entries.
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id)
{
    if (!constant)
        return -1;
    const ValueConstant* entries = constant->m_ValueArray.Get();
    for (uint32_t i = 0; i < constant->m_Count; ++i)
        if (entries[i].m_ID == id)
            return int32_t(i);
    return -1;
}
}
