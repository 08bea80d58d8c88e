// Sound effects by id over the engine's audio sources: table volumes, the player's volume
// percentages and pausing, and the static player that finds the component in the scene.
#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
class SoundEffectsTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        Ref<MasterDataManager> manager =
            Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Ref<AudioSettings> audio = Vantix::New<AudioSettings>();
        audio->effects = Vantix::New<Vantix::Dictionary<Vantix::StringRef, Ref<SoundEffectEntry>>>();
        Ref<SoundEffectEntry> tap = Vantix::New<SoundEffectEntry>();
        tap->clip = Vantix::Str("tap");
        tap->volume = 0.4f;
        audio->effects->Set(Vantix::Str("tap"), tap);
        manager->GetData()->audioSettings = audio;

        // The game tests carry no audio module: the sources stay unset here.
        m_Sound = Wrapper<ZE::GameObject>(MakeGameObject("audio"))->AddComponent<SoundEffects>();
    }
    void TearDown() override
    {
        LazyComponentSingleton<SoundEffects>::ClearInstance();
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    Ref<SoundEffects> m_Sound;
};

TEST_F(SoundEffectsTest, AMissingSourceIsAnErrorAndNotSilence)
{
    for (auto set : {&SoundEffects::SetEffectsVolume, &SoundEffects::SetMusicVolume, &SoundEffects::SetAmbientVolume})
        EXPECT_THROW(((*m_Sound).*set)(50), Vantix::ManagedException);
    EXPECT_THROW(m_Sound->PauseAll(), Vantix::ManagedException);
}

TEST_F(SoundEffectsTest, UnknownEffectsAndClipsPlayNothingAndTheTableGivesVolumes)
{
    m_Sound->CacheClips();
    EXPECT_FLOAT_EQ(m_Sound->GetEffectVolume(Vantix::Str("tap")), 0.4f);
    EXPECT_EQ(m_Sound->GetEffectVolume(Vantix::Str("none")), 0.0f);
    EXPECT_EQ(m_Sound->GetEffectVolume(nullptr), 0.0f);
    EXPECT_EQ(m_Sound->GetClip(Vantix::Str("tap")).Get(), nullptr) << "no clip of that name was set";
    EXPECT_EQ(m_Sound->GetClipLength(Vantix::Str("tap")), 0.0f);
    m_Log.messages.clear();
    m_Sound->Play(Vantix::Str("none"), -1);
    SoundEffectPlayer::Play(Vantix::Str("tap")); // found by type in the scene
    EXPECT_EQ(LazyComponentSingleton<SoundEffects>::GetInstance().Get(), m_Sound.Get());
    EXPECT_TRUE(m_Log.messages.empty());
}
} // namespace
