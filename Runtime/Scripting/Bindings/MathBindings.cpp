// Internal calls of the managed math types. Value types arrive by address (copies the managed
// wrapper made); results go out through the last address.
//
// Handle wrappers (AnimationCurve, Gradient, RectOffset) keep their native record in the first
// field. The wrapper's finalizer calls Cleanup once, on the main thread; Cleanup clears the field
// after freeing, so a second Cleanup (or a use after it) finds no record instead of freeing or
// reading it again.
#include "Runtime/Scripting/Bindings/MathBindings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rotation.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// Managed value layouts as the bindings read them.
struct ManagedRect
{
    // A corner and a size, not two corners, which is why RectOffset's Remove takes both margins of
    // an axis off the size.
    float x, y, width, height;
};
// Extents are half the size: on one axis, centre 1 and extents 2 cover -1 to 3.
struct ManagedBounds
{
    Vector3f center, extents;
};
// The direction is used as it comes, without normalising, so distances along the ray are counted
// in multiples of its length.
struct ManagedRay
{
    Vector3f origin, direction;
};
struct RectOffsetRecord
{
    int32_t left, right, top, bottom;
};
// Keyframes are copied as raw bytes to and from managed arrays, and vectors are indexed as runs of
// floats. A change in size therefore stops the build here and does not shift the fields at run
// time.
static_assert(sizeof(Keyframe) == 16 && sizeof(Quaternionf) == 16 && sizeof(Vector3f) == 12 && sizeof(Matrix4x4f) == 64 &&
                  sizeof(ManagedBounds) == 24 && sizeof(ManagedRay) == 24 && sizeof(RectOffsetRecord) == 16,
              "layouts shared with the managed value types");

// Allocation and release share this one label so that they name the same one.
const MemLabelId kRecordLabel = kMemScriptingNativeRuntime;

// Builds a T in memory from MemAlloc, aligned to at least 16 bytes: an alignment of 4 is raised to
// 16, one of 32 is kept. Such a record must be released with DeleteRecord, since plain delete
// would go to a different allocator.
template<class T, class... A>
T* NewRecord(A&&... args)
{
    return new (MemAlloc(sizeof(T), alignof(T) < 16 ? 16 : alignof(T), kRecordLabel, 0, __FILE__, __LINE__)) T(static_cast<A&&>(args)...);
}
// Runs the destructor by hand before the memory goes back, as placement new requires. T must be
// the type the record was made with, and the record must not be null; the Cleanup calls below see
// to both.
template<class T>
void DeleteRecord(T* record)
{
    record->~T();
    MemFree(record, kRecordLabel);
}

// ---- Mathf ---------------------------------------------------------------------------------

float Icall_Mathf_GammaToLinearSpace(float v) { return GammaToLinearSpace(v); }
float Icall_Mathf_LinearToGammaSpace(float v) { return LinearToGammaSpace(v); }

int32_t Icall_Mathf_NextPowerOfTwo(int32_t v)
{
    if (v <= 0)
        return 0;
    // Taking 1 off first keeps exact powers as they are: 8 becomes 7, fills to 7 and returns 8,
    // while 5 becomes 4, fills to 7 and also returns 8. For 1 the value is 0 and the result 1.
    uint32_t u = static_cast<uint32_t>(v) - 1u;
    // Copies the highest set bit into every lower place; the reach doubles with each step, so five
    // steps cover 32 bits.
    u |= u >> 1;
    u |= u >> 2;
    u |= u >> 4;
    u |= u >> 8;
    u |= u >> 16;
    return static_cast<int32_t>(u + 1u); // above 2^30: 2^31, which reads as int.MinValue
}

// Moves and scales the signed noise so that -0.69 maps to 0 and 0.793 to 1. The result is not
// clamped. Noise of 0, as at whole-number coordinates, gives about 0.465.
float Icall_Mathf_PerlinNoise(float x, float y) { return (PerlinNoise2D(x, y) + 0.69f) / 1.483f; }

// ---- Quaternion ----------------------------------------------------------------------------

void Icall_Quaternion_LookRotation(const Vector3f* forward, const Vector3f* up, Quaternionf* result)
{
    // Tries forward and up together first, then forward alone, then falls back to identity. The
    // result is written on each of the three paths.
    Quaternionf q = Quaternionf::identity();
    if (QuaternionFromForwardAndUp(*forward, *up, q))
    {
        *result = q;
        return;
    }
    const float length = Magnitude(*forward);
    // Guards the division below: a shorter vector has no usable direction.
    if (length > 0.00001f)
    {
        // The up vector plays no part here: the rotation simply turns +Z onto the normalised
        // forward.
        Matrix3x3f m;
        RotationBetweenVectors(Vector3f(0.0f, 0.0f, 1.0f), *forward / length, m);
        *result = RotationMatrixToQuaternion(m);
        return;
    }
    LogString("Look rotation viewing vector is zero");
    *result = Quaternionf::identity();
}

// t is held to 0 to 1, so 1.5 gives the same result as 1 and nothing is extrapolated.
void Icall_Quaternion_Slerp(const Quaternionf* from, const Quaternionf* to, float t, Quaternionf* result)
{
    *result = Slerp(*from, *to, std::clamp(t, 0.0f, 1.0f));
}

void Icall_Quaternion_Lerp(const Quaternionf* a, const Quaternionf* bIn, float t, Quaternionf* result)
{
    // q and -q are the same rotation. Flipping b when the dot product is negative makes the blend
    // take the shorter way round.
    const Quaternionf b = Dot(*a, *bIn) < 0.0f ? -*bIn : *bIn;
    t = std::clamp(t, 0.0f, 1.0f);
    // A straight blend of unit quaternions falls short of unit length: with a dot product of 0 and
    // t = 0.5 the length is about 0.707. The division below restores it, and since the flip keeps
    // the dot product at 0 or more, unit inputs cannot blend to zero length.
    const Quaternionf r = *a + (b - *a) * t;
    *result = r / Magnitude(r);
}

// The conjugate, which equals the inverse for unit quaternions; input of another length keeps that
// length in the result.
void Icall_Quaternion_Inverse(const Quaternionf* q, Quaternionf* result)
{
    // Sign bits flipped, w copied: no normalisation.
    *result = Quaternionf(-q->x, -q->y, -q->z, q->w);
}

void Icall_Quaternion_ToEulerRad(const Quaternionf* q, Vector3f* result)
{
    const float length = Magnitude(*q);
    // Scaled to unit length before the conversion. A quaternion too short to divide by, such as
    // all zeros, is read as no rotation.
    const Quaternionf n = length < 0.00001f ? Quaternionf::identity() : *q / length;
    *result = QuaternionToEuler(n, kOrderZXY);
}

// Takes radians and uses the same axis order as ToEulerRad, which the two must share for angles to
// survive a round trip.
void Icall_Quaternion_FromEulerRad(const Vector3f* euler, Quaternionf* result) { *result = EulerToQuaternion(*euler, kOrderZXY); }

// ---- Matrix4x4 and Bounds ------------------------------------------------------------------

// Managed matrices are aligned to 4 bytes, the native type to 16: they move through bytes.
void Icall_Matrix4x4_Inverse(const float* m, float* result)
{
    // Written whether or not the inversion succeeded.
    Matrix4x4f copy;
    std::memcpy(static_cast<void*>(&copy), m, sizeof(copy));
    copy.Invert_Full();
    // The work is done on a local copy, so m and result may be the same address.
    std::memcpy(result, &copy, sizeof(copy));
}

void Icall_Matrix4x4_TRS(const Vector3f* position, const Quaternionf* rotation, const Vector3f* scale, float* result)
{
    Matrix4x4f trs;
    trs.SetTRS(*position, *rotation, *scale);
    std::memcpy(result, &trs, sizeof(trs));
}

// Points on a face count as inside: with centre 1 and extents 2, the value 3 passes. A negative
// extent leaves no value that passes.
int32_t Icall_Bounds_Contains(const ManagedBounds* b, const Vector3f* p)
{
    for (int i = 0; i < 3; ++i)
    {
        const float c = (&b->center.x)[i], e = (&b->extents.x)[i], v = (&p->x)[i];
        // Written as a negated "inside" test so that a NaN, for which comparisons are false,
        // counts as outside.
        if (!(c - e <= v && v <= c + e))
            return 0;
    }
    return 1;
}

// Slab test; the distance is where the ray enters the box.
int32_t Icall_Bounds_IntersectRay(const ManagedRay* ray, const ManagedBounds* b, float* distance)
{
    // Starts with the whole line and cuts it down axis by axis. Example: origin (0, 0, -5),
    // direction (0, 0, 1) and a box of extents 1 at the origin give 4 to 6 on z, so the distance
    // is 4.
    float tMin = -std::numeric_limits<float>::infinity(), tMax = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i)
    {
        const float o = (&ray->origin.x)[i], d = (&ray->direction.x)[i];
        const float lo = (&b->center.x)[i] - (&b->extents.x)[i], hi = (&b->center.x)[i] + (&b->extents.x)[i];
        // A ray parallel to this pair of faces never crosses them, so its position alone decides.
        // Dividing instead would give 0/0, a NaN, for an origin exactly on a face.
        if (d == 0.0f)
        {
            if (o < lo || o > hi)
                return 0;
            continue;
        }
        float t0 = (lo - o) / d, t1 = (hi - o) / d;
        // With a negative direction the upper face is met first; the swap keeps t0 as the entry
        // and t1 as the exit.
        if (t0 > t1)
            std::swap(t0, t1);
        // The ray is inside the box only while it is inside all three slabs, hence the latest
        // entry and the earliest exit.
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
    }
    // A miss if the slabs share no stretch of the line, or if the box lies wholly behind the
    // origin. The distance is then left unwritten.
    if (!(tMax >= tMin) || tMax < 0.0f)
        return 0;
    *distance = tMin; // negative when the ray starts inside the box
    return 1;
}

// ---- AnimationCurve ------------------------------------------------------------------------

AnimationCurve* Curve(RtObject* self) { return Scripting::HandleToNative<AnimationCurve>(self, Scripting::kDisposedGetRef); }

void Icall_AnimationCurve_Init(RtObject* self, RtArray* keys)
{
    AnimationCurve* curve = NewRecord<AnimationCurve>(kMemDynamicArray);
    // Stored before the keys are looked at, so a null array still leaves the wrapper with a valid,
    // empty curve.
    Scripting::SetHandle(self, curve);
    if (keys == nullptr)
        return;
    const size_t count = Scripting::GetArrayLengthNoCheck(keys);
    std::vector<Keyframe> sorted;
    sorted.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        Keyframe k;
        std::memcpy(&k, Scripting::GetArrayElementAddress(keys, i, sizeof(Keyframe)), sizeof k);
        // Drops keys whose time or value is NaN or infinite. A NaN time would also break the
        // ordering std::sort depends on. Keys at 2, NaN and 1 become 1 and 2, so the curve can be
        // shorter than the array passed in.
        if (std::isfinite(k.time) && std::isfinite(k.value))
            sorted.push_back(k);
    }
    // Keys with equal times are all kept, but std::sort does not promise to keep their relative
    // order.
    std::sort(sorted.begin(), sorted.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    curve->Assign(sorted.data(), sorted.data() + sorted.size());
    curve->ResetCache();
}

void Icall_AnimationCurve_Cleanup(RtObject* self)
{
    if (self == nullptr)
        return;
    // The field is read directly and not through Curve, so an empty one shows up as a plain null
    // and the call ends quietly.
    void* record = *reinterpret_cast<void**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
    if (record == nullptr)
        return;
    // Emptied before the record is destroyed, so the wrapper at no moment points at freed memory.
    Scripting::SetHandle(self, nullptr);
    DeleteRecord(static_cast<AnimationCurve*>(record));
}

float Icall_AnimationCurve_Evaluate(RtObject* self, float time) { return Curve(self)->Evaluate(time); }
int32_t Icall_AnimationCurve_get_length(RtObject* self) { return Curve(self)->GetKeyCount(); }

void Icall_AnimationCurve_GetKey_Internal(RtObject* self, int32_t index, Keyframe* out)
{
    // Tested before the curve is fetched, so a negative index raises the index exception whatever
    // state the wrapper is in. The upper bound needs the key count and has to wait.
    if (index < 0)
        Scripting::RaiseIndexOutOfRangeException("GetKey");
    AnimationCurve* curve = Curve(self);
    if (index >= curve->GetKeyCount())
        Scripting::RaiseIndexOutOfRangeException("GetKey");
    *out = curve->GetKey(index);
}

// The managed Keyframe class: from the common table once the scripting manager built it, else
// straight from the engine assembly.
Vantix::RtClass* KeyframeClass()
{
    const CommonScriptingClasses* table = PeekCommonScriptingClasses();
    if (table != nullptr && table->keyframe != nullptr)
        return table->keyframe;
    Vantix::RtClass* k = rt_class_from_name(Vantix::FindImage(kCommonScriptingAssembly), "ZavelEngine", "Keyframe");
    // Raising here means a returned class is never null, so GetKeys can create its array without a
    // check.
    if (k == nullptr)
        Scripting::RaiseInvalidOperationException("The managed class ZavelEngine.Keyframe is not registered");
    return k;
}

// Returns a copy: editing the array does not change the curve. A curve without keys gives an array
// of length 0.
RtArray* Icall_AnimationCurve_GetKeys(RtObject* self)
{
    AnimationCurve* curve = Curve(self);
    const int count = curve->GetKeyCount();
    RtArray* array = Scripting::NewArray(KeyframeClass(), sizeof(Keyframe), count);
    for (int i = 0; i < count; ++i)
        std::memcpy(Scripting::GetArrayElementAddress(array, static_cast<size_t>(i), sizeof(Keyframe)), &curve->GetKey(i), sizeof(Keyframe));
    return array;
}

// ---- Gradient ------------------------------------------------------------------------------

void Icall_Gradient_Init(RtObject* self) { Scripting::SetHandle(self, NewRecord<Gradient>()); }

// Follows the same order as the curve's cleanup. The cast has to name the type Init created,
// because the field itself holds an untyped pointer.
void Icall_Gradient_Cleanup(RtObject* self)
{
    if (self == nullptr)
        return;
    void* record = *reinterpret_cast<void**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
    if (record == nullptr)
        return;
    Scripting::SetHandle(self, nullptr);
    DeleteRecord(static_cast<Gradient*>(record));
}

// ---- RectOffset ----------------------------------------------------------------------------

RectOffsetRecord* Offset(RtObject* self) { return Scripting::HandleToNative<RectOffsetRecord>(self, Scripting::kDisposedGetRef); }

// Starts with four zero margins, so Remove leaves a rectangle unchanged until a margin is set.
void Icall_RectOffset_Init(RtObject* self) { Scripting::SetHandle(self, NewRecord<RectOffsetRecord>(RectOffsetRecord{0, 0, 0, 0})); }
void Icall_RectOffset_Cleanup(RtObject* self)
{
    if (self == nullptr)
        return;
    void* record = *reinterpret_cast<void**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
    if (record == nullptr)
        return;
    Scripting::SetHandle(self, nullptr);
    DeleteRecord(static_cast<RectOffsetRecord*>(record));
}
int32_t Icall_RectOffset_get_left(RtObject* self) { return Offset(self)->left; }
int32_t Icall_RectOffset_get_right(RtObject* self) { return Offset(self)->right; }
int32_t Icall_RectOffset_get_top(RtObject* self) { return Offset(self)->top; }
int32_t Icall_RectOffset_get_bottom(RtObject* self) { return Offset(self)->bottom; }
void Icall_RectOffset_set_left(RtObject* self, int32_t v) { Offset(self)->left = v; }
void Icall_RectOffset_set_right(RtObject* self, int32_t v) { Offset(self)->right = v; }
void Icall_RectOffset_set_top(RtObject* self, int32_t v) { Offset(self)->top = v; }
void Icall_RectOffset_set_bottom(RtObject* self, int32_t v) { Offset(self)->bottom = v; }
int32_t Icall_RectOffset_get_horizontal(RtObject* self)
{
    // Added as unsigned because signed overflow is undefined in C++; the sum wraps, so 2147483647
    // + 1 reads as -2147483648.
    const RectOffsetRecord* o = Offset(self);
    return static_cast<int32_t>(static_cast<uint32_t>(o->left) + static_cast<uint32_t>(o->right));
}
int32_t Icall_RectOffset_get_vertical(RtObject* self)
{
    const RectOffsetRecord* o = Offset(self);
    return static_cast<int32_t>(static_cast<uint32_t>(o->top) + static_cast<uint32_t>(o->bottom));
}
// Shrinks the rectangle by the margins: (0, 0, 100, 50) with left 10, right 20, top 5 and bottom 5
// becomes (10, 5, 70, 40). Sizes are not clamped, so margins wider than the rectangle give a
// negative width or height.
void Icall_RectOffset_Remove(RtObject* self, const ManagedRect* rect, ManagedRect* out)
{
    const RectOffsetRecord* o = Offset(self);
    // Copied first, so that out may be the same address as rect.
    const ManagedRect r = *rect;
    *out = ManagedRect{r.x + static_cast<float>(o->left), r.y + static_cast<float>(o->top),
                       r.width - static_cast<float>(o->left) - static_cast<float>(o->right),
                       r.height - static_cast<float>(o->top) - static_cast<float>(o->bottom)};
}

// ---- LayerMask and Hash128 -----------------------------------------------------------------

int32_t Icall_LayerMask_NameToLayer(ScriptingStringPtr name)
{
    TagManager* tags = GetTagManager();
    // Missing layers are answered with -1 and no exception, unlike the tag lookups of the game
    // object bindings.
    if (tags == nullptr || name == nullptr)
        return -1;
    return tags->NameToLayer(Scripting::StringToUTF8(name));
}

// Writes 32 lowercase digits, lowest byte of each word first: a first word of 0x12345678 starts
// the text with 78563412.
ScriptingStringPtr Icall_Hash128_ToString(uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3)
{
    static const char kHex[] = "0123456789abcdef";
    const uint32_t words[4] = {u0, u1, u2, u3};
    char text[33];
    for (int w = 0; w < 4; ++w)
        for (int byte = 0; byte < 4; ++byte) // memory order: each word little-endian
        {
            const uint32_t b = (words[w] >> (8 * byte)) & 0xFF;
            // Eight digits per word and two per byte, high half first: byte 2 of word 1 lands at
            // positions 12 and 13.
            text[w * 8 + byte * 2] = kHex[b >> 4];
            text[w * 8 + byte * 2 + 1] = kHex[b & 0xF];
        }
    text[32] = '\0';
    return Scripting::NewString(text);
}

// ---- noise and half floats -----------------------------------------------------------------

const uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142, 8,   99,  37,  240,
    21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,
    237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111,
    229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,
    209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217,
    226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,
    223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,
    108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241,
    81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,
    150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The mask lets callers pass sums beyond the table, such as an entry plus a cell index plus 1,
// which can reach 511.
inline int Perm(int i) { return kPermutation[i & 255]; }
// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero first and second derivatives at both ends, so
// neighbouring cells join without a visible seam.
inline float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
// Takes the dot product of the offset with a gradient picked by the low four bits of the hash: 0
// gives x + y, 1 gives -x + y, 8 gives y alone.
inline float Grad(int hash, float x, float y)
{
    // The improved-noise gradients with z = 0.
    const int h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0f);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

// Indexed by the 8-bit exponent of a float. The half is base plus the mantissa shifted right by
// shift, so range decisions are made once here and not for each conversion.
struct HalfTables
{
    uint16_t base[256];
    uint8_t shift[256];
    HalfTables()
    {
        for (int e = 0; e < 256; ++e)
        {
            if (e < 103)
            {
                // Below 2^-24, the smallest half: a shift of 24 pushes out all 23 mantissa bits,
                // leaving zero.
                base[e] = 0;
                shift[e] = 24;
            }
            else if (e < 113)
            {
                // Half subnormals have no implicit leading 1, so it is stored as a bit of its own.
                // For e = 112, that is 2^-15, the base is 512 and the shift 14; for e = 103 the
                // base is 1.
                base[e] = static_cast<uint16_t>(1024 >> (113 - e));
                shift[e] = static_cast<uint8_t>(126 - e);
            }
            else if (e <= 142)
            {
                // Changes the exponent bias from 127 to 15 and keeps the top 10 mantissa bits: e =
                // 127 gives 15 << 10, or 0x3C00, which is 1.0.
                base[e] = static_cast<uint16_t>((e - 112) << 10);
                shift[e] = 13;
            }
            else if (e <= 254)
            {
                // Values of 65536 and above do not fit and become infinity; the mantissa is
                // shifted out so that the result cannot read as a NaN.
                base[e] = 0x7C00;
                shift[e] = 24;
            }
            else
            {
                // Infinity and NaN share this exponent. The upper mantissa bits are kept so that a
                // quiet NaN stays a NaN.
                base[e] = 0x7C00;
                shift[e] = 13;
            }
        }
    }
};
} // namespace

float PerlinNoise2D(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0.0f; // no lattice cell to interpolate in
    const float fx = std::floor(x), fy = std::floor(y);
    // The table repeats every 256 cells; wrapping first keeps the conversion in range.
    const int xi = static_cast<int>(static_cast<int64_t>(std::fmod(fx, 256.0f) + 256.0f)) & 255;
    // fmod keeps the sign of its input, hence the added 256: cell -1 becomes 255, and cell 256
    // becomes 256, which the mask turns into 0.
    const int yi = static_cast<int>(static_cast<int64_t>(std::fmod(fy, 256.0f) + 256.0f)) & 255;
    // From here on x and y are offsets within the cell, from 0 up to 1, so the cell indices must
    // already have been taken.
    x -= fx;
    y -= fy;
    const float u = Fade(x), v = Fade(y);
    // Hashes the four corners of the cell: aa and ab at the left edge, ba and bb at the right, the
    // second letter being b for the upper row.
    const int a = Perm(xi) + yi, aa = Perm(a), ab = Perm(a + 1);
    const int b = Perm(xi + 1) + yi, ba = Perm(b), bb = Perm(b + 1);
    // Blends along x on the lower row, then on the upper one, and last between the two along y.
    // Each gradient receives the offset from its own corner, hence the - 1.0f terms.
    const float x1 = Grad(Perm(aa), x, y) + u * (Grad(Perm(ba), x - 1.0f, y) - Grad(Perm(aa), x, y));
    const float x2 = Grad(Perm(ab), x, y - 1.0f) + u * (Grad(Perm(bb), x - 1.0f, y - 1.0f) - Grad(Perm(ab), x, y - 1.0f));
    return x1 + v * (x2 - x1);
}

uint16_t FloatToHalf(float value)
{
    static const HalfTables tables; // built on first use; thread-safe initialisation
    uint32_t bits;
    // Copies the bits through memcpy, as reading a float through an integer pointer would break
    // the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t e = (bits >> 23) & 0xFF;
    const uint32_t sign = bits >> 31;
    // The three parts use separate bits, so OR joins them. The mantissa is cut, not rounded: 1.5
    // gives 0x3E00 exactly, while 65535 gives 0x7BFF, which is 65504.
    return static_cast<uint16_t>(tables.base[e] | (sign << 15) | ((bits & 0x7FFFFF) >> tables.shift[e]));
}

void RegisterMathInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
// Drops the function's type so that different signatures fit one table. The compiler then checks
// no entry against its managed declaration, so each name and parameter list must be kept in step
// by hand.
#define ICALL(f) reinterpret_cast<const void*>(&f)
    const Entry entries[] = {
        {"ZavelEngine.Mathf::GammaToLinearSpace", ICALL(Icall_Mathf_GammaToLinearSpace)},
        {"ZavelEngine.Mathf::LinearToGammaSpace", ICALL(Icall_Mathf_LinearToGammaSpace)},
        {"ZavelEngine.Mathf::NextPowerOfTwo", ICALL(Icall_Mathf_NextPowerOfTwo)},
        {"ZavelEngine.Mathf::PerlinNoise", ICALL(Icall_Mathf_PerlinNoise)},
        {"ZavelEngine.Quaternion::INTERNAL_CALL_LookRotation", ICALL(Icall_Quaternion_LookRotation)},
        {"ZavelEngine.Quaternion::INTERNAL_CALL_Slerp", ICALL(Icall_Quaternion_Slerp)},
        {"ZavelEngine.Quaternion::INTERNAL_CALL_Lerp", ICALL(Icall_Quaternion_Lerp)},
        {"ZavelEngine.Quaternion::INTERNAL_CALL_Inverse", ICALL(Icall_Quaternion_Inverse)},
        {"ZavelEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad", ICALL(Icall_Quaternion_ToEulerRad)},
        {"ZavelEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad", ICALL(Icall_Quaternion_FromEulerRad)},
        {"ZavelEngine.Matrix4x4::INTERNAL_CALL_Inverse", ICALL(Icall_Matrix4x4_Inverse)},
        {"ZavelEngine.Matrix4x4::INTERNAL_CALL_TRS", ICALL(Icall_Matrix4x4_TRS)},
        {"ZavelEngine.Bounds::INTERNAL_CALL_Internal_Contains", ICALL(Icall_Bounds_Contains)},
        {"ZavelEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay", ICALL(Icall_Bounds_IntersectRay)},
        {"ZavelEngine.AnimationCurve::Init", ICALL(Icall_AnimationCurve_Init)},
        {"ZavelEngine.AnimationCurve::Cleanup", ICALL(Icall_AnimationCurve_Cleanup)},
        {"ZavelEngine.AnimationCurve::Evaluate", ICALL(Icall_AnimationCurve_Evaluate)},
        {"ZavelEngine.AnimationCurve::get_length", ICALL(Icall_AnimationCurve_get_length)},
        {"ZavelEngine.AnimationCurve::INTERNAL_CALL_GetKey_Internal", ICALL(Icall_AnimationCurve_GetKey_Internal)},
        {"ZavelEngine.AnimationCurve::GetKeys", ICALL(Icall_AnimationCurve_GetKeys)},
        {"ZavelEngine.Gradient::Init", ICALL(Icall_Gradient_Init)},
        {"ZavelEngine.Gradient::Cleanup", ICALL(Icall_Gradient_Cleanup)},
        {"ZavelEngine.RectOffset::Init", ICALL(Icall_RectOffset_Init)},
        {"ZavelEngine.RectOffset::Cleanup", ICALL(Icall_RectOffset_Cleanup)},
        {"ZavelEngine.RectOffset::get_left", ICALL(Icall_RectOffset_get_left)},
        {"ZavelEngine.RectOffset::get_right", ICALL(Icall_RectOffset_get_right)},
        {"ZavelEngine.RectOffset::get_top", ICALL(Icall_RectOffset_get_top)},
        {"ZavelEngine.RectOffset::get_bottom", ICALL(Icall_RectOffset_get_bottom)},
        {"ZavelEngine.RectOffset::set_left", ICALL(Icall_RectOffset_set_left)},
        {"ZavelEngine.RectOffset::set_right", ICALL(Icall_RectOffset_set_right)},
        {"ZavelEngine.RectOffset::set_top", ICALL(Icall_RectOffset_set_top)},
        {"ZavelEngine.RectOffset::set_bottom", ICALL(Icall_RectOffset_set_bottom)},
        {"ZavelEngine.RectOffset::get_horizontal", ICALL(Icall_RectOffset_get_horizontal)},
        {"ZavelEngine.RectOffset::get_vertical", ICALL(Icall_RectOffset_get_vertical)},
        {"ZavelEngine.RectOffset::INTERNAL_CALL_Remove", ICALL(Icall_RectOffset_Remove)},
        {"ZavelEngine.LayerMask::NameToLayer", ICALL(Icall_LayerMask_NameToLayer)},
        {"ZavelEngine.Hash128::Internal_Hash128ToString", ICALL(Icall_Hash128_ToString)},
    };
#undef ICALL
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
