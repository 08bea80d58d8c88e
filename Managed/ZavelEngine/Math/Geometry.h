// ZavelEngine.Rect, Bounds, Ray and Plane: plain value types laid out as the engine's. Only the
// box's containment and ray tests are internal calls (on copies).
#pragma once

#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
// x, y is the minimum corner; width and height may be negative.
struct Rect
{
    VANTIX_STRUCT(Rect);
    VANTIX_FIELD(float, m_XMin) = 0;
    VANTIX_FIELD(float, m_YMin) = 0;
    VANTIX_FIELD(float, m_Width) = 0;
    VANTIX_FIELD(float, m_Height) = 0;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : m_XMin(x), m_YMin(y), m_Width(width), m_Height(height) {}

    float GetX() const { return m_XMin; }
    void SetX(float v) { m_XMin = v; }
    float GetY() const { return m_YMin; }
    void SetY(float v) { m_YMin = v; }
    float GetWidth() const { return m_Width; }
    void SetWidth(float v) { m_Width = v; }
    float GetHeight() const { return m_Height; }
    void SetHeight(float v) { m_Height = v; }
    Vector2 GetPosition() const { return Vector2(m_XMin, m_YMin); }
    Vector2 GetSize() const { return Vector2(m_Width, m_Height); }
    void SetSize(Vector2 v)
    {
        m_Width = v.x;
        m_Height = v.y;
    }
    Vector2 GetCenter() const { return Vector2(m_XMin + m_Width * 0.5f, m_YMin + m_Height * 0.5f); }
    Vector2 GetMin() const { return Vector2(m_XMin, m_YMin); }
    Vector2 GetMax() const { return Vector2(m_XMin + m_Width, m_YMin + m_Height); }
    float GetXMin() const { return m_XMin; }
    float GetYMin() const { return m_YMin; }
    float GetXMax() const { return m_Width + m_XMin; }
    float GetYMax() const { return m_Height + m_YMin; }
    // Moving a minimum edge keeps the maximum edge where it was.
    void SetXMin(float v)
    {
        m_Width = (m_Width + m_XMin) - v;
        m_XMin = v;
    }
    void SetYMin(float v)
    {
        m_Height = (m_Height + m_YMin) - v;
        m_YMin = v;
    }
    void SetXMax(float v) { m_Width = v - m_XMin; }
    void SetYMax(float v) { m_Height = v - m_YMin; }

    // Minimum edges inclusive, maximum edges exclusive.
    bool ContainsVector2(Vector2 p) const
    {
        return p.x >= m_XMin && p.x < m_XMin + m_Width && p.y >= m_YMin && p.y < m_YMin + m_Height;
    }
    bool ContainsVector3(Vector3 p) const { return ContainsVector2(Vector2(p.x, p.y)); }
    static Rect OrderMinMax(Rect r)
    {
        if (r.m_XMin > r.m_XMin + r.m_Width)
        {
            const float max = r.m_XMin + r.m_Width;
            r.m_Width = r.m_XMin - max;
            r.m_XMin = max;
        }
        if (r.m_YMin > r.m_YMin + r.m_Height)
        {
            const float max = r.m_YMin + r.m_Height;
            r.m_Height = r.m_YMin - max;
            r.m_YMin = max;
        }
        return r;
    }
    // Strict on every edge: rects that only touch do not overlap.
    bool Overlaps(Rect o) const
    {
        return o.m_XMin + o.m_Width > m_XMin && o.m_XMin < m_XMin + m_Width && o.m_YMin + o.m_Height > m_YMin &&
               o.m_YMin < m_YMin + m_Height;
    }
    bool OverlapsAllowInverse(Rect o, bool allowInverse) const
    {
        if (!allowInverse)
            return Overlaps(o);
        return OrderMinMax(*this).Overlaps(OrderMinMax(o));
    }
    // Exact comparison, no tolerance.
    static bool IsEqual(Rect a, Rect b)
    {
        return a.m_XMin == b.m_XMin && a.m_YMin == b.m_YMin && a.m_Width == b.m_Width && a.m_Height == b.m_Height;
    }
    static bool NotEquals(Rect a, Rect b) { return !IsEqual(a, b); }

    bool EqualsValue(Rect o) const
    {
        return FloatEquals(m_XMin, o.m_XMin) && FloatEquals(m_YMin, o.m_YMin) && FloatEquals(m_Width, o.m_Width) &&
               FloatEquals(m_Height, o.m_Height);
    }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    // Note the field order x, width, y, height.
    int32_t GetHashCode() const
    {
        return FloatHash(m_XMin) ^ (FloatHash(m_Width) << 2) ^ (FloatHash(m_YMin) >> 2) ^ (FloatHash(m_Height) >> 1);
    }
    std::string ToString() const;
};
static_assert(sizeof(Rect) == 16, "shared with the engine's rect");

struct Ray;

// The box [center - extents, center + extents].
struct Bounds
{
    VANTIX_STRUCT(Bounds);
    VANTIX_FIELD(Vector3, m_Center);
    VANTIX_FIELD(Vector3, m_Extents);

    constexpr Bounds() = default;
    // From center and size: extents are half the size.
    Bounds(Vector3 center, Vector3 size) : m_Center(center), m_Extents(Vector3::MultiplyScalar(size, 0.5f)) {}

    Vector3 GetCenter() const { return m_Center; }
    void SetCenter(Vector3 v) { m_Center = v; }
    Vector3 GetExtents() const { return m_Extents; }
    void SetExtents(Vector3 v) { m_Extents = v; }
    Vector3 GetSize() const { return Vector3::MultiplyScalar(m_Extents, 2.0f); }
    void SetSize(Vector3 v) { m_Extents = Vector3::MultiplyScalar(v, 0.5f); }
    Vector3 GetMin() const { return Vector3::Subtract(m_Center, m_Extents); }
    Vector3 GetMax() const { return Vector3::Add(m_Center, m_Extents); }
    void SetMinMax(Vector3 min, Vector3 max)
    {
        m_Extents = Vector3::MultiplyScalar(Vector3::Subtract(max, min), 0.5f);
        m_Center = Vector3::Add(min, m_Extents);
    }
    void Encapsulate(Vector3 point) { SetMinMax(Vector3::Min(GetMin(), point), Vector3::Max(GetMax(), point)); }
    // Internal calls, on copies of this box and the arguments.
    bool Contains(Vector3 point) const;
    bool IntersectRay(const Ray& ray, float& distance) const;

    static bool IsEqual(const Bounds& a, const Bounds& b)
    {
        return Vector3::IsEqual(a.m_Center, b.m_Center) && Vector3::IsEqual(a.m_Extents, b.m_Extents);
    }
    static bool NotEquals(const Bounds& a, const Bounds& b) { return !IsEqual(a, b); }
    bool EqualsValue(const Bounds& o) const { return m_Center.EqualsValue(o.m_Center) && m_Extents.EqualsValue(o.m_Extents); }
    bool EqualsObject(Vantix::Ref<System::Object> other) const;
    int32_t GetHashCode() const { return m_Center.GetHashCode() ^ (m_Extents.GetHashCode() << 2); }
    std::string ToString() const;
};
static_assert(sizeof(Bounds) == 24, "shared with the engine's bounds");

struct Ray
{
    VANTIX_STRUCT(Ray);
    VANTIX_FIELD(Vector3, m_Origin);
    VANTIX_FIELD(Vector3, m_Direction);

    constexpr Ray() = default;
    // The direction is stored normalised (length 1e-5 or less: zero).
    Ray(Vector3 origin, Vector3 direction) : m_Origin(origin), m_Direction(direction.GetNormalized()) {}

    Vector3 GetOrigin() const { return m_Origin; }
    Vector3 GetDirection() const { return m_Direction; }
    Vector3 GetPoint(float distance) const { return Vector3::Add(m_Origin, Vector3::MultiplyScalar(m_Direction, distance)); }
    std::string ToString() const;
};
static_assert(sizeof(Ray) == 24, "shared with the engine's ray");

// Points p with dot(normal, p) + distance = 0.
struct Plane
{
    VANTIX_STRUCT(Plane);
    VANTIX_FIELD(Vector3, m_Normal);
    VANTIX_FIELD(float, m_Distance) = 0;

    constexpr Plane() = default;
    // The distance uses the normal as given; the stored normal is normalised.
    Plane(Vector3 inNormal, Vector3 inPoint) : m_Normal(Vector3::NormalizeVector(inNormal)), m_Distance(-Vector3::Dot(inNormal, inPoint)) {}

    Vector3 GetNormal() const { return m_Normal; }
    float GetDistance() const { return m_Distance; }
    // False for a parallel ray (enter 0) and for a hit at or behind the origin (enter still written).
    bool Raycast(const Ray& ray, float& enter) const
    {
        const float v = Vector3::Dot(ray.m_Direction, m_Normal);
        const float n = Vector3::Dot(ray.m_Origin, m_Normal);
        if (Mathf::Approximately(v, 0.0f))
        {
            enter = 0.0f;
            return false;
        }
        enter = (-n - m_Distance) / v;
        return enter > 0.0f;
    }
};
static_assert(sizeof(Plane) == 16, "shared with the engine's plane");

inline bool operator==(Rect a, Rect b) { return Rect::IsEqual(a, b); }
inline bool operator!=(Rect a, Rect b) { return Rect::NotEquals(a, b); }
inline bool operator==(const Bounds& a, const Bounds& b) { return Bounds::IsEqual(a, b); }
inline bool operator!=(const Bounds& a, const Bounds& b) { return Bounds::NotEquals(a, b); }
} // namespace ZavelEngine

ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Rect);
ZAVEL_MANAGED_VALUE_EQUALITY(::ZavelEngine::Bounds);
