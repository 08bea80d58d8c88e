/*
 * Checks that script asset data survives a write and read in its current layout, and that data in
 * a version-1 layout is converted on reading. Both structs carry the same type string, so the
 * stored tree and the reader agree on the type while version and fields differ. The first test
 * streams bytes straight back; the second goes through the stored type tree and so exercises the
 * conversion.
 */
#include <gtest/gtest.h>

#include "Runtime/Serialization/ScriptAssetTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"

namespace
{
struct ScriptAsset
{
    std::string m_Name;
    ScriptAssetFields fields;
    static const char* GetTypeString() { return "CodeScript"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Name, "m_Name");
        // The name has variable length, so this brings the shared script fields back to an aligned
        // offset.
        t.Align();
        TransferScriptAssetFields(fields, t);
    }
};

// The version-1 layout: no assembly name, an identifier at the end.
struct ScriptAssetV1
{
    std::string m_Name = "Mover";
    std::string m_ClassName = "Mover";
    std::string m_Namespace = "Game";
    std::string m_AssemblyIdentifier;
    static const char* GetTypeString() { return "CodeScript"; }
    template<class TF> void Transfer(TF& t)
    {
        t.SetVersion(1);
        t.Transfer(m_Name, "m_Name");
        t.Transfer(m_ClassName, "m_ClassName");
        t.Transfer(m_Namespace, "m_Namespace");
        t.Transfer(m_AssemblyIdentifier, "m_AssemblyIdentifier");
    }
};

TEST(ScriptAssetTransfer, CurrentLayoutRoundTrips)
{
    ScriptAsset a;
    a.m_Name = "Mover";
    a.fields.m_ExecutionOrder = -5;
    a.fields.m_PropertiesHash[3] = 9;
    a.fields.m_ClassName = "Mover";
    a.fields.m_AssemblyName = "Assembly - Game.dll";
    a.fields.m_IsEditorScript = true;
    dynamic_array<uint8_t> bytes = WriteToBytes(a, 0);
    ScriptAsset b;
    // The read has to consume exactly what was written; a field skipped or read twice would show
    // up here even if the values checked below matched.
    EXPECT_EQ(bytes.size(), ReadFromBytes<StreamReadTransfer>(b, bytes, 0));
    EXPECT_EQ(-5, b.fields.m_ExecutionOrder);
    EXPECT_EQ(9, b.fields.m_PropertiesHash[3]);
    EXPECT_EQ("Assembly - Game.dll", b.fields.m_AssemblyName);
    EXPECT_TRUE(b.fields.m_IsEditorScript);
    // The last field is a bool with no alignment after it.
    EXPECT_EQ(1u, bytes.size() % 4);
}

TEST(ScriptAssetTransfer, OldIdentifiersBecomeAssemblyNames)
{
    struct Case { const char* identifier; const char* assembly; const char* ns; };
    // The stored namespace is "Game" in each case, so the first two rows show the identifier
    // replacing the namespace as well as choosing the assembly, while the third keeps it.
    const Case cases[] = {{"Zavel Engine Special", "ZavelEngine.dll", "ZavelEngine"},
                          {"Zavel Editor Special", "ZavelEditor.dll", "ZavelEditor"},
                          {"Game", "Assembly - Game.dll", "Game"}};
    for (const Case& c : cases)
    {
        ScriptAssetV1 old;
        old.m_AssemblyIdentifier = c.identifier;
        ScriptAsset now;
        ConvertThroughTree(old, now);
        EXPECT_EQ("Mover", now.m_Name);
        EXPECT_EQ(c.assembly, now.fields.m_AssemblyName);
        EXPECT_EQ(c.ns, now.fields.m_Namespace);
    }
}
}
