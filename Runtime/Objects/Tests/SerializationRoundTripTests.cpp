// Engine objects through the real transfer passes: written by the test file writer, read back by
// the serialized-file reader through each class's virtual entry points (plain, byte-swapped and
// converting), remapped and described.
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include <map>

#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Serialization/ObjectReadTarget.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/TransferPasses.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// References of the one test file: any object the table knows is (0, its path id); path ids
// read back resolve to the copies.
class TableMapper : public PersistentReferenceMapper
{
public:
    // Holds the sources and later the copies too. A source and its copy share one path id, so
    // references to either are written as the same bytes.
    std::map<InstanceID, int64_t> pathOf;
    // Holds only copies, so a reference read from the file never leads back to a source object.
    std::map<int64_t, InstanceID> copyOf;
    int32_t FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID) override
    {
        auto it = copyOf.find(pathID);
        // A reference to another file or to an unknown path id becomes the null id 0.
        return fileID == 0 && it != copyOf.end() ? it->second : 0;
    }
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        auto it = pathOf.find(id);
        if (it != pathOf.end())
            ids.pathID = it->second;
        return ids;
    }
};

// Bytes of an object as the write entry point stores it in a file.
dynamic_array<uint8_t> WriteThroughEntryPoint(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer transfer;
    transfer.SetupWrite(kReadWriteFromSerializedFile, &sink);
    object.TransferWrite(transfer);
    // The sink writes into the local array, so the pass has to be completed before that array is
    // returned.
    transfer.CompleteWriting();
    return bytes;
}

// A std::vector lets EXPECT_EQ compare the whole contents and print them when they differ.
std::vector<uint8_t> AsVector(const dynamic_array<uint8_t>& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

struct FileCase
{
    const char* label;
    int version;
    bool typeTrees;
    bool bigEndian;
    bool olderLayouts;  // stored layouts differ: every object goes through the converting reader
};
// A row that sets olderLayouts must also set typeTrees, because the changed layout reaches the
// reader through the type tree stored in the file.
const FileCase kFileCases[] = {
    {"v15 little-endian with type trees", 15, true, false, false},
    {"v15 big-endian with type trees", 15, true, true, false},
    {"v9 little-endian without type trees", 9, false, false, false},
    {"v15 big-endian without type trees", 15, false, true, false},
    {"v14 converting read", 14, true, false, true},
    {"v15 big-endian converting read", 15, true, true, true},
};
}

class ObjectFileRoundTrip : public ObjectModelTest, public ::testing::WithParamInterface<FileCase>
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The converting cases store the rect transform's position as m_Position; the renamed
        // fields let the reader match it to m_AnchoredPosition.
        RegisterBuiltinRenamedFields();
        SetPersistentReferenceMapper(&mapper);
    }
    void TearDown() override
    {
        // The global mapper pointer refers to a member of this fixture, so it is reset before the
        // fixture is destroyed.
        SetPersistentReferenceMapper(nullptr);
        ObjectModelTest::TearDown();
    }
    TableMapper mapper;
};

TEST_P(ObjectFileRoundTrip, EveryObjectModelClassReadsBackAsWritten)
{
    const FileCase& c = GetParam();
    // A root with a mesh filter and a rect-transform child, and a tag manager.
    GameObject* root = MakeGameObject("Root");
    Transform* rootTransform = TransformOf(root);
    rootTransform->SetLocalPosition(Vector3f(1, 2, 3));
    MeshFilter* filter = Make<MeshFilter>();
    root->AddComponentInternal(*filter);
    // Make is used here because MakeGameObject would add a plain transform, and this child is to
    // have a RectTransform instead.
    GameObject* child = Make<GameObject>("Child");
    RectTransform* rect = Make<RectTransform>();
    child->AddComponentInternal(*rect);
    // Both directions are set by hand, since the parent's children list and the child's father are
    // written as separate references.
    rootTransform->GetChildrenInternal().push_back(rect);
    rect->SetParentInternal(rootTransform);
    rect->SetAnchoredPositionWithoutUpdate(Vector2f(7, -8));
    TagManager* tags = Make<TagManager>();
    tags->RegisterTag(20000, "Taxi");
    tags->RegisterLayer(9, "Streets");

    struct Item { int64_t pathID; Object* source; };
    const Item items[] = {{1, root}, {2, rootTransform}, {3, filter}, {4, child}, {5, rect}, {6, tags}};
    // Must be filled before the objects are written: the mapper turns each reference into a path
    // id, and an id it does not know would lose its target.
    for (const Item& i : items)
        mapper.pathOf[i.source->GetInstanceID()] = i.pathID;

    SerializedFileWriter::Settings settings;
    settings.version = c.version;
    settings.typeTrees = c.typeTrees;
    settings.bigEndian = c.bigEndian;
    SerializedFileWriter writer(settings);
    writer.AddObject(1, 1, *root);
    writer.AddObject(2, 4, *rootTransform);
    writer.AddObject(3, 33, *filter);
    writer.AddObject(4, 1, *child);
    writer.AddObject(5, 224, *rect);
    writer.AddObject(6, 78, *tags);
    if (c.olderLayouts)
    {
        // Another root type name makes every layout differ; the rect transform also keeps its
        // position under the old field name.
        for (const Item& i : items)
        {
            // Type trees are set per class, so root and child, both of class 1, set the same one
            // twice.
            TypeTree tree;
            BuildTypeTreeForObject(*i.source, tree, 0);
            tree.SetNodeTypeName(0, "OlderLayout");
            if (i.source == rect)
                for (int32_t n = 0; n < int32_t(tree.GetNodeCount()); ++n)
                    if (std::string(TypeTreeCursor(&tree, n).GetName()) == "m_AnchoredPosition")
                        tree.SetNodeName(n, "m_Position");
            writer.SetTypeTree(i.source->GetDynamicClassID(), tree);
        }
    }
    dynamic_array<uint8_t> bytes = writer.Finish();

    SerializedFile file;
    // The file reads from this memory, so the bytes array has to stay alive and unchanged until
    // the last ReadObject.
    ASSERT_EQ(0, file.OpenFromSource(new MemoryCacherRead(bytes.data(), bytes.size(), 256), 0)) << c.label;
    EXPECT_EQ(c.bigEndian, file.IsBigEndian());

    std::map<int64_t, Object*> copies;
    // The copies are created and entered in both tables before the first read, because references
    // point forward and in circles. Object 1 refers to 2 and 3, while 2 and 5 refer to each other,
    // so no reading order would find its targets otherwise.
    for (const Item& i : items)
    {
        Object* copy = ClassRegistry::CreateObject(i.source->GetDynamicClassID(), 0, kMemBaseObject, kCreateObjectDefault);
        m_Created.push_back(copy->GetInstanceID());
        copies[i.pathID] = copy;
        mapper.copyOf[i.pathID] = copy->GetInstanceID();
        mapper.pathOf[copy->GetInstanceID()] = i.pathID;
    }
    for (const Item& i : items)
    {
        bool converted = false;
        ObjectReadTarget target(*copies[i.pathID]);
        file.ReadObject(i.pathID, 0, true, nullptr, &converted, target);
        // The converting reader must run exactly in the olderLayouts cases; a change of byte order
        // or a file without type trees must not trigger it.
        EXPECT_EQ(c.olderLayouts, converted) << c.label << " path id " << i.pathID;
        EXPECT_TRUE(copies[i.pathID]->IsPersistent());
    }
    // Both sides are written again in the current layout, so the file's version and byte order
    // play no part. The source root refers to its own transform and the copy to copies[2], yet
    // both references come out as path id 2.
    for (const Item& i : items)
        EXPECT_EQ(AsVector(WriteThroughEntryPoint(*i.source)), AsVector(WriteThroughEntryPoint(*copies[i.pathID])))
            << c.label << " path id " << i.pathID;

    GameObject& rootCopy = *static_cast<GameObject*>(copies[1]);
    EXPECT_STREQ("Root", rootCopy.GetName());
    ASSERT_EQ(2, rootCopy.GetComponentCount());
    // The byte comparison cannot tell a reference to a source from one to its copy, since both map
    // to one path id. The pointer checks here and below prove that the references lead to the
    // copies.
    EXPECT_EQ(copies[2], &rootCopy.GetComponentAtIndex(0));
    EXPECT_EQ(copies[3], &rootCopy.GetComponentAtIndex(1));
    RectTransform& rectCopy = *static_cast<RectTransform*>(copies[5]);
    EXPECT_EQ(copies[2], rectCopy.GetParent());
    EXPECT_EQ(Vector2f(7, -8), rectCopy.GetAnchoredPosition());
    EXPECT_EQ(Vector3f(1, 2, 3), static_cast<Transform*>(copies[2])->GetLocalPosition());
    TagManager& tagsCopy = *static_cast<TagManager*>(copies[6]);
    EXPECT_EQ(20000, tagsCopy.StringToTag("Taxi"));
    EXPECT_EQ(9, tagsCopy.NameToLayer("Streets"));
}

INSTANTIATE_TEST_SUITE_P(Files, ObjectFileRoundTrip, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "v14 converting read" becomes "v14_converting_read".
                             // Labels must still differ from each other after the replacement.
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return name;
                         });

// Every concrete class the registry holds writes, reads and describes itself through its entry
// points (the file round trip above covers the swapped and converting reads).
TEST_F(ObjectModelTest, EveryRegisteredClassHasWorkingEntryPoints)
{
    dynamic_array<int> classes(kMemTempAlloc);
    ClassRegistry::FindAllDerivedClasses(Object::kClassID, classes, true);
    // Guards against a nearly empty registry, with which the loop below would pass without testing
    // much.
    ASSERT_GT(classes.size(), 5u);
    for (int classID : classes)
    {
        Object* source = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(nullptr, source) << classID;
        m_Created.push_back(source->GetInstanceID());
        // Only the source gets this call. The copy made below does not, so the values have to
        // reach it through the bytes.
        source->SetDefaultValues();
        const char* name = ClassRegistry::ClassNameForID(classID);

        TypeTree tree;
        BuildTypeTreeForObject(*source, tree, 0);
        ASSERT_GT(tree.GetNodeCount(), 0u) << name;
        EXPECT_STREQ("Base", tree.Root().GetName()) << name;
        EXPECT_STREQ(name, tree.Root().GetTypeName()) << name;

        dynamic_array<uint8_t> bytes = WriteThroughEntryPoint(*source);
        Object* copy = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        m_Created.push_back(copy->GetInstanceID());
        MemoryCacherRead in(bytes.data(), bytes.size(), 64);
        StreamReadTransfer read;
        read.SetupRead(kReadWriteFromSerializedFile, kMemBaseObject, &in, 0, bytes.size());
        copy->TransferRead(read);
        // The read must end exactly where the written data ends; a field handled in only one
        // direction would shift this position.
        EXPECT_EQ(bytes.size(), read.GetCache().Finish()) << name;
        EXPECT_EQ(AsVector(bytes), AsVector(WriteThroughEntryPoint(*copy))) << name;

    }
}

// The remap entry point passes every reference through the functor with the meta flags of the
// fields around it and stores the new ids (pointers included).
TEST_F(ObjectModelTest, RemapEntryPointRewritesReferencesOfAGameObjectHierarchy)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child", TransformOf(root));
    GameObject* other = MakeGameObject("Other");

    // Stands in for an id generator: it notes each reference in the order visited and returns ids
    // without a table entry unchanged, the null id included.
    struct Functor : GenerateIDFunctor
    {
        std::map<InstanceID, InstanceID> table;
        std::vector<std::pair<InstanceID, uint32_t>> seen;
        int32_t GenerateInstanceID(int32_t id, uint32_t flags) override
        {
            seen.push_back({id, flags});
            auto it = table.find(id);
            return it == table.end() ? id : it->second;
        }
    } functor;
    // Point the root's transform child at another transform.
    functor.table[TransformOf(child)->GetInstanceID()] = TransformOf(other)->GetInstanceID();

    // With false as the last argument the functor is asked but its answers are not stored, which
    // is why the child is still in place after this pass.
    PPtrRemapTransfer collect(0, &functor, false);
    TransformOf(root)->TransferRemapPPtrs(collect);
    // Owner reference (0x10041), the child (array flags 0x10041) and the null father (0x10001).
    ASSERT_EQ(3u, functor.seen.size());
    EXPECT_EQ(std::make_pair(root->GetInstanceID(), 0x10041u), functor.seen[0]);
    EXPECT_EQ(std::make_pair(TransformOf(child)->GetInstanceID(), 0x10041u), functor.seen[1]);
    EXPECT_EQ(std::make_pair(0, 0x10001u), functor.seen[2]);
    EXPECT_EQ(TransformOf(child), &TransformOf(root)->GetChild(0));

    // The same walk with true stores the answers, so the child's slot now refers to the transform
    // of Other.
    PPtrRemapTransfer remap(0, &functor, true);
    TransformOf(root)->TransferRemapPPtrs(remap);
    EXPECT_EQ(TransformOf(other), &TransformOf(root)->GetChild(0));

    // The two passes over the transform have filled the list, so it is emptied before the game
    // object is counted on its own.
    functor.seen.clear();
    PPtrRemapTransfer goCollect(0, &functor, false);
    root->TransferRemapPPtrs(goCollect);
    // The pass covers the references of this one object and does not go on into the objects they
    // point to. The root has a single component, its transform, so one entry is expected.
    ASSERT_EQ(1u, functor.seen.size());
    EXPECT_EQ(TransformOf(root)->GetInstanceID(), functor.seen[0].first);
}
