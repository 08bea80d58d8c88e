/*
 * Draws the scene again for each camera that is about to see a water surface, mirrored and, if the
 * mode asks for it, from below the water line, and hands the pictures to the surface's material.
 * OnWillRenderObject checks that there is something to do, then RenderFor prepares textures and
 * helper cameras, renders them and selects the shader keyword. Update moves the waves
 * independently of that, and OnDisable destroys what was made. While the helpers render, a flag
 * shared by all surfaces stops one surface from starting another's pass.
 */
#include "Game/World/WaterSurface.h"

#include <cmath>

#include "Game/World/WaterMath.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using Vantix::StringRef;
using ZE::Vector3;
using ZE::Vector4;

namespace
{
// Strings and property ids used on every frame or render, looked up once so that the drawing code
// does no repeated name lookups.
struct SurfaceTexts // gc-visible: its one instance is static (Texts())
{
    StringRef simple = Vantix::Str(WaterNames::kSurfaceSimple);
    StringRef reflective = Vantix::Str(WaterNames::kSurfaceReflective);
    StringRef refractive = Vantix::Str(WaterNames::kSurfaceRefractive);
    StringRef modeTag = Vantix::Str(WaterNames::kModeTag);
    StringRef refractTag = Vantix::Str(WaterNames::kModeTagRefractive);
    StringRef reflectTag = Vantix::Str(WaterNames::kModeTagReflective);
    int32_t reflectionTexture = ZE::Shader::PropertyToID(Vantix::Str(WaterNames::kReflectionTexture));
    int32_t refractionTexture = ZE::Shader::PropertyToID(Vantix::Str(WaterNames::kRefractionTexture));
    int32_t waveSpeed = ZE::Shader::PropertyToID(Vantix::Str(WaterNames::kWaveSpeed));
    int32_t waveSize = ZE::Shader::PropertyToID(Vantix::Str(WaterNames::kWaveSize));
    int32_t waveShift = ZE::Shader::PropertyToID(Vantix::Str(WaterNames::kWaveShift));
    int32_t waveSize4 = ZE::Shader::PropertyToID(Vantix::Str(WaterNames::kWaveSize4));
};
// The local static is built on the first call, not at program load, so no lookup runs before a
// component needs it.
const SurfaceTexts& Texts()
{
    static const SurfaceTexts texts;
    return texts;
}

constexpr int32_t kSurfaceLayerBit = 1 << WaterNames::kSurfaceLayerIndex;

// What one render of the auxiliary cameras changes in shared state, put back however it ends
// (a script exception included): the class-wide flag, the pixel light count and culling.
struct AuxiliaryRenderScope // gc-visible: lives on the stack only
{
    // Stays false unless RenderFor has lowered the light count; otherwise the destructor would
    // write the placeholder 0 over the real setting.
    bool restorePixelLights = false;
    int32_t pixelLights = 0;
    AuxiliaryRenderScope() { WaterSurface::InsideWaterRendering() = true; }
    ~AuxiliaryRenderScope()
    {
        if (restorePixelLights)
            ZE::QualitySettings::set_pixelLightCount(pixelLights);
        WaterSurface::InsideWaterRendering() = false;
    }
    // A copy would restore the settings a second time and clear the flag while the first scope is
    // still rendering.
    AuxiliaryRenderScope(const AuxiliaryRenderScope&) = delete;
    AuxiliaryRenderScope& operator=(const AuxiliaryRenderScope&) = delete;
};

// A mirrored view reverses the winding of triangles, so front faces would be culled as back faces.
// The current setting is flipped, not forced to true, so it also comes out right when culling is
// already inverted.
struct InvertedCulling // gc-visible: lives on the stack only
{
    // Member initialisers run before the constructor body, so this reads the setting before it is
    // flipped.
    bool previous = ZE::GL::get_invertCulling();
    InvertedCulling() { ZE::GL::set_invertCulling(!previous); }
    ~InvertedCulling() { ZE::GL::set_invertCulling(previous); }
    InvertedCulling(const InvertedCulling&) = delete;
    InvertedCulling& operator=(const InvertedCulling&) = delete;
};
} // namespace

// One flag for all surfaces, returned by reference so that AuxiliaryRenderScope can set and clear
// it.
bool& WaterSurface::InsideWaterRendering()
{
    static bool s_Inside = false;
    return s_Inside;
}

// Finds the richest mode the surface can draw. Missing render textures, renderer or material, or
// an unknown tag, all fall back to Simple, which needs no extra cameras.
WaterMode WaterSurface::FindHardwareSupport()
{
    Ref<ZE::Renderer> renderer = GetComponent<ZE::Renderer>();
    if (!ZE::SystemInfo::get_supportsRenderTextures() || !ZE::Object::OperatorBool(renderer))
        return WaterMode::Simple;
    Ref<ZE::Material> material = renderer->get_sharedMaterial();
    if (!ZE::Object::OperatorBool(material))
        return WaterMode::Simple;
    const SurfaceTexts& t = Texts();
    StringRef tag = material->GetTagWithDefault(t.modeTag, false);
    if (System::String::Equals(tag.Get(), t.refractTag.Get()))
        return WaterMode::Refractive;
    if (System::String::Equals(tag.Get(), t.reflectTag.Get()))
        return WaterMode::Reflective;
    return WaterMode::Simple;
}

// The engine calls this once for each camera that is about to draw the object, so several renders
// can happen in one frame. Each check returns before any shared state is touched.
void WaterSurface::OnWillRenderObject()
{
    if (!get_enabled())
        return;
    Ref<ZE::Renderer> renderer = GetComponent<ZE::Renderer>();
    if (!ZE::Object::OperatorBool(renderer) || !renderer->get_enabled())
        return;
    Ref<ZE::Material> material = renderer->get_sharedMaterial();
    if (!ZE::Object::OperatorBool(material))
        return;
    Ref<ZE::Camera> camera = ZE::Camera::get_current();
    if (!ZE::Object::OperatorBool(camera))
        return;
    // A surface seen by another surface's (or its own) auxiliary camera is drawn as it stands.
    if (InsideWaterRendering())
        return;
    RenderFor(camera, material);
}

// The scope comes first so that its destructor covers every way out. The mode comparisons rely on
// the order Simple, Reflective, Refractive: a refractive surface renders both pictures, a
// reflective one only the mirrored one.
void WaterSurface::RenderFor(Ref<ZE::Camera> camera, Ref<ZE::Material> material)
{
    AuxiliaryRenderScope scope;
    hardwareWaterSupport = FindHardwareSupport();
    const WaterMode mode = GetWaterMode();
    Ref<ZE::Camera> reflectionCamera, refractionCamera;
    CreateWaterObjects(camera, reflectionCamera, refractionCamera);

    Ref<ZE::Transform> surface = get_transform();
    const Vector3 position = surface->get_position();
    const Vector3 normal = surface->get_up();
    if (disablePixelLights)
    {
        // The old count must be read before it is set to 0, because the scope writes this value
        // back at the end.
        scope.pixelLights = ZE::QualitySettings::get_pixelLightCount();
        scope.restorePixelLights = true;
        ZE::QualitySettings::set_pixelLightCount(0);
    }
    // Either helper may be null in the simpler modes; CopyCameraSettings returns at once for
    // those.
    CopyCameraSettings(camera, reflectionCamera);
    CopyCameraSettings(camera, refractionCamera);

    const SurfaceTexts& t = Texts();
    Ref<ZE::Transform> eye = camera->get_transform();
    if (mode >= WaterMode::Reflective && ZE::Object::OperatorBool(reflectionCamera))
    {
        // The mirror plane lies clipPlaneOffset above the surface along its normal. With the
        // surface at y = 2, an upward normal and an offset of 0.07, d is -2.07, and an eye at y =
        // 5 is mirrored to -5 + 4.14 = -0.86.
        const float d = -Vector3::Dot(normal, position) - clipPlaneOffset;
        const ZE::Matrix4x4 reflection = ReflectionMath::ReflectionMatrix(Vector4(normal.x, normal.y, normal.z, d));
        const Vector3 oldPosition = eye->get_position();
        const Vector3 mirrored = reflection.MultiplyPoint(oldPosition);
        // Read from right to left: a world point is mirrored first and then seen by the original
        // camera. This must be set before the clip plane is computed, since that is expressed in
        // the helper camera's own space.
        reflectionCamera->set_worldToCameraMatrix(camera->get_worldToCameraMatrix() * reflection);
        const Vector4 clipPlane =
            ReflectionMath::CameraSpacePlane(reflectionCamera->get_worldToCameraMatrix(), position, normal, 1.0f, clipPlaneOffset);
        // Without the tilted near plane, things below the water would stand between the mirrored
        // eye and the surface and show up in the reflection.
        reflectionCamera->set_projectionMatrix(camera->CalculateObliqueMatrix(clipPlane));
        // Clears bit 4 whatever the mask holds: a mask of all layers, -1, becomes -17. The water
        // is thus left out of its own reflection.
        reflectionCamera->set_cullingMask(~kSurfaceLayerBit & reflectLayers);
        reflectionCamera->set_targetTexture(reflectionTexture);
        {
            InvertedCulling mirrorCulling;
            Ref<ZE::Transform> mirror = reflectionCamera->get_transform();
            mirror->set_position(mirrored);
            const Vector3 euler = eye->get_eulerAngles();
            // The view itself comes from the matrix set above; the transform is moved as well for
            // whatever reads the camera's position or angles during the render. Negating x mirrors
            // the pitch, so looking 30 degrees down becomes looking 30 degrees up.
            mirror->set_eulerAngles(Vector3(-euler.x, euler.y, euler.z));
            reflectionCamera->Render();
            mirror->set_position(oldPosition);
        }
        // This is the shared material, so surfaces using the same one all sample the texture that
        // was set last.
        material->SetTexture(t.reflectionTexture, reflectionTexture);
    }
    if (mode >= WaterMode::Refractive && ZE::Object::OperatorBool(refractionCamera))
    {
        // The refraction looks from the real eye, unmirrored, so culling stays as it is. The side
        // sign of -1 keeps what lies beneath the surface and cuts off what is above.
        refractionCamera->set_worldToCameraMatrix(camera->get_worldToCameraMatrix());
        const Vector4 clipPlane =
            ReflectionMath::CameraSpacePlane(refractionCamera->get_worldToCameraMatrix(), position, normal, -1.0f, clipPlaneOffset);
        refractionCamera->set_projectionMatrix(camera->CalculateObliqueMatrix(clipPlane));
        refractionCamera->set_cullingMask(~kSurfaceLayerBit & refractLayers);
        refractionCamera->set_targetTexture(refractionTexture);
        Ref<ZE::Transform> under = refractionCamera->get_transform();
        under->set_position(eye->get_position());
        under->set_rotation(eye->get_rotation());
        refractionCamera->Render();
        material->SetTexture(t.refractionTexture, refractionTexture);
    }

    // The keywords are global, so each case also switches the other two off; one left on by a
    // surface in another mode would otherwise remain active.
    switch (mode)
    {
        case WaterMode::Simple:
            ZE::Shader::EnableKeyword(t.simple);
            ZE::Shader::DisableKeyword(t.reflective);
            ZE::Shader::DisableKeyword(t.refractive);
            break;
        case WaterMode::Reflective:
            ZE::Shader::DisableKeyword(t.simple);
            ZE::Shader::EnableKeyword(t.reflective);
            ZE::Shader::DisableKeyword(t.refractive);
            break;
        case WaterMode::Refractive:
            ZE::Shader::DisableKeyword(t.simple);
            ZE::Shader::DisableKeyword(t.reflective);
            ZE::Shader::EnableKeyword(t.refractive);
            break;
    }
}

// Runs before every helper render because the viewing camera may have changed since. It must come
// before the projection matrix is set, as the oblique one has to be the last word.
void WaterSurface::CopyCameraSettings(Ref<ZE::Camera> source, Ref<ZE::Camera> destination)
{
    if (!ZE::Object::OperatorBool(destination))
        return;
    destination->set_clearFlags(source->get_clearFlags());
    destination->set_backgroundColor(source->get_backgroundColor());
    if (source->get_clearFlags() == ZE::CameraClearFlags::Skybox)
    {
        Ref<ZE::Skybox> sky = source->GetComponent<ZE::Skybox>();
        Ref<ZE::Skybox> own = destination->GetComponent<ZE::Skybox>();
        if (ZE::Object::OperatorBool(own))
        {
            // With no usable sky component on the source, the helper's own is switched off so that
            // it doesn't keep showing a material copied earlier.
            if (!ZE::Object::OperatorBool(sky) || !ZE::Object::OperatorBool(sky->get_material()))
                own->set_enabled(false);
            else
            {
                own->set_enabled(true);
                own->set_material(sky->get_material());
            }
        }
    }
    destination->set_farClipPlane(source->get_farClipPlane());
    destination->set_nearClipPlane(source->get_nearClipPlane());
    destination->set_orthographic(source->get_orthographic());
    destination->set_fieldOfView(source->get_fieldOfView());
    destination->set_aspect(source->get_aspect());
    destination->set_orthographicSize(source->get_orthographicSize());
}

// Returns the texture unchanged while the wanted size stays the same, else destroys it and makes a
// new one. The caller must store the result, since the old reference may be dead.
Ref<ZE::RenderTexture> WaterSurface::FreshTexture(Ref<ZE::RenderTexture> texture, int32_t& madeWithSize, const char* prefix)
{
    if (ZE::Object::OperatorBool(texture) && madeWithSize == textureSize)
        return texture;
    if (ZE::Object::OperatorBool(texture))
        ZE::Object::DestroyImmediate(texture);
    // A size below one pixel would make no texture at all.
    const int32_t size = ZE::Mathf::MaxInt(1, textureSize);
    Ref<ZE::RenderTexture> made = ZE::RenderTexture::Create(size, size, 16);
    made->set_name(Vantix::Format("{0}{1}", Vantix::Str(prefix), GetInstanceID()));
    made->set_isPowerOfTwo(true);
    made->set_hideFlags(ZE::HideFlags::DontSave);
    // Records the requested size, not the clamped one. With textureSize 0 the texture is 1 by 1
    // and 0 is stored, so the next call matches; storing 1 would rebuild the texture on every
    // render.
    madeWithSize = textureSize;
    return made;
}

// Keeps one helper per viewing camera in the given map, made on first use. An entry whose camera
// has been destroyed tests false and is replaced.
Ref<ZE::Camera> WaterSurface::AuxiliaryCamera(CameraMap& cameras, Ref<ZE::Camera> camera, const char* prefix)
{
    if (cameras == nullptr)
        cameras = Vantix::New<Vantix::Dictionary<Ref<ZE::Camera>, Ref<ZE::Camera>>>();
    Ref<ZE::Camera> found;
    cameras->TryGetValue(camera, found);
    if (ZE::Object::OperatorBool(found))
        return found;
    auto types = System::Array<ZE::TypeRef>::New(2);
    (*types)[0] = ZE::TypeOf<ZE::Camera>();
    (*types)[1] = ZE::TypeOf<ZE::Skybox>();
    StringRef name = Vantix::Format("{0}{1}{2}{3}", Vantix::Str(prefix), GetInstanceID(), Vantix::Str(WaterNames::kCameraFor),
                                    camera->GetInstanceID());
    Ref<ZE::GameObject> go = ZE::GameObject::CreateWithComponents(name, types);
    Ref<ZE::Camera> made = go->GetComponent<ZE::Camera>();
    // A disabled camera isn't drawn by the engine on its own; it renders only when RenderFor calls
    // Render.
    made->set_enabled(false);
    Ref<ZE::Transform> placed = go->get_transform();
    placed->set_position(get_transform()->get_position());
    placed->set_rotation(get_transform()->get_rotation());
    go->AddComponent<ZE::FlareLayer>();
    // Hidden objects with this flag aren't removed by a scene change, so OnDisable has to destroy
    // them.
    go->set_hideFlags(ZE::HideFlags::HideAndDontSave);
    cameras->Set(camera, made);
    return made;
}

// Clears both results first, so a camera the mode doesn't need comes back as null and RenderFor
// skips its pass.
void WaterSurface::CreateWaterObjects(Ref<ZE::Camera> camera, Ref<ZE::Camera>& reflectionCamera, Ref<ZE::Camera>& refractionCamera)
{
    const WaterMode mode = GetWaterMode();
    reflectionCamera = nullptr;
    refractionCamera = nullptr;
    if (mode >= WaterMode::Reflective)
    {
        reflectionTexture = FreshTexture(reflectionTexture, oldReflectionTextureSize, WaterNames::kSurfaceReflectionTexture);
        reflectionCamera = AuxiliaryCamera(reflectionCameras, camera, WaterNames::kSurfaceReflectionCamera);
    }
    if (mode >= WaterMode::Refractive)
    {
        refractionTexture = FreshTexture(refractionTexture, oldRefractionTextureSize, WaterNames::kSurfaceRefractionTexture);
        refractionCamera = AuxiliaryCamera(refractionCameras, camera, WaterNames::kSurfaceRefractionCamera);
    }
}

// A size of 0.1 gives (0.1, 0.1, 0.04, 0.045): the second layer has its own scale, so the two
// don't move as one pattern.
Vector4 WaterSurface::WaveSize4(float waveSize) { return Vector4(waveSize, waveSize, waveSize * 0.4f, waveSize * 0.45f); }

// The remainder keeps the offset small however long the level runs.
Vector4 WaterSurface::WaveShift(Vector4 speed, Vector4 size4, double seconds)
{
    const double t = seconds / 20.0;
    // The remainder lies between -0.5 and 0.5. Speed 9, size 0.1 and 60 seconds give 3 * 9 * 0.1 =
    // 2.7, which becomes -0.3; dropping whole turns doesn't show on a repeating texture. The sum
    // is done in double so that long times keep their fraction.
    auto turn = [t](float v, float size) { return static_cast<float>(std::remainder(t * v * size, 1.0)); };
    return Vector4(turn(speed.x, size4.x), turn(speed.y, size4.y), turn(speed.z, size4.z), turn(speed.w, size4.w));
}

// Sets offsets and sizes together from the same size4, so that the scroll matches the scale the
// shader draws with.
void WaterSurface::Update()
{
    Ref<ZE::Renderer> renderer = GetComponent<ZE::Renderer>();
    if (!ZE::Object::OperatorBool(renderer))
        return;
    Ref<ZE::Material> material = renderer->get_sharedMaterial();
    if (!ZE::Object::OperatorBool(material))
        return;
    const SurfaceTexts& t = Texts();
    const Vector4 size4 = WaveSize4(material->GetFloat(t.waveSize));
    material->SetVector(t.waveShift, WaveShift(material->GetVector(t.waveSpeed), size4, ZE::Time::get_timeSinceLevelLoad()));
    material->SetVector(t.waveSize4, size4);
}

// Everything is made again by the next render once the surface is enabled. The recorded texture
// sizes can stay, because FreshTexture also checks that the texture exists.
void WaterSurface::OnDisable()
{
    if (ZE::Object::OperatorBool(reflectionTexture))
        ZE::Object::DestroyImmediate(reflectionTexture);
    reflectionTexture = nullptr;
    if (ZE::Object::OperatorBool(refractionTexture))
        ZE::Object::DestroyImmediate(refractionTexture);
    refractionTexture = nullptr;
    for (CameraMap* cameras : {&reflectionCameras, &refractionCameras})
    {
        if (*cameras == nullptr)
            continue;
        // The whole object is destroyed, taking its sky and flare components along. Helpers that
        // are already gone are skipped, and the map is cleared only after the walk so that it
        // doesn't change underneath it.
        for (auto kv : **cameras)
            if (ZE::Object::OperatorBool(kv.value))
                ZE::Object::DestroyImmediate(kv.value->get_gameObject());
        (*cameras)->Clear();
    }
}

// Unlike WaveShift, one size scales all four speeds. Size 0.1 after 100 seconds gives a scale of
// 0.5, so speed 3 moves by 1.5 and wraps to 0.5.
Vector4 ScrollingWater::Offset(Vector4 speed, float waveSize, float seconds)
{
    const float scale = waveSize * seconds / 20.0f;
    auto wrap = [scale](float v) { return ZE::Mathf::WrapFloat(v * scale, 1.0f); };
    return Vector4(wrap(speed.x), wrap(speed.y), wrap(speed.z), wrap(speed.w));
}

void ScrollingWater::Update()
{
    Ref<ZE::Renderer> renderer = GetComponent<ZE::Renderer>();
    if (!ZE::Object::OperatorBool(renderer))
        return;
    Ref<ZE::Material> material = renderer->get_sharedMaterial();
    if (!ZE::Object::OperatorBool(material))
        return;
    const SurfaceTexts& t = Texts();
    // Uses the running game time, not the time since the level loaded, so the scroll doesn't start
    // over with a new level.
    material->SetVector(t.waveShift, Offset(material->GetVector(t.waveSpeed), material->GetFloat(t.waveSize), ZE::Time::get_time()));
}
} // namespace Game

VANTIX_DEFINE(Game::WaterSurface, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WaterSurface", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ScrollingWater, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollingWater", Vantix::kTypePublic) {}
