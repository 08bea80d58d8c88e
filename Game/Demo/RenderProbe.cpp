/*
 * Two independent probes count their own updates and log under a common prefix. RenderProbe does
 * its work in one go in its second update: it builds a camera, a target and a quad, then changes
 * one thing at a time and logs the middle pixel after each change. CameraEventProbe collects
 * message names in one string, clears it in its third update and logs it in its fourth. That
 * timing keeps the first probe's manual renders out of the second probe's report.
 */
#include "Game/Demo/RenderProbe.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Game/Demo/DemoConstants.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

using Vantix::ArrayRef;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace Game
{
namespace
{
// Shared by the render target and the read-back texture, so one read covers the whole target and
// its middle pixel is (16, 16).
constexpr int32_t kSide = 32;

// All four texels have the same colour, so the sampled result does not depend on the texture
// coordinates or on filtering.
Ref<ZE::Texture2D> Solid(ZE::Color color)
{
    Ref<ZE::Texture2D> t = ZE::Texture2D::Create(2, 2, ZE::TextureFormat::ARGB32, false);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            t->SetPixel(x, y, color);
    t->Apply();
    return t;
}

// A square of side 2 around its object, facing the probe's camera (-z).
Ref<ZE::Mesh> Square()
{
    Ref<ZE::Mesh> mesh = ZE::Mesh::Create();
    ArrayRef<ZE::Vector3> vertices = System::Array<ZE::Vector3>::New(4);
    (*vertices)[0] = ZE::Vector3(-1, -1, 0);
    (*vertices)[1] = ZE::Vector3(-1, 1, 0);
    (*vertices)[2] = ZE::Vector3(1, -1, 0);
    (*vertices)[3] = ZE::Vector3(1, 1, 0);
    ArrayRef<ZE::Vector2> uv = System::Array<ZE::Vector2>::New(4);
    (*uv)[0] = ZE::Vector2(0, 0);
    (*uv)[1] = ZE::Vector2(0, 1);
    (*uv)[2] = ZE::Vector2(1, 0);
    (*uv)[3] = ZE::Vector2(1, 1);
    ArrayRef<int32_t> triangles = System::Array<int32_t>::New(6);
    // Seen from -z with x to the right and y up, both triangles run clockwise. They must agree, or
    // half of the square would face away from the camera.
    const int32_t order[6] = {0, 1, 2, 2, 1, 3};
    for (int32_t i = 0; i < 6; ++i)
        (*triangles)[i] = order[i];
    mesh->set_vertices(vertices);
    mesh->set_uv(uv);
    mesh->set_triangles(triangles);
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

// Clamps to 0..1 before scaling, so 1.2 gives 255 and -0.1 gives 0; 0.5 becomes 127.5 and rounds
// to 128.
int32_t Byte(float v) { return int32_t(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0f)); }
} // namespace

void RenderProbe::Update()
{
    // The second frame: the player's own first frame is behind it.
    if (++m_Frames == 2)
        Probe();
}

// The order of the steps matters: the shots share one camera, quad and target, and each relies on
// the state the previous one left. The camera stands at this object's position and the quad 5
// units further along z, so the quad covers the middle of the image.
void RenderProbe::Probe()
{
    const Vantix::StringRef prefix = Vantix::Str(DemoConstants::kRenderProbePrefix);
    Ref<ZE::Transform> self = get_transform();
    const ZE::Vector3 origin = self->get_position();

    Ref<ZE::GameObject> eye = ZE::GameObject::Create(Vantix::Str("Probe Camera"));
    eye->get_transform()->set_position(origin);
    Ref<ZE::Camera> camera = eye->AddComponent<ZE::Camera>();
    camera->set_enabled(false); // renders only when asked
    camera->set_clearFlags(ZE::CameraClearFlags::SolidColor);
    camera->set_backgroundColor(ZE::Color(0, 0, 0, 1));
    Ref<ZE::RenderTexture> target = ZE::RenderTexture::Create(kSide, kSide, 16);
    camera->set_targetTexture(target);

    Ref<ZE::GameObject> quad = ZE::GameObject::Create(Vantix::Str("Probe Quad"));
    quad->get_transform()->set_position(ZE::Vector3(origin.x, origin.y, origin.z + 5));
    Ref<ZE::Mesh> mesh = Square();
    quad->AddComponent<ZE::MeshFilter>()->set_sharedMesh(mesh);
    Ref<ZE::MeshRenderer> renderer = quad->AddComponent<ZE::MeshRenderer>();
    Ref<ZE::Shader> standard = ZE::Shader::Find(Vantix::Str("Standard"));
    // Leaving here means m_Group is still null, a case OnDestroy has to allow for.
    if (standard == nullptr)
    {
        ZE::Debug::LogError(Vantix::Format("{0} no Standard shader", prefix));
        return;
    }
    renderer->set_sharedMaterial(ZE::Material::Create(standard));

    m_Group = ZE::CullingGroup::Create();
    // A single sphere, so the index in the log line is 0. It is centred on the quad, and its
    // visibility is judged for the probe's camera.
    ArrayRef<ZE::BoundingSphere> spheres = System::Array<ZE::BoundingSphere>::New(1);
    (*spheres)[0] = ZE::BoundingSphere(quad->get_transform()->get_position(), 1);
    m_Group->SetBoundingSpheres(spheres);
    m_Group->set_targetCamera(camera);
    // The prefix is captured by value because the delegate outlives this call.
    m_Group->onStateChanged = System::Delegate<void(ZE::CullingGroupStateEvent)>::From([prefix](ZE::CullingGroupStateEvent e) {
        ZE::Debug::Log(Vantix::Format("{0} sphere {1} {2}", prefix, e.get_index(), Vantix::Str(e.get_isVisible() ? "visible" : "hidden")));
    });

    Ref<ZE::Texture2D> readBack = ZE::Texture2D::Create(kSide, kSide, ZE::TextureFormat::ARGB32, false);
    // ReadPixels takes its data from the active render texture, so the target is made active for
    // the read and the previous one is put back for whatever draws next. The read-back texture is
    // read on the CPU and not drawn, so it needs no Apply.
    auto readMiddle = [&](const char* step) {
        Ref<ZE::RenderTexture> previous = ZE::RenderTexture::get_active();
        ZE::RenderTexture::set_active(target);
        readBack->ReadPixels(ZE::Rect(0, 0, kSide, kSide), 0, 0, false);
        ZE::RenderTexture::set_active(previous);
        const ZE::Color c = readBack->GetPixel(kSide / 2, kSide / 2);
        ZE::Debug::Log(Vantix::Format("{0} {1} {2} {3} {4}", prefix, Vantix::Str(step), Byte(c.r), Byte(c.g), Byte(c.b)));
    };
    // Renders first, then reads, so the logged pixel belongs to the state set up just before the
    // call.
    auto shoot = [&](const char* step) {
        camera->Render();
        readMiddle(step);
    };

    // The renderer's own material: red over a white texture.
    Ref<ZE::Material> material = renderer->get_material();
    material->set_mainTexture(Solid(ZE::Color(1, 1, 1, 1)));
    material->set_color(ZE::Color(1, 0, 0, 1));
    shoot("red");
    // A white colour over a blue texture swapped in.
    material->set_color(ZE::Color(1, 1, 1, 1));
    // Colour multiplies texture: (1,1,1) times (0,0,1) leaves blue. Had the colour stayed red the
    // product would be black, and had the texture stayed white it would be white, so the pixel
    // shows that both changes arrived.
    material->set_mainTexture(Solid(ZE::Color(0, 0, 1, 1)));
    shoot("blue");
    // The renderer off: only a mesh drawn from script for this camera, in green.
    renderer->set_enabled(false);
    Ref<ZE::Material> green = ZE::Material::Create(standard);
    green->set_color(ZE::Color(0, 1, 0, 1));
    // Same mesh and position as the disabled renderer, so the middle pixel is covered again, this
    // time by the script's draw call alone.
    ZE::Graphics::DrawMesh(mesh, quad->get_transform()->get_position(), ZE::Quaternion::GetIdentity(), green, 0, camera);
    shoot("drawn");
    shoot("empty"); // a drawn mesh lasts one render
    // A texture copied over the whole target.
    ZE::Graphics::Blit(Solid(ZE::Color(1, 1, 0, 1)), target);
    // Read without rendering: another render would clear the target to the background colour and
    // wipe out the copy.
    readMiddle("copied");
}

void RenderProbe::OnDestroy()
{
    // Null when the object is destroyed before its second update or when the shader was not found.
    if (m_Group != nullptr)
        m_Group->Dispose();
}
// The first note stands alone and later ones follow after a space, so the string keeps the order
// of arrival: "OnPreCull", then "onPreCull", gives "OnPreCull onPreCull".
void CameraEventProbe::Note(const char* what)
{
    m_Seen = m_Seen == nullptr ? Vantix::Str(what) : Vantix::Format("{0} {1}", m_Seen, Vantix::Str(what));
}

// Without a camera on the object the three delegates stay null and no camera event is subscribed
// to. Names noted here begin with a small letter, which sets the static events apart from the
// messages of the same name sent to the object.
void CameraEventProbe::Start()
{
    if (GetComponent<ZE::Camera>() == nullptr)
        return;
    // Only this object's camera is noted: the render probe renders cameras of its own.
    Ref<ZE::Camera> own = GetComponent<ZE::Camera>();
    Ref<CameraEventProbe> self(this);
    // Captures by value, since the handlers run long after Start has returned; what points to a
    // string literal and so stays valid.
    auto noting = [self, own](const char* what) {
        return System::Delegate<void(Ref<ZE::Camera>)>::From([self, own, what](Ref<ZE::Camera> camera) {
            if (camera == own)
                self->Note(what);
        });
    };
    // Kept in fields so that OnDestroy can remove the very delegates that were added.
    m_OnPreCull = noting("onPreCull");
    m_OnPreRender = noting("onPreRender");
    m_OnPostRender = noting("onPostRender");
    Vantix::AddHandler(ZE::Camera::onPreCull, m_OnPreCull);
    Vantix::AddHandler(ZE::Camera::onPreRender, m_OnPreRender);
    Vantix::AddHandler(ZE::Camera::onPostRender, m_OnPostRender);
}

void CameraEventProbe::Update()
{
    // The fourth frame's update reports the third frame's rendering: the render probe's own
    // camera renders in the second frame's update.
    ++m_Frames;
    // Drops what the earlier frames brought; notes that arrive from here until the next update
    // make up the reported frame.
    if (m_Frames == 3)
    {
        m_Seen = nullptr;
        return;
    }
    if (m_Frames != 4)
        return;
    // The object's name as one word, so that the line reads back word by word.
    std::string name = get_gameObject()->get_name()->ToUTF8();
    // "Main Camera" is logged as "Main_Camera".
    std::replace(name.begin(), name.end(), ' ', '_');
    ZE::Debug::Log(Vantix::Format("{0} events {1} {2}", Vantix::Str(DemoConstants::kRenderProbePrefix), Vantix::Str(name.c_str()),
                                  m_Seen == nullptr ? Vantix::Str("none") : m_Seen));
}

// Several cameras can render the object in one frame, so each note names the camera at work.
void CameraEventProbe::OnWillRenderObject()
{
    Ref<ZE::Camera> current = ZE::Camera::get_current();
    const std::string camera = current != nullptr ? current->get_gameObject()->get_name()->ToUTF8() : "no camera";
    Note(("OnWillRenderObject(" + camera + ")").c_str());
}

// As an image filter it has to fill the destination itself; the plain copy passes the picture on
// unchanged. A null source, or one that is also the destination, is noted as bad.
void CameraEventProbe::OnRenderImage(Ref<ZE::RenderTexture> source, Ref<ZE::RenderTexture> destination)
{
    Note(source != nullptr && source != destination ? "OnRenderImage" : "OnRenderImage(bad source)");
    ZE::Graphics::Blit(source, destination);
}

// The camera events are static and their handlers hold a reference to this probe; left in place,
// they would keep it alive and go on calling it.
void CameraEventProbe::OnDestroy()
{
    Vantix::RemoveHandler(ZE::Camera::onPreCull, m_OnPreCull);
    Vantix::RemoveHandler(ZE::Camera::onPreRender, m_OnPreRender);
    Vantix::RemoveHandler(ZE::Camera::onPostRender, m_OnPostRender);
}
} // namespace Game

VANTIX_DEFINE(Game::CameraEventProbe, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CameraEventProbe", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
}

VANTIX_DEFINE(Game::RenderProbe, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RenderProbe", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
}
