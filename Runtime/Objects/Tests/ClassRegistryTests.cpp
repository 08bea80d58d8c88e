/*
 * Checks ClassRegistry's static interface: hierarchy queries, lookups by name and ID, object
 * creation, and the queue that registration goes through. Most tests query the class table that is
 * already in place when they start, while the last two queue a class or rebuild the model
 * themselves, and both end by putting a neutral state back. Created objects have their IDs pushed
 * onto the fixture's m_Created.
 */
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include <algorithm>

namespace
{
class ClassRegistryTest : public ObjectModelTest {};

TEST_F(ClassRegistryTest, DerivedClassListsFollowTheRegisteredHierarchy)
{
    dynamic_array<int> all(kMemTempAlloc), concrete(kMemTempAlloc);
    ClassRegistry::FindAllDerivedClasses(0, all, false);
    ClassRegistry::FindAllDerivedClasses(0, concrete, true);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    for (int id : {0, 1, 2, 3, 4, 6, 9, 18, 78, 130, 224})
        EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << id;
    // These five are in the full list but drop out when the last argument is true. CreateObject
    // likewise returns null for 0, 9 and 130 further down.
    for (int abstractID : {0, 3, 6, 9, 130})
        EXPECT_EQ(std::find(concrete.begin(), concrete.end(), abstractID), concrete.end()) << abstractID;
    EXPECT_NE(std::find(concrete.begin(), concrete.end(), 18), concrete.end());
}

TEST_F(ClassRegistryTest, DerivationTest)
{
    EXPECT_TRUE(ClassRegistry::IsDerivedFrom(4, 2));
    EXPECT_FALSE(ClassRegistry::IsDerivedFrom(2, 4));
    EXPECT_TRUE(ClassRegistry::IsDerivedFrom(224, 0));
    EXPECT_TRUE(ClassRegistry::IsDerivedFrom(78, 9));
    dynamic_array<int> all(kMemTempAlloc);
    ClassRegistry::FindAllDerivedClasses(0, all, false);
    // A registered class counts as derived from itself. Equal IDs are not enough, though, as the
    // unregistered 299 below shows.
    for (int id : all)
        EXPECT_TRUE(ClassRegistry::IsDerivedFrom(id, id)) << id;
    EXPECT_FALSE(ClassRegistry::IsDerivedFrom(299, 299)); // not registered
    EXPECT_FALSE(ClassRegistry::IsDerivedFrom(-1, 0));
    EXPECT_FALSE(ClassRegistry::IsDerivedFrom(5000, 0));
}

TEST_F(ClassRegistryTest, NamesAndIDs)
{
    EXPECT_EQ(ClassRegistry::FindClassIDByCString("GameObject"), 1);
    // The length of 13 ends the name before the X, so the lookup sees "RectTransform" and must not
    // read on to a terminator.
    EXPECT_EQ(ClassRegistry::FindClassIDByName("RectTransformX", 13), 224);
    EXPECT_EQ(ClassRegistry::FindClassIDByCString("NoSuchClass"), -1);
    EXPECT_STREQ(ClassRegistry::ClassNameForID(5000), "");
    EXPECT_STREQ(ClassRegistry::ClassNameForID(130), "NamedObject");
    EXPECT_EQ(ClassRegistry::GetBaseClassID(4), 2);
    // The root's base is 0, and so is the answer for the unregistered 299, so a result of 0 does
    // not prove that the class exists.
    EXPECT_EQ(ClassRegistry::GetBaseClassID(0), 0);
    EXPECT_EQ(ClassRegistry::GetBaseClassID(299), 0);
    const ClassInfo* info = ClassRegistry::FindClass(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->size, 40);
    EXPECT_EQ(info->factory, nullptr);
    EXPECT_EQ(ClassRegistry::FindClass(2)->size, 48);
}

TEST_F(ClassRegistryTest, CreateObjectModes)
{
    // An ID of 0 asks for a generated one, which comes out negative and even.
    Object* a = ClassRegistry::CreateObject(1, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(a, nullptr);
    m_Created.push_back(a->GetInstanceID());
    EXPECT_LT(a->GetInstanceID(), 0);
    EXPECT_EQ(a->GetInstanceID() % 2, 0);
    EXPECT_EQ(Object::FindOrLoadByInstanceID(a->GetInstanceID()), a);
    EXPECT_EQ(a->GetCachedClassID(), 1);

    // With this flag the object gets its ID but cannot be found by it until
    // InsertIntoRegistryLocked is called.
    Object* b = ClassRegistry::CreateObject(1, 42, kMemBaseObject, kCreateObjectFromNonMainThread);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetInstanceID(), 42);
    EXPECT_EQ(Object::FindOrLoadByInstanceID(42), nullptr);
    Object::InsertIntoRegistryLocked(b);
    m_Created.push_back(42);
    EXPECT_EQ(Object::FindOrLoadByInstanceID(42), b);

    EXPECT_EQ(ClassRegistry::CreateObject(0, 0, kMemBaseObject, 0), nullptr);
    EXPECT_EQ(ClassRegistry::CreateObject(130, 0, kMemBaseObject, 0), nullptr);
    EXPECT_EQ(ClassRegistry::CreateObject(9, 0, kMemBaseObject, 0), nullptr);
    EXPECT_EQ(ClassRegistry::CreateObject(5000, 0, kMemBaseObject, 0), nullptr);
    Object* e = ClassRegistry::CreateObject(18, 0, kMemBaseObject, 0);
    ASSERT_NE(e, nullptr);
    m_Created.push_back(e->GetInstanceID());
    EXPECT_NE(e->GetInstanceID(), 0);
}

TEST_F(ClassRegistryTest, DuplicateQueueEntryIsReportedOnceAndTheLaterWins)
{
    static int s_Which = 0;
    LogCapture log;
    ClassRegistry::QueueRegistration(299, nullptr, [] { s_Which = 1; }, nullptr, nullptr);
    ClassRegistry::QueueRegistration(299, nullptr, [] { s_Which = 2; }, nullptr, nullptr);
    std::string out = log.Take();
    EXPECT_EQ(CountOccurrences(out, "ClassID: 299 is already registered. ClassID's have to be unique"), 1);
    ClassRegistry::CallInitCallbacks();
    EXPECT_EQ(s_Which, 2);
    // Replaces the entry again, this time without callbacks, so that no later CallInitCallbacks
    // runs the lambda above.
    ClassRegistry::QueueRegistration(299, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(ClassRegistryTest, DescendingQueueOrderStillRegistersBasesFirst)
{
    // Class 23 derives from 25 but 224 derives from 4, so neither ascending nor descending ID
    // order alone puts bases first.
    BuildObjectModel(true);
    EXPECT_TRUE(ClassRegistry::IsDerivedFrom(23, 25));
    EXPECT_TRUE(ClassRegistry::IsDerivedFrom(23, 2));
    EXPECT_TRUE(ClassRegistry::IsDerivedFrom(224, 4));
    EXPECT_EQ(ClassRegistry::FindClass(23)->base, ClassRegistry::FindClass(25));
    BuildObjectModel(false);
}
}
