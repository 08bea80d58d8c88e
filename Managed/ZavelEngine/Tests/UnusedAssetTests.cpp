// The unused-asset collection against the managed heap: what only scripts hold stays when the heap
// is scanned, what scripts let go is unloaded, and the scripts' own unload scans it.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/StackScrub.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/EngineServices/Objects/GarbageCollector.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/Texture2D.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();

namespace AssetHolders
{
// A managed cache that no behaviour refers to, as the game's image loader keeps its textures.
struct ImageCache : System::Object
{
    VANTIX_OBJECT(ImageCache);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<ZE::Texture2D>>), byName);
};
Ref<ZE::Texture2D> s_Icon;   // a managed static
Ref<ImageCache> s_Cache;

struct MeshUser : ZE::CodeBehaviour
{
    VANTIX_OBJECT(MeshUser);
    VANTIX_FIELD(Ref<ZE::Mesh>, mesh);
};

int s_TimetableDisables = 0;
// A script object made from code, as the game's tables are.
struct Timetable : ZE::ScriptableObject
{
    VANTIX_OBJECT(Timetable);
    void OnDisable() { ++s_TimetableDisables; }
};
} // namespace AssetHolders

VANTIX_DEFINE(AssetHolders::ImageCache, System::Object, "Assembly-CSharp.dll", "AssetHolders", "ImageCache", kTypePublic) {}
VANTIX_DEFINE(AssetHolders::MeshUser, ZE::CodeBehaviour, "Assembly-CSharp.dll", "AssetHolders", "MeshUser", kTypePublic) {}
VANTIX_DEFINE(AssetHolders::Timetable, ZE::ScriptableObject, "Assembly-CSharp.dll", "AssetHolders", "Timetable", kTypePublic)
{
    VANTIX_METHOD(OnDisable);
}

namespace
{
struct AssetClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_AssetClasses = ::testing::AddGlobalTestEnvironment(new AssetClasses);

enum class Holder
{
    Static,         // a managed static field
    Cache,          // a managed object that only a static reaches
    DroppedWrapper, // a wrapper was made, then every managed holder let it go
};

// The collector scans stacks conservatively: a stale copy of a wrapper's address on a scanned stack
// would keep it. So the wrapper is made on a thread of its own, attached to the runtime and gone
// (detached, joined) before the collection; this thread never sees the address.
void Hold(Holder holder, Object* texture)
{
    OnPassingThread([=] {
        Ref<ZE::Texture2D> wrapper(reinterpret_cast<ZE::Texture2D*>(Scripting::GetOrCreateScriptingObject(texture)));
        switch (holder)
        {
        case Holder::Static: AssetHolders::s_Icon = wrapper; break;
        case Holder::Cache:
            AssetHolders::s_Cache = New<AssetHolders::ImageCache>();
            AssetHolders::s_Cache->byName = New<Dictionary<StringRef, Ref<ZE::Texture2D>>>();
            AssetHolders::s_Cache->byName->Set(Str("taxi"), wrapper);
            break;
        case Holder::DroppedWrapper: break;
        }
    });
}
void DropHolders()
{
    AssetHolders::s_Icon = nullptr;
    AssetHolders::s_Cache = nullptr;
}

using UnusedAssetTest = CoreApiFixture;

TEST_F(UnusedAssetTest, WhatOnlyManagedCodeHoldsStaysWhenTheHeapIsScanned)
{
    struct Case
    {
        Holder holder;
        bool scan;
        bool stays;
    } cases[] = {
        {Holder::Static, true, true},          {Holder::Static, false, false}, {Holder::Cache, true, true},
        {Holder::Cache, false, false},         {Holder::DroppedWrapper, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "holder " << int(c.holder) << (c.scan ? ", heap scanned" : ", heap not scanned"));
        Object* texture = MakeObject(Texture2D::kClassID);
        const InstanceID id = texture->GetInstanceID();
        Hold(c.holder, texture);
        ScrubStack();
        const GarbageCollectionResult r = GenericSlowGarbageCollector::Collect(c.scan);
        EXPECT_EQ(Object::FindLiveObjectLocked(id) != nullptr, c.stays);
        if (!c.stays)
        {
            EXPECT_GE(r.unloaded, 1) << "counted";
        }
        DropHolders();
        if (Object* left = Object::FindLiveObjectLocked(id))
            Object::DestroyAndFree(left);
    }
}

TEST_F(UnusedAssetTest, AMeshOnlyAScriptsFieldHoldsStaysWhenTheHeapIsScanned)
{
    Zavel::GameObject* go = MakeGameObject("Meter");
    Ref<AssetHolders::MeshUser> user = Add<AssetHolders::MeshUser>(go);
    Object* mesh = MakeObject(Mesh::kClassID);
    user->mesh = Wrapper<ZE::Mesh>(mesh);
    const InstanceID id = mesh->GetInstanceID();
    GenericSlowGarbageCollector::Collect(true);
    EXPECT_NE(Object::FindLiveObjectLocked(id), nullptr);
    EXPECT_TRUE(user->mesh != nullptr) << "the script's reference still reaches a live mesh";
}

// A script object that nothing holds hears that it is unloaded (OnDisable, once) before it goes.
TEST_F(UnusedAssetTest, AnUnusedScriptObjectIsDisabledBeforeItIsUnloaded)
{
    // Bound to its script record, as every script of the game is; the record goes with it.
    CodeScript::CreateForClass(ClassOf<AssetHolders::Timetable>());
    Ref<AssetHolders::Timetable> table = ZE::ScriptableObject::CreateInstance<AssetHolders::Timetable>();
    ASSERT_TRUE(table != nullptr);
    const InstanceID id = table->GetInstanceID();
    AssetHolders::s_TimetableDisables = 0;
    GenericSlowGarbageCollector::Collect(false);
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    EXPECT_EQ(AssetHolders::s_TimetableDisables, 1);
}

// Resources.UnloadUnusedAssets scans the heap, as every other request of the unload does.
TEST_F(UnusedAssetTest, TheScriptsUnloadKeepsWhatAManagedStaticHolds)
{
    InstallUnusedAssetCollection();
    Object* held = MakeObject(Texture2D::kClassID);
    Object* unused = MakeObject(Texture2D::kClassID);
    const InstanceID heldID = held->GetInstanceID(), unusedID = unused->GetInstanceID();
    Hold(Holder::Static, held);

    Ref<ZE::AsyncOperation> unload = ZE::Resources::UnloadUnusedAssets();
    ASSERT_TRUE(GetPreloadManager()->WaitForAll());
    EXPECT_TRUE(unload->get_isDone());
    EXPECT_EQ(Object::FindLiveObjectLocked(unusedID), nullptr) << "the unload ran";
    EXPECT_NE(Object::FindLiveObjectLocked(heldID), nullptr);
    EXPECT_EQ(m_Log.Count("could not walk the managed heap"), 0);

    unload->Finalize();
    DropHolders();
    StopPreloadManager();
    ReleasePreloadManager();
    SetCollectUnusedAssetsFunction(nullptr);
}
} // namespace
