// Keyframed float curve: cubic Hermite segments between sorted keys, wrap modes before the first
// and after the last key, and a one-segment cache that makes evaluation at nearby times cheap.
#pragma once

#include <cstdint>
#include <iterator> // dynamic_array.h uses std::distance without including it
#include <limits>

#include "Runtime/Core/Containers/dynamic_array.h"

// An in or out slope of +infinity marks a stepped segment.
struct Keyframe
{
    float time;
    float value;
    float inSlope;
    float outSlope;

    Keyframe() : time(0.0f), value(0.0f), inSlope(0.0f), outSlope(0.0f) {}
    Keyframe(float inTime, float inValue) : time(inTime), value(inValue), inSlope(0.0f), outSlope(0.0f) {}
    static const char* GetTypeString() { return "Keyframe"; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
        transfer.Transfer(outSlope, "outSlope");
    }
};

// The segment last evaluated, already shifted by the wrap offset, as a cubic in (t - time).
// T is float for float curves, a 3- or 4-float vector for vector and rotation curves.
template<class T>
struct CurveEvaluationCache
{
    int index;
    float time;    // start; +infinity when empty
    float timeEnd;
    T coeff[4];    // cubic, quadratic, linear, constant

    CurveEvaluationCache() : index(0), time(std::numeric_limits<float>::infinity()), timeEnd(0.0f), coeff() {}
    void Reset()
    {
        index = 0;
        time = std::numeric_limits<float>::infinity();
    }
};

// Cache pair of the vector and rotation curves (3 and 4 floats per coefficient).
template<int N>
struct CurveCacheVector
{
    float v[N];
};
template<int N>
struct CurveCachePair
{
    CurveEvaluationCache<CurveCacheVector<N>> cache;
    CurveEvaluationCache<CurveCacheVector<N>> secondCache;
    void ResetCache()
    {
        cache.Reset();
        secondCache.Reset();
    }
};
typedef CurveCachePair<3> Vector3CurveCache;
typedef CurveCachePair<4> QuaternionCurveCache;

enum CurveWrapMode : int32_t
{
    kCurveWrapPingPong = 0,
    kCurveWrapRepeat = 1,
    kCurveWrapClamp = 2,
};

class AnimationCurve
{
public:
    typedef dynamic_array<Keyframe> Keyframes;

    explicit AnimationCurve(MemLabelId label = kMemAnimation);

    float Evaluate(float t);
    float EvaluateWithoutCache(float t) const;
    float WrapTime(float t) const;
    void FindSegment(float t, int& left, int& right) const;
    void CacheSegment(int left, int right, float timeOffset);
    void ResetCache();

    // Index of the new key, or -1 (and nothing added) when a key already has that time.
    int AddKey(const Keyframe& key);
    void RemoveKeys(int first, int end);
    // Drops keys whose time or value is infinite or NaN.
    void RemoveInvalidKeys();
    void ScaleTime(float factor);

    // Replaces all keys; they must be sorted by time.
    void Assign(const Keyframe* begin, const Keyframe* end);
    int GetKeyCount() const { return static_cast<int>(m_Curve.size()); }
    const Keyframe& GetKey(int i) const { return m_Curve[i]; }
    const Keyframes& GetKeys() const { return m_Curve; }

    int GetPreInfinity() const { return m_PreInfinity; }
    int GetPostInfinity() const { return m_PostInfinity; }
    void SetPreInfinity(int mode) { m_PreInfinity = mode; ResetCache(); }
    void SetPostInfinity(int mode) { m_PostInfinity = mode; ResetCache(); }
    // Kept for the curve's stored form; a float curve's evaluation does not use it.
    int GetRotationOrder() const { return m_RotationOrder; }
    void SetRotationOrder(int order) { m_RotationOrder = order; }

    const CurveEvaluationCache<float>& GetCache() const { return m_Cache; }
    static const char* GetTypeString() { return "AnimationCurve"; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Curve, "m_Curve");
        transfer.Transfer(m_PreInfinity, "m_PreInfinity");
        transfer.Transfer(m_PostInfinity, "m_PostInfinity");
        if (transfer.IsReading())
            ResetCache();
    }

private:
    float EvaluateCache(float t) const;

    CurveEvaluationCache<float> m_Cache;
    CurveEvaluationCache<float> m_SecondCache;
    Keyframes m_Curve;
    int32_t m_PreInfinity;
    int32_t m_PostInfinity;
    int32_t m_RotationOrder = 4;
};
