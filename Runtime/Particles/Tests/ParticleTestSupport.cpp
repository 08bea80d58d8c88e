/*
 * Prepares and clears away the engine state that a particle test runs on. SetUp registers the
 * needed classes once per process, then resets the seeds and the log before each test. The Make
 * functions create objects through the class registry and note their instance IDs, and TearDown
 * destroys those still alive. Log messages and heard collisions gather in process-wide lists that
 * the tests read back.
 */
#include "Runtime/Particles/Tests/ParticleTestSupport.h"

#include <cstring>
#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"

void QueueParticlesClassRegistrations();
void QueueParticleSystemRendererClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueWindZoneClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void QueueShadersClassRegistrations();
void QueueQualityClassRegistrations();

ZAVEL_IMPLEMENT_CLASS(CollisionListener)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CollisionListener)

std::vector<std::string>& CollisionListener::Heard()
{
    // One list for the whole process, shared by every listener. SetUp and TearDown leave it alone,
    // so entries stay until a test clears them.
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

namespace
{
// A listener on "Floor" told of "Sparks" adds "Floor<-Sparks"; a side without a game object
// becomes "?".
void RecordCollision(void* receiver, int, MessageData& data)
{
    const GameObject* self = static_cast<CollisionListener*>(receiver)->GetGameObjectPtr();
    const Object* other = data.objectValue;
    const auto* otherGO = other != nullptr && other->IsDerivedFrom(GameObject::kClassID) ? static_cast<const GameObject*>(other) : nullptr;
    CollisionListener::Heard().push_back(std::string(self ? self->GetName() : "?") + "<-" + (otherGO ? otherGO->GetName() : "?"));
}
} // namespace

void CollisionListener::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnParticleCollision, &RecordCollision, kOnParticleCollision.parameterKind);
}

namespace
{
// Class registration outlives a single test, so the first SetUp does it and later ones skip it.
bool s_Built = false;
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
}
} // namespace

void ParticleTest::SetUp()
{
    Thread::RecordMainThreadID();
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueParticlesClassRegistrations();
        // A class the registry already knows is not queued again; the checks below work the same
        // way.
        if (ClassRegistry::FindClass(43) == nullptr)
            QueueMeshesClassRegistrations();
        // The start-up lists queue the renderer base class with the graphics classes.
        if (ClassRegistry::FindClass(Renderer::kClassID) == nullptr)
            QueueRendererClassRegistrations();
        QueueParticleSystemRendererClassRegistrations();
        if (ClassRegistry::FindClass(137) == nullptr) // mesh and skinned mesh renderers, for mesh shapes
            QueueMeshRenderingClassRegistrations();
        if (ClassRegistry::FindClass(182) == nullptr)
            QueueWindZoneClassRegistrations();
        if (ClassRegistry::FindClass(21) == nullptr) // materials, whose colours tint mesh renderer shapes
            QueueShadersClassRegistrations();
        if (ClassRegistry::FindClass(47) == nullptr) // quality settings, for the raycast budget
            QueueQualityClassRegistrations();
        // Passing InitializeClass here is what gets RecordCollision registered as the message
        // handler.
        ClassRegistry::QueueRegistration(CollisionListener::kClassID, &CollisionListener::RegisterClass,
                                         &CollisionListener::InitializeClass, nullptr, nullptr);
        // The calls above only queue, so this has to come after all of them.
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    // From here on the steps run for each test, so that seeds and log contents don't depend on the
    // tests before it.
    ParticleRandom::ResetAutoSeedForTests();
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    ClearLog();
}

void ParticleTest::TearDown()
{
    // Jobs may still be using the particles, so they are finished before a system is destroyed.
    ParticleSystem::SyncJobs();
    // Newest first: MakeSystem records the game object, its transform, then the particle system,
    // so the system goes first and the game object last.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        if (Object* o = Object::FindLiveObjectLocked(*it))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    // Both overrides return to -1, so a time set by one test does not carry over into the next.
    ParticleSystem::SetDeltaTimeOverrideForTests(-1.0f);
    ParticleSystem::SetTimeOverrideForTests(-1.0);
    EXPECT_EQ(ParticleSystem::GetActiveCount(), 0);
    ResetLogStateForTests();
}

// The class must already be registered. The list keeps the ID instead of the pointer, so TearDown
// can skip an object that is gone by then.
Object* ParticleTest::Make(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    m_Created.push_back(o->GetInstanceID());
    return o;
}

GameObject* ParticleTest::MakeGameObject(const char* name)
{
    auto* go = static_cast<GameObject*>(Make(GameObject::kClassID));
    go->SetName(name);
    go->AddComponentInternal(*static_cast<Transform*>(Make(Transform::kClassID)));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

// The game object is already active, so the settings are made before the system is attached to it.
ParticleSystem* ParticleTest::MakeSystem(const char* name)
{
    GameObject* go = MakeGameObject(name);
    auto* ps = static_cast<ParticleSystem*>(Make(ParticleSystem::kClassID));
    ps->ResetWithOwner();
    // Fixed seed, no automatic play: tests start the system themselves.
    ps->GetSettings().randomSeed = 1234;
    ps->GetSettings().playOnAwake = false;
    go->AttachComponent(*ps);
    return ps;
}

bool ParticleTest::LogContains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

void ParticleTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}

// Mixes bytes in FNV-1a style, xor and then multiply, so the order of the particles counts too.
// Floats go in by their bits: 0.0 and -0.0 give different digests.
uint64_t HashParticles(const ParticleBuffer& b)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const uint8_t* bytes = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    const size_t n = b.Count();
    // The count also sets how much is read below, so each array must hold at least that many
    // elements.
    mix(&n, sizeof(n));
    mix(b.position.data(), n * sizeof(Vector3f));
    mix(b.velocity.data(), n * sizeof(Vector3f));
    mix(b.rotationZ.data(), n * sizeof(float));
    mix(b.size.data(), n * sizeof(float));
    mix(b.color.data(), n * sizeof(uint32_t));
    mix(b.randomSeed.data(), n * sizeof(uint32_t));
    mix(b.agePercent.data(), n * sizeof(float));
    return h;
}
