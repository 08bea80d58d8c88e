// Set bindings: the curves of all clips an animator plays merged into one ordered set of distinct
// animated properties, each with one value slot, plus per clip the map from value slots to the
// clip's curves (the ClipSet). Built once per controller or clip list; immutable afterwards.
#pragma once

#include <cstdint>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
struct ControllerConstant;
struct ClipMemory;
struct ClipOutput;
}

// Kinds of transform bindings (the attribute of a class-4 binding).
enum TransformBindingKind : int32_t
{
    kBindPosition = 1,
    kBindRotation = 2,
    kBindScale = 3,
    kBindEulerRotation = 4,
};
// Euler bindings carry 10 + rotation order in their custom type; humanoid curves custom type 8.
constexpr uint8_t kEulerCustomTypeBase = 10;
constexpr uint8_t kHumanoidCustomType = 8;

// Per clip: value slot -> the clip's curve index (-1 when the clip has no curve for the slot).
struct ClipSetEntry
{
    AnimationClip* clip = nullptr;
    int32_t evaluatedCurveCount = 0;
    int16_t* positions = nullptr;
    int16_t* rotations = nullptr;
    int16_t* eulerRotations = nullptr;
    int16_t* eulerOrders = nullptr;
    int16_t* scales = nullptr;
    int16_t* floats = nullptr;
    int16_t* objectReferences = nullptr;
    // The instance ids that the clip's object-reference keys index.
    const ObjectReference* objectReferenceMapping = nullptr;
    uint32_t objectReferenceMappingCount = 0;
};

struct ClipSet
{
    uint32_t clipCount = 0;
    ClipSetEntry* clips = nullptr;
    uint32_t parameterCount = 0;
    int32_t* parameterMap = nullptr; // controller parameter -> float slot, -1 when not animated
    korvath::ValueArrayConstant* values = nullptr;
    int32_t gravityWeightIndex = -1;
    int32_t reserved = -1;
    bool hasRootCurves = false;
    uint32_t layerCount = 0;
    korvath::ValueArrayMask** layerMasks = nullptr;
    uint32_t objectReferenceMappingStride = 4; // bytes per mapping entry
};

ClipSet* CreateClipSet(uint32_t clipCount, uint32_t layerCount, uint32_t parameterCount, korvath::memory::Allocator& alloc);
void DestroyClipSet(ClipSet* set, korvath::memory::Allocator& alloc);

// Per consumer: one sampling cache per clip of a ClipSet (null for a missing clip or one without
// curve data) and one clip output with room for the largest of them.
struct ClipSetMemory
{
    uint32_t clipCount = 0;
    korvath::ClipMemory** clips = nullptr;
    korvath::ClipOutput* output = nullptr;
};

// useEntryCurveCounts: size each cache by the entry's evaluated curve count instead of the
// clip's total curve count.
ClipSetMemory* CreateClipSetMemory(const ClipSet& set, bool useEntryCurveCounts, korvath::memory::Allocator& alloc);
void DestroyClipSetMemory(ClipSetMemory* memory, korvath::memory::Allocator& alloc);

struct TransformBindingEntry
{
    uint32_t path;
    int32_t kind;
};

struct MergedBindingSet
{
    uint64_t floatBindingCount = 0;
    GenericBinding* floatBindings = nullptr;
    uint64_t objectReferenceBindingCount = 0;
    GenericBinding* objectReferenceBindings = nullptr;
    // Transform bindings [0, varying) are animated somewhere or differ between clips; the rest
    // hold the same constant values in every clip that has them.
    uint64_t varyingTransformBindingCount = 0;
    uint64_t transformBindingCount = 0;
    TransformBindingEntry* transformBindings = nullptr;
    uint64_t constantValueCount = 0;
    float* constantValues = nullptr; // 3 or 4 floats per constant transform binding, in order
    ClipSet* clipSet = nullptr;
};

// Strict weak order of bindings; equivalent bindings are one property.
bool GenericBindingLess(const GenericBinding& a, const GenericBinding& b);
int32_t GetBindingCurveCount(const GenericBinding& binding);

// Null clips are allowed and contribute nothing.
MergedBindingSet* CreateMergedBindingSet(AnimationClip* const* clips, uint32_t clipCount, uint32_t layerCount,
                                         const korvath::ValueArrayConstant* parameters, korvath::memory::Allocator& alloc);
// Adds one value mask per controller layer from its skeleton mask. Null without a controller.
MergedBindingSet* CreateControllerSetBindings(const korvath::ControllerConstant* controller, AnimationClip* const* clips,
                                              uint32_t clipCount, korvath::memory::Allocator& alloc);
// The same from clip references (instance ids); a reference that resolves to no clip is a null entry.
MergedBindingSet* CreateControllerSetBindingsFromReferences(const korvath::ControllerConstant* controller, const int32_t* clipInstanceIDs,
                                                            uint32_t clipCount, korvath::memory::Allocator& alloc);
MergedBindingSet* CreateClipListSetBindings(AnimationClip* const* clips, uint32_t clipCount, korvath::memory::Allocator& alloc);
void DestroyMergedBindingSet(MergedBindingSet* set, korvath::memory::Allocator& alloc);
