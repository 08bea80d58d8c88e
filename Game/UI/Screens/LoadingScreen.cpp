/*
 * Runs the loading overlay from one show to the next. Start, and later OnEnable, lead to Show,
 * which resets the progress, picks a cabbie and requests its picture; the picture's callback and
 * the frame count then meet in TryFadeIn. Update polls the flow's loading condition, times the
 * loading and feeds the bar from the bundle download or the scene loads. OnLoadingHidden ends a
 * show: it lets the portrait go and sets dirty, without which the next OnEnable would skip Show.
 * The frame count and the first-update flag are static and outlive an instance.
 */
#include "Game/UI/Screens/LoadingScreen.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/Input/InputUtil.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Server/AssetBundleService.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace SN = ScreenNames;
namespace ZE = ZavelEngine;
using Vantix::Str;

namespace
{
// Static, so the two timing lines are logged once per run even if the screen is created again.
bool s_FirstUpdateLogged = false;
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
} // namespace

int32_t& LoadingScreen::FramesCounted()
{
    static int32_t s_Frames = 0;
    return s_Frames;
}

float LoadingScreen::LoadingProgress()
{
    // Called even while the download drives the bar, so scene loads that start and finish
    // meanwhile are still recorded for the share.
    const float scenes = TrackSceneLoads();
    Ref<AssetBundleService> bundles = Singleton<AssetBundleService>::GetInstance();
    // The download's progress only while it runs: one that ended (with nothing to fetch, too)
    // leaves the bar to the scene loads.
    return bundles.Get() != nullptr && bundles->IsStarted() && !bundles->IsDone() ? bundles->Progress() : scenes;
}

// Averages the loads seen so far, each counting from 0 to 1. With one load done and one at 0.45,
// the second counts 0.45 / 0.9 = 0.5 and the share is 1.5 / 2 = 0.75. If a third then joins at 0,
// the share drops to 0.5 but 0.75 is still returned.
float LoadingScreen::TrackSceneLoads()
{
    Ref<FlowController> flow = Flow();
    Ref<FlowSceneOps> ops = flow->Ops();
    if (ops.Get() == nullptr)
        return sceneProgress;
    if (loadsSeen.Get() == nullptr)
        loadsSeen = Vantix::New<Vantix::List<Ref<System::Object>>>();
    for (const Ref<FlowStateMachine>& machine : *flow->Machines())
    {
        if (machine.Get() == nullptr || machine->current.Get() == nullptr)
            continue;
        // A load stays in the list after its state is left, so finished work keeps counting; the
        // Contains test stops the per-frame polling from adding it twice.
        for (const Ref<FlowScene>& scene : *machine->current->scenes)
            if (scene.Get() != nullptr && scene->load.Get() != nullptr && !loadsSeen->Contains(scene->load))
                loadsSeen->Add(scene->load);
    }
    // Returning here also avoids a division by zero below.
    if (loadsSeen->Count() == 0)
        return sceneProgress;
    float done = 0.0f;
    for (const Ref<System::Object>& load : *loadsSeen)
        done += ops->IsDone(load) ? 1.0f : ZE::Mathf::Clamp01(ops->Progress(load) / kLoadedProgress);
    const float share = done / static_cast<float>(loadsSeen->Count());
    // A load that joins late must not move the bar back.
    if (share > sceneProgress)
        sceneProgress = share;
    return sceneProgress;
}

// Both parts are reset together: a sceneProgress left over from the last phase would hold the next
// bar at its old height.
void LoadingScreen::ForgetSceneLoads()
{
    if (loadsSeen.Get() != nullptr)
        loadsSeen->Clear();
    sceneProgress = 0.0f;
}

void LoadingScreen::Awake()
{
    GameLog::Info(Vantix::Format("Loading screen awake at {0} ms", GameClock::ReadUtcMilliseconds()));
    // Taken before ChooseCabbie first scales the portrait. Each pick multiplies this base and not
    // the current scale, so the factors of successive cabbies do not pile up.
    basePortraitScale = portrait->get_transform()->get_localScale();
    loadingTimer = 0.0f;
}

void LoadingScreen::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    // The speeds must be read before Show, which writes them back to the animators.
    speedA = animatorA->get_speed();
    speedB = animatorB->get_speed();
    portrait->SetSprite(placeholderSprite);
    portraitGroup->set_alpha(FramesCounted() < kFadeInFrames ? 0.0f : 1.0f);
    if (ZE::Object::OperatorBool(progressGroup))
        progressGroup->SetActive(false);
    if (ZE::Object::OperatorBool(progressCaption))
        progressCaption->get_gameObject()->SetActive(false);
    Show();
}

void LoadingScreen::OnEnable()
{
    // On the first enable dirty is still false and Start does the showing; after that only a hide
    // that went through OnLoadingHidden brings Show back.
    if (!dirty)
        return;
    Show();
    dirty = false;
}

void LoadingScreen::Show()
{
    loadingTimer = 0.0f;
    ForgetSceneLoads();
    ChooseCabbie();
    animatorA->set_speed(speedA);
    animatorB->set_speed(speedB);
    // The true argument takes in inactive children too, so switched-off tap effects are cleared as
    // well.
    for (Ref<LoadingSpawn> spawned : *get_gameObject()->GetComponentsInChildren<LoadingSpawn>(true))
        ZE::Object::Destroy(spawned->get_gameObject().As<ZE::Object>());
    Ref<FlowController> flow = Flow();
    prestigeObject->SetActive(flow->GetCondition(Str(SN::kHudBlockedCondition)));
    // The mark is read first and then cleared, so it serves one show and must be set again for the
    // next.
    markedObject->SetActive(flow->GetCondition(Str(kShowCondition)));
    flow->SetCondition(Str(kShowCondition), false);
}

void LoadingScreen::ChooseCabbie()
{
    Ref<GameServices> services = Singleton<GameServices>::GetInstance();
    if (services.Get() == nullptr)
        return;
    cabbieId = System::String::Empty();
    Vantix::ListRef<Ref<CabbieHandle>> owned = Vantix::New<Vantix::List<Ref<CabbieHandle>>>();
    for (Ref<CabbieHandle> h : *services->GetCabbies()->GetAllHandles())
        if (services->GetCabbies()->IsOwned(h->GetId()))
            owned->Add(h);
    if (owned->Count() == 0)
        return; // a player without cabbies keeps the placeholder
    // The empty list has returned above, so there is at least one cabbie to pick.
    cabbieId = owned->Get(ZE::Random::RandomRangeInt(0, owned->Count()))->GetId();
    Ref<CabbieDefinition> def = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(cabbieId);
    const float s = def->imageScale;
    Ref<ZE::RectTransform> rect = portrait->get_transform().As<ZE::RectTransform>();
    // Depth keeps its base scale. The offset below is multiplied by the final scale so it grows
    // with the picture: base 2 and imageScale 0.5 give scale 1, so an offset of 10 moves the
    // portrait by 10; with imageScale 1 it would move by 20.
    const ZE::Vector3 scale(basePortraitScale.x * s, basePortraitScale.y * s, basePortraitScale.z);
    rect->set_localScale(scale);
    rect->set_anchoredPosition(ZE::Vector2(scale.x * (*def->imageOffsets)[0], scale.y * (*def->imageOffsets)[1]));
    // Reset before the request, so that a callback arriving at once is not overwritten and the
    // portrait stays hidden until its picture is in.
    portraitLoaded = false;
    portraitGroup->set_alpha(0.0f);
    Ref<LoadingScreen> self(this);
    ImageLoader::LoadCabbieImage(portrait, cabbieId, portrait, System::Delegate<void(ImageRef)>::From([self](ImageRef) {
                                     self->OnPortraitLoaded();
                                 }));
}

void LoadingScreen::OnPortraitLoaded()
{
    // The callback's reference keeps this object reachable but not its engine side, which may be
    // destroyed before the picture arrives; touching portraitGroup would then fail.
    if (!ZE::Object::OperatorBool(Ref<ZE::Object>(this)))
    {
        GameLog::Error(Str("The loading screen's portrait arrived after the screen was destroyed"));
        return;
    }
    portraitLoaded = true;
    TryFadeIn();
}

// Called from both the frame count and the picture callback, so whichever condition is met last
// shows the portrait. The alpha goes straight to 1.
void LoadingScreen::TryFadeIn()
{
    if (FramesCounted() >= kFadeInFrames && portraitLoaded)
        portraitGroup->set_alpha(1.0f);
}

void LoadingScreen::Update()
{
    if (!s_FirstUpdateLogged)
    {
        s_FirstUpdateLogged = true;
        GameLog::Info(Vantix::Format("Loading screen first update at {0} ms", GameClock::ReadUtcMilliseconds()));
        GameLog::Info(Vantix::Format("Loading screen first update {0} s after start",
                                     GameClock::MillisecondsToSeconds(GameClock::NowMilliseconds() - GameRoot::GetStartMilliseconds())));
    }
    // The count stops at kFadeInFrames, so from then on this block is skipped and the picture
    // callback alone triggers the fade-in.
    if (FramesCounted() < kFadeInFrames)
    {
        ++FramesCounted();
        TryFadeIn();
    }
    Ref<FlowController> flow = Flow();
    const bool loading = flow->GetCondition(Str(kLoadingCondition));
    // The timer stops when loading ends but goes back to zero only in Awake and Show, so several
    // loading phases within one show add up towards the delay.
    if (loading)
        loadingTimer += ZE::Time::get_deltaTime();
    // Polled before the delay has passed as well, so loads that finish in the first seconds are
    // already counted when the bar appears.
    const float progress = loading ? LoadingProgress() : 0.0f;
    if (!loading)
        ForgetSceneLoads();
    if (loading && loadingTimer > kProgressDelay)
        ShowProgress(progress);
    else
    {
        if (ZE::Object::OperatorBool(progressGroup) && progressGroup->get_activeSelf())
            progressGroup->SetActive(false);
        if (ZE::Object::OperatorBool(progressCaption) && progressCaption->get_gameObject()->get_activeSelf())
            progressCaption->get_gameObject()->SetActive(false);
    }
}

void LoadingScreen::ShowProgress(float x)
{
    if (!ZE::Object::OperatorBool(progressGroup) || !ZE::Object::OperatorBool(progressBar))
        return;
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    progressCaption->get_gameObject()->SetActive(true);
    progressCaption->SetText(texts->Get(Str(kCaptionKey)));
    progressGroup->SetActive(true);
    progressBar->SetFill(x);
    if (ZE::Object::OperatorBool(percentText))
    {
        Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
        (*pairs)[0] = Str(SN::kValueToken);
        (*pairs)[1] = texts->FormatShortDouble(true, 2, 7, false, static_cast<double>(x) * 100.0);
        percentText->SetText(texts->GetWithReplacements(Str(kPercentKey), pairs));
    }
}

void LoadingScreen::OnLoadingHidden()
{
    GameLog::Info(Str("Loading screen hidden"));
    Ref<FlowController> flow = Flow();
    flow->SetCondition(Str(kLoadingDoneCondition), true);
    flow->SetCondition(Str(kLoadingShownCondition), false);
    // Makes the next OnEnable run Show again.
    dirty = true;
    portraitLoaded = false;
    portraitGroup->set_alpha(0.0f);
    // The release uses the same image and id as the load. Emptying the id afterwards keeps a
    // second hide message from releasing the portrait twice.
    if (!System::String::IsNullOrEmpty(cabbieId.Get()))
    {
        ImageLoader::ReleaseCabbieImage(portrait, cabbieId);
        cabbieId = System::String::Empty();
    }
    // Last, once the portrait is let go: what the screens before the overlay used may go now.
    flow->TryUnloadUnusedAssets();
}

void LoadingScreen::OnTap(Ref<System::Object> target)
{
    if (target.Get() == nullptr || !ZE::Object::OperatorBool(tapEffectPrefab))
        return;
    Ref<FeedbackSettings> feedback = Singleton<MasterDataManager>::GetInstance()->GetData()->GetFeedbackSettings();
    // A setting of zero or less turns the tap effect off.
    if (feedback->GetTapEffectSetting() <= 0)
        return;
    const ZE::Vector2 p2 = InputUtil::GetPointerPosition();
    const ZE::Vector3 p(p2.x, p2.y, 0.0f);
    Ref<ZE::GameObject> clone = ZE::Object::Instantiate<ZE::GameObject>(tapEffectPrefab);
    Ref<ZE::Transform> t = clone->get_transform();
    t->set_position(p);
    Ref<LoadingSpawn> spawn = clone->GetComponent<LoadingSpawn>();
    if (ZE::Object::OperatorBool(spawn))
        spawn->targetPosition = ZE::Vector3(p.x, p.y + static_cast<float>(feedback->GetTapEffectOffset()), p.z);
    ZE::Vector3 s = t->get_localScale();
    // Shrinks the clone to a third of its prefab size on each axis.
    t->set_localScale(ZE::Vector3(s.x / 3.0f, s.y / 3.0f, s.z / 3.0f));
    // As a child of the screen, an effect that carries a LoadingSpawn is found and destroyed by
    // the next Show.
    t->SetParent(get_transform(), true);
}
} // namespace Game

VANTIX_DEFINE(Game::LoadingSpawn, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LoadingSpawn", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::LoadingScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LoadingScreen", Vantix::kTypePublic)
{
    VANTIX_METHOD(ShowAnotherCabbie);
    VANTIX_METHOD(OnLoadingHidden);
    VANTIX_METHOD(OnTap);
}
