// [SECTION] Module start-up and the kit scene
// [SECTION] PhysicsManager settings
// [SECTION] Filter shader
// [SECTION] Fixed step, write-back, interpolation
#include "Runtime/Physics/PhysicsManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/CollisionMesh.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsKitCallbacks.h"
#include "Runtime/Physics/PhysicsQuery.h"
#include "Runtime/Physics/PhysicsTime.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

// Holds the physics module's state and drives each simulation step through one manager object.
// InitializePhysics starts the kit, builds a scene and fills the player-loop hooks, which look up
// the registered manager on each call. During the step the filter shader asks that manager about
// layers and collider pairs. FixedUpdate steps the scene, copies poses to the transforms and only
// then handles buffered contacts, triggers and joint breaks. Interpolate smooths those transforms
// between steps, and ResetInterpolatedTransforms puts the simulated poses back. The kit must be up
// before a scene exists, and scenes are released before the kit.
ZAVEL_IMPLEMENT_CLASS(PhysicsManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(PhysicsManager)

namespace
{
// Module state: one kit for the life of the module. Main thread only.
struct PhysicsModuleState
{
    // Null until InitializePhysics succeeds and again after CleanupPhysics, so it doubles as the
    // test for whether the module is running.
    PhysicsKit::Physics* physics = nullptr;
    PhysicsKit::Scene* scene = nullptr;
    // Created on demand by GetClothScene and released by UpdateCloth once it holds no cloth
    // actors, so it can be null while physics runs.
    PhysicsKit::Scene* clothScene = nullptr;
    // Outlives the scene: a scene rebuild resets its values instead of making a second material.
    PhysicsKit::Material* defaultMaterial = nullptr;
    CompletionTask mainTask;
    CompletionTask clothTask;
    // Null selects Bullet. It is read only while the kit starts, so a change later has no effect
    // until the next start-up.
    PhysicsKitFactory factory = nullptr;
    bool adaptiveForce = false;
};
PhysicsModuleState& State()
{
    static PhysicsModuleState s;
    return s;
}

const PhysicsKit::Vec3 kDefaultGravity{0, -9.81f, 0};

// Fallback clock for when no source is set. Current and fixed time are both 0, so Interpolate gets
// a blend factor of 0 and shows interpolated bodies at the pose captured before the last step.
struct DefaultTime final : PhysicsTimeSource
{
    float GetFixedDeltaTime() const override { return 0.02f; }
    double GetCurTime() const override { return 0; }
    double GetFixedTime() const override { return 0; }
    float GetDeltaTime() const override { return 0.02f; }
    float GetInvDeltaTime() const override { return 50.0f; }
};
PhysicsTimeSource* g_Time = nullptr;

// Needs a running kit and no current scene, because s.scene is simply overwritten. The
// adaptive-force choice goes into the creation flags, so a changed setting reaches the kit only
// when a new scene is built.
void CreatePhysicsScene(bool adaptiveForce)
{
    PhysicsModuleState& s = State();
    PhysicsKit::SceneDesc desc;
    desc.gravity = kDefaultGravity;
    desc.filterShader = &PhysicsFilterShader;
    desc.cpuDispatcher = &GetPhysxJobDispatcher();
    desc.flags = PhysicsKit::kSceneEnableCCD | (adaptiveForce ? (uint32_t)PhysicsKit::kSceneAdaptiveForce : 0u);
    s.scene = s.physics->CreateScene(desc);
    s.scene->SetGravity(kDefaultGravity);
    s.adaptiveForce = adaptiveForce;
    // These are only starting values. ApplyDefaultMaterial replaces them once a manager is there
    // to supply the real settings.
    if (!s.defaultMaterial)
        s.defaultMaterial = s.physics->CreateMaterial(1, 1, 0.01f);
    else
    {
        s.defaultMaterial->SetStaticFriction(1);
        s.defaultMaterial->SetDynamicFriction(1);
        s.defaultMaterial->SetRestitution(0.01f);
    }
    CharacterControllerManager::Create();
}

void ReleaseClothScene()
{
    PhysicsModuleState& s = State();
    if (!s.clothScene)
        return;
    s.clothScene->FetchResults(true);
    s.clothScene->Release();
    s.clothScene = nullptr;
}

// Cloth scene first, then the controllers, then the main scene. The default material is kept,
// since it belongs to the kit and not to a scene.
void ReleasePhysicsScene()
{
    PhysicsModuleState& s = State();
    ReleaseClothScene();
    CharacterControllerManager::Release(); // its controllers' actors live in the scene
    if (s.scene)
        s.scene->Release();
    s.scene = nullptr;
}

// The materials are gathered into a temporary array before fn runs, so the callbacks happen after
// the search has ended.
void ForEachMaterial(void (*fn)(PhysicMaterial&))
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::FindAllObjectsOfClass(PhysicMaterial::kClassID, materials, false);
    for (Object* o : materials)
        fn(*static_cast<PhysicMaterial*>(o));
}

// The hooks fetch the manager on every call instead of storing it, so they do nothing while slot 9
// is empty and follow a replacement manager without being registered again.
void FixedUpdateHook()
{
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->FixedUpdate();
}
void InterpolateHook()
{
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->Interpolate();
}
void NoneHook() {}
void UpdateClothHook()
{
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->UpdateCloth();
}
void ResetInterpolatedHook()
{
    if (PhysicsManager* m = GetPhysicsManagerPtr())
        m->ResetInterpolatedTransforms();
}
}

// [SECTION] Module start-up and the kit scene

void SetPhysicsTimeSource(PhysicsTimeSource* source) { g_Time = source; }
// Setting a null source brings the default clock back. The source is not owned here, so it must
// stay alive for as long as it is set.
PhysicsTimeSource& GetPhysicsTime()
{
    static DefaultTime s_Default;
    return g_Time ? *g_Time : s_Default;
}

PhysicsPlayerLoopHooks& GetPhysicsPlayerLoopHooks()
{
    static PhysicsPlayerLoopHooks s;
    return s;
}

void SetPhysicsKitFactory(PhysicsKitFactory factory) { State().factory = factory; }
PhysicsKit::Physics* GetPhysicsKit() { return State().physics; }
PhysicsKit::Scene* GetPhysicsScene() { return State().scene; }
PhysicsKit::Material* GetKitDefaultMaterial() { return State().defaultMaterial; }

// The class ID must match exactly; an object of a derived class in slot 9 would give null too.
PhysicsManager* GetPhysicsManagerPtr()
{
    Object* o = GetManagerRegistry().Get(9);
    return o && o->GetDynamicClassID() == PhysicsManager::kClassID ? static_cast<PhysicsManager*>(o) : nullptr;
}

// Returns at once when the kit is already up. If the factory fails, physics stays null, no scene
// or hooks are set up, and the functions that test the kit or the scene turn into no-ops.
void InitializePhysics()
{
    PhysicsModuleState& s = State();
    if (s.physics)
        return;
    // Maps the older field names to the ones PhysicsManager::Transfer uses now.
    RegisterRenamedField("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    RegisterRenamedField("PhysicsManager", "m_RaycastsHitTriggers", "m_QueriesHitTriggers");
    CreatePhysXRaycast();
    CreatePhysicsModule();
    PhysicsKitFactory factory = s.factory ? s.factory : &PhysicsKit::CreateBulletPhysics;
    s.physics = factory(&GetNovodexAllocator(), &GetPhysicsErrorStream());
    if (!s.physics)
    {
        ErrorString("Couldn't load physics");
        return;
    }
    CreatePhysicsScene(false);
    PhysicsPlayerLoopHooks& hooks = GetPhysicsPlayerLoopHooks();
    hooks.fixedUpdate = &FixedUpdateHook;
    hooks.interpolate = &InterpolateHook;
    hooks.none = &NoneHook;
    hooks.updateCloth = &UpdateClothHook;
    hooks.resetInterpolatedTransforms = &ResetInterpolatedHook;
    CallbackArray& unloaded = GetEngineCallbacks()[kCallbackSingleLoadUnloaded];
    // The check keeps a single registration even if the module starts more than once;
    // CleanupPhysics takes it out again.
    if (!unloaded.ContainsTyped(&RecreateSceneAfterUnload))
        unloaded.RegisterTyped(&RecreateSceneAfterUnload);
}

// The steps before the kit check undo work that InitializePhysics does before it creates the kit,
// so they must also run when the kit failed to start.
void CleanupPhysics()
{
    PhysicsModuleState& s = State();
    DestroyPhysXRaycast();
    DestroyPhysicsModule();
    GetEngineCallbacks()[kCallbackSingleLoadUnloaded].UnregisterTyped(&RecreateSceneAfterUnload);
    if (!s.physics)
        return;
    // Components that outlive the module give their kit objects back first.
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindAllObjectsOfClass(Collider::kClassID, objects, false);
    for (Object* o : objects)
        static_cast<Collider*>(o)->Cleanup();
    // The array is reused for rigidbodies. Without the clear, colliders could remain in it and be
    // cast to Rigidbody below.
    objects.clear();
    Object::FindAllObjectsOfClass(Rigidbody::kClassID, objects, false);
    for (Object* o : objects)
        static_cast<Rigidbody*>(o)->ReleaseActor(false);
    ForEachMaterial([](PhysicMaterial& m) { m.ReleaseKitMaterial(); });
    ReleaseAllSharedCookedMeshes();
    // Detached first, so that tearing down the scene cannot report into the manager.
    if (s.scene)
        s.scene->SetSimulationEventCallback(nullptr);
    ReleasePhysicsScene();
    s.physics->Release();
    s.physics = nullptr;
    s.defaultMaterial = nullptr; // owned by the kit
    // Puts the hooks back to their initial state, so the player loop no longer reaches this
    // module's functions.
    GetPhysicsPlayerLoopHooks() = PhysicsPlayerLoopHooks();
}

// The rebuild happens only when the scene has no static or dynamic actors left, because remaining
// actors would lose the scene they live in. The trigger pairs are forgotten in either case.
void RecreateSceneAfterUnload()
{
    PhysicsModuleState& s = State();
    if (!s.physics || !s.scene)
        return;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager)
        manager->ClearTriggerPairs();
    s.scene->FetchResults(true);
    if (s.scene->GetActorCount(PhysicsKit::kActorStatic | PhysicsKit::kActorDynamic) != 0)
        return;
    // Materials give up their kit objects before the old scene goes and get them back once the new
    // one exists. The manager comes last: CreatePhysicsScene has just set default gravity and
    // default material values, and PostLoadActivate overwrites them with the stored settings.
    ForEachMaterial([](PhysicMaterial& m) { m.ReleaseKitMaterial(); });
    s.scene->SetSimulationEventCallback(nullptr);
    ReleasePhysicsScene();
    CreatePhysicsScene(manager ? manager->GetEnableAdaptiveForce() : false);
    if (manager)
        s.scene->SetSimulationEventCallback(manager);
    ForEachMaterial([](PhysicMaterial& m) { m.PostLoadActivate(0); });
    if (manager)
        manager->PostLoadActivate(0);
}

// [SECTION] PhysicsManager settings

PhysicsManager::PhysicsManager(MemLabelId label) : GlobalGameManager(label)
{
    SetConstructionDefaults();
    // The kit may already be running when a manager is constructed. The default material reference
    // is still empty here, so the kit material gets the fallback values of ApplyDefaultMaterial.
    if (State().physics)
    {
        ApplyDefaultMaterial();
        if (State().scene)
            State().scene->SetSimulationEventCallback(this);
    }
    // Looked up once, at construction; Interpolate does nothing when it is false.
    m_RigidbodyRegistered = ClassRegistry::FindClass(Rigidbody::kClassID) != nullptr;
}

// The call is qualified because virtual dispatch in a destructor stops at this class anyway.
// CleanupBeforeDelete may already have run; a second pass finds empty lists and does no harm.
PhysicsManager::~PhysicsManager() { PhysicsManager::CleanupBeforeDelete(); }

void PhysicsManager::SetConstructionDefaults()
{
    m_Gravity = Vector3f(0, -9.81f, 0);
    m_DefaultMaterial = PPtr<PhysicMaterial>();
    m_BounceThreshold = 2;
    m_SleepThreshold = 0.005f;
    m_DefaultContactOffset = 0.01f;
    m_SolverIterationCount = 6;
    m_QueriesHitTriggers = true;
    m_EnableAdaptiveForce = false;
    // All bits set means every layer collides with every other. Lookups index this vector
    // directly, so it must keep 32 words.
    m_LayerCollisionMatrix.assign(32, 0xFFFFFFFFu);
    ClearTriggerPairs();
    if (State().scene)
    {
        State().scene->SetGravity(kDefaultGravity);
        State().scene->SetBounceThresholdVelocity(2);
    }
}

// Reset: gravity, bounce threshold, the layer matrix and the solver iterations go back to their
// defaults and the trigger pairs are forgotten; the other settings keep their values. Without
// the kit nothing is reset.
void PhysicsManager::SetDefaultValues()
{
    if (!State().physics)
        return;
    m_Gravity = Vector3f(0, -9.81f, 0);
    m_BounceThreshold = 2;
    m_LayerCollisionMatrix.assign(32, 0xFFFFFFFFu);
    m_SolverIterationCount = 6;
    ClearTriggerPairs();
    if (State().scene)
    {
        State().scene->SetGravity(kDefaultGravity);
        State().scene->SetBounceThresholdVelocity(2);
    }
}

void PhysicsManager::CleanupBeforeDelete()
{
    for (InterpolationEntry* e : m_Interpolation)
        delete e;
    m_Interpolation.clear();
    for (auto& bucket : m_DepthBuckets)
        bucket.clear();
    m_PendingColliderErrors.clear();
    // The event callback and slot 9 are cleared only if they still point at this object, so
    // deleting an old manager does not disconnect the one that replaced it.
    if (State().scene && State().scene->GetSimulationEventCallback() == this)
        State().scene->SetSimulationEventCallback(nullptr);
    if (GetManagerRegistry().Get(9) == this)
        GetManagerRegistry().Set(9, nullptr);
}

void PhysicsManager::PostLoadActivate(int mode)
{
    (void)mode;
    if (!State().scene)
        return;
    State().scene->SetGravity(PhysicsKit::Vec3{m_Gravity.x, m_Gravity.y, m_Gravity.z});
    State().scene->SetBounceThresholdVelocity(m_BounceThreshold);
    // The default material is shared by the whole module, so only the manager registered in slot 9
    // may write to it here.
    if (GetManagerRegistry().Get(9) == this)
        ApplyDefaultMaterial();
}

void PhysicsManager::InitializeClass() { InitializePhysics(); }
void PhysicsManager::CleanupClass() { CleanupPhysics(); }

void PhysicsManager::SetGravity(const Vector3f& g)
{
    m_Gravity = g;
    if (State().scene)
        State().scene->SetGravity(PhysicsKit::Vec3{g.x, g.y, g.z});
    if (State().clothScene)
        State().clothScene->SetGravity(PhysicsKit::Vec3{g.x, g.y, g.z});
}

void PhysicsManager::SetDefaultContactOffset(float value)
{
    if (!State().physics)
        return;
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    // A refused value leaves the old offset in place.
    if (!(value > 0))
    {
        ErrorString("The default contact offset must be greater than zero");
        return;
    }
    m_DefaultContactOffset = value;
}

// Out-of-range counts are pulled in, not refused: 0 becomes 1 and 250 becomes 100.
void PhysicsManager::SetSolverIterationCount(int count) { m_SolverIterationCount = std::clamp(count, 1, 100); }

void PhysicsManager::SetDefaultMaterialReference(PPtr<PhysicMaterial> m)
{
    m_DefaultMaterial = m;
    ApplyDefaultMaterial();
}

// Changes the kit's one default material in place. An empty or unresolved reference gives friction
// 0.6, no restitution and averaging.
void PhysicsManager::ApplyDefaultMaterial()
{
    PhysicsKit::Material* kit = State().defaultMaterial;
    if (!kit)
        return;
    if (PhysicMaterial* m = m_DefaultMaterial.Get())
        m->ApplyToKitDefault();
    else
    {
        kit->SetDynamicFriction(0.6f);
        kit->SetStaticFriction(0.6f);
        kit->SetRestitution(0);
        kit->SetFrictionCombineMode(PhysicsKit::kCombineAverage);
        kit->SetRestitutionCombineMode(PhysicsKit::kCombineAverage);
    }
}

bool PhysicsManager::GetIgnoreCollision(int layer1, int layer2) const
{
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
    {
        ErrorStringMsg("layer numbers must be between 0 and %d", 31);
        return false;
    }
    // A set bit means the layers collide, so the answer is inverted: with bit 5 of word 3 cleared,
    // layers 3 and 5 give true. Layers out of range log an error and count as not ignored.
    return (m_LayerCollisionMatrix[(size_t)layer1] & (1u << layer2)) == 0;
}

void PhysicsManager::IgnoreCollision(int layer1, int layer2, bool ignore)
{
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31)
    {
        ErrorStringMsg("layer numbers must be between 0 and %d", 31);
        return;
    }
    // Writes one direction only. It is called for both orders so the matrix stays symmetric, and
    // GetIgnoreCollision can read a single word whichever layer comes first.
    auto set = [&](int a, int b) {
        if (ignore)
            m_LayerCollisionMatrix[(size_t)a] &= ~(1u << b);
        else
            m_LayerCollisionMatrix[(size_t)a] |= 1u << b;
    };
    set(layer1, layer2);
    set(layer2, layer1);
}

// [SECTION] Filter shader

static Collider* ColliderFromFilter(const PhysicsKit::FilterData& f)
{
    // A collider's address is split over two filter words, the low 32 bits in word1 and the high
    // 32 bits in word3. For example, 0x00007F1223344556 is stored as 0x23344556 and 0x00007F12.
    // ShouldIgnorePair dereferences the result, so a collider must outlive the filter data that
    // names it.
    uintptr_t address = (uintptr_t)f.word1 | ((uintptr_t)f.word3 << 32);
    return reinterpret_cast<Collider*>(address);
}

bool PhysicsManager::ShouldIgnorePair(const PhysicsKit::FilterData& f0, const PhysicsKit::FilterData& f1)
{
    // A cheap way out for the usual case, since the filter shader calls this for pairs whose
    // layers collide. Otherwise an ignore entry on either collider is enough.
    if (!Collider::AnyIgnoredPairs())
        return false;
    Collider* a = ColliderFromFilter(f0);
    Collider* b = ColliderFromFilter(f1);
    if (!a || !b)
        return false;
    return a->IsIgnoring(b) || b->IsIgnoring(a);
}

// Word 0 holds the layer in its low byte and the wanted reports above it, word 2 the body bits,
// and words 1 and 3 the collider. A pair is suppressed when its layers ignore each other, when
// either collider ignores the other, or when either body has collisions off. Without a manager, no
// layers are ignored.
uint32_t PhysicsFilterShader(uint32_t attributes0, const PhysicsKit::FilterData& filter0, uint32_t attributes1,
                             const PhysicsKit::FilterData& filter1, uint32_t& pairFlags)
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    bool ignoreLayers = manager && manager->GetIgnoreCollision((int)(filter0.word0 & 0xFF) & 31, (int)(filter1.word0 & 0xFF) & 31);
    if (ignoreLayers || PhysicsManager::ShouldIgnorePair(filter0, filter1) ||
        ((filter0.word2 | filter1.word2) & kBodyCollisionsOff))
        return PhysicsKit::kFilterSuppress;
    // The reports either side asks for apply to the pair. With kReportStayBits (0x21C00) on one
    // side and kReportEnterExitBits (0x21400) on the other, the result is 0x21C, so the stay
    // request wins.
    pairFlags = ((filter0.word0 | filter1.word0) >> 8) & 0xFFFF;
    // One trigger in the pair is enough: it gets touch notifications in place of contact solving.
    if ((attributes0 | attributes1) & PhysicsKit::kAttributeTrigger)
        pairFlags |= PhysicsKit::kPairNotifyTouchFound | PhysicsKit::kPairNotifyTouchLost;
    else
        pairFlags |= PhysicsKit::kPairSolveContact | PhysicsKit::kPairDetectDiscreteContact;
    uint32_t a = filter0.word2, b = filter1.word2;
    // Shifting by 2 lines up each continuous bit with the kind of body it sweeps against:
    // kBodyContinuous (4) with static (1), kBodyContinuousDynamic (8) with dynamic (2). A static
    // body (1) against a continuous one (2|4 = 6) gives 1 & (6 >> 2) = 1, so the pair is swept. A
    // plain dynamic body (2) against the same one gives 2 & 1 = 0 and stays discrete. The mask
    // drops bits 2 and 3, where unrelated flags would meet.
    if (((a & (b >> 2)) | (b & (a >> 2))) & 0x3FF3)
        pairFlags |= PhysicsKit::kPairSolveContact | PhysicsKit::kPairDetectContinuousContact;
    return PhysicsKit::kFilterKeep;
}

// [SECTION] Fixed step, write-back, interpolation

void PhysicsManager::AddPendingColliderError(const char* message, Collider* collider)
{
    // One pending report per collider, however often it retries before the next step.
    InstanceID id = collider ? collider->GetInstanceID() : 0;
    // Reports without a collider all carry ID 0 and so share one entry.
    for (auto& entry : m_PendingColliderErrors)
        if (entry.second == id)
        {
            entry.first = message;
            return;
        }
    // Only the pointer is stored, so the message text must stay valid until the next fixed step.
    // New entries go to the front and are logged first.
    m_PendingColliderErrors.emplace(m_PendingColliderErrors.begin(), message, id);
}

void PhysicsManager::RemovePendingColliderError(Collider* collider)
{
    const InstanceID id = collider->GetInstanceID();
    m_PendingColliderErrors.erase(std::remove_if(m_PendingColliderErrors.begin(), m_PendingColliderErrors.end(),
                                                 [id](const auto& entry) { return entry.second == id; }),
                                  m_PendingColliderErrors.end());
}

// Entries hold instance IDs, not pointers, because a collider can be destroyed before the step. In
// that case the message is still logged, without a path or mesh description.
void PhysicsManager::ReportPendingColliderErrors()
{
    for (auto& [message, id] : m_PendingColliderErrors)
    {
        std::string text = std::string(message) + " ";
        Object* o = Object::FindLiveObjectLocked(id);
        if (auto* c = dynamic_cast<Collider*>(o))
        {
            if (Transform* t = c->GetGameObjectPtr() ? c->GetGameObject().GetTransformPtr() : nullptr)
            {
                std::string path;
                t->BuildNamePath(nullptr, path);
                text += "Scene hierarchy path \"" + path + "\"";
            }
            // A mesh collider also names its mesh, when the mesh still resolves.
            CollisionMeshSource mesh;
            if (auto* mc = dynamic_cast<MeshCollider*>(c); mc && GetCollisionMeshSource(mc->GetSharedMesh(), mesh))
                text += DescribeMeshForMessage(mesh);
        }
        ReportLogMessage(text.c_str(), 0, "", 0, kLogModeError, id);
    }
    m_PendingColliderErrors.clear();
}

// A body sits in one bucket at a time, hence the removal before the insert. Buckets are walked
// from 0 to 63 during write-back, so parents get their pose before their children; otherwise
// moving a parent would drag along a child that was already placed. Depths of 63 and more are
// reported and share the last bucket, where this order is not assured.
void PhysicsManager::SetRigidbodyDepth(int depth, Rigidbody* body)
{
    if (depth >= 63)
    {
        ErrorStringObject("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange",
                          body->GetInstanceID());
        depth = 63;
    }
    if (depth < 0)
        depth = 0;
    RemoveFromDepthBuckets(body);
    m_DepthBuckets[depth].push_back(body);
    body->SetDepthBucket(depth);
}

void PhysicsManager::RemoveFromDepthBuckets(Rigidbody* body)
{
    // The body remembers its own bucket, so only that one is searched; -1 means it is in none.
    int b = body->GetDepthBucket();
    if (b < 0 || b > 63)
        return;
    auto& bucket = m_DepthBuckets[b];
    bucket.erase(std::remove(bucket.begin(), bucket.end(), body), bucket.end());
    body->SetDepthBucket(-1);
}

// The manager owns the entry, and the pointer is valid until RemoveInterpolation or
// CleanupBeforeDelete. An entry starts out as teleported, so Interpolate skips it until a fixed
// step has captured a starting pose.
InterpolationEntry* PhysicsManager::AddInterpolation(Rigidbody* body)
{
    auto* e = new InterpolationEntry();
    e->body = body;
    m_Interpolation.push_back(e);
    return e;
}

void PhysicsManager::RemoveInterpolation(InterpolationEntry* entry)
{
    m_Interpolation.erase(std::remove(m_Interpolation.begin(), m_Interpolation.end(), entry), m_Interpolation.end());
    delete entry;
}

static Vector3f ToVector(const PhysicsKit::Vec3& v) { return Vector3f(v.x, v.y, v.z); }
static Quaternionf ToQuaternion(const PhysicsKit::Quat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }

void PhysicsManager::FixedUpdate()
{
    // Comes before the kit check, so creation problems are logged even when there is no kit or
    // scene.
    ReportPendingColliderErrors();
    PhysicsModuleState& s = State();
    if (!s.physics || !s.scene)
        return;
    float dt = GetPhysicsTime().GetFixedDeltaTime();
    // Must run before the simulation: it saves the pose that Interpolate blends from.
    // Extrapolation works from the current pose and velocity and needs no saved one.
    for (InterpolationEntry* e : m_Interpolation)
    {
        e->teleported = false;
        if (e->body->GetInterpolation() == kInterpolate && e->body->GetActor())
        {
            PhysicsKit::Pose p = e->body->GetActor()->GetGlobalPose();
            e->position = ToVector(p.p);
            e->rotation = ToQuaternion(p.q);
        }
    }
    SimulateAndWait(*s.scene, s.mainTask, dt);
    m_SimulatedTime += dt;

    // Off during the write-back, so that code asking GetColliderTransformMessages can tell these
    // transform changes from ones made elsewhere.
    SetColliderTransformMessages(false);
    // A message handler may add or remove bodies: each bucket is walked over a copy, whose
    // storage is taken from the manager and given back (a nested step would use its own).
    std::vector<Rigidbody*> bodies;
    bodies.swap(m_WriteBackScratch);
    for (auto& bucket : m_DepthBuckets)
    {
        if (bucket.empty())
            continue;
        bodies.assign(bucket.begin(), bucket.end());
        for (Rigidbody* body : bodies)
        {
            PhysicsKit::RigidDynamic* actor = body->GetActor();
            if (!actor || actor->IsSleeping())
                continue;
            // Applied before the pose is read, so the transform receives the constrained result.
            if (body->GetConstraints() != 0)
                body->ApplyConstraints();
            // Here the transform is the source of the motion, so the simulated pose must not
            // overwrite it.
            if (body->TransformDrivesBody())
                continue;
            PhysicsKit::Pose p = actor->GetGlobalPose();
            Transform* t = body->GetGameObject().GetTransformPtr();
            t->SetPositionAndRotation(ToVector(p.p), ToQuaternion(p.q));
            if (body->GetGameObject().GetSupportedMessages() & kSupportsNavObstacle)
            {
                // bit 5: a component wants "OnDidVelocityChange"
                MessageData data;
                data.kind = kMessageVelocityChange;
                Vector3f v = body->GetVelocity();
                // Points at a local variable, so a handler may use the velocity only during the
                // dispatch.
                data.pointerValue = &v;
                body->GetGameObject().DispatchMessage(kOnDidVelocityChange, data);
            }
        }
    }
    // Cleared before the swap so the scratch vector keeps its capacity for the next step but no
    // pointers to bodies.
    bodies.clear();
    m_WriteBackScratch.swap(bodies);
    SetColliderTransformMessages(true);

    // A script's DestroyImmediate inside a collision message would free a collider the
    // queues still point at; it is turned into a deferred destroy meanwhile.
    const bool wasForbidden = IsDestroyImmediateForbidden();
    SetDestroyImmediateForbidden(true);
    // The handlers work on the queues filled during the step, once all poses are written, so
    // scripts see final transforms. Pairs marked as removed are erased last, after the loops that
    // may still be walking the maps.
    ProcessTriggerEvents();
    ProcessTriggerStay();
    ProcessContacts();
    ProcessJointBreaks();
    EraseRemovedTriggerPairs();
    // Restores the earlier value instead of plain false, so a caller that had already forbidden
    // immediate destruction keeps its setting.
    SetDestroyImmediateForbidden(wasForbidden);
}

void PhysicsManager::Interpolate()
{
    if (!m_RigidbodyRegistered)
        return;
    SetColliderTransformMessages(false);
    m_RigidbodyTransformMessages = false;
    PhysicsTimeSource& time = GetPhysicsTime();
    float t = (float)(time.GetCurTime() - time.GetFixedTime());
    float fixed = time.GetFixedDeltaTime();
    // The fraction of a fixed step that has passed since the last one. With a step of 0.02 and
    // 0.013 elapsed, f is 0.65, and an interpolated body is shown at 65% of the current pose plus
    // 35% of the previous one. A step of zero gives 1, the current pose, and avoids the division.
    float f = fixed > 0 ? std::clamp(t / fixed, 0.0f, 1.0f) : 1.0f;
    for (InterpolationEntry* e : m_Interpolation)
    {
        PhysicsKit::RigidDynamic* actor = e->body->GetActor();
        // A teleported body has no usable earlier pose; blending would make it slide across the
        // gap.
        if (e->teleported || !actor || actor->IsSleeping())
            continue;
        PhysicsKit::Pose p = actor->GetGlobalPose();
        Vector3f position = ToVector(p.p);
        Quaternionf rotation = ToQuaternion(p.q);
        if (e->body->GetInterpolation() == kExtrapolate)
        {
            // Uses the elapsed time itself, not the clamped fraction: at 10 units per second,
            // 0.013 s moves the body 0.13 units ahead.
            position = position + ToVector(actor->GetLinearVelocity()) * t;
            Vector3f w = ToVector(actor->GetAngularVelocity());
            float len = Magnitude(w);
            Quaternionf q = Quaternionf::identity();
            // Guards the division by len below; a body that hardly turns keeps its rotation.
            if (len > 1e-5f)
            {
                // A quaternion stores the sine and cosine of half the angle. At 2 radians per
                // second, 0.01 s turns the body by 0.02, so half is 0.01.
                float half = len * t * 0.5f;
                Vector3f axis = w / len * std::sin(half);
                q = Quaternionf(axis.x, axis.y, axis.z, std::cos(half));
                float ql = Magnitude(q);
                q = ql < 1e-5f ? Quaternionf::identity() : q * (1.0f / ql);
            }
            rotation = q * rotation;
        }
        else if (e->body->GetInterpolation() == kInterpolate)
        {
            position = position * f + e->position * (1 - f);
            rotation = Slerp(e->rotation, rotation, f);
        }
        e->body->GetGameObject().GetTransformPtr()->SetPositionAndRotation(position, rotation);
    }
    m_RigidbodyTransformMessages = true;
    SetColliderTransformMessages(true);
}

// Replaces the smoothed poses from Interpolate with the simulated ones, through the silent setter.
// Sleeping bodies are skipped, as they are in Interpolate.
void PhysicsManager::ResetInterpolatedTransforms()
{
    for (InterpolationEntry* e : m_Interpolation)
    {
        PhysicsKit::RigidDynamic* actor = e->body->GetActor();
        if (!actor || actor->IsSleeping())
            continue;
        PhysicsKit::Pose p = actor->GetGlobalPose();
        e->body->GetGameObject().GetTransformPtr()->SetPositionAndRotationSilently(ToVector(p.p), ToQuaternion(p.q));
    }
}

void PhysicsManager::UpdateCloth()
{
    float delta = GetPhysicsTime().GetDeltaTime();
    m_ClothAverage = m_ClothAverage == 0 ? delta : 0.99f * m_ClothAverage + 0.01f * delta;
    PhysicsModuleState& s = State();
    if (!s.clothScene)
        return;
    // An empty cloth scene is dropped instead of being stepped for nothing; GetClothScene builds a
    // new one when it is next needed.
    if (s.clothScene->GetActorCount(PhysicsKit::kActorCloth) == 0)
    {
        ReleaseClothScene();
        return;
    }
    // With no time passed there is no step, but the cloths are still read back below.
    if (delta > 0 && GetRuntimeModeFlag())
        SimulateAndWait(*s.clothScene, s.clothTask, delta);
    s.clothScene->FetchResults(true);
    // A read-back cannot add or remove cloths, but walk a copy all the same.
    std::vector<Cloth*> cloths = m_Cloths;
    for (Cloth* cloth : cloths)
        cloth->ReadBack();
}

// Do not hold on to the result: UpdateCloth releases the scene when it has no cloth actors. It
// starts with this manager's gravity, and SetGravity updates it afterwards. Returns null without a
// kit.
PhysicsKit::Scene* PhysicsManager::GetClothScene()
{
    PhysicsModuleState& s = State();
    if (!s.physics)
        return nullptr;
    if (!s.clothScene)
    {
        PhysicsKit::SceneDesc desc;
        desc.gravity = PhysicsKit::Vec3{m_Gravity.x, m_Gravity.y, m_Gravity.z};
        desc.cpuDispatcher = &GetPhysxJobDispatcher();
        s.clothScene = s.physics->CreateScene(desc);
    }
    return s.clothScene;
}

// Entries are blanked, not erased, so the other results keep their positions. If the shape is the
// wheel's own, that link is cleared as well.
void PhysicsManager::ClearWheelQueryResultsOf(PhysicsKit::Shape* shape)
{
    for (WheelQueryResult& r : m_WheelQueryResults)
        if (r.hitShape == shape || r.shape == shape)
        {
            r.hitShape = nullptr;
            r.hitActor = nullptr;
            if (r.shape == shape)
                r.shape = nullptr;
            r.flags = 1;
        }
}

// Adding a cloth twice has no effect, so it is read back once per update.
void PhysicsManager::AddCloth(Cloth* cloth)
{
    if (std::find(m_Cloths.begin(), m_Cloths.end(), cloth) == m_Cloths.end())
        m_Cloths.push_back(cloth);
}

void PhysicsManager::RemoveCloth(Cloth* cloth) { m_Cloths.erase(std::remove(m_Cloths.begin(), m_Cloths.end(), cloth), m_Cloths.end()); }

void PhysicsManager::ResetForSceneUnload() { ClearTriggerPairs(); }
