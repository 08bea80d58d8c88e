/*
 * Checks two pieces of process-wide state: the slots where modules publish their interfaces, and
 * the cached active color space. The slots are filled with fake pointers, read back and cleared.
 * The color space tests drive a graphics hook through s_SRGB and compare a fresh query with the
 * cached answer, which changes only when a query finds player settings.
 */
#include <gtest/gtest.h>

#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

using namespace input_test;

namespace
{
// Makes a distinct non-null pointer for each n above 0, for example address 48 for 3. It points to
// no object, so it may be compared but never used.
template<class T> T* Fake(uintptr_t n) { return reinterpret_cast<T*>(n * 16); }

TEST(ModuleInterfaceRegistry, EachSlotHoldsItsModuleUntilCleared)
{
    // A module registers, every getter sees it, cleanup clears it; slots do not share storage.
    SetIEnlighten(Fake<IEnlighten>(1));
    SetIMGUI(Fake<IIMGUI>(2));
    SetITextRendering(Fake<TextRendering::ITextRendering>(3));
    SetIRaycast(Fake<IRaycast>(4));
    SetITerrainManager(Fake<ITerrainManager>(5));
    SetITerrainPhysics(Fake<ITerrainPhysics>(6));
    SetIParticleSystem(Fake<IParticleSystem>(7));
    // Read back only after all seven are set, so two slots sharing storage would show the later
    // value.
    EXPECT_EQ(GetIEnlighten(), Fake<IEnlighten>(1));
    EXPECT_EQ(GetIMGUI(), Fake<IIMGUI>(2));
    EXPECT_EQ(GetITextRendering(), Fake<TextRendering::ITextRendering>(3));
    EXPECT_EQ(GetIRaycast(), Fake<IRaycast>(4));
    EXPECT_EQ(GetITerrainManager(), Fake<ITerrainManager>(5));
    EXPECT_EQ(GetITerrainPhysics(), Fake<ITerrainPhysics>(6));
    EXPECT_EQ(GetIParticleSystem(), Fake<IParticleSystem>(7));

    // The slots outlive the test, so leaving the fakes in place would hand later code pointers to
    // nothing.
    SetIEnlighten(nullptr);
    SetIMGUI(nullptr);
    SetITextRendering(nullptr);
    SetIRaycast(nullptr);
    SetITerrainManager(nullptr);
    SetITerrainPhysics(nullptr);
    SetIParticleSystem(nullptr);
    EXPECT_EQ(GetIEnlighten(), nullptr);
    EXPECT_EQ(GetIMGUI(), nullptr);
    EXPECT_EQ(GetITextRendering(), nullptr);
    EXPECT_EQ(GetIRaycast(), nullptr);
    EXPECT_EQ(GetITerrainManager(), nullptr);
    EXPECT_EQ(GetITerrainPhysics(), nullptr);
    EXPECT_EQ(GetIParticleSystem(), nullptr);

    // The interfaces without an implementation here.
    EXPECT_EQ(GetCullingModule(), nullptr);
    EXPECT_EQ(GetStereoDeviceModule(), nullptr);
    EXPECT_EQ(GetFrameTimingModule(), nullptr);
    EXPECT_EQ(GetAudioResumeModule(), nullptr);
    EXPECT_EQ(GetNetworkViewStateModule(), nullptr);
    for (int request : {0, 1, 2})
        EXPECT_EQ(FilterPauseRequest(request), request);
}

// Read by the hook at each call. A lambda without captures can reach it because it is static, so a
// test changes the answer without installing the hook again.
bool s_SRGB = false;

class ModuleInterfaceColorSpaceTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        ResetActiveColorSpaceCache();
        SetPlayerSettingsGraphicsHooks({nullptr, [] { return s_SRGB; }});
    }
    void TearDown() override
    {
        // Default hooks replace the test's own, and the cached answer is then dropped so it cannot
        // reach the next test.
        SetPlayerSettingsGraphicsHooks(PlayerSettingsGraphicsHooks());
        ResetActiveColorSpaceCache();
        ManagerTest::TearDown();
    }
};

TEST_F(ModuleInterfaceColorSpaceTest, CacheFollowsTheLastAnswerWithSettings)
{
    // -1 means that there is no answer yet; without player settings a query returns it too.
    EXPECT_EQ(GetCachedActiveColorSpace(), -1);
    EXPECT_EQ(GetActiveColorSpace(), -1);
    EXPECT_EQ(GetCachedActiveColorSpace(), -1);

    PlayerSettings* settings = Make<PlayerSettings>();
    settings->m_ActiveColorSpace = 1;
    GetManagerRegistry().Set(kPlayerSettingsSlot, settings);
    s_SRGB = false;
    EXPECT_EQ(GetActiveColorSpace(), 0); // no sRGB support: gamma whatever the settings say
    EXPECT_EQ(GetCachedActiveColorSpace(), 0);
    s_SRGB = true;
    EXPECT_EQ(GetCachedActiveColorSpace(), 0); // only a query refreshes the cache
    EXPECT_EQ(GetActiveColorSpace(), 1);
    EXPECT_EQ(GetCachedActiveColorSpace(), 1);

    // Settings gone: -1 again, and the cache keeps its last answer.
    GetManagerRegistry().Set(kPlayerSettingsSlot, nullptr);
    // The query fails but does not overwrite the cache, so the two functions disagree from here
    // on. The settings object itself lives until TearDown.
    EXPECT_EQ(GetActiveColorSpace(), -1);
    EXPECT_EQ(GetCachedActiveColorSpace(), 1);
}
}
