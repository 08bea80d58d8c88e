/*
 * Supplies the script side of the engine API tests: coroutines that leave a trace of their
 * progress, and the records that describe the Depot classes to the managed runtime. The scripts
 * write short entries into one process-wide journal, which tests clear beforehand and then
 * compare, so the wording and order of the entries are part of what is tested. RegisterClasses
 * hands the classes to the engine, and the definitions at the end state each one's base, flags,
 * listed methods and attributes.
 */
#include "Managed/ZavelEngine/Tests/CoreTestScripts.h"

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixException.h"

using namespace Vantix;
using namespace ZavelEngine;

namespace Depot
{
// The list is built on first use and handed out by reference, so callers clear and read the same
// one that Note appends to.
std::vector<std::string>& Journal()
{
    static std::vector<std::string> s_Journal;
    return s_Journal;
}
void Note(const std::string& entry) { Journal().push_back(entry); }

// Notes one leg per resumption: Drive(2) gives "leg 0", "leg 1" and "arrived", with a yield after
// each leg. With zero or fewer legs it notes "arrived" without yielding at all.
Ref<Iterator> Cab::Drive(int32_t legs)
{
    for (int32_t i = 0; i < legs; ++i)
    {
        Note("leg " + std::to_string(i));
        co_yield nullptr;
    }
    Note("arrived");
}

Ref<Iterator> Cab::Wait(float seconds)
{
    Note("waiting");
    co_yield Vantix::New<WaitForSeconds>(seconds);
    Note("waited");
}

Ref<Iterator> Cab::WaitFor(Ref<Coroutine> other, Ref<System::String> who)
{
    co_yield other;
    Note(who->ToUTF8() + " done");
}

Ref<Iterator> Dispatcher::Run()
{
    using namespace ZavelEngine::SceneManagement;
    // The scene must already hold an object named "Cab" that carries a Cab component.
    Ref<GameObject> cabObject = GameObject::Find(Str("Cab"));
    Ref<Cab> cab = cabObject->GetComponent<Cab>();
    cab->Honk();
    Note("meters " + std::to_string(Object::FindObjectsOfType<Meter>()->Length()));
    co_yield Vantix::New<WaitForSeconds>(0.2f);
    Ref<AsyncOperation> load = SceneManager::LoadSceneAsyncByName(Str("Level1"), LoadSceneMode::Additive);
    Note(load.Get() != nullptr ? "loading" : "no load");
    co_yield load;
    Note(std::string("loaded ") + (load->get_isDone() ? "done" : "not done"));
    // Looked up only after the yield on the load, when the scene's objects can be expected to be
    // there.
    Scene garage = SceneManager::GetSceneByName(Str("Level1"));
    Ref<GameObject> found = GameObject::Find(Str("Garage"));
    // The null test comes first, so a missing object is noted as "missing" and its scene handle is
    // not read.
    Note("scenes " + std::to_string(SceneManager::get_sceneCount()) + ", roots " + std::to_string(garage.get_rootCount()) +
         ", garage " + (found != nullptr && found->GetSceneHandle() == garage.get_handle() ? "in Level1" : "missing"));
    print(Str("dispatched"));
}

void RegisterClasses()
{
    RegisterManagedClass<Dispatcher>();
    RegisterManagedClass<FareTable>();
    RegisterManagedClass<Cab>();
    RegisterManagedClass<Meter>();
    RegisterManagedClass<Radio>();
    RegisterManagedClass<Taxi>();
    RegisterManagedClass<Limo>();
    RegisterManagedClass<StretchLimo>();
    RegisterManagedClass<Fleet>();
    RegisterManagedClass<Wiper>();
    RegisterManagedClass<RearWiper>();
}
} // namespace Depot

VANTIX_DEFINE_INTERFACE(Depot::IFare, "Assembly-CSharp.dll", "Depot", "IFare") {}
VANTIX_DEFINE(Depot::Cab, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Cab", kTypePublic)
{
    VANTIX_METHOD(Honk);
    VANTIX_METHOD(HonkWith);
    VANTIX_METHOD(Crash);
    VANTIX_METHOD(Tick);
    VANTIX_METHOD(Drive);
    VANTIX_METHOD(Wait);
    VANTIX_METHOD(WaitFor);
}
VANTIX_DEFINE(Depot::FareTable, ZavelEngine::ScriptableObject, "Assembly-CSharp.dll", "Depot", "FareTable", kTypePublic) {}
VANTIX_DEFINE(Depot::Dispatcher, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Dispatcher", kTypePublic) { VANTIX_METHOD(Run); }
VANTIX_DEFINE(Depot::Meter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Meter", kTypePublic) { VANTIX_METHOD(Honk); }
VANTIX_DEFINE(Depot::Wiper, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Wiper", kTypePublic) {}
VANTIX_DEFINE(Depot::RearWiper, Depot::Wiper, "Assembly-CSharp.dll", "Depot", "RearWiper", kTypePublic) {}
VANTIX_DEFINE(Depot::Radio, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Radio", kTypePublic)
{
    b.Attr<SingleInstanceComponentAttribute>();
}
// One attribute with one type on a direct script: the three-slot fast answer.
VANTIX_DEFINE(Depot::Taxi, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Taxi", kTypePublic)
{
    b.Attr(Vantix::Attr<RequiredComponentsAttribute>(TypeOf<Depot::Radio>()));
    b.Attr<SingleInstanceComponentAttribute>();
    b.Attr<RunInEditModeAttribute>();
}
VANTIX_DEFINE(Depot::Limo, Depot::Taxi, "Assembly-CSharp.dll", "Depot", "Limo", kTypePublic)
{
    // The empty middle slot puts a gap between two required types, so code that reads the slots
    // has to go on past it to reach Meter.
    b.Attr(Vantix::Attr<RequiredComponentsAttribute>(TypeOf<Depot::Cab>(), TypeRef(), TypeOf<Depot::Meter>()));
    b.Attr<SingleInstanceComponentAttribute>();
}
// Declares no attributes of its own; whatever applies to it has to come from Limo or Taxi.
VANTIX_DEFINE(Depot::StretchLimo, Depot::Limo, "Assembly-CSharp.dll", "Depot", "StretchLimo", kTypePublic) {}
VANTIX_DEFINE(Depot::Fleet, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Depot", "Fleet", kTypePublic | kTypeAbstract) {}
