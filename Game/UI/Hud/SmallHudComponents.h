// Small display components the screens share: a bar that fills by sliding under a mask, a
// three-state switch, a cabbie portrait, a group hidden by a flow condition, a badge placement,
// a progress bar, a text bound to a named value of the game services and a list of text rows.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace ZavelEngine
{
struct CanvasGroup;
}

namespace Game
{
// Shows `fill` of its width: the bar slides left by the part that is not filled.
struct SlidingFillBar : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SlidingFillBar);
    VANTIX_FIELD(float, width, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, startPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, fill, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, captured, Vantix::kFieldNotSerialized) = false;
    void Start() { Capture(); }
    void SetFill(float fraction);
    float GetFill() const { return fill; }

private:
    void Capture();
};

struct TriStateSwitch : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TriStateSwitch);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, firstObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, secondObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, thirdObject);
    void ShowFirst();
    void ShowSecond();
    void ShowThird();
};

// Holds its cabbie's portrait while it lives.
struct CabbiePortrait : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbiePortrait);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, image);
    VANTIX_FIELD(Vantix::StringRef, cabbieId) = Vantix::Str(kDefaultCabbieId);
    static constexpr const char* kDefaultCabbieId = "ann";
    void Start();
    void OnDestroy();
};

// Transparent while the condition holds.
struct ConditionHiddenGroup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConditionHiddenGroup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    static constexpr const char* kCondition = "hudHidden";
    void Update();
};

// Where a badge sits on a card and how large it is.
struct BadgePlacement : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BadgePlacement);
    VANTIX_FIELD(float, x) = 0.0f;
    VANTIX_FIELD(float, y) = 0.0f;
    VANTIX_FIELD(float, scale) = 1.0f;
    float GetX() const { return x; }
    float GetY() const { return y; }
    float GetScale() const { return scale; }
};

// Scenes attach it where an object needs a script of no behaviour.
struct InertComponent : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(InertComponent);
    void DoNothing() {}
};

// "current / needed" as a localised line and a sliding fill.
struct ProgressBar : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ProgressBar);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, text);
    VANTIX_FIELD(Vantix::Ref<SlidingFillBar>, fillBar);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    static constexpr const char* kCompleteKey = "progress.complete";
    static constexpr const char* kProgressKey = "progress.amount";
    static constexpr const char* kCurrentToken = "{current}";
    static constexpr const char* kNeededToken = "{needed}";
    static constexpr const char* kPulseTrigger = "Pulse";
    void SetProgress(int32_t current, int32_t needed);
    void SetProgressDouble(double current, double needed);
    void SetProgressLong(int64_t current, int64_t needed);
    void Pulse();

private:
    void Show(Vantix::StringRef current, Vantix::StringRef needed, float fraction);
};

// A text template whose token becomes a named value of the game services (captured when enabled).
struct ServicePropertyText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ServicePropertyText);
    VANTIX_FIELD(Vantix::StringRef, propertyName);
    VANTIX_FIELD(Vantix::StringRef, token);
    VANTIX_FIELD(bool, formatAsNumber) = false;
    VANTIX_FIELD(bool, capValue) = false;
    VANTIX_FIELD(int32_t, cap) = 999;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, text);
    VANTIX_FIELD(Vantix::StringRef, textTemplate, Vantix::kFieldNotSerialized);
    ServicePropertyText();
    void OnEnable();
    void Refresh();
    void RefreshText() { Refresh(); }
    // The value's text; null (with an error line) for a name the services do not publish.
    static Vantix::StringRef ReadProperty(Vantix::StringRef name);
};

struct StringListRow : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StringListRow);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, label);
    void SetLabel(Vantix::StringRef value);
};

struct StringListPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(StringListPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, numberText);
    VANTIX_FIELD(Vantix::Ref<StringListRow>, rowPrefab);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, container);
    VANTIX_FIELD(Vantix::Ref<Vantix::HashSet<Vantix::StringRef>>, currentItems, Vantix::kFieldNotSerialized);
    static constexpr const char* kNumberKey = "list.number";
    static constexpr const char* kNumberToken = "{value}";
    void ShowNumber(double value);
    void SetItems(Vantix::ListRef<Vantix::StringRef> items);
    void Hide();
    static bool WasTapped();
};
} // namespace Game
