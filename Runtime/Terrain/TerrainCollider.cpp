/*
 * Gives a terrain a static height field shape in the physics scene, plus shapes for the colliders
 * on its tree prefabs. Create is the centre: it tears down the old state, takes the height field
 * from the terrain manager, links itself to the heightmap and, if enabled, builds the trees.
 * Changes of data, settings or heights lead back to it, while a move only updates poses. The link
 * to the heightmap must be undone before the collider goes away, so each teardown path calls
 * Unlink. The module functions at the end create and remove the service object that adds such
 * colliders to game objects.
 */
#include "Runtime/Terrain/TerrainCollider.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/EngineServices/Modules/ITerrainManager.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Terrain/TerrainData.h"

ZAVEL_IMPLEMENT_CLASS(TerrainCollider)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TerrainCollider)

namespace
{
constexpr uint32_t kTerrainDataWillBeDestroyed = 0x100;
// Divides the heightmap's y scale into the height of one sample step: a scale of 600 gives about
// 0.0183 per step, and a sample of 32766 reaches the full 600.
constexpr float kHeightDivisor = 32766.0f;

PhysicsKit::Vec3 Kit(const Vector3f& v) { return {v.x, v.y, v.z}; }
PhysicsKit::Quat Kit(const Quaternionf& q) { return {q.x, q.y, q.z, q.w}; }

// Adapts the message call to the method; the flags travel in the message's integer.
void OnTerrainChangedMessage(void* receiver, int, MessageData& data)
{
    static_cast<TerrainCollider*>(receiver)->OnTerrainChanged(uint32_t(data.intValue));
}

// One collider of a tree prototype's prefab, as the trees copy it.
struct TreeColliderRecord
{
    int prototype = 0;
    int classID = 0;
    const Collider* collider = nullptr;
    Vector3f position;
    Quaternionf rotation;
    uint32_t layer = 0;
};

// Appends the colliders of this object, then those of its children, depth first. Disabled and
// inactive ones are included; the caller filters them.
void CollectColliders(Transform& t, dynamic_array<Collider*>& out)
{
    GameObject& go = t.GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component& c = go.GetComponentAtIndex(i);
        if (c.IsDerivedFrom(Collider::kClassID))
            out.push_back(static_cast<Collider*>(&c));
    }
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        CollectColliders(t.GetChild(i), out);
}

// The kit geometry of a prefab collider under a tree's scale (w, hs, w).
PhysicsKit::Geometry ScaledTreeGeometry(const TreeColliderRecord& r, float w, float hs)
{
    const Vector3f s(std::fabs(w), std::fabs(hs), std::fabs(w));
    switch (r.classID)
    {
    case BoxCollider::kClassID:
    {
        const Vector3f size = static_cast<const BoxCollider*>(r.collider)->GetSize();
        // The kit takes half extents. A box of size (2, 4, 2) under w 1.5 and hs 0.5 becomes (1.5,
        // 1, 1.5).
        return PhysicsKit::Geometry::Box({std::fabs(size.x) * s.x * 0.5f, std::fabs(size.y) * s.y * 0.5f,
                                          std::fabs(size.z) * s.z * 0.5f});
    }
    case SphereCollider::kClassID:
        // A sphere cannot be stretched, so the larger scale wins; x and z are equal, so two values
        // cover all three axes. Radius 0.5 under w 2 and hs 3 gives 1.5.
        return PhysicsKit::Geometry::Sphere(std::fabs(static_cast<const SphereCollider*>(r.collider)->GetRadius()) *
                                            std::max(s.x, s.y));
    default:
    {
        const auto* capsule = static_cast<const CapsuleCollider*>(r.collider);
        // The capsule's long axis, with x standing in for a value out of range. The other two axes
        // follow by wrapping: for d = 1 they are 2 and 0.
        const int d = capsule->GetDirection() >= 0 && capsule->GetDirection() <= 2 ? capsule->GetDirection() : 0;
        const float radius = std::max(1e-5f, capsule->GetRadius() * std::max(s[(d + 1) % 3], s[(d + 2) % 3]));
        const float height = std::max(1e-5f, std::fabs(capsule->GetHeight() * s[d]));
        // The collider's height includes both round ends, the kit wants half of the straight part.
        // Radius 0.5, height 4 along y, w 1 and hs 2 give height 8 and 0.5 * (8 - 1) = 3.5. A
        // height below twice the radius leaves a tiny straight part, nearly a sphere.
        return PhysicsKit::Geometry::Capsule(radius, 0.5f * std::max(1e-5f, height - 2 * radius));
    }
    }
}
}

TerrainCollider::TerrainCollider(MemLabelId label) : Collider(label), m_TreeActors(label) {}

// The heightmap holds a reference to this collider, so it must be unlinked before the memory goes.
TerrainCollider::~TerrainCollider()
{
    ReleaseTreeActors();
    Unlink();
}

void TerrainCollider::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTerrainChanged, &OnTerrainChangedMessage, kMessageInt);
}

void TerrainCollider::CleanupBeforeDelete()
{
    Collider::CleanupBeforeDelete();
    Unlink();
}

// Ignores the value and logs a warning; the collider's state stays as it was.
void TerrainCollider::SetIsTrigger(bool)
{
    ReportLogMessage("TerrainColliders can no longer act as triggers since Zavel 5.0", 0, __FILE__, __LINE__,
                     kLogModeScriptingWarning, GetInstanceID());
}

TerrainData* TerrainCollider::GetTerrainData() const
{
    return FindObjectOfType<TerrainData>(m_TerrainData.GetInstanceID());
}

// Data id 0 is allowed: Create then only tears down the old shape.
void TerrainCollider::SetTerrainData(InstanceID data)
{
    if (data == m_TerrainData.GetInstanceID())
        return;
    m_TerrainData = PPtr<TerrainData>(data);
    Create(nullptr);
}

void TerrainCollider::SetEnableTreeColliders(bool enable)
{
    if (enable == m_EnableTreeColliders)
        return;
    m_EnableTreeColliders = enable;
    // Without a shape the stored flag is enough, as the next successful Create reads it.
    if (m_Shape != nullptr)
        Create(nullptr);
}

// Rotation is reported as identity whatever the transform says, matching the poses set in
// UpdatePoses.
void TerrainCollider::GetShapeWorldPose(Vector3f& position, Quaternionf& rotation) const
{
    position = GetGameObject().GetTransformPtr()->GetPosition();
    rotation = Quaternionf::identity();
}

// Clearing the pointer makes repeated calls harmless, which the overlapping teardown paths rely
// on.
void TerrainCollider::Unlink()
{
    if (m_LinkedHeightmap != nullptr)
        m_LinkedHeightmap->RemoveCollider(*this);
    m_LinkedHeightmap = nullptr;
}

// Removes the shape, the tree actors and the heightmap link. Create starts with it, so it also has
// to work when nothing was built.
void TerrainCollider::Cleanup()
{
    Collider::Cleanup();
    ReleaseTreeActors();
    Unlink();
}

// Rebuilds everything from scratch. Each early return leaves the collider without a shape, so
// calling this on a disabled or inactive collider amounts to a teardown.
void TerrainCollider::Create(const Rigidbody* ignore)
{
    Cleanup();
    TerrainData* data = GetTerrainData();
    GameObject* go = GetGameObjectPtr();
    if (data == nullptr || go == nullptr || !go->IsActiveInHierarchy() || !m_Enabled)
        return;
    Heightmap& heightmap = data->GetHeightmap();
    ITerrainManager* manager = GetITerrainManager();
    PhysicsKit::HeightField* field = manager != nullptr ? manager->HeightmapPhysicsShape(heightmap) : nullptr;
    if (field == nullptr)
        return;
    PhysicsKit::Geometry geometry;
    geometry.type = PhysicsKit::kGeometryHeightField;
    geometry.heightField = field;
    geometry.heightScale = heightmap.GetScale().y / kHeightDivisor;
    // Rows run along x and columns along z.
    geometry.rowScale = heightmap.GetScale().x;
    geometry.columnScale = heightmap.GetScale().z;
    CreateWithGeometry(geometry, ignore);
    if (m_Shape == nullptr)
        return;
    heightmap.AddCollider(*this);
    // Remembers the heightmap itself: SetTerrainData changes m_TerrainData before Cleanup runs, so
    // looking it up through the data would then find the wrong one.
    m_LinkedHeightmap = &heightmap;
    if (m_EnableTreeColliders && GetRuntimeModeFlag() != 0)
        BuildTreeColliders();
}

// An inactive or disabled collider has nothing to rebuild; the tree shapes are remade along with
// the height field.
void TerrainCollider::RebuildHeightmapShape()
{
    if (IsActiveAndEnabled())
        Create(nullptr);
}

void TerrainCollider::OnTerrainChanged(uint32_t flags)
{
    // Compares the whole value, so it acts only when the destruction flag arrives alone. Cleanup
    // then lets go of the heightmap before it disappears with its data.
    if (flags == kTerrainDataWillBeDestroyed)
        Cleanup();
}

void TerrainCollider::TransformChanged(int mask)
{
    Collider::TransformChanged(mask);
    if (m_Shape != nullptr)
        UpdatePoses();
}

// Carries the terrain's position to its actors without rebuilding any shape.
void TerrainCollider::UpdatePoses()
{
    if (m_Shape == nullptr)
        return;
    const PhysicsKit::Pose pose{Kit(Quaternionf::identity()), Kit(GetGameObject().GetTransformPtr()->GetPosition())};
    if (PhysicsKit::RigidActor* actor = m_Shape->GetActor())
        if (actor->GetType() != PhysicsKit::kActorDynamic)
            actor->SetGlobalPose(pose, true);
    // Tree shapes are placed relative to the terrain, so moving their actors moves them all.
    for (PhysicsKit::RigidActor* a : m_TreeActors)
        if (a != nullptr)
            a->SetGlobalPose(pose, true);
}

// Counts only grid cells that received an actor; cells without trees stay null.
int TerrainCollider::GetTreeActorCount() const
{
    int n = 0;
    for (PhysicsKit::RigidActor* a : m_TreeActors)
        n += a != nullptr ? 1 : 0;
    return n;
}

void TerrainCollider::ReleaseTreeActors()
{
    for (PhysicsKit::RigidActor* a : m_TreeActors)
        if (a != nullptr)
            a->Release();
    // Forgets the released pointers, so a second call finds nothing to release.
    m_TreeActors.clear();
}

// Works in two steps: first it records the usable colliders of each tree prefab, then it creates
// scaled copies for each tree, grouped by a grid of static actors. On a failed creation it gives
// up all tree actors, while the terrain's own shape stays.
void TerrainCollider::BuildTreeColliders()
{
    TerrainData* data = GetTerrainData();
    PhysicsKit::Physics* kit = GetPhysicsKit();
    PhysicsKit::Scene* scene = GetPhysicsScene();
    if (data == nullptr || kit == nullptr || scene == nullptr || m_Shape == nullptr)
        return;
    const TreeDatabase& trees = data->GetTreeDatabase();
    const auto& prototypes = trees.GetPrototypes();
    dynamic_array<TreeColliderRecord> records(kMemTempAlloc);
    for (size_t p = 0; p < prototypes.size(); ++p)
    {
        GameObject* prefab = prototypes[p].prefab.Get();
        if (prefab == nullptr || prefab->GetTransformPtr() == nullptr)
            continue;
        Transform& root = *prefab->GetTransformPtr();
        dynamic_array<Collider*> colliders(kMemTempAlloc);
        CollectColliders(root, colliders);
        Vector3f rootPosition;
        Quaternionf rootRotation;
        root.GetPositionAndRotation(rootPosition, rootRotation);
        // Undoing the root's rotation and position gives prefab-local values. With an unrotated
        // root at (10, 0, 0), a collider at (10, 1, 0) is recorded at (0, 1, 0).
        const Quaternionf inverse = Inverse(rootRotation);
        for (Collider* c : colliders)
        {
            if (!c->GetEnabled() || c->GetGameObjectPtr() == nullptr || !c->GetGameObjectPtr()->IsActiveInHierarchy())
                continue;
            const int id = c->GetDynamicClassID();
            // ScaledTreeGeometry handles just these three classes; others are reported against the
            // prefab and skipped.
            if (id != BoxCollider::kClassID && id != SphereCollider::kClassID && id != CapsuleCollider::kClassID)
            {
                ReportLogMessage(("TerrainCollider: " + std::string(c->GetClassName()) + " is not supported on terrain at the moment.").c_str(),
                                 0, __FILE__, __LINE__, kLogModeScriptingWarning, prefab->GetInstanceID());
                continue;
            }
            TreeColliderRecord r;
            r.prototype = int(p);
            r.classID = id;
            r.collider = c;
            Vector3f position;
            Quaternionf rotation;
            c->GetShapeWorldPose(position, rotation);
            r.position = RotateVectorByQuat(inverse, position - rootPosition);
            r.rotation = inverse * rotation;
            r.layer = c->GetGameObjectPtr()->GetLayer();
            records.push_back(r);
        }
    }
    // With nothing to copy, no empty actors are created.
    if (records.empty())
        return;

    const auto& instances = trees.GetInstances();
    // A square grid sized for about 64 trees per cell, 0.015625 being 1/64. 1000 trees give
    // sqrt(15.625), about 3.95, so n is 4 and there are 16 cells. With no trees n is still 1.
    const int n = std::max(1, int(std::ceil(std::sqrt(double(instances.size()) * 0.015625))));
    m_TreeActors.resize_initialized(size_t(n) * size_t(n), nullptr);
    const PhysicsKit::Pose pose{Kit(Quaternionf::identity()), Kit(GetGameObject().GetTransformPtr()->GetPosition())};
    PhysicMaterial* own = m_Material.Get();
    // All tree shapes use the terrain collider's material or the kit's default, not the material
    // of the prefab collider.
    PhysicsKit::Material* material = own != nullptr && own->GetKitMaterial() != nullptr ? own->GetKitMaterial() : kit->GetDefaultMaterial();
    const Vector3f size = data->GetHeightmap().GetSize();
    const uint32_t flags = PhysicsKit::kShapeSimulation | PhysicsKit::kShapeSceneQuery | PhysicsKit::kShapeVisualization;
    for (const TreeInstance& tree : instances)
    {
        // Tree positions are fractions of the terrain's size. Limiting them before the cast
        // matters because converting a float too large for int is undefined; NaN and infinity
        // become 0.
        const float fx = std::isfinite(tree.position.x) ? std::clamp(float(n) * tree.position.x, -1.0f, float(n)) : 0.0f;
        const float fz = std::isfinite(tree.position.z) ? std::clamp(float(n) * tree.position.z, -1.0f, float(n)) : 0.0f;
        int cell = int(fx) + n * int(fz);
        // With n = 4, x 0.6 and z 0.3 give 2 + 4 * 1 = 6; x = z = 1 gives 20, limited to 15. The
        // cell only decides which actor holds the shapes, and the exact place comes from the local
        // pose.
        cell = std::clamp(cell, 0, n * n - 1);
        // A reference into the array, so a new actor is stored at once and ReleaseTreeActors can
        // find it after a failure.
        PhysicsKit::RigidActor*& actor = m_TreeActors[size_t(cell)];
        if (actor == nullptr)
        {
            actor = kit->CreateRigidStatic(pose);
            if (actor == nullptr)
            {
                ErrorStringObject("Could not create tree colliders. Maybe there are more trees than PhysX can handle?", GetInstanceID());
                ReleaseTreeActors();
                return;
            }
            scene->AddActor(*actor);
        }
        for (const TreeColliderRecord& r : records)
        {
            if (r.prototype != tree.index)
                continue;
            PhysicsKit::Shape* shape = actor->CreateShape(ScaledTreeGeometry(r, tree.widthScale, tree.heightScale), material, flags);
            if (shape == nullptr)
            {
                ErrorString("Could not create tree colliders. Maybe there are more Trees than PhysX can handle?");
                ReleaseTreeActors();
                return;
            }
            // The tree's place in terrain units plus the collider's offset under the tree's scale.
            // x 0.5 on a terrain 1000 wide, with width scale 2 and offset 0.25, gives 500.5.
            const Vector3f local(tree.position.x * size.x + tree.widthScale * r.position.x,
                                 tree.position.y * size.y + tree.heightScale * r.position.y,
                                 tree.position.z * size.z + tree.widthScale * r.position.z);
            shape->SetLocalPose(PhysicsKit::Pose{Kit(r.rotation), Kit(local)});
            // Queries on a tree report the terrain collider.
            shape->SetFlags(m_Shape->GetFlags());
            shape->SetContactOffset(m_Shape->GetContactOffset());
            shape->SetRestOffset(m_Shape->GetRestOffset());
            shape->userData = m_Shape->userData;
            PhysicsKit::FilterData sim = m_Shape->GetSimulationFilterData();
            PhysicsKit::FilterData query = m_Shape->GetQueryFilterData();
            // The low byte holds the layer and comes from the prefab collider; the other bits stay
            // the terrain's. 0x1208 with layer 10 becomes 0x120A.
            sim.word0 = (sim.word0 & ~0xFFu) | (r.layer & 0xFFu);
            query.word0 = (query.word0 & ~0xFFu) | (r.layer & 0xFFu);
            shape->SetSimulationFilterData(sim);
            shape->SetQueryFilterData(query);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------
void TerrainPhysicsModule::CreateTerrainCollider(GameObject& gameObject, TerrainData* data)
{
    Component* c = AddComponentByName(gameObject, "TerrainCollider");
    if (c != nullptr && data != nullptr && c->IsDerivedFrom(TerrainCollider::kClassID))
        static_cast<TerrainCollider*>(c)->SetTerrainData(data->GetInstanceID());
}

namespace
{
TerrainPhysicsModule* s_TerrainPhysics = nullptr;

void CreateTerrainPhysicsModule()
{
    // A second call keeps the existing module.
    if (s_TerrainPhysics != nullptr)
        return;
    s_TerrainPhysics = new (ZAVEL_MALLOC(kMemTerrainPhysics, sizeof(TerrainPhysicsModule))) TerrainPhysicsModule();
    SetITerrainPhysics(s_TerrainPhysics);
}

void DestroyTerrainPhysicsModule()
{
    // Withdraws the interface before the object is destroyed, and only if it still points to this
    // module, so a replacement set by others survives.
    if (GetITerrainPhysics() == s_TerrainPhysics)
        SetITerrainPhysics(nullptr);
    if (s_TerrainPhysics != nullptr)
    {
        // The object was built by placement new in labelled memory, so the destructor is called by
        // hand and the memory returned under the same label.
        s_TerrainPhysics->~TerrainPhysicsModule();
        ZAVEL_FREE(kMemTerrainPhysics, s_TerrainPhysics);
    }
    s_TerrainPhysics = nullptr;
}

void TerrainPhysicsSecondCallback() {}
}

void QueueTerrainPhysicsClassRegistrations()
{
    // InitializeClass is passed along because it installs the handler through which
    // OnTerrainChanged gets its messages.
    ClassRegistry::QueueRegistration(TerrainCollider::kClassID, &TerrainCollider::RegisterClass, &TerrainCollider::InitializeClass,
                                     nullptr, nullptr);
}

// Ties the module's lifetime to the global callbacks: created on initialize, destroyed on cleanup.
void RegisterTerrainPhysicsModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&CreateTerrainPhysicsModule);
    callbacks.second.Register(&TerrainPhysicsSecondCallback);
    callbacks.cleanup.Register(&DestroyTerrainPhysicsModule);
}
