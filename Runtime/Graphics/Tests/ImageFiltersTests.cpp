/*
 * Runs ImageFilters with callbacks that record the textures handed to them, then compares the
 * recorded chain with the expected one. A test adds entries, calls Prepare to take the scene
 * texture from the temp buffer pool at the size CameraSize reports, and calls DoRender, which
 * invokes the callbacks and gives the textures back. The callbacks append to file-level vectors,
 * whose contents outlast a render and have to be cleared between rounds. The blit helpers are
 * checked through the recording device's log, and a second fixture brings up a Mesa device to
 * check real pixels.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <string>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// The texture pointers are not owned. The dynamic range test reads through them after DoRender has
// returned the textures, which relies on the pool keeping returned textures alive.
struct Call
{
    std::string filter;
    RenderTexture* source;
    RenderTexture* destination;
};
std::vector<Call> s_Calls;
// The entry's object pointer carries the filter's name, so it has to be a C string that outlives
// the ImageFilters using it; the tests pass literals. Nothing is drawn here, so the chain can be
// checked without a blit shader.
void Record(void* object, RenderTexture* source, RenderTexture* destination)
{
    s_Calls.push_back(Call{static_cast<const char*>(object), source, destination});
}
// Width and height differ, so swapped dimensions would show in a test. Returning true tells the
// pool that a camera size is available.
bool CameraSize(int& w, int& h)
{
    w = 64;
    h = 32;
    return true;
}

class ImageFiltersTest : public RenderServicesTest
{
protected:
    void SetUp() override
    {
        RenderServicesTest::SetUp();
        s_Calls.clear();
        SetTempBufferCameraSizeQuery(&CameraSize);
    }
    void TearDown() override
    {
        // Pooled textures go before the base fixture is torn down, while the services they were
        // made with still exist. Dropping the query afterwards keeps CameraSize from leaking into
        // tests of other fixtures.
        GetTempBufferPool().ReleaseAllTempBuffers();
        SetTempBufferCameraSizeQuery(nullptr);
        RenderServicesTest::TearDown();
    }
    static ImageFilterEntry Entry(const char* name, int position, bool toLDR = false, bool opaque = false)
    {
        ImageFilterEntry e;
        // The cast only satisfies the entry's non-const pointer; Record casts it back and does not
        // write through it.
        e.object = const_cast<char*>(name);
        e.callback = &Record;
        e.componentPosition = position;
        e.transformsToLDR = toLDR;
        e.afterOpaque = opaque;
        return e;
    }
};

TEST_F(ImageFiltersTest, FiltersAreOrderedByComponentPosition)
{
    ImageFilters filters;
    // Added out of order on purpose. The two entries at position 2 must keep the order in which
    // they were added, so the sort has to be stable, and the opaque entry at position 1 must land
    // in its own list.
    filters.AddImageFilter(Entry("b1", 2));
    filters.AddImageFilter(Entry("a", 0));
    filters.AddImageFilter(Entry("b2", 2));
    filters.AddImageFilter(Entry("o", 1, false, true));
    filters.AddImageFilter(Entry("c", 1));
    std::string order;
    for (const ImageFilterEntry& e : filters.GetFinalFilters())
        order += std::string(static_cast<const char*>(e.object)) + " ";
    EXPECT_EQ("a c b1 b2 ", order);
    EXPECT_EQ(1u, filters.GetOpaqueFilters().size());

    // Removal needs both the object and the callback to match: of the four final filters "c" goes
    // and "a" stays, which leaves three.
    filters.RemoveImageFilter(const_cast<char*>("c"), &Record);
    filters.RemoveImageFilter(const_cast<char*>("a"), nullptr);  // another callback: kept
    EXPECT_EQ(3u, filters.GetFinalFilters().size());
}

TEST_F(ImageFiltersTest, ChainsPingPongThroughOneSpare)
{
    ImageFilters filters;
    for (const char* name : {"A", "B", "C"})
        filters.AddImageFilter(Entry(name, 0));
    // Three filters need two textures: A reads the scene and writes the spare, B reads the spare
    // and writes back into the scene, and C reads the scene and writes the final destination.
    filters.Prepare(false, false, 1);
    RenderTexture* scene = filters.GetFirstTexture();
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(64, scene->GetDataWidth());
    EXPECT_STREQ("ImageEffects Temp", scene->GetName());
    filters.DoRender(nullptr, false, false, false, false);
    ASSERT_EQ(3u, s_Calls.size());
    EXPECT_EQ(scene, s_Calls[0].source);
    RenderTexture* spare = s_Calls[0].destination;
    EXPECT_NE(nullptr, spare);
    EXPECT_NE(scene, spare);
    EXPECT_EQ(spare, s_Calls[1].source);
    EXPECT_EQ(scene, s_Calls[1].destination);
    EXPECT_EQ(scene, s_Calls[2].source);
    // The last filter writes straight to the destination given to DoRender, which is null here, so
    // no extra copy follows the chain.
    EXPECT_EQ(nullptr, s_Calls[2].destination);
    // Every temporary went back to the pool, the spare included.
    EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
    // DoRender also lets go of the scene texture, so Prepare has to run again before the next
    // render.
    EXPECT_EQ(nullptr, filters.GetFirstTexture());
}

// On a device whose render targets are upside down the chain's textures are marked flipped, so
// each filter (and the blit) samples them the right way up; with GL conventions nothing changes.
std::vector<float> s_SourceTexelY;
// The sign of the vertical texel size carries the flip mark: positive for an unflipped source,
// negative for a flipped one.
void RecordTexel(void*, RenderTexture* source, RenderTexture*) { s_SourceTexelY.push_back(source ? source->GetTexelSizeY() : 0.0f); }

TEST_F(ImageFiltersTest, ChainTexturesAreMarkedFlippedWhereTargetsFlip)
{
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    // GL conventions first: the pool hands the same textures to the second round.
    for (bool glConventions : {true, false})
    {
        SCOPED_TRACE(glConventions ? "GL conventions" : "flipped targets");
        // Both flags change together so that the device description stays consistent within a
        // round. Since textures are reused, a mark set only when a texture is created would fail
        // in the second round.
        caps.isGLES = caps.usesOpenGLConventions = glConventions;
        ImageFilters filters;
        for (const char* name : {"A", "B"})
        {
            ImageFilterEntry e = Entry(name, 0);
            e.callback = &RecordTexel;
            filters.AddImageFilter(e);
        }
        filters.Prepare(false, false, 1);
        ASSERT_NE(nullptr, filters.GetFirstTexture());
        // The vector is shared by both rounds; without the clear the second would hold four values
        // instead of two.
        s_SourceTexelY.clear();
        filters.DoRender(nullptr, false, false, false, false);
        ASSERT_EQ(2u, s_SourceTexelY.size());
        // The two values come from the scene texture and from the spare, so both textures of the
        // chain are checked for the mark.
        for (float y : s_SourceTexelY)
            EXPECT_EQ(glConventions, y > 0.0f) << y;
    }
}

TEST_F(ImageFiltersTest, ASingleFilterTakesNoSpare)
{
    ImageFilters filters;
    filters.AddImageFilter(Entry("only", 0));
    const int32_t created = GetTempBufferPool().GetCreatedCount();
    filters.Prepare(false, false, 1);
    RenderTexture* scene = filters.GetFirstTexture();
    filters.DoRender(nullptr, false, false, false, false);
    ASSERT_EQ(1u, s_Calls.size());
    EXPECT_EQ(scene, s_Calls[0].source);
    EXPECT_EQ(nullptr, s_Calls[0].destination);
    // The pool may serve the scene texture from an earlier return, so zero or one creation is
    // accepted. Two would mean that a spare had been made as well.
    EXPECT_LE(GetTempBufferPool().GetCreatedCount() - created, 1);
}

// The second texture is the opaque chain's output: a camera without opaque filters does not
// take (and make and clear) a second screen-size texture each frame.
TEST_F(ImageFiltersTest, TheSecondTextureIsTakenOnlyForOpaqueFilters)
{
    {
        ImageFilters filters;
        filters.AddImageFilter(Entry("final", 0));
        filters.Prepare(false, false, 1);
        EXPECT_NE(nullptr, filters.GetFirstTexture());
        EXPECT_EQ(nullptr, filters.GetSecondTexture());
        EXPECT_EQ(1u, GetTempBufferPool().GetInUseCount());
        filters.DoRender(nullptr, false, false, false, false);
        EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
    }
    // The block above recorded one call, which would shift the indices checked below.
    s_Calls.clear();
    ImageFilters filters;
    filters.AddImageFilter(Entry("opaque", 0, false, true));
    filters.AddImageFilter(Entry("final", 1));
    filters.Prepare(false, false, 1);
    RenderTexture* scene = filters.GetFirstTexture();
    RenderTexture* second = filters.GetSecondTexture();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(scene, second);
    // The second texture receives colour from the opaque chain and is made without a depth buffer.
    EXPECT_EQ(0, second->GetDepthFormat());
    // The third flag selects the opaque filters. They run first, from the scene into the second
    // texture; the final filters then start from the second texture instead of the scene. Swapping
    // the two calls would break this hand-over.
    filters.DoRender(nullptr, false, true, false, false);
    filters.DoRender(nullptr, false, false, false, false);
    ASSERT_EQ(2u, s_Calls.size());
    EXPECT_EQ("opaque", s_Calls[0].filter);
    EXPECT_EQ(scene, s_Calls[0].source);
    EXPECT_EQ(second, s_Calls[0].destination);
    EXPECT_EQ("final", s_Calls[1].filter);
    EXPECT_EQ(second, s_Calls[1].source);
    EXPECT_EQ(nullptr, s_Calls[1].destination);
    EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
}

TEST_F(ImageFiltersTest, AFilterToLowDynamicRangeSwitchesTheRestOfTheChain)
{
    ImageFilters filters;
    filters.AddImageFilter(Entry("A", 0));
    // B is the entry marked as converting to low dynamic range. Plain ping-pong would have it
    // write back into the half-float scene texture; instead it gets an ARGB32 target, which C then
    // reads.
    filters.AddImageFilter(Entry("B", 1, true));
    filters.AddImageFilter(Entry("C", 2));
    filters.Prepare(false, true, 1);
    filters.DoRender(nullptr, false, false, false, true);
    ASSERT_EQ(3u, s_Calls.size());
    EXPECT_EQ(kRTFormatARGBHalf, s_Calls[0].destination->GetColorFormat());
    EXPECT_EQ(kRTFormatARGB32, s_Calls[1].destination->GetColorFormat());
    EXPECT_EQ(s_Calls[1].destination, s_Calls[2].source);
    EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
}

TEST_F(ImageFiltersTest, ForcedTargetWithoutFiltersIsCopiedByTheBlit)
{
    ImageFilters filters;
    // The first flag forces a scene texture even though no filter asks for one. DoRender then has
    // to copy it to the destination itself, which is why a blit is attempted.
    filters.Prepare(true, false, 1);
    ASSERT_NE(nullptr, filters.GetFirstTexture());
    RenderTexture* destination = GetTempBufferPool().GetTempBuffer(64, 32, 0, 0, 0);
    filters.DoRender(destination, true, false, false, false);
    EXPECT_EQ(destination, filters.GetFinalOutput());
    // No blit shader in this fixture: reported, nothing drawn.
    EXPECT_EQ(1, LogCount("Unable to use Blit. Shader is not yet initialized!"));
}

TEST_F(ImageFiltersTest, BlitReportsBadPassesAndCopiesTheTargetWithoutSource)
{
    auto* shader = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(shader->GetInstanceID());
    // Two passes make the valid pass numbers 0 and 1, so 3 is out of range and -1, which asks for
    // the whole material, gives two draws.
    shader->SetScript("Shader \"Test/TwoPasses\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false);
    auto* material = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(material->GetInstanceID());
    material->SetName("Twice");
    material->SetShader(shader);
    RenderTexture* target = GetTempBufferPool().GetTempBuffer(16, 16, 0, 0, 0);

    // Counts are compared with a starting value, so draws made earlier in the test do not matter.
    const size_t drawsBefore = m_Device.draws.size();
    BlitWithMaterial(nullptr, target, material, 3, true);
    EXPECT_EQ(1, LogCount("Invalid pass number (3) for Graphics.Blit. Material=Twice, npasses=2"));
    EXPECT_EQ(drawsBefore, m_Device.draws.size());

    BlitWithMaterial(nullptr, target, material, -1, true);
    EXPECT_EQ(drawsBefore + 2, m_Device.draws.size());

    const size_t logBefore = m_Device.log.size();
    // With a null source the device grabs the current target into the destination. The log is
    // searched from its earlier size on, so an older grab cannot satisfy the check.
    BlitCopy(nullptr, target);
    bool grabbed = false;
    for (size_t i = logBefore; i < m_Device.log.size(); ++i)
        grabbed = grabbed || m_Device.log[i] == "GrabIntoRenderTexture";
    EXPECT_TRUE(grabbed);
}
bool OffsetCameraRect(float& x, float& y, float& width, float& height)
{
    // The fractions tell rounding modes apart: 2.4 must become 2 and 3.6 must become 4, so neither
    // truncation nor rounding up passes.
    x = 2.4f;
    y = 3.6f;
    width = 40.2f;
    height = 40.0f;
    return true;
}

// Without a source the copy takes the current target: the destination's full size, or the
// camera's pixel rectangle in whole pixels, never more than the destination holds.
TEST_F(ImageFiltersTest, CopyingTheTargetTakesTheCameraRectangleClippedToTheDestination)
{
    RenderTexture* target = GetTempBufferPool().GetTempBuffer(16, 16, 0, 0, 0);
    struct Case
    {
        CameraPixelRectQuery query;
        RectInt expected;
    };
    // The 40-pixel rectangle is cut to the destination's 16 x 16. The offset is not taken off the
    // size: with x = 2 the width is still 16, not 14.
    const Case cases[] = {{nullptr, {0, 0, 16, 16}}, {&OffsetCameraRect, {2, 4, 16, 16}}};
    for (const Case& c : cases)
    {
        SetCameraPixelRectQuery(c.query);
        m_Device.grabs.clear();
        BlitCopy(nullptr, target);
        // The query is reset before the assertion, because a failing ASSERT leaves the test at
        // once and would leave the query installed.
        SetCameraPixelRectQuery(nullptr);
        ASSERT_EQ(1u, m_Device.grabs.size());
        EXPECT_EQ(c.expected.x, m_Device.grabs[0].x);
        EXPECT_EQ(c.expected.y, m_Device.grabs[0].y);
        EXPECT_EQ(c.expected.width, m_Device.grabs[0].width);
        EXPECT_EQ(c.expected.height, m_Device.grabs[0].height);
    }
}
} // namespace

// On Mesa: pixels flow through a chain of two copying filters (skipped without an EGL display).
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "TestSupport/GfxDevice/MesaDevice.h"

namespace
{
// Records like Record but also copies, so the order of the calls and the resulting pixels can be
// checked in one run.
void CopyFilter(void*, RenderTexture* source, RenderTexture* destination)
{
    s_Calls.push_back(Call{"copy", source, destination});
    BlitCopy(source, destination);
}

class ImageFiltersMesaTest : public ImageFiltersTest
{
protected:
    void SetUp() override
    {
        // GoogleTest calls TearDown even when SetUp skips or fails. The base part is therefore set
        // up first and can be undone unconditionally, while m_Started guards the Mesa part.
        ImageFiltersTest::SetUp();
        if (!MesaDevice::Available())
            GTEST_SKIP() << "no EGL display can be created on this machine: image tests skipped";
        ASSERT_TRUE(m_Mesa.Create());
        // The previous mapper is kept so that TearDown can put it back. The new one offers the
        // built-in copy shader under its name, which BlitCopy needs in order to draw.
        m_SavedMapper = GetManagerRegistry().Get(kScriptMapperSlot);
        auto* mapper = static_cast<ScriptMapper*>(ClassRegistry::CreateObject(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(mapper->GetInstanceID());
        auto* blit = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(blit->GetInstanceID());
        blit->SetScript(Shaders::GetBuiltinShaderText("Hidden/BlitCopy"), false);
        mapper->AddShader(blit, "Hidden/BlitCopy");
        GetManagerRegistry().Set(kScriptMapperSlot, mapper);
        // Set last, so TearDown does not restore a mapper slot that was not replaced.
        m_Started = true;
    }
    void TearDown() override
    {
        if (m_Started)
        {
            // Everything that uses the device goes before its targets do: pooled textures, then
            // the blit material, which is destroyed while the getter can still return it, and then
            // the mapper.
            GetTempBufferPool().ReleaseAllTempBuffers();
            if (Material* m = GetBlitCopyMaterial())
                DestroyObjectImmediate(m);
            ReleaseBlitCopyMaterial();
            GetManagerRegistry().Set(kScriptMapperSlot, m_SavedMapper);
            m_Mesa.DestroyTargets();
        }
        // The base teardown runs between DestroyTargets and Shutdown, so the Mesa device still
        // exists while the base fixture cleans up. The saved capabilities are restored last.
        ImageFiltersTest::TearDown();
        if (m_Started)
        {
            m_Mesa.Shutdown();
            *GetGraphicsCapabilities() = m_SavedCaps;
        }
    }
    MesaDevice m_Mesa;
    Object* m_SavedMapper = nullptr;
    bool m_Started = false;
};

TEST_F(ImageFiltersMesaTest, TheSceneReachesTheDestinationThroughTheChain)
{
    GetGraphicsCaps().npotRenderTextureSupport = 1;
    ImageFilters filters;
    for (int i = 0; i < 2; ++i)
    {
        // Positions 0 and 1 give the path scene, spare, destination.
        ImageFilterEntry e = Entry("copy", i);
        e.callback = &CopyFilter;
        filters.AddImageFilter(e);
    }
    filters.Prepare(false, false, 1);
    RenderTexture* scene = filters.GetFirstTexture();
    ASSERT_NE(nullptr, scene);
    ASSERT_TRUE(RenderTexture::SetActive(scene));
    const float red[4] = {1, 0, 0, 1};
    m_Mesa->Clear(kGfxClearColor, red, 1.0f, 0);

    RenderTexture* destination = GetTempBufferPool().GetTempBuffer(64, 32, 0, kRTFormatARGB32, 0);
    ASSERT_NE(nullptr, destination);
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    const float blue[4] = {0, 0, 1, 1};
    // The destination starts blue and the scene red, so a chain that did not reach the destination
    // would leave blue and fail the check.
    m_Mesa->Clear(kGfxClearColor, blue, 1.0f, 0);

    filters.DoRender(destination, false, false, false, false);
    ASSERT_EQ(2u, s_Calls.size());
    EXPECT_EQ(destination, s_Calls[1].destination);
    // The filters change the active target, so the destination is made active again before the
    // pixels are read.
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    const std::vector<uint8_t> px = m_Mesa.ReadBack(64, 32);
    ASSERT_EQ(size_t(64 * 32 * 4), px.size());
    // Samples the first pixel, the one at row 16, column 32 (index 1056), and the last (index
    // 2047). With four bytes per pixel, offset 0 is red and offset 2 is blue.
    for (size_t i : {size_t(0), size_t(64 * 16 + 32), size_t(64 * 32 - 1)})
    {
        EXPECT_EQ(255, px[i * 4]) << i;
        EXPECT_EQ(0, px[i * 4 + 2]) << i;
    }
    // Deactivates the destination before TearDown releases the pool that holds it.
    RenderTexture::SetActive(nullptr);
}
} // namespace
