// The engine's built-in registration: every module, engine class and internal call that the
// program links announces itself to the engine's registries through three lists that the build
// generates from the libraries it compiles (tools/generate_builtin_lists.py). A library joins a
// list by defining, at namespace scope in one of its sources, a function named
//   void Register<Name>Module()             adds the module's start-up and shutdown callbacks
//                                           to GlobalCallbacks (initialize, second, cleanup);
//   void Queue<Name>ClassRegistrations()    queues its engine classes with ClassRegistry;
//   void Register<Name>InternalCalls()      registers its internal calls, each under a
//                                           "Namespace.Class::Method" string literal written in
//                                           the function's body, beside the native functions.
// Every class a library implements (ZAVEL_IMPLEMENT_CLASS) must be queued by one of its lists,
// or be marked ZAVEL_CLASS_NOT_QUEUED(Name) in its source when the build keeps it unregistered.
#pragma once

#include <cstddef>

// ---- the program's start-up path --------------------------------------------------------------
// The engine's start-up calls, on the main thread:
//   InstallBuiltinRegistration();                     first thing, before any managed code
//   InitializeScriptingRuntime(managed, managed, ...); starts the runtime (ScriptingManager.h)
//   ClassRegistry::StaticInitialize(); RegisterBuiltinClasses();
//   GlobalCallbacks::Get().RaiseInitialize();         registers the modules and runs their
//                                                     start-up (the scripting module's installs
//                                                     the bridge's engine hooks)
//   ... load the global managers and the first scene ...
// and at shutdown GlobalCallbacks::Get().RaiseCleanup(), ClassRegistry::CallCleanupCallbacks()
// and ShutdownScriptingRuntime().

// Registers every internal call of the build with the runtime and installs the module list as
// the step that prepares GlobalCallbacks the first time its lists are raised. Call once, before
// anything else.
void InstallBuiltinRegistration();

// Queues every built-in class, registers them and runs their class start-up callbacks, the
// post-init ones too, for programs that start no player (the player's start-up without graphics
// queues and registers, and its start-up with graphics completes: ObjectModule.h).
void RegisterBuiltinClasses();

// ---- the three generated lists ------------------------------------------------------------------
// The modules in their fixed registration order.
void RegisterBuiltinModules();
// Every class list of the build; ClassRegistry::RegisterAllQueued then registers them.
void QueueBuiltinClassRegistrations();
// Every internal-call registrar, in the case-insensitive order of the classes they register.
void RegisterBuiltinInternalCalls();

// ---- what the lists hold, for checks at start-up and in tests -------------------------------
struct BuiltinListEntry
{
    const char* name;
    const char* source;
    void (*function)();
};
struct BuiltinClassEntry
{
    int classID;
    const char* name;
    const char* source;
    const char* queuedBy; // the list that queues it; null when its source opts out
};
struct BuiltinInternalCallEntry
{
    const char* name;          // "Namespace.Class::Method"
    void (*registrar)();       // the function that registers it
};

extern const BuiltinListEntry kBuiltinModules[];
extern const size_t kBuiltinModuleCount;
extern const BuiltinListEntry kBuiltinClassQueues[];
extern const size_t kBuiltinClassQueueCount;
extern const BuiltinClassEntry kBuiltinClasses[]; // every class the libraries implement, by id
extern const size_t kBuiltinClassCount;
extern const BuiltinInternalCallEntry kBuiltinInternalCalls[]; // in registration order
extern const size_t kBuiltinInternalCallCount;
