/*
 * Pins down the table of common names: the bytes of its buffer, the hash and bucket of its
 * entries, the lookup, and its creation and removal. The tests walk a separate list of names and
 * add up lengths to find the offset at which a name must lie in the buffer. Since the table is
 * global to the process, both the fixture and the lifetime test note whether it existed and leave
 * it in that state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Graphics/CommonStringTable.h"
#include "Runtime/Serialization/TypeTree.h"

namespace
{
// The names in stored order, as a list (not one literal) so the test does not share the
// engine's spelling of the buffer.
const std::vector<std::string> kNames = {
    "AABB", "AnimationClip", "AnimationCurve", "AnimationState", "Array", "Base", "BitField", "bitset", "bool",
    "char", "ColorRGBA", "Component", "data", "deque", "double", "dynamic_array", "FastPropertyName", "first",
    "float", "Font", "GameObject", "Generic Code", "GradientNEW", "GUID", "GUIStyle", "int", "list", "long long",
    "map", "Matrix4x4f", "MdFour", "CodeBehaviour", "CodeScript", "m_ByteSize", "m_Curve", "m_EditorClassIdentifier",
    "m_EditorHideFlags", "m_Enabled", "m_ExtensionPtr", "m_GameObject", "m_Index", "m_IsArray", "m_IsStatic",
    "m_MetaFlag", "m_Name", "m_ObjectHideFlags", "m_PrefabInternal", "m_PrefabParentObject", "m_Script",
    "m_StaticEditorFlags", "m_Type", "m_Version", "Object", "pair", "PPtr<Component>", "PPtr<GameObject>",
    "PPtr<Material>", "PPtr<CodeBehaviour>", "PPtr<CodeScript>", "PPtr<Object>", "PPtr<Prefab>", "PPtr<Sprite>",
    "PPtr<TextAsset>", "PPtr<Texture>", "PPtr<Texture2D>", "PPtr<Transform>", "Prefab", "Quaternionf", "Rectf",
    "RectInt", "RectOffset", "second", "set", "short", "size", "SInt16", "SInt32", "SInt64", "SInt8",
    "staticvector", "string", "TextAsset", "TextMesh", "Texture", "Texture2D", "Transform", "TypelessData",
    "UInt16", "UInt32", "UInt64", "UInt8", "unsigned int", "unsigned long long", "unsigned short", "vector",
    "Vector2f", "Vector3f", "Vector4f", "m_ScriptingClassIdentifier", ""};

// Tests own the table's lifetime; the previous state is put back afterwards.
class CommonStringTableTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // This has to be read before the table is initialised; afterwards the pointer is set
        // either way, and TearDown could not tell whose table it is.
        m_WasBuilt = GetCommonStringTable() != nullptr;
        InitCommonStringTable();
    }
    void TearDown() override
    {
        if (!m_WasBuilt)
            CleanupCommonStringTable();
    }
    bool m_WasBuilt = false;
};

TEST_F(CommonStringTableTest, BufferHoldsTheHundredNamesByteForByte)
{
    ASSERT_EQ(100u, kNames.size());
    std::string expected;
    for (const std::string& n : kNames)
        expected.append(n).push_back('\0');
    // Both sizes are asserted before memcmp, so the comparison cannot read past the end of the
    // shorter buffer.
    ASSERT_EQ(1043u, expected.size());
    ASSERT_EQ(1043u, GetCommonStringsBufferSize());
    EXPECT_EQ(0, memcmp(expected.data(), GetCommonStringsBuffer(), expected.size()));
}

TEST_F(CommonStringTableTest, EveryNameHashesIntoItsBucketInBufferOrder)
{
    struct Case { const char* text; uint32_t hash; };
    // For each byte the hash is shifted left by 4 and the byte is added. "int" gives 105 x 256 +
    // 110 x 16 + 116 = 28756.
    const Case hashes[] = {{"", 0u}, {"AABB", 284002u}, {"int", 28756u}};
    for (const Case& c : hashes)
        EXPECT_EQ(c.hash, CommonStringTable::Hash(c.text)) << c.text;
    // Bytes above 0x7F are sign-extended before they are added.
    EXPECT_EQ(0x0FFFFF0Fu, CommonStringTable::Hash("\xFF"));  // t = 0xFFFFFFFF, g = 0xF0000000

    const CommonStringTable* table = GetCommonStringTable();
    size_t total = 0;
    for (int b = 0; b < CommonStringTable::kBucketCount; ++b)
    {
        const auto& bucket = table->GetBucket(b);
        EXPECT_EQ(bucket.size(), bucket.capacity()) << "bucket " << b << " is not shrunk";
        for (size_t i = 0; i < bucket.size(); ++i)
        {
            // "int" with hash 28756 belongs in bucket 9, because 28756 = 19 x 1513 + 9.
            EXPECT_EQ(uint32_t(b), bucket[i].hash % 19);
            EXPECT_EQ(CommonStringTable::Hash(bucket[i].text), bucket[i].hash);
            if (i > 0)
            {
                // This compares addresses, not text, so it holds only if names were added to the
                // bucket in the order they have in the buffer.
                EXPECT_LT(bucket[i - 1].text, bucket[i].text) << "bucket " << b << " out of buffer order";
            }
        }
        total += bucket.size();
    }
    EXPECT_EQ(100u, total);
    // Offset 1042 is the last byte of the 1043, the highest address an entry can have, so in
    // buffer order it must come last.
    EXPECT_EQ(GetCommonStringsBuffer() + 1042, table->GetBucket(0).back().text);
}

TEST_F(CommonStringTableTest, FindCanonicalReturnsTheBuffersCopyOrNull)
{
    const CommonStringTable* table = GetCommonStringTable();
    const char* buffer = GetCommonStringsBuffer();
    size_t offset = 0;
    for (const std::string& n : kNames)
    {
        const std::string heapCopy = n;
        // The copy lies outside the buffer, so the lookup has to match by text. The expected value
        // is an address: a pointer to equal text elsewhere would fail.
        EXPECT_EQ(buffer + offset, table->FindCanonical(heapCopy.c_str())) << '"' << n << '"';
        offset += n.size() + 1;
    }
    EXPECT_EQ(buffer + 222, table->FindCanonical(std::string("int").c_str()));
    EXPECT_EQ(buffer + 1042, table->FindCanonical(std::string().c_str()));

    // A match needs the whole name in the same case: a trailing space or a missing final character
    // is enough to miss.
    for (const char* text : {"Int", "int ", "m_Custom", "PPtr<Object"})
        EXPECT_EQ(nullptr, table->FindCanonical(std::string(text).c_str())) << text;
    EXPECT_EQ(nullptr, table->FindCanonical(nullptr));

    // Pointers into the buffer come back unchanged, even mid-name (third byte of "float").
    EXPECT_EQ(buffer + 222, table->FindCanonical(buffer + 222));
    // "float" starts at offset 161. The text from 163 on is "oat", which is not in the list, so
    // the result can only come from the address.
    EXPECT_EQ(buffer + 163, table->FindCanonical(buffer + 163));
}

TEST(CommonStringTableLifetime, AbsentOutsideStartUpAndShutdown)
{
    const bool wasBuilt = GetCommonStringTable() != nullptr;
    // Cleaning up first gives the test a known start, whether or not the table existed.
    CleanupCommonStringTable();
    EXPECT_EQ(nullptr, GetCommonStringTable());
    InitCommonStringTable();
    ASSERT_NE(nullptr, GetCommonStringTable());
    CleanupCommonStringTable();
    EXPECT_EQ(nullptr, GetCommonStringTable());
    if (wasBuilt)
        InitCommonStringTable();
}
} // namespace
