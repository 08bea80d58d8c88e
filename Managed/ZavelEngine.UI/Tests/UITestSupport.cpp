/*
 * Gives the UI tests receivers, an input device and a raycaster that do what a test tells them,
 * plus the fixture that sets up and clears the state around them. Receivers write "tag:event"
 * strings to one shared log, which a test reads whole or by tag. The fixture empties that log
 * before and after a test, and its teardown also resets the primary event system, the raycaster
 * registry and the rebuild scheduler, which are shared between tests too.
 */
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"

#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine.UI/UIRegistration.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace Vantix;

namespace UITest
{
std::vector<std::string>& Events()
{
    static std::vector<std::string> s_Events;
    return s_Events;
}

std::vector<std::string> EventsOf(const std::string& tag)
{
    std::vector<std::string> out;
    // The colon is part of the compared prefix, so tag "a" takes "a:down" as "down" but leaves
    // "ab:down" out.
    for (const std::string& e : Events())
        if (e.compare(0, tag.size() + 1, tag + ":") == 0)
            out.push_back(e.substr(tag.size() + 1));
    return out;
}

void Recorder::Note(const char* event)
{
    // The event is logged before the throw, so a receiver told to fail still shows that it was
    // reached. A recorder without a tag logs as "?".
    Events().push_back((tag.Get() ? tag->ToUTF8() : std::string("?")) + ":" + event);
    if (throwOn.Get() != nullptr && throwOn->ToUTF8() == event)
        Throw<System::InvalidOperationException>("receiver failed on purpose");
}

void Recorder::ReceiveMove(Ref<AxisData> d)
{
    // Indexed by the direction's numeric value, so the order must follow that enum: 0 gives
    // "move-left", 4 gives "move-none".
    static const char* kNames[] = {"move-left", "move-up", "move-right", "move-down", "move-none"};
    Note(kNames[static_cast<int>(d->GetDirection())]);
}

// Has no "?" fallback as Recorder::Note does, so the tag must be set before a click is sent.
void ClickOnly::ReceivePointerClick(Ref<PointerData>) { Events().push_back(tag->ToUTF8() + ":click"); }

ScriptedInput::ScriptedInput() { touches = New<System::Collections::Generic::List<TouchSample>>(); }

float ScriptedInput::GetAxisRawImpl(StringRef axis)
{
    const std::string a = axis->ToUTF8();
    return a == "Horizontal" ? horizontal : (a == "Vertical" ? vertical : 0.0f);
}

bool ScriptedInput::GetButtonDownImpl(StringRef name)
{
    return buttonDown.Get() != nullptr && buttonDown->ToUTF8() == name->ToUTF8();
}

void ScriptedInput::Touch(int32_t finger, float x, float y, int32_t phase)
{
    // One entry per finger: a second call with the same id moves the existing touch instead of
    // adding another, so TouchCount stays the number of distinct fingers.
    for (int32_t i = 0; i < touches->Count(); ++i)
        if (touches->At(i).fingerId == finger)
        {
            touches->At(i).position = ZavelEngine::Vector2(x, y);
            touches->At(i).phase = phase;
            return;
        }
    TouchSample t;
    t.fingerId = finger;
    t.position = ZavelEngine::Vector2(x, y);
    t.phase = phase;
    touches->Add(t);
}

// The mouse position, held buttons, axes and time are left alone and last until the test changes
// them.
void ScriptedInput::EndFrame()
{
    down = 0;
    up = 0;
    scroll = ZavelEngine::Vector2::GetZero();
    buttonDown = nullptr;
    // Walks backwards because RemoveAt shifts the later entries down. Touches that stay are set to
    // phase 2, so a finger the test does not touch again next frame no longer reports its old
    // phase.
    for (int32_t i = touches->Count() - 1; i >= 0; --i)
        if (touches->At(i).phase >= 3)
            touches->RemoveAt(i);
        else
            touches->At(i).phase = 2;
}

ListRaycaster::ListRaycaster()
{
    targets = New<System::Collections::Generic::List<Ref<ZavelEngine::GameObject>>>();
    distances = New<System::Collections::Generic::List<float>>();
}

void ListRaycaster::Hit(Ref<ZavelEngine::GameObject> go, float distance)
{
    // Both lists grow together, since FindHitsImpl pairs them by index.
    targets->Add(go);
    distances->Add(distance);
}

void ListRaycaster::FindHitsImpl(Ref<PointerData> pointer, ListRef<RaycastHitInfo> results)
{
    for (int32_t i = 0; i < targets->Count(); ++i)
    {
        RaycastHitInfo hit;
        hit.hitObject = targets->At(i);
        hit.raycaster = Ref<Raycaster>(this);
        hit.hitDistance = distances->At(i);
        // Counts on from hits already in the list: with two there, this one gets 2.
        hit.appendIndex = static_cast<float>(results->Count());
        hit.screenPoint = pointer->screenPoint;
        results->Add(hit);
    }
}
} // namespace UITest

VANTIX_DEFINE(UITest::Recorder, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "Recorder", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::ClickOnly, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "ClickOnly", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::ScriptedInput, ZavelEngine::UI::UIInput, "Assembly-CSharp.dll", "UITest", "ScriptedInput", Vantix::kTypePublic) {}
VANTIX_DEFINE(UITest::ListRaycaster, ZavelEngine::UI::Raycaster, "Assembly-CSharp.dll", "UITest", "ListRaycaster", Vantix::kTypePublic) {}

void UIFixture::SetUp()
{
    CoreApiFixture::SetUp();
    RegisterZavelEngineUILibraryClasses();
    // The engine maps its classes to managed ones when the manager starts; the UI library's
    // classes joined after the fixture's start, so the table is built again.
    m_Manager->BuildClassTable();
    UITest::Events().clear();
}

void UIFixture::TearDown()
{
    // The UI state is dropped before the base teardown, the reverse of the order in SetUp.
    UITest::Events().clear();
    ZavelEngine::UI::EventSystem::SetPrimary(nullptr);
    ZavelEngine::UI::RaycasterRegistry::GetAll()->Clear();
    ZavelEngine::UI::RebuildScheduler::ResetForTests();
    CoreApiFixture::TearDown();
}

Zavel::GameObject* UIFixture::MakeRect(const char* name, Zavel::GameObject* parent, bool active)
{
    Zavel::GameObject* go = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
    go->SetName(name);
    ::RectTransform* t = static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID));
    go->AddComponentInternal(*t);
    if (parent != nullptr)
    {
        ::Transform* p = parent->GetTransformPtr();
        // The link is made by hand on both sides: the parent's child list and the child's parent
        // pointer must agree.
        p->GetChildrenInternal().push_back(t);
        t->SetParentInternal(p);
    }
    go->SetSelfActiveInternal(active);
    // Activation comes last, so that it finds the transform, the parent and the active flag
    // already in place.
    go->PostLoadActivate(3);
    return go;
}

Ref<ZavelEngine::RectTransform> UIFixture::RectOf(Zavel::GameObject* go)
{
    return Wrapper<ZavelEngine::RectTransform>(go->GetTransformPtr());
}

Ref<UITest::Recorder> UIFixture::Record(Zavel::GameObject* go, const char* tag, bool enabled)
{
    Ref<UITest::Recorder> r = Add<UITest::Recorder>(go, enabled);
    r->tag = Str(tag);
    return r;
}
