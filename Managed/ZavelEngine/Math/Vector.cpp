/*
 * Holds the parts of the vector types that need the runtime: the index error, comparison with a
 * boxed object, text output and registration. The three object comparisons share one unboxing
 * helper and then defer to the type's own exact value comparison.
 */
#include "Managed/ZavelEngine/Math/Vector.h"

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
void ThrowVectorIndex(const char* typeName)
{
    ThrowFormat(ClassOf<System::IndexOutOfRangeException>(), "Invalid %s index!", typeName);
}

namespace
{
// The boxed value of exactly class T, or null.
template<class T>
const T* BoxedAs(const Ref<System::Object>& o)
{
    // Null is tested before the class is read. The class must match exactly, so a boxed Vector3
    // never equals a Vector2, even with the same x and y; callers turn the null result into false.
    RtObject* raw = reinterpret_cast<RtObject*>(o.Get());
    if (raw == nullptr || raw->klass != ClassOf<T>())
        return nullptr;
    return static_cast<const T*>(UnboxRaw(raw));
}
} // namespace

bool Vector2::EqualsObject(Ref<System::Object> other) const
{
    const Vector2* o = BoxedAs<Vector2>(other);
    return o != nullptr && EqualsValue(*o);
}
bool Vector3::EqualsObject(Ref<System::Object> other) const
{
    const Vector3* o = BoxedAs<Vector3>(other);
    return o != nullptr && EqualsValue(*o);
}
bool Vector4::EqualsObject(Ref<System::Object> other) const
{
    const Vector4* o = BoxedAs<Vector4>(other);
    return o != nullptr && EqualsValue(*o);
}

// One decimal is printed, so different vectors can give the same text: 0.12 and 0.14 both show as
// 0.1.
std::string Vector2::ToString() const { return Format("({0:F1}, {1:F1})", x, y)->ToUTF8(); }
std::string Vector3::ToString() const { return Format("({0:F1}, {1:F1}, {2:F1})", x, y, z)->ToUTF8(); }
std::string Vector4::ToString() const { return Format("({0:F1}, {1:F1}, {2:F1}, {3:F1})", x, y, z, w)->ToUTF8(); }
} // namespace ZavelEngine

VANTIX_DEFINE_STRUCT(ZavelEngine::Vector2, "ZavelEngine.dll", "ZavelEngine", "Vector2")
{
}
VANTIX_DEFINE_STRUCT(ZavelEngine::Vector3, "ZavelEngine.dll", "ZavelEngine", "Vector3")
{
    VANTIX_METHOD(Lerp);
    VANTIX_METHOD(Dot);
    VANTIX_METHOD(Angle);
    VANTIX_METHOD(Distance);
}
VANTIX_DEFINE_STRUCT(ZavelEngine::Vector4, "ZavelEngine.dll", "ZavelEngine", "Vector4")
{
    VANTIX_METHOD(Dot);
}
