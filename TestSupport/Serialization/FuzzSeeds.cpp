// The serialized-file fuzzing seeds: every format version from 2 to 15 (below 9 with the
// metadata at the end of the file), both byte orders, with and without type trees, and an older
// layout that takes the converting read. Written by the seed generator of the fuzz targets (Fuzz/SeedGenerators).
#include "TestSupport/Serialization/FuzzSeeds.h"

#include <map>
#include <vector>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"

#include "TestSupport/Serialization/FuzzRecord.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

namespace
{
// An older layout of the same class: its files take the converting read.
struct SeedRecordOld
{
    std::vector<std::string> m_Tags{"old"};
    float m_Int = 3;
    uint8_t m_Short = 200;
    static const char* GetTypeString() { return "Record"; }
    template<class TF> void Transfer(TF& t)
    {
        t.Transfer(m_Tags, "m_Tags");
        t.Transfer(m_Int, "m_Int");
        t.Transfer(m_Short, "m_Short");
    }
};
}

int WriteSerializedFileSeeds(const std::string& folder)
{
    int written = 0;
    for (int version : {2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15})
        for (bool trees : {true, false})
            for (bool big : {false, true})
                for (bool old : {false, true})
                {
                    // Without trees the reader needs the current layout and, to check the engine
                    // version, a version that stores one (7 and above).
                    if ((old || version < 7) && !trees)
                        continue;
                    SerializedFileWriter::Settings s;
                    s.version = version;
                    s.typeTrees = trees;
                    s.bigEndian = big;
                    SerializedFileWriter w(s);
                    if (old)
                    {
                        SeedRecordOld a;
                        w.AddObject(1, 1001, a);
                        w.AddObject(3, 1001, a);
                    }
                    else
                    {
                        FuzzRecord a, b;
                        b.m_Name = "second";
                        w.AddObject(1, 1001, a);
                        w.AddObject(2, 1001, b);
                    }
                    const uint32_t guid[4] = {1, 2, 3, 4};
                    w.AddExternal("Assets/Other.assets", guid, 3);
                    std::string name = folder + "/v" + std::to_string(version) + (trees ? "_trees" : "_plain") +
                                       (big ? "_big" : "_little") + (old ? "_old" : "") + ".bin";
                    written += w.WriteFile(name) ? 1 : 0;
                }
    return written;
}

namespace
{
// Instance ids of the objects being written to their path ids in the file.
struct ScenePathMapper : PersistentReferenceMapper
{
    std::map<int32_t, int64_t> pathOf;
    int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        auto it = pathOf.find(id);
        if (it != pathOf.end())
            ids.pathID = it->second;
        return ids;
    }
};

template<class T> T* Create()
{
    T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    o->SetDefaultValues();
    return o;
}
}

int WriteSceneSeeds(const std::string& folder)
{
    if (ClassRegistry::FindClass(GameObject::kClassID) == nullptr)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        RegisterQueuedObjectModelClasses();
    }
    const struct
    {
        const char* name;
        int version;
        bool trees, bigEndian;
    } variants[] = {{"scene_v15.assets", 15, true, false},
                    {"scene_v15_be.assets", 15, true, true},
                    {"scene_v9_notrees.assets", 9, false, false},
                    {"scene_v6_be.assets", 6, true, true}};
    int written = 0;
    for (const auto& v : variants)
    {
        // Two game objects with transforms, the second a child of the first: game object at
        // path id 2k+1, its transform at 2k+2.
        ScenePathMapper mapper;
        std::vector<GameObject*> gos;
        Transform* parent = nullptr;
        for (int k = 0; k < 2; ++k)
        {
            GameObject* go = Create<GameObject>();
            go->SetName(k == 0 ? "Root" : "Child");
            Transform* t = Create<Transform>();
            go->AddComponentInternal(*t);
            if (parent != nullptr)
            {
                parent->GetChildrenInternal().push_back(t);
                t->SetParentInternal(parent);
            }
            t->SetLocalPosition(Vector3f(float(k), 2, 3));
            mapper.pathOf[go->GetInstanceID()] = 2 * k + 1;
            mapper.pathOf[t->GetInstanceID()] = 2 * k + 2;
            gos.push_back(go);
            parent = t;
        }
        PersistentReferenceMapper* previous = GetPersistentReferenceMapper();
        SetPersistentReferenceMapper(&mapper);
        SerializedFileWriter::Settings settings;
        settings.version = v.version;
        settings.typeTrees = v.trees;
        settings.bigEndian = v.bigEndian;
        SerializedFileWriter writer(settings);
        for (int k = 0; k < 2; ++k)
        {
            writer.AddObject(2 * k + 1, GameObject::kClassID, *gos[size_t(k)]);
            writer.AddObject(2 * k + 2, Transform::kClassID, *gos[size_t(k)]->GetTransformPtr());
        }
        SetPersistentReferenceMapper(previous);
        written += writer.WriteFile(folder + "/" + v.name) ? 1 : 0;
        for (size_t k = gos.size(); k-- > 0;)
        {
            Object::DestroyAndFree(gos[k]->GetTransformPtr());
            Object::DestroyAndFree(gos[k]);
        }
    }
    return written;
}
