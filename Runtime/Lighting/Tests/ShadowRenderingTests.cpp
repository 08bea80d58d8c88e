// The camera's shadow-map cache over the temporary pool: one record per light, every texture back
// in the pool when the camera finishes.
#include "Runtime/Lighting/ShadowRendering.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Textures/RenderTexture.h"

TEST_F(LightingTest, ShadowMapCacheKeepsTheFirstMapOfALightAndReturnsAllToThePool)
{
    GetGraphicsCaps().supportsRenderTextures = true;
    TempBufferPool& pool = GetTempBufferPool();
    pool.ReleaseAllTempBuffers();
    const size_t inUse = pool.GetInUseCount(), free = pool.GetFreeCount();
    RenderTexture* first = pool.GetTempBuffer(64, 64, kDepthFormat24, kRTFormatARGB32, 0);
    RenderTexture* second = pool.GetTempBuffer(64, 64, kDepthFormat24, kRTFormatARGB32, 0);
    RenderTexture* screen = pool.GetTempBuffer(32, 32, kDepthFormatNone, kRTFormatARGB32, 0);
    ASSERT_TRUE(first && second && screen);

    CameraShadowMapCache cache;
    cache.Insert(7, first);
    cache.Insert(7, second); // a second pass asking for light 7 finds the first map
    cache.Keep(screen);
    EXPECT_EQ(cache.Find(7), first);
    EXPECT_EQ(cache.Find(8), nullptr);
    EXPECT_EQ(cache.GetHeldCount(), 3u);

    cache.Release(first); // collected: the map goes back before the camera ends
    EXPECT_EQ(cache.Find(7), nullptr);
    EXPECT_EQ(pool.GetInUseCount(), inUse + 2);
    cache.Clear();
    EXPECT_EQ(cache.GetHeldCount(), 0u);
    EXPECT_EQ(pool.GetInUseCount(), inUse);
    EXPECT_EQ(pool.GetFreeCount(), free + 3);
    EXPECT_FALSE(LogContains("not gotten as a temp buffer"));
    pool.ReleaseAllTempBuffers();
}
