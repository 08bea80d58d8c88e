// Scene components that hold the game's flow: a SceneReadyGate keeps its scene busy while any of
// its tasks is busy, and then for as long as its hold flag is set (raising its ready event each
// time it is asked); SceneGates is the registry the flow controller asks about a scene. An
// AsyncOperationTask is an engine operation as a busy task; a VersionLabel formats the
// application version for a text field.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct IBusyTask : System::Object
{
    VANTIX_INTERFACE(IBusyTask);
    VANTIX_ABSTRACT(bool, IsBusy, ());
};

struct SceneReadyGate : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SceneReadyGate);
    VANTIX_FIELD(Vantix::ListRef<Ref<System::Object>>, candidates);
    VANTIX_FIELD(Vantix::ListRef<Ref<IBusyTask>>, m_Tasks, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, hold) = true;
    VANTIX_FIELD(Vantix::DelegateRef<void()>, ready);

    // Keeps the candidates that are busy tasks and registers the gate.
    void Start();
    bool IsBusy();
};

// The gates of the loaded scenes. Main thread only; Reset empties it (tests).
struct SceneGates
{
    // Ignores null and gates already there, then drops gates whose object is gone.
    static void Register(Ref<SceneReadyGate> gate);
    // True as soon as a gate in the scene is busy (later gates are not asked).
    static bool IsSceneBusy(int32_t sceneHandle);
    static int32_t Count();
    static void Reset();
};

struct AsyncOperationTask : System::Object
{
    VANTIX_OBJECT(AsyncOperationTask);
    VANTIX_IMPLEMENTS(IBusyTask);
    VANTIX_FIELD(Ref<ZavelEngine::AsyncOperation>, m_Operation, Vantix::kFieldPrivate);
    explicit AsyncOperationTask(Ref<ZavelEngine::AsyncOperation> operation) : m_Operation(operation) {}
    bool IsDone() { return m_Operation->get_isDone(); }
    bool IsBusy() { return !IsDone(); }
};

struct VersionLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(VersionLabel);
    static constexpr const char* kHiddenVersion = "0";
    static constexpr const char* kKey = "version_label";
    static constexpr const char* kToken = "{version}";

    // The label's text for a version (the hidden version shows as empty), through `localize`
    // (key, token and value pairs) or, without localisation, the version itself.
    static StringRef TextFor(StringRef version);
    // While playing: the text for the application's version, set on the text kit component of
    // the same game object (NullReferenceException without one).
    void Start();
};
} // namespace Game
