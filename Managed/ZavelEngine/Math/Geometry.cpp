/*
 * Supplies the boxed equality, text and engine-backed tests of the geometry value types. Equality
 * unboxes the other object after a class check and then defers to EqualsValue, while the box tests
 * hand copies to the engine and turn its integer answer into a bool.
 */
#include "Managed/ZavelEngine/Math/Geometry.h"

#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Gives null for a null reference or a box of another class, so callers need one test before
// comparing. They use the pointer at once, while their reference still holds the object.
template<class T>
const T* BoxedAs(const Ref<System::Object>& o)
{
    RtObject* raw = reinterpret_cast<RtObject*>(o.Get());
    if (raw == nullptr || raw->klass != ClassOf<T>())
        return nullptr;
    return static_cast<const T*>(UnboxRaw(raw));
}
} // namespace

bool Rect::EqualsObject(Ref<System::Object> other) const
{
    const Rect* o = BoxedAs<Rect>(other);
    return o != nullptr && EqualsValue(*o);
}
std::string Rect::ToString() const
{
    return Format("(x:{0:F2}, y:{1:F2}, width:{2:F2}, height:{3:F2})", m_XMin, m_YMin, m_Width, m_Height)->ToUTF8();
}

bool Bounds::Contains(Vector3 point) const
{
    // The call takes non-const pointers, so a copy keeps this const method from exposing the box
    // to writes. The point is already a by-value parameter.
    Bounds copy = *this;
    return VANTIX_ICALL(int32_t (*)(Bounds*, Vector3*), "ZavelEngine.Bounds::INTERNAL_CALL_Internal_Contains(ZavelEngine.Bounds&,ZavelEngine.Vector3&)")(
               &copy, &point) != 0;
}

bool Bounds::IntersectRay(const Ray& ray, float& distance) const
{
    // Ray and box are copied for the same reason, but distance is passed straight through, so the
    // engine writes to the caller's variable.
    Ray rayCopy = ray;
    Bounds copy = *this;
    return VANTIX_ICALL(int32_t (*)(Ray*, Bounds*, float*),
                        "ZavelEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay(ZavelEngine.Ray&,ZavelEngine.Bounds&,System.Single&)")(&rayCopy, &copy,
                                                                                                                                     &distance) != 0;
}

bool Bounds::EqualsObject(Ref<System::Object> other) const
{
    const Bounds* o = BoxedAs<Bounds>(other);
    return o != nullptr && EqualsValue(*o);
}
// Prints half sizes: a box built with size (2, 2, 2) shows extents of 1 on each axis.
std::string Bounds::ToString() const { return Format("Center: {0}, Extents: {1}", m_Center, m_Extents)->ToUTF8(); }
std::string Ray::ToString() const { return Format("Origin: {0}, Dir: {1}", m_Origin, m_Direction)->ToUTF8(); }
} // namespace ZavelEngine

VANTIX_DEFINE_STRUCT(ZavelEngine::Rect, "ZavelEngine.dll", "ZavelEngine", "Rect")
{
    VANTIX_METHOD(OrderMinMax);
}
VANTIX_DEFINE_STRUCT(ZavelEngine::Bounds, "ZavelEngine.dll", "ZavelEngine", "Bounds") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::Ray, "ZavelEngine.dll", "ZavelEngine", "Ray") {}
VANTIX_DEFINE_STRUCT(ZavelEngine::Plane, "ZavelEngine.dll", "ZavelEngine", "Plane") {}
