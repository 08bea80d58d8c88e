// CodeScript (class 115): the asset that stands for one managed script class. Behaviours refer to
// it ("m_Script"); it names the class by assembly, namespace and name, carries the class's
// execution order and holds one reference to the class's method cache once the class is bound
// (after its data was read, or when it is activated after creation from code).
#pragma once

#include <string>

#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialization/ScriptAssetTransfer.h"

struct CodeScriptCache;

class CodeScript : public TextAsset
{
    ZAVEL_DECLARE_OBJECT_CLASS(CodeScript, TextAsset, 115)
public:
    explicit CodeScript(MemLabelId label) : TextAsset(label) {}
    ~CodeScript() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void PostLoadThreaded() override;
    bool IsMarkedClass() const override { return true; }
    const std::string& GetScriptClassName() const override { return m_Fields.m_ClassName; }

    std::string GetScriptFullClassName() const;
    const std::string& GetNamespace() const { return m_Fields.m_Namespace; }
    const std::string& GetAssemblyName() const { return m_Fields.m_AssemblyName; }
    int32_t GetExecutionOrder() const { return m_Fields.m_ExecutionOrder; }
    void SetExecutionOrder(int32_t order) { m_Fields.m_ExecutionOrder = order; }
    bool IsEditorScript() const { return m_Fields.m_IsEditorScript; }

    ScriptingClassPtr GetClass() const;
    int GetScriptType() const;
    CodeScriptCache* GetScriptCache() const { return m_ScriptCache; }

    void SetScriptCacheFromClass(ScriptingClassPtr klass);
    void RebuildFromNames();
    void Init(const std::string& text, const std::string& className, const std::string& nameSpace, const std::string& assemblyName,
              bool isEditorScript);
    void InitFromClass(ScriptingClassPtr klass);
    // A script asset for a class that has none (a component of that type added from code).
    static CodeScript* CreateForClass(ScriptingClassPtr klass);

    // The named object's "m_Name", then the script fields; TextAsset's own fields are not stored.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        TransferScriptAssetFields(m_Fields, transfer);
    }

private:
    ScriptAssetFields m_Fields;
    CodeScriptCache* m_ScriptCache = nullptr;
};
