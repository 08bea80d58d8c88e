// Runtime start-up: the managed folder's manifest, the root domain and the loaded images.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace
{
// Starts the runtime from a managed folder through its C-style functions, then looks up images,
// classes, methods and types, and checks that unusable folders are refused. StartupTest gives each
// of its tests a fresh temporary folder: SetUp creates it, the test puts a manifest in, rt_init
// reads it, and TearDown deletes both. The manifest has to be in place before rt_init is called.
// The class table test needs no folder and runs on VantixTest directly.
class StartupTest : public VantixTest
{
protected:
    void SetUp() override
    {
        VantixTest::SetUp();
        // mkdtemp writes the unique name over the six X characters in place, so this must be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/vantix-managed-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
    }
    void TearDown() override
    {
        // The manifest goes first because rmdir removes only empty folders. A test that wrote none
        // just makes this call fail, and the result is ignored.
        std::remove((m_Dir + "/" + kManifestFileName).c_str());
        rmdir(m_Dir.c_str());
    }
    void WriteText(const std::string& text)
    {
        // Opening truncates, so each call replaces the previous manifest. The stream is a
        // temporary that closes at the end of the statement, which puts the text on disk before
        // the next rt_init.
        std::ofstream(m_Dir + "/" + kManifestFileName, std::ios::binary) << text;
    }
    // Kept without a trailing slash; users add their own separator.
    std::string m_Dir;
};
} // namespace

TEST_F(StartupTest, WrittenManifestStartsTheRuntime)
{
    // mscorlib is not in this list, yet the lookup further down finds it as the core library.
    const char* images[] = {"ZavelEngine.dll", "ZavelEngine.UI.dll", "Assembly-CSharp.dll"};
    ASSERT_EQ(rt_write_managed_manifest(m_Dir.c_str(), images, 3), 1);
    // rt_init answers 1 when the folder is accepted and 0 when it is refused.
    ASSERT_EQ(rt_init(m_Dir.c_str(), m_Dir.c_str(), 0, nullptr), 1);
    RtDomain* d = rt_jit_init_version(kRootDomainName, kRuntimeVersion);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(rt_domain_get_friendly_name(d), "VANTIX Root Domain");
    EXPECT_STREQ(rt_get_runtime_version(), "v2.0.50727");
    EXPECT_EQ(rt_get_root_domain(), d);
    EXPECT_NE(rt_thread_current(), nullptr);

    // Assembly names are accepted with or without their ending.
    RtImage* game = rt_domain_loaded_image(d, "Assembly-CSharp");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(rt_domain_loaded_image(d, "Assembly-CSharp.dll"), game);
    EXPECT_STREQ(rt_image_get_name(game), "Assembly-CSharp");
    // The listed image ends in .dll, but asking with .exe finds it too: the ending plays no part
    // in the lookup.
    EXPECT_NE(rt_domain_loaded_image(d, "ZavelEngine.UI.exe"), nullptr);
    EXPECT_EQ(rt_domain_loaded_image(d, "Missing"), nullptr);
    EXPECT_EQ(rt_domain_loaded_image(d, ""), nullptr);
    EXPECT_EQ(rt_domain_loaded_image(d, "mscorlib"), rt_get_corlib());
    EXPECT_NE(rt_class_from_name(rt_get_corlib(), "System", "String"), nullptr);
    // Ends the domain: from here on there is no root domain, and a lookup with a null domain gives
    // null. Everything that uses d has to come before this.
    rt_jit_cleanup(d);
    EXPECT_EQ(rt_get_root_domain(), nullptr);
    EXPECT_EQ(rt_domain_loaded_image(nullptr, "Assembly-CSharp"), nullptr);
}

TEST_F(StartupTest, MissingOrMismatchedFolderFailsStartup)
{
    EXPECT_EQ(rt_init((m_Dir + "/nowhere").c_str(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(rt_init(m_Dir.c_str(), nullptr, 0, nullptr), 0); // no manifest
    // The first three texts hold no JSON object at all. The next six each differ from the good
    // manifest at the end of this test in one field: kind, format, runtime version, a list without
    // mscorlib, an entry that is not a string, and no list.
    const std::string bad[] = {
        "",
        "not json",
        "[]",
        R"({"kind":"other","format":1,"runtimeVersion":"v2.0.50727","images":["mscorlib.dll"]})",
        R"({"kind":"vantix-managed","format":2,"runtimeVersion":"v2.0.50727","images":["mscorlib.dll"]})",
        R"({"kind":"vantix-managed","format":1,"runtimeVersion":"v4.0.30319","images":["mscorlib.dll"]})",
        R"({"kind":"vantix-managed","format":1,"runtimeVersion":"v2.0.50727","images":["Game.dll"]})",
        R"({"kind":"vantix-managed","format":1,"runtimeVersion":"v2.0.50727","images":["mscorlib.dll",7]})",
        R"({"kind":"vantix-managed","format":1,"runtimeVersion":"v2.0.50727"})",
        std::string(70000, ' '),
    };
    for (const std::string& text : bad)
    {
        WriteText(text);
        // Only the first 80 characters are shown, so the case of 70000 blanks cannot flood the
        // log.
        EXPECT_EQ(rt_init(m_Dir.c_str(), nullptr, 0, nullptr), 0) << text.substr(0, 80);
    }
    // The counterpart to the cases above: the same folder starts once its manifest is right, so
    // earlier refusals do not block a later start.
    WriteText(R"({"kind":"vantix-managed","format":1,"runtimeVersion":"v2.0.50727","images":["mscorlib.dll"]})");
    EXPECT_EQ(rt_init(m_Dir.c_str(), nullptr, 0, nullptr), 1);
}

TEST_F(VantixTest, CoreClassTableResolvesInTheCoreLibrary)
{
    // Generic classes are looked up by their metadata name, where the number after the backtick
    // counts the type parameters: List`1 takes one.
    const std::pair<const char*, const char*> classes[] = {
        {"System", "Enum"}, {"System.Collections", "IEnumerator"}, {"System", "Object"}, {"System", "IntPtr"},
        {"System", "UInt16"}, {"System", "UInt32"}, {"System", "Int16"}, {"System", "Int64"}, {"System", "Boolean"},
        {"System", "MulticastDelegate"}, {"System.Collections", "Hashtable"}, {"System.Collections", "ArrayList"},
        {"System", "DateTime"}, {"System.Collections", "IDictionary"}, {"System.Collections", "IList"},
        {"System", "Byte"}, {"System", "Char"}, {"System", "Int32"}, {"System", "String"}, {"System", "Single"},
        {"System", "Double"}, {"System", "IDisposable"}, {"System.Collections.Generic", "List`1"},
        {"System.Collections.Generic", "KeyNotFoundException"}, {"System.Security", "SecurityException"},
        {"ZavelEngine", "SerializeField"}, {"System.Numerics", "BigInteger"},
    };
    RtImage* corlib = rt_get_corlib();
    for (auto& [ns, name] : classes)
    {
        RtClass* k = rt_class_from_name(corlib, ns, name);
        // A class missing from the core library is looked for in the engine image, so an entry
        // passes when either image has it.
        if (k == nullptr)
            k = rt_class_from_name(FindImage("ZavelEngine.dll"), ns, name);
        EXPECT_NE(k, nullptr) << ns << "." << name;
    }
    RtClass* single = rt_class_from_name(corlib, "System", "Single");
    // The second argument is the rank. A one-dimensional array has an element type code of its
    // own, kElemSzArray, while the element class keeps kElemR4, with 4 bytes per element.
    RtClass* singles = rt_array_class_get(single, 1);
    EXPECT_EQ(rt_class_get_element_class(singles), single);
    EXPECT_EQ(rt_class_array_element_size(singles), 4);
    EXPECT_EQ(rt_type_get_type(rt_class_get_type(singles)), kElemSzArray);
    EXPECT_EQ(rt_type_get_type(rt_class_get_type(single)), kElemR4);
    EXPECT_EQ(rt_type_get_type(rt_class_get_type(rt_class_from_name(corlib, "System", "Object"))), kElemObject);
    RtClass* enumerator = rt_class_from_name(corlib, "System.Collections", "IEnumerator");
    // The last argument is the number of parameters. A property is reached through its getter,
    // under the name get_Current.
    EXPECT_NE(rt_class_get_method_from_name(enumerator, "MoveNext", 0), nullptr);
    EXPECT_NE(rt_class_get_method_from_name(enumerator, "get_Current", 0), nullptr);
    EXPECT_NE(rt_class_get_method_from_name(rt_class_from_name(corlib, "System", "IDisposable"), "Dispose", 0), nullptr);
    EXPECT_TRUE(rt_class_is_interface(enumerator));
    // System.Type objects are one per class and lead back to it.
    RtObject* t = rt_type_get_object(single);
    EXPECT_EQ(rt_type_get_object(single), t);
    EXPECT_EQ(rt_class_from_system_type(t), single);
    char* name = rt_type_get_name(rt_class_get_type(singles));
    EXPECT_STREQ(name, "System.Single[]");
    // The caller owns the returned name and releases it with free, not delete.
    free(name);
}
