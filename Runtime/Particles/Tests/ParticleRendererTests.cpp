#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Particles/Tests/ParticleTestSupport.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
class ParticleRendererTest : public ParticleTest
{
protected:
    void TearDown() override
    {
        ParticleTest::TearDown();
        Renderer::ResetSceneUpdateListsForTests();
        GetRendererScene().Clear();
    }
    ParticleSystemRenderer* AddRenderer(GameObject& go)
    {
        auto* r = static_cast<ParticleSystemRenderer*>(Make(ParticleSystemRenderer::kClassID));
        r->ResetWithOwner();
        go.AttachComponent(*r);
        return r;
    }
    // One particle with the given place, size and colour; it lives long enough for any test.
    static void EmitAt(ParticleSystem& ps, const Vector3f& p, float size, uint32_t color)
    {
        EmitParams e;
        e.particle.position = p;
        e.particle.size = size;
        e.particle.color = color;
        e.particle.lifetime = e.particle.startLifetime = 100.0f;
        e.positionSet = e.startSizeSet = e.startColorSet = e.startLifetimeSet = e.rotationSet = true;
        ps.Emit(e, 1);
    }
    static void RunFrame(float dt)
    {
        ParticleSystem::SetDeltaTimeOverrideForTests(dt);
        ParticleSystem::BeginUpdateAll();
        ParticleSystem::EndUpdateAll();
    }
};

// The stored renderer: the renderer base, then the drawing fields in order, the pivot marked as
// a vector in the type tree, four mesh references last.
TEST_F(ParticleRendererTest, StoredFieldsFollowTheRendererFields)
{
    ParticleSystemRenderer* r = AddRenderer(*MakeGameObject("Smoke"));
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, r, sizeof(ParticleSystemRenderer));
    r->TransferTypeTree(transfer);
    EXPECT_STREQ("ParticleSystemRenderer", tree.Root().GetTypeName());
    std::vector<std::string> names;
    uint32_t pivotFlags = 0;
    for (TypeTreeCursor c = tree.Root().FirstChild(); c.IsValid(); c = c.NextSibling())
    {
        names.push_back(c.GetName());
        if (names.back() == "m_Pivot")
            pivotFlags = c.GetMetaFlags();
    }
    const std::vector<std::string> expected = {"m_RenderMode", "m_SortMode", "m_MinParticleSize", "m_MaxParticleSize",
                                               "m_CameraVelocityScale", "m_VelocityScale", "m_LengthScale", "m_SortingFudge",
                                               "m_NormalDirection", "m_RenderAlignment", "m_Pivot", "m_Mesh", "m_Mesh1",
                                               "m_Mesh2", "m_Mesh3"};
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(names.end() - long(expected.size()), names.end()));
    EXPECT_NE(0u, pivotFlags & 0x200000u);
}

// A hand-written record of the renderer's own fields (after the base bytes) reads into each field.
TEST_F(ParticleRendererTest, ReadsAHandWrittenRecord)
{
    ParticleSystemRenderer* r = AddRenderer(*MakeGameObject("Smoke"));
    std::vector<uint8_t> bytes = WriteObjectBytes(*r);
    // Own fields: two UInt16, seven floats, an int, a vector and four references (int32 + int64).
    const size_t own = 2 + 2 + 7 * 4 + 4 + 12 + 4 * 12;
    ASSERT_GT(bytes.size(), own);
    bytes.resize(bytes.size() - own);
    ByteWriter w;
    w.U16(3).U16(1).F32(0.1f).F32(0.3f).F32(0.5f).F32(0.25f).F32(4.0f).F32(-2.0f).F32(0.5f).I32(2);
    w.F32(0.5f).F32(-0.25f).F32(1.0f);
    for (int m = 0; m < 4; ++m)
        w.I32(0).Put<int64_t>(0);
    bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
    ReadObjectBytes(*r, bytes, false);
    const ParticleRendererSettings& s = r->GetSettings();
    EXPECT_EQ(kParticleRenderVertical, s.renderMode);
    EXPECT_EQ(kParticleSortByDepth, s.sortMode);
    EXPECT_FLOAT_EQ(0.1f, s.minParticleSize);
    EXPECT_FLOAT_EQ(0.3f, s.maxParticleSize);
    EXPECT_FLOAT_EQ(0.5f, s.cameraVelocityScale);
    EXPECT_FLOAT_EQ(0.25f, s.velocityScale);
    EXPECT_FLOAT_EQ(4.0f, s.lengthScale);
    EXPECT_FLOAT_EQ(-2.0f, s.sortingFudge);
    EXPECT_FLOAT_EQ(-2.0f, r->GetSortingFudge());
    EXPECT_FLOAT_EQ(0.5f, s.normalDirection);
    EXPECT_EQ(2, s.renderAlignment);
    EXPECT_FLOAT_EQ(-0.25f, s.pivot.y);
    EXPECT_EQ(bytes, WriteObjectBytes(*r));
}

TEST_F(ParticleRendererTest, ConsistencyLimitsSizesAndNormalBend)
{
    struct Case
    {
        float min, max, normal;
        float wantMin, wantMax, wantNormal;
    };
    const Case cases[] = {
        {-1.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f},
        {0.4f, 0.2f, 1.7f, 0.4f, 0.4f, 1.0f},
        {NAN, 0.5f, -0.3f, 0.0f, 0.5f, 0.0f},
        {0.1f, NAN, 0.5f, 0.1f, 0.1f, 0.5f},
    };
    ParticleSystemRenderer* r = AddRenderer(*MakeGameObject("Smoke"));
    for (const Case& c : cases)
    {
        r->GetSettings().minParticleSize = c.min;
        r->GetSettings().maxParticleSize = c.max;
        r->GetSettings().normalDirection = c.normal;
        r->CheckConsistency();
        EXPECT_FLOAT_EQ(c.wantMin, r->GetSettings().minParticleSize) << c.min;
        EXPECT_FLOAT_EQ(c.wantMax, r->GetSettings().maxParticleSize) << c.min;
        EXPECT_FLOAT_EQ(c.wantNormal, r->GetSettings().normalDirection) << c.normal;
    }
}

// Without a particle system the renderer stays out of the scene; with one it joins, and the
// reset brings back the defaults.
TEST_F(ParticleRendererTest, JoinsTheSceneOnlyWithAParticleSystem)
{
    ParticleSystemRenderer* alone = AddRenderer(*MakeGameObject("Alone"));
    alone->UpdateSceneRegistration();
    EXPECT_FALSE(alone->GetSceneEligible());

    ParticleSystem* ps = MakeSystem();
    ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
    r->GetSettings().maxParticleSize = 2.0f;
    r->SetDefaultValues();
    EXPECT_FLOAT_EQ(0.5f, r->GetSettings().maxParticleSize);
    EXPECT_FLOAT_EQ(2.0f, r->GetSettings().lengthScale);
    r->UpdateSceneRegistration();
    EXPECT_TRUE(r->GetSceneEligible());
    // The camera's culling hands the visible particle renderers to the preparation.
    EXPECT_TRUE(GetEngineCallbacks()[int(kCallbackRendererEmit) + int(kRendererParticleSystem)].ContainsTyped(
        &ParticleSystemRenderer::PrepareRenderers));
}

// The simulated box reaches the renderer after each step, moved with the transform when the
// particles live in the system's space.
TEST_F(ParticleRendererTest, WorldBoundsFollowTheSimulation)
{
    for (const bool local : {true, false})
    {
        ParticleSystem* ps = MakeSystem(local ? "Local" : "World");
        ps->GetSettings().moveWithTransform = local;
        ps->GetEmissionModule().enabled = false;
        ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
        ps->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(10, 0, 0));
        EmitAt(*ps, Vector3f(0, 2, 0), 1.0f, 0xFFFFFFFFu);
        RunFrame(0.01f);
        ASSERT_EQ(1u, ps->GetParticleCount());
        Vector3f c, e;
        r->GetWorldBounds(c, e);
        EXPECT_NEAR(local ? 10.0f : 0.0f, c.x, 1e-3f) << local;
        EXPECT_NEAR(2.0f, c.y, 1e-3f) << local;
        EXPECT_GT(e.x, 0.0f);
        AABB box = r->GetWorldAABB();
        EXPECT_NEAR(c.x, box.m_Center.x, 1e-4f);
    }
}

// Stretched particles are drawn back from their position to their tail, and a pivot moves the
// quad off the position: the world box covers both, or such particles are culled while in view.
TEST_F(ParticleRendererTest, WorldBoundsCoverStretchedTailsAndThePivot)
{
    struct Case { const char* what; uint16_t mode; Vector3f pivot; float minZ, maxX; };
    const Case cases[] = {
        {"billboard", kParticleRenderBillboard, Vector3f(0, 0, 0), 0.0f, 0.0f},
        {"stretched: tail 2 behind", kParticleRenderStretched, Vector3f(0, 0, 0), -2.0f, 0.0f},
        {"pivot 3 along x", kParticleRenderBillboard, Vector3f(3, 0, 0), -3.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* ps = MakeSystem(c.what);
        ps->GetSettings().moveWithTransform = false;
        ps->GetEmissionModule().enabled = false;
        ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
        r->GetSettings().renderMode = c.mode;
        r->GetSettings().velocityScale = 0.0f;
        r->GetSettings().lengthScale = 2.0f;
        r->GetSettings().pivot = c.pivot;
        EmitAt(*ps, Vector3f(0, 0, 0), 1.0f, 0xFFFFFFFFu);
        ParticleBuffer& b = ps->GetParticleBuffer();
        ASSERT_EQ(1u, b.Count()) << c.what;
        b.velocity[0] = Vector3f(0, 0, 10);
        RunFrame(0.001f);
        Vector3f centre, extent;
        r->GetWorldBounds(centre, extent);
        const float margin = ps->GetState().boundsMargin;
        const float z = b.position[0].z;
        EXPECT_NEAR(z + c.minZ - margin, centre.z - extent.z, 1e-3f) << c.what;
        EXPECT_NEAR(c.maxX + margin, centre.x + extent.x, 1e-3f) << c.what;
    }
}

// A mesh particle is the mesh scaled by the particle's size: the box's margin grows by the
// largest mesh extent, or large meshes are culled while still in view.
TEST_F(ParticleRendererTest, WorldBoundsOfMeshParticlesReachTheMeshExtent)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    const Vector3f corners[3] = {Vector3f(-3, -4, 0), Vector3f(3, 4, 0), Vector3f(3, -4, 0)};
    mesh->SetVertices(corners, 3);
    const uint16_t tri[3] = {0, 1, 2};
    mesh->SetSubMeshCount(1);
    mesh->SetIndices16(tri, 3, 0, kPrimitiveTriangles);
    for (const bool withMesh : {false, true})
    {
        ParticleSystem* ps = MakeSystem(withMesh ? "Mesh" : "Billboard");
        ps->GetSettings().moveWithTransform = false;
        ps->GetEmissionModule().enabled = false;
        ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
        if (withMesh)
        {
            r->GetSettings().renderMode = kParticleRenderMesh;
            r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
            r->ReloadMeshes();
            ASSERT_FLOAT_EQ(5.0f, r->GetMaxMeshExtent());
        }
        EmitAt(*ps, Vector3f(0, 0, 0), 1.0f, 0xFFFFFFFFu);
        RunFrame(0.001f);
        ASSERT_EQ(1u, ps->GetParticleCount());
        Vector3f centre, extent;
        r->GetWorldBounds(centre, extent);
        const float margin = ps->GetState().boundsMargin;
        EXPECT_NEAR(margin * (withMesh ? 5.0f : 1.0f), extent.y, 1e-3f) << withMesh;
    }
}
} // namespace

// On Mesa: particles at known places come out where the hand computation puts them.
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

namespace
{
class ParticleRendererMesaTest : public ParticleRendererTest
{
protected:
    void SetUp() override
    {
        ParticleRendererTest::SetUp();
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
    }
    void TearDown() override
    {
        m_Mesa.DestroyTargets();
        ParticleRendererTest::TearDown();
        m_Mesa.Shutdown();
    }
    MesaDevice m_Mesa;
};

// Identity view and projection on a 16 x 16 target: one pixel is 0.125 units. A red particle of
// size 0.5 at (-0.5, 0.5) covers x and y in [-0.75, -0.25] x [0.25, 0.75]: pixels 2..5 across,
// 10..13 up; a green one at (0.5, -0.5) pixels 10..13 across, 2..5 up. The view-size limit
// (half the view width, 1 unit) does not clip them. Sorted by depth, the nearer of two
// overlapping particles is on top. The same picture with 0 and 3 workers, prepared by the draw
// and by the culling's jobs.
TEST_F(ParticleRendererMesaTest, QuadsLandWhereTheParticlesAre)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (const int workers : {0, 3})
    {
        if (workers > 0)
            JobScheduler::Create(workers);
        ParticleSystem* ps = MakeSystem();
        ps->GetSettings().moveWithTransform = false;
        ps->GetEmissionModule().enabled = false;
        ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
        r->GetSettings().sortMode = kParticleSortByDepth;
        EmitAt(*ps, Vector3f(-0.5f, 0.5f, -0.5f), 0.5f, 0xFF0000FFu);  // red
        EmitAt(*ps, Vector3f(0.5f, -0.5f, -0.5f), 0.5f, 0xFF00FF00u);  // green
        // Blue nearer the camera over the green one's right half: drawn last after the sort.
        EmitAt(*ps, Vector3f(0.75f, -0.5f, -0.2f), 0.25f, 0xFFFF0000u);
        EmitAt(*ps, Vector3f(0.5f, -0.5f, -0.9f), 0.5f, 0xFF00FFFFu);  // yellow behind the green
        RunFrame(0.001f);
        ASSERT_EQ(4u, ps->GetParticleCount());

        GfxDeviceGLES& device = *m_Mesa.Get();
        GpuProgramParameters params;
        GpuProgram* program = device.CreateGpuProgram(4, kVertexColorProgramSource, std::strlen(kVertexColorProgramSource), &params);
        ASSERT_NE(nullptr, program);
        const float black[4] = {0, 0, 0, 0};
        ASSERT_NE(nullptr, m_Mesa.BindTarget(16, 16, black));
        DisableDepthAndCulling(device);
        device.SetViewMatrix(Matrix4x4f());
        device.SetProjectionMatrix(Matrix4x4f());
        device.SetShaders(program, &params, nullptr, 0);
        // With workers the culling's preparation runs first, as jobs; without, the draw prepares.
        if (workers > 0)
        {
            BaseRenderer* list[] = {r};
            ParticleSystemRenderer::PrepareRenderersForView(list, 1, Matrix4x4f(), Matrix4x4f(), Vector3f(0, 0, 0));
            EXPECT_TRUE(r->HasPreparedFrame());
        }
        RendererBatchInstance instance;
        instance.renderer = r;
        RendererDrawContext context;
        context.device = &device;
        r->DrawMultiple(&instance, 1, context);
        pictures.push_back(m_Mesa.ReadBack(16, 16));
        // Quads the culling's jobs wrote stay for the frame; a draw that prepared them itself keeps nothing.
        EXPECT_EQ(workers > 0, r->HasPreparedGeometry());
        device.DestroyGpuProgram(program);
        m_Mesa.DestroyTargets();
        if (workers > 0)
            JobScheduler::Destroy();
    }
    const std::vector<uint8_t>& px = pictures[0];
    ASSERT_EQ(size_t(16 * 16 * 4), px.size());
    auto at = [&](int x, int y) {
        const uint8_t* p = &px[(size_t(y) * 16 + size_t(x)) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            uint32_t want = 0;
            if (x >= 2 && x <= 5 && y >= 10 && y <= 13)
                want = 0x0000FFu;
            else if (x >= 13 && x <= 14 && y >= 3 && y <= 4)
                want = 0xFF0000u;  // the blue quad, [0.625, 0.875] x [-0.625, -0.375]
            else if (x >= 10 && x <= 13 && y >= 2 && y <= 5)
                want = 0x00FF00u;
            EXPECT_EQ(want, at(x, y)) << x << "," << y;
        }
    EXPECT_EQ(pictures[0], pictures[1]);
}
} // namespace

// Recorded draws: quads go out in chunks that 16-bit indices can address.
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
TEST_F(ParticleRendererTest, ManyQuadsAreDrawnInChunksOf16384)
{
    ParticleSystem* ps = MakeSystem();
    ps->GetInitialModule().maxNumParticles = 20000;
    ps->GetEmissionModule().enabled = false;
    ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
    EmitParams e;
    e.particle.size = 0.1f;
    e.particle.lifetime = e.particle.startLifetime = 100.0f;
    e.startSizeSet = e.startLifetimeSet = true;
    ps->Emit(e, 20000);
    ASSERT_EQ(20000u, ps->GetParticleCount());

    RecordingGfxDevice device;
    device.SetViewMatrix(Matrix4x4f());
    RendererDrawContext context;
    context.device = &device;
    r->DrawSubMesh(0, context);
    ASSERT_EQ(2u, device.draws.size());
    const int quads[2] = {16384, 3616};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(quads[i] * 6, device.draws[size_t(i)].indexCount) << i;
        EXPECT_EQ(52u, device.draws[size_t(i)].stride) << i;
        EXPECT_EQ(quads[i] * 4, device.draws[size_t(i)].vertexCount) << i;
    }
}

// After culling, the visible billboard renderers' quads are written by jobs into chunks of the
// dynamic buffer that the renderers share, in parts of at most 16384 quads (an indexed chunk
// holds 65536 vertices), each chunk with one quad-index list (the device draws no quads). The
// same view again in the frame draws the same quads without writing new ones; another view
// writes its own.
TEST_F(ParticleRendererTest, CulledRenderersShareOneChunkOfQuadsAndOneIndexList)
{
    auto system = [&](const char* name, int particles) {
        ParticleSystem* ps = MakeSystem(name);
        ps->GetInitialModule().maxNumParticles = particles;
        ps->GetEmissionModule().enabled = false;
        EmitParams e;
        e.particle.size = 0.1f;
        e.particle.lifetime = e.particle.startLifetime = 100.0f;
        e.startSizeSet = e.startLifetimeSet = true;
        ps->Emit(e, particles);
        return AddRenderer(*ps->GetGameObjectPtr());
    };
    ParticleSystemRenderer* many = system("Many", 20000);
    ParticleSystemRenderer* few = system("Few", 10);
    RecordingGfxDevice device;
    SetGfxDevice(&device);
    device.SetViewMatrix(Matrix4x4f());
    RendererDrawContext context;
    context.device = &device;
    BaseRenderer* list[] = {many, few};
    auto drawBoth = [&] {
        device.draws.clear();
        many->DrawSubMesh(0, context);
        few->DrawSubMesh(0, context);
        return device.draws;
    };

    ParticleSystemRenderer::PrepareRenderersForView(list, 2, Matrix4x4f(), Matrix4x4f(), Vector3f(0, 0, 0));
    ASSERT_TRUE(many->HasPreparedGeometry());
    ASSERT_TRUE(few->HasPreparedGeometry());
    const std::vector<RecordingGfxDevice::RecordedDraw> first = drawBoth();
    ASSERT_EQ(3u, first.size());
    const int quads[3] = {16384, 3616, 10};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(quads[i] * 6, first[size_t(i)].indexCount) << i;
        EXPECT_EQ(quads[i] * 4, first[size_t(i)].vertexCount) << i;
        EXPECT_EQ(52u, first[size_t(i)].stride) << i;
    }
    // The rest of the first system and the second one share the second chunk and its index list.
    EXPECT_EQ(first[1].vertexBuffer, first[2].vertexBuffer);
    EXPECT_EQ(first[1].baseVertex + 3616u * 4u, first[2].baseVertex) << "right after the first system's quads";
    EXPECT_EQ(first[1].firstIndexByte, first[2].firstIndexByte);

    ParticleSystemRenderer::PrepareRenderersForView(list, 2, Matrix4x4f(), Matrix4x4f(), Vector3f(0, 0, 0));
    const std::vector<RecordingGfxDevice::RecordedDraw> again = drawBoth();
    ASSERT_EQ(3u, again.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first[size_t(i)].baseVertex, again[size_t(i)].baseVertex) << i << ": the same quads";

    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(0, 0, -5));
    ParticleSystemRenderer::PrepareRenderersForView(list, 2, moved, Matrix4x4f(), Vector3f(0, 0, 0));
    const std::vector<RecordingGfxDevice::RecordedDraw> other = drawBoth();
    ASSERT_EQ(3u, other.size());
    EXPECT_TRUE(other[0].baseVertex != first[0].baseVertex || other[0].vertexBuffer != first[0].vertexBuffer) << "new quads for another view";
    SetGfxDevice(nullptr);
}
} // namespace

// Mesh slots: meshes with one sub-mesh are packed to the front with triangle-list indices; a
// deleted mesh leaves its slot and the others keep theirs.
namespace
{
TEST_F(ParticleRendererTest, MeshSlotsKeepUsableMeshesAndDropDeletedOnes)
{
    auto makeMesh = [&](int subMeshes, int topology, const std::vector<uint16_t>& indices) {
        auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
        const Vector3f v[4] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(2, 2, 0)};
        mesh->SetVertices(v, 4);
        mesh->SetSubMeshCount(size_t(subMeshes));
        for (int s = 0; s < subMeshes; ++s)
            mesh->SetIndices16(indices.data(), indices.size(), size_t(s), topology);
        return mesh;
    };
    Mesh* twoParts = makeMesh(2, kPrimitiveTriangles, {0, 1, 2});
    Mesh* strip = makeMesh(1, kPrimitiveTriangleStrip, {0, 1, 2, 3});
    Mesh* list = makeMesh(1, kPrimitiveTriangles, {0, 1, 2});
    ParticleSystemRenderer* r = AddRenderer(*MakeGameObject("Debris"));
    r->m_Meshes[0] = PPtr<Mesh>(twoParts->GetInstanceID());
    r->m_Meshes[1] = PPtr<Mesh>(strip->GetInstanceID());
    r->m_Meshes[3] = PPtr<Mesh>(list->GetInstanceID());
    r->ReloadMeshes();
    EXPECT_EQ(strip, r->GetCachedMesh(0));
    EXPECT_EQ(list, r->GetCachedMesh(1));
    EXPECT_EQ(nullptr, r->GetCachedMesh(2));
    // The strip's second triangle has its first two indices swapped to keep the winding.
    const std::vector<uint16_t> stripTris(r->GetMeshIndices(0).begin(), r->GetMeshIndices(0).end());
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), stripTris);
    EXPECT_NEAR(std::sqrt(2.0f), r->GetMaxMeshExtent(), 1e-4f);

    strip->CleanupBeforeDelete();
    EXPECT_EQ(nullptr, r->GetCachedMesh(0));
    EXPECT_TRUE(r->GetMeshIndices(0).empty());
    EXPECT_EQ(list, r->GetCachedMesh(1));
}
} // namespace

// Mesh particles: batches end before a batch would reach 32768 vertices, and each batch is one
// draw of the particles' mesh copies.
namespace
{
TEST_F(ParticleRendererTest, MeshParticlesAreBatchedBelow32768Vertices)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    std::vector<Vector3f> v(1000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = Vector3f(float(i % 10), float(i / 10), 0);
    mesh->SetVertices(v.data(), v.size());
    const uint16_t tri[3] = {0, 1, 10};
    mesh->SetSubMeshCount(1);
    mesh->SetIndices16(tri, 3, 0, kPrimitiveTriangles);

    ParticleSystem* ps = MakeSystem();
    ps->GetEmissionModule().enabled = false;
    ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
    r->GetSettings().renderMode = kParticleRenderMesh;
    r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
    r->ReloadMeshes();
    for (int i = 0; i < 40; ++i)
        EmitAt(*ps, Vector3f(float(i), 0, 0), 1.0f, 0xFFFFFFFFu);

    MeshBatchPlan plan;
    r->PlanMeshBatches(ps->GetParticleBuffer(), plan);
    ASSERT_EQ(2, plan.batchCount);
    EXPECT_EQ(32, plan.endParticle[0]);
    EXPECT_EQ(32000, plan.endVertex[0]);
    EXPECT_EQ(40, plan.endParticle[1]);
    EXPECT_EQ(120, plan.endIndex[1]);

    RecordingGfxDevice device;
    RendererDrawContext context;
    context.device = &device;
    r->DrawSubMesh(0, context);
    ASSERT_EQ(2u, device.draws.size());
    EXPECT_EQ(96, device.draws[0].indexCount);
    EXPECT_EQ(24, device.draws[1].indexCount);
    // A mesh of positions only: position and colour.
    EXPECT_EQ(16u, device.draws[0].stride);
    EXPECT_EQ((1u << kShaderChannelVertex) | (1u << kShaderChannelColor), device.draws[0].channelMask);
}

// Mesh particles of the visible renderers are written by the culling's geometry jobs, into one
// chunk, before anything is drawn; their draws then take the same vertices and indices, batch by
// batch, as a renderer drawn without culling writes itself. The same view again in the frame
// reuses them; another view writes them anew.
TEST_F(ParticleRendererTest, MeshParticlesAreWrittenAtCullingAndReusedForTheSameView)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    std::vector<Vector3f> v(1000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = Vector3f(float(i % 10), float(i / 10), 0);
    mesh->SetVertices(v.data(), v.size());
    const uint16_t tri[6] = {0, 1, 10, 999, 998, 989};
    mesh->SetSubMeshCount(1);
    mesh->SetIndices16(tri, 6, 0, kPrimitiveTriangles);
    auto system = [&](const char* name, int particles) {
        ParticleSystem* ps = MakeSystem(name);
        ps->GetEmissionModule().enabled = false;
        ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
        r->GetSettings().renderMode = kParticleRenderMesh;
        r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
        r->ReloadMeshes();
        for (int i = 0; i < particles; ++i)
            EmitAt(*ps, Vector3f(float(i), float(particles), 0), 1.0f + 0.1f * float(i), 0xFF000000u + uint32_t(i));
        return r;
    };
    ParticleSystemRenderer* many = system("Many", 40); // two batches
    ParticleSystemRenderer* few = system("Few", 3);
    RecordingGfxDevice device;
    SetGfxDevice(&device);
    RendererDrawContext context;
    context.device = &device;
    BaseRenderer* list[] = {many, few};
    // Each draw's vertex and index bytes.
    struct Drawn
    {
        RecordingGfxDevice::RecordedDraw draw;
        std::vector<uint8_t> vertices, indices;
    };
    auto drawBoth = [&] {
        device.draws.clear();
        many->DrawSubMesh(0, context);
        few->DrawSubMesh(0, context);
        std::vector<Drawn> out;
        for (const RecordingGfxDevice::RecordedDraw& d : device.draws)
        {
            const auto& vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(d.vertexBuffer)->data;
            const auto& ib = static_cast<const RecordingGfxDevice::RecordedBuffer*>(d.indexBuffer)->data;
            const size_t from = size_t(d.baseVertex) * d.stride;
            out.push_back(Drawn{d, std::vector<uint8_t>(vb.begin() + long(from), vb.begin() + long(from + size_t(d.vertexCount) * d.stride)),
                                std::vector<uint8_t>(ib.begin() + d.firstIndexByte, ib.begin() + d.firstIndexByte + 2 * size_t(d.indexCount))});
        }
        return out;
    };
    const std::vector<Drawn> direct = drawBoth();
    ASSERT_EQ(3u, direct.size());

    device.draws.clear();
    ParticleSystemRenderer::PrepareRenderersForView(list, 2, Matrix4x4f(), Matrix4x4f(), Vector3f(0, 0, 0));
    EXPECT_TRUE(many->HasPreparedMeshGeometry(Matrix4x4f()));
    EXPECT_TRUE(few->HasPreparedMeshGeometry(Matrix4x4f()));
    EXPECT_TRUE(device.draws.empty()) << "nothing drawn while preparing";
    const std::vector<Drawn> prepared = drawBoth();
    ASSERT_EQ(3u, prepared.size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(direct[i].draw.vertexCount, prepared[i].draw.vertexCount) << i;
        EXPECT_EQ(direct[i].draw.indexCount, prepared[i].draw.indexCount) << i;
        EXPECT_EQ(direct[i].draw.stride, prepared[i].draw.stride) << i;
        EXPECT_EQ(direct[i].draw.channelMask, prepared[i].draw.channelMask) << i;
        EXPECT_TRUE(direct[i].vertices == prepared[i].vertices) << i << ": the same vertices";
        EXPECT_TRUE(direct[i].indices == prepared[i].indices) << i << ": the same indices, from the batch's first vertex";
    }
    EXPECT_EQ(prepared[0].draw.vertexBuffer, prepared[2].draw.vertexBuffer) << "one chunk for both renderers";

    auto writes = [&] { return std::count(device.log.begin(), device.log.end(), std::string("BeginBufferWrite")); };
    const auto writesBefore = writes();
    ParticleSystemRenderer::PrepareRenderersForView(list, 2, Matrix4x4f(), Matrix4x4f(), Vector3f(0, 0, 0));
    const std::vector<Drawn> again = drawBoth();
    EXPECT_EQ(writesBefore, writes()) << "nothing written again";
    ASSERT_EQ(3u, again.size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(prepared[i].draw.vertexBuffer, again[i].draw.vertexBuffer) << i;
        EXPECT_EQ(prepared[i].draw.baseVertex, again[i].draw.baseVertex) << i << ": the same vertices";
    }

    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(0, 0, -5));
    ParticleSystemRenderer::PrepareRenderersForView(list, 2, moved, Matrix4x4f(), Vector3f(0, 0, 0));
    EXPECT_GT(writes(), writesBefore) << "written anew for another view";
    EXPECT_FALSE(many->HasPreparedMeshGeometry(Matrix4x4f()));
    EXPECT_TRUE(many->HasPreparedMeshGeometry(moved));
    const std::vector<Drawn> other = drawBoth();
    ASSERT_EQ(3u, other.size());
    EXPECT_TRUE(other[0].vertices == direct[0].vertices);
    SetGfxDevice(nullptr);
}

// The culling's geometry jobs copy the meshes and evaluate the particles themselves, from what
// was captured for them: they run on past the preparation, their chunk stays open until the
// particle system's render fence (or the draw, which waits for it), and a mesh changed on the
// main thread in between does not reach them. Each job drops its references when it ends. With
// the jobs inline and on 3 workers.
TEST_F(ParticleRendererTest, GeometryJobsRunFromWhatWasCapturedUntilTheRenderFence)
{
    for (const int workers : {0, 3})
    {
        if (workers > 0)
            JobScheduler::Create(workers);
        auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
        const Vector3f corners[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(corners, 3);
        const uint16_t tri[3] = {0, 1, 2};
        mesh->SetSubMeshCount(1);
        mesh->SetIndices16(tri, 3, 0, kPrimitiveTriangles);
        auto system = [&](const char* name, uint16_t mode) {
            ParticleSystem* ps = MakeSystem(name);
            ps->GetEmissionModule().enabled = false;
            ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
            r->GetSettings().renderMode = mode;
            r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
            r->ReloadMeshes();
            for (int i = 0; i < 4; ++i)
                EmitAt(*ps, Vector3f(float(i), 0, 0), 1.0f, 0xFF00FF00u);
            return r;
        };
        ParticleSystemRenderer* meshes = system("Meshes", kParticleRenderMesh);
        ParticleSystemRenderer* quads = system("Quads", kParticleRenderBillboard);
        RecordingGfxDevice device;
        SetGfxDevice(&device);
        device.SetViewMatrix(Matrix4x4f());
        RendererDrawContext context;
        context.device = &device;
        auto drawn = [&](ParticleSystemRenderer* r) {
            device.draws.clear();
            r->DrawSubMesh(0, context);
            std::vector<uint8_t> bytes;
            for (const RecordingGfxDevice::RecordedDraw& d : device.draws)
            {
                const auto& vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(d.vertexBuffer)->data;
                const size_t from = size_t(d.baseVertex) * d.stride;
                bytes.insert(bytes.end(), vb.begin() + long(from), vb.begin() + long(from + size_t(d.vertexCount) * d.stride));
            }
            return bytes;
        };
        const std::vector<uint8_t> direct = drawn(meshes);
        ASSERT_FALSE(direct.empty());
        ParticleBuffer& meshBuffer = meshes->GetParticleSystem()->GetParticleBuffer();
        ParticleBuffer& quadBuffer = quads->GetParticleSystem()->GetParticleBuffer();

        BaseRenderer* list[] = {meshes, quads};
        ParticleSystemRenderer::PrepareRenderersForView(list, 2, Matrix4x4f(), Matrix4x4f(), Vector3f(0, 0, 0));
        EXPECT_TRUE(ParticleSystem::HasRenderFence());
        EXPECT_TRUE(device.GetDynamicVBO().IsChunkOpen()) << "the billboard jobs' chunk is theirs until the fence";
        // Changed after the capture: the job copies the mesh as it was.
        const Vector3f moved[3] = {Vector3f(5, 5, 5), Vector3f(6, 5, 5), Vector3f(5, 6, 5)};
        mesh->SetVertices(moved, 3);
        ParticleSystem::WaitRenderFence();
        EXPECT_FALSE(ParticleSystem::HasRenderFence());
        EXPECT_FALSE(device.GetDynamicVBO().IsChunkOpen());
        EXPECT_EQ(1, meshBuffer.refCount.load()) << "the mesh job let go of the buffer";
        EXPECT_EQ(1, quadBuffer.refCount.load()) << "the billboard job let go of the buffer";
        ASSERT_TRUE(meshes->HasPreparedMeshGeometry(Matrix4x4f()));
        ASSERT_TRUE(quads->HasPreparedGeometry());
        EXPECT_TRUE(drawn(meshes) == direct) << "written from the mesh as captured";
        EXPECT_FALSE(drawn(quads).empty());

        // A draw without the explicit fence waits for the jobs itself.
        Matrix4x4f view;
        view.SetTranslate(Vector3f(0, 0, -5));
        mesh->SetVertices(corners, 3);
        ParticleSystemRenderer::PrepareRenderersForView(list, 2, view, Matrix4x4f(), Vector3f(0, 0, 0));
        EXPECT_TRUE(ParticleSystem::HasRenderFence());
        EXPECT_TRUE(drawn(meshes) == direct) << "world-space vertices do not depend on the view";
        EXPECT_FALSE(ParticleSystem::HasRenderFence());
        EXPECT_EQ(1, meshBuffer.refCount.load());
        SetGfxDevice(nullptr);
        if (workers > 0)
            JobScheduler::Destroy();
    }
}

// Two meshes split the unit range of the particle's own random number at one half.
TEST_F(ParticleRendererTest, ParticlesPickAMeshFromTheirSeed)
{
    int counts[2] = {0, 0};
    for (uint32_t seed = 0; seed < 2000; ++seed)
    {
        const int j = PickParticleMesh(seed, 2);
        ASSERT_TRUE(j == 0 || j == 1);
        ++counts[j];
        const float r = ParticleRandom(seed - 1135456673u).NextFloat();
        EXPECT_EQ(r <= 0.5f ? 0 : 1, j) << seed;
    }
    EXPECT_GT(counts[0], 800);
    EXPECT_GT(counts[1], 800);
    EXPECT_EQ(0, PickParticleMesh(12345, 1));
}
} // namespace

// A mesh particle: the pivot offsets the mesh in its own space, size and emitter scale scale mesh
// and pivot along the particle's axes, and the mesh's vertex colours tint the particle colour.
namespace
{
TEST_F(ParticleRendererTest, MeshParticlesTakePivotScaleAndVertexColours)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    const Vector3f corners[3] = {Vector3f(0, 0, 0), Vector3f(1, 1, 1), Vector3f(1, 0, 0)};
    mesh->SetVertices(corners, 3);
    const uint32_t meshColors[3] = {Color32(255, 255, 255, 128).GetPacked(), Color32(0, 255, 255, 255).GetPacked(),
                                    Color32(255, 255, 255, 255).GetPacked()};
    mesh->SetColors32(meshColors, 3);
    const uint16_t tri[3] = {0, 1, 2};
    mesh->SetSubMeshCount(1);
    mesh->SetIndices16(tri, 3, 0, kPrimitiveTriangles);

    ParticleSystem* ps = MakeSystem();
    ps->GetEmissionModule().enabled = false;
    ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
    r->GetSettings().renderMode = kParticleRenderMesh;
    r->GetSettings().pivot = Vector3f(0, 1, 0);
    r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
    r->ReloadMeshes();
    EmitAt(*ps, Vector3f(5, 0, 0), 2.0f, Color32(255, 128, 0, 255).GetPacked());
    ps->GetState().emitterScale = Vector3f(1, 2, 3);

    RecordingGfxDevice device;
    RendererDrawContext context;
    context.device = &device;
    r->DrawSubMesh(0, context);
    ASSERT_EQ(1u, device.draws.size());
    ASSERT_EQ(16u, device.draws[0].stride);
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
    ASSERT_NE(vb, nullptr);
    ASSERT_GE(vb->data.size(), size_t(device.draws[0].firstVertex + 3) * 16u);
    // (corner + (0, 0, 2)) x (2, 4, 6), at the particle's position.
    const Vector3f expectedPositions[3] = {Vector3f(5, 0, 12), Vector3f(7, 4, 18), Vector3f(7, 0, 12)};
    const Color32 expectedColors[3] = {Color32(255, 128, 0, 128), Color32(0, 128, 0, 255), Color32(255, 128, 0, 255)};
    for (int v = 0; v < 3; ++v)
    {
        const uint8_t* vertex = vb->data.data() + size_t(device.draws[0].firstVertex + v) * 16u;
        float p[3];
        std::memcpy(p, vertex, sizeof(p));
        EXPECT_NEAR(expectedPositions[v].x, p[0], 1e-4f) << "vertex " << v;
        EXPECT_NEAR(expectedPositions[v].y, p[1], 1e-4f) << "vertex " << v;
        EXPECT_NEAR(expectedPositions[v].z, p[2], 1e-4f) << "vertex " << v;
        uint32_t color;
        std::memcpy(&color, vertex + 12, 4);
        EXPECT_EQ(expectedColors[v], Color32::FromPacked(color)) << "vertex " << v;
    }
}

// The vertex format follows the meshes: normals and tangents as the first mesh has them, texture
// channels up to the highest any mesh has, each as wide as the widest (at least two floats).
// A mesh particle turns by its z angle about its axis of rotation, or by its three angles in
// the transform's order: a quarter turn about x carries the mesh's +y corner to +z.
TEST_F(ParticleRendererTest, MeshParticlesTurnAboutTheirAxisOfRotation)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    const Vector3f corners[3] = {Vector3f(0, 1, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0)};
    mesh->SetVertices(corners, 3);
    const uint16_t tri[3] = {0, 1, 2};
    mesh->SetSubMeshCount(1);
    mesh->SetIndices16(tri, 3, 0, kPrimitiveTriangles);
    const float quarter = 1.5707964f;
    struct Case
    {
        const char* what;
        bool threeAxes;
        Vector3f axis;
        Vector3f angles; // x, y, z
        Vector3f corner; // where (0, 1, 0) lands
    };
    const Case cases[] = {
        {"z angle about the x axis", false, Vector3f(1, 0, 0), Vector3f(0, 0, quarter), Vector3f(0, 0, 1)},
        {"z angle about the z axis", false, Vector3f(0, 0, 3), Vector3f(0, 0, quarter), Vector3f(-1, 0, 0)},
        {"x angle with three axes", true, Vector3f(0, 0, 1), Vector3f(quarter, 0, 0), Vector3f(0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        ParticleSystem* ps = MakeSystem(c.what);
        ps->GetSettings().moveWithTransform = false;
        ps->GetEmissionModule().enabled = false;
        ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
        r->GetSettings().renderMode = kParticleRenderMesh;
        r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
        r->ReloadMeshes();
        EmitAt(*ps, Vector3f(0, 0, 0), 1.0f, 0xFFFFFFFFu);
        ParticleBuffer& b = ps->GetParticleBuffer();
        ASSERT_EQ(1u, b.Count()) << c.what;
        if (!b.usesAxisOfRotation)
            b.EnableAxisOfRotation();
        if (c.threeAxes && !b.uses3DRotation)
            b.Enable3DRotation();
        b.axisOfRotation[0] = c.axis;
        b.rotationZ[0] = c.angles.z;
        if (c.threeAxes)
        {
            b.rotationX[0] = c.angles.x;
            b.rotationY[0] = c.angles.y;
        }

        RecordingGfxDevice device;
        RendererDrawContext context;
        context.device = &device;
        r->DrawSubMesh(0, context);
        ASSERT_EQ(1u, device.draws.size()) << c.what;
        const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
        ASSERT_NE(vb, nullptr);
        float p[3];
        std::memcpy(p, vb->data.data() + size_t(device.draws[0].firstVertex) * device.draws[0].stride, sizeof(p));
        EXPECT_NEAR(c.corner.x, p[0], 1e-5f) << c.what;
        EXPECT_NEAR(c.corner.y, p[1], 1e-5f) << c.what;
        EXPECT_NEAR(c.corner.z, p[2], 1e-5f) << c.what;
    }
}

TEST_F(ParticleRendererTest, MeshParticleFormatFollowsTheMeshes)
{
    auto makeMesh = [this](bool normals, bool tangents, int uv2Dimension) {
        auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
        const Vector3f corners[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(corners, 3);
        if (normals)
        {
            const Vector3f n[3] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
            mesh->SetNormals(n, 3);
        }
        if (tangents)
        {
            const float t[12] = {1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1};
            mesh->SetTangents(t, 3);
        }
        if (uv2Dimension > 0)
        {
            const float uv[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
            mesh->SetUVs(2, uv, uv2Dimension, 3);
        }
        const uint16_t tri[3] = {0, 1, 2};
        mesh->SetSubMeshCount(1);
        mesh->SetIndices16(tri, 3, 0, kPrimitiveTriangles);
        return mesh;
    };
    const uint32_t pos = 1u << kShaderChannelVertex, col = 1u << kShaderChannelColor, nrm = 1u << kShaderChannelNormal;
    const uint32_t uvs = (1u << kShaderChannelTexCoord0) | (1u << (kShaderChannelTexCoord0 + 1)) | (1u << (kShaderChannelTexCoord0 + 2));
    const struct
    {
        const char* what;
        bool normals, tangents;
        int uv2;
        uint32_t stride, mask;
    } cases[] = {
        {"normals", true, false, 0, 28, pos | nrm | col},
        // The tangent is in the vertex format; its input slot is the program's, not the standard assignment's.
        {"normals and tangents", true, true, 0, 44, pos | nrm | col},
        {"texture channel 2 of three floats", false, false, 3, 16 + 8 + 8 + 12, pos | col | uvs},
    };
    for (const auto& c : cases)
    {
        Mesh* mesh = makeMesh(c.normals, c.tangents, c.uv2);
        ParticleSystem* ps = MakeSystem();
        ps->GetEmissionModule().enabled = false;
        ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
        r->GetSettings().renderMode = kParticleRenderMesh;
        r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
        r->ReloadMeshes();
        EmitAt(*ps, Vector3f(0, 0, 0), 1.0f, 0xFFFFFFFFu);
        RecordingGfxDevice device;
        RendererDrawContext context;
        context.device = &device;
        r->DrawSubMesh(0, context);
        ASSERT_EQ(1u, device.draws.size()) << c.what;
        EXPECT_EQ(c.stride, device.draws[0].stride) << c.what;
        EXPECT_EQ(c.mask, device.draws[0].channelMask) << c.what;
        if (c.tangents)
        {
            const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
            ASSERT_NE(vb, nullptr);
            float tangent[4];
            std::memcpy(tangent, vb->data.data() + size_t(device.draws[0].firstVertex) * c.stride + 28, sizeof(tangent));
            EXPECT_NEAR(tangent[0], 1.0f, 1e-5f);
            EXPECT_EQ(tangent[3], -1.0f) << "the handedness is kept";
        }
    }
}
} // namespace

// With a texture sheet, a mesh particle's first texture channel moves to its frame's tile, and a
// third component carries the blend towards the next frame.
namespace
{
TEST_F(ParticleRendererTest, MeshParticlesOnASheetTakeTheirTileAndBlend)
{
    auto* mesh = static_cast<Mesh*>(Make(Mesh::kClassID));
    const Vector3f corners[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(corners, 3);
    const float uv[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh->SetUVs(0, uv, 3, 3);
    const uint16_t tri[3] = {0, 1, 2};
    mesh->SetSubMeshCount(1);
    mesh->SetIndices16(tri, 3, 0, kPrimitiveTriangles);

    ParticleSystem* ps = MakeSystem();
    ps->GetEmissionModule().enabled = false;
    UVModule& sheet = ps->GetUVModule();
    sheet.enabled = true;
    sheet.tilesX = sheet.tilesY = 2;
    sheet.frameOverTime.SetScalar(0.6f);
    ParticleSystemRenderer* r = AddRenderer(*ps->GetGameObjectPtr());
    r->GetSettings().renderMode = kParticleRenderMesh;
    r->m_Meshes[0] = PPtr<Mesh>(mesh->GetInstanceID());
    r->ReloadMeshes();
    EmitAt(*ps, Vector3f(0, 0, 0), 1.0f, 0xFFFFFFFFu);

    RecordingGfxDevice device;
    RendererDrawContext context;
    context.device = &device;
    r->DrawSubMesh(0, context);
    ASSERT_EQ(1u, device.draws.size());
    const uint32_t stride = 12 + 4 + 12;
    ASSERT_EQ(stride, device.draws[0].stride);
    const auto* vb = static_cast<const RecordingGfxDevice::RecordedBuffer*>(device.draws[0].vertexBuffer);
    ASSERT_NE(vb, nullptr);
    // Frame 0.6 of four tiles: tile 2 (left column, lower row), blend 0.4.
    const float expected[3][3] = {{0, 0, 0.4f}, {0.5f, 0, 0.4f}, {0, 0.5f, 0.4f}};
    for (int v = 0; v < 3; ++v)
    {
        float t[3];
        std::memcpy(t, vb->data.data() + size_t(device.draws[0].firstVertex + v) * stride + 16, sizeof(t));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(expected[v][k], t[k], 1e-4f) << "vertex " << v << " component " << k;
    }
}
} // namespace
