/*
 * Maps two fixed identifiers to built-in assemblies and derives a file name from any other, whose
 * namespace stays as already read.
 */
#include "Runtime/Serialization/ScriptAssetTransfer.h"

void ApplyScriptAssemblyIdentifier(const std::string& identifier, ScriptAssetFields& fields)
{
    if (identifier == "Zavel Engine Special")
    {
        fields.m_AssemblyName = "ZavelEngine.dll";
        // Replaces the namespace read earlier.
        fields.m_Namespace = "ZavelEngine";
    }
    else if (identifier == "Zavel Editor Special")
    {
        fields.m_AssemblyName = "ZavelEditor.dll";
        fields.m_Namespace = "ZavelEditor";
    }
    else
        fields.m_AssemblyName = "Assembly - " + identifier + ".dll";
}
