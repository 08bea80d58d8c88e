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

namespace Game
{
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
    // The bar's fill: its x scale is the progress (0..1).
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, progressFill);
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
    // The download progress the bar follows: the asset bundle download's, 0 before one started.
    static float DownloadProgress();
};
} // namespace Game
