// The overlay shown while the game loads or switches scenes: a random owned cabbie's portrait
// (faded in once the first frames have passed and the picture arrived) and, when loading takes
// longer than 3 seconds, the download progress with a percentage. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
struct SlidingFillBar;
using Vantix::Ref;
using Vantix::StringRef;

// Marks what the loading screen spawns (tap effects), so a new show clears it.
struct LoadingSpawn : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LoadingSpawn);
    VANTIX_FIELD(ZavelEngine::Vector3, targetPosition);
};

struct LoadingScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LoadingScreen);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, tapEffectPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animatorB);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animatorA);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, progressGroup);
    VANTIX_FIELD(Ref<SlidingFillBar>, progressBar);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, percentText);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, placeholderSprite);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, portraitGroup);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, prestigeObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, markedObject);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, progressCaption);

    VANTIX_FIELD(float, speedA, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(float, speedB, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, basePortraitScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, loadingTimer, Vantix::kFieldNotSerialized) = 0.0f; // seconds
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, portraitLoaded, Vantix::kFieldNotSerialized) = false;
    // The flow's scene loads met during this loading phase, and the most of them done so far.
    VANTIX_FIELD(Vantix::ListRef<Ref<System::Object>>, loadsSeen, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, sceneProgress, Vantix::kFieldNotSerialized) = 0.0f;

    static constexpr int32_t kFadeInFrames = 3;
    static constexpr float kProgressDelay = 3.0f; // seconds of loading before the progress shows
    static constexpr const char* kShowCondition = "loadingScreenMarked";
    static constexpr const char* kLoadingCondition = "loading";
    static constexpr const char* kLoadingDoneCondition = "loadingDone";
    static constexpr const char* kLoadingShownCondition = "loadingShown";
    static constexpr const char* kPercentKey = "loading.percent";
    static constexpr const char* kCaptionKey = "loading.caption";

    void Awake();
    void Start();
    void OnEnable();
    void Show();
    void ChooseCabbie();
    void ShowAnotherCabbie() { ChooseCabbie(); }
    void OnLoadingHidden();
    void OnTap(Ref<System::Object> target);
    void Update();
    void OnPortraitLoaded();
    void TryFadeIn();
    void ShowProgress(float x);

    // The frames counted since the program started, shared by every instance (tests reset it).
    static int32_t& FramesCounted();
    // What the bar follows: the asset bundle download's progress once one started, else the
    // scene loads of this loading phase (TrackSceneLoads).
    float LoadingProgress();
    // Takes in the loads the flow's current states have under way and returns the share of them
    // done (each load by its own progress); it never goes back within a phase.
    float TrackSceneLoads();
    void ForgetSceneLoads();
    // A load whose scene waits for activation stops at this progress.
    static constexpr float kLoadedProgress = 0.9f;
};
} // namespace Game
