// The scripting manager: the engine's one object that knows the managed side. `ScriptingManager`
// holds the script-asset set, the core-library class table, the class-id tables and (through
// CodeScriptCache.h) the registry of per-class method caches; `CodeManager` (class 116, manager
// slot 5) adds the script assemblies it loads. Also the start and shutdown of the runtime.
//
// Threads: the tables are built and read on the main thread. The script set is guarded by its own
// lock, since the loading thread registers and finds scripts while objects are produced.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class CodeScript;
struct CodeScriptCache;

// Frequently used core-library classes and methods, in the order the manager looks them up.
struct CoreScriptingClasses
{
    ScriptingImagePtr engineImage = nullptr;
    ScriptingClassPtr enum_ = nullptr;
    ScriptingClassPtr iEnumerator = nullptr;
    ScriptingClassPtr systemObject = nullptr;
    ScriptingClassPtr intPtr = nullptr;
    ScriptingClassPtr uInt16 = nullptr;
    ScriptingClassPtr uInt32 = nullptr;
    ScriptingClassPtr int16 = nullptr;
    ScriptingClassPtr int64 = nullptr;
    ScriptingClassPtr boolean = nullptr;
    ScriptingClassPtr multicastDelegate = nullptr;
    ScriptingClassPtr hashtable = nullptr;
    ScriptingClassPtr arrayList = nullptr;
    ScriptingClassPtr dateTime = nullptr;
    ScriptingClassPtr iDictionary = nullptr;
    ScriptingClassPtr iList = nullptr;
    ScriptingClassPtr byte = nullptr;
    ScriptingClassPtr char_ = nullptr;
    ScriptingClassPtr int32 = nullptr;
    ScriptingClassPtr string = nullptr;
    ScriptingClassPtr single = nullptr;
    ScriptingClassPtr floatArray = nullptr;
    ScriptingClassPtr double_ = nullptr;
    ScriptingMethod iEnumeratorMoveNext = nullptr;
    ScriptingMethod iEnumeratorGetCurrent = nullptr;
    ScriptingMethod iDisposableDispose = nullptr;
};

// The engine class ids that stand for message parameter kinds in the class-to-id map.
enum
{
    kScriptingKindInt32 = 100000,
    kScriptingKindBoolean = 100001,
    kScriptingKindSingle = 100002,
    kScriptingKindCollision = 100004,
    kScriptingKindCollision2D = 100007,
};

// Not a registered engine class: the base of CodeManager that carries the bridge's tables.
class ScriptingManager : public GlobalGameManager
{
public:
    explicit ScriptingManager(MemLabelId label);
    ~ScriptingManager() override;

    // Builds the class-id table and the class-to-id map from the class registry.
    virtual void BuildClassTable();
    virtual bool ReservedQuery() { return false; }

    // Engine class id of exactly this managed class; -1 when absent.
    int FindClassID(ScriptingClassPtr klass) const;
    void AddClassIDMapping(int classID, ScriptingClassPtr klass);
    ScriptingClassPtr GetManagedClassForClassID(int classID) const
    {
        return (unsigned)classID < m_ClassIDToClass.size() ? m_ClassIDToClass[(size_t)classID] : nullptr;
    }
    size_t GetClassIDTableSize() const { return m_ClassIDToClass.size(); }
    ScriptingObjectPtr InstantiateClassOrNull(ScriptingClassPtr klass);

    // Script caches (the registry itself lives with the caches, CodeScriptCache.h).
    CodeScriptCache* FindScriptCache(uint32_t key, ScriptingClassPtr klass);
    void RegisterScriptCache(CodeScriptCache* cache);
    void ReleaseScriptCache(CodeScriptCache* cache);

    // Script assets of the player, by instance id.
    void RegisterScript(const CodeScript& script);
    CodeScript* FindScriptByClassName(const char* name);
    CodeScript* FindScriptByClass(ScriptingClassPtr klass);
    size_t GetScriptCount();
    std::vector<InstanceID> GetScriptIDs();

    const CoreScriptingClasses& GetCoreClasses() const { return m_Core; }
    // Looks up the core-library classes and methods (errors for missing ones); runs the common-class
    // build callbacks first.
    void FillCoreClassTable();

    template<class TransferFunction> void TransferScripts(TransferFunction& transfer);

protected:
    std::set<InstanceID> m_Scripts;
    Mutex m_ScriptsMutex;
    CoreScriptingClasses m_Core;
    std::vector<ScriptingClassPtr> m_ClassIDToClass;
    std::vector<std::pair<ScriptingClassPtr, int>> m_ClassToID; // sorted by class
};

class CodeManager : public ScriptingManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(CodeManager, ScriptingManager, 116)
public:
    explicit CodeManager(MemLabelId label);
    ~CodeManager() override;

    void PostLoadActivate(int mode) override;
    void SetAssemblyNames(const std::vector<std::string>& names) { m_AssemblyNames = names; }
    const std::vector<std::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    const std::vector<ScriptingImagePtr>& GetImages() const { return m_Images; }
    // The core library, then each loaded image in assembly order; null when absent.
    ScriptingClassPtr FindClassInImages(const char* nameSpace, const char* name) const;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    std::vector<std::string> m_AssemblyNames;
    std::vector<ScriptingImagePtr> m_Images;
};

CodeManager* GetCodeManagerPtr();
CodeManager& GetCodeManager();
ScriptingManager* GetScriptingManagerPtr();

// The engine class id a managed class stands for, found by name; -1 when none.
int EngineClassIDForManagedClass(ScriptingClassPtr klass);

// Registers every internal call, hands the folders to the runtime and starts it with the root
// domain. False when the managed folder cannot be used.
bool InitializeScriptingRuntime(const char* assembliesFolder, const char* configFolder, int argc, const char** argv);
void ShutdownScriptingRuntime();
// The internal-call registration that InitializeScriptingRuntime runs first; the built-in
// registration installs it at start-up.
void SetBuiltinInternalCallRegistration(void (*registerAll)());

namespace Scripting
{
// Build callbacks run (in order) each time the manager fills its core class table; clear
// callbacks when the table goes away. 64 of each at most.
bool RegisterCommonClassCallbacks(void (*build)(), void (*clear)());
void RunCommonClassBuildCallbacks();
void RunCommonClassClearCallbacks();
// Test hook: empties both lists.
void ClearCommonClassCallbacksForTests();
}
