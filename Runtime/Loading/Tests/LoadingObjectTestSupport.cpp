/*
 * Prepares and cleans up the engine state shared by tests of loading classes: classes are
 * registered once, while managers are cleared before and after each test.
 */
#include "Runtime/Loading/Tests/LoadingObjectTestSupport.h"

#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ObjectModule.h"

void EnsureLoadingClasses()
{
    static bool s_Built = false;
    if (s_Built)
        return;
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueLoadingClassRegistrations();
    ClassRegistry::RegisterAllQueued();
    GetManagerRegistry().InitializeClassIDs();
    ClassRegistry::CallInitCallbacks();
    s_Built = true;
}

void LoadingObjectTest::SetUp()
{
    EnsureLoadingClasses();
    GetManagerRegistry().ClearAll();
}

void LoadingObjectTest::TearDown()
{
    GetManagerRegistry().ClearAll();
    // An id whose object the test already destroyed finds nothing and is skipped.
    for (InstanceID id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
            Object::DestroyAndFree(o);
    m_Created.clear();
}
