/*
 * Enters the scripting layer's math, attribute, animation and transform types in the runtime's
 * class registry. One function makes all the calls in a fixed sequence, and each call passes its
 * type as a template argument alone, so the includes above must supply every type named.
 */
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

// Declared at global scope, so the using-directive in the body is what lets the type names stand
// unqualified.
void RegisterZavelEngineMathClasses()
{
    using namespace ZavelEngine;
    using Vantix::RegisterManagedClass;
    RegisterManagedClass<Mathf>();
    // Means ZavelEngine::Random. Only RegisterManagedClass is brought in from Vantix, so the
    // Vantix::Random that Mathf.h declares does not compete for the name; a using-directive for
    // all of Vantix would make this line ambiguous.
    RegisterManagedClass<Random>();
    RegisterManagedClass<RangeAttribute>();
    RegisterManagedClass<DefaultValueAttribute>();
    RegisterManagedClass<RuntimeInitializeOnLoadMethodAttribute>();
    RegisterManagedClass<ApiMarkerAttribute>();
    RegisterManagedClass<ApiTypeMarkerAttribute>();
    RegisterManagedClass<ApiMemberMarkerAttribute>();
    RegisterManagedClass<Vector2>();
    RegisterManagedClass<Vector3>();
    RegisterManagedClass<Vector4>();
    RegisterManagedClass<Quaternion>();
    RegisterManagedClass<Matrix4x4>();
    RegisterManagedClass<CombineInstance>();
    RegisterManagedClass<Color>();
    RegisterManagedClass<Color32>();
    RegisterManagedClass<LayerMask>();
    RegisterManagedClass<Hash128>();
    RegisterManagedClass<Gradient>();
    RegisterManagedClass<Rect>();
    RegisterManagedClass<Bounds>();
    RegisterManagedClass<Ray>();
    RegisterManagedClass<Plane>();
    RegisterManagedClass<Keyframe>();
    RegisterManagedClass<AnimationCurve>();
    RegisterManagedClass<AnimatorStateInfo>();
    RegisterManagedClass<AnimatorClipInfo>();
    RegisterManagedClass<AnimationEvent>();
    RegisterManagedClass<Transform>();
    // An engine class: the engine looks its methods up when the managed images load.
    RegisterManagedClass<RectTransform>();
    RegisterManagedClass<TransformEnumerator>();
}
