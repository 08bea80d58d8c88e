/*
 * Merges the curve bindings of several clips into one sorted list of distinct properties, gives
 * each supported property a slot among the values of its type, and records per clip which curve
 * feeds which slot. CreateMergedBindingSet does the core work in two walks over the clips'
 * bindings: the first sorts properties into constant and varying, the second fills the slot arrays
 * once the slots are known. Both walks add up curve counts to find a binding's curve, so they must
 * advance identically. The controller variants then add layer masks on top of the merged result.
 * Whatever outlives the call comes from the caller's allocator and must go back to the same one,
 * while scratch containers use TempAlloc.
 */
#include "Runtime/Animation/AnimationSetBindings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "Runtime/Animation/Korvath/Clip.h"
#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Strings/StringAllocator.h"
#include "Runtime/Objects/PPtr.h"

using korvath::memory::Allocator;

namespace
{
constexpr int kTransformClassID = 4;
constexpr int kAnimatorClassID = 95;

enum ValueTypeCode : uint32_t
{
    kValueFloat = 1,
    kValueInteger = 3,
    kValuePosition = 6,
    kValueRotation = 7,
    kValueScale = 8,
    kValueNone = 10,
};

enum EntryState
{
    kStateNew = 0,
    kStateConstant = 2,
    kStateVarying = 3,
};

bool IsTransform(const GenericBinding& b) { return b.classID == kTransformClassID; }

// Quaternion and Euler rotation share rank 2, so for the same path they compare as equivalent and
// end up in one map entry and one rotation slot, even when one clip stores quaternions and another
// Euler angles.
int KindRank(uint32_t kind)
{
    switch (kind)
    {
    case kBindPosition: return 1;
    case kBindRotation:
    case kBindEulerRotation: return 2;
    case kBindScale: return 3;
    default: return int(kind);
    }
}

// Folds attribute 4 onto 2, so two non-transform bindings that differ in nothing but 4 versus 2
// count as one property.
uint32_t AttributeRank(uint32_t attribute) { return attribute == 4 ? 2 : attribute; }

// What the merge learns about one property. The state moves from new to constant or varying, and
// from constant to varying; nothing leads back out of varying. The slot counts within the
// property's own value type, not over all values.
struct MergeEntry
{
    uint32_t type = kValueNone;
    int32_t slot = -1;
    int state = kStateNew;
    // Holds the values of the first clip that had the property as a constant; four floats fit a
    // quaternion, the widest binding.
    float constants[4] = {0, 0, 0, 0};
};

struct BindingOrder
{
    bool operator()(const GenericBinding& a, const GenericBinding& b) const { return GenericBindingLess(a, b); }
};
// Scratch containers of one merge live only for the call: TempAlloc.
template<class T> using TempAllocator = LabelledStringAllocator<T, kMemTempAlloc>;
template<class T> using TempVector = std::vector<T, TempAllocator<T>>;
// Iteration order of this map decides the slot order. Its nodes do not move on insertion, which
// lets the merge keep pointers to keys and entries.
typedef std::map<GenericBinding, MergeEntry, BindingOrder, TempAllocator<std::pair<const GenericBinding, MergeEntry>>> MergeMap;

// One pointer per clip, on the stack for the usual handful of clips, else from TempAlloc.
template<class T> class ScratchPointers
{
public:
    explicit ScratchPointers(uint32_t count)
    {
        // With 8-byte pointers, 248 clips need 248 * 8 + 15 = 1999 bytes and stay on the stack;
        // 249 need 2007 and go to the heap. The elements start uninitialised, so write one before
        // reading it.
        const size_t bytes = size_t(count) * sizeof(T*) + 15;
        if (bytes >= sizeof(m_Stack))
            m_Heap = static_cast<T**>(MemAlloc(bytes, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    }
    ~ScratchPointers()
    {
        if (m_Heap)
            MemFree(m_Heap, kMemTempAlloc);
    }
    // The destructor frees m_Heap, so a copy would free the same block twice.
    ScratchPointers(const ScratchPointers&) = delete;
    ScratchPointers& operator=(const ScratchPointers&) = delete;
    T*& operator[](size_t i) { return (m_Heap ? m_Heap : reinterpret_cast<T**>(m_Stack))[i]; }

private:
    alignas(16) unsigned char m_Stack[2000];
    T** m_Heap = nullptr;
};

// Gives null for a count of zero as well as for a failed allocation. Alignment is raised to at
// least 4, which matters for the int16_t slot arrays.
template<class T> T* AllocateArray(Allocator& alloc, size_t count, T fill)
{
    if (count == 0)
        return nullptr;
    T* p = static_cast<T*>(alloc.Allocate(sizeof(T) * count, alignof(T) < 4 ? 4 : alignof(T)));
    if (p)
        std::fill(p, p + count, fill);
    return p;
}

// Moves a scratch vector's content into memory that outlives the merge. It copies raw bytes and
// runs no constructors, so element types must tolerate that. An empty source gives null.
template<class T, class A> T* CopyArray(Allocator& alloc, const std::vector<T, A>& source)
{
    if (source.empty())
        return nullptr;
    T* p = static_cast<T*>(alloc.Allocate(sizeof(T) * source.size(), alignof(T) < 4 ? 4 : alignof(T)));
    if (p)
        std::memcpy(static_cast<void*>(p), source.data(), sizeof(T) * source.size());
    return p;
}

// Slot arrays store 16-bit indices with -1 for no curve. Curve 32767 is the last that fits; 32768
// becomes -1 and reads as absent.
int16_t ToSlotIndex(int32_t curve) { return curve >= 0 && curve <= 0x7FFF ? int16_t(curve) : int16_t(-1); }
}

// Transform bindings sort before the rest, by kind and then path. For them the custom type is
// ignored, so clips with different Euler orders still share a property, and the order is kept per
// clip in eulerOrders. Other bindings compare class, reference flag, custom type, path, script and
// attribute in turn.
bool GenericBindingLess(const GenericBinding& a, const GenericBinding& b)
{
    const bool ta = IsTransform(a), tb = IsTransform(b);
    if (ta != tb)
        return ta;
    if (ta)
    {
        // Kind is compared before path, so the positions of all paths come before the first
        // rotation.
        if (KindRank(a.attribute) != KindRank(b.attribute))
            return KindRank(a.attribute) < KindRank(b.attribute);
        return a.path < b.path;
    }
    if (a.classID != b.classID)
        return a.classID < b.classID;
    if (a.isPPtrCurve != b.isPPtrCurve)
        return a.isPPtrCurve < b.isPPtrCurve;
    if (a.customType != b.customType)
        return a.customType < b.customType;
    if (a.path != b.path)
        return a.path < b.path;
    if (a.script.m_InstanceID != b.script.m_InstanceID)
        return a.script.m_InstanceID < b.script.m_InstanceID;
    return AttributeRank(a.attribute) < AttributeRank(b.attribute);
}

// Number of consecutive curves a binding takes up in its clip. A position, a rotation and a float
// in that order start at curves 0, 3 and 7. A wrong count here would shift the curve index of each
// binding after it.
int32_t GetBindingCurveCount(const GenericBinding& b)
{
    if (!IsTransform(b))
        return 1;
    switch (b.attribute)
    {
    case kBindPosition:
    case kBindScale:
    case kBindEulerRotation: return 3;
    case kBindRotation: return 4;
    default: return 1;
    }
}

// [SECTION] Clip set
ClipSet* CreateClipSet(uint32_t clipCount, uint32_t layerCount, uint32_t parameterCount, Allocator& alloc)
{
    // The value layout is still null after this call; CreateMergedBindingSet adds it once the
    // slots are known.
    ClipSet* set = alloc.Construct<ClipSet>();
    if (!set)
        return nullptr;
    set->clipCount = clipCount;
    set->clips = alloc.ConstructArray<ClipSetEntry>(clipCount);
    set->parameterCount = parameterCount;
    // -1 stands for a parameter that no float curve drives.
    set->parameterMap = AllocateArray<int32_t>(alloc, parameterCount, -1);
    set->layerCount = layerCount;
    // Masks start null and are filled in by CreateControllerSetBindings; a set built from a plain
    // clip list keeps them null.
    set->layerMasks = AllocateArray<korvath::ValueArrayMask*>(alloc, layerCount, nullptr);
    return set;
}

void DestroyClipSet(ClipSet* set, Allocator& alloc)
{
    if (!set)
        return;
    // The masks hang off layerMasks, so they go before the array that holds their pointers.
    for (uint32_t l = 0; l < set->layerCount; ++l)
        korvath::DestroyValueArrayMask(set->layerMasks[l], alloc);
    alloc.Destroy(set->layerMasks);
    for (uint32_t c = 0; c < set->clipCount; ++c)
    {
        ClipSetEntry& e = set->clips[c];
        // These arrays belong to the set. The clip pointer and objectReferenceMapping are left
        // alone because they are borrowed from the clip.
        for (int16_t* a : {e.positions, e.rotations, e.eulerRotations, e.eulerOrders, e.scales, e.floats, e.objectReferences})
            alloc.Destroy(a);
    }
    alloc.Destroy(set->clips);
    alloc.Destroy(set->parameterMap);
    korvath::DestroyValueArrayConstant(set->values, alloc);
    alloc.Destroy(set);
}

// Keeps index i aligned with set.clips[i]: a clip without curve data leaves a null cache instead
// of closing the gap. Clips are sampled into one shared output, sized for the largest; with caches
// of 7 and 12 curves it holds 12 floats.
ClipSetMemory* CreateClipSetMemory(const ClipSet& set, bool useEntryCurveCounts, Allocator& alloc)
{
    ClipSetMemory* m = alloc.Construct<ClipSetMemory>();
    if (!m)
        return nullptr;
    m->clips = AllocateArray<korvath::ClipMemory*>(alloc, set.clipCount, nullptr);
    // If the pointer array could not be allocated the count becomes 0, so neither the loop below
    // nor the destroy function indexes it.
    m->clipCount = m->clips ? set.clipCount : 0u;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < m->clipCount; ++i)
    {
        const ClipSetEntry& e = set.clips[i];
        const korvath::ClipMuscleConstant* constant = e.clip ? e.clip->GetMuscleClipConstant() : nullptr;
        const korvath::Clip* clip = constant ? constant->m_Clip.Get() : nullptr;
        if (!clip)
            continue;
        // A negative entry count falls back to the clip's total curve count even when entry counts
        // were asked for.
        const uint32_t curves = useEntryCurveCounts && e.evaluatedCurveCount >= 0 ? uint32_t(e.evaluatedCurveCount)
                                                                                 : korvath::GetClipCurveCount(clip);
        m->clips[i] = korvath::CreateClipMemory(clip, curves, alloc);
        largest = std::max(largest, curves);
    }
    if ((m->output = alloc.Construct<korvath::ClipOutput>()))
    {
        m->output->m_Values = alloc.ConstructArray<float>(largest);
        // The count follows the allocation, so a failed value array reports no room.
        m->output->m_Count = m->output->m_Values ? largest : 0u;
    }
    return m;
}

void DestroyClipSetMemory(ClipSetMemory* m, Allocator& alloc)
{
    if (!m)
        return;
    // Caches are released before the array that lists them. The ClipSet used to build this memory
    // is not touched.
    for (uint32_t i = 0; i < m->clipCount; ++i)
        korvath::DestroyClipMemory(m->clips[i], alloc);
    alloc.Destroy(m->clips);
    korvath::DestroyClipOutput(m->output, alloc);
    alloc.Destroy(m);
}

// [SECTION] Merging
MergedBindingSet* CreateMergedBindingSet(AnimationClip* const* clips, uint32_t clipCount, uint32_t layerCount,
                                         const korvath::ValueArrayConstant* parameters, Allocator& alloc)
{
    const uint32_t parameterCount = parameters ? parameters->m_Count : 0;
    ClipSet* set = CreateClipSet(clipCount, layerCount, parameterCount, alloc);
    MergedBindingSet* result = alloc.Construct<MergedBindingSet>();
    if (!set || !result || (clipCount != 0 && !set->clips))
    {
        DestroyClipSet(set, alloc);
        alloc.Destroy(result);
        return nullptr;
    }
    // From here the result owns the clip set, and DestroyMergedBindingSet frees both.
    result->clipSet = set;

    // Clips with compiled data take part (their entries and bindings are remembered); the others
    // are empty entries.
    ScratchPointers<ClipSetEntry> usedEntries(clipCount);
    // Points straight at the clips' own binding arrays, so these must not change during the merge.
    ScratchPointers<const dynamic_array<GenericBinding>> usedBindings(clipCount);
    uint32_t usedCount = 0;
    for (uint32_t c = 0; c < clipCount; ++c)
    {
        AnimationClip* clip = clips[c];
        set->clips[c].clip = clip;
        const korvath::ClipMuscleConstant* muscle = clip ? clip->GetMuscleClipConstant() : nullptr;
        if (!muscle)
            continue;
        usedEntries[usedCount] = &set->clips[c];
        usedBindings[usedCount] = &clip->m_ClipBindingConstant.genericBindings;
        ++usedCount;
        // Borrowed from the clip, not copied: the entry is valid only as long as the clip keeps
        // this array in place.
        set->clips[c].objectReferenceMapping = clip->m_ClipBindingConstant.pptrCurveMapping.data();
        set->clips[c].objectReferenceMappingCount = uint32_t(clip->m_ClipBindingConstant.pptrCurveMapping.size());
        // One used index among these seven, in one participating clip, is enough to set the flag
        // for the whole set.
        for (int i = 0; i < 7; ++i)
            set->hasRootCurves = set->hasRootCurves || muscle->m_IndexArray[i] != -1;
    }

    MergeMap merged;
    for (uint32_t u = 0; u < usedCount; ++u)
    {
        const korvath::Clip* data = usedEntries[u]->clip->GetMuscleClipConstant()->m_Clip.Get();
        // A clip's curves are numbered streamed first, then dense, then constant. With 10 streamed
        // and 5 dense curves the constants start at 15, so curve 17 reads constants[2].
        const uint32_t constantStart = data ? data->m_StreamedClip.curveCount + data->m_DenseClip.m_CurveCount : 0;
        const uint32_t constantCount = data ? data->m_ConstantClip.dataCount : 0;
        const float* constants = data ? data->m_ConstantClip.data.Get() : nullptr;
        int64_t curve = 0;
        for (const GenericBinding& b : *usedBindings[u])
        {
            MergeEntry& e = merged[b];
            const int32_t curves = GetBindingCurveCount(b);
            // The whole binding has to lie inside the constant block. A position whose first curve
            // is still dense counts as varying, and so does any binding that is not a transform.
            const bool inConstantRange = IsTransform(b) && curve >= int64_t(constantStart) && constants != nullptr &&
                                         curve - int64_t(constantStart) + curves <= int64_t(constantCount);
            if (inConstantRange)
            {
                const float* values = constants + (curve - constantStart);
                if (e.state == kStateNew)
                {
                    e.state = kStateConstant;
                    std::memcpy(e.constants, values, sizeof(float) * size_t(curves));
                }
                else if (e.state == kStateConstant && std::memcmp(e.constants, values, sizeof(float) * size_t(curves)) != 0)
                    e.state = kStateVarying;
            }
            else
                e.state = kStateVarying;
            curve += curves;
        }
    }

    // Varying bindings first, then the constant transform bindings, each group in set order.
    TempVector<std::pair<const GenericBinding*, MergeEntry*>> ordered;
    // Two passes split the map without disturbing its order: states varying, constant, varying
    // come out as entries 0, 2, 1. The map gets no new keys afterwards, so the stored pointers
    // hold.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& kv : merged)
            if ((pass == 0) == (kv.second.state == kStateVarying))
                ordered.emplace_back(&kv.first, &kv.second);

    // One counter per value type, so position slot 0 and rotation slot 0 exist side by side. Both
    // rotation kinds draw from the same counter, which is why the three rotation arrays of an
    // entry have equal length.
    int32_t positions = 0, rotations = 0, scales = 0, floats = 0, references = 0;
    for (auto& [b, e] : ordered)
    {
        if (IsTransform(*b))
        {
            switch (b->attribute)
            {
            case kBindPosition: e->type = kValuePosition; e->slot = positions++; break;
            case kBindScale: e->type = kValueScale; e->slot = scales++; break;
            case kBindRotation:
            case kBindEulerRotation: e->type = kValueRotation; e->slot = rotations++; break;
            default: e->type = kValueNone; e->slot = -1; break;
            }
        }
        else if (b->isPPtrCurve)
        {
            e->type = kValueInteger;
            e->slot = references++;
        }
        else if (b->classID == kAnimatorClassID && b->customType == kHumanoidCustomType)
        {
            // Humanoid curves get no slot and appear in none of the lists below, yet they still
            // occupy a curve in the clip and must be counted in both walks.
            e->type = kValueNone;
            e->slot = -1;
        }
        else
        {
            e->type = kValueFloat;
            e->slot = floats++;
        }
    }

    // These lists are filled in the same order in which slots were handed out, so floatList[i] is
    // float slot i and referenceList[i] is reference slot i.
    TempVector<GenericBinding> floatList, referenceList;
    TempVector<TransformBindingEntry> transformList;
    TempVector<float> constantList;
    for (auto& [b, e] : ordered)
    {
        if (IsTransform(*b))
        {
            transformList.push_back({b->path, int32_t(b->attribute)});
            // Varying entries come first, so the size after the last of them is the boundary
            // between the two groups. Constants are appended in step with the transforms past that
            // boundary.
            if (e->state == kStateVarying)
                result->varyingTransformBindingCount = transformList.size();
            else
                constantList.insert(constantList.end(), e->constants, e->constants + (b->attribute == kBindRotation ? 4 : 3));
        }
        else if (e->type == kValueInteger)
            referenceList.push_back(*b);
        else if (e->type == kValueFloat)
            floatList.push_back(*b);
    }

    // Per clip: value slot -> curve index.
    for (uint32_t u = 0; u < usedCount; ++u)
    {
        ClipSetEntry& entry = *usedEntries[u];
        AnimationClip* clip = entry.clip;
        // Arrays are sized by the merged slot counts, not by what this clip animates; slots it
        // lacks keep -1. A type without slots gives a null array.
        entry.positions = AllocateArray<int16_t>(alloc, size_t(positions), -1);
        entry.rotations = AllocateArray<int16_t>(alloc, size_t(rotations), -1);
        entry.eulerRotations = AllocateArray<int16_t>(alloc, size_t(rotations), -1);
        entry.eulerOrders = AllocateArray<int16_t>(alloc, size_t(rotations), -1);
        entry.scales = AllocateArray<int16_t>(alloc, size_t(scales), -1);
        entry.floats = AllocateArray<int16_t>(alloc, size_t(floats), -1);
        entry.objectReferences = AllocateArray<int16_t>(alloc, size_t(references), -1);
        int32_t curve = 0, pastVarying = 0;
        for (const GenericBinding& b : *usedBindings[u])
        {
            // Finds the entry made in the first walk; the bindings are the same, so nothing is
            // inserted.
            const MergeEntry& e = merged[b];
            const int16_t index = ToSlotIndex(curve);
            switch (e.type)
            {
            case kValueFloat: entry.floats[e.slot] = index; break;
            case kValueInteger: entry.objectReferences[e.slot] = index; break;
            case kValuePosition: entry.positions[e.slot] = index; break;
            case kValueScale: entry.scales[e.slot] = index; break;
            case kValueRotation:
                // Tests the clip's own binding, not the merged key, since the key may be of the
                // other rotation kind. A custom type of 14 stores order 4.
                if (b.attribute == kBindEulerRotation)
                {
                    entry.eulerRotations[e.slot] = index;
                    entry.eulerOrders[e.slot] = int16_t(int(b.customType) - kEulerCustomTypeBase);
                }
                else
                    entry.rotations[e.slot] = index;
                break;
            default: break;
            }
            curve += GetBindingCurveCount(b);
            // Marks the end of the last varying binding; curves beyond it are constant. A varying
            // position followed by a constant rotation gives 3, not 7.
            if (e.state == kStateVarying)
                pastVarying = curve;
        }
        // Muscle slots whose index is outside the clip's curves are never sampled; they must not
        // size the evaluation buffer either.
        const korvath::ClipMuscleConstant* muscle = clip->GetMuscleClipConstant();
        const uint32_t clipCurves = korvath::GetClipCurveCount(*muscle);
        int32_t largest = -1;
        for (int32_t i : muscle->m_IndexArray)
            if (i >= 0 && uint32_t(i) < clipCurves)
                largest = std::max(largest, i);
        // The index becomes a count by adding 1. With varying curves ending at 3 and the highest
        // muscle index 5, six curves are evaluated; with neither, none.
        entry.evaluatedCurveCount = std::max(pastVarying, largest + 1);
    }

    // The value array constant: floats, object references, then transforms.
    const uint32_t valueCount = uint32_t(floatList.size() + referenceList.size() + transformList.size());
    set->values = korvath::CreateValueArrayConstant(kValueFloat, valueCount, alloc);
    if (set->values && valueCount != 0)
    {
        // The ID is the attribute for floats and references but the path for transforms, and the
        // last field is the slot within the type. With 2 floats and 1 reference, the first
        // transform sits at v[3].
        korvath::ValueConstant* v = set->values->m_ValueArray.Get();
        uint32_t k = 0;
        for (size_t i = 0; i < floatList.size(); ++i, ++k)
            v[k] = {floatList[i].attribute, 0, kValueFloat, uint32_t(i)};
        for (size_t i = 0; i < referenceList.size(); ++i, ++k)
            v[k] = {referenceList[i].attribute, 0, kValueInteger, uint32_t(i)};
        for (auto& [b, e] : ordered)
            if (IsTransform(*b))
                v[k++] = {b->path, 0, e->type, uint32_t(e->slot)};
    }
    // The first float binding on the animator class whose attribute equals the parameter's ID
    // wins. Without parameters the count is 0, so the null pointer is not read.
    for (uint32_t p = 0; p < parameterCount; ++p)
        for (size_t i = 0; i < floatList.size(); ++i)
            if (floatList[i].classID == kAnimatorClassID && floatList[i].attribute == parameters->m_ValueArray[p].m_ID)
            {
                set->parameterMap[p] = int32_t(i);
                break;
            }
    const int32_t gravity = korvath::FindValueIndex(set->values, korvath::GetPredefinedNameId(korvath::kGravityWeightNameIndex));
    // The search yields a position in the mixed value array; m_Index turns it into a slot of the
    // value's type.
    set->gravityWeightIndex = gravity >= 0 ? int32_t(set->values->m_ValueArray[gravity].m_Index) : -1;

    result->floatBindingCount = floatList.size();
    result->floatBindings = CopyArray(alloc, floatList);
    result->objectReferenceBindingCount = referenceList.size();
    result->objectReferenceBindings = CopyArray(alloc, referenceList);
    result->transformBindingCount = transformList.size();
    result->transformBindings = CopyArray(alloc, transformList);
    result->constantValueCount = constantList.size();
    result->constantValues = CopyArray(alloc, constantList);
    return result;
}

MergedBindingSet* CreateControllerSetBindings(const korvath::ControllerConstant* controller, AnimationClip* const* clips,
                                              uint32_t clipCount, Allocator& alloc)
{
    if (!controller)
        return nullptr;
    MergedBindingSet* result = CreateMergedBindingSet(clips, clipCount, controller->m_LayerCount, controller->m_Values.Get(), alloc);
    if (!result)
        return nullptr;
    ClipSet* set = result->clipSet;
    for (uint32_t l = 0; l < controller->m_LayerCount; ++l)
    {
        // Masks are stored by layer number. A layer whose mask cannot be created keeps null, and
        // the others are still built.
        korvath::ValueArrayMask* mask = korvath::CreateValueArrayMask(set->values, alloc);
        set->layerMasks[l] = mask;
        if (!mask)
            continue;
        const korvath::LayerConstant* layer = controller->m_LayerArray[l].Get();
        const korvath::SkeletonMask* skeletonMask = layer ? layer->m_SkeletonMask.Get() : nullptr;
        // A layer without a skeleton mask, or with an empty one, lets everything through. The
        // inner loop relies on this: it reads skeletonMask only when this is false.
        const bool everything = !skeletonMask || skeletonMask->m_Count == 0;
        for (uint32_t i = 0; set->values && i < set->values->m_Count; ++i)
        {
            const korvath::ValueConstant& v = set->values->m_ValueArray[i];
            // Float values pass whatever the skeleton mask says.
            bool on = everything || v.m_Type == kValueFloat;
            for (uint32_t m = 0; !on && m < skeletonMask->m_Count; ++m)
            {
                const korvath::SkeletonMaskElement& element = skeletonMask->m_Data[m];
                // Path 0 is switched on by the first element with a positive weight, whichever
                // path that element names. An element with weight 0 enables nothing.
                on = element.m_Weight > 0.0f && (v.m_ID == 0 || v.m_ID == element.m_PathHash);
            }
            switch (v.m_Type)
            {
            case kValuePosition: if (v.m_Index < mask->m_PositionCount) mask->m_PositionValues[v.m_Index] = on; break;
            case kValueRotation: if (v.m_Index < mask->m_QuaternionCount) mask->m_QuaternionValues[v.m_Index] = on; break;
            case kValueScale: if (v.m_Index < mask->m_ScaleCount) mask->m_ScaleValues[v.m_Index] = on; break;
            case kValueInteger: if (v.m_Index < mask->m_IntCount) mask->m_IntValues[v.m_Index] = on; break;
            case kValueFloat: if (v.m_Index < mask->m_FloatCount) mask->m_FloatValues[v.m_Index] = on; break;
            default: break;
            }
        }
    }
    return result;
}

MergedBindingSet* CreateControllerSetBindingsFromReferences(const korvath::ControllerConstant* controller, const int32_t* clipInstanceIDs,
                                                            uint32_t clipCount, Allocator& alloc)
{
    TempVector<AnimationClip*> clips(clipCount, nullptr);
    // An unresolved reference keeps its place as null, so clip i of the set is still reference i.
    for (uint32_t i = 0; i < clipCount; ++i)
        clips[i] = PPtr<AnimationClip>(clipInstanceIDs[i]).Get();
    return CreateControllerSetBindings(controller, clips.data(), clipCount, alloc);
}

MergedBindingSet* CreateClipListSetBindings(AnimationClip* const* clips, uint32_t clipCount, Allocator& alloc)
{
    // One layer and no parameters: the parameter map stays empty and the layer's mask stays null.
    return CreateMergedBindingSet(clips, clipCount, 1, nullptr, alloc);
}

// Also frees the clip set, so pointers to its entries or masks end here too. The clips themselves
// are not freed.
void DestroyMergedBindingSet(MergedBindingSet* set, Allocator& alloc)
{
    if (!set)
        return;
    alloc.Destroy(set->floatBindings);
    alloc.Destroy(set->objectReferenceBindings);
    alloc.Destroy(set->transformBindings);
    alloc.Destroy(set->constantValues);
    DestroyClipSet(set->clipSet, alloc);
    alloc.Destroy(set);
}
