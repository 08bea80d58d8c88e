/*
 * Gives the tiled water its picture for each camera. When a camera is about to draw a piece, the
 * piece hands that camera to the reflection, which may render the mirrored scene into a texture,
 * and then to the quality settings, which ask the camera for depth. Both work on one shared
 * material and on global shader keywords, kept in pairs where turning one on turns the other off.
 * Partners are looked up once in the Start methods, so they must be in place by then, and the
 * record of rendered cameras is emptied in LateUpdate so that the next frame renders afresh.
 */
#include "Game/World/WaterTiles.h"

#include "Game/World/WaterMath.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using Vantix::StringRef;
using ZE::Vector3;
using ZE::Vector4;

namespace
{
// The texts as managed strings, made once (static storage keeps them alive).
struct TileTexts // gc-visible: its one instance is static (Texts())
{
    StringRef simple = Vantix::Str(WaterNames::kTilesSimple);
    StringRef reflective = Vantix::Str(WaterNames::kTilesReflective);
    StringRef edgeOn = Vantix::Str(WaterNames::kEdgeBlendOn);
    StringRef edgeOff = Vantix::Str(WaterNames::kEdgeBlendOff);
    StringRef displaceOn = Vantix::Str(WaterNames::kDisplacementOn);
    StringRef displaceOff = Vantix::Str(WaterNames::kDisplacementOff);
    StringRef surfaceLayer = Vantix::Str(WaterNames::kSurfaceLayer);
    StringRef cameraFor = Vantix::Str(WaterNames::kTileReflectionCamera);
    int32_t sunDirection = ZE::Shader::PropertyToID(Vantix::Str(WaterNames::kSunDirection));
};
// Built on the first call rather than when the program loads, so the managed strings and the
// shader property id are asked for only once code here runs.
const TileTexts& Texts()
{
    static const TileTexts texts;
    return texts;
}

constexpr int32_t kRenderTextureFormatDepth = 1;
} // namespace

// ---- WaterDisplacementSwitch ----------------------------------------------------------------
// A switch on an object that is being deactivated is off too: its waves stop with it.
void WaterDisplacementSwitch::ApplyState()
{
    const TileTexts& t = Texts();
    const bool on = get_isActiveAndEnabled();
    // Exactly one keyword of the pair is left on. Keywords are global, so with several switches in
    // a scene the last one to run decides for all of them.
    ZE::Shader::EnableKeyword(on ? t.displaceOn : t.displaceOff);
    ZE::Shader::DisableKeyword(on ? t.displaceOff : t.displaceOn);
}

// ---- MeshSnapshot ---------------------------------------------------------------------------
Ref<MeshSnapshot> MeshSnapshot::Create(Ref<ZE::Mesh> mesh)
{
    if (!ZE::Object::OperatorBool(mesh))
        Vantix::Throw<System::ArgumentNullException>("mesh");
    Ref<MeshSnapshot> s = Vantix::New<MeshSnapshot>();
    // The mesh is held by reference and the arrays are the copy, so Restore writes to this same
    // mesh. Triangles and texture coordinates are not recorded, and changes to them survive a
    // restore.
    s->mesh = mesh;
    s->vertices = mesh->get_vertices(); // the engine hands out a new array each time
    s->normals = mesh->get_normals();
    return s;
}

void MeshSnapshot::Restore()
{
    if (!ZE::Object::OperatorBool(mesh))
        return;
    mesh->set_vertices(vertices);
    mesh->set_normals(normals);
}

// ---- WaterQuality ---------------------------------------------------------------------------
int32_t WaterQuality::LevelOfDetail(int32_t quality) { return quality >= 2 ? 501 : (quality == 1 ? 301 : 201); }

// Applied again each frame, so a change to the quality or the blend shows without a further call.
// With no material the keywords stay as they were.
void WaterQuality::Update()
{
    if (ZE::Object::OperatorBool(sharedMaterial))
        UpdateShader();
}

void WaterQuality::UpdateShader()
{
    Ref<ZE::Shader> shader = sharedMaterial->get_shader();
    // The limit belongs to the shader, so it reaches other materials that use it too. Quality 2 or
    // above gives 501, 1 gives 301, and 0 or a negative value gives 201.
    if (ZE::Object::OperatorBool(shader))
        shader->set_maximumLOD(LevelOfDetail(waterQuality));
    // Without depth textures there is nothing to blend with, now or later.
    if (!ZE::SystemInfo::SupportsRenderTextureFormat(kRenderTextureFormatDepth))
        edgeBlend = false;
    const TileTexts& t = Texts();
    if (edgeBlend)
    {
        ZE::Shader::EnableKeyword(t.edgeOn);
        ZE::Shader::DisableKeyword(t.edgeOff);
        Ref<ZE::Camera> main = ZE::Camera::get_main();
        // The flag is added with OR, so depth modes that other code has asked for on this camera
        // are kept.
        if (ZE::Object::OperatorBool(main))
            main->set_depthTextureMode(main->get_depthTextureMode() | kDepthFlag);
    }
    else
    {
        ZE::Shader::EnableKeyword(t.edgeOff);
        ZE::Shader::DisableKeyword(t.edgeOn);
    }
}

// UpdateShader reaches the main camera alone; this covers any other camera that draws a piece. It
// relies on edgeBlend as UpdateShader left it, which is false on a device without depth textures.
void WaterQuality::OnTileRendered(Ref<ZE::Transform>, Ref<ZE::Camera> camera)
{
    if (edgeBlend && ZE::Object::OperatorBool(camera))
        camera->set_depthTextureMode(camera->get_depthTextureMode() | kDepthFlag);
}

// ---- SurfaceReflection ----------------------------------------------------------------------
void SurfaceReflection::Start()
{
    // The material is read once, so one assigned to WaterQuality later is not picked up here.
    // Without a material, OnTileRendered has nowhere to show the reflection.
    Ref<WaterQuality> q = GetComponent<WaterQuality>();
    if (ZE::Object::OperatorBool(q))
        sharedMaterial = q->sharedMaterial;
}

void SurfaceReflection::UseReflectiveKeywords()
{
    ZE::Shader::EnableKeyword(Texts().reflective);
    ZE::Shader::DisableKeyword(Texts().simple);
}

void SurfaceReflection::UseSimpleKeywords()
{
    ZE::Shader::EnableKeyword(Texts().simple);
    ZE::Shader::DisableKeyword(Texts().reflective);
}

void SurfaceReflection::ClearRendered()
{
    // Clearing keeps the map itself, so it is allocated once and reused from frame to frame.
    if (renderedCameras != nullptr)
        renderedCameras->Clear();
}

// Takes the surface's own layer out of a culling mask, so that objects on it are left out of the
// mirrored picture. With the surface on layer 4, mask 0x1F becomes 0x0F.
int32_t SurfaceReflection::MaskWithoutSurface(int32_t mask)
{
    const int32_t layer = ZE::LayerMask::NameToLayer(Texts().surfaceLayer);
    // NameToLayer gives -1 for an unknown name, and shifting by that would be undefined, so the
    // mask is then returned unchanged. The unsigned 1u keeps the shift valid for layer 31.
    return layer >= 0 && layer < 32 ? mask & ~static_cast<int32_t>(1u << layer) : mask;
}

void SurfaceReflection::SetStandardCameraParameters(Ref<ZE::Camera> camera, int32_t mask)
{
    camera->set_cullingMask(MaskWithoutSurface(mask));
    camera->set_backgroundColor(ZE::Color(0, 0, 0, 0));
    camera->set_enabled(false); // renders only when asked
}

void SurfaceReflection::ResetCameraSettings(Ref<ZE::Camera> camera)
{
    camera->set_depthTextureMode(0);
    camera->set_backgroundColor(ZE::Color(0, 0, 0, 0));
    camera->set_clearFlags(ZE::CameraClearFlags::SolidColor);
    camera->set_renderingPath(ZE::RenderingPath::Forward);
}

// A 1920 by 1080 camera gets a 960 by 540 texture. For a width of 1 the half rounds down to 0,
// which MaxInt raises to 1.
Ref<ZE::RenderTexture> SurfaceReflection::CreateTextureFor(Ref<ZE::Camera> camera)
{
    // Half the camera's size; a camera narrower than two pixels still gets one.
    const int32_t width = ZE::Mathf::MaxInt(1, ZE::Mathf::FloorToInt(camera->get_pixelWidth() * 0.5f));
    const int32_t height = ZE::Mathf::MaxInt(1, ZE::Mathf::FloorToInt(camera->get_pixelHeight() * 0.5f));
    Ref<ZE::RenderTexture> texture = ZE::RenderTexture::Create(width, height, 24);
    texture->set_hideFlags(ZE::HideFlags::DontSave);
    return texture;
}

Ref<ZE::Camera> SurfaceReflection::CreateReflectionCamera(Ref<ZE::Camera> camera)
{
    StringRef name = Vantix::Format("{0}{1}{2}", get_gameObject()->get_name(), Texts().cameraFor, camera->get_name());
    // The name joins this object's name and the source camera's, so a camera object left from an
    // earlier creation is found and reused instead of doubled.
    Ref<ZE::GameObject> go = ZE::GameObject::Find(name);
    if (!ZE::Object::OperatorBool(go))
    {
        auto components = System::Array<ZE::TypeRef>::New(1);
        (*components)[0] = ZE::TypeOf<ZE::Camera>();
        go = ZE::GameObject::CreateWithComponents(name, components);
    }
    Ref<ZE::Camera> reflectCamera = go->GetComponent<ZE::Camera>();
    if (!ZE::Object::OperatorBool(reflectCamera))
        reflectCamera = go->AddComponent<ZE::Camera>();
    reflectCamera->set_backgroundColor(clearColor);
    reflectCamera->set_clearFlags(reflectSkybox ? ZE::CameraClearFlags::Skybox : ZE::CameraClearFlags::SolidColor);
    SetStandardCameraParameters(reflectCamera, reflectionMask);
    // A reused camera that still has a target keeps it, along with the size it was made with.
    if (!ZE::Object::OperatorBool(reflectCamera->get_targetTexture()))
        reflectCamera->set_targetTexture(CreateTextureFor(camera));
    return reflectCamera;
}

// Renders at most once for each camera between two clearings of the map. Nine pieces seen by two
// cameras make eighteen calls but two renders.
void SurfaceReflection::RenderForCamera(Ref<ZE::Camera> camera)
{
    // The reflection camera itself never reflects: it would render while it renders.
    if (!ZE::Object::OperatorBool(camera) || (reflectionCamera != nullptr && camera == reflectionCamera))
        return;
    if (renderedCameras == nullptr)
        renderedCameras = Vantix::New<Vantix::Dictionary<Ref<ZE::Camera>, bool>>();
    bool rendered = false;
    if (!renderedCameras->TryGetValue(camera, rendered))
        renderedCameras->Set(camera, false);
    if (rendered)
        return;
    // The camera made for the first source camera serves the later ones too, so the texture keeps
    // the size taken from that first one.
    if (!ZE::Object::OperatorBool(reflectionCamera))
        reflectionCamera = CreateReflectionCamera(camera);
    RenderReflectionFor(camera, reflectionCamera);
    // Marked even when RenderReflectionFor returned early, so the other pieces do not repeat its
    // checks in this frame.
    renderedCameras->Set(camera, true);
}

void SurfaceReflection::RenderReflectionFor(Ref<ZE::Camera> camera, Ref<ZE::Camera> reflectCamera)
{
    if (!ZE::Object::OperatorBool(reflectCamera))
        return;
    // A material without the sampler property could not show the picture, so the costly render is
    // skipped. With no material at all the render still goes ahead.
    if (ZE::Object::OperatorBool(sharedMaterial) && !sharedMaterial->HasProperty(reflectionSampler))
        return;
    // The mask is read again for each render, so a change to reflectionMask takes effect at the
    // next one.
    reflectCamera->set_cullingMask(MaskWithoutSurface(reflectionMask));
    ResetCameraSettings(reflectCamera);
    // Must follow ResetCameraSettings, which has just put transparent black and a solid clear in
    // place of these two values.
    reflectCamera->set_backgroundColor(clearColor);
    reflectCamera->set_clearFlags(reflectSkybox ? ZE::CameraClearFlags::Skybox : ZE::CameraClearFlags::SolidColor);
    if (reflectSkybox)
    {
        Ref<ZE::Skybox> sky = camera->GetComponent<ZE::Skybox>();
        if (ZE::Object::OperatorBool(sky))
        {
            // A Skybox component on the source camera replaces the scene's sky for that camera, so
            // the reflection camera needs one with the same material to show a matching sky.
            Ref<ZE::Skybox> own = reflectCamera->GetComponent<ZE::Skybox>();
            if (!ZE::Object::OperatorBool(own))
                own = reflectCamera->get_gameObject()->AddComponent<ZE::Skybox>();
            own->set_material(sky->get_material());
        }
    }

    // Mirroring reverses the winding of triangles, so without this the front faces would be
    // culled. The state is global and has to be switched back after the render, or everything
    // drawn later would turn inside out.
    ZE::GL::set_invertCulling(true);
    Ref<ZE::Transform> source = camera->get_transform();
    Ref<ZE::Transform> mirror = reflectCamera->get_transform();
    const Vector3 euler = source->get_eulerAngles();
    mirror->set_eulerAngles(Vector3(-euler.x, euler.y, euler.z));
    mirror->set_position(source->get_position());

    Ref<ZE::Transform> surface = get_transform();
    const Vector3 position = surface->get_position();
    const Vector3 normal = surface->get_up();
    // The plane is normal · p + d = 0, lifted along the normal by the offset. For level water at
    // height 2 with offset 0.07, d is -2.07, so the mirror lies at 2.07 and a camera at height 5
    // is mirrored to -0.86.
    const float d = -Vector3::Dot(normal, position) - clipPlaneOffset;
    const ZE::Matrix4x4 reflection = ReflectionMath::ReflectionMatrix(Vector4(normal.x, normal.y, normal.z, d));
    oldPosition = source->get_position();
    const Vector3 mirrored = reflection.MultiplyPoint(oldPosition);
    // Read from the right: a world point is first mirrored, then seen through the source camera's
    // own view.
    reflectCamera->set_worldToCameraMatrix(camera->get_worldToCameraMatrix() * reflection);
    // Uses the mirrored view matrix, so it must come after that matrix is set. The plane becomes
    // the near plane of the projection below, which cuts away what lies beneath the water and
    // would otherwise cover the reflection.
    const Vector4 clipPlane =
        ReflectionMath::CameraSpacePlane(reflectCamera->get_worldToCameraMatrix(), position, normal, 1.0f, clipPlaneOffset);
    reflectCamera->set_projectionMatrix(ReflectionMath::ObliqueProjection(camera->get_projectionMatrix(), clipPlane));
    mirror->set_position(mirrored);
    mirror->set_eulerAngles(Vector3(-euler.x, euler.y, euler.z));
    reflectCamera->Render();
    ZE::GL::set_invertCulling(false);
}

// Runs before the piece is drawn, so the texture it shows already holds this frame's reflection
// for this camera.
void SurfaceReflection::OnTileRendered(Ref<ZE::Transform>, Ref<ZE::Camera> camera)
{
    RenderForCamera(camera);
    // Only a material that has the property gets the texture: setting it would add the property,
    // and the reflection its absence skips would start from the next frame on.
    if (ZE::Object::OperatorBool(reflectionCamera) && ZE::Object::OperatorBool(sharedMaterial) &&
        sharedMaterial->HasProperty(reflectionSampler))
        sharedMaterial->SetTexture(reflectionSampler, reflectionCamera->get_targetTexture().TryAs<ZE::Texture>());
}

// ---- WaterLightDirection --------------------------------------------------------------------
void WaterLightDirection::Start() { quality = GetComponent<WaterQuality>(); }

void WaterLightDirection::Update()
{
    if (!ZE::Object::OperatorBool(lightTransform) || !ZE::Object::OperatorBool(quality) ||
        !ZE::Object::OperatorBool(quality->sharedMaterial))
        return;
    const Vector3 forward = lightTransform->GetForward();
    // The w of 0 marks the vector as a direction, not a position.
    quality->sharedMaterial->SetVector(Texts().sunDirection, Vector4(forward.x, forward.y, forward.z, 0.0f));
}

// ---- WaterPatch -----------------------------------------------------------------------------
void WaterPatch::Start()
{
    Ref<ZE::Transform> parent = get_transform()->get_parentInternal();
    if (ZE::Object::OperatorBool(parent))
    {
        // With a parent, the parent alone is searched: if it lacks a component, the piece does not
        // fall back to one on its own object.
        reflection = parent->GetComponent<SurfaceReflection>();
        quality = parent->GetComponent<WaterQuality>();
    }
    else
    {
        reflection = GetComponent<SurfaceReflection>();
        quality = GetComponent<WaterQuality>();
    }
}

void WaterPatch::OnWillRenderObject()
{
    Ref<ZE::Camera> camera = ZE::Camera::get_current();
    // Rendering the reflection can bring this method up again, with the reflection camera as the
    // current one, if that camera sees a piece. RenderForCamera turns such a call away, which ends
    // the recursion.
    if (ZE::Object::OperatorBool(reflection))
        reflection->OnTileRendered(get_transform(), camera);
    if (ZE::Object::OperatorBool(quality))
        quality->OnTileRendered(get_transform(), camera);
}
} // namespace Game

VANTIX_DEFINE(Game::WaterDisplacementSwitch, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WaterDisplacementSwitch", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WaterMarker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WaterMarker", Vantix::kTypePublic) {}
// A plain managed object rather than a component, so it is made with New and not added to a game
// object.
VANTIX_DEFINE(Game::MeshSnapshot, System::Object, "Assembly-CSharp.dll", "Game", "MeshSnapshot", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WaterQuality, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WaterQuality", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SurfaceReflection, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SurfaceReflection", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WaterLightDirection, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WaterLightDirection", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WaterPatch, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WaterPatch", Vantix::kTypePublic) {}
