/*
 * Builds, frees, copies and blends sets of animation values stored as one array per kind: bool,
 * int, float, position, quaternion and scale. A constant lists the values with type and index, and
 * its type counts size the sections of value arrays, masks and weight records. A weighted blend
 * shares ready flags and weight sums between two steps: ValueArrayAccumulate for each input, then
 * ValueArrayFinishBlend once. ValueArrayLayerBlend stacks layers instead, with a mask of values
 * still untouched, and its additive mode adds the kind of differences that ValueArraySubtract
 * makes.
 */
#include "Runtime/Animation/Korvath/ValueArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvath
{
using namespace math;

namespace
{
// Number of entries per section. Triggers are stored with the bools, so b covers both types.
struct SectionCounts
{
    uint32_t b = 0, i = 0, f = 0, p = 0, q = 0, s = 0;
};

// A null constant gives zero for each section, and the create functions then return a record with
// empty sections. An entry of an unlisted type gets no storage. The types float, trigger, bool,
// float give b = 2 and f = 2.
SectionCounts CountSections(const ValueArrayConstant* constant)
{
    SectionCounts c;
    if (!constant)
        return c;
    const ValueConstant* e = constant->m_ValueArray.Get();
    for (uint32_t k = 0; k < constant->m_Count; ++k)
    {
        switch (e[k].m_Type)
        {
            case kBoolType:
            case kTriggerType: ++c.b; break;
            case kInt32Type: ++c.i; break;
            case kFloatType: ++c.f; break;
            case kPositionType: ++c.p; break;
            case kQuaternionType: ++c.q; break;
            case kScaleType: ++c.s; break;
            default: break;
        }
    }
    return c;
}

// The section is first marked empty and count is set last, so after n = 0 or a failed allocation
// count stays 0 and loops bounded by it skip the section. An earlier pointer is dropped without
// being freed, so call this on freshly constructed records. T is deduced from both ptr and init,
// which is why callers pass the exact element type, such as int32_t(0).
template<class T> void AllocSection(uint32_t& count, OffsetPtr<T>& ptr, uint32_t n, const T& init, memory::Allocator& alloc)
{
    count = 0;
    ptr.Reset();
    if (n == 0)
        return;
    T* p = alloc.ConstructArray<T>(n);
    if (!p)
        return;
    for (uint32_t k = 0; k < n; ++k)
        p[k] = init;
    ptr.Set(p);
    count = n;
}

// The record is destroyed last because the section pointers are read out of it. Pass the allocator
// that created the record and its sections.
template<class Rec> void FreeSections(Rec* r, memory::Allocator& alloc)
{
    alloc.Destroy(r->m_BoolValues.Get());
    alloc.Destroy(r->m_IntValues.Get());
    alloc.Destroy(r->m_FloatValues.Get());
    alloc.Destroy(r->m_PositionValues.Get());
    alloc.Destroy(r->m_QuaternionValues.Get());
    alloc.Destroy(r->m_ScaleValues.Get());
    alloc.Destroy(r);
}

// Copies the part both sections have; further destination entries keep their values. The test of n
// also keeps the null pointer of an empty section away from memcpy, which must not get one even
// for zero bytes.
template<class T> void CopySection(uint32_t srcCount, const OffsetPtr<T>& src, uint32_t dstCount, OffsetPtr<T>& dst)
{
    const uint32_t n = std::min(srcCount, dstCount);
    if (n)
        std::memcpy(static_cast<void*>(dst.Get()), src.Get(), n * sizeof(T));
}

// Copies one value between the sections selected by matching types.
void CopyMappedValue(const ValueConstant& s, const ValueArray* source, const ValueConstant& d, ValueArray* destination)
{
    // The types must be equal, not merely share a section: a bool is not copied to a trigger,
    // although both live in m_BoolValues.
    if (s.m_Type != d.m_Type)
        return;
    // m_Index counts within the section of its type, not within the constant's list, so it is
    // checked against the section counts below. An index out of range on either side leaves the
    // destination as it was.
    const uint32_t si = s.m_Index, di = d.m_Index;
    switch (s.m_Type)
    {
        case kBoolType:
        case kTriggerType:
            if (si < source->m_BoolCount && di < destination->m_BoolCount)
                destination->m_BoolValues[di] = source->m_BoolValues[si];
            break;
        case kInt32Type:
            if (si < source->m_IntCount && di < destination->m_IntCount)
                destination->m_IntValues[di] = source->m_IntValues[si];
            break;
        case kFloatType:
            if (si < source->m_FloatCount && di < destination->m_FloatCount)
                destination->m_FloatValues[di] = source->m_FloatValues[si];
            break;
        case kPositionType:
            if (si < source->m_PositionCount && di < destination->m_PositionCount)
                destination->m_PositionValues[di] = source->m_PositionValues[si];
            break;
        case kQuaternionType:
            if (si < source->m_QuaternionCount && di < destination->m_QuaternionCount)
                destination->m_QuaternionValues[di] = source->m_QuaternionValues[si];
            break;
        case kScaleType:
            if (si < source->m_ScaleCount && di < destination->m_ScaleCount)
                destination->m_ScaleValues[di] = source->m_ScaleValues[si];
            break;
        default: break;
    }
}
}

// Moves value toward target by the fraction d / (d + dampTime), which stays below 1, so a damped
// value does not overshoot. With value 0, target 10 and dampTime 0.1, a step of 0.1 gives 5 and a
// step of 0.3 gives 7.5. A zero step changes nothing, and a negative one acts like its absolute
// value. Without a positive dampTime the value jumps to the target, even for a zero step.
void Damper::Update(float target, float deltaTime)
{
    const float d = std::fabs(deltaTime);
    if (dampTime > 0.0f)
        value += (target - value) * d / (d + dampTime);
    else
        value = target;
}

// All entries get the same type, so an entry's position in the list is also its index within the
// section. If the allocation fails the constant stays empty. A list the constant already had is
// dropped, not freed.
void InitValueArrayConstant(ValueArrayConstant* constant, uint32_t type, uint32_t count, memory::Allocator& alloc)
{
    constant->m_Count = 0;
    constant->m_ValueArray.Reset();
    ValueConstant* e = alloc.ConstructArray<ValueConstant>(count);
    if (!e)
        return;
    for (uint32_t i = 0; i < count; ++i)
        e[i] = ValueConstant{0, 0, type, i};
    constant->m_ValueArray.Set(e);
    constant->m_Count = count;
}

// Null means the record itself could not be allocated. If only the entry list fails, the caller
// gets a valid record with m_Count 0.
ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& alloc)
{
    ValueArrayConstant* c = alloc.Construct<ValueArrayConstant>();
    if (c)
        InitValueArrayConstant(c, type, count, alloc);
    return c;
}

// Copies the first count entries, or all of them when the source has fewer. Types and indices are
// taken over unchanged, so the copy addresses the same section slots as the source. As in
// CreateValueArrayConstant, a failed entry list gives an empty constant rather than null.
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& source, uint32_t count, memory::Allocator& alloc)
{
    ValueArrayConstant* c = alloc.Construct<ValueArrayConstant>();
    if (!c)
        return nullptr;
    count = std::min(count, source.m_Count);
    ValueConstant* e = alloc.ConstructArray<ValueConstant>(count);
    if (e)
    {
        std::memcpy(e, source.m_ValueArray.Get(), count * sizeof(ValueConstant));
        c->m_ValueArray.Set(e);
        c->m_Count = count;
    }
    return c;
}

// The entry list goes first because its pointer is stored in the record.
void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& alloc)
{
    if (!constant)
        return;
    alloc.Destroy(constant->m_ValueArray.Get());
    alloc.Destroy(constant);
}

// Values start neutral: zero for numbers and positions, the identity rotation (0, 0, 0, 1) and
// scale 1. A section that cannot be allocated is left with count 0 and the record is still
// returned, so callers must go by the section counts and not by the constant.
ValueArray* CreateValueArray(const ValueArrayConstant* constant, memory::Allocator& alloc)
{
    ValueArray* v = alloc.Construct<ValueArray>();
    if (!v)
        return nullptr;
    const SectionCounts c = CountSections(constant);
    AllocSection(v->m_BoolCount, v->m_BoolValues, c.b, false, alloc);
    AllocSection(v->m_IntCount, v->m_IntValues, c.i, int32_t(0), alloc);
    AllocSection(v->m_FloatCount, v->m_FloatValues, c.f, 0.0f, alloc);
    AllocSection(v->m_PositionCount, v->m_PositionValues, c.p, float4(0, 0, 0, 0), alloc);
    AllocSection(v->m_QuaternionCount, v->m_QuaternionValues, c.q, float4(0, 0, 0, 1), alloc);
    AllocSection(v->m_ScaleCount, v->m_ScaleValues, c.s, float4(1, 1, 1, 1), alloc);
    return v;
}

void DestroyValueArray(ValueArray* values, memory::Allocator& alloc)
{
    if (values)
        FreeSections(values, alloc);
}

// Pairs values by section index alone, without looking at any constant, so both arrays should come
// from the same layout. Where the layouts differ, use the map variants.
void ValueArrayCopy(const ValueArray* s, ValueArray* d)
{
    CopySection(s->m_BoolCount, s->m_BoolValues, d->m_BoolCount, d->m_BoolValues);
    CopySection(s->m_IntCount, s->m_IntValues, d->m_IntCount, d->m_IntValues);
    CopySection(s->m_FloatCount, s->m_FloatValues, d->m_FloatCount, d->m_FloatValues);
    CopySection(s->m_PositionCount, s->m_PositionValues, d->m_PositionCount, d->m_PositionValues);
    CopySection(s->m_QuaternionCount, s->m_QuaternionValues, d->m_QuaternionCount, d->m_QuaternionValues);
    CopySection(s->m_ScaleCount, s->m_ScaleValues, d->m_ScaleCount, d->m_ScaleValues);
}

// The map has one element per destination entry and holds the index of the source entry to read. A
// negative or too large index leaves that destination value alone. With the map {2, -1},
// destination entry 0 takes source entry 2 and entry 1 keeps its value.
void ValueArrayCopyFromMap(const ValueArrayConstant* sc, const ValueArray* source, const ValueArrayConstant* dc,
                           ValueArray* destination, const int32_t* map)
{
    for (uint32_t i = 0; i < dc->m_Count; ++i)
    {
        const int32_t m = map[i];
        // The sign is tested before the cast, and the cast then allows an unsigned comparison with
        // the count.
        if (m < 0 || uint32_t(m) >= sc->m_Count)
            continue;
        CopyMappedValue(sc->m_ValueArray[m], source, dc->m_ValueArray[i], destination);
    }
}

// The reverse direction: the map has one element per source entry and holds the destination index.
// If two source entries name the same destination, the later one wins.
void ValueArrayCopyToMap(const ValueArrayConstant* sc, const ValueArray* source, const ValueArrayConstant* dc,
                         ValueArray* destination, const int32_t* map)
{
    for (uint32_t i = 0; i < sc->m_Count; ++i)
    {
        const int32_t m = map[i];
        if (m < 0 || uint32_t(m) >= dc->m_Count)
            continue;
        CopyMappedValue(sc->m_ValueArray[i], source, dc->m_ValueArray[m], destination);
    }
}

void ValueArrayMaskedCopy(const ValueArray* s, ValueArray* d, const ValueArrayMask* mask)
{
// The mask count is tested before the mask is read, so a mask with a shorter or empty section
// selects nothing there. This matters for the bools, for which CreateFiveSections allocates no
// mask section.
#define KORVATH_MASKED_COPY(Count, Values)                   \
    for (uint32_t i = 0; i < d->Count; ++i)                  \
        if (i < mask->Count && mask->Values[i] && i < s->Count) \
            d->Values[i] = s->Values[i];
    KORVATH_MASKED_COPY(m_BoolCount, m_BoolValues)
    KORVATH_MASKED_COPY(m_IntCount, m_IntValues)
    KORVATH_MASKED_COPY(m_FloatCount, m_FloatValues)
    KORVATH_MASKED_COPY(m_PositionCount, m_PositionValues)
    KORVATH_MASKED_COPY(m_QuaternionCount, m_QuaternionValues)
    KORVATH_MASKED_COPY(m_ScaleCount, m_ScaleValues)
#undef KORVATH_MASKED_COPY
}

// Shared by masks (T = bool) and weights (T = float). The sections follow the constant's counts,
// so entry i here belongs to entry i of a value array made from the same constant. Bools and
// triggers are left out, as they take no part in the blends below.
template<class Rec, class T> static Rec* CreateFiveSections(const ValueArrayConstant* constant, memory::Allocator& alloc, T init)
{
    Rec* r = alloc.Construct<Rec>();
    if (!r)
        return nullptr;
    const SectionCounts c = CountSections(constant);
    AllocSection(r->m_IntCount, r->m_IntValues, c.i, init, alloc);
    AllocSection(r->m_FloatCount, r->m_FloatValues, c.f, init, alloc);
    AllocSection(r->m_PositionCount, r->m_PositionValues, c.p, init, alloc);
    AllocSection(r->m_QuaternionCount, r->m_QuaternionValues, c.q, init, alloc);
    AllocSection(r->m_ScaleCount, r->m_ScaleValues, c.s, init, alloc);
    return r;
}

ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, memory::Allocator& alloc)
{
    return CreateFiveSections<ValueArrayMask, bool>(constant, alloc, false);
}

void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& alloc)
{
    if (mask)
        FreeSections(mask, alloc);
}

// Applies X to each blendable section. The functions below define X for their own loop, expand
// this list and undefine X again, so a new section kind has to be added here to reach all of them.
#define KORVATH_FIVE_SECTIONS(X) X(m_IntCount, m_IntValues) X(m_FloatCount, m_FloatValues) \
    X(m_PositionCount, m_PositionValues) X(m_QuaternionCount, m_QuaternionValues) X(m_ScaleCount, m_ScaleValues)

void SetValueArrayMask(ValueArrayMask* mask, bool flag)
{
#define X(Count, Values) for (uint32_t i = 0; i < mask->Count; ++i) mask->Values[i] = flag;
    KORVATH_FIVE_SECTIONS(X)
#undef X
}

// Entries past the end of the shorter mask keep their old flag.
void CopyValueArrayMask(ValueArrayMask* d, const ValueArrayMask* s)
{
#define X(Count, Values) for (uint32_t i = 0; i < d->Count && i < s->Count; ++i) d->Values[i] = s->Values[i];
    KORVATH_FIVE_SECTIONS(X)
#undef X
}

// Destination flags without a counterpart in s stay as they are; they are not cleared.
void AndValueArrayMask(ValueArrayMask* d, const ValueArrayMask* s)
{
#define X(Count, Values) for (uint32_t i = 0; i < d->Count && i < s->Count; ++i) d->Values[i] = d->Values[i] && s->Values[i];
    KORVATH_FIVE_SECTIONS(X)
#undef X
}

void InvertValueArrayMask(ValueArrayMask* mask)
{
#define X(Count, Values) for (uint32_t i = 0; i < mask->Count; ++i) mask->Values[i] = !mask->Values[i];
    KORVATH_FIVE_SECTIONS(X)
#undef X
}

// Weights are floats in every section, the int section included, where ValueArrayAccumulate keeps
// the largest weight instead of a sum.
ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, memory::Allocator& alloc)
{
    return CreateFiveSections<ValueArrayWeight, float>(constant, alloc, 0.0f);
}

void DestroyValueArrayWeight(ValueArrayWeight* weights, memory::Allocator& alloc)
{
    if (weights)
        FreeSections(weights, alloc);
}

void SetValueArrayWeight(ValueArrayWeight* weights, float value)
{
#define X(Count, Values) for (uint32_t i = 0; i < weights->Count; ++i) weights->Values[i] = value;
    KORVATH_FIVE_SECTIONS(X)
#undef X
}

namespace
{
// Adds in * weight to a running sum and the weight to its total. n comes from the value arrays
// only, so w, ready and mask need at least n entries. Inputs 10 at weight 0.25 and 20 at 0.5 leave
// out = 12.5 and w = 0.75.
template<class T>
void AccumulateLinear(uint32_t n, T* out, float* w, bool* ready, const T* in, const bool* mask, float weight, T zero)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!mask[i])
            continue;
        // The first contribution resets the sum and its weight, so old contents of out and w do
        // not matter. The ready flags must therefore be false before the first input of a blend,
        // and must not be cleared between inputs.
        if (!ready[i])
        {
            w[i] = 0.0f;
            out[i] = zero;
            ready[i] = true;
        }
        w[i] += weight;
        out[i] = out[i] + in[i] * weight;
    }
}
}

// Call once per input with the same o, ow and ready. Values that no input's mask selects keep
// their old contents and a false ready flag. The float, position, scale and quaternion results are
// raw sums until ValueArrayFinishBlend has run.
void ValueArrayAccumulate(ValueArray* o, ValueArrayWeight* ow, ValueArrayMask* ready, const ValueArray* in,
                          const ValueArrayMask* im, float weight)
{
    AccumulateLinear(std::min(o->m_PositionCount, in->m_PositionCount), o->m_PositionValues.Get(), ow->m_PositionValues.Get(),
                     ready->m_PositionValues.Get(), in->m_PositionValues.Get(), im->m_PositionValues.Get(), weight, float4());
    AccumulateLinear(std::min(o->m_ScaleCount, in->m_ScaleCount), o->m_ScaleValues.Get(), ow->m_ScaleValues.Get(),
                     ready->m_ScaleValues.Get(), in->m_ScaleValues.Get(), im->m_ScaleValues.Get(), weight, float4());
    AccumulateLinear(std::min(o->m_FloatCount, in->m_FloatCount), o->m_FloatValues.Get(), ow->m_FloatValues.Get(),
                     ready->m_FloatValues.Get(), in->m_FloatValues.Get(), im->m_FloatValues.Get(), weight, 0.0f);
    const uint32_t nq = std::min(o->m_QuaternionCount, in->m_QuaternionCount);
    for (uint32_t i = 0; i < nq; ++i)
    {
        if (!im->m_QuaternionValues[i])
            continue;
        if (!ready->m_QuaternionValues[i])
        {
            ow->m_QuaternionValues[i] = 0.0f;
            o->m_QuaternionValues[i] = float4(0, 0, 0, 0);
            ready->m_QuaternionValues[i] = true;
        }
        ow->m_QuaternionValues[i] += weight;
        // A quaternion and its negation are the same rotation but would cancel in a sum, so the
        // input is aligned with the running sum first. The sum is not of unit length;
        // ValueArrayFinishBlend normalizes it.
        o->m_QuaternionValues[i] += qalign(o->m_QuaternionValues[i], in->m_QuaternionValues[i]) * weight;
    }
    const uint32_t ni = std::min(o->m_IntCount, in->m_IntCount);
    for (uint32_t i = 0; i < ni; ++i)
    {
        if (!im->m_IntValues[i])
            continue;
        if (!ready->m_IntValues[i])
        {
            // Starting below zero lets an input of weight 0 still supply the value when nothing
            // heavier follows.
            ow->m_IntValues[i] = -1.0f;
            o->m_IntValues[i] = 0;
            ready->m_IntValues[i] = true;
        }
        // Ints are not averaged; the input with the largest weight wins, and on a tie the earlier
        // one stays. The values 5, 7, 9 at weights 0.3, 0.6, 0.6 give 7.
        if (weight > ow->m_IntValues[i])
        {
            ow->m_IntValues[i] = weight;
            o->m_IntValues[i] = in->m_IntValues[i];
        }
    }
}

// Fills the weight missing up to 1 with the default value, so the sum 12.5 with total 0.75 and
// default 4 becomes 13.5. A total above 1 is not scaled back. Run it once per blend: ow is not
// updated, so a second call would add the defaults again. Ints need no finishing.
void ValueArrayFinishBlend(ValueArray* o, const ValueArrayMask* ready, const ValueArrayWeight* ow, const ValueArray* defaults)
{
    if (defaults)
    {
        for (uint32_t i = 0; i < o->m_PositionCount && i < defaults->m_PositionCount; ++i)
            if (ready->m_PositionValues[i] && ow->m_PositionValues[i] < 1.0f)
                o->m_PositionValues[i] += defaults->m_PositionValues[i] * (1.0f - ow->m_PositionValues[i]);
        for (uint32_t i = 0; i < o->m_ScaleCount && i < defaults->m_ScaleCount; ++i)
            if (ready->m_ScaleValues[i] && ow->m_ScaleValues[i] < 1.0f)
                o->m_ScaleValues[i] += defaults->m_ScaleValues[i] * (1.0f - ow->m_ScaleValues[i]);
        for (uint32_t i = 0; i < o->m_FloatCount && i < defaults->m_FloatCount; ++i)
            if (ready->m_FloatValues[i] && ow->m_FloatValues[i] < 1.0f)
                o->m_FloatValues[i] += defaults->m_FloatValues[i] * (1.0f - ow->m_FloatValues[i]);
        for (uint32_t i = 0; i < o->m_QuaternionCount && i < defaults->m_QuaternionCount; ++i)
            if (ready->m_QuaternionValues[i] && ow->m_QuaternionValues[i] < 1.0f)
                o->m_QuaternionValues[i] += qalign(o->m_QuaternionValues[i], defaults->m_QuaternionValues[i]) *
                                            (1.0f - ow->m_QuaternionValues[i]);
    }
    // Runs without defaults too, since the weighted sum has to become a unit quaternion again.
    // Entries that are not ready hold no sum and are left alone.
    for (uint32_t i = 0; i < o->m_QuaternionCount; ++i)
        if (ready->m_QuaternionValues[i])
            o->m_QuaternionValues[i] = qnormalize(o->m_QuaternionValues[i]);
}

void ValueArrayLayerBlend(const ValueArray* defaults, const ValueArray* in, const ValueArrayMask* im, bool additive,
                          ValueArray* o, ValueArrayMask* untouched, float weight)
{
    auto blendVec = [&](uint32_t n, float4* out, const float4* def, const float4* inp, const bool* m, bool* u) {
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!m[i])
                continue;
            // Until some layer has written the value, out holds nothing to build on, so the
            // default serves as base.
            const float4 base = u[i] ? def[i] : out[i];
            // The additive weight is applied as given, while a non-additive weight of 1 or more
            // copies the input and does not extrapolate.
            if (additive)
                out[i] = base + inp[i] * weight;
            else if (weight < 1.0f)
                out[i] = base + (inp[i] - base) * weight;
            else
                out[i] = inp[i];
            u[i] = false;
        }
    };
    blendVec(std::min({o->m_PositionCount, in->m_PositionCount, defaults->m_PositionCount}), o->m_PositionValues.Get(),
             defaults->m_PositionValues.Get(), in->m_PositionValues.Get(), im->m_PositionValues.Get(), untouched->m_PositionValues.Get());
    blendVec(std::min({o->m_ScaleCount, in->m_ScaleCount, defaults->m_ScaleCount}), o->m_ScaleValues.Get(),
             defaults->m_ScaleValues.Get(), in->m_ScaleValues.Get(), im->m_ScaleValues.Get(), untouched->m_ScaleValues.Get());
    const uint32_t nf = std::min({o->m_FloatCount, in->m_FloatCount, defaults->m_FloatCount});
    for (uint32_t i = 0; i < nf; ++i)
    {
        if (!im->m_FloatValues[i])
            continue;
        const float base = untouched->m_FloatValues[i] ? defaults->m_FloatValues[i] : o->m_FloatValues[i];
        if (additive)
            o->m_FloatValues[i] = in->m_FloatValues[i] * weight + base;
        else if (weight < 1.0f)
            o->m_FloatValues[i] = in->m_FloatValues[i] * weight + (1.0f - weight) * base;
        else
            o->m_FloatValues[i] = in->m_FloatValues[i];
        untouched->m_FloatValues[i] = false;
    }
    const uint32_t nq = std::min({o->m_QuaternionCount, in->m_QuaternionCount, defaults->m_QuaternionCount});
    for (uint32_t i = 0; i < nq; ++i)
    {
        if (!im->m_QuaternionValues[i])
            continue;
        const float4 base = untouched->m_QuaternionValues[i] ? defaults->m_QuaternionValues[i] : o->m_QuaternionValues[i];
        const float4 input = in->m_QuaternionValues[i];
        // An additive input is a rotation relative to the base and multiplies on the right,
        // matching the order in ValueArraySubtract. The other case is a linear blend along the
        // shorter way, normalized because blending shortens the quaternion.
        if (additive)
            o->m_QuaternionValues[i] = qmul_raw(base, qweight(input, weight));
        else if (weight < 1.0f)
            o->m_QuaternionValues[i] = qnormalize(base + (qalign(base, input) - base) * weight);
        else
            o->m_QuaternionValues[i] = input;
        untouched->m_QuaternionValues[i] = false;
    }
    const uint32_t ni = std::min({o->m_IntCount, in->m_IntCount, defaults->m_IntCount});
    for (uint32_t i = 0; i < ni; ++i)
    {
        if (!im->m_IntValues[i])
            continue;
        const int32_t base = untouched->m_IntValues[i] ? defaults->m_IntValues[i] : o->m_IntValues[i];
        // Ints switch instead of blending, and additive makes no difference to them. At exactly
        // 0.5 the base stays, but it is still written, so an untouched value receives its default
        // here.
        o->m_IntValues[i] = weight > 0.5f ? in->m_IntValues[i] : base;
        untouched->m_IntValues[i] = false;
    }
}

// Turns v into its difference from the reference r, in place: a position of 5 with reference 3
// becomes 2. Scales are subtracted, not divided, because ValueArrayLayerBlend adds them back. Ints
// are not changed.
void ValueArraySubtract(const ValueArray* r, ValueArray* v, const ValueArrayMask* m)
{
    for (uint32_t i = 0; i < v->m_PositionCount && i < r->m_PositionCount; ++i)
        if (m->m_PositionValues[i])
            v->m_PositionValues[i] = v->m_PositionValues[i] - r->m_PositionValues[i];
    for (uint32_t i = 0; i < v->m_ScaleCount && i < r->m_ScaleCount; ++i)
        if (m->m_ScaleValues[i])
            v->m_ScaleValues[i] = v->m_ScaleValues[i] - r->m_ScaleValues[i];
    for (uint32_t i = 0; i < v->m_FloatCount && i < r->m_FloatCount; ++i)
        if (m->m_FloatValues[i])
            v->m_FloatValues[i] -= r->m_FloatValues[i];
    // With unit quaternions, r * (conj(r) * v) gives v again, so the additive blend at full weight
    // restores the rotation when its base is r.
    for (uint32_t i = 0; i < v->m_QuaternionCount && i < r->m_QuaternionCount; ++i)
        if (m->m_QuaternionValues[i])
            v->m_QuaternionValues[i] = qmul(qconj(r->m_QuaternionValues[i]), v->m_QuaternionValues[i]);
}

// Adds the weighted change from b to a onto o, which itself need not equal either. With a = 7, b =
// 4, weight 0.5 and o = 10 the result is 11.5. Ints are skipped.
void ValueArrayAddDifference(const ValueArray* a, const ValueArray* b, ValueArray* o, const ValueArrayMask* m, float weight)
{
    for (uint32_t i = 0; i < o->m_PositionCount && i < a->m_PositionCount && i < b->m_PositionCount; ++i)
        if (m->m_PositionValues[i])
            o->m_PositionValues[i] += (a->m_PositionValues[i] - b->m_PositionValues[i]) * weight;
    for (uint32_t i = 0; i < o->m_ScaleCount && i < a->m_ScaleCount && i < b->m_ScaleCount; ++i)
        if (m->m_ScaleValues[i])
            o->m_ScaleValues[i] += (a->m_ScaleValues[i] - b->m_ScaleValues[i]) * weight;
    for (uint32_t i = 0; i < o->m_FloatCount && i < a->m_FloatCount && i < b->m_FloatCount; ++i)
        if (m->m_FloatValues[i])
            o->m_FloatValues[i] += (a->m_FloatValues[i] - b->m_FloatValues[i]) * weight;
    // conj(b) * a is the rotation that leads from b to a. It is weighted and then applied on the
    // right of o, the same side as in the additive layer blend.
    for (uint32_t i = 0; i < o->m_QuaternionCount && i < a->m_QuaternionCount && i < b->m_QuaternionCount; ++i)
        if (m->m_QuaternionValues[i])
            o->m_QuaternionValues[i] = qmul(o->m_QuaternionValues[i],
                                            qweight(qmul_raw(qconj(b->m_QuaternionValues[i]), a->m_QuaternionValues[i]), weight));
}
}
