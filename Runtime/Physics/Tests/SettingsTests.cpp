/*
 * Checks that physics settings, material values and collider data arrive where they belong,
 * whether they are set directly, read from storage or left at their defaults. Most tests change
 * something through the fixture's manager, a material or a collider, then read the result back
 * from the kit side: the default material, a shape's material or its filter data. Stored data
 * takes two routes: TableRead hands chosen fields straight to the manager's Transfer, while the
 * old-layout structs are written out as bytes and read back into a current object. Tests that bind
 * a material to a collider clean up the collider before they release the kit material.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Tests/PhysicsTestSupport.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/Serialization/OldLayoutRead.h"

namespace
{
// Reads fields by name from a table; fields the table lacks keep their value.
class TableRead
{
public:
    // A key that is present stands for a stored field, so a test fills in just the fields it wants
    // to exercise.
    std::map<std::string, float> floats;
    std::map<std::string, int> ints;
    std::map<std::string, std::vector<uint32_t>> words;
    // These answers make the table pass for a plain read without remapping, so code that branches
    // on the transfer's kind takes its loading path.
    int GetFlags() const { return 0; }
    bool IsReading() const { return true; }
    bool IsWriting() const { return false; }
    static constexpr bool IsRemapping() { return false; }
    void SetVersion(int) {}
    void Align() {}
    // Picks the table by the field's type at compile time. A field of another type compiles too
    // but is left untouched. The count check comes before the lookup because operator[] would
    // insert a zero for a missing name and overwrite the setting with it.
    template<class T> void Transfer(T& value, const char* name, int = 0)
    {
        if constexpr (std::is_same_v<T, float>)
        {
            if (floats.count(name))
                value = floats[name];
        }
        else if constexpr (std::is_same_v<T, int>)
        {
            if (ints.count(name))
                value = ints[name];
        }
        else if constexpr (std::is_same_v<T, std::vector<uint32_t>>)
        {
            if (words.count(name))
                value = words[name];
        }
    }
};
}

class SettingsTest : public PhysicsTest
{
};

// Reset brings back the scene's gravity, bounce threshold, layer matrix and solver iterations;
// the other settings stay as they were.
TEST_F(SettingsTest, ResetRestoresTheSceneSettingsOnly)
{
    // The values set here differ from the ones a reset gives, so a setting that the reset skips or
    // wrongly touches shows up below.
    manager->SetGravity(Vector3f(0, -3, 0));
    manager->SetSolverIterationCount(20);
    manager->IgnoreCollision(3, 5, true);
    manager->SetDefaultContactOffset(0.05f);
    manager->SetQueriesHitTriggers(false);
    manager->SetEnableAdaptiveForce(true);
    manager->SetDefaultValues();
    EXPECT_EQ(manager->GetGravity(), Vector3f(0, -9.81f, 0));
    EXPECT_EQ(manager->GetSolverIterationCount(), 6);
    EXPECT_FALSE(manager->GetIgnoreCollision(3, 5));
    EXPECT_FLOAT_EQ(manager->GetBounceThreshold(), 2.0f);
    EXPECT_FLOAT_EQ(manager->GetDefaultContactOffset(), 0.05f);
    EXPECT_FALSE(manager->GetQueriesHitTriggers());
    EXPECT_TRUE(manager->GetEnableAdaptiveForce());
}

TEST_F(SettingsTest, ReadingClampsAndPadsTheStoredSettings)
{
    // One stored input and what the manager should hold after reading it; offsetErrors is how
    // often the contact offset message must be logged.
    struct Case
    {
        const char* what;
        int iterations;
        float offset;
        std::vector<uint32_t> matrix;
        int expectedIterations;
        float expectedOffset;
        int offsetErrors;
    };
    // The order matters for the zero offset case: its expected 0.02 is the value that the case
    // before it read.
    const Case cases[] = {
        {"zero iterations read as 1", 0, 0.02f, std::vector<uint32_t>(32, ~0u), 1, 0.02f, 0},
        {"500 iterations read as 100", 500, 0.02f, std::vector<uint32_t>(32, ~0u), 100, 0.02f, 0},
        {"zero offset keeps the old value", 6, 0.0f, std::vector<uint32_t>(32, ~0u), 6, 0.02f, 1},
        {"short matrix is padded", 6, 0.01f, {0xFFFFFFF7u, 0xFFFFFFFFu, 0xFFFFFFFFu}, 6, 0.01f, 0},
        {"long matrix is cut", 6, 0.01f, std::vector<uint32_t>(40, ~0u), 6, 0.01f, 0},
    };
    for (const Case& c : cases)
    {
        // Brings back the default iterations and layer matrix, but not the contact offset, which
        // carries over from one case to the next.
        manager->SetDefaultValues();
        TableRead read;
        read.ints["m_SolverIterationCount"] = c.iterations;
        read.floats["m_DefaultContactOffset"] = c.offset;
        read.words["m_LayerCollisionMatrix"] = c.matrix;
        LogWatch watch("The default contact offset must be greater than zero");
        manager->Transfer(read);
        EXPECT_EQ(manager->GetSolverIterationCount(), c.expectedIterations) << c.what;
        EXPECT_FLOAT_EQ(manager->GetDefaultContactOffset(), c.expectedOffset) << c.what;
        EXPECT_EQ(watch.Count(), c.offsetErrors) << c.what;
        // An assertion rather than an expectation, because the lookup of layer 31 below needs the
        // last of the 32 words to exist.
        ASSERT_EQ(manager->GetLayerCollisionMatrixWords().size(), 32u) << c.what;
        // Every layer pair can be looked up.
        EXPECT_FALSE(manager->GetIgnoreCollision(31, 31)) << c.what;
    }
    // These look at the matrix left by the last case, 40 words of ones cut to 32, in which no pair
    // is ignored.
    EXPECT_FALSE(manager->GetIgnoreCollision(0, 2));
    EXPECT_FALSE(manager->GetIgnoreCollision(1, 3));
}

TEST_F(SettingsTest, MaterialsClampBouncinessForTheKitAndFeedTheDefault)
{
    // The limit applies to the kit's copy alone: 1.5 stays in the field while the kit gets 1, and
    // -0.2 reaches the kit as 0.
    auto* m = static_cast<PhysicMaterial*>(MakeObject(PhysicMaterial::kClassID));
    m->bounciness = 1.5f;
    m->dynamicFriction = 0.2f;
    m->staticFriction = 0.3f;
    m->frictionCombine = 3;
    m->PostLoadActivate(0);
    ASSERT_NE(m->GetKitMaterial(), nullptr);
    EXPECT_FLOAT_EQ(m->bounciness, 1.5f);
    EXPECT_FLOAT_EQ(m->GetKitMaterial()->GetRestitution(), 1.0f);
    m->bounciness = -0.2f;
    // Passes the edited field on to the material's own kit material, whose restitution is read
    // next.
    m->ApplyTo(nullptr);
    EXPECT_FLOAT_EQ(m->GetKitMaterial()->GetRestitution(), 0.0f);

    // The kit default must now show the frictions of m, and its stored combine value 3 as
    // kCombineMax.
    manager->SetDefaultMaterialReference(PPtr<PhysicMaterial>(m));
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->GetDynamicFriction(), 0.2f);
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->GetStaticFriction(), 0.3f);
    EXPECT_EQ(GetKitDefaultMaterial()->GetFrictionCombineMode(), PhysicsKit::kCombineMax);

    // A collider with the material uses its kit material; without one, the kit default.
    GameObject* go = MakeGameObject("go");
    BoxCollider* box = Add<BoxCollider>(go);
    EXPECT_EQ(box->GetShape()->GetMaterial(), GetKitDefaultMaterial());
    box->SetMaterial(PPtr<PhysicMaterial>(m));
    EXPECT_EQ(box->GetShape()->GetMaterial(), m->GetKitMaterial());
    // The shape still uses the kit material, so the collider is cleaned up before that material is
    // released.
    box->CleanupBeforeDelete();
    m->ReleaseKitMaterial();
}

TEST_F(SettingsTest, ANewManagerGivesTheKitDefaultMaterialItsOwnValues)
{
    // The old manager goes before physics is restarted, so the fresh scene can be looked at while
    // no manager exists.
    Object::DestroyAndFree(manager);
    CleanupPhysics();
    InitializePhysics();
    // The scene starts with the kit's own default; a manager made with no default material
    // replaces it at construction, before anything is loaded into it.
    ASSERT_NE(GetKitDefaultMaterial(), nullptr);
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->GetStaticFriction(), 1.0f);
    // The result goes back into the fixture's member, which would otherwise still point at the
    // freed manager. Construction alone moves both frictions from 1.0 to 0.6 and registers the
    // manager as the scene's event callback.
    manager = static_cast<PhysicsManager*>(ClassRegistry::CreateObject(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->GetStaticFriction(), 0.6f);
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->GetDynamicFriction(), 0.6f);
    EXPECT_FLOAT_EQ(GetKitDefaultMaterial()->GetRestitution(), 0.0f);
    EXPECT_EQ(GetPhysicsScene()->GetSimulationEventCallback(), manager);
}

TEST_F(SettingsTest, LayerChangeRewritesOnlyTheLayerBits)
{
    GameObject* go = MakeGameObject("go");
    AddScript(go, kSupportsCollisionStay);
    BoxCollider* box = Add<BoxCollider>(go);
    // The object is still on layer 0, so the word holds the report bits alone; layer 7 is then
    // combined with them.
    EXPECT_EQ(box->GetShape()->GetSimulationFilterData().word0, kReportStayBits);
    go->SetLayer(7);
    EXPECT_EQ(box->GetShape()->GetSimulationFilterData().word0, kReportStayBits | 7u);
    EXPECT_EQ(box->GetShape()->GetQueryFilterData().word0, kReportStayBits | 7u);
    // The body kind sits in a word of its own and must survive the layer change.
    EXPECT_EQ(box->GetShape()->GetSimulationFilterData().word2, (uint32_t)kBodyStaticActor);
}

TEST_F(SettingsTest, ColliderWithoutManagerHasNoContactOffset)
{
    // Empties the manager's registry slot for this check; the last line puts the manager back for
    // whatever runs afterwards.
    GetManagerRegistry().Set(9, nullptr);
    auto* c = static_cast<BoxCollider*>(MakeObject(BoxCollider::kClassID));
    EXPECT_EQ(c->GetContactOffset(), 0.0f);
    GetManagerRegistry().Set(9, manager);
}

// A full kit refuses new materials: the material reports it once, has no kit material, and its
// colliders fall back to the kit's default material. Freed room is used again.
TEST_F(SettingsTest, MaterialsBeyondTheKitLimitFallBackToTheDefault)
{
    std::vector<PhysicsKit::Material*> filler;
    // Creation returns null once the kit is full, which ends the loop.
    while (PhysicsKit::Material* k = GetPhysicsKit()->CreateMaterial(1, 1, 0))
        filler.push_back(k);
    EXPECT_LE(filler.size(), 65535u);
    EXPECT_GE(filler.size(), 65535u - 8); // the manager's own materials share the room

    auto* m = static_cast<PhysicMaterial*>(MakeObject(PhysicMaterial::kClassID));
    {
        LogWatch watch("Could not create Material. Maybe you have too many materials in your scene. Only 65535 are allowed.");
        m->PostLoadActivate(0);
        EXPECT_EQ(watch.Count(), 1);
    }
    EXPECT_EQ(m->GetKitMaterial(), nullptr);
    GameObject* go = MakeGameObject("go");
    BoxCollider* box = Add<BoxCollider>(go);
    box->SetMaterial(PPtr<PhysicMaterial>(m));
    EXPECT_EQ(box->GetShape()->GetMaterial(), GetKitDefaultMaterial());

    // Makes room for exactly one material, which the second activation of m then takes.
    filler.back()->Release();
    filler.pop_back();
    m->PostLoadActivate(0);
    EXPECT_NE(m->GetKitMaterial(), nullptr);
    box->CleanupBeforeDelete();
    m->ReleaseKitMaterial();
    for (PhysicsKit::Material* k : filler)
        k->Release();
}

namespace
{
// A material as older files stored it: the restitution under its misspelt name.
struct OldStoredMaterial
{
    // Both values differ from the 0.6 default, so a field that was not found cannot pass for one
    // that was read. The static friction is not written at all.
    float bouncyness = 0.3f;
    float dynamicFriction = 0.25f;
    static const char* GetTypeString() { return "PhysicMaterial"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(dynamicFriction, "dynamicFriction");
        t.Transfer(bouncyness, "bouncyness");
    }
};
// The material's body as the root of a read.
struct MaterialBody
{
    // Not owned; the read fills this existing object in place.
    PhysicMaterial* material;
    static const char* GetTypeString() { return "PhysicMaterial"; }
    template<class T> void Transfer(T& t) { material->Transfer(t); }
};
}

TEST_F(SettingsTest, AMaterialStoredWithTheOldBouncinessNameLoadsIt)
{
    OldStoredMaterial stored;
    OldLayout bytes;
    WriteOldLayout(stored, bytes);
    auto* m = static_cast<PhysicMaterial*>(MakeObject(PhysicMaterial::kClassID));
    // The old field name must be matched to bounciness during this read, since the bytes hold no
    // field of the current name.
    ReadOldLayout(bytes, [&](SafeReadTransfer& r) {
        MaterialBody body{m};
        r.Transfer(body, "Base");
    });
    EXPECT_FLOAT_EQ(m->bounciness, 0.3f);
    EXPECT_FLOAT_EQ(m->dynamicFriction, 0.25f);
    EXPECT_FLOAT_EQ(m->staticFriction, 0.6f); // absent: the default
}

namespace
{
// A box as its first layout stored it: half sizes under m_Extents.
struct OldStoredBox
{
    // Half sizes 1, 2, 3 must load as the full size 2, 4, 6, while the centre is taken over
    // unscaled.
    Vector3f extents{1, 2, 3};
    Vector3f center{0, 0, 5};
    static const char* GetTypeString() { return "BoxCollider"; }
    template<class T> void Transfer(T& t)
    {
        // Marks the data as the first layout, so that the reader can tell half sizes from full
        // ones.
        t.SetVersion(1);
        t.Transfer(extents, "m_Extents");
        t.Transfer(center, "m_Center");
    }
};
}

TEST_F(SettingsTest, ABoxStoredWithHalfExtentsLoadsItsFullSize)
{
    OldStoredBox stored;
    auto* box = static_cast<BoxCollider*>(MakeObject(BoxCollider::kClassID));
    ReadThroughOldLayout(stored, *box);
    EXPECT_EQ(box->GetSize(), Vector3f(2, 4, 6));
    EXPECT_EQ(box->GetCenter(), Vector3f(0, 0, 5));
}
