/*
 * Copies bone mappings between the managed struct and a native form that owns two allocated names,
 * and registers both structs with the runtime. Each filled native form needs one release.
 */
#include "Managed/ZavelEngine/Animation/HumanBone.h"

#include "Managed/ZavelEngine/Core/NativeStrings.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace ZavelEngine
{
void HumanBoneToNative(const HumanBone& bone, NativeHumanBone& native)
{
    // The pointers are overwritten, not freed: release a form that still holds names before
    // filling it again.
    native.boneName = NewNativeString(bone.boneName);
    native.humanName = NewNativeString(bone.humanName);
    native.limit = bone.limit;
}

HumanBone HumanBoneFromNative(const NativeHumanBone& native)
{
    HumanBone bone;
    // The source is only read here; its names stay with the native form until it is released.
    bone.boneName = StringFromNative(native.boneName);
    bone.humanName = StringFromNative(native.humanName);
    bone.limit = native.limit;
    return bone;
}

void ReleaseNativeHumanBone(NativeHumanBone& native)
{
    FreeNativeString(native.boneName);
    FreeNativeString(native.humanName);
}
} // namespace ZavelEngine

VANTIX_DEFINE_STRUCT(ZavelEngine::HumanLimit, "ZavelEngine.dll", "ZavelEngine", "HumanLimit") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::HumanBone, "ZavelEngine.dll", "ZavelEngine", "HumanBone") {}

void RegisterZavelEngineHumanBoneClasses()
{
    Vantix::RegisterManagedClass<ZavelEngine::HumanLimit>();
    Vantix::RegisterManagedClass<ZavelEngine::HumanBone>();
}
