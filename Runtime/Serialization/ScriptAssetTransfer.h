// Transfer body of the script asset record (class 115, version 4), after the named object's
// "m_Name". The converting read also accepts layouts of stored version 1 or lower, which keep
// an assembly identifier instead of the assembly file name.
#pragma once

#include <string>

#include "Runtime/Serialization/SerializeTraits.h"

struct ScriptAssetFields
{
    int32_t m_ExecutionOrder = 0;
    uint8_t m_PropertiesHash[16] = {};
    std::string m_ClassName;
    std::string m_Namespace;
    std::string m_AssemblyName;
    bool m_IsEditorScript = false;
};

struct ScriptAssetHashField
{
    uint8_t (&bytes)[16];
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TransferHash128Bytes(bytes, transfer); }
};

// Rewrites an old assembly identifier into the assembly name and namespace.
void ApplyScriptAssemblyIdentifier(const std::string& identifier, ScriptAssetFields& fields);

template<class TransferFunction>
void TransferScriptAssetFields(ScriptAssetFields& f, TransferFunction& transfer)
{
    transfer.SetVersion(4);
    transfer.Transfer(f.m_ExecutionOrder, "m_ExecutionOrder");
    ScriptAssetHashField hash{f.m_PropertiesHash};
    transfer.Transfer(hash, "m_PropertiesHash");
    transfer.Transfer(f.m_ClassName, "m_ClassName");
    transfer.Align();
    transfer.Transfer(f.m_Namespace, "m_Namespace");
    transfer.Align();
    transfer.Transfer(f.m_AssemblyName, "m_AssemblyName");
    transfer.Align();
    transfer.Transfer(f.m_IsEditorScript, "m_IsEditorScript");
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.StoredVersionAtMost(1))
        {
            std::string identifier;
            transfer.Transfer(identifier, "m_AssemblyIdentifier");
            ApplyScriptAssemblyIdentifier(identifier, f);
        }
    }
}
