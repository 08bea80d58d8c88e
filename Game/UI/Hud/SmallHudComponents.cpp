/*
 * Drives small display components, most of which change their scene objects only through HudUtil
 * or after checking that they are alive. ProgressBar turns amounts into a localised line and
 * passes the fraction to a SlidingFillBar, which shifts itself from a position captured once.
 * ServicePropertyText looks up a service value by name, may format it as a number, and puts it
 * into its text template. StringListPanel rebuilds its StringListRow children when the set of
 * strings changes. ConditionHiddenGroup polls the flow on each update, and CabbiePortrait pairs
 * its image load with a release.
 */
#include "Game/UI/Hud/SmallHudComponents.h"

#include <functional>
#include <string_view>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/World/ImageLoader.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
// Callers use the result without a null check, so the Localization singleton must exist before a
// text is shown.
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
float Clamp01(float f) { return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f; }
} // namespace

// ---- SlidingFillBar ----

void SlidingFillBar::Capture()
{
    // Runs once, from Start or from the first SetFill, whichever comes first. A second capture
    // would take an already shifted position as the full one. Later changes to the bar's size are
    // therefore not followed.
    if (captured)
        return;
    captured = true;
    Ref<ZavelEngine::Transform> t = get_transform();
    // On a plain transform the width stays 0, so SetFill records the fraction but the bar does not
    // move.
    if (Ref<ZavelEngine::RectTransform> rt = t.TryAs<ZavelEngine::RectTransform>(); rt.Get() != nullptr)
        width = rt->get_sizeDelta().x;
    startPosition = t->get_localPosition();
}

void SlidingFillBar::SetFill(float fraction)
{
    Capture();
    const float f = Clamp01(fraction);
    // The captured position means full. With width 200 and f 0.25 the bar sits 0.75 * 200 = 150 to
    // the left of it. Working from the start position keeps repeated calls from adding up.
    get_transform()->set_localPosition(ZavelEngine::Vector3(startPosition.x - (1.0f - f) * width, startPosition.y, startPosition.z));
    fill = f;
}

// ---- TriStateSwitch ----

void TriStateSwitch::ShowFirst()
{
    // The chosen object is switched on last in all three methods, so one that fills two slots
    // still ends up active.
    HudUtil::SetActive(thirdObject, false);
    HudUtil::SetActive(secondObject, false);
    HudUtil::SetActive(firstObject, true);
}

void TriStateSwitch::ShowSecond()
{
    HudUtil::SetActive(thirdObject, false);
    HudUtil::SetActive(firstObject, false);
    HudUtil::SetActive(secondObject, true);
}

void TriStateSwitch::ShowThird()
{
    HudUtil::SetActive(secondObject, false);
    HudUtil::SetActive(firstObject, false);
    HudUtil::SetActive(thirdObject, true);
}

// ---- CabbiePortrait ----

void CabbiePortrait::Start() { ImageLoader::LoadCabbieImage(image, cabbieId, image, nullptr); }

// The release names the portrait by image and id, so both must still be what Start loaded with.
void CabbiePortrait::OnDestroy() { ImageLoader::ReleaseCabbieImage(image, cabbieId); }

// ---- ConditionHiddenGroup ----

void ConditionHiddenGroup::Update()
{
    if (!HudUtil::Alive(canvasGroup))
        return;
    // Only alpha changes here, to exactly 0 or 1, and it is written only when it differs. The flow
    // is used unchecked and must exist by then.
    const float target = HudUtil::Flow()->GetCondition(Str(kCondition)) ? 0.0f : 1.0f;
    if (canvasGroup->get_alpha() != target)
        canvasGroup->set_alpha(target);
}

// ---- ProgressBar ----

void ProgressBar::Show(StringRef current, StringRef needed, float fraction)
{
    // The array alternates token and replacement, so the order of the four entries matters.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(4);
    (*pairs)[0] = Str(kCurrentToken);
    (*pairs)[1] = current;
    (*pairs)[2] = Str(kNeededToken);
    (*pairs)[3] = needed;
    HudUtil::SetText(text, Texts()->GetWithReplacements(Str(kProgressKey), pairs));
    if (HudUtil::Alive(fillBar))
        fillBar->SetFill(Clamp01(fraction));
}

void ProgressBar::SetProgress(int32_t current, int32_t needed)
{
    // Nothing needed counts as complete: this shows the completion text and a full bar, and avoids
    // dividing by zero. The double and long versions send their zero case here too.
    if (needed == 0)
    {
        HudUtil::SetText(text, Texts()->Get(Str(kCompleteKey)));
        if (HudUtil::Alive(fillBar))
            fillBar->SetFill(1.0f);
        return;
    }
    // The casts come before the division, since 3 / 4 in integers would give 0 instead of 0.75.
    // With 5 of 4 the line still gets 5 and 4, while Show limits the bar to 1.
    Show(Localization::FormatFixed(current, 0), Localization::FormatFixed(needed, 0), static_cast<float>(current) / static_cast<float>(needed));
}

void ProgressBar::SetProgressDouble(double current, double needed)
{
    if (needed == 0.0)
    {
        SetProgress(0, 0);
        return;
    }
    // Divided as doubles and narrowed to float only afterwards, so large amounts keep their
    // precision in the ratio.
    Show(Localization::FormatFixedDouble(0, current), Localization::FormatFixedDouble(0, needed), static_cast<float>(current / needed));
}

void ProgressBar::SetProgressLong(int64_t current, int64_t needed)
{
    if (needed == 0)
    {
        SetProgress(0, 0);
        return;
    }
    const double ratio = Localization::Ratio(Vantix::BigInteger(current), Vantix::BigInteger(needed));
    Show(Localization::FormatFixedLong(current, 0), Localization::FormatFixedLong(needed, 0), static_cast<float>(ratio));
}

void ProgressBar::Pulse()
{
    if (HudUtil::Alive(animator))
        animator->SetTrigger(Str(kPulseTrigger));
}

// ---- ServicePropertyText ----

ServicePropertyText::ServicePropertyText() { token = Str(HudNames::kValueToken); }

void ServicePropertyText::OnEnable()
{
    if (HudUtil::Alive(text))
        textTemplate = text->GetText();
    Refresh();
}

StringRef ServicePropertyText::ReadProperty(StringRef name)
{
    // The values the services publish by name.
    struct Getter
    {
        const char* name;
        StringRef (*read)(Ref<GameServices>);
    };
    // To publish another value, add a row with its name and a lambda that captures nothing, as the
    // field is a plain function pointer. Names match exactly, including case.
    static const Getter getters[] = {
        {"Cash", [](Ref<GameServices> s) { return Str(s->GetCash().ToString().c_str()); }},
        {"PremiumCurrency", [](Ref<GameServices> s) { return Str(s->GetPremiumCurrency().ToString().c_str()); }},
        {"BoostCharges", [](Ref<GameServices> s) { return Vantix::Format("{0}", s->GetBoostCharges()); }},
        {"OwnedDistrictCount", [](Ref<GameServices> s) { return Vantix::Format("{0}", s->GetOwnedDistrictCount()); }},
        {"OwnedCabbieCount", [](Ref<GameServices> s) { return Vantix::Format("{0}", s->GetCabbies()->GetOwnedCount()); }},
        {"CurrentLocationId", [](Ref<GameServices> s) { return s->GetCurrentLocationId(); }},
        {"CurrentGroupId", [](Ref<GameServices> s) { return s->GetCurrentGroupId(); }},
    };
    // A null name becomes an empty string, which matches no row and so ends in the error line.
    const std::string wanted = name.Get() != nullptr ? name->ToUTF8() : std::string();
    for (const Getter& g : getters)
        if (wanted == g.name)
            return g.read(GameServices::Get());
    GameLog::Error(Vantix::Format("The game services publish no value named {0}", name));
    return nullptr;
}

void ServicePropertyText::Refresh()
{
    if (textTemplate.Get() == nullptr || !HudUtil::Alive(text))
        return;
    StringRef value = ReadProperty(propertyName);
    // Without a value the text on screen stays as it is.
    if (value.Get() == nullptr)
        return;
    if (formatAsNumber)
    {
        // The cap applies only together with formatAsNumber. It runs before the parse, so its
        // result is the text that has to parse as a whole number.
        if (capValue)
            value = Localization::ClampNumberText(value, cap);
        Vantix::BigInteger n;
        // The parse comes first because the range tests need its result. The range tests protect
        // ToInt64: 9223372036854775807 passes, while one more is logged as an error and leaves the
        // old text.
        if (!Vantix::BigInteger::TryParse(value->ToUTF8(), n) || n > Vantix::BigInteger(INT64_MAX) || n < Vantix::BigInteger(INT64_MIN))
        {
            GameLog::Error(Vantix::Format("The value {0} of {1} is not a whole number", value, propertyName));
            return;
        }
        value = Localization::FormatFixedLong(n.ToInt64(), 0);
    }
    // With no token there is nothing to search for, so the template is shown unchanged.
    HudUtil::SetText(text, System::String::IsNullOrEmpty(token.Get()) ? textTemplate : textTemplate->Replace(token.Get(), value.Get()));
}

// ---- StringListPanel ----

void StringListRow::SetLabel(StringRef value)
{
    if (HudUtil::Alive(label))
        label->SetText(value);
}

void StringListPanel::ShowNumber(double value)
{
    HudUtil::SetText(numberText, Texts()->GetWithReplacements(Str(kNumberKey), HudUtil::Pair(kNumberToken, Texts()->FormatShortDouble(false, 2, 7, false, value))));
}

void StringListPanel::SetItems(Vantix::ListRef<StringRef> items)
{
    // Sets decide whether anything changed, so order and repeats do not count: after a, b the list
    // b, a, a leaves the rows alone. A rebuild walks the list itself, giving one row per entry in
    // list order. The list must not be null.
    Ref<Vantix::HashSet<StringRef>> next = Vantix::New<Vantix::HashSet<StringRef>>();
    for (StringRef s : *items)
        next->Add(s);
    // Equal counts plus every new string found in the old set prove the sets equal; without the
    // count test, a shorter list would pass as unchanged. On the first call there is no old set,
    // so the rows are built.
    if (currentItems.Get() != nullptr && currentItems->Count() == next->Count())
    {
        bool same = true;
        for (StringRef s : *next)
            same = same && currentItems->Contains(s);
        if (same)
            return;
    }
    currentItems = next;
    if (HudUtil::Alive(container))
    {
        Ref<ZavelEngine::Transform> parent = container->get_transform();
        // Goes from the last child to the first, so removing one cannot shift the indexes still to
        // visit.
        for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
        {
            Ref<ZavelEngine::GameObject> child = parent->GetChild(i)->get_gameObject();
            // Only children with a StringListRow are removed; anything else under the container
            // stays.
            if (HudUtil::Alive(child->GetComponent<StringListRow>()))
                ZavelEngine::Object::Destroy(child);
        }
    }
    if (!HudUtil::Alive(rowPrefab))
        return;
    for (StringRef s : *items)
    {
        Ref<StringListRow> row = ZavelEngine::Object::Instantiate<StringListRow>(rowPrefab);
        if (HudUtil::Alive(container))
            row->get_transform()->SetParent(container->get_transform(), false);
        row->SetLabel(s);
    }
}

// Rows and currentItems are kept, so after the panel is shown again, SetItems with the same
// strings finds its rows in place.
void StringListPanel::Hide() { get_gameObject()->SetActive(false); }

// Reports a press anywhere on the screen, not just over the panel, and only in the frame it
// begins, so callers have to ask every frame.
bool StringListPanel::WasTapped() { return ZavelEngine::Input::GetMouseButtonDown(0); }
} // namespace Game

VANTIX_DEFINE(Game::SlidingFillBar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SlidingFillBar", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetFill);
}
VANTIX_DEFINE(Game::TriStateSwitch, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TriStateSwitch", Vantix::kTypePublic)
{
    VANTIX_METHOD(ShowFirst);
    VANTIX_METHOD(ShowSecond);
    VANTIX_METHOD(ShowThird);
}
VANTIX_DEFINE(Game::CabbiePortrait, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbiePortrait", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ConditionHiddenGroup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConditionHiddenGroup", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BadgePlacement, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BadgePlacement", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::InertComponent, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "InertComponent", Vantix::kTypePublic)
{
    VANTIX_METHOD(DoNothing);
}
VANTIX_DEFINE(Game::ProgressBar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ProgressBar", Vantix::kTypePublic)
{
    VANTIX_METHOD(Pulse);
}
// Both names lead to the same refresh, since RefreshText just forwards.
VANTIX_DEFINE(Game::ServicePropertyText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ServicePropertyText", Vantix::kTypePublic)
{
    VANTIX_METHOD(Refresh);
    VANTIX_METHOD(RefreshText);
}
VANTIX_DEFINE(Game::StringListRow, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StringListRow", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::StringListPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StringListPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(Hide);
}
