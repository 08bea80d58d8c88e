// RuntimeInitializeOnLoadManager (300): the build's table of static script methods to run once
// when the player loads its first scene, before and after the scene's objects wake up. Global
// manager in slot 19; read-only after loading. Main thread only.
#pragma once

#include <string>

#include "Runtime/Objects/GameManager.h"

// What the manager needs of the scripting bridge; installed by it. Without it nothing runs.
struct InitializeOnLoadScriptingHooks
{
    // Null when the class is not in the loaded assemblies.
    void* (*findClassInAssemblies)(const char* assembly, const char* nameSpace, const char* className) = nullptr;
    // Any parameter count; null when the class has no such method.
    void* (*getMethodByName)(void* klass, const char* methodName) = nullptr;
    // Static call without arguments; a managed exception is logged by the call and not raised.
    void (*invokeStatic)(void* method) = nullptr;
};
void SetInitializeOnLoadScriptingHooks(const InitializeOnLoadScriptingHooks& hooks);

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(RuntimeInitializeOnLoadManager, GlobalGameManager, 300)
public:
    struct ClassInfo
    {
        int32_t m_AssemblyNameIndex = 0;
        int32_t m_NamespaceIndex = 0;
        std::string m_ClassName;
        int32_t m_NumOfMethods = 0;
        int32_t m_MethodIndex = 0;
        bool m_IsZavelClass = false;

        static const char* GetTypeString() { return "ClassInfo"; }
        template<class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
            transfer.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
            transfer.Align();
            transfer.Transfer(m_ClassName, "m_ClassName");
            transfer.Align();
            transfer.Transfer(m_NumOfMethods, "m_NumOfMethods");
            transfer.Transfer(m_MethodIndex, "m_MethodIndex");
            transfer.Align();
            transfer.Transfer(m_IsZavelClass, "m_IsZavelClass");
            transfer.Align();
        }
    };
    struct ClassMethodInfo
    {
        int32_t m_ClassIndex = 0;
        std::string m_MethodName;
        int32_t m_OrderNumber = 0;

        static const char* GetTypeString() { return "ClassMethodInfo"; }
        template<class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_ClassIndex, "m_ClassIndex");
            transfer.Transfer(m_MethodName, "m_MethodName");
            transfer.Align();
            transfer.Transfer(m_OrderNumber, "m_OrderNumber");
            transfer.Align();
        }
    };
    typedef dynamic_array<std::string> StringList;
    typedef dynamic_array<int32_t> IndexList;

    // Load modes of a scene load that run the lists: the player's first scene, and mode 4.
    static constexpr int kLoadModeFirstScene = 2;
    static constexpr int kLoadModeRunsInitializeOnLoad = 4;

    explicit RuntimeInitializeOnLoadManager(MemLabelId label);

    static void InitializeClass();
    static void CleanupClass();
    // Slot after GlobalGameManager's; the player has nothing to do here.
    virtual void RebuildFromScripts() {}

    // Runs the before (or after) lists: engine-assembly methods first, then user methods.
    void ExecuteInitializeOnLoad(bool beforeSceneLoad);
    // Runs every entry of one list in order; an entry whose indices fall outside their tables is
    // reported and skipped.
    void RunMethodList(const IndexList& list);

    StringList& GetAssemblyNames() { return m_AssemblyNames; }
    StringList& GetNamespaceNames() { return m_NamespaceNames; }
    dynamic_array<ClassInfo>& GetClassInfos() { return m_ClassInfos; }
    dynamic_array<ClassMethodInfo>& GetClassMethodInfos() { return m_ClassMethodInfos; }
    IndexList& GetBeforeZavelMethodExecutionOrders() { return m_BeforeZavelMethodExecutionOrders; }
    IndexList& GetAfterZavelMethodExecutionOrders() { return m_AfterZavelMethodExecutionOrders; }
    IndexList& GetBeforeMethodExecutionOrders() { return m_BeforeMethodExecutionOrders; }
    IndexList& GetAfterMethodExecutionOrders() { return m_AfterMethodExecutionOrders; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.SetVersion(1);
        transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
        transfer.Transfer(m_NamespaceNames, "m_NamespaceNames");
        transfer.Align();
        transfer.Transfer(m_ClassInfos, "m_ClassInfos");
        transfer.Align();
        transfer.Transfer(m_ClassMethodInfos, "m_ClassMethodInfos");
        transfer.Align();
        transfer.Transfer(m_BeforeZavelMethodExecutionOrders, "m_BeforeZavelMethodExecutionOrders");
        transfer.Transfer(m_AfterZavelMethodExecutionOrders, "m_AfterZavelMethodExecutionOrders");
        transfer.Transfer(m_BeforeMethodExecutionOrders, "m_BeforeMethodExecutionOrders");
        transfer.Transfer(m_AfterMethodExecutionOrders, "m_AfterMethodExecutionOrders");
        transfer.Align();
        transfer.Align();
    }

private:
    void RunMethodEntry(int32_t methodIndex);

    StringList m_AssemblyNames;
    StringList m_NamespaceNames;
    dynamic_array<ClassInfo> m_ClassInfos;
    dynamic_array<ClassMethodInfo> m_ClassMethodInfos;
    IndexList m_BeforeZavelMethodExecutionOrders;
    IndexList m_AfterZavelMethodExecutionOrders;
    IndexList m_BeforeMethodExecutionOrders;
    IndexList m_AfterMethodExecutionOrders;
};

// The manager in registry slot 19, or null.
RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManager();

// Engine callbacks of a scene load (lists 5 and 6): run the lists for the first scene only.
void RunBeforeSceneAwake(int sceneHandle, void* awakeQueue, int loadMode);
void RunAfterSceneAwake(int sceneHandle, void* awakeQueue, int loadMode);
