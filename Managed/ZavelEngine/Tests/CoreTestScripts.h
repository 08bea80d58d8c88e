// Script classes of the managed engine API tests ("Depot" namespace of the game assembly).
#pragma once

#include <string>
#include <vector>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Depot
{
using Vantix::Ref;

// What the scripts did, in order.
std::vector<std::string>& Journal();
void Note(const std::string& entry);

struct IFare : System::Object
{
    VANTIX_INTERFACE(IFare);
    VANTIX_ABSTRACT(int32_t, Fare, ());
};

struct Cab : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Cab);
    VANTIX_IMPLEMENTS(IFare);
    VANTIX_FIELD(int32_t, honks) = 0;
    int32_t Fare() { return 12; }
    void Honk() { ++honks; Note("Honk"); }
    void HonkWith(Ref<System::Object> value) { Note("HonkWith:" + (value.Get() ? std::string("value") : std::string("null"))); }
    void Crash() { Note("Crash"); Vantix::Throw<System::InvalidOperationException>("crashed"); }
    void Tick() { Note("Tick"); }
    Ref<Vantix::Iterator> Drive(int32_t legs);
    Ref<Vantix::Iterator> Wait(float seconds);
    Ref<Vantix::Iterator> WaitFor(Ref<ZavelEngine::Coroutine> other, Ref<System::String> who);
};

struct FareTable : ZavelEngine::ScriptableObject
{
    VANTIX_OBJECT(FareTable);
    VANTIX_FIELD(int32_t, baseFare) = 250;
};

struct Meter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Meter);
    void Honk() { Note("Meter.Honk"); }
};

// Declares its messages without listing them in its VANTIX_DEFINE; Honk is no message.
struct Wiper : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Wiper);
    void Start() { Note("Wiper.Start"); }
    void Update() { Note("Wiper.Update"); }
    void Honk() { Note("Wiper.Honk"); }
};
// Inherits its base's Update and adds its own LateUpdate.
struct RearWiper : Wiper
{
    VANTIX_OBJECT(RearWiper);
    void LateUpdate() { Note("RearWiper.LateUpdate"); }
};

// For the attribute helper: scripts with and without required components.
struct Radio : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Radio);
};
struct Taxi : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Taxi);
};
struct Limo : Taxi
{
    VANTIX_OBJECT(Limo);
};
struct StretchLimo : Limo
{
    VANTIX_OBJECT(StretchLimo);
};

// An abstract script: its record says so and it is never added.
struct Fleet : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Fleet);
};

// The game's behaviour of the end-to-end test: finds objects, gets components, waits, loads a
// scene additively and looks at what it brought.
struct Dispatcher : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Dispatcher);
    Ref<Vantix::Iterator> Run();
};

void RegisterClasses();
} // namespace Depot
