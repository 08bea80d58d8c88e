/*
 * Tells whether a scene is still busy by polling the gates registered for it, and fills in the
 * version label. A gate collects its tasks in Start and joins a class-wide list, which IsSceneBusy
 * searches by scene handle. VersionLabel shares no state with the gates.
 */
#include "Game/Services/SceneReadyGate.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{
namespace
{
// Static storage: the collector scans it.
Vantix::ListRef<Ref<SceneReadyGate>>& Gates()
{
    static Vantix::ListRef<Ref<SceneReadyGate>> s_Gates;
    if (s_Gates.Get() == nullptr)
        s_Gates = Vantix::New<System::Collections::Generic::List<Ref<SceneReadyGate>>>();
    return s_Gates;
}

void DropGone()
{
    Gates()->RemoveAll([](const Ref<SceneReadyGate>& g) {
        // A destroyed engine object can still have a non-null reference, so a plain null check
        // would keep it. The gate is tested first because the second test calls through it.
        return !ZavelEngine::Object::OperatorBool(g) || !ZavelEngine::Object::OperatorBool(g->get_gameObject());
    });
}
} // namespace

void SceneReadyGate::Start()
{
    m_Tasks = Vantix::New<System::Collections::Generic::List<Ref<IBusyTask>>>();
    // Null candidates and those that are not busy tasks are passed over silently.
    if (candidates.Get() != nullptr)
        for (Ref<System::Object> c : *candidates)
            if (c.Get() != nullptr && Vantix::IsAssignableTo(c->GetClass(), Vantix::ClassOf<IBusyTask>()))
                m_Tasks->Add(c.As<IBusyTask>());
    SceneGates::Register(Ref<SceneReadyGate>(this));
}

// Any busy task answers true at once. With all tasks idle, `hold` decides: when set, `ready` is
// raised and the answer is still true, so the event repeats on each such poll until `hold` is
// cleared. A handler that clears it takes effect on the next call.
bool SceneReadyGate::IsBusy()
{
    if (m_Tasks.Get() != nullptr)
        for (Ref<IBusyTask> t : *m_Tasks)
            if (t->IsBusy())
                return true;
    if (!hold)
        return false;
    if (ready.Get() != nullptr)
        ready->Invoke();
    return true;
}

void SceneGates::Register(Ref<SceneReadyGate> gate)
{
    // A gate registered twice is kept once, so one poll does not ask it twice.
    if (gate.Get() != nullptr && !Gates()->Contains(gate))
        Gates()->Add(gate);
    DropGone();
}

bool SceneGates::IsSceneBusy(int32_t sceneHandle)
{
    DropGone();
    // A copy: a ready event may register or destroy gates.
    auto gates = Vantix::New<System::Collections::Generic::List<Ref<SceneReadyGate>>>();
    for (Ref<SceneReadyGate> g : *Gates())
        gates->Add(g);
    // Each gate is tested for life again, since an earlier gate's event may have destroyed it
    // during this loop. The first busy gate ends the search, so later gates are not asked in this
    // poll.
    for (Ref<SceneReadyGate> g : *gates)
        if (ZavelEngine::Object::OperatorBool(g) && g->get_gameObject()->GetSceneHandle() == sceneHandle && g->IsBusy())
            return true;
    return false;
}

int32_t SceneGates::Count()
{
    DropGone();
    return Gates()->Count();
}

void SceneGates::Reset()
{
    Gates()->Clear();
}

StringRef VersionLabel::TextFor(StringRef version)
{
    // A null version and the hidden one both show as empty text.
    StringRef shown = version.Get() != nullptr && !System::String::Equals(version.Get(), Vantix::Str(kHiddenVersion).Get())
                          ? version
                          : Vantix::Str("");
    Ref<Localization> localization = Singleton<Localization>::GetInstance();
    if (localization.Get() == nullptr)
        return shown;
    // Token and value sit side by side: for version "1.2" the array holds the token, then "1.2".
    auto pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Vantix::Str(kToken);
    (*pairs)[1] = shown;
    return localization->GetWithReplacements(Vantix::Str(kKey), pairs);
}

void VersionLabel::Start()
{
    if (!ZavelEngine::Application::get_isPlaying())
        return;
    StringRef text = TextFor(ZavelEngine::Application::get_version());
    // The two text components are tried in turn and only the first one found is set.
    if (Ref<TextKit::KitText> kit = GetComponent<TextKit::KitText>(); ZavelEngine::Object::OperatorBool(kit))
        kit->SetText(text);
    else if (Ref<TextKit::KitUiText> ui = GetComponent<TextKit::KitUiText>(); ZavelEngine::Object::OperatorBool(ui))
        ui->SetText(text);
    else
        Vantix::Throw<System::NullReferenceException>("The version label needs a kit text");
}
} // namespace Game

VANTIX_DEFINE_INTERFACE(Game::IBusyTask, "Assembly-CSharp.dll", "Game", "IBusyTask") {}
VANTIX_DEFINE(Game::SceneReadyGate, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SceneReadyGate", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AsyncOperationTask, System::Object, "Assembly-CSharp.dll", "Game", "AsyncOperationTask", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::VersionLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "VersionLabel", Vantix::kTypePublic) {}
