/*
 * Turns a clip time into curve values from three groups laid out one after another: streamed cubic
 * keys, dense samples, then constants. Streamed curves go through ClipMemory, which caches the
 * current key of each curve and the read position, so playing forward only reads new frames while
 * going back restarts the stream. Dense curves are interpolated between two frames and constants
 * are copied. SampleClip fills a whole output, SampleClipCurve reads one curve, and both move the
 * same cache.
 */
#include "Runtime/Animation/Korvath/Clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvath
{
namespace
{
// Copies the bits with memcpy, since reading a uint32_t through a float pointer would break the
// aliasing rules.
inline float WordAsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool DenseIsValid(const DenseClip& d)
{
    if (d.m_FrameCount <= 0 || d.m_CurveCount == 0)
        return true; // nothing to index
    // Widened to 64 bits because the product can wrap: 70000 frames of 70000 curves is 4.9 billion
    // samples, more than 32 bits hold.
    return uint64_t(d.m_FrameCount) * d.m_CurveCount <= d.m_SampleCount;
}

// Moves the cache to the given time; every frame header and key is checked against the stream end.
void SeekStream(const StreamedClip& sc, float time, ClipMemory* mem)
{
    // Sampling many curves at one time costs a single seek; later calls return here.
    if (time == mem->m_CachedTime)
        return;
    // Keys are stored in time order and can only be applied forwards, so an earlier time replays
    // the stream from the start. Written as a negation so that a NaN time takes this path too.
    if (!(time > mem->m_CachedTime))
    {
        mem->m_ReadPosition = 0;
        mem->m_CachedTime = -std::numeric_limits<float>::infinity();
    }
    const uint32_t* words = sc.data.Get();
    const uint64_t words_total = sc.dataCount;
    // The position is kept in bytes but the stream is read in words. A frame is a time, a key
    // count and five words per key, so a frame with 2 keys takes 12 words, or 48 bytes.
    uint64_t pos = uint64_t(mem->m_ReadPosition) / 4;
    while (pos + 2 <= words_total)
    {
        const float frameTime = WordAsFloat(words[pos]);
        if (!(frameTime <= time))
            break;
        const uint32_t keyCount = words[pos + 1];
        // The loop condition guarantees the two header words, so the subtraction cannot wrap.
        if (uint64_t(keyCount) * 5 > words_total - pos - 2)
            break; // truncated frame: stop at the last whole one
        const uint32_t* key = words + pos + 2;
        for (uint32_t k = 0; k < keyCount; ++k, key += 5)
        {
            const uint32_t curve = key[0];
            // A key for a curve outside the clip or the cache is skipped, but its five words are
            // still stepped over.
            if (curve >= sc.curveCount || curve >= mem->m_CacheCount)
                continue;
            mem->m_Cache[curve] = StreamedCacheEntry{frameTime, WordAsFloat(key[1]), WordAsFloat(key[2]),
                                                     WordAsFloat(key[3]), WordAsFloat(key[4])};
        }
        pos += 2 + uint64_t(keyCount) * 5;
    }
    mem->m_ReadPosition = int32_t(std::min<uint64_t>(pos * 4, INT32_MAX));
    mem->m_CachedTime = time;
}

// Cubic in the time since the key, in Horner form. With a = b = 0, c = 2, d = 1 and a key at 1.0,
// time 1.5 gives 2 * 0.5 + 1 = 2.
inline float EvalCache(const StreamedCacheEntry& e, float time)
{
    const float d = time - e.time;
    return ((e.a * d + e.b) * d + e.c) * d + e.d;
}

// Frames and fraction of a dense sample time; false when the group has nothing to sample.
bool DenseFrames(const DenseClip& dc, float time, int32_t& i0, int32_t& i1, float& frac)
{
    if (dc.m_FrameCount <= 0 || !DenseIsValid(dc))
        return false;
    // Time in frames: from begin time 0 at 30 samples a second, time 0.55 gives 16.5, so frames 16
    // and 17 with fraction 0.5.
    const float t = (time - dc.m_BeginTime) * dc.m_SampleRate;
    float ip;
    frac = std::modf(t, &ip);
    // Guard the float-to-int conversion: far times clamp to the frame range anyway.
    const float lim = float(dc.m_FrameCount) + 1.0f;
    int32_t frame;
    // Only NaN differs from itself; it samples frame 0.
    if (!(ip == ip))
        frame = 0, frac = 0.0f;
    else
        frame = int32_t(std::clamp(ip, -lim, lim));
    const int32_t last = dc.m_FrameCount - 1;
    i0 = std::clamp(frame, 0, last);
    i1 = frame + 1;
    if (i1 <= 0)
        i1 = 0;
    // Past the end both indices are the last frame, so the value holds whatever the fraction is.
    i1 = std::min(i1, last);
    return true;
}

float SampleDense(const DenseClip& dc, float time, uint32_t curve)
{
    int32_t i0, i1;
    float frac;
    if (curve >= dc.m_CurveCount || !DenseFrames(dc, time, i0, i1, frac))
        return 0.0f;
    const float* s = dc.m_SampleArray.Get();
    // Samples are stored frame by frame, with all curves of a frame side by side.
    const float y0 = s[size_t(i0) * dc.m_CurveCount + curve];
    const float y1 = s[size_t(i1) * dc.m_CurveCount + curve];
    return y0 + frac * (y1 - y0);
}
}

uint32_t GetClipCurveCount(const Clip* clip)
{
    if (!clip)
        return 0;
    return clip->m_StreamedClip.curveCount + clip->m_DenseClip.m_CurveCount + clip->m_ConstantClip.dataCount;
}

bool ValidateClip(const Clip* clip)
{
    if (!clip)
        return true;
    if (!DenseIsValid(clip->m_DenseClip) || clip->m_DenseClip.m_FrameCount < 0)
        return false;
    // Summed in 64 bits, so counts that would wrap in GetClipCurveCount are refused here.
    const uint64_t total = uint64_t(clip->m_StreamedClip.curveCount) + clip->m_DenseClip.m_CurveCount + clip->m_ConstantClip.dataCount;
    return total <= (1u << 24);
}

ClipMemory* CreateClipMemory(const Clip* clip, uint32_t curveCount, memory::Allocator& alloc)
{
    ClipMemory* m = alloc.Construct<ClipMemory>();
    if (!m)
        return nullptr;
    // Earlier than any finite time, so the first seek reads from the start of the stream.
    m->m_CachedTime = -std::numeric_limits<float>::infinity();
    const uint32_t s = clip ? clip->m_StreamedClip.curveCount : 0u;
    const uint32_t d = clip ? clip->m_DenseClip.m_CurveCount : 0u;
    const uint32_t c = clip ? clip->m_ConstantClip.dataCount : 0u;
    // The constant count can never exceed the constants the clip holds.
    const uint64_t used = uint64_t(s) + d;
    // Limits constants to the curves asked for: 4 streamed, 3 dense and 5 constant curves with a
    // curveCount of 10 leave 3.
    m->m_ConstantCount = curveCount > used ? uint32_t(std::min<uint64_t>(curveCount - used, c)) : 0u;
    if (s)
    {
        m->m_Cache = alloc.ConstructArray<StreamedCacheEntry>(s);
        if (m->m_Cache)
        {
            // A curve that has had no key yet evaluates to 0.
            std::memset(m->m_Cache, 0, sizeof(StreamedCacheEntry) * s);
            m->m_CacheCount = s;
        }
    }
    return m;
}

void DestroyClipMemory(ClipMemory* m, memory::Allocator& alloc)
{
    if (!m)
        return;
    alloc.Destroy(m->m_Cache);
    alloc.Destroy(m);
}

ClipOutput* CreateClipOutput(const Clip* clip, memory::Allocator& alloc)
{
    ClipOutput* o = alloc.Construct<ClipOutput>();
    if (!o)
        return nullptr;
    const uint32_t n = GetClipCurveCount(clip);
    o->m_Values = alloc.ConstructArray<float>(n);
    // If the array could not be allocated the count is 0, and SampleClip then writes nothing.
    o->m_Count = o->m_Values ? n : 0u;
    return o;
}

void DestroyClipOutput(ClipOutput* o, memory::Allocator& alloc)
{
    if (!o)
        return;
    alloc.Destroy(o->m_Values);
    alloc.Destroy(o);
}

void SampleClip(const Clip* clip, float time, ClipMemory* mem, ClipOutput* out)
{
    const uint32_t s = clip->m_StreamedClip.curveCount;
    const uint32_t d = clip->m_DenseClip.m_CurveCount;
    float* v = out->m_Values;
    const uint32_t cap = out->m_Count;
    if (s)
    {
        SeekStream(clip->m_StreamedClip, time, mem);
        const uint32_t n = std::min({s, mem->m_CacheCount, cap});
        for (uint32_t i = 0; i < n; ++i)
            v[i] = EvalCache(mem->m_Cache[i], time);
    }
    int32_t i0, i1;
    float frac;
    if (d && DenseFrames(clip->m_DenseClip, time, i0, i1, frac))
    {
        const float* y0 = clip->m_DenseClip.m_SampleArray.Get() + size_t(i0) * d;
        const float* y1 = clip->m_DenseClip.m_SampleArray.Get() + size_t(i1) * d;
        float* out = v + s;
        const uint32_t n = s < cap ? std::min(d, cap - s) : 0u;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = y0[i] + frac * (y1[i] - y0[i]);
    }
    else
        for (uint32_t i = 0; i < d && s + i < cap; ++i)
            v[s + i] = 0.0f;
    const uint32_t c = std::min(mem->m_ConstantCount, clip->m_ConstantClip.dataCount);
    // Constants are copied all or not at all, unlike the two groups above, which fill as much as
    // fits.
    if (c && uint64_t(s) + d + c <= cap)
        std::memcpy(v + s + d, clip->m_ConstantClip.data.Get(), c * sizeof(float));
}

float SampleClipCurve(const Clip* clip, float time, ClipMemory* mem, uint32_t index)
{
    const uint32_t s = clip->m_StreamedClip.curveCount;
    const uint32_t d = clip->m_DenseClip.m_CurveCount;
    if (index < s)
    {
        SeekStream(clip->m_StreamedClip, time, mem);
        return index < mem->m_CacheCount ? EvalCache(mem->m_Cache[index], time) : 0.0f;
    }
    // Cannot wrap, because index is at least s here.
    if (index - s < d)
        return SampleDense(clip->m_DenseClip, time, index - s);
    const uint64_t k = uint64_t(index) - s - d;
    return k < clip->m_ConstantClip.dataCount ? clip->m_ConstantClip.data[k] : 0.0f;
}
}
