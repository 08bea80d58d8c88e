// Script behaviours (class 114) made by the persistent manager: the scripting bridge's hook
// learns each behaviour's script before its data is read, a behaviour loaded without a bridge is
// reported, and the size-mismatch report names the script when the bridge knows it.
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/Serialization/ScriptBehaviourLoadHooks.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// Written with one more field than it reads when set: a layout that changed since the file.
bool g_WriteExtraField = false;
}

// Gives the registry a class for kScriptAssetClassID, so that a script object can be written to
// the test file and loaded from it. It adds no data of its own to what NamedObject transfers.
class TestScriptAsset : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(TestScriptAsset, NamedObject, kScriptAssetClassID)
public:
    explicit TestScriptAsset(MemLabelId label) : NamedObject(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

class TestScriptBehaviour : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(TestScriptBehaviour, Component, kScriptBehaviourClassID)
public:
    explicit TestScriptBehaviour(MemLabelId label) : Component(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Speed, "m_Speed");
        // The same function serves writing and reading, so the flag decides the layout at the
        // moment of the call. Set while writing and cleared before loading, it leaves four bytes
        // in the file that the read does not consume.
        if (g_WriteExtraField)
            transfer.Transfer(m_Extra, "m_Extra");
    }
    // Stays 0 until the object's data is read; RecordPrepare relies on that to show that the hook
    // ran first.
    int32_t m_Speed = 0;
    int32_t m_Extra = 0;
};

ZAVEL_IMPLEMENT_CLASS(TestScriptAsset)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TestScriptAsset)
ZAVEL_IMPLEMENT_CLASS(TestScriptBehaviour)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TestScriptBehaviour)

namespace
{
struct PrepareCall
{
    Object* behaviour;
    InstanceID scriptID;
    Object* script;
    // Copied during the hook call, because the behaviour behind the pointer has its real speed by
    // the time the test looks.
    int32_t speedWhenPrepared;
};
// Kept at namespace scope because the hook is a plain function with no object to hold its state.
// SetUp empties it, so calls from an earlier test are not counted.
std::vector<PrepareCall> g_Calls;

void RecordPrepare(Object& behaviour, InstanceID scriptID, Object* script)
{
    // The cast holds only while TestScriptBehaviour is the class registered under
    // kScriptBehaviourClassID.
    g_Calls.push_back({&behaviour, scriptID, script, static_cast<TestScriptBehaviour&>(behaviour).m_Speed});
}

std::string TaxiScriptName(const Object&) { return "Game.TaxiDriver"; }

class ScriptBehaviourLoadTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // Registrations outlive a single test, so the two classes are queued only the first time.
        // Finding the behaviour class stands for both, since they are registered together.
        if (ClassRegistry::FindClass(kScriptBehaviourClassID) == nullptr)
        {
            ClassRegistry::QueueRegistration(TestScriptAsset::kClassID, &TestScriptAsset::RegisterClass, nullptr, nullptr, nullptr);
            ClassRegistry::QueueRegistration(TestScriptBehaviour::kClassID, &TestScriptBehaviour::RegisterClass, nullptr, nullptr, nullptr);
            ClassRegistry::RegisterAllQueued();
        }
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zavel-script-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Dir = pattern;
        CreatePersistentManager();
        // Default-constructed hooks mean that no bridge is installed; tests that need one set it
        // themselves.
        SetScriptBehaviourLoadHooks(ScriptBehaviourLoadHooks());
        g_Calls.clear();
    }
    void TearDown() override
    {
        // The base tear-down comes first, while the persistent manager that loaded the tracked
        // objects still exists.
        ObjectModelTest::TearDown();
        SetScriptBehaviourLoadHooks(ScriptBehaviourLoadHooks());
        CleanupPersistentManager();
        std::filesystem::remove_all(m_Dir);
        g_WriteExtraField = false;
    }

    // The script at path id 1; behaviours at 2 (its script: path id 1) and 3 (its script: path
    // id 9, not in the file), both with speed 42. Without type trees, so reads are stream reads.
    std::string WriteFile(bool extraField)
    {
        SerializedFileWriter::Settings settings;
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        // The order of these calls matters: the last argument of AddObject below is an index into
        // the script types. Index 0 therefore stands for path id 1 and index 1 for path id 9.
        writer.AddScriptType(0, 1);
        writer.AddScriptType(0, 9);
        TestScriptAsset* script = Make<TestScriptAsset>("TaxiDriver");
        TestScriptBehaviour* behaviour = Make<TestScriptBehaviour>();
        behaviour->m_Speed = 42;
        // AddObject takes the object's bytes during the call, so the flag need only be set around
        // these calls and is off again before anything is loaded.
        g_WriteExtraField = extraField;
        writer.AddObject(1, kScriptAssetClassID, *script);
        writer.AddObject(2, kScriptBehaviourClassID, *behaviour, 0);
        writer.AddObject(3, kScriptBehaviourClassID, *behaviour, 1);
        g_WriteExtraField = false;
        std::string path = m_Dir + "/scripts.assets";
        EXPECT_TRUE(writer.WriteFile(path));
        return path;
    }
    TestScriptBehaviour* Load(const std::string& path, int64_t pathID)
    {
        // Asking for the id does not load the object and works even for a path id the file does
        // not hold; the next call does the loading.
        InstanceID id = GetPersistentManager().GetInstanceIDForPath(path.c_str(), pathID);
        Object* o = Object::FindOrLoadByInstanceID(id);
        if (o != nullptr)
            Track(id);
        // A failed load passes through as null, so callers check the result before using it.
        return static_cast<TestScriptBehaviour*>(o);
    }
    void Track(InstanceID id) { m_Created.push_back(id); }

    std::string m_Dir;
};
}

TEST_F(ScriptBehaviourLoadTest, WithoutABridgeTheFirstBehaviourIsReported)
{
    std::string path = WriteFile(false);
    ReportCapture capture;
    TestScriptBehaviour* first = Load(path, 2);
    TestScriptBehaviour* second = Load(path, 3);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_Speed, 42);
    // Two behaviours load without a bridge but one report is expected, and the next check ties it
    // to the first instance.
    EXPECT_EQ(capture.Count("no scripting bridge is installed to prepare it"), 1);
    EXPECT_EQ(capture.Count(("instance " + std::to_string(first->GetInstanceID())).c_str()), 1);
}

TEST_F(ScriptBehaviourLoadTest, TheBridgeLearnsEachBehavioursScriptBeforeItsDataIsRead)
{
    std::string path = WriteFile(false);
    ScriptBehaviourLoadHooks hooks;
    hooks.prepareBehaviour = &RecordPrepare;
    SetScriptBehaviourLoadHooks(hooks);
    PersistentManager& pm = GetPersistentManager();
    // Loaded ahead of the behaviours, so the first hook call can be compared with a script already
    // in memory.
    Object* script = Object::FindOrLoadByInstanceID(pm.GetInstanceIDForPath(path.c_str(), 1));
    ASSERT_NE(script, nullptr);
    Track(script->GetInstanceID());
    ReportCapture capture;
    TestScriptBehaviour* withScript = Load(path, 2);
    TestScriptBehaviour* withoutScript = Load(path, 3);
    ASSERT_NE(withScript, nullptr);
    ASSERT_NE(withoutScript, nullptr);
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(g_Calls[0].behaviour, withScript);
    EXPECT_EQ(g_Calls[0].scriptID, script->GetInstanceID());
    EXPECT_EQ(g_Calls[0].script, script);
    EXPECT_EQ(g_Calls[0].speedWhenPrepared, 0);  // before its data was read
    EXPECT_EQ(withScript->m_Speed, 42);
    EXPECT_EQ(g_Calls[1].behaviour, withoutScript);
    // A script absent from the file still reaches the hook by its id; only the object pointer is
    // null.
    EXPECT_EQ(g_Calls[1].scriptID, pm.GetInstanceIDForPath(path.c_str(), 9));
    EXPECT_EQ(g_Calls[1].script, nullptr);
    EXPECT_EQ(capture.Count("no scripting bridge"), 0);
}

TEST_F(ScriptBehaviourLoadTest, SizeMismatchNamesTheScriptWhenTheBridgeKnowsIt)
{
    std::string path = WriteFile(true);
    {
        // The inner scope ends this capture before the second one starts, so the two reports are
        // counted apart.
        ReportCapture capture;
        ASSERT_NE(Load(path, 2), nullptr);
        EXPECT_EQ(capture.Count("A script behaviour (script unknown or not yet loaded) has a different serialization layout"), 1);
    }
    ScriptBehaviourLoadHooks hooks;
    hooks.prepareBehaviour = &RecordPrepare;
    hooks.scriptFullClassName = &TaxiScriptName;
    SetScriptBehaviourLoadHooks(hooks);
    ReportCapture capture;
    // Path id 3 is used here because 2 is already in memory and would be returned without a second
    // read, hence without a report.
    ASSERT_NE(Load(path, 3), nullptr);
    // The inherited data takes 12 bytes and m_Speed 4, which makes the 16 bytes read. The file
    // also stores the 4 bytes of m_Extra, which makes 20.
    EXPECT_EQ(capture.Count("A script behaviour (probably Game.TaxiDriver?) has a different serialization layout when loading. "
                            "(Read 16 bytes but expected 20 bytes)"),
              1);
}
