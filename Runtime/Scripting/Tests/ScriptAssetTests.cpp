// Text assets, script assets and the scripting manager's tables: stored layouts (bytes written by
// hand from the layout tables), binding a script to its class, and finding scripts.
#include <algorithm>
#include <cstring>

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/Tests/EngineObjectTransfer.h"
#include "Runtime/Scripting/Tests/ScriptBindingTestClasses.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"

using namespace Vantix;

namespace
{
// Little-endian stream bytes built by hand.
struct Bytes
{
    std::vector<uint8_t> b;
    Bytes& I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& I64(int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // int32 length, the bytes, zeros up to a multiple of 4.
    Bytes& Str(const std::string& s)
    {
        I32(int32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
};

std::vector<uint8_t> ToVector(const dynamic_array<uint8_t>& bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }
dynamic_array<uint8_t> ToArray(const std::vector<uint8_t>& bytes)
{
    dynamic_array<uint8_t> out(kMemTempAlloc);
    out.assign(bytes.begin(), bytes.end());
    return out;
}
}

class ScriptAssetTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        Fleet::RegisterClasses();
    }
};

TEST_F(ScriptAssetTests, TextAssetStoresNameContentAndPathWithZeroBytes)
{
    TextAsset* text = Make<TextAsset>("Fares");
    const std::string content("a\0bc\0", 5);
    text->SetScript(content, false);
    text->SetPathName("Assets/fares.json");
    ThroughEntryPoints write{*text};
    dynamic_array<uint8_t> bytes = WriteToBytes(write, 0);
    EXPECT_EQ(ToVector(bytes), Bytes().Str("Fares").Str(content).Str("Assets/fares.json").b);

    TextAsset* copy = Make<TextAsset>();
    ThroughEntryPoints read{*copy};
    EXPECT_EQ(ReadFromBytes<StreamReadTransfer>(read, bytes, 0), bytes.size());
    EXPECT_EQ(copy->GetScript(), content);
    EXPECT_EQ(copy->GetScript().size(), 5u);
    EXPECT_STREQ(copy->GetName(), "Fares");
    copy->SetScriptText("{}");
    EXPECT_EQ(copy->GetScript(), "{}");
    EXPECT_EQ(copy->GetPathName(), "Assets/fares.json");
    EXPECT_EQ(copy->GetScriptClassName(), "");
}

TEST_F(ScriptAssetTests, ScriptAssetLayoutAndBindingAfterItsDataIsRead)
{
    CodeScript* script = Make<CodeScript>("Cab");
    script->Init("ignored text", "Cab", "Fleet", "Assembly-CSharp.dll", false);
    script->SetExecutionOrder(-100);
    ThroughEntryPoints write{*script};
    dynamic_array<uint8_t> bytes = WriteToBytes(write, 0);
    // m_Name, m_ExecutionOrder, m_PropertiesHash (16 bytes), the three names, m_IsEditorScript;
    // the text asset's own fields are not part of the layout.
    Bytes expected;
    expected.Str("Cab").I32(-100);
    for (int i = 0; i < 16; ++i)
        expected.U8(0);
    expected.Str("Cab").Str("Fleet").Str("Assembly-CSharp.dll").U8(0);
    EXPECT_EQ(ToVector(bytes), expected.b);

    CodeScript* loaded = Make<CodeScript>();
    ThroughEntryPoints read{*loaded};
    ReadFromBytes<StreamReadTransfer>(read, ToArray(expected.b), 0);
    EXPECT_EQ(loaded->GetExecutionOrder(), -100);
    EXPECT_EQ(loaded->GetClass(), nullptr);
    // Activation after a load (mode 3) leaves binding to the read's threaded step.
    loaded->PostLoadActivate(3);
    EXPECT_EQ(loaded->GetClass(), nullptr);
    loaded->PostLoadThreaded();
    EXPECT_EQ(loaded->GetClass(), ClassOf<Fleet::Cab>());
    EXPECT_EQ(loaded->GetScriptType(), kScriptTypeCodeBehaviourDerived);
}

TEST_F(ScriptAssetTests, FullClassNamesAndAssemblyNames)
{
    struct Case
    {
        const char* ns;
        const char* full;
    };
    for (const Case& c : {Case{"", "Cab"}, Case{"Fleet", "Fleet.Cab"}, Case{"Game.Fleet", "Game.Fleet.Cab"}})
    {
        CodeScript* script = Make<CodeScript>();
        script->Init("", "Cab", c.ns, "Assembly-CSharp.dll", false);
        EXPECT_EQ(script->GetScriptFullClassName(), c.full);
    }
    CodeScript* made = CodeScript::CreateForClass(ClassOf<Fleet::LimoCab>());
    Track(made->GetInstanceID());
    EXPECT_EQ(made->GetAssemblyName(), "Assembly-CSharp.dll");
    EXPECT_EQ(made->GetNamespace(), "Fleet");
    EXPECT_EQ(made->GetClass(), ClassOf<Fleet::LimoCab>());
    EXPECT_EQ(m_Manager->FindScriptByClass(ClassOf<Fleet::LimoCab>()), made);
}

// Every rebuild lets go of the reference it held before taking the new one, so a script holds
// exactly one; a class that is not found still gives a cache, of the missing-script kind.
TEST_F(ScriptAssetTests, RebuildsHoldOneCacheReferenceAndAMissingClassGivesAMissingScript)
{
    CodeScript* script = Make<CodeScript>();
    script->Init("", "Cab", "Fleet", "Assembly-CSharp.dll", false);
    script->RebuildFromNames();
    CodeScriptCache* cache = script->GetScriptCache();
    ASSERT_NE(cache, nullptr);
    const int32_t held = cache->refCount.load();
    script->RebuildFromNames();
    script->PostLoadActivate(4);
    EXPECT_EQ(script->GetScriptCache(), cache);
    EXPECT_EQ(cache->refCount.load(), held);

    CodeScript* missing = Make<CodeScript>();
    missing->Init("", "NoSuchCab", "Fleet", "Assembly-CSharp.dll", false);
    EXPECT_EQ(missing->GetScriptType(), kScriptTypeNotInitialized); // no cache yet
    missing->PostLoadActivate(4);
    ASSERT_NE(missing->GetScriptCache(), nullptr);
    EXPECT_EQ(missing->GetClass(), nullptr);
    EXPECT_EQ(missing->GetScriptType(), kScriptTypeScriptMissing);
    for (int slot = 0; slot < 28; ++slot)
        EXPECT_EQ(missing->GetScriptCache()->GetMethod(slot), nullptr) << slot;
}

TEST_F(ScriptAssetTests, FindingScriptsWalksTheSetInIdOrderAndForgetsDestroyedOnes)
{
    CodeScript* first = Make<CodeScript>();
    first->Init("", "Cab", "Fleet", "Assembly-CSharp.dll", false);
    first->PostLoadActivate(4);
    CodeScript* second = Make<CodeScript>();
    second->Init("", "Cab", "Other", "Assembly-CSharp.dll", false);
    CodeScript* gone = Make<CodeScript>();
    gone->Init("", "Gone", "Fleet", "Assembly-CSharp.dll", false);
    EXPECT_EQ(m_Manager->GetScriptCount(), 3u);
    EXPECT_EQ(m_Manager->FindScriptByClassName("Cab"), first->GetInstanceID() < second->GetInstanceID() ? first : second);
    EXPECT_EQ(m_Manager->FindScriptByClass(ClassOf<Fleet::Cab>()), first);
    EXPECT_EQ(m_Manager->FindScriptByClass(nullptr), nullptr);
    Object::DestroyAndFree(gone);
    EXPECT_EQ(m_Manager->FindScriptByClassName("Nobody"), nullptr);
    EXPECT_EQ(m_Manager->GetScriptCount(), 2u);
}

TEST_F(ScriptAssetTests, ScriptingManagerLayoutAndImages)
{
    CodeScript* a = Make<CodeScript>();
    a->Init("", "Cab", "Fleet", "Assembly-CSharp.dll", false);
    CodeScript* b = Make<CodeScript>();
    b->Init("", "LimoCab", "Fleet", "Assembly-CSharp.dll", false);
    ThroughEntryPoints write{*m_Manager};
    dynamic_array<uint8_t> bytes = WriteToBytes(write, 0);
    // The set in ascending id order; without the file option a reference is its instance id and
    // path id 0.
    const InstanceID low = std::min(a->GetInstanceID(), b->GetInstanceID());
    const InstanceID high = std::max(a->GetInstanceID(), b->GetInstanceID());
    Bytes expected;
    expected.I32(2).I32(low).I64(0).I32(high).I64(0);
    expected.I32(2).Str("ZavelEngine.dll").Str("Assembly-CSharp.dll");
    EXPECT_EQ(ToVector(bytes), expected.b);

    // Reading replaces the set; an empty assembly name keeps a null image and the rest still load.
    CodeManager* other = Make<CodeManager>();
    Bytes stored;
    stored.I32(1).I32(b->GetInstanceID()).I64(0).I32(3).Str("").Str("Assembly-CSharp").Str("Missing.dll");
    ThroughEntryPoints read{*other};
    ReadFromBytes<StreamReadTransfer>(read, ToArray(stored.b), 0);
    EXPECT_EQ(other->GetScriptIDs(), std::vector<InstanceID>{b->GetInstanceID()});
    other->PostLoadActivate(0);
    ASSERT_EQ(other->GetImages().size(), 3u);
    EXPECT_EQ(other->GetImages()[0], nullptr);
    EXPECT_NE(other->GetImages()[1], nullptr);
    EXPECT_EQ(other->GetImages()[2], nullptr);
    // The other manager took the slot; give it back to the fixture's.
    Object::DestroyAndFree(other);
    GetManagerRegistry().Set(kCodeManagerSlot, m_Manager);
}

TEST_F(ScriptAssetTests, ClassToIdMapOnlyHoldsOwnMappings)
{
    // Behaviour has its own managed class; CodeScript only inherits Object's.
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<ScriptingTest::Behaviour>()), ::Behaviour::kClassID);
    EXPECT_EQ(m_Manager->GetManagedClassForClassID(TextAsset::kClassID), ClassOf<ScriptingTest::EngineObject>());
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<Fleet::Cab>()), -1);
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<ScriptingTest::Collision>()), kScriptingKindCollision);
    // A managed class named like an engine class but not an engine object is no wrapper.
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<Fleet::Depot>()), -1);
}
