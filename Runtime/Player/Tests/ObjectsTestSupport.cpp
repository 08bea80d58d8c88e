/*
 * Captures engine log messages for tests and supplies minimal component classes under the class
 * IDs the tests use. Log captures write into one process-wide list, so only one should be alive at
 * a time. Macros generate the component classes and their registration code, and
 * EnsureClassRegistry then registers those the registry does not have yet. It has to run before a
 * test creates objects. HookedComponent adds static hooks through which a test can observe
 * deactivation and one native message.
 */
#include "Runtime/Player/Tests/ObjectsTestSupport.h"

#include "Runtime/Core/Log/LogReport.h"

namespace objects_test
{
namespace
{
// The log handler is a plain function without a context argument, so the list must be reachable
// globally. A function-local static is built on first use, whatever the order of static
// initialisation.
std::vector<std::string>& Captured()
{
    static std::vector<std::string> s;
    return s;
}
// Only the text is kept. A null message becomes an empty entry, so the message count still
// includes it.
void Handler(const char* message, const char*, int, bool) { Captured().push_back(message ? message : ""); }
}

LogCapture::LogCapture()
{
    // Cleared before the handler is registered, so a capture starts empty whatever earlier code
    // left behind.
    Captured().clear();
    RegisterLogHandler(&Handler);
}
LogCapture::~LogCapture()
{
    ResetLogStateForTests();
    Captured().clear();
}
// The reference is to the shared list itself: later messages show up in it, and the destructor
// empties it. Copy the messages if they must outlive the capture.
const std::vector<std::string>& LogCapture::Messages() const { return Captured(); }
// Matches a part of one message, case-sensitively. An empty text matches as soon as anything was
// captured.
bool LogCapture::Contains(const std::string& text) const
{
    for (const std::string& m : Captured())
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}
void LogCapture::Clear() { Captured().clear(); }
}

// ---------------------------------------------------------------------------------------
// Class registry with stand-ins
// ---------------------------------------------------------------------------------------
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/TextAsset.h"

namespace objects_test
{
// Base must be a complete class at the point of use. The generated class has no data of its own,
// so Transfer only forwards to the base.
#define OBJECTS_STAND_IN(Name, Base, ID)                                                 \
    class Name : public Base                                                             \
    {                                                                                    \
        ZAVEL_DECLARE_OBJECT_CLASS(Name, Base, ID)                                       \
    public:                                                                              \
        explicit Name(MemLabelId label) : Base(label) {}                                 \
        template<class TransferFunction> void Transfer(TransferFunction& t) { Super::Transfer(t); } \
    };
// The two manager hooks are overridden with empty bodies, so these behaviours never enter any
// manager's list.
#define OBJECTS_BEHAVIOUR_STAND_IN(Name, Base, ID)                                       \
    class Name : public Base                                                             \
    {                                                                                    \
        ZAVEL_DECLARE_OBJECT_CLASS(Name, Base, ID)                                       \
    public:                                                                              \
        explicit Name(MemLabelId label) : Base(label) {}                                 \
        void AddToManager() override {}                                                  \
        void RemoveFromManager() override {}                                             \
        template<class TransferFunction> void Transfer(TransferFunction& t) { Super::Transfer(t); } \
    };

// Bases stand before the classes derived from them, as C++ needs. The IDs must be unique because
// the registry looks classes up by ID, and tests also pass some as bare numbers, such as 20 for
// Camera or 65 for BoxCollider.
OBJECTS_STAND_IN(Renderer, Component, 25)
OBJECTS_STAND_IN(MeshRenderer, Renderer, 23)
OBJECTS_STAND_IN(SpriteRenderer, Renderer, 212)
OBJECTS_STAND_IN(MeshFilter, Component, 33)
OBJECTS_STAND_IN(TextMesh, Component, 102)
OBJECTS_BEHAVIOUR_STAND_IN(Camera, Behaviour, 20)
OBJECTS_BEHAVIOUR_STAND_IN(GUILayer, Behaviour, 92)
OBJECTS_STAND_IN(Rigidbody, Component, 54)
OBJECTS_STAND_IN(Collider, Component, 56)
OBJECTS_STAND_IN(MeshCollider, Collider, 64)
OBJECTS_STAND_IN(BoxCollider, Collider, 65)
OBJECTS_STAND_IN(SphereCollider, Collider, 135)
OBJECTS_STAND_IN(CapsuleCollider, Collider, 136)
OBJECTS_STAND_IN(TerrainCollider, Collider, 154)
OBJECTS_STAND_IN(ConstantForce, Component, 75)

void (*HookedComponent::onDeactivate)(HookedComponent*) = nullptr;
// Shared by all instances, and null means no hook. A test that sets it has to set it back to null,
// or components of later tests would still call into it.
void (*HookedComponent::onMessage)(HookedComponent*) = nullptr;
void HookedComponent::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidModifyAvatar,
                           [](void* receiver, int, MessageData&) {
                               // The hook is read when a message arrives, not at registration, so
                               // tests can swap it long after the registry was built.
                               if (onMessage)
                                   onMessage(static_cast<HookedComponent*>(receiver));
                           },
                           0);
}
void HookedComponent::Deactivate(int operation)
{
    // The base class goes first, so the hook sees the component after the base deactivation has
    // run.
    Super::Deactivate(operation);
    if (onDeactivate)
        onDeactivate(this);
}

#define OBJECTS_IMPLEMENT(Name)       \
    ZAVEL_IMPLEMENT_CLASS(Name)       \
    ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Name)
// Classes declared this way are known to the registry as abstract, which is why adding "Renderer"
// or "Collider" by name is refused while BoxCollider is accepted.
#define OBJECTS_IMPLEMENT_ABSTRACT(Name) \
    ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Name) \
    ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Name)
OBJECTS_IMPLEMENT_ABSTRACT(Renderer)
OBJECTS_IMPLEMENT(MeshRenderer)
OBJECTS_IMPLEMENT(SpriteRenderer)
OBJECTS_IMPLEMENT(MeshFilter)
OBJECTS_IMPLEMENT(TextMesh)
OBJECTS_IMPLEMENT(Camera)
OBJECTS_IMPLEMENT(GUILayer)
OBJECTS_IMPLEMENT(Rigidbody)
OBJECTS_IMPLEMENT_ABSTRACT(Collider)
OBJECTS_IMPLEMENT(MeshCollider)
OBJECTS_IMPLEMENT(BoxCollider)
OBJECTS_IMPLEMENT(SphereCollider)
OBJECTS_IMPLEMENT(CapsuleCollider)
OBJECTS_IMPLEMENT(TerrainCollider)
OBJECTS_IMPLEMENT(ConstantForce)
OBJECTS_IMPLEMENT(HookedComponent)

void EnsureClassRegistry()
{
    // Other fixtures of this binary may build, or clean up, the registry between our tests: look
    // at what is there each time instead of remembering.
    ClassRegistry::StaticInitialize();
    // GameObject serves as the probe: if it is missing, the whole object model counts as
    // unregistered.
    bool fresh = ClassRegistry::FindClass(GameObject::kClassID) == nullptr;
    if (fresh)
    {
        QueueObjectModelClassRegistrations();
        QueueScriptingClassRegistrations();
        QueueDirectorClassRegistrations();
    }
    bool added = false;
    // Skips an ID that is already registered, so repeated calls add nothing twice, and records
    // whether there is anything to register at the end. HookedComponent is the one class here that
    // passes an init callback, to install its message handler.
    auto queue = [&added](int id, ClassCallback fn, ClassCallback init = nullptr) {
        if (ClassRegistry::FindClass(id) == nullptr)
        {
            ClassRegistry::QueueRegistration(id, fn, init, nullptr, nullptr);
            added = true;
        }
    };
    queue(Renderer::kClassID, &Renderer::RegisterClass);
    queue(MeshRenderer::kClassID, &MeshRenderer::RegisterClass);
    queue(SpriteRenderer::kClassID, &SpriteRenderer::RegisterClass);
    queue(MeshFilter::kClassID, &MeshFilter::RegisterClass);
    queue(TextMesh::kClassID, &TextMesh::RegisterClass);
    queue(Camera::kClassID, &Camera::RegisterClass);
    queue(GUILayer::kClassID, &GUILayer::RegisterClass);
    queue(Rigidbody::kClassID, &Rigidbody::RegisterClass);
    queue(Collider::kClassID, &Collider::RegisterClass);
    queue(MeshCollider::kClassID, &MeshCollider::RegisterClass);
    queue(BoxCollider::kClassID, &BoxCollider::RegisterClass);
    queue(SphereCollider::kClassID, &SphereCollider::RegisterClass);
    queue(CapsuleCollider::kClassID, &CapsuleCollider::RegisterClass);
    queue(TerrainCollider::kClassID, &TerrainCollider::RegisterClass);
    queue(ConstantForce::kClassID, &ConstantForce::RegisterClass);
    queue(HookedComponent::kClassID, &HookedComponent::RegisterClass, &HookedComponent::InitializeClass);
    // A registry built elsewhere may lack these two classes. On the fresh path they are left to
    // the queue functions called above.
    if (!fresh)
    {
        queue(TextAsset::kClassID, &TextAsset::RegisterClass);
        queue(DirectorPlayer::kClassID, &DirectorPlayer::RegisterClass);
    }
    // A fresh registry takes the full object model path, an existing one only registers the queue,
    // and if nothing was missing it stays untouched.
    if (fresh)
        RegisterQueuedObjectModelClasses();
    else if (added)
        ClassRegistry::RegisterAllQueued();
}

bool HasMessageHandlers()
{
    // Asked in this order so that the handler lookup only happens on a finalized table. False
    // tells a test that HookedComponent would not receive the message, so it should skip.
    return GetMessageHandler().IsFinalized() && GetMessageHandler().HasHandler(HookedComponent::kClassID, kOnDidModifyAvatar.id);
}
}
