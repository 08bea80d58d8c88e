// The mapping of one skeleton bone to a humanoid bone with its rotation limits, as the engine
// exchanges it with native code. The animation module finds the class by name ("HumanBone"), so
// the field order is fixed. The native form holds 8-bit copies of the two names.
#pragma once

#include <cstdint>

#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
struct HumanLimit
{
    VANTIX_STRUCT(HumanLimit);
    VANTIX_FIELD(Vector3, min);
    VANTIX_FIELD(Vector3, max);
    VANTIX_FIELD(Vector3, center);
    VANTIX_FIELD(float, axisLength) = 0;
    VANTIX_FIELD(int32_t, useDefaultValues) = 0;
};

struct HumanBone
{
    VANTIX_STRUCT(HumanBone);
    VANTIX_FIELD(Vantix::StringRef, boneName);
    VANTIX_FIELD(Vantix::StringRef, humanName);
    VANTIX_FIELD(HumanLimit, limit);

    Vantix::StringRef get_boneName() const { return boneName; }
    void set_boneName(Vantix::StringRef value) { boneName = value; }
    Vantix::StringRef get_humanName() const { return humanName; }
    void set_humanName(Vantix::StringRef value) { humanName = value; }
};

// The native form: two newly allocated zero-terminated names (none for a null name), then the
// limit as it is.
struct NativeHumanBone
{
    char* boneName = nullptr;
    char* humanName = nullptr;
    HumanLimit limit;
};

void HumanBoneToNative(const HumanBone& bone, NativeHumanBone& native);
HumanBone HumanBoneFromNative(const NativeHumanBone& native);
// Frees both names and sets them to none; a second call does nothing.
void ReleaseNativeHumanBone(NativeHumanBone& native);
} // namespace ZavelEngine
