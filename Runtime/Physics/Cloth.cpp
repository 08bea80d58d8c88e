/*
 * Turns a renderer's mesh into simulated cloth and writes the result back into the renderer's own
 * vertex buffers. Create builds particles, fabric and kit cloth; UpdateFromSkinning then feeds in
 * the skinned pose, sets limits around it and remembers the buffers, and ReadBack fills those
 * buffers once the scene has stepped. Two index spaces run through the code: skinned vertices as
 * the renderer counts them, and welded particles, with m_Remap leading from the first to the
 * second. The setters store their value first and pass it on when a kit cloth exists, so settings
 * outlive Release and ApplySettings can hand them to the next cloth.
 */
#include "Runtime/Physics/Cloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/CollisionMesh.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"

ZAVEL_IMPLEMENT_CLASS(Cloth)
// The skinned mesh renderer it serves is not in this build; whoever adds it registers both.
ZAVEL_CLASS_NOT_QUEUED(Cloth)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Cloth)

namespace
{
const int kSkinnedMeshRendererClassID = 137;
// The largest finite float, equal to the defaults in ClothSkinningCoefficient. UpdateFromSkinning
// compares against it exactly, so the two must stay the same value.
const float kUnlimited = 3.4028235e38f;

// Shared by every cloth. The entries start out null: Create refuses to run without getMesh and
// getRoot, while setCloth is optional and is tested before each call.
ClothRendererAccess g_Renderer;

PhysicsKit::Vec3 ToKit(const Vector3f& v) { return {v.x, v.y, v.z}; }
Vector3f FromKit(const PhysicsKit::Vec3& v) { return Vector3f(v.x, v.y, v.z); }
PhysicsKit::Quat ToKit(const Quaternionf& q) { return {q.x, q.y, q.z, q.w}; }

// The setting checks: the message, then the clamped value.
float AtLeastZero(float v)
{
    if (v < 0)
    {
        ErrorString("value must be greater than or equal to 0");
        return 0;
    }
    return v;
}
// Both ends are allowed: 1 passes silently, 1.5 is reported and becomes 1, -0.2 is reported and
// becomes 0.
float ZeroToOne(float v)
{
    if (v < 0)
    {
        ErrorString("value must be greater than or equal to 0");
        return 0;
    }
    if (v > 1)
    {
        ErrorString("value must be smaller than or equal to 1");
        return 1;
    }
    return v;
}

// The stride counts bytes, not elements: with a stride of 24, element 2 starts at byte 48. The
// cast makes the product a size_t, so large buffers do not overflow an int.
Vector3f& At(void* buffer, int stride, size_t i) { return *reinterpret_cast<Vector3f*>(static_cast<uint8_t*>(buffer) + (size_t)stride * i); }
}

void SetClothRendererAccess(const ClothRendererAccess& access) { g_Renderer = access; }

// Release clears the pointers it acts on, so a second run after CleanupBeforeDelete finds nothing
// to do.
Cloth::~Cloth() { Release(); }

void Cloth::CleanupBeforeDelete() { Release(); }

void Cloth::Deactivate(int operation)
{
    (void)operation;
    Release();
}

// ---------------------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------------------
void Cloth::SetBendingStiffness(float v)
{
    // The clamped value is stored, not the argument, so getter and kit cloth agree and
    // ApplySettings can pass the member through here again without a new report.
    m_BendingStiffness = ZeroToOne(v);
    if (m_KitCloth)
        m_KitCloth->SetStretchConfig(PhysicsKit::kClothPhaseBending, m_BendingStiffness);
}

void Cloth::SetStretchingStiffness(float v)
{
    // Unlike the other range checks this one reports 0 too, though 0 is also the value it stores
    // for anything below the range.
    if (v <= 0)
    {
        ErrorString("value must be greater than 0");
        v = 0;
    }
    else if (v > 1)
    {
        ErrorString("value must be smaller than or equal to 1");
        v = 1;
    }
    m_StretchingStiffness = v;
    if (m_KitCloth)
    {
        m_KitCloth->SetStretchConfig(PhysicsKit::kClothPhaseVertical, v);
        m_KitCloth->SetStretchConfig(PhysicsKit::kClothPhaseHorizontal, v);
    }
}

void Cloth::SetUseTethers(bool on)
{
    m_UseTethers = on;
    // Tethers hold free particles to fixed ones, so without a fixed particle the scale is 0 even
    // when they are switched on. The wish stays in m_UseTethers and is weighed again after the
    // next Create.
    if (m_KitCloth)
        m_KitCloth->SetTetherConfig(on && m_HasFixedParticles ? 1.0f : 0.0f);
}

void Cloth::SetUseGravity(bool on)
{
    m_UseGravity = on;
    // The kit's flag switches gravity off, hence the negation.
    if (m_KitCloth)
        m_KitCloth->SetActorFlag(PhysicsKit::kActorDisableGravity, !on);
}

void Cloth::SetDamping(float v)
{
    m_Damping = ZeroToOne(v);
    if (m_KitCloth)
        m_KitCloth->SetDampingCoefficient({m_Damping, m_Damping, m_Damping});
}

void Cloth::SetInertiaScale(float v)
{
    m_InertiaScale = v;
    if (m_KitCloth)
        m_KitCloth->SetInertiaScale(v);
}

void Cloth::SetFriction(float v)
{
    m_Friction = ZeroToOne(v);
    if (m_KitCloth)
        m_KitCloth->SetFrictionCoefficient(m_Friction);
}

void Cloth::SetCollisionMassScale(float v)
{
    m_CollisionMassScale = AtLeastZero(v);
    if (m_KitCloth)
        m_KitCloth->SetCollisionMassScale(m_CollisionMassScale);
}

void Cloth::SetUseContinuousCollision(bool on)
{
    m_UseContinuousCollision = on;
    if (m_KitCloth)
        m_KitCloth->SetClothFlag(PhysicsKit::kClothSweptContact, on);
}

void Cloth::SetUseVirtualParticles(bool on)
{
    m_UseVirtualParticles = on;
    if (m_KitCloth)
        ApplyVirtualParticles();
}

void Cloth::SetSolverFrequency(unsigned v)
{
    if (v == 0)
    {
        ErrorString("value must be greater than or equal to 1");
        v = 1;
    }
    m_SolverFrequency = v;
    if (m_KitCloth)
        m_KitCloth->SetSolverFrequency((float)v);
}

void Cloth::SetSleepThreshold(float v)
{
    m_SleepThreshold = AtLeastZero(v);
    if (m_KitCloth)
        m_KitCloth->SetSleepLinearVelocity(m_SleepThreshold);
}

void Cloth::SetSphereColliders(const std::vector<ClothSphereColliderPair>& pairs)
{
    m_SpherePairs = pairs;
    // SetupCollision uses m_KitCloth unchecked. Before creation the list is only stored, and
    // Create runs the set-up itself.
    if (m_KitCloth)
        SetupCollision();
}

void Cloth::SetCapsuleColliders(const std::vector<InstanceID>& capsules)
{
    m_CapsuleColliders = capsules;
    if (m_KitCloth)
        SetupCollision();
}

void Cloth::ApplyVirtualParticles()
{
    // Callers must have checked m_KitCloth. Passing empty arrays removes virtual particles left
    // from an earlier setting.
    if (!m_UseVirtualParticles)
    {
        m_KitCloth->SetVirtualParticles(0, nullptr, 0, nullptr);
        return;
    }
    // One virtual particle in the middle of every triangle.
    std::vector<uint32_t> indices;
    // A virtual particle takes four numbers: three particle indices and a row in the weight table.
    // Triangle 4, 7, 9 becomes {4, 7, 9, 0}, where 0 picks the single row of equal thirds; that is
    // why the count is the index total divided by 4.
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
        indices.insert(indices.end(), {m_Triangles[t], m_Triangles[t + 1], m_Triangles[t + 2], 0});
    PhysicsKit::Vec3 weight{1.0f / 3, 1.0f / 3, 1.0f / 3};
    m_KitCloth->SetVirtualParticles((uint32_t)(indices.size() / 4), indices.data(), 1, &weight);
}

void Cloth::ApplySettings()
{
    // Needs m_HasFixedParticles and m_Triangles of the current mesh, because the tether scale and
    // the virtual particles are derived from them.
    if (!m_KitCloth)
        return;
    SetBendingStiffness(m_BendingStiffness);
    // Written straight to the kit: SetStretchingStiffness would report a stored 0 again at each
    // creation.
    m_KitCloth->SetStretchConfig(PhysicsKit::kClothPhaseVertical, m_StretchingStiffness);
    m_KitCloth->SetStretchConfig(PhysicsKit::kClothPhaseHorizontal, m_StretchingStiffness);
    SetUseTethers(m_UseTethers);
    SetUseGravity(m_UseGravity);
    SetDamping(m_Damping);
    SetInertiaScale(m_InertiaScale);
    SetFriction(m_Friction);
    SetCollisionMassScale(m_CollisionMassScale);
    SetUseContinuousCollision(m_UseContinuousCollision);
    ApplyVirtualParticles();
    SetSolverFrequency(m_SolverFrequency);
    SetSleepThreshold(m_SleepThreshold);
}

// ---------------------------------------------------------------------------------------
// Creation and release
// ---------------------------------------------------------------------------------------
Component* Cloth::FindRenderer() const
{
    GameObject* go = GetGameObjectPtr();
    return go ? go->GetComponentDerivedFrom(kSkinnedMeshRendererClassID) : nullptr;
}

void Cloth::Release()
{
    // The manager's list is touched only if a kit cloth existed, which matches Create, where
    // AddCloth comes after the kit cloth has been made.
    if (m_KitCloth)
    {
        m_KitCloth->Release();
        m_KitCloth = nullptr;
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->RemoveCloth(this);
    }
    // Outside the block above because a Create that failed half-way has no kit cloth but has
    // already linked itself to the renderer.
    m_Scene = nullptr;
    if (m_Renderer && g_Renderer.setCloth)
        g_Renderer.setCloth(*m_Renderer, nullptr);
    m_Renderer = nullptr;
    // The buffers belong to the caller of UpdateFromSkinning. Dropping the pointers stops ReadBack
    // from writing into them for a later cloth.
    m_SavedVertices = m_SavedNormals = nullptr;
}

void Cloth::ComputeNormals(std::vector<Vector3f>& out) const
{
    // The cross product is as long as twice the triangle's area, so summing before normalizing
    // lets large triangles weigh more. A right triangle with sides 2 and 3 adds a vector of length
    // 6 to each of its corners.
    out.assign(m_Vertices.size(), Vector3f(0, 0, 0));
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        const Vector3f& a = m_Vertices[m_Triangles[t]];
        const Vector3f& b = m_Vertices[m_Triangles[t + 1]];
        const Vector3f& c = m_Vertices[m_Triangles[t + 2]];
        Vector3f n = Cross(b - a, c - a);
        for (int k = 0; k < 3; ++k)
            out[m_Triangles[t + k]] += n;
    }
    for (Vector3f& n : out)
    {
        float l = Magnitude(n);
        // Vertices without a triangle, or whose triangles cancel out, get a zero normal instead of
        // a division by almost nothing.
        n = l > 1e-5f ? n / l : Vector3f(0, 0, 0);
    }
}

bool Cloth::Create()
{
    // Building starts from nothing, so calling this again replaces the old cloth. Each false
    // return below leaves m_KitCloth null, which the other methods take as having no cloth.
    Release();
    Component* renderer = FindRenderer();
    if (!renderer || !g_Renderer.getMesh || !g_Renderer.getRoot)
    {
        ErrorStringObject("Cannot initialize Cloth: Missing SkinnedMeshRenderer component", GetInstanceID());
        return false;
    }
    m_Renderer = renderer;
    if (g_Renderer.setCloth)
        g_Renderer.setCloth(*renderer, this);
    InstanceID mesh = g_Renderer.getMesh(*renderer);
    CollisionMeshSource source;
    if (mesh == 0 || !GetCollisionMeshSource(mesh, source))
        return false;
    Transform* root = g_Renderer.getRoot(*renderer);
    if (!root)
        root = GetGameObject().GetTransformPtr();
    // Coefficients belong to the mesh they were made for; a first creation keeps those given.
    if (m_Mesh != 0 && (mesh != m_Mesh || source.vertexCount != m_MeshVertexCount))
        m_Coefficients.clear();
    // Recorded before the steps that can still fail: UpdateFromSkinning rebuilds only when these
    // differ, so a mesh that cannot become cloth is not tried again with every skinning input.
    m_Mesh = mesh;
    m_MeshVertexCount = source.vertexCount;
    // The separation spheres never reach further than the mesh's own bounding box.
    Vector3f lo(kUnlimited, kUnlimited, kUnlimited), hi = -lo;
    for (uint32_t i = 0; source.vertices && i < source.vertexCount; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], source.vertices[i][k]);
            hi[k] = std::max(hi[k], source.vertices[i][k]);
        }
    }
    // Half the box's diagonal, in unscaled mesh units: a box of 2 by 4 by 4 has extents (1, 2, 2)
    // and gives 3. Without vertices lo and hi are still inverted, so the length is set to 0.
    m_MeshExtentLength = source.vertexCount && source.vertices ? Magnitude((hi - lo) * 0.5f) : 0;

    if (!ExtractCollisionMeshData(source, m_Vertices, m_Triangles, m_Remap))
    {
        ErrorStringObject("Cannot initialize Cloth: Unable to extract collision mesh", GetInstanceID());
        return false;
    }
    // Degenerate triangles: the last one takes its place and the place is looked at again.
    for (size_t t = 0; t + 2 < m_Triangles.size();)
    {
        uint16_t* v = &m_Triangles[t];
        // Welding can put two corners of a triangle on the same vertex. With nine indices and such
        // a triangle at 3, indices 6 to 8 move to 3 to 5, the size drops to 6 and t stays at 3 to
        // test the newcomer.
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
        {
            std::copy(m_Triangles.end() - 3, m_Triangles.end(), v);
            m_Triangles.resize(m_Triangles.size() - 3);
        }
        else
            t += 3;
    }
    ComputeNormals(m_Normals);
    // Coefficients are counted per particle, not per skinned vertex. A short list is filled up
    // with defaults, which means free and unlimited particles; a long one is cut.
    m_Coefficients.resize(m_Vertices.size());

    Matrix3x3f scale = root->GetWorldScaleMatrix();
    std::vector<PhysicsKit::ClothParticle> particles(m_Vertices.size());
    m_HasFixedParticles = false;
    bool anyFree = false;
    for (size_t i = 0; i < m_Vertices.size(); ++i)
    {
        // The kit pose holds only position and rotation, so the root's world scale is worked into
        // the particles themselves. Cloth space is therefore the root's space without its scale.
        m_Vertices[i] = scale.MultiplyVector3(m_Vertices[i]);
        particles[i].pos = ToKit(m_Vertices[i]);
        bool free = m_Coefficients[i].maxDistance > 0;
        // An inverse weight of 0 stands for infinite mass: a maxDistance of 0 pins the particle,
        // 0.2 leaves it free.
        particles[i].invWeight = free ? 1.0f : 0.0f;
        anyFree |= free;
        m_HasFixedParticles |= !free;
    }
    // A mesh that yields no vertices ends here as well, since nothing has set the flag.
    if (!anyFree)
    {
        LogString("All cloth particles are fixed so the Cloth component is not initialized");
        return false;
    }
    PhysicsManager* manager = GetPhysicsManagerPtr();
    PhysicsKit::Scene* scene = manager ? manager->GetClothScene() : nullptr;
    if (!scene)
        return false;
    PhysicsKit::ClothMeshDesc desc;
    desc.points = particles.data();
    desc.pointCount = (uint32_t)particles.size();
    desc.triangles = m_Triangles.data();
    desc.triangleCount = (uint32_t)(m_Triangles.size() / 3);
    // The fabric is built from cloth-space points, so world gravity has to be turned into that
    // space. With the root turned 90 degrees about z, (0, -1, 0) becomes (-1, 0, 0).
    Vector3f gravity = RotateVectorByQuat(Inverse(root->GetRotation()), FromKit(scene->GetGravity()));
    PhysicsKit::ClothFabric* fabric = PhysicsKit::CreateClothFabric(desc, ToKit(gravity), true);
    if (!fabric)
    {
        ErrorStringObject("Cannot initialize Cloth: Could not create PhysX PxClothFabric", GetInstanceID());
        return false;
    }
    m_KitCloth = PhysicsKit::CreateCloth(PhysicsKit::Pose(), *fabric, particles.data(), 0);
    // No pointer to the fabric is kept, so the creation's reference is given back once the cloth
    // has been made from it.
    fabric->Release();
    SetupCollision();
    m_KitCloth->userData = this;
    scene->AddActor(*m_KitCloth);
    m_Scene = scene;
    manager->AddCloth(this);
    // ReadBack does nothing until the next UpdateFromSkinning supplies buffers.
    m_SavedVertices = m_SavedNormals = nullptr;
    RefreshBounds();
    ApplySettings();
    return true;
}

void Cloth::RefreshBounds()
{
    if (!m_KitCloth)
        return;
    // The factor 1 adds no margin. Corners (0, 0, 0) and (2, 4, 2) give centre (1, 2, 1) and
    // extents (1, 2, 1).
    PhysicsKit::Bounds b = m_KitCloth->GetWorldBounds(1);
    Vector3f lo = FromKit(b.minimum), hi = FromKit(b.maximum);
    m_BoundsCenter = (lo + hi) * 0.5f;
    m_BoundsExtents = (hi - lo) * 0.5f;
}

// ---------------------------------------------------------------------------------------
// Collision spheres and capsules
// ---------------------------------------------------------------------------------------
void Cloth::SetupCollision()
{
    // Gives each collider its sphere slots: first the distinct spheres in the order met, then two
    // slots per capsule. Pairs (A, B) and (B, C) plus one capsule give A 0, B 1, C 2 and the
    // capsule 3 and 4, linked as 0-1, 1-2 and 3-4. UpdateCollisionSpheres has to fill the slots in
    // this same order.
    m_SphereColliders.clear();
    auto indexOf = [&](InstanceID id) -> int {
        if (id == 0 || !FindObjectOfType<SphereCollider>(id))
            return -1;
        auto it = std::find(m_SphereColliders.begin(), m_SphereColliders.end(), id);
        if (it != m_SphereColliders.end())
            return (int)(it - m_SphereColliders.begin());
        m_SphereColliders.push_back(id);
        return (int)m_SphereColliders.size() - 1;
    };
    std::vector<std::pair<int, int>> capsules;
    for (const ClothSphereColliderPair& pair : m_SpherePairs)
    {
        int a = indexOf(pair.first), b = indexOf(pair.second);
        // A pair with one usable end still contributes that sphere, only without a capsule; the
        // same sphere named twice is not linked to itself.
        if (a >= 0 && b >= 0 && a != b)
            capsules.push_back({a, b});
    }
    // The kit only adds capsules: emptying its spheres first drops the old ones, so a new set
    // replaces them instead of piling up beside them.
    m_KitCloth->SetCollisionSpheres(nullptr, 0);
    int next = (int)m_SphereColliders.size();
    for (InstanceID id : m_CapsuleColliders)
        if (FindObjectOfType<CapsuleCollider>(id))
        {
            capsules.push_back({next, next + 1});
            next += 2;
        }
    // Capsules refer to spheres by index, so the spheres must be in the kit before the links are
    // added.
    UpdateCollisionSpheres();
    for (auto [a, b] : capsules)
        m_KitCloth->AddCollisionCapsule((uint32_t)a, (uint32_t)b);
}

void Cloth::UpdateCollisionSpheres()
{
    if (!m_KitCloth)
        return;
    Transform* root = m_Renderer && g_Renderer.getRoot ? g_Renderer.getRoot(*m_Renderer) : nullptr;
    if (!root)
        root = GetGameObject().GetTransformPtr();
    // Particles already carry the world scale, so only position and rotation are undone here and
    // the colliders' world radii go in unchanged.
    Matrix4x4f toLocal = root->GetWorldToLocalMatrixNoScale();
    std::vector<PhysicsKit::ClothSphere> spheres;
    for (InstanceID id : m_SphereColliders)
    {
        // A collider destroyed since the set-up keeps its slot, far away and without size.
        SphereCollider* s = FindObjectOfType<SphereCollider>(id);
        spheres.push_back(s ? PhysicsKit::ClothSphere{ToKit(toLocal.MultiplyPoint3(s->GetWorldCenter())), s->GetScaledRadius()}
                            : PhysicsKit::ClothSphere{{kUnlimited, kUnlimited, kUnlimited}, 0});
    }
    for (InstanceID id : m_CapsuleColliders)
    {
        CapsuleCollider* c = FindObjectOfType<CapsuleCollider>(id);
        if (!c)
            continue;
        float radius, cylinder;
        c->GetScaledRadiusAndHeight(radius, cylinder);
        Transform& t = *c->GetGameObject().GetTransformPtr();
        Vector3f centre = t.TransformPoint(c->GetCenter());
        Quaternionf rotation = t.GetRotation() * c->GetDirectionRotation();
        // The two spheres sit half the length to either side of the centre: a cylinder of 2 puts
        // them 1 away each, and the link between them forms the capsule.
        Vector3f axis = RotateVectorByQuat(rotation, Vector3f(cylinder * 0.5f, 0, 0)); // capsules run along their local x
        spheres.push_back({ToKit(toLocal.MultiplyPoint3(centre + axis)), radius});
        spheres.push_back({ToKit(toLocal.MultiplyPoint3(centre - axis)), radius});
    }
    m_KitCloth->SetCollisionSpheres(spheres.data(), (uint32_t)spheres.size());
}

// ---------------------------------------------------------------------------------------
// Skinning input and read-back
// ---------------------------------------------------------------------------------------
void Cloth::UpdateFromSkinning(void* positions, void* normals, int stride)
{
    if (!positions || stride < (int)sizeof(Vector3f))
        return;
    Component* renderer = FindRenderer();
    if (!renderer || !g_Renderer.getMesh)
        return;
    InstanceID mesh = g_Renderer.getMesh(*renderer);
    CollisionMeshSource source;
    bool haveSource = mesh != 0 && GetCollisionMeshSource(mesh, source);
    // Also makes the first cloth, as m_Mesh starts at 0. If building fails, the check below ends
    // the update.
    if (mesh != m_Mesh || (haveSource && source.vertexCount != m_MeshVertexCount))
        Create();
    if (!m_KitCloth)
        return;
    // No buffer length is passed in: both buffers must hold at least this many elements.
    size_t skinned = m_Remap.size();
    Transform* root = g_Renderer.getRoot(*renderer);
    if (!root)
        root = GetGameObject().GetTransformPtr();
    PhysicsKit::Pose pose;
    pose.p = ToKit(root->GetPosition());
    pose.q = ToKit(root->GetRotation());
    // A target is approached during the step, so the root's movement acts on the cloth as inertia;
    // the global pose set below is a jump.
    m_KitCloth->SetTargetPose(pose);

    if (m_Teleport || !GetRuntimeModeFlag())
    {
        m_Teleport = false;
        PhysicsKit::ClothParticleData* data = m_KitCloth->LockParticleData();
        for (size_t i = 0; i < skinned; ++i)
        {
            Vector3f p = At(positions, stride, i);
            data->particles[m_Remap[i]].pos = ToKit(p);
            // Previous and current positions are made equal so that the jump does not turn into
            // velocity.
            data->previousParticles[m_Remap[i]].pos = ToKit(p);
        }
        m_KitCloth->UnlockParticleData();
        m_KitCloth->SetGlobalPose(pose);
        m_KitCloth->ClearInterpolation();
    }

    Vector3f s = root->GetWorldScaleLossy();
    // A constraint sphere has one radius, so an uneven scale is averaged: (1, 2, -3) gives 2.
    float meanScale = (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) / 3;
    size_t particles = m_Vertices.size();
    std::vector<PhysicsKit::ClothSphere> motion(particles, PhysicsKit::ClothSphere{{0, 0, 0}, kUnlimited});
    bool anyMotion = false;
    for (size_t i = 0; i < skinned; ++i)
    {
        uint16_t p = m_Remap[i];
        float maxDistance = m_Coefficients[p].maxDistance;
        // Unlimited has to pass unscaled: a scale below 1 would turn it into an ordinary limit,
        // one above 1 into infinity, and either would count as motion below. A maxDistance of 0.5
        // at scale 2 gives a radius of 1.
        float radius = maxDistance == kUnlimited ? kUnlimited : maxDistance * meanScale;
        motion[p] = {ToKit(At(positions, stride, i)), radius};
        anyMotion |= radius != kUnlimited;
    }
    // Without any limit the constraints are dropped, but only at a blend of 1: ReadBack takes the
    // skinned positions for blending from these very spheres.
    if (anyMotion)
        m_KitCloth->SetMotionConstraints(motion.data());
    else if (m_SkinningBlend == 1 && m_KitCloth->GetMotionConstraintCount() != 0)
        m_KitCloth->SetMotionConstraints(nullptr);

    if (normals)
    {
        float extent = m_MeshExtentLength;
        std::vector<PhysicsKit::ClothSphere> separation(particles, PhysicsKit::ClothSphere{{0, 0, 0}, 0});
        bool anySeparation = false;
        for (size_t i = 0; i < skinned; ++i)
        {
            uint16_t p = m_Remap[i];
            const ClothSkinningCoefficient& c = m_Coefficients[p];
            // The sphere lies behind the surface, its near side collisionSphereDistance below the
            // skinned point. With maxDistance 0.1, distance 0.05, extent 3 and scale 1, e is 0.2
            // and d is 0.25: a sphere of radius 0.2 centred 0.25 down the normal, leaving 0.05 of
            // room.
            float e = std::min(extent, 2 * c.maxDistance);
            float d = c.collisionSphereDistance + e;
            // An unlimited distance plus e stays at kUnlimited or overflows to infinity; both
            // count as having no separation limit.
            bool finite = std::isfinite(d) && d < kUnlimited;
            Vector3f n = At(normals, stride, i);
            Vector3f centre = At(positions, stride, i) - n * (finite ? d * meanScale : 0);
            separation[p] = {ToKit(centre), finite ? e * meanScale : e};
            anySeparation |= finite;
        }
        if (anySeparation)
            m_KitCloth->SetSeparationConstraints(separation.data());
        else if (m_KitCloth->GetSeparationConstraintCount() != 0)
            m_KitCloth->SetSeparationConstraints(nullptr);
    }
    // Only the pointers are kept, so the caller's buffers must stay valid until ReadBack has run.
    m_SavedVertices = positions;
    m_SavedNormals = normals;
    m_SavedStride = stride;
    // Colliders and root may have moved since the last input, so the spheres are placed anew each
    // time.
    UpdateCollisionSpheres();
}

void Cloth::ReadBack()
{
    if (!m_KitCloth || !m_SavedVertices)
        return;
    PhysicsKit::ClothParticleData* data = m_KitCloth->LockParticleData();
    const PhysicsKit::ClothSphere* motion = m_KitCloth->GetMotionConstraints();
    // The blend weighs simulated against skinned positions: at 0.25 a simulated 4 and a skinned 0
    // give 1.
    bool blend = m_SkinningBlend != 1 && motion;
    for (size_t p = 0; p < m_Vertices.size(); ++p)
    {
        Vector3f x = FromKit(data->particles[p].pos);
        if (blend)
            x = x * m_SkinningBlend + FromKit(motion[p].pos) * (1 - m_SkinningBlend);
        // Overwrites the vertices taken from the mesh, so that ComputeNormals below works on the
        // simulated shape. Create extracts them afresh.
        m_Vertices[p] = x;
    }
    // Skinned vertices welded into one particle all receive its position, which keeps seams
    // closed.
    for (size_t i = 0; i < m_Remap.size(); ++i)
        At(m_SavedVertices, m_SavedStride, i) = m_Vertices[m_Remap[i]];
    if (m_SavedNormals)
    {
        ComputeNormals(m_Normals);
        for (size_t i = 0; i < m_Remap.size(); ++i)
            At(m_SavedNormals, m_SavedStride, i) = m_Normals[m_Remap[i]];
    }
    m_KitCloth->UnlockParticleData();
    RefreshBounds();
}
