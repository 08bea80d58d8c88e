// Serialized files written from the format tables by a separate script
// (Fixtures/make_golden_files.py), not by our writer: every version family, both byte orders,
// both stored type-tree forms, files without trees, script type references and an older layout
// that the reader must convert.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/SerializedFile.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "Runtime/Serialization/Tests/TestStructs.h"

namespace
{
struct GoldenSample
{
    std::string m_Name;
    int32_t m_Count = -1;
    TestPoint m_Pos;
    float m_Speed = 0;
    static const char* GetTypeString() { return "GoldenSample"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Align();
        transfer.Transfer(m_Count, "m_Count");
        transfer.Transfer(m_Pos, "m_Pos");
        transfer.Transfer(m_Speed, "m_Speed");
    }
};

const int kCurrentClass = 1003;
const int kOldClass = 1004;

struct Golden
{
    const char* name;
    int version;
    bool bigEndian;
    bool trees;
    bool scripts;
};

const Golden kFiles[] = {
    {"v3_le_recursive", 3, false, true, false},        {"v5_be_recursive", 5, true, true, false},
    {"v6_le_recursive", 6, false, true, false},        {"v8_be_notrees", 8, true, false, false},
    {"v9_le_recursive", 9, false, true, false},        {"v10_be_blob", 10, true, true, false},
    {"v11_le_recursive_scripts", 11, false, true, true}, {"v12_be_blob", 12, true, true, false},
    {"v13_le_blob_scripts", 13, false, true, true},    {"v14_be_notrees_scripts", 14, true, false, true},
    {"v15_le_blob", 15, false, true, false},           {"v15_be_blob", 15, true, true, false},
};

class GoldenFileTest : public ::testing::TestWithParam<Golden>
{
protected:
    void SetUp() override { RegisterBuiltinTypeConverters(); }
    void TearDown() override { ClearTypeConverters(); }
};

std::string FixturePath(const char* name) { return std::string(ZAVEL_SERIALIZATION_FIXTURES) + "/" + name + ".bin"; }

GoldenSample Read(SerializedFile& file, int64_t pathID, int classID, bool& converted)
{
    GoldenSample s;
    TransferReadTarget<GoldenSample> target(s, classID);
    converted = false;
    file.ReadObject(pathID, 0, true, nullptr, &converted, target);
    return s;
}

void ExpectSample(const GoldenSample& s, const char* name, int count, float x, float y, float speed)
{
    EXPECT_EQ(s.m_Name, name);
    EXPECT_EQ(s.m_Count, count);
    EXPECT_EQ(s.m_Pos.x, x);
    EXPECT_EQ(s.m_Pos.y, y);
    EXPECT_EQ(s.m_Speed, speed);
}
}

TEST_P(GoldenFileTest, OpensAndReadsEveryObject)
{
    const Golden& g = GetParam();
    ReportCapture capture;
    SerializedFile* file = new SerializedFile();
    ASSERT_EQ(0, file->OpenForRead(FixturePath(g.name), nullptr, kSerializedFileBlockSize, 0, 0));
    EXPECT_EQ(file->GetVersion(), g.version);
    EXPECT_EQ(file->IsBigEndian(), g.bigEndian);
    EXPECT_EQ(file->HasTypeTrees(), g.trees);
    if (g.version >= 8)
    {
        EXPECT_EQ(file->GetTargetPlatform(), 9);
    }
    if (g.version >= 7)
    {
        EXPECT_EQ(file->GetEngineVersion(), "5.3.4f1");
    }
    const size_t objects = 1 + (g.trees ? 1 : 0) + (g.scripts && g.version >= 13 ? 1 : 0);
    ASSERT_EQ(file->GetObjects().size(), objects);

    // The current layout: streamed, as the stored tree equals the one the code builds; version 3
    // trees store no meta flags, so their alignment flags differ and the tree is walked instead.
    bool converted = true;
    ExpectSample(Read(*file, 1, kCurrentClass, converted), "taxi", 7, 1.5f, -2.0f, 3.25f);
    EXPECT_EQ(converted, g.version == 3);
    if (g.trees)
    {
        // The older layout: read field by field through its stored tree; m_Speed converted
        // from int, m_Legacy skipped, m_Count absent keeps its default.
        ExpectSample(Read(*file, 2, kOldClass, converted), "old cab", -1, 0.5f, 4.0f, 12.0f);
        EXPECT_TRUE(converted);
    }

    // References: one external file; script types from version 11 on.
    ASSERT_EQ(file->GetExternalRefs().size(), 1u);
    const FileIdentifier& ext = file->GetExternalRefs()[0];
    EXPECT_EQ(ext.pathName, "Assets/Shared.assets");
    if (g.version >= 5)
    {
        EXPECT_EQ(ext.type, 3);
        EXPECT_EQ(ext.guid[0], 0x01020304u);
        EXPECT_EQ(ext.guid[3], 0x0D0E0F10u);
    }
    else
        EXPECT_EQ(ext.guid[0], 0u);
    int16_t classID;
    LocalSerializedObjectIdentifier script;
    MemLabelId label;
    if (g.scripts)
    {
        ASSERT_EQ(file->GetScriptTypes().size(), 1u);
        EXPECT_EQ(file->GetScriptTypes()[0].localSerializedFileIndex, 1);
        EXPECT_EQ(file->GetScriptTypes()[0].localIdentifierInFile, 40);
        const int64_t scripted = g.version >= 13 ? 3 : 1;
        ASSERT_TRUE(file->GetObjectInfo(scripted, classID, script, label));
        EXPECT_EQ(classID, kCurrentClass);
        EXPECT_EQ(script.localSerializedFileIndex, 1);
        EXPECT_EQ(script.localIdentifierInFile, 40);
        if (g.version >= 13)
        {
            // A script type's object: its stored tree is always walked.
            ExpectSample(Read(*file, 3, kCurrentClass, converted), "script", 3, 0.0f, 1.0f, 0.25f);
            EXPECT_EQ(converted, g.trees);
            ASSERT_EQ(file->GetTypes().count(-1), 1u);
        }
    }
    else
        EXPECT_TRUE(file->GetScriptTypes().empty());
    EXPECT_TRUE(capture.messages.empty()) << capture.messages.front();
    file->Release();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenFileTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });
