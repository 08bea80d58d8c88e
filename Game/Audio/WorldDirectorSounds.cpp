// The world director's sounds of the street: ambient effects at random intervals, pairs of
// reactions when something happens, and a district's jingle. The effect ids and their timing come
// from the audio settings of the master data (GameAudioSettings).
#include "Game/World/WorldDirector.h"
#include "Game/World/WorldComponents.h"

#include <algorithm>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Components/CameraController.h"
#include "Game/Core/GameClock.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"

namespace Game
{
namespace
{
Ref<GameAudioSettings> Settings()
{
    return Vantix::CheckNotNull(Singleton<MasterDataManager>::GetInstance()->GetData()->GetAudioSettings().Get());
}

void PlayEffect(StringRef effectId, float volume)
{
    if (Ref<SoundEffects> sound = SoundEffects::FindLoaded(); sound.Get() != nullptr)
        sound->Play(effectId, volume);
}

float EffectVolume(StringRef effectId)
{
    Ref<SoundEffects> sound = SoundEffects::FindLoaded();
    return sound.Get() != nullptr ? sound->GetEffectVolume(effectId) : 0.0f;
}

// The camera is idle (not zoomed in on something) or there is no camera controller to zoom.
bool CameraIdle()
{
    Ref<ZavelEngine::Camera> main = ZavelEngine::Camera::get_main();
    Ref<CameraController> controller = ZavelEngine::Object::OperatorBool(main) ? main->GetComponent<CameraController>() : nullptr;
    return !ZavelEngine::Object::OperatorBool(controller) || !controller->IsInMode();
}
} // namespace

void WorldDirector::ResetAmbientTimer()
{
    Ref<GameAudioSettings> audio = Settings();
    ambientInterval = GameClock::Truncate(static_cast<double>(ZavelEngine::Random::Range(audio->ambientIntervalMin, audio->ambientIntervalMax)) * 1000.0);
    ambientElapsed = 0;
}

void WorldDirector::TickAmbient(float dt)
{
    // A long frame counts one second at most, an empty one a millisecond.
    ambientElapsed += GameClock::Truncate(static_cast<double>(std::clamp(dt * 1000.0f, 1.1f, 1000.0f)));
    if (ambientElapsed <= ambientInterval)
        return;
    ResetAmbientTimer();
    ListRef<StringRef> effects = Settings()->ambientEffects;
    if (effects.Get() != nullptr && effects->Count() > 0)
        PlayEffect(effects->At(ZavelEngine::Random::RangeInt(0, effects->Count())), -1.0f);
}

void WorldDirector::PlayReaction(bool forceScale) { PlayReactionPair(forceScale || CameraIdle()); }

void WorldDirector::PlayReactionPair(bool scale)
{
    Ref<GameAudioSettings> audio = Settings();
    // Data without the list has no reactions.
    ListRef<StringRef> reactions = audio->reactionEffects;
    if (reactions.Get() == nullptr || reactions->Count() < 4)
        return;
    // Neither of the last two again, and the pair's two apart.
    if (reactionCandidates.Get() == nullptr)
        reactionCandidates = Vantix::New<Vantix::List<StringRef>>();
    reactionCandidates->Clear();
    for (StringRef id : *reactions)
        if (!System::String::Equals(id.Get(), lastReaction1.Get()) && !System::String::Equals(id.Get(), lastReaction2.Get()))
            reactionCandidates->Add(id);
    if (reactionCandidates->Count() < 2)
        return; // a list that repeats its ids
    const float factor = scale ? audio->reactionVolumeFactor : 1.0f;
    const int32_t first = ZavelEngine::Random::RangeInt(0, reactionCandidates->Count());
    StringRef firstId = reactionCandidates->At(first);
    reactionCandidates->RemoveAt(first);
    PlayEffect(firstId, EffectVolume(firstId) * factor);
    StringRef secondId = reactionCandidates->At(ZavelEngine::Random::RangeInt(0, reactionCandidates->Count()));
    StartCoroutine(PlayReactionLater(secondId, audio->reactionVolume * factor));
    lastReaction1 = firstId;
    lastReaction2 = secondId;
}

Ref<Vantix::Iterator> WorldDirector::PlayReactionLater(StringRef effectId, float volume)
{
    co_yield Vantix::New<ZavelEngine::WaitForSeconds>(Settings()->reactionDelay);
    PlayEffect(effectId, volume);
}

StringRef WorldDirector::PickDistrictEffect(StringRef districtId)
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    Ref<DistrictDefinition> district;
    const int32_t group = districtId.Get() != nullptr && data->GetDistrictDefinitions()->TryGetValue(districtId, district) ? district->musicSet : 1;
    DictionaryRef<int32_t, ListRef<StringRef>> sets = Vantix::CheckNotNull(data->GetAudioSettings().Get())->musicSets;
    ListRef<StringRef> effects;
    if (sets.Get() == nullptr || !sets->TryGetValue(group, effects))
        return Vantix::Str("");
    return effects->At(ZavelEngine::Random::RangeInt(0, effects->Count()));
}
} // namespace Game
