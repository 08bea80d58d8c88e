/*
 * Switches groups of scene objects on and off. SetRootsShown walks a scene's root objects and
 * hands tagged ones to Show or Hide on their ScreenRoot, which work through the canvas group, the
 * two behaviour lists and the extra object in that order; other roots just change their active
 * flag. MessageCanvasGroup handles a canvas group alone and registers its object with the message
 * bus. ParticleGroupSwitch works by itself and remembers the emission state it last wrote, so it
 * can run on every update.
 */
#include "Game/UI/Hud/ScreenRoot.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Game/UI/Kit/UiUtil.h"

namespace Game
{
namespace
{
void Enable(const Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Behaviour>>& list, bool on)
{
    if (list.Get() == nullptr)
        return;
    for (int32_t i = 0; i < list->Length(); ++i)
        if (ZavelEngine::Object::OperatorBool((*list)[i]))
            (*list)[i]->set_enabled(on);
}
} // namespace

// Keeps the group once found; while there is none, each call searches again. The result can still
// be empty, so Show and Hide test it before use.
Vantix::Ref<ZavelEngine::CanvasGroup> ScreenRoot::Group()
{
    if (!ZavelEngine::Object::OperatorBool(canvasGroup))
        canvasGroup = GetComponent<ZavelEngine::CanvasGroup>();
    return canvasGroup;
}

void ScreenRoot::Show()
{
    // Set before anything is switched, so code that runs as the behaviours or the extra object
    // come on already reads the screen as shown.
    shown = true;
    if (Vantix::Ref<ZavelEngine::CanvasGroup> group = Group(); ZavelEngine::Object::OperatorBool(group))
        UiUtil::ShowCanvasGroup(group, true);
    Enable(behaviours, true);
    Enable(secondBehaviours, true);
    if (ZavelEngine::Object::OperatorBool(extraObject))
        extraObject->SetActive(true);
}

void ScreenRoot::Hide()
{
    shown = false;
    if (Vantix::Ref<ZavelEngine::CanvasGroup> group = Group(); ZavelEngine::Object::OperatorBool(group))
        UiUtil::HideCanvasGroup(group);
    Enable(behaviours, false);
    Enable(secondBehaviours, false);
    if (ZavelEngine::Object::OperatorBool(extraObject))
        extraObject->SetActive(false);
}

void ScreenRoot::SetRootsShown(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::GameObject>> roots, bool show)
{
    for (int32_t i = 0; roots.Get() != nullptr && i < roots->Length(); ++i)
    {
        Vantix::Ref<ZavelEngine::GameObject> root = (*roots)[i];
        if (!ZavelEngine::Object::OperatorBool(root))
            continue;
        // Stays empty for an untagged root, even one that has a ScreenRoot, so that root is
        // switched by its active flag.
        Vantix::Ref<ScreenRoot> view;
        if (root->CompareTag(Vantix::Str(kScreenTag)))
        {
            view = root->GetComponent<ScreenRoot>();
            if (!ZavelEngine::Object::OperatorBool(view))
                GameLog::Error(Vantix::Format("{0} carries the screen tag but has no ScreenRoot", root->get_name()));
        }
        // The active flag of such a root is left alone: a hidden screen's root stays active, and
        // Show does not activate an inactive one.
        if (ZavelEngine::Object::OperatorBool(view))
        {
            if (show)
                view->Show();
            else
                view->Hide();
        }
        else if (root->get_activeSelf() != show)
            root->SetActive(show);
    }
}

// ---- MessageCanvasGroup ----

void MessageCanvasGroup::Awake()
{
    group = GetComponent<ZavelEngine::CanvasGroup>();
    if (Vantix::Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
}

void MessageCanvasGroup::HideMessageCanvas() { UiUtil::HideCanvasGroup(group); }
void MessageCanvasGroup::ShowMessageCanvas() { UiUtil::ShowCanvasGroup(group, true); }

// ---- ParticleGroupSwitch ----

void ParticleGroupSwitch::SwitchOn(bool emit)
{
    Vantix::Ref<ZavelEngine::GameObject> self = get_gameObject();
    if (!self->get_activeSelf())
        self->SetActive(true);
    // appliedEmission starts at -1, which matches neither 0 nor 1, so the first call writes to
    // every live system in the list. After a call with true it is 1, and the next call with true
    // writes only to systems it has to reactivate. A value passed in directly lasts until the next
    // Update, which applies emissionEnabled again.
    bool changed = appliedEmission != (emit ? 1 : 0);
    for (int32_t i = 0; particleSystems.Get() != nullptr && i < particleSystems->Length(); ++i)
    {
        Vantix::Ref<ZavelEngine::ParticleSystem> system = (*particleSystems)[i];
        if (!ZavelEngine::Object::OperatorBool(system))
            continue;
        Vantix::Ref<ZavelEngine::GameObject> object = system->get_gameObject();
        const bool wasOff = !object->get_activeSelf();
        if (wasOff)
            object->SetActive(true);
        // A system found off gets the flag even when emit is unchanged. This covers switching on
        // after SwitchOff, which leaves appliedEmission as it was.
        if (changed || wasOff)
            system->get_emission().set_enabled(emit);
    }
    appliedEmission = emit ? 1 : 0;
}

void ParticleGroupSwitch::SwitchOff()
{
    for (int32_t i = 0; particleSystems.Get() != nullptr && i < particleSystems->Length(); ++i)
    {
        Vantix::Ref<ZavelEngine::ParticleSystem> system = (*particleSystems)[i];
        if (ZavelEngine::Object::OperatorBool(system))
            system->get_gameObject()->SetActive(false);
    }
}
} // namespace Game

VANTIX_DEFINE(Game::ScreenRoot, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScreenRoot", Vantix::kTypePublic)
{
    VANTIX_METHOD(Show);
    VANTIX_METHOD(Hide);
    VANTIX_PROPERTY(Shown);
}
VANTIX_DEFINE(Game::MessageCanvasGroup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MessageCanvasGroup", Vantix::kTypePublic)
{
    VANTIX_METHOD(HideMessageCanvas);
    VANTIX_METHOD(ShowMessageCanvas);
}
VANTIX_DEFINE(Game::ParticleGroupSwitch, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ParticleGroupSwitch", Vantix::kTypePublic)
{
}
