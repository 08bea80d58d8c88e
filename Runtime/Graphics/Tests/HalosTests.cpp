/*
 * Tests halos from their handles to the final draw. A manager keeps the records, GenerateStrip
 * turns those that are seen into 21 vertices each, and Render uploads that strip and draws it
 * once. The first tests need no device and work on the records and vertices directly. The fixture
 * for the rest saves the script mapper and installs an empty one, so a test decides for itself
 * whether the halo shader exists.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Halos.h"
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
TEST(Halos, HandlesFollowTheLastRecord)
{
    HaloManager m;
    EXPECT_EQ(1, m.AddHalo());
    EXPECT_EQ(2, m.AddHalo());
    EXPECT_EQ(3, m.AddHalo());
    m.RemoveHalo(3);
    // A new handle is the last record's handle plus one. With 3 gone the last is 2, so 3 is given
    // out again, and an old copy of that handle would now name the new halo.
    EXPECT_EQ(3, m.AddHalo());  // a removed last handle comes back
    m.RemoveHalo(2);
    // Unknown handles are ignored by both removing and updating.
    m.RemoveHalo(42);
    m.UpdateHalo(42, Vector3f(1, 1, 1), 0, 1, 1);
    ASSERT_EQ(2u, m.GetHalos().size());
    EXPECT_EQ(3, m.GetHalos()[1].handle);
    // Removing 2 left the records 1 and 3 in order. The last is still 3, so the gap is not filled.
    EXPECT_EQ(4, m.AddHalo());
}

TEST(Halos, NearHalosFadeBetweenTwoRadiiAndCloserOnesAreNotDrawn)
{
    HaloVertex v[21];
    // Size 2 at depth -3: d = floor(255 x 0.5 + 0.5) = 128; channels x 129 / 256.
    GenerateHaloVertices(Vector3f(0, 0, -3), 2.0f, 0xFF804020u, false, v);
    EXPECT_EQ(((0x20u * 129) >> 8) | (((0x40u * 129) >> 8) << 8) | (((0x80u * 129) >> 8) << 16) | (((0xFFu * 129) >> 8) << 24), v[0].color);
    EXPECT_FLOAT_EQ(-3.0f + 0.666f, v[0].position.z);  // the centre is raised towards the camera
    EXPECT_EQ(v[0].position, v[20].position);
    EXPECT_FLOAT_EQ(-2.0f, v[2].position.x);           // L
    EXPECT_FLOAT_EQ(0.0f, v[4].u);                       // BL
    GenerateHaloVertices(Vector3f(0, 0, -5), 2.0f, 0xFF804020u, false, v);
    // Depth 5 is beyond 2 x 2 = 4, so the colour is unchanged.
    EXPECT_EQ(0xFF804020u, v[0].color);

    HaloManager m;
    const int near = m.AddHalo(), far = m.AddHalo(), hidden = m.AddHalo();
    m.UpdateHalo(near, Vector3f(0, 0, -1.5f), 0xFFFFFFFFu, 1, 2.0f);
    m.UpdateHalo(far, Vector3f(0, 0, -10), 0xFFFFFFFFu, 1, 2.0f);
    m.UpdateHalo(hidden, Vector3f(0, 0, -10), 0xFFFFFFFFu, 4, 2.0f);  // layer outside the mask
    std::vector<HaloVertex> strip;
    m.GenerateStrip(Matrix4x4f(), 0x3, false, strip);
    // Only the far halo is left: the near one, at depth 1.5, is closer than its size of 2, and
    // layer 4 shares no bit with the mask 0x3.
    EXPECT_EQ(21u, strip.size());
}

TEST(Halos, ManyHalosMakeOneStripWhateverTheWorkerCount)
{
    std::vector<HaloVertex> reference;
    for (int workers : {0, 1, 4})
    {
        JobScheduler::Create(workers);
        HaloManager m;
        // The index is part of both position and colour, so a halo written to another one's place
        // in the strip is noticed. The depths start at 10, beyond twice the largest size of 3, so
        // no halo is faded or dropped.
        for (int i = 0; i < 65; ++i)
            m.UpdateHalo(m.AddHalo(), Vector3f(float(i), 0, -10.0f - float(i)), 0xFF00FF00u | uint32_t(i), 1, 1.0f + float(i % 3));
        std::vector<HaloVertex> strip;
        m.GenerateStrip(Matrix4x4f(), 1, true, strip);
        JobScheduler::Destroy();
        // 65 x 21 = 1365 vertices.
        ASSERT_EQ(1365u, strip.size());
        if (reference.empty())
            reference = strip;
        for (size_t i = 0; i < strip.size(); ++i)
            ASSERT_TRUE(reference[i].position == strip[i].position && reference[i].color == strip[i].color) << i;
    }
}

class HaloRenderTest : public RenderServicesTest
{
protected:
    void SetUp() override
    {
        RenderServicesTest::SetUp();
        m_SavedMapper = GetManagerRegistry().Get(kScriptMapperSlot);
        m_Mapper = static_cast<ScriptMapper*>(ClassRegistry::CreateObject(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(m_Mapper->GetInstanceID());
        GetManagerRegistry().Set(kScriptMapperSlot, m_Mapper);
    }
    void TearDown() override
    {
        // The material is shared by all managers. If it outlived the test, a later one could draw
        // without having added the shader.
        HaloManager::ReleaseMaterial();
        GetManagerRegistry().Set(kScriptMapperSlot, m_SavedMapper);
        RenderServicesTest::TearDown();
    }
    void AddHaloShader()
    {
        auto* shader = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(shader->GetInstanceID());
        shader->SetScript("Shader \"Hidden/Internal-Halo\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false);
        m_Mapper->AddShader(shader, "Hidden/Internal-Halo");
    }
    // 65 halos in view and one behind the camera.
    static void Fill(HaloManager& halos)
    {
        for (int i = 0; i < 65; ++i)
            halos.UpdateHalo(halos.AddHalo(), Vector3f(float(i), 1, -10.0f - float(i)), 0xFF204080u | uint32_t(i), 1, 1.0f + float(i % 3));
        halos.UpdateHalo(halos.AddHalo(), Vector3f(0, 0, 5), 0xFFFFFFFFu, 1, 1.0f);
    }
    ScriptMapper* m_Mapper = nullptr;
    Object* m_SavedMapper = nullptr;
};

// Every visible halo goes out in one strip from the dynamic vertex buffer, drawn in view space
// with the device's matrices given back afterwards.
TEST_F(HaloRenderTest, VisibleHalosAreOneStripDrawOfTheGeneratedVertices)
{
    AddHaloShader();
    HaloManager halos;
    Fill(halos);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -1));
    Matrix4x4f world;
    // The world matrix is set to something other than identity so that the checks below can tell
    // whether Render replaced it for the draw and then restored it.
    world.SetTranslate(Vector3f(3, 0, 0));
    m_Device.SetViewMatrix(view);
    m_Device.SetWorldMatrix(world);
    const size_t before = m_Device.draws.size();
    // The result is the number of vertices drawn. The view moves the last halo from z = 5 to 4,
    // still behind the camera, so 65 x 21 remain.
    EXPECT_EQ(1365, halos.Render(view, ~0u, false));
    ASSERT_EQ(before + 1, m_Device.draws.size());
    const RecordingGfxDevice::RecordedDraw& draw = m_Device.draws.back();
    EXPECT_EQ(kPrimitiveTriangleStrip, draw.topology);
    EXPECT_EQ(1365, draw.vertexCount);
    EXPECT_EQ(24u, draw.stride);
    EXPECT_EQ(0xDu, draw.channelMask);
    EXPECT_TRUE(draw.view == Matrix4x4f());
    EXPECT_TRUE(draw.world == Matrix4x4f());
    EXPECT_TRUE(m_Device.GetViewMatrix() == view);
    EXPECT_TRUE(m_Device.GetWorldMatrix() == world);

    std::vector<HaloVertex> expected;
    halos.GenerateStrip(view, ~0u, false, expected);
    const auto& buffer = static_cast<const RecordingGfxDevice::RecordedBuffer&>(*draw.vertexBuffer);
    // The strip may start anywhere in the dynamic buffer, so the offset comes from firstVertex.
    // Comparing raw bytes works because the 24-byte vertex is filled by its position (12), colour
    // (4) and texture coordinates (8), with no padding.
    const size_t begin = size_t(draw.firstVertex) * draw.stride, bytes = expected.size() * sizeof(HaloVertex);
    ASSERT_LE(begin + bytes, buffer.data.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), buffer.data.data() + begin, bytes));
}

TEST_F(HaloRenderTest, NothingIsDrawnWithoutTheShaderAReplacementShaderOrAnyHaloInView)
{
    HaloManager halos;
    Fill(halos);
    const size_t before = m_Device.draws.size();
    EXPECT_EQ(0, halos.Render(Matrix4x4f(), ~0u, false)) << "no halo shader";
    // From here on the shader exists, so the next two zeros come from the flag and from the empty
    // mask alone.
    AddHaloShader();
    EXPECT_EQ(0, halos.Render(Matrix4x4f(), ~0u, true)) << "replacement shader";
    EXPECT_EQ(0, halos.Render(Matrix4x4f(), 0u, false)) << "no layer seen";
    EXPECT_EQ(before, m_Device.draws.size());
}
} // namespace
