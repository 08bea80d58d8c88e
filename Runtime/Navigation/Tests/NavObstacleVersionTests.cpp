// Obstacles stored by older players: layout 1 (radius and height of a capsule) and layout 2 (a
// size), written here byte by byte from their field tables with their own stored layouts, and
// read through the serialized-file reader into today's fields.
#include "Runtime/Navigation/Tests/NavComponentTestSupport.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/Serialization/TypeTree.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// One stored field: its depth under the object, type, name, byte size and meta flags (0x4000:
// the data is padded to 4 bytes after it).
struct Field
{
    int level;
    const char* type;
    const char* name;
    int32_t size;
    uint32_t flags;
};

// The fields every behaviour stores first: its game object reference and its enabled byte.
const Field kBehaviourFields[] = {
    {1, "PPtr<GameObject>", "m_GameObject", 12, 0x10041},
    {2, "int", "m_FileID", 4, 0x10041},
    {2, "SInt64", "m_PathID", 8, 0x10041},
    {1, "UInt8", "m_Enabled", 1, 0x4101},
};
const Field kVersion1Fields[] = {
    {1, "float", "m_Radius", 4, 0},
    {1, "float", "m_Height", 4, 0},
    {1, "float", "m_MoveThreshold", 4, 0},
    {1, "bool", "m_Carve", 1, 0x4000},
};
const Field kVersion2Fields[] = {
    {1, "int", "m_Shape", 4, 0},
    {1, "Vector3f", "m_Size", 12, 0},
    {2, "float", "x", 4, 0},
    {2, "float", "y", 4, 0},
    {2, "float", "z", 4, 0},
    {1, "float", "m_MoveThreshold", 4, 0},
    {1, "bool", "m_Carve", 1, 0x4000},
};

TypeTree StoredLayout(int version, const Field* fields, size_t count)
{
    TypeTree tree;
    tree.SetNodeTypeName(0, "NavMeshObstacle");
    tree.SetNodeName(0, "Base");
    tree.GetNode(0).m_Version = int16_t(version);
    tree.GetNode(0).m_MetaFlag = 0x8000; // a child pads
    std::vector<Field> all(std::begin(kBehaviourFields), std::end(kBehaviourFields));
    all.insert(all.end(), fields, fields + count);
    // The object's size is its fields' sizes without the padding.
    int32_t size = 0;
    for (const Field& f : all)
        size += f.level == 1 ? f.size : 0;
    tree.GetNode(0).m_ByteSize = size;
    std::vector<int32_t> parents = {0};
    for (const Field& f : all)
    {
        parents.resize(size_t(f.level));
        TypeTreeCursor node = tree.AddChildNode(TypeTreeCursor(&tree, parents.back()));
        tree.SetNodeTypeName(node.GetIndex(), f.type);
        tree.SetNodeName(node.GetIndex(), f.name);
        tree.GetNode(node.GetIndex()).m_ByteSize = f.size;
        tree.GetNode(node.GetIndex()).m_MetaFlag = f.flags;
        tree.GetNode(node.GetIndex()).m_Index = node.GetIndex();
        parents.push_back(node.GetIndex());
    }
    return tree;
}

// Little-endian values, as the stored layouts above lay them out.
struct Bytes
{
    std::vector<uint8_t> data;
    Bytes& Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
    Bytes& I32(int32_t v) { return Raw(&v, 4); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    Bytes& U8(uint8_t v) { return Raw(&v, 1); }
    Bytes& Pad()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
    // No game object (file 0, path 0), enabled.
    Bytes& Behaviour() { return I32(0).I32(0).I32(0).U8(1).Pad(); }
};

struct Stored
{
    const char* what;
    int version;
    std::vector<uint8_t> bytes;
    // Expected after the read.
    int shape;
    Vector3f extents;
    Vector3f center;
    float moveThreshold;
};
} // namespace

TEST_F(NavComponentTest, ObstaclesOfOlderLayoutsAreConvertedOnRead)
{
    const Stored cases[] = {
        {"capsule of radius and height", 1, Bytes().Behaviour().F32(0.75f).F32(3.0f).F32(0.2f).U8(1).Pad().data,
         NavMeshObstacle::kCapsule, Vector3f(0.75f, 1.5f, 0.75f), Vector3f(0, 1.5f, 0), 0.2f},
        {"box of a size", 2, Bytes().Behaviour().I32(1).F32(2).F32(4).F32(6).F32(0.3f).U8(1).Pad().data,
         NavMeshObstacle::kBox, Vector3f(1, 2, 3), Vector3f(0, 0, 0), 0.3f},
        {"capsule of a size", 2, Bytes().Behaviour().I32(0).F32(0.5f).F32(2).F32(0.5f).F32(0.4f).U8(1).Pad().data,
         NavMeshObstacle::kCapsule, Vector3f(0.5f, 1, 0.5f), Vector3f(0, 1, 0), 0.4f},
    };

    char pattern[] = "/tmp/zavel-nav-obstacles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    CreatePersistentManager();
    for (const Stored& c : cases)
    {
        SCOPED_TRACE(c.what);
        // One file per case: a file holds one stored layout per class.
        SerializedFileWriter writer;
        const TypeTree layout = c.version == 1 ? StoredLayout(1, kVersion1Fields, std::size(kVersion1Fields))
                                               : StoredLayout(2, kVersion2Fields, std::size(kVersion2Fields));
        writer.SetTypeTree(NavMeshObstacle::kClassID, layout);
        writer.AddRawObject(1, NavMeshObstacle::kClassID, c.bytes.data(), c.bytes.size());
        const std::string name = "obstacle" + std::to_string(&c - cases);
        ASSERT_TRUE(writer.WriteFile(dir + "/" + name));
        GetPersistentManager().SetPathRemap(name, dir + "/" + name);

        Object* o = Object::FindOrLoadByInstanceID(GetPersistentManager().GetInstanceIDForPath(name.c_str(), 1));
        ASSERT_NE(o, nullptr);
        created.push_back(o->GetInstanceID());
        ASSERT_TRUE(o->IsDerivedFrom(NavMeshObstacle::kClassID));
        auto* obstacle = static_cast<NavMeshObstacle*>(o);
        EXPECT_EQ(c.shape, obstacle->GetShape());
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(c.extents[k], obstacle->GetExtents()[k]) << k;
            EXPECT_FLOAT_EQ(c.center[k], obstacle->GetCenter()[k]) << k;
        }
        EXPECT_FLOAT_EQ(c.moveThreshold, obstacle->GetMoveThreshold());
        EXPECT_TRUE(obstacle->GetCarving());
        // Older obstacles carved wherever they were, moving or not.
        EXPECT_FALSE(obstacle->GetCarveOnlyStationary());
        EXPECT_FLOAT_EQ(0.5f, obstacle->GetTimeToStationary());
    }
    CleanupPersistentManager();
    std::filesystem::remove_all(dir);
}
