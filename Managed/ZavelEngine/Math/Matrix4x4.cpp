// Quaternion and matrix operations that are internal calls or allocate, and their metadata.
#include "Managed/ZavelEngine/Math/Matrix4x4.h"

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Gives a pointer to the value inside a boxed T, or null when the reference is null or holds
// another class. The class must match exactly; base classes are not searched. The pointer leads
// into the managed object and is not a copy, so callers use it at once and do not keep it.
template<class T>
const T* BoxedAs(const Ref<System::Object>& o)
{
    RtObject* raw = reinterpret_cast<RtObject*>(o.Get());
    if (raw == nullptr || raw->klass != ClassOf<T>())
        return nullptr;
    return static_cast<const T*>(UnboxRaw(raw));
}
} // namespace

// ---- Quaternion ------------------------------------------------------------------------------

Quaternion Quaternion::FromEulerVector(Vector3 euler)
{
    // The engine function works in radians, so 90 degrees goes in as about 1.5708. The local also
    // gives the call an address to take.
    Vector3 radians = Vector3::MultiplyScalar(euler, kDeg2Rad);
    Quaternion result;
    VANTIX_ICALL(void (*)(Vector3*, Quaternion*),
                 "ZavelEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad(ZavelEngine.Vector3&,ZavelEngine.Quaternion&)")(&radians, &result);
    return result;
}
Quaternion Quaternion::FromEulerDegrees(float x, float y, float z) { return FromEulerVector(Vector3(x, y, z)); }

// The reverse of FromEulerVector: the engine answers in radians and the last line turns them into
// degrees.
Vector3 Quaternion::GetEulerAngles() const
{
    // The call takes a non-const pointer, which a const method cannot form from this.
    Quaternion copy = *this;
    Vector3 radians;
    VANTIX_ICALL(void (*)(Quaternion*, Vector3*),
                 "ZavelEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad(ZavelEngine.Quaternion&,ZavelEngine.Vector3&)")(&copy, &radians);
    return Vector3::MultiplyScalar(radians, kRad2Deg);
}

// Both vectors are by-value parameters, so their addresses already point at private copies and no
// further locals are needed.
Quaternion Quaternion::LookRotationUp(Vector3 forward, Vector3 upwards)
{
    Quaternion result;
    VANTIX_ICALL(void (*)(Vector3*, Vector3*, Quaternion*),
                 "ZavelEngine.Quaternion::INTERNAL_CALL_LookRotation(ZavelEngine.Vector3&,ZavelEngine.Vector3&,ZavelEngine.Quaternion&)")(
        &forward, &upwards, &result);
    return result;
}

// The weight t is passed on as given; no clamping is done on this side.
Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t)
{
    Quaternion result;
    VANTIX_ICALL(void (*)(Quaternion*, Quaternion*, float, Quaternion*),
                 "ZavelEngine.Quaternion::INTERNAL_CALL_Slerp(ZavelEngine.Quaternion&,ZavelEngine.Quaternion&,System.Single,ZavelEngine.Quaternion&)")(
        &a, &b, t, &result);
    return result;
}

// Unlike Mathf::Lerp, which clamps t to [0, 1] itself, this hands t to the engine unchanged.
Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t)
{
    Quaternion result;
    VANTIX_ICALL(void (*)(Quaternion*, Quaternion*, float, Quaternion*),
                 "ZavelEngine.Quaternion::INTERNAL_CALL_Lerp(ZavelEngine.Quaternion&,ZavelEngine.Quaternion&,System.Single,ZavelEngine.Quaternion&)")(
        &a, &b, t, &result);
    return result;
}

Quaternion Quaternion::Inverse(Quaternion rotation)
{
    Quaternion result;
    VANTIX_ICALL(void (*)(Quaternion*, Quaternion*), "ZavelEngine.Quaternion::INTERNAL_CALL_Inverse(ZavelEngine.Quaternion&,ZavelEngine.Quaternion&)")(
        &rotation, &result);
    return result;
}

// Compares component by component, whereas operator== puts a threshold on the dot product. The two
// can disagree: (0, 0, 0, 0.5) matches itself here, but its dot product of 0.25 is below the
// 0.999999 that operator== asks for.
bool Quaternion::EqualsObject(Ref<System::Object> other) const
{
    const Quaternion* o = BoxedAs<Quaternion>(other);
    return o != nullptr && EqualsValue(*o);
}
std::string Quaternion::ToString() const { return Format("({0:F1}, {1:F1}, {2:F1}, {3:F1})", x, y, z, w)->ToUTF8(); }

// ---- Matrix4x4 -------------------------------------------------------------------------------

void ThrowMatrixIndex() { Throw<System::IndexOutOfRangeException>("Invalid matrix index!"); }

// Builds the product in a separate matrix, so a and b may be the same object and the caller may
// assign the result back to either.
Matrix4x4 Matrix4x4::Multiply(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 r;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t col = 0; col < 4; ++col)
        {
            // Row of a times column of b. For translations by 2 and 5 along x, row 0 and column 3
            // give 1 * 5 + 0 * 0 + 0 * 0 + 2 * 1 = 7.
            const float v = a.GetItemRowColumn(row, 0) * b.GetItemRowColumn(0, col) + a.GetItemRowColumn(row, 1) * b.GetItemRowColumn(1, col) +
                            a.GetItemRowColumn(row, 2) * b.GetItemRowColumn(2, col) + a.GetItemRowColumn(row, 3) * b.GetItemRowColumn(3, col);
            // Column-by-column index: row 1, column 3 is 13, which is m13.
            r.SetItem(row + col * 4, v);
        }
    return r;
}

Matrix4x4 Matrix4x4::InverseOf(const Matrix4x4& m)
{
    // The parameter is const and the call wants a mutable pointer, so it works on a copy and
    // writes to a second matrix.
    Matrix4x4 copy = m, result;
    VANTIX_ICALL(void (*)(Matrix4x4*, Matrix4x4*), "ZavelEngine.Matrix4x4::INTERNAL_CALL_Inverse(ZavelEngine.Matrix4x4&,ZavelEngine.Matrix4x4&)")(
        &copy, &result);
    return result;
}

Matrix4x4 Matrix4x4::TRS(Vector3 position, Quaternion rotation, Vector3 scale)
{
    Matrix4x4 result;
    VANTIX_ICALL(void (*)(Vector3*, Quaternion*, Vector3*, Matrix4x4*),
                 "ZavelEngine.Matrix4x4::INTERNAL_CALL_TRS(ZavelEngine.Vector3&,ZavelEngine.Quaternion&,ZavelEngine.Vector3&,ZavelEngine.Matrix4x4&)")(
        &position, &rotation, &scale, &result);
    return result;
}

// Leaves the meaning of equal floats to Vector4 and stops at the first column that differs.
bool Matrix4x4::EqualsValue(const Matrix4x4& o) const
{
    for (int32_t c = 0; c < 4; ++c)
        if (!GetColumn(c).EqualsValue(o.GetColumn(c)))
            return false;
    return true;
}
// Null and boxes of other types are unequal, as BoxedAs returns null for them.
bool Matrix4x4::EqualsObject(Ref<System::Object> other) const
{
    const Matrix4x4* o = BoxedAs<Matrix4x4>(other);
    return o != nullptr && EqualsValue(*o);
}

// Prints row by row although storage runs by column, so the arguments are named in reading order
// instead of being taken by index. The text ends with a newline after the fourth row.
std::string Matrix4x4::ToString() const
{
    return Format("{0:F5}\t{1:F5}\t{2:F5}\t{3:F5}\n{4:F5}\t{5:F5}\t{6:F5}\t{7:F5}\n{8:F5}\t{9:F5}\t{10:F5}\t{11:F5}\n"
                  "{12:F5}\t{13:F5}\t{14:F5}\t{15:F5}\n",
                  m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33)
        ->ToUTF8();
}

// Keeps the instance id alone, so the record holds no reference to the mesh. The null test has to
// come before the id is read.
void CombineInstance::SetMesh(Ref<EngineObjectWrapper> mesh)
{
    // A destroyed engine object compares equal to null.
    m_MeshInstanceID = mesh != nullptr ? mesh->m_InstanceID : 0;
}
} // namespace ZavelEngine

// Names four operations; the Euler, look-rotation and interpolation calls are not listed.
VANTIX_DEFINE_STRUCT(ZavelEngine::Quaternion, "ZavelEngine.dll", "ZavelEngine", "Quaternion")
{
    VANTIX_METHOD(Dot);
    VANTIX_METHOD(Angle);
    VANTIX_METHOD(Multiply);
    VANTIX_METHOD(Inverse);
}
VANTIX_DEFINE_STRUCT(ZavelEngine::Matrix4x4, "ZavelEngine.dll", "ZavelEngine", "Matrix4x4")
{
}
VANTIX_DEFINE_STRUCT(ZavelEngine::CombineInstance, "ZavelEngine.dll", "ZavelEngine", "CombineInstance")
{
}
