/*
 * Checks a pool of reusable render textures: how a requested size is settled, which requests are
 * refused, when a released texture is handed out again and when it is destroyed. The fixture gives
 * each test its own pool and answers the camera size query from a flag the test can change. Tests
 * request textures through Get, release them, then look at the texture, the pool's counts or the
 * device log. The last test works on the process-wide pool instead, through its create, find and
 * destroy functions.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
bool s_HasCamera = true;
// Writes a size even when it reports no camera, so a test that clears the flag shows that the pool
// goes by the return value.
bool CameraSize(int& w, int& h)
{
    w = 1023;
    h = 767;
    return s_HasCamera;
}

class TempBufferPoolTest : public RenderServicesTest
{
protected:
    void SetUp() override
    {
        RenderServicesTest::SetUp();
        s_HasCamera = true;
        SetTempBufferCameraSizeQuery(&CameraSize);
    }
    void TearDown() override
    {
        // Destroys the textures while the base fixture's services are still up, because m_Pool
        // itself is destructed only after TearDown.
        m_Pool.ReleaseAllTempBuffers();
        SetTempBufferCameraSizeQuery(nullptr);
        RenderServicesTest::TearDown();
    }
    RenderTexture* Get(int w, int h, uint32_t flags = 0, int aa = 1, int color = kRTFormatARGB32)
    {
        return m_Pool.GetTempBuffer(w, h, 0, color, flags, kTempReadWriteDefault, aa);
    }
    TempBufferPool m_Pool;
};

TEST_F(TempBufferPoolTest, SizesBelowOneComeFromTheCurrentCamera)
{
    struct Case { int w, h, expectedW, expectedH; };
    // One size below one is enough to take both from the camera: 256x0 becomes 1023x767, and
    // -3x100 loses its height of 100. Zero gives the full camera size and a negative size divides
    // it, rounding down: 1023 / 2 = 511, 767 / 2 = 383, 1023 / 3 = 341.
    const Case cases[] = {{-2, -2, 511, 383}, {0, 0, 1023, 767}, {256, 0, 1023, 767}, {-3, 100, 341, 767}};
    for (const Case& c : cases)
    {
        RenderTexture* rt = Get(c.w, c.h);
        ASSERT_NE(nullptr, rt) << c.w << "x" << c.h;
        EXPECT_EQ(c.expectedW, rt->GetDataWidth());
        EXPECT_EQ(c.expectedH, rt->GetDataHeight());
    }
    // The camera size is not square, so it cannot serve a cube.
    EXPECT_EQ(nullptr, Get(0, 0, kTempBufferCube));
    s_HasCamera = false;
    EXPECT_EQ(nullptr, Get(0, 64));
}

TEST_F(TempBufferPoolTest, InvalidRequestsGiveNull)
{
    struct Case { int w, h; uint32_t flags; int aa; };
    // The first three fail on the sample count, the last two on the cube's shape: 256x128 has
    // unequal sides and 96 is not a power of two.
    const Case cases[] = {{64, 64, 0, 3}, {64, 64, 0, 16}, {64, 64, 0, 0}, {256, 128, kTempBufferCube, 1}, {96, 96, kTempBufferCube, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(nullptr, Get(c.w, c.h, c.flags, c.aa)) << c.w << "x" << c.h << " aa " << c.aa;
    RenderTexture* cube = Get(128, 128, kTempBufferCube, 4);
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(kTexDimCUBE, cube->GetDimension());
    // The five refused requests did not advance the count.
    EXPECT_EQ(1, m_Pool.GetCreatedCount());
}

TEST_F(TempBufferPoolTest, ReleasedTexturesAreReusedOldestFirstByExactMatch)
{
    RenderTexture* a = Get(64, 32);
    RenderTexture* b = Get(64, 32);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(a, b);
    EXPECT_STREQ("TempBuffer 1 64x32", a->GetName());
    EXPECT_STREQ("TempBuffer 2 64x32", b->GetName());
    EXPECT_EQ(61, a->GetHideFlags());
    EXPECT_TRUE(a->IsCreated());
    m_Pool.ReleaseTempBuffer(a);
    m_Pool.ReleaseTempBuffer(b);
    EXPECT_EQ(2u, m_Pool.GetFreeCount());

    // Settings that differ never match.
    RenderTexture* other = Get(64, 32, kTempBufferDepthSurfaceExtra);
    EXPECT_NE(a, other);
    EXPECT_NE(b, other);
    EXPECT_TRUE(m_Pool.HasDepthSurfaceExtraFlag(other));
    EXPECT_NE(a, Get(64, 32, 0, 2));

    // Dirties a setting on the free texture, so the checks below show that reuse puts the defaults
    // back. Both a and b match the request; a wins because it was released first.
    a->GetSettings().m_WrapMode = 0;
    RenderTexture* again = Get(64, 32);
    EXPECT_EQ(a, again);
    EXPECT_STREQ("TempBuffer 1 64x32", again->GetName());
    EXPECT_EQ(1, again->GetSettings().m_WrapMode);
    EXPECT_EQ(0, again->GetSettings().m_Aniso);
    // The default format (7) resolves to the device's default and matches a texture made with it.
    EXPECT_EQ(b, Get(64, 32, 0, 1, kRTFormatDefault));
}

TEST_F(TempBufferPoolTest, TexturesToBeOverwrittenAreCreatedOnFirstUse)
{
    RenderTexture* rt = Get(64, 64, kTempBufferWillOverwrite);
    ASSERT_NE(nullptr, rt);
    EXPECT_FALSE(rt->IsCreated());
    EXPECT_TRUE(rt->GetSurfaceHint());
    // A reused texture takes the hint of the request that reuses it.
    m_Pool.ReleaseTempBuffer(rt);
    ASSERT_EQ(rt, Get(64, 64, 0));
    EXPECT_FALSE(rt->GetSurfaceHint());
}

// Reused for a request that overwrites it, a texture drops the contents of all its surfaces,
// the resolve target of an anti-aliased one included.
TEST_F(TempBufferPoolTest, AReuseThatOverwritesDiscardsEverySurface)
{
    GraphicsCapabilities& caps = GetGraphicsCaps();
    caps.hasMultiSample = true;
    caps.hasMultiSampleAutoResolve = false;
    caps.msaaSampleMaskLinear[kRTFormatARGB32] = caps.msaaSampleMaskSRGB[kRTFormatARGB32] = 0x1F;
    caps.msaaSampleMaskDepth[0] = 0x1F;
    // The log keeps growing through the test, so callers compare the count before and after a
    // request.
    auto discards = [&] {
        int n = 0;
        for (const std::string& call : m_Device.log)
            n += call == "DiscardContents" ? 1 : 0;
        return n;
    };
    struct Case { const char* name; int antiAliasing; int surfaces; };
    const Case cases[] = {{"plain", 1, 2}, {"anti-aliased", 4, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* rt = Get(64, 64, 0, c.antiAliasing);
        ASSERT_NE(nullptr, rt);
        ASSERT_TRUE(rt->IsCreated());
        ASSERT_EQ(c.antiAliasing > 1, rt->GetResolvedColorSurface() != nullptr);
        m_Pool.ReleaseTempBuffer(rt);
        const int before = discards();
        // Getting the same pointer back proves a reuse, so the new log entries come from the
        // discard and not from making a texture.
        ASSERT_EQ(rt, Get(64, 64, kTempBufferWillOverwrite, c.antiAliasing));
        EXPECT_EQ(before + c.surfaces, discards());
        m_Pool.ReleaseTempBuffer(rt);
        const int reused = discards();
        ASSERT_EQ(rt, Get(64, 64, 0, c.antiAliasing));
        EXPECT_EQ(reused, discards()) << "a request that reads the old contents keeps them";
    }
}

TEST_F(TempBufferPoolTest, FreeTexturesAgeOutAfterFifteenIdleFrames)
{
    RenderTexture* rt = Get(16, 16);
    // The ID is kept because the pointer must not be followed once the pool has destroyed the
    // texture.
    const int id = rt->GetInstanceID();
    m_Pool.ReleaseTempBuffer(rt);
    for (int frame = 1; frame <= 15; ++frame)
    {
        m_Pool.UpdateTempBuffers(15);
        ASSERT_NE(nullptr, Object::FindLiveObjectLocked(id)) << "destroyed after " << frame << " frames";
    }
    // Fifteen updates leave the texture alive and the sixteenth destroys it: the limit itself is
    // still allowed. With a limit of 0, as below, the first update is enough.
    m_Pool.UpdateTempBuffers(15);
    EXPECT_EQ(nullptr, Object::FindLiveObjectLocked(id));
    EXPECT_EQ(0u, m_Pool.GetFreeCount());

    RenderTexture* held = Get(16, 16);
    RenderTexture* freed = Get(16, 16);
    const int heldID = held->GetInstanceID(), freedID = freed->GetInstanceID();
    m_Pool.ReleaseTempBuffer(freed);
    m_Pool.UpdateTempBuffers(0);
    EXPECT_EQ(nullptr, Object::FindLiveObjectLocked(freedID));
    EXPECT_NE(nullptr, Object::FindLiveObjectLocked(heldID));
    // Unlike ageing, this also destroys textures that are still in use.
    m_Pool.ReleaseAllTempBuffers();
    EXPECT_EQ(nullptr, Object::FindLiveObjectLocked(heldID));
    EXPECT_EQ(0u, m_Pool.GetInUseCount());
}

TEST_F(TempBufferPoolTest, ForeignAndDoubleReleasesAreReportedAndIgnored)
{
    RenderTexture* rt = Get(8, 8);
    m_Pool.ReleaseTempBuffer(rt);
    m_Pool.ReleaseTempBuffer(rt);
    m_Pool.ReleaseTempBuffer(nullptr);
    // One message for the two calls above: the release of null adds none.
    EXPECT_EQ(1, LogCount("Attempting to release RenderTexture that were not gotten as a temp buffer"));
    EXPECT_EQ(1u, m_Pool.GetFreeCount());

    // A free texture destroyed elsewhere never matches again.
    DestroyObjectImmediate(rt);
    RenderTexture* fresh = Get(8, 8);
    ASSERT_NE(nullptr, fresh);
    // The count tells a new texture from the old one; comparing pointers would not, since the new
    // object may get the freed address.
    EXPECT_EQ(2, m_Pool.GetCreatedCount());
}
} // namespace

namespace
{
// The process's pool lives from the engine start-up to its shutdown; a fresh one numbers its
// first texture 1.
TEST_F(TempBufferPoolTest, TheProcessPoolExistsFromCreationToDestruction)
{
    // Clears a pool that earlier code in the process may have left, so the numbering below starts
    // at 1.
    DestroyTempBufferPool();
    EXPECT_EQ(FindTempBufferPool(), nullptr) << "none before the start-up";
    TempBufferPool* pool = CreateTempBufferPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(FindTempBufferPool(), pool);
    EXPECT_EQ(CreateTempBufferPool(), pool) << "made once";
    EXPECT_EQ(pool->GetFreeCount(), 0u);
    EXPECT_EQ(pool->GetInUseCount(), 0u);
    EXPECT_EQ(pool->GetCreatedCount(), 0);
    RenderTexture* first = pool->GetTempBuffer(16, 8, 0, kRTFormatARGB32, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "TempBuffer 1 16x8");

    DestroyTempBufferPool();
    EXPECT_EQ(FindTempBufferPool(), nullptr);
    DestroyTempBufferPool(); // a second time only clears the pointer
    EXPECT_EQ(FindTempBufferPool(), nullptr);
}
}
