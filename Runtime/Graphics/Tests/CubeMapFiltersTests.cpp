/*
 * Checks the cube map filters: the corner table, blending two cubes into a third, blurring, and
 * clearing faces before they are drawn. The filters get their materials from shaders found through
 * the script mapper, so the fixture puts its own mapper in the manager slot and drops the cached
 * materials on the way in and out. Work is measured by the draws and clears that the recording
 * device collects; these add up, so the tests compare counts from before and after a call.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/CubeMapFilters.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// A script mapper in its manager slot that knows the three hidden cube shaders.
class CubeMapFiltersTest : public RenderServicesTest
{
protected:
    void SetUp() override
    {
        RenderServicesTest::SetUp();
        m_SavedMapper = GetManagerRegistry().Get(kScriptMapperSlot);
        auto* mapper = static_cast<ScriptMapper*>(ClassRegistry::CreateObject(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(mapper->GetInstanceID());
        for (const char* name : {"Hidden/CubeBlend", "Hidden/CubeBlur", "Hidden/CubeCopy"})
        {
            auto* s = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            Track(s->GetInstanceID());
            // The default of _value is 0.5, which differs from both ends of the clamped range, so
            // a blend that never set the property would be noticed.
            s->SetScript(std::string("Shader \"") + name + "\" { Properties { _value (\"v\", Float) = 0.5 } SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false);
            mapper->AddShader(s, name);
        }
        GetManagerRegistry().Set(kScriptMapperSlot, mapper);
        // Materials cached by earlier code would still use shaders from the previous mapper, so
        // they are dropped once the new one is in place.
        ReleaseCubeFilterMaterials();
    }
    void TearDown() override
    {
        GetManagerRegistry().Set(kScriptMapperSlot, m_SavedMapper);
        ReleaseCubeFilterMaterials();
        RenderServicesTest::TearDown();
    }
    // Width and height must match for a cube. Mips are switched on because the expected draw
    // counts include the whole chain: size 8 has 4 levels, size 2 has 2.
    RenderTexture* Cube(int size)
    {
        auto* rt = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(rt->GetInstanceID());
        rt->SetWidth(size);
        rt->SetHeight(size);
        rt->SetDimension(kTexDimCUBE);
        rt->SetMipMap(true);
        return rt;
    }
    Object* m_SavedMapper = nullptr;
};

TEST_F(CubeMapFiltersTest, FaceCornersFollowTheTable)
{
    // The fixed axis shows the face order: x = 1 on face 0, x = -1 on face 1, y = 1 on face 2 and
    // z = -1 on face 5. Neighbouring faces share points, so (1, 1, 1) is a corner of both face 0
    // and face 2.
    EXPECT_EQ(Vector3f(1, 1, 1), CubeFaceCorner(0, 0));
    EXPECT_EQ(Vector3f(-1, -1, -1), CubeFaceCorner(1, 3));
    EXPECT_EQ(Vector3f(1, 1, 1), CubeFaceCorner(2, 2));
    EXPECT_EQ(Vector3f(1, -1, -1), CubeFaceCorner(5, 3));
}

TEST_F(CubeMapFiltersTest, BlendClampsTheFactorAndDrawsEveryFaceOfEveryMip)
{
    RenderTexture* a = Cube(8);
    RenderTexture* b = Cube(8);
    RenderTexture* d = Cube(8);
    const size_t before = m_Device.draws.size();
    ASSERT_TRUE(CubeBlend(a, b, d, -2.0f));
    EXPECT_EQ(before + 6 * 4, m_Device.draws.size());  // mips 8, 4, 2, 1
    Material* blend = GetCubeFilterMaterial(0);
    ASSERT_NE(nullptr, blend);
    EXPECT_EQ(61, blend->GetHideFlags());
    // -2 is clamped to 0, and 7 below to 1.
    EXPECT_EQ(0.0f, blend->GetFloat(ShaderPropertyID("_value")));
    ASSERT_TRUE(CubeBlend(a, b, d, 7.0f));
    EXPECT_EQ(1.0f, blend->GetFloat(ShaderPropertyID("_value")));

    GetManagerRegistry().Set(kScriptMapperSlot, nullptr);
    // Emptying the slot alone would not be enough, as the blend material already exists; with both
    // gone, the blend has no way to get one and returns false.
    ReleaseCubeFilterMaterials();
    EXPECT_FALSE(CubeBlend(a, b, d, 0.5f));
}

TEST_F(CubeMapFiltersTest, BlurChecksItsInputsAndFinishesTheChain)
{
    RenderTexture* s = Cube(8);
    RenderTexture* d = Cube(8);
    int faces = -1;
    EXPECT_EQ(-1, CubeBlur(nullptr, d, 0, 0x3F, 0, 8, true, &faces));
    EXPECT_EQ(-1, CubeBlur(s, nullptr, 0, 0x3F, 0, 8, true, &faces));
    // The count started at -1, so 0 shows that it is written even when the input is refused.
    EXPECT_EQ(0, faces);

    RenderTexture* tiny = Cube(1);
    EXPECT_EQ(0, CubeBlur(tiny, Cube(1), 0, 0x3F, 0, 8, true, &faces));
    EXPECT_EQ(0, faces);

    EXPECT_EQ(1, CubeBlur(s, d, 0, 0x3F | 0x20, 0, 8, true, &faces));
    EXPECT_GT(faces, 0);
    // The count is a multiple of 6, so no level is left with only some of its faces drawn.
    EXPECT_EQ(0, faces % 6);
    EXPECT_EQ(0, CubeBlur(s, d, 0, 0x1F, 0, 8, true, &faces));  // bit 5 clear: not reported complete
}

// Each face is cleared before it is drawn only where the device drops a target's old contents.
TEST_F(CubeMapFiltersTest, FacesAreClearedFirstOnDevicesThatDropTargetContents)
{
    RenderTexture* a = Cube(2);
    RenderTexture* d = Cube(2);
    for (bool discards : {false, true})
    {
        GetGraphicsCaps().discardsRenderTargetContents = discards;
        const size_t clears = m_Device.clears.size(), draws = m_Device.draws.size();
        ASSERT_TRUE(CubeBlend(a, a, d, 0.5f));
        const size_t drawn = m_Device.draws.size() - draws;
        // Size 2 has the levels 2 and 1, so 6 faces x 2 levels = 12 draws, with 12 clears or none.
        EXPECT_EQ(6u * 2u, drawn);
        ASSERT_EQ(discards ? drawn : 0u, m_Device.clears.size() - clears) << "discards " << discards;
        if (discards)
        {
            const auto& c = m_Device.clears.back();
            EXPECT_EQ(uint32_t(kGfxClearAll), c.flags);
            EXPECT_EQ(1.0f, c.color[0]);
            EXPECT_EQ(0.0f, c.color[1]);
            EXPECT_EQ(0.0f, c.color[3]);
            EXPECT_EQ(1.0f, c.depth);
            EXPECT_EQ(0, c.stencil);
        }
    }
}
} // namespace
