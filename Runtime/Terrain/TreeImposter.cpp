/*
 * Keeps one small picture per tree prototype in an atlas texture, drawn from the direction the
 * viewing camera looks in. The constructor lays out the atlas and makes two render textures and a
 * disabled camera; UpdateForCamera then decides whether the direction has changed enough to draw
 * again. Drawing goes through RenderImages, which clears the atlas and has RenderPrototype fill
 * one rectangle after another. m_UsingSettled picks the texture that is drawn into and handed out,
 * and m_LastPitch and m_LastYaw hold the direction of the last drawing.
 */
#include "Runtime/Terrain/TreeImposter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
constexpr int kAtlasHeight = 256;
constexpr int kMaxAtlasWidth = 2048;
constexpr float kTurnThreshold = 0.0017453292f; // 0.1 degree
// Updates without a turn before the mip-mapped atlas takes over.
constexpr int kSettleFrames = 16;
constexpr float kPi = 3.14159265358979f;

float WrapAngle(float a)
{
    a = std::fmod(a, 2 * kPi);
    if (a <= -kPi)
        a += 2 * kPi;
    else if (a > kPi)
        a -= 2 * kPi;
    return a;
}

RenderTexture* MakeAtlas(int width, bool mipMaps)
{
    auto* t = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (t == nullptr)
        return nullptr;
    t->SetDefaultValues();
    t->SetHideFlags(61);
    t->SetName("Tree Imposter Texture");
    t->SetWidth(width);
    t->SetHeight(kAtlasHeight);
    t->SetColorFormat(0);
    t->SetDepthFormat(1);
    t->SetMipMap(mipMaps);
    t->SetMipMapBias(-1); // the settled atlas stays sharp on distant billboards
    t->SetSRGBReadWrite(false);
    t->PostLoadActivate(4);
    return t;
}

// Whether the current quality level lets the pass draw: a pass that requires soft vegetation
// draws only where the level has it.
bool PassEnabledForQuality(Material& material, int pass)
{
    const Quarnelle::RuntimeShader* shader = material.GetCore().GetShader();
    // A material without a shader or subshaders is let through; a pass index outside the active
    // subshader is refused.
    if (shader == nullptr || shader->GetSubShaderCount() == 0)
        return true;
    const auto& passes = shader->GetActiveSubShader().passes;
    if (pass < 0 || size_t(pass) >= passes.size())
        return false;
    const QualitySettings* quality = GetQualitySettings();
    // Missing quality settings count as soft vegetation switched off.
    const int options = quality != nullptr && quality->GetCurrent().softVegetation ? kQualityOptionSoftVegetation : 0;
    return (GetPassRequiredOptions(*passes[size_t(pass)]) & ~options) == 0;
}
} // namespace

// Tests format 0, the colour format MakeAtlas gives both textures.
bool TreeImposter::DeviceSupports() { return GetGraphicsCapabilities()->supportsRenderTextureFormat[0]; }

int TreeImposter::LayOut(const float* aspects, int count, ImposterRect* rects)
{
    // An image is 256 texels high and 256 times its aspect wide, with aspects above 1 cut to 1,
    // plus one texel. For aspects 1 and 0.25 the sum is 257 + 65 = 322.
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += kAtlasHeight * std::min(aspects[i], 1.0f) + 1;
    // The cap at 1e9 keeps p at 2^30 or below, so the shift cannot overflow.
    const unsigned c = unsigned(std::min(sum + 0.5, 1e9));
    unsigned p = 1;
    while (p < c)
        p <<= 1;
    // 322 is 66 above 256 and 190 below 512, so the width becomes 256. A tie goes to the larger
    // power.
    const unsigned width = std::min<unsigned>(c - p / 2 < p - c ? p / 2 : p, kMaxAtlasWidth);
    double t = 0;
    for (int i = 0; i < count; ++i)
    {
        // Rectangles are fractions of the atlas: in the example the first image owns 256 / 322,
        // about 0.795, of the width. The start moves in by one texel and the width loses two,
        // which keeps neighbouring images apart under texture filtering.
        const double share = sum > 0 ? kAtlasHeight * std::min(aspects[i], 1.0f) / sum : 0;
        rects[i] = ImposterRect{float(t + 1.0 / width), 0, float(share - 2.0 / width), 1};
        t += share;
    }
    // Without prototypes the width comes out as 0, which no texture can have.
    return int(std::max(1u, width));
}

// Infinite last angles mean that nothing has been drawn yet, so the first update cannot pass for
// an unchanged direction. Textures and camera are kept by instance ID and looked up at each use,
// so one destroyed elsewhere is not left behind as a dangling pointer.
TreeImposter::TreeImposter(TreeDatabase& database)
    : m_Database(&database), m_LastPitch(std::numeric_limits<float>::infinity()), m_LastYaw(std::numeric_limits<float>::infinity())
{
    m_Rects.set_memory_label(kMemTerrain);
    if (!DeviceSupports())
        return;
    m_Supported = true;
    const auto& records = database.GetPrototypeData();
    dynamic_array<float> aspects(kMemTempAlloc);
    for (const TreePrototypeData& r : records)
        aspects.push_back(r.billboardAspect);
    // Rectangle i belongs to prototype i. The table keeps this length, so a prototype added later
    // gets the empty rectangle from GetRect and is not drawn.
    m_Rects.resize_initialized(records.size(), ImposterRect());
    m_AtlasWidth = LayOut(aspects.data(), int(aspects.size()), m_Rects.data());
    RenderTexture* moving = MakeAtlas(m_AtlasWidth, false);
    RenderTexture* settled = MakeAtlas(m_AtlasWidth, true);
    m_MovingTexture = moving != nullptr ? moving->GetInstanceID() : 0;
    m_SettledTexture = settled != nullptr ? settled->GetInstanceID() : 0;
    GameObject* go = CreateGameObjectWithHideFlags("Imposter Camera", true, 61, "Transform", "Camera", nullptr);
    if (go == nullptr)
        return;
    m_CameraObject = go->GetInstanceID();
    auto* camera = static_cast<Camera*>(go->GetComponentDerivedFrom(Camera::kClassID));
    if (camera == nullptr)
        return;
    m_Camera = camera->GetInstanceID();
    camera->SetTargetTexture(settled);
    camera->SetClearFlags(2);
    camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.2f, 0.2f, 0));
    camera->SetOrthographic(true);
    camera->SetCullingMask(0);
    camera->SetEnabled(false); // drawn into by hand, never by the render loop
}

// The camera goes first, as one of the two textures is its target.
TreeImposter::~TreeImposter()
{
    if (GameObject* go = FindObjectOfType<GameObject>(m_CameraObject))
        DestroyGameObjectHierarchy(*go);
    if (RenderTexture* t = FindObjectOfType<RenderTexture>(m_MovingTexture))
        DestroyObjectImmediate(t);
    if (RenderTexture* t = FindObjectOfType<RenderTexture>(m_SettledTexture))
        DestroyObjectImmediate(t);
}

RenderTexture* TreeImposter::GetCurrentTexture() const
{
    return FindObjectOfType<RenderTexture>(m_UsingSettled ? m_SettledTexture : m_MovingTexture);
}

const ImposterRect& TreeImposter::GetRect(int prototype) const
{
    // Returned for an index out of range, and for every index on an unsupported device, where
    // m_Rects stays empty.
    static const ImposterRect kNone;
    return prototype >= 0 && size_t(prototype) < m_Rects.size() ? m_Rects[size_t(prototype)] : kNone;
}

void TreeImposter::SetTarget(bool settled)
{
    // Set before the lookup below, because GetCurrentTexture chooses by this flag.
    m_UsingSettled = settled;
    if (Camera* camera = FindObjectOfType<Camera>(m_Camera))
        camera->SetTargetTexture(GetCurrentTexture());
}

float TreeImposter::GetAngleFactors(float& verticalOffset, float& squash) const
{
    // Before the first drawing the pitch is infinite and counts as level. Angles beyond 90 degrees
    // are views upwards: 330 becomes -30.
    float pitch = std::isfinite(m_LastPitch) ? m_LastPitch * 57.295776f : 0.0f;
    if (pitch > 90)
        pitch -= 360;
    verticalOffset = 1 - std::cos(pitch / 57.295776f);
    const float d = std::fabs(pitch);
    float fade = 0;
    if (d >= 40)
    {
        // Smooth step from 40 to 90 degrees, up or down: at 65 degrees x is 0.5 and the fade 0.75
        // - 0.25 = 0.5.
        const float x = std::clamp((d - 40) / 50, 0.0f, 1.0f);
        fade = 3 * x * x - 2 * x * x * x;
    }
    squash = fade > 0.1f ? fade : 0.1f;
    return fade;
}

bool TreeImposter::UpdateForCamera(Camera& camera)
{
    if (!m_Supported)
        return false;
    bool changed = false;
    bool switched = false;
    // After enough still updates the same view is drawn once more, now into the settled texture.
    // `switched` skips the direction test below, which would otherwise return before the drawing.
    if (m_StableFrames >= kSettleFrames && !m_UsingSettled)
    {
        SetTarget(true);
        changed = switched = true;
    }
    const Vector3f euler = QuaternionToEuler(camera.GetGameObject().GetTransformPtr()->GetRotation(), kOrderZXY);
    const float pitch = euler.x, yaw = euler.y;
    RenderTexture* current = GetCurrentTexture();
    if (!switched && current != nullptr && current->IsCreated())
    {
        // Compared with the direction last drawn, not with the previous frame's, so a very slow
        // turn adds up until it passes the threshold.
        if (std::isfinite(m_LastPitch) && std::fabs(WrapAngle(pitch - m_LastPitch)) < kTurnThreshold &&
            std::fabs(WrapAngle(yaw - m_LastYaw)) < kTurnThreshold)
        {
            ++m_StableFrames;
            return false;
        }
        m_StableFrames = 0;
        if (m_UsingSettled)
        {
            SetTarget(false);
            changed = true;
        }
    }
    // Stored before drawing: RenderImages takes its rotation from these two.
    m_LastPitch = pitch;
    m_LastYaw = yaw;
    RenderImages();
    return changed;
}

// One prototype's image into its rectangle, seen from the imposter camera's direction; a prototype
// without billboard materials or mesh keeps the cleared background.
void TreeImposter::RenderPrototype(Camera& camera, int index)
{
    const TreePrototypeData& r = m_Database->GetPrototypeData()[size_t(index)];
    Mesh* mesh = FindObjectOfType<Mesh>(r.mesh);
    if (r.billboardMaterials.empty() || mesh == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    Transform& t = *camera.GetGameObject().GetTransformPtr();
    // The camera looks at the middle of the tree's height from far enough back to have the whole
    // tree in front of it. The projection is orthographic, so the distance does not change the
    // size.
    const Vector3f back = RotateVectorByQuat(t.GetRotation(), Vector3f(0, 0, -1));
    t.SetPosition(Vector3f(0, r.treeTop - r.treeHeight / 2, 0) + back * (2 * (r.treeHeight + r.billboardWidth)));
    camera.SetClearFlags(4);
    const ImposterRect& rect = m_Rects[size_t(index)];
    camera.SetNormalizedViewportRect(Rectf(rect.x, rect.y, rect.width, rect.height));
    // The same cut at 1 as in LayOut, so that the projection matches the space reserved in the
    // atlas. Half the larger dimension as the size lets a tree wider than tall fit as well.
    camera.SetAspect(std::min(r.billboardAspect, 1.0f));
    camera.SetOrthographicSize(std::max(r.treeHeight, r.billboardWidth) / 2);
    camera.SetupRender(Camera::kRenderFlagSetRenderTarget); // the viewport is the prototype's rectangle
    device.SetWorldMatrix(Matrix4x4f());
    for (size_t k = 0; k < r.billboardMaterials.size(); ++k)
    {
        // Material k draws submesh k; a null material leaves its submesh out.
        Material* m = r.billboardMaterials[k];
        if (m == nullptr)
            continue;
        const int passes = m->GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
            if (PassEnabledForQuality(*m, pass) && m->GetCore().SetPass(pass, Shaders::GetDefaultPassContext(), device))
                DrawMeshSubset(device, *mesh, int(k));
    }
}

void TreeImposter::RenderImages()
{
    auto* camera = FindObjectOfType<Camera>(m_Camera);
    if (camera == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    if (!device.IsInsideFrame())
        device.BeginFrame();
    // The images go into the current texture (the camera's target), made on the device first;
    // the target that was active before is active again afterwards.
    if (RenderTexture* target = GetCurrentTexture(); target != nullptr && !target->IsCreated())
        target->Create();
    RenderTexture* previousTarget = RenderTexture::GetActive();
    Transform& t = *camera->GetGameObject().GetTransformPtr();
    // Roll is left at zero, so the trees stand upright in the atlas even when the viewing camera
    // is tilted.
    t.SetRotation(EulerToQuaternion(Vector3f(m_LastPitch, m_LastYaw, 0), kOrderZXY));
    t.SetPosition(Vector3f(0, 0, 0));
    // Taken while the camera is at the origin, because RenderPrototype moves it for each tree. The
    // rotation stays the same for all of them.
    m_CameraToWorld = camera->GetCameraToWorldMatrix();

    CameraRegistry& registry = GetCameraRegistry();
    Camera* previous = registry.GetCurrentCamera();
    // The clear must cover the full atlas, so the viewport is widened again from the last
    // prototype's rectangle of the previous drawing.
    camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    camera->SetClearFlags(2);
    registry.SetCurrentCamera(camera);
    camera->SetupRender(Camera::kRenderFlagSetRenderTarget);
    camera->Clear();
    for (size_t i = 0; i < m_Database->GetPrototypeData().size() && i < m_Rects.size(); ++i)
        RenderPrototype(*camera, int(i));
    camera->SetClearFlags(2);
    // Target and current camera go back to what the caller had, and the previous camera sets up
    // its state on the device again.
    RenderTexture::SetActive(previousTarget);
    registry.SetCurrentCamera(previous);
    if (previous != nullptr)
        previous->SetupAsCurrent();
}
