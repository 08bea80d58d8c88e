/*
 * Runs static script methods named in serialized tables around the awakening of a scene's objects.
 * InitializeClass hooks two functions into the engine's scene-load callbacks; each checks the load
 * mode, fetches the manager from its registry slot and runs two lists of method indices. An index
 * leads through the method and class tables to names, which the installed scripting hooks resolve
 * and invoke. The tables hold indices and names rather than script pointers, so each run looks the
 * methods up afresh.
 */
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(RuntimeInitializeOnLoadManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(RuntimeInitializeOnLoadManager)

namespace
{
InitializeOnLoadScriptingHooks s_Scripting;

// The callback lists cannot unregister; rebuild the list without the function.
void RemoveCallback(CallbackArray& list, CallbackArray::AnyFunction function)
{
    CallbackArray::AnyFunction kept[kMaxCallback];
    uint32_t count = 0;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.Get(i) != function)
            kept[count++] = list.Get(i);
    // The survivors were saved beforehand because this empties the list; they are registered again
    // in their former order.
    list.Clear();
    for (uint32_t i = 0; i < count; ++i)
        list.Register(kept[i]);
}

// Modes 2 and 4 pass; with another mode both scene callbacks return before looking up the manager.
bool RunsInitializeOnLoad(int loadMode)
{
    return loadMode == RuntimeInitializeOnLoadManager::kLoadModeFirstScene ||
           loadMode == RuntimeInitializeOnLoadManager::kLoadModeRunsInitializeOnLoad;
}

// The sign is tested before the cast to an unsigned type. With three entries, 0 to 2 pass while -1
// and 3 are refused.
bool InRange(int32_t index, size_t size) { return index >= 0 && (size_t)index < size; }
}

void SetInitializeOnLoadScriptingHooks(const InitializeOnLoadScriptingHooks& hooks) { s_Scripting = hooks; }

RuntimeInitializeOnLoadManager::RuntimeInitializeOnLoadManager(MemLabelId label)
    : GlobalGameManager(label),
      m_AssemblyNames(kMemManager), m_NamespaceNames(kMemManager), m_ClassInfos(kMemManager),
      m_ClassMethodInfos(kMemManager), m_BeforeZavelMethodExecutionOrders(kMemManager),
      m_AfterZavelMethodExecutionOrders(kMemManager), m_BeforeMethodExecutionOrders(kMemManager),
      m_AfterMethodExecutionOrders(kMemManager)
{
}

void RuntimeInitializeOnLoadManager::InitializeClass()
{
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].RegisterTyped(&RunBeforeSceneAwake);
    GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation].RegisterTyped(&RunAfterSceneAwake);
}

void RuntimeInitializeOnLoadManager::CleanupClass()
{
    // Entries are matched by function address, so the functions named here must be the same ones
    // InitializeClass registered.
    RemoveCallback(GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation], reinterpret_cast<CallbackArray::AnyFunction>(&RunBeforeSceneAwake));
    RemoveCallback(GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation], reinterpret_cast<CallbackArray::AnyFunction>(&RunAfterSceneAwake));
}

// Follows a chain of indices, testing each link before the next is read: method 5 with class index
// 2 leads to m_ClassInfos[2], whose two name indices select the assembly and namespace strings. A
// broken link ends this entry only, and the calling list goes on with the next.
void RuntimeInitializeOnLoadManager::RunMethodEntry(int32_t methodIndex)
{
    // The tables come from a file: every stored index is checked before it is used.
    if (!InRange(methodIndex, m_ClassMethodInfos.size()))
    {
        ErrorStringMsg("RuntimeInitializeOnLoadManager: method index %d is out of range (%zu methods); skipped",
                       methodIndex, m_ClassMethodInfos.size());
        return;
    }
    const ClassMethodInfo& method = m_ClassMethodInfos[methodIndex];
    if (!InRange(method.m_ClassIndex, m_ClassInfos.size()))
    {
        ErrorStringMsg("RuntimeInitializeOnLoadManager: class index %d of method '%s' is out of range (%zu classes); skipped",
                       method.m_ClassIndex, method.m_MethodName.c_str(), m_ClassInfos.size());
        return;
    }
    const ClassInfo& klass = m_ClassInfos[method.m_ClassIndex];
    if (!InRange(klass.m_AssemblyNameIndex, m_AssemblyNames.size()) || !InRange(klass.m_NamespaceIndex, m_NamespaceNames.size()))
    {
        ErrorStringMsg("RuntimeInitializeOnLoadManager: assembly or namespace index of class '%s' is out of range; skipped",
                       klass.m_ClassName.c_str());
        return;
    }
    // All three hooks are needed for a call, so one null entry is enough to skip the method.
    // Unlike a bad index, this is not reported.
    if (s_Scripting.findClassInAssemblies == nullptr || s_Scripting.getMethodByName == nullptr || s_Scripting.invokeStatic == nullptr)
        return;
    void* scriptClass = s_Scripting.findClassInAssemblies(m_AssemblyNames[klass.m_AssemblyNameIndex].c_str(),
                                                          m_NamespaceNames[klass.m_NamespaceIndex].c_str(), klass.m_ClassName.c_str());
    // A class or method that cannot be found is passed over without a message.
    if (scriptClass == nullptr)
        return;
    void* scriptMethod = s_Scripting.getMethodByName(scriptClass, method.m_MethodName.c_str());
    if (scriptMethod == nullptr)
        return;
    s_Scripting.invokeStatic(scriptMethod);
}

void RuntimeInitializeOnLoadManager::RunMethodList(const IndexList& list)
{
    // A copy: a called method may reach the manager again.
    IndexList copy(list);
    // Entries run in stored order; m_OrderNumber is not consulted here, so the list itself must
    // already be sorted as wanted.
    for (int32_t index : copy)
        RunMethodEntry(index);
}

void RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(bool beforeSceneLoad)
{
    // Within each phase the Zavel list finishes before the other one starts, so methods in the
    // second list can build on what the first set up.
    if (beforeSceneLoad)
    {
        RunMethodList(m_BeforeZavelMethodExecutionOrders);
        RunMethodList(m_BeforeMethodExecutionOrders);
    }
    else
    {
        RunMethodList(m_AfterZavelMethodExecutionOrders);
        RunMethodList(m_AfterMethodExecutionOrders);
    }
}

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManager()
{
    Object* o = GetManagerRegistry().Get(kRuntimeInitializeOnLoadManagerSlot);
    // The class id must match exactly, so an object of a derived class in this slot also gives
    // null; the cast below relies on the test.
    if (o == nullptr || o->GetDynamicClassID() != RuntimeInitializeOnLoadManager::kClassID)
        return nullptr;
    return static_cast<RuntimeInitializeOnLoadManager*>(o);
}

void RunBeforeSceneAwake(int, void*, int loadMode)
{
    // The load mode alone decides: nothing records that the lists have run, so another scene load
    // with a matching mode runs them again.
    if (!RunsInitializeOnLoad(loadMode))
        return;
    if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManager())
        manager->ExecuteInitializeOnLoad(true);
}

void RunAfterSceneAwake(int, void*, int loadMode)
{
    if (!RunsInitializeOnLoad(loadMode))
        return;
    // Without a manager in the slot the callback does nothing, and the scene load goes on without
    // these methods.
    if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManager())
        manager->ExecuteInitializeOnLoad(false);
}
