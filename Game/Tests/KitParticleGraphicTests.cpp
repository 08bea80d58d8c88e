// The UI particle graphic's mesh from a hand-made particle set: one quad per particle at its
// position, size, rotation and colour, full-texture or sheet-frame UVs, world-simulated particles
// in the space transform's frame, and no mesh for an inactive object.
#include <cmath>

#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/UIParticleGraphic.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Graphics/VertexHelper.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

void QueueParticleSystemRendererClassRegistrations();

namespace
{
// Before any test of the binary (the first fixture builds the registry): the graphic adds this
// renderer to a system that has none.
struct ParticleRendererClass : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueParticleSystemRendererClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_ParticleRendererClass = ::testing::AddGlobalTestEnvironment(new ParticleRendererClass);

struct Corner
{
    float x, y, u, v;
};

class ParticleGraphicTest : public KitTest::KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        SetGfxDevice(&Device());
    }
    void TearDown() override
    {
        ::ParticleSystem::SyncJobs();
        SetGfxDevice(nullptr);
        KitFixture::TearDown();
    }
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // A stopped system with a graphic over a 4 x 4 texture on the same object.
    Ref<UIParticleGraphic> Graphic(bool worldSpace = false)
    {
        Zavel::GameObject* go = MakeGameObject("sparkles");
        system = static_cast<::ParticleSystem*>(MakeObject(::ParticleSystem::kClassID));
        system->ResetWithOwner();
        system->GetSettings().playOnAwake = false;
        system->GetSettings().moveWithTransform = !worldSpace;
        go->AttachComponent(*system);
        Ref<UIParticleGraphic> g = Add<UIParticleGraphic>(go);
        g->texture = ZE::Texture2D::Create(4, 4).As<ZE::Texture>();
        EXPECT_TRUE(g->Initialise());
        return g;
    }
    // Particle i at (x, y), `size` across, turned `degrees`, red, `age` of its life gone.
    void SetParticle(int i, float x, float y, float size, float degrees, float age = 0.0f)
    {
        ::ParticleSystem::SyncJobs();
        ParticleBuffer& b = system->GetParticleBuffer();
        b.position[i] = Vector3f(x, y, 0);
        b.size[i] = size;
        b.rotationZ[i] = degrees * 0.017453292f;
        b.color[i] = 0xff0000ffu; // red, opaque
        b.agePercent[i] = age * 100.0f;
        b.inverseStartLifetime[i] = 1.0f;
    }
    std::vector<Corner> Mesh(Ref<UIParticleGraphic> g)
    {
        Ref<ZE::UI::VertexHelper> vh = Vantix::New<ZE::UI::VertexHelper>();
        g->OnPopulateMesh(vh);
        std::vector<Corner> out;
        for (int32_t i = 0; i < vh->GetVertexCount(); ++i)
            out.push_back({vh->Positions()->Get(i).x, vh->Positions()->Get(i).y, vh->Uv0S()->Get(i).x, vh->Uv0S()->Get(i).y});
        return out;
    }
    static void ExpectQuad(const std::vector<Corner>& mesh, size_t first, std::initializer_list<Corner> corners)
    {
        ASSERT_GE(mesh.size(), first + 4);
        size_t i = first;
        for (const Corner& c : corners)
        {
            EXPECT_NEAR(mesh[i].x, c.x, 1e-4f) << "vertex " << i;
            EXPECT_NEAR(mesh[i].y, c.y, 1e-4f) << "vertex " << i;
            EXPECT_NEAR(mesh[i].u, c.u, 1e-4f) << "vertex " << i;
            EXPECT_NEAR(mesh[i].v, c.v, 1e-4f) << "vertex " << i;
            ++i;
        }
    }
    ::ParticleSystem* system = nullptr;
};

TEST_F(ParticleGraphicTest, EachParticleIsAQuadAtItsPlaceSizeAndTurn)
{
    Ref<UIParticleGraphic> g = Graphic();
    Wrapper<ZE::ParticleSystem>(system)->Emit(2);
    SetParticle(0, 10, 20, 4, 0);
    SetParticle(1, 0, 0, 2, 90); // turned a quarter: the quad turns the other way
    const std::vector<Corner> mesh = Mesh(g);
    ASSERT_EQ(mesh.size(), 8u);
    ExpectQuad(mesh, 0, {{8, 18, 0, 0}, {8, 22, 0, 1}, {12, 22, 1, 1}, {12, 18, 1, 0}});
    ExpectQuad(mesh, 4, {{-1, 1, 0, 0}, {1, 1, 0, 1}, {1, -1, 1, 1}, {-1, -1, 1, 0}});
    Ref<ZE::UI::VertexHelper> vh = Vantix::New<ZE::UI::VertexHelper>();
    g->OnPopulateMesh(vh);
    EXPECT_EQ(vh->Colors()->Get(0).r, 255);
    EXPECT_EQ(vh->Colors()->Get(0).g, 0);
    EXPECT_EQ(vh->GetIndexCount(), 12);
}

TEST_F(ParticleGraphicTest, ASheetAnimationShowsTheFrameOfTheParticlesAge)
{
    Ref<UIParticleGraphic> g = Graphic();
    UVModule& sheet = system->GetUVModule();
    sheet.enabled = true;
    sheet.tilesX = 4;
    sheet.tilesY = 2;
    sheet.animationType = 0; // the whole sheet
    sheet.cycles = 1.0f;
    ASSERT_TRUE(g->Initialise());
    EXPECT_EQ(g->frameCount, 8);
    Wrapper<ZE::ParticleSystem>(system)->Emit(1);
    SetParticle(0, 0, 0, 2, 0, 0.5f);
    ExpectQuad(Mesh(g), 0, {{-1, -1, 0, 0.5f}, {-1, 1, 0, 1}, {1, 1, 0.25f, 1}, {1, -1, 0.25f, 0.5f}}); // frame 4
}

TEST_F(ParticleGraphicTest, WorldParticlesAreDrawnInTheSpaceTransformsFrame)
{
    Ref<UIParticleGraphic> g = Graphic(true);
    g->get_transform()->set_position(ZE::Vector3(100, 0, 0));
    Wrapper<ZE::ParticleSystem>(system)->Emit(1);
    SetParticle(0, 110, 20, 2, 0);
    ExpectQuad(Mesh(g), 0, {{9, 19, 0, 0}, {9, 21, 0, 1}, {11, 21, 1, 1}, {11, 19, 1, 0}});

    g->get_gameObject()->SetActive(false);
    EXPECT_TRUE(Mesh(g).empty()) << "an inactive object draws nothing";
}

// A system set up without a renderer gets one, which carries the system's material slot.
TEST_F(ParticleGraphicTest, ASystemWithoutARendererGetsOne)
{
    Ref<UIParticleGraphic> g = Graphic();
    Zavel::GameObject* go = system->GetGameObjectPtr();
    auto* added = dynamic_cast<::ParticleSystemRenderer*>(go->GetComponentDerivedFrom(::ParticleSystemRenderer::kClassID));
    ASSERT_NE(added, nullptr);
    Ref<ZE::ParticleSystemRenderer> wrapper = g->GetComponent<ZE::ParticleSystemRenderer>();
    ASSERT_TRUE(ZE::Object::OperatorBool(wrapper));
    EXPECT_EQ(static_cast<Object*>(added), wrapper->GetCachedPtr()) << "the renderer scripts see is the one added";
}

TEST_F(ParticleGraphicTest, WithoutAParticleSystemTheGraphicSwitchesItselfOff)
{
    Ref<UIParticleGraphic> g = Add<UIParticleGraphic>(MakeGameObject("empty"));
    EXPECT_FALSE(g->get_enabled());
}
} // namespace
