#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(MeshFilter)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshFilter)
ZAVEL_IMPLEMENT_CLASS(Renderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Renderer)
ZAVEL_IMPLEMENT_CLASS(MeshRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshRenderer)

#define OBJECT_TEST_MANAGER_IMPL(Name) ZAVEL_IMPLEMENT_CLASS(Name) ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Name)
OBJECT_TEST_MANAGER_IMPL(PlayerSettings)
OBJECT_TEST_MANAGER_IMPL(InputManager)
OBJECT_TEST_MANAGER_IMPL(BuildSettings)
OBJECT_TEST_MANAGER_IMPL(GraphicsSettings)
OBJECT_TEST_MANAGER_IMPL(QualitySettings)
OBJECT_TEST_MANAGER_IMPL(RuntimeInitializeOnLoadManager)

HookLog& Hooks()
{
    static HookLog s_Log;
    return s_Log;
}

void MeshFilter::PostLoadActivate(int mode)
{
    // Logged before the callback runs, so entries the callback causes come after this one.
    Hooks().Add("activate:" + std::string(GetName()) + ":" + std::to_string(mode));
    if (onActivate)
        onActivate(this);
}

void MeshFilter::Deactivate(int operation)
{
    Hooks().Add("deactivate:" + std::string(GetName()) + ":" + std::to_string(operation));
    if (onDeactivate)
        onDeactivate(this);
}

void RecordMessage(void* receiver, int messageID, MessageData& data)
{
    // The cast holds because this handler is registered only for MeshFilter and Renderer, both
    // components; MeshRenderer inherits it. Int(5) sent to a component of "g" gives
    // "OnTransformChanged:g:5".
    Component* c = static_cast<Component*>(receiver);
    std::string entry = std::string(GetMessageHandler().MessageName(messageID)) + ":" + c->GetName();
    if (data.kind == kMessageInt)
        entry += ":" + std::to_string(data.intValue);
    Hooks().Add(entry);
}

namespace
{
bool s_Built = false;

// Runs as MeshFilter's init callback, since handlers have to be in place before the message
// handler is finalized. It registers for Renderer as well, which is queued without a callback of
// its own.
void InitMeshFilter()
{
    for (const NativeMessage* m : {&kOnLayersChanged, &kOnTransformParentChanged, &kOnTransformChildrenChanged,
                                   &kOnBeforeTransformParentChanged, &kOnDidAddComponent, &kOnDidRemoveComponent, &kOnRectTransformDimensionsChange,
                                   &kOnRectTransformRemoved})
        RegisterMessageHandler(MeshFilter::kClassID, *m, &RecordMessage, 0);
    RegisterMessageHandler(MeshFilter::kClassID, kOnTransformChanged, &RecordMessage, kMessageInt);
    // A renderer hears re-parenting but not moves.
    RegisterMessageHandler(Renderer::kClassID, kOnTransformParentChanged, &RecordMessage, 0);
}
}

void BuildObjectModel(bool descending)
{
    if (s_Built)
    {
        // Cleanup callbacks go first, while the registry they belong to still exists.
        ClassRegistry::CallCleanupCallbacks();
        ClassRegistry::StaticCleanup();
        NativeMessageList::ResetForTests();
    }
    ClassRegistry::StaticInitialize();
    if (descending)
    {
        // Here a derived class is queued ahead of its base, MeshRenderer before Renderer, so
        // registration cannot rely on the order of the queue.
        ClassRegistry::QueueRegistration(MeshRenderer::kClassID, &MeshRenderer::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(Renderer::kClassID, &Renderer::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(MeshFilter::kClassID, &MeshFilter::RegisterClass, &InitMeshFilter, nullptr, nullptr);
        QueueObjectModelClassRegistrations();
    }
    else
    {
        QueueObjectModelClassRegistrations();
        ClassRegistry::QueueRegistration(MeshFilter::kClassID, &MeshFilter::RegisterClass, &InitMeshFilter, nullptr, nullptr);
        ClassRegistry::QueueRegistration(Renderer::kClassID, &Renderer::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(MeshRenderer::kClassID, &MeshRenderer::RegisterClass, nullptr, nullptr, nullptr);
    }
    ClassRegistry::QueueRegistration(PlayerSettings::kClassID, &PlayerSettings::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(InputManager::kClassID, &InputManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(BuildSettings::kClassID, &BuildSettings::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(GraphicsSettings::kClassID, &GraphicsSettings::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(QualitySettings::kClassID, &QualitySettings::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(RuntimeInitializeOnLoadManager::kClassID, &RuntimeInitializeOnLoadManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterQueuedObjectModelClasses();
    s_Built = true;
}

void EnsureObjectModel()
{
    // A model rebuilt by a test stays in use: s_Built is set, so the next SetUp does not go back
    // to the default order.
    if (!s_Built)
        BuildObjectModel(false);
}

void ObjectModelTest::SetUp()
{
    EnsureObjectModel();
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    Hooks().Clear();
}

void ObjectModelTest::TearDown()
{
    // Components first (game objects list them), then the rest; only objects still alive.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t i = m_Created.size(); i-- > 0;)
        {
            // Looked up by id because a test may have destroyed the object already; it then comes
            // back null.
            Object* o = Object::FindLiveObjectLocked(m_Created[i]);
            // Pass 0 skips what is not a component, pass 1 what is.
            if (o == nullptr || (pass == 0) != o->IsDerivedFrom(Component::kClassID))
                continue;
            Object::DestroyAndFree(o);
        }
    }
    m_Created.clear();
    Object::ResetRegistryForTests();
    Hooks().Clear();
}

GameObject* ObjectModelTest::MakeGameObject(const char* name, Transform* parent, bool active)
{
    GameObject* go = Make<GameObject>(name);
    Transform* t = Make<Transform>();
    go->AddComponentInternal(*t);
    if (parent)
    {
        parent->GetChildrenInternal().push_back(t);
        t->SetParentInternal(parent);
    }
    go->SetSelfActiveInternal(active);
    // Activation comes last, when the transform, the parent link and the active flag are all in
    // place.
    go->PostLoadActivate(3);
    return go;
}

int CountOccurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    // Matches do not overlap: "aa" is found twice in "aaaa", at 0 and 2. The search moves on by
    // the length of what, which must not be empty.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}
