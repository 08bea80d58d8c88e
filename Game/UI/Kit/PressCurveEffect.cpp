/*
 * Plays the squash and spring-back of a button by stepping a graphic's scale along two curves.
 * ButtonCurvePresets registers itself as the shared instance and maps preset names to curve sets;
 * PressCurveEffect fetches its set in Initialise, which must run before the first Press or
 * Release. Pointer events or code reach Press and Release, these pick the curve pair, Play starts
 * a repeating Step, and Step stops itself when both curves have ended. The state field keeps
 * presses and releases strictly alternating.
 */
#include "Game/UI/Kit/PressCurveEffect.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/UI/Kit/ComponentUtil.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRoot.h"

namespace Game
{
using ZavelEngine::Object;
using Vantix::Str;
namespace ZE = ZavelEngine;

// Registers on construction, so the instance can be found before any Start has run.
ButtonCurvePresets::ButtonCurvePresets()
{
    ComponentSingleton<ButtonCurvePresets>::Construct(this);
    presets = Vantix::New<Vantix::List<Ref<ButtonCurvePreset>>>();
}

void ButtonCurvePresets::OnDestroy()
{
    // Only the registered instance clears the entry; another copy being destroyed leaves the
    // current one in place.
    if (ComponentSingleton<ButtonCurvePresets>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<ButtonCurvePresets>::ClearInstance();
}

// Runs on the first lookup, not on load. Presets added to the list after that are not found, and a
// missing list gives an empty index in which every lookup fails.
void ButtonCurvePresets::BuildIndex()
{
    if (index.Get() != nullptr)
        return;
    index = Vantix::New<Vantix::Dictionary<StringRef, Ref<ButtonCurveSet>>>();
    if (presets.Get() == nullptr)
        return;
    for (Ref<ButtonCurvePreset> preset : *presets)
    {
        if (index->ContainsKey(preset->name))
        {
            LogUtil::ErrorWithContext(Str("ButtonCurvePresets"),
                                      Vantix::Format("The curve preset {0} is listed twice; the first one is kept", preset->name));
            continue;
        }
        index->Set(preset->name, preset->curves);
    }
}

Ref<ButtonCurveSet> ButtonCurvePresets::GetCurveSet(StringRef name)
{
    BuildIndex();
    return index->Get(name);
}

PressCurveEffect::PressCurveEffect() { presetName = Str(kDefaultPreset); }

void PressCurveEffect::Initialise()
{
    restScale = target->get_transform()->get_localScale();
    curves = ComponentSingleton<ButtonCurvePresets>::GetInstanceOrNull()->GetCurveSet(presetName);
    // Fetched before the holder is made, because MoveVisualsIntoHolder hands the copied graphic to
    // it.
    selectable = get_gameObject()->GetComponent<ZE::UI::Selectable>();
    // A target on another object needs no holder, since scaling it leaves this button's own rect
    // alone.
    if (useHolder && target->get_transform().Get() == get_transform().Get())
        MoveVisualsIntoHolder();
}

// The visible copy goes into a child that fills the button; the button keeps the original,
// cleared, as its unscaled hit area.
void PressCurveEffect::MoveVisualsIntoHolder()
{
    Ref<ZE::Transform> self = get_transform();
    Ref<ZE::GameObject> holder = ZE::GameObject::Create(Str(""));
    // The copy draws only inside a rect; a new object starts with a plain transform.
    holder->AddComponent<ZE::RectTransform>();
    holder->get_transform()->SetParent(self, false);
    holder->set_name(Str(kHolderName));
    Ref<ZE::UI::Graphic> source = target;
    Ref<ZE::UI::Graphic> copy = ComponentUtil::AddCopy(holder, source.As<ZE::Component>()).As<ZE::UI::Graphic>();
    // From here on Step scales the holder, and with it the children moved below, instead of the
    // button.
    target = copy;
    // The copy only shows; the selectable tints it, and touches keep hitting the source.
    selectable->SetHighlightGraphic(copy);
    copy->SetRaycastTarget(false);
    Ref<ZE::Transform> holderTransform = holder->get_transform();
    holderTransform->set_localScale(ZE::Vector3(1, 1, 1));
    Ref<ZE::RectTransform> sourceRect = source->get_transform().TryAs<ZE::RectTransform>();
    if (Ref<ZE::RectTransform> rect = holderTransform.TryAs<ZE::RectTransform>(); rect.Get() != nullptr && sourceRect.Get() != nullptr)
    {
        // The offsets bring over the source's size but also its position; the zero anchored
        // position then removes the position, so the copy does not shift a second time inside its
        // parent.
        rect->SetOffsetMax(sourceRect->get_offsetMax());
        rect->SetOffsetMin(sourceRect->get_offsetMin());
        rect->set_anchoredPosition(ZE::Vector2(0, 0));
    }
    // Collected first because reparenting changes the child list being indexed, and moving
    // children during the walk would skip some. The holder is itself a child of the button and has
    // to be left out.
    Vantix::RootedVector<Ref<ZE::Transform>> children;
    for (int32_t i = 0; i < self->get_childCount(); ++i)
        if (self->GetChild(i).Get() != holderTransform.Get())
            children.push_back(self->GetChild(i));
    for (Ref<ZE::Transform>& child : children)
        child->SetParent(holderTransform, false);
    // Cleared only after the copy was taken, or the copy would be transparent too. The source
    // remains a raycast target.
    source->SetColor(ZE::Color(0, 0, 0, 0));
}

// Replaces a running animation and starts the new curves from time 0. Each duration is the time of
// the curve's last key, so a curve needs at least one key.
void PressCurveEffect::Play(Ref<ZE::AnimationCurve> x, Ref<ZE::AnimationCurve> y)
{
    CancelInvoke();
    elapsed = 0.0f;
    currentX = x;
    currentY = y;
    durationX = x->GetItem(x->get_length() - 1).m_Time;
    durationY = y->GetItem(y->get_length() - 1).m_Time;
    // Applies the first scale at once instead of waiting for the repeat. If this call already
    // reaches the end, the repeat started next runs Step once more, and that call cancels it.
    Step();
    InvokeRepeating(Str(kStepMethod), 0.0f, kStepInterval);
}

void PressCurveEffect::Step()
{
    Ref<ZE::Transform> t = target->get_transform();
    const float z = t->get_localScale().z;
    elapsed += ZE::Time::get_deltaTime();
    auto factor = [this](Ref<ZE::AnimationCurve> curve, float duration, bool& finished) {
        // Past its end a curve holds exactly its last key's value. With durations of 0.1 and 0.2,
        // at 0.15 the horizontal factor is already fixed while the vertical one is still
        // evaluated.
        finished = elapsed >= duration;
        return finished ? curve->GetItem(curve->get_length() - 1).m_Value : curve->Evaluate(elapsed);
    };
    bool doneX = false, doneY = false;
    // The factors multiply the rest scale, not the current one, so repeated presses do not add up:
    // a rest scale of 1 with a final factor of 0.9 ends at 0.9 each time. The z scale is kept.
    const float sx = restScale.x * scaleFactor * factor(currentX, durationX, doneX);
    const float sy = restScale.y * scaleFactor * factor(currentY, durationY, doneY);
    t->set_localScale(ZE::Vector3(sx, sy, z));
    if (doneX && doneY)
        CancelInvoke(Str(kStepMethod));
}

void PressCurveEffect::Press()
{
    // A second press without a release between is ignored, so the curve does not restart under a
    // held finger.
    if (state != 0)
        return;
    state = 1;
    Play(curves->m_ButtonDownX, curves->m_ButtonDownY);
}

void PressCurveEffect::Release()
{
    if (state != 1)
        return;
    state = 0;
    Play(curves->m_ButtonUpX, curves->m_ButtonUpY);
}

// A button without a selectable counts as interactable.
bool PressCurveEffect::AcceptsPress() { return reactToPointer && (!Object::OperatorBool(selectable) || selectable->GetInteractable()); }

void PressCurveEffect::ReceivePointerDown(Ref<ZE::UI::PointerData>)
{
    if (AcceptsPress())
        Press();
}

// Only presses check the control: a release always ends a pressed effect.
void PressCurveEffect::ReceivePointerUp(Ref<ZE::UI::PointerData>)
{
    if (reactToPointer && state == 1)
        Release();
}

// Leaving the button ends the press like lifting the finger; the later pointer-up then finds state
// 0 and does nothing.
void PressCurveEffect::ReceivePointerExit(Ref<ZE::UI::PointerData> data) { ReceivePointerUp(data); }

void PressCurveEffect::ReceivePointerEnter(Ref<ZE::UI::PointerData> data)
{
    // A finger that left a pressed button and comes back while still down presses it again.
    if (AcceptsPress() && data->GetPressTarget().Get() == get_gameObject().Get())
        Press();
}

// True for as long as the button is held, even after the press curve has ended, and then until the
// release curve stops repeating.
bool PressCurveEffect::IsAnimating() { return state == 1 || IsInvoking(); }
} // namespace Game

VANTIX_DEFINE(Game::ButtonCurveSet, System::Object, "Assembly-CSharp.dll", "Game", "ButtonCurveSet", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ButtonCurvePreset, System::Object, "Assembly-CSharp.dll", "Game", "ButtonCurvePreset", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ButtonCurvePresets, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ButtonCurvePresets", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PressCurveEffect, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PressCurveEffect", Vantix::kTypePublic)
{
    // Play and Step refer to this method by the string in kStepMethod, so the two names must stay
    // the same.
    VANTIX_METHOD(Step);
    VANTIX_METHOD(PlayPress);
    VANTIX_METHOD(PlayRelease);
}
