// Keyframed curves of animation clips, generic over the value (float, Vector3f, Quaternionf), and
// the four curve records a clip keeps: rotation, vector (Euler, position, scale), float and
// object-reference curves. The records only carry keys, modes and caches; players evaluate them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialization/SerializeTraits.h"

// Element storage of a clip's vectors, under the "Animation" label.
template<class T>
struct AnimationVectorAllocator
{
    typedef T value_type;
    AnimationVectorAllocator() = default;
    template<class U> AnimationVectorAllocator(const AnimationVectorAllocator<U>&) {}
    // Raises the alignment to at least 16 bytes, whatever the element type needs. The label has to
    // match the one deallocate passes.
    T* allocate(size_t n) { return static_cast<T*>(MemAlloc(n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T), kMemAnimation, 0, __FILE__, __LINE__)); }
    void deallocate(T* p, size_t) { MemFree(p, kMemAnimation); }
    // The allocator has no state, so any instance may free what another allocated. This lets
    // vectors take over each other's buffers on move and swap.
    template<class U> bool operator==(const AnimationVectorAllocator<U>&) const { return true; }
    template<class U> bool operator!=(const AnimationVectorAllocator<U>&) const { return false; }
};
template<class T> using AnimationVector = std::vector<T, AnimationVectorAllocator<T>>;

namespace AnimationCurveDetail
{
template<class T> struct CacheOf { typedef CurveEvaluationCache<float> Type; };
template<> struct CacheOf<Vector3f> { typedef CurveEvaluationCache<CurveCacheVector<3>> Type; };
template<> struct CacheOf<Quaternionf> { typedef CurveEvaluationCache<CurveCacheVector<4>> Type; };
// Vector and quaternion values list their components; their nodes carry this extra meta flag.
template<class T> constexpr uint32_t kValueMetaFlags = std::is_same_v<T, float> ? 0u : uint32_t(kIgnoreWithInspectorUndo);
// A new key is all zero, a rotation value included.
template<class T> T Zero()
{
    // Written out so that the result does not rest on the quaternion's default constructor. All
    // zero is not a unit rotation, so a new key needs a real value before it can stand for one.
    if constexpr (std::is_same_v<T, Quaternionf>)
        return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
    else
        return T();
}
}

template<class T>
struct KeyframeTpl
{
    float time = 0.0f;
    T value = AnimationCurveDetail::Zero<T>();
    T inSlope = AnimationCurveDetail::Zero<T>();
    T outSlope = AnimationCurveDetail::Zero<T>();

    static const char* GetTypeString() { return "Keyframe"; }
    // The order of these calls has to follow the members: other transfers go field by field, while
    // ReadKeyBlock takes the same key as raw bytes.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        constexpr uint32_t flags = AnimationCurveDetail::kValueMetaFlags<T>;
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value", flags);
        transfer.Transfer(inSlope, "inSlope", flags);
        transfer.Transfer(outSlope, "outSlope", flags);
    }
};
// One time plus three values: 4 + 3 * 4 = 16 bytes for a float, 4 + 3 * 12 = 40 for a vector and 4
// + 3 * 16 = 52 for a rotation. Padding or an extra member would break ReadKeyBlock.
static_assert(sizeof(KeyframeTpl<float>) == 16 && sizeof(KeyframeTpl<Vector3f>) == 40 &&
                  sizeof(KeyframeTpl<Quaternionf>) == 52,
              "keys are their floats packed in member order");

enum
{
    kDefaultCurveInfinity = 2,      // clamp
    kDefaultCurveRotationOrder = 4,
};

template<class T>
class AnimationCurveTpl
{
public:
    typedef KeyframeTpl<T> Key;
    typedef typename AnimationCurveDetail::CacheOf<T>::Type Cache;

    // Hands out the keys without touching the caches. Code that changes keys through this
    // reference has to call ResetCaches, or a cached segment may still describe the old keys.
    dynamic_array<Key>& Keys() { return m_Curve; }
    const dynamic_array<Key>& Keys() const { return m_Curve; }
    int32_t m_PreInfinity = kDefaultCurveInfinity;
    int32_t m_PostInfinity = kDefaultCurveInfinity;
    int32_t m_RotationOrder = kDefaultCurveRotationOrder;

    const Cache& GetCache() const { return m_Cache; }
    const Cache& GetSecondCache() const { return m_SecondCache; }
    Cache& GetCache() { return m_Cache; }
    void ResetCaches()
    {
        m_Cache.Reset();
        m_SecondCache.Reset();
    }

    static const char* GetTypeString() { return "AnimationCurve"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // Keys read into an array without storage are charged to the object being read.
        if constexpr (requires { transfer.GetMemoryLabel(); })
        {
            // The label changes only while the array has no storage, so a block already allocated
            // keeps the label it was allocated under.
            if (transfer.IsReading() && m_Curve.capacity() == 0 && m_Curve.owns_data())
                m_Curve.set_memory_label(transfer.GetMemoryLabel());
        }
        // Both branches handle the keys at the same place in the stream, ahead of the modes.
        // Writes, converting reads and byte-swapped reads take the generic one.
        if constexpr (IsNativeStreamRead<TransferFunction>())
            ReadKeyBlock(transfer.GetCache());
        else
            transfer.Transfer(m_Curve, "m_Curve", kHideInEditorMask);
        transfer.Transfer(m_PreInfinity, "m_PreInfinity", kHideInEditorMask);
        transfer.Transfer(m_PostInfinity, "m_PostInfinity", kHideInEditorMask);
        transfer.Transfer(m_RotationOrder, "m_RotationOrder", kHideInEditorMask);
        // Keys may have changed: a segment cached before the read must not be used.
        if (transfer.IsReading())
            ResetCaches();
    }

private:
    // True only for a plain read in native byte order and the current layout, since swapped or
    // converted keys cannot be copied as raw bytes. A transfer type lacking either query gets
    // false instead of a compile error.
    template<class TransferFunction> static constexpr bool IsNativeStreamRead()
    {
        if constexpr (requires { TransferFunction::IsSwapping(); TransferFunction::IsSafeReading(); })
            return TransferFunction::IsReading() && !TransferFunction::IsSafeReading() && !TransferFunction::IsSwapping();
        else
            return false;
    }
    // In a native stream the keys are their memory image: the count, then the block in one read
    // (a count the remaining bytes cannot hold is a corrupt file and reads as no keys).
    template<class Cache_> void ReadKeyBlock(Cache_& cache)
    {
        static_assert(std::is_trivially_copyable_v<Key> && sizeof(Key) == sizeof(float) + 3 * sizeof(T),
                      "a key's stream form is its memory image");
        int32_t stored = 0;
        cache.Read(&stored, sizeof stored);
        // The sign is tested before the cast, which would turn -1 into a huge count, and dividing
        // the remaining bytes avoids the overflow a multiplication could cause. With 100 bytes
        // left and 16-byte keys, 6 keys fit; a count of 7 is reported and gives an empty curve.
        const bool fits = stored >= 0 && size_t(stored) <= cache.GetRemaining() / sizeof(Key);
        if (!fits && stored != 0)
            cache.ReportCorruption();
        const size_t count = fits ? size_t(stored) : 0;
        // Runs for a count of 0 too, so keys held before the read do not survive it.
        m_Curve.resize_initialized(count, Key());
        if (count != 0)
            cache.Read(m_Curve.data(), count * sizeof(Key));
    }

    Cache m_Cache;
    Cache m_SecondCache;
    dynamic_array<Key> m_Curve{kMemDynamicArray};
};

// A reference to a script asset held as an instance id.
struct ScriptReference
{
    int32_t m_InstanceID = 0;
    static const char* GetTypeString() { return "PPtr<CodeScript>"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, m_InstanceID); }
};

struct ObjectReference
{
    int32_t m_InstanceID = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { TransferReferenceIDs(transfer, m_InstanceID); }
    bool operator==(const ObjectReference& o) const { return m_InstanceID == o.m_InstanceID; }
};

// Rotation and vector curves share this layout but report their own type names. The name is passed
// as a function because a string literal cannot be a template argument.
template<class T, const char* (*TypeName)()>
struct TransformCurveRecord
{
    std::string path;
    AnimationCurveTpl<T> curve;

    static const char* GetTypeString() { return TypeName(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The stored order is curve, then path, the reverse of the members. Swapping the calls
        // would change the stream layout.
        transfer.Transfer(curve, "curve");
        transfer.Transfer(path, "path");
    }
};
inline const char* QuaternionCurveTypeName() { return "QuaternionCurve"; }
inline const char* Vector3CurveTypeName() { return "Vector3Curve"; }
typedef TransformCurveRecord<Quaternionf, &QuaternionCurveTypeName> QuaternionCurve;
typedef TransformCurveRecord<Vector3f, &Vector3CurveTypeName> Vector3Curve;

// The path, attribute, classID and script together name the animated property. The clip finds its
// root and muscle curves by attribute under classID 95, for example RootT.x.
struct FloatCurve
{
    std::string path;
    std::string attribute;
    int32_t classID = 0;
    ScriptReference script;
    AnimationCurveTpl<float> curve;

    static const char* GetTypeString() { return "FloatCurve"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(path, "path");
        transfer.Transfer(classID, "classID");
        transfer.Transfer(script, "script");
    }
};

// A key without slopes: a reference cannot be interpolated, so a time and a value are enough.
struct PPtrKeyframe
{
    float time = 0.0f;
    ObjectReference value;

    static const char* GetTypeString() { return "PPtrKeyframe"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
    }
};

struct PPtrCurve
{
    std::string path;
    std::string attribute;
    int32_t classID = 0;
    ScriptReference script;
    // A bare key array instead of an AnimationCurveTpl: it has no infinity modes, rotation order
    // or caches, so nothing needs a reset after a read.
    dynamic_array<PPtrKeyframe> curve{kMemDynamicArray};

    static const char* GetTypeString() { return "PPtrCurve"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(path, "path");
        transfer.Transfer(classID, "classID");
        transfer.Transfer(script, "script");
    }
};
