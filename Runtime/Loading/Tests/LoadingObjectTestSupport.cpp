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
    for (InstanceID id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
            Object::DestroyAndFree(o);
    m_Created.clear();
}

std::string TypeTreeText(const TypeTree& tree)
{
    std::string text;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeNode& n = tree.GetNode((int32_t)i);
        text += std::string(n.m_Level, ' ') + tree.GetString(n.m_TypeStrOffset) + " " + tree.GetString(n.m_NameStrOffset) +
                " " + std::to_string(n.m_ByteSize) + " v" + std::to_string(n.m_Version) + "\n";
    }
    return text;
}
