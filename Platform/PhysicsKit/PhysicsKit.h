// The rigid-body physics kit: the narrow interface the engine's 3D physics calls. The engine
// never sees the library underneath (Bullet in this build, or the scripted fake of the tests);
// it only relies on the contract below: filter words and the filter shader's keep/suppress
// answer with pair flags, simulation reports buffered during the step and delivered on the
// caller's thread by FetchResults, and meshes cooked to bytes before they are created.
//
// Threads: every call is made from one thread (the engine's main thread) except the tasks the
// scene hands to the CPU dispatcher, and the error and allocator callbacks, which may come from
// any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PhysicsKit
{
struct Vec3
{
    float x = 0, y = 0, z = 0;
};
struct Quat
{
    float x = 0, y = 0, z = 0, w = 1;
};
struct Pose
{
    Quat q;
    Vec3 p;
};
struct Bounds
{
    Vec3 minimum, maximum;
};

// Four words per shape; the engine decides their meaning (layer and report bits, owner halves,
// body bits), the kit only hands them to the filter shader and to the query filter.
struct FilterData
{
    uint32_t word0 = 0, word1 = 0, word2 = 0, word3 = 0;
};

enum FilterFlags : uint32_t
{
    kFilterKeep = 0,
    kFilterSuppress = 2,
};

enum PairFlags : uint32_t
{
    kPairSolveContact = 0x1,
    kPairNotifyTouchFound = 0x4,
    kPairNotifyTouchPersists = 0x8,
    kPairNotifyTouchLost = 0x10,
    kPairNotifyContactPoints = 0x200,
    kPairDetectDiscreteContact = 0x400,
    kPairDetectContinuousContact = 0x800,
};

// Object attributes passed to the filter shader.
enum FilterObjectAttributes : uint32_t
{
    kAttributeTrigger = 0x20,
};

// Returns kFilterKeep or kFilterSuppress; for a kept pair writes the pair flags.
typedef uint32_t (*FilterShader)(uint32_t attributes0, const FilterData& filter0, uint32_t attributes1,
                                 const FilterData& filter1, uint32_t& pairFlags);

enum ShapeFlags : uint32_t
{
    kShapeSimulation = 1,
    kShapeSceneQuery = 2,
    kShapeTrigger = 4,
    kShapeVisualization = 8,
};

enum ActorType : uint32_t
{
    kActorStatic = 1,
    kActorDynamic = 2,
    kActorCloth = 0x20,
};

enum RigidBodyFlags : uint32_t
{
    kRigidBodyKinematic = 1,
    kRigidBodyContinuous = 4,
};

// Force modes as the kit defines them.
enum ForceMode
{
    kForce = 0,
    kImpulse = 1,
    kVelocityChange = 2,
    kAcceleration = 3,
};

enum CombineMode
{
    kCombineAverage = 0,
    kCombineMin = 1,
    kCombineMultiply = 2,
    kCombineMax = 3,
};

enum ErrorCode
{
    kErrorDebugInfo = 1,
    kErrorDebugWarning = 2,
    kErrorInvalidParameter = 4,
    kErrorInvalidOperation = 8,
    kErrorOutOfMemory = 16,
    kErrorInternal = 32,
    kErrorAbort = 64,
    kErrorPerfWarning = 128,
};

class TriangleMesh;
class ConvexMesh;
class HeightField;

enum GeometryType
{
    kGeometrySphere,
    kGeometryCapsule, // along the shape's local X axis
    kGeometryBox,
    kGeometryConvexMesh,
    kGeometryTriangleMesh,
    kGeometryHeightField,
    kGeometryInvalid,
};

struct Geometry
{
    GeometryType type = kGeometryInvalid;
    Vec3 halfExtents;           // box
    float radius = 0;           // sphere, capsule
    float halfHeight = 0;       // capsule: half the cylinder's length
    TriangleMesh* triangleMesh = nullptr;
    ConvexMesh* convexMesh = nullptr;
    Vec3 meshScale{1, 1, 1};    // meshes
    // Height field: sample (row, column) sits at (row * rowScale, height * heightScale,
    // column * columnScale) in the shape's frame, so the frame's origin is the first corner.
    HeightField* heightField = nullptr;
    float heightScale = 1, rowScale = 1, columnScale = 1;

    static Geometry Sphere(float r) { Geometry g; g.type = kGeometrySphere; g.radius = r; return g; }
    static Geometry Box(Vec3 h) { Geometry g; g.type = kGeometryBox; g.halfExtents = h; return g; }
    static Geometry Capsule(float r, float hh) { Geometry g; g.type = kGeometryCapsule; g.radius = r; g.halfHeight = hh; return g; }
};

// ---------------------------------------------------------------------------------------
// Callbacks the host gives the kit.
// ---------------------------------------------------------------------------------------
class BaseTask
{
public:
    virtual ~BaseTask() = default;
    virtual void Run() = 0;
    virtual const char* GetName() const = 0;
    // Called after Run by whoever ran the task.
    virtual void Release() = 0;
};

// A task with a reference count: the kit runs it once the count drops to 0.
class LightCpuTask : public BaseTask
{
public:
    void SetContinuation(class TaskManager* manager, BaseTask* continuation);
    void AddReference();
    void RemoveReference();
    int GetReference() const;
    void Release() override;

protected:
    TaskManager* m_TaskManager = nullptr;
    std::atomic<int> m_RefCount{0};
};

class CpuDispatcher
{
public:
    virtual ~CpuDispatcher() = default;
    virtual void SubmitTask(BaseTask& task) = 0;
    virtual uint32_t GetWorkerCount() const = 0;
};

class ErrorCallback
{
public:
    virtual ~ErrorCallback() = default;
    virtual void ReportError(int code, const char* message, const char* file, int line) = 0;
};

class AllocatorCallback
{
public:
    virtual ~AllocatorCallback() = default;
    virtual void* Allocate(size_t size, const char* typeName, const char* file, int line) = 0;
    virtual void Deallocate(void* ptr) = 0;
};

// Hands ready tasks to the scene's CPU dispatcher.
class TaskManager
{
public:
    explicit TaskManager(CpuDispatcher* dispatcher) : m_Dispatcher(dispatcher) {}
    CpuDispatcher* GetDispatcher() const { return m_Dispatcher; }
    void Submit(BaseTask& task);
    void DecrementReference(LightCpuTask& task);
    void IncrementReference(LightCpuTask& task);
    int Reference(const LightCpuTask& task) const;

private:
    CpuDispatcher* m_Dispatcher;
};

// ---------------------------------------------------------------------------------------
// Reports delivered by FetchResults.
// ---------------------------------------------------------------------------------------
class Shape;
class Actor;
class RigidActor;
class Constraint;

enum PairRemovedFlags : uint8_t
{
    kRemovedShape0 = 1,
    kRemovedShape1 = 2,
};

struct TriggerPair
{
    Shape* triggerShape;
    RigidActor* triggerActor;
    Shape* otherShape;
    RigidActor* otherActor;
    uint32_t status; // kPairNotifyTouchFound or kPairNotifyTouchLost
    uint8_t flags;   // PairRemovedFlags: 1 trigger shape removed, 2 other shape removed
};

struct ContactPoint
{
    Vec3 position;
    Vec3 normal; // from shape 1 towards shape 0
    float separation;
    float impulse; // 0 when impulses are not reported
};

struct ContactPairHeader
{
    RigidActor* actors[2];
    uint8_t flags; // 1 actor 0 removed, 2 actor 1 removed
};

struct ContactPair
{
    Shape* shapes[2];
    uint32_t events; // touch found 4, persists 8, lost 16
    uint8_t flags;   // PairRemovedFlags
    bool hasImpulses;
    std::vector<ContactPoint> points;
    size_t ExtractContacts(ContactPoint* out, size_t capacity) const;
};

class SimulationEventCallback
{
public:
    virtual ~SimulationEventCallback() = default;
    virtual void OnConstraintBreak(Constraint** constraints, uint32_t count) = 0;
    virtual void OnWake(Actor** actors, uint32_t count) = 0;
    virtual void OnSleep(Actor** actors, uint32_t count) = 0;
    virtual void OnContact(const ContactPairHeader& header, const ContactPair* pairs, uint32_t count) = 0;
    virtual void OnTrigger(TriggerPair* pairs, uint32_t count) = 0;
};

// ---------------------------------------------------------------------------------------
// Kit objects.
// ---------------------------------------------------------------------------------------
class Material
{
public:
    virtual ~Material() = default;
    virtual void Release() = 0;
    virtual void SetStaticFriction(float v) = 0;
    virtual void SetDynamicFriction(float v) = 0;
    virtual void SetRestitution(float v) = 0;
    virtual float GetStaticFriction() const = 0;
    virtual float GetDynamicFriction() const = 0;
    virtual float GetRestitution() const = 0;
    virtual void SetFrictionCombineMode(CombineMode m) = 0;
    virtual void SetRestitutionCombineMode(CombineMode m) = 0;
    virtual CombineMode GetFrictionCombineMode() const = 0;
    virtual CombineMode GetRestitutionCombineMode() const = 0;
    void* userData = nullptr;
};

class Shape
{
public:
    virtual ~Shape() = default;
    virtual const Geometry& GetGeometry() const = 0;
    virtual bool SetGeometry(const Geometry& geometry) = 0; // type must stay the same
    virtual void SetLocalPose(const Pose& pose) = 0;
    virtual Pose GetLocalPose() const = 0;
    virtual void SetFlags(uint32_t flags) = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual void SetSimulationFilterData(const FilterData& data) = 0;
    virtual FilterData GetSimulationFilterData() const = 0;
    virtual void SetQueryFilterData(const FilterData& data) = 0;
    virtual FilterData GetQueryFilterData() const = 0;
    virtual void SetMaterial(Material* material) = 0;
    virtual Material* GetMaterial() const = 0;
    virtual void SetContactOffset(float offset) = 0;
    virtual float GetContactOffset() const = 0;
    virtual void SetRestOffset(float offset) = 0;
    virtual float GetRestOffset() const = 0;
    virtual RigidActor* GetActor() const = 0;
    // World-space box of the shape's geometry at its world pose, grown by (inflation - 1) of
    // its size.
    virtual Bounds GetWorldBounds(float inflation) const = 0;
    void* userData = nullptr;
};

class Actor
{
public:
    virtual ~Actor() = default;
    virtual ActorType GetType() const = 0;
    virtual void Release() = 0; // releases its shapes too
    virtual class Scene* GetScene() const = 0;
    void* userData = nullptr;
};

class RigidActor : public Actor
{
public:
    virtual Pose GetGlobalPose() const = 0;
    virtual void SetGlobalPose(const Pose& pose, bool wake = true) = 0;
    virtual Shape* CreateShape(const Geometry& geometry, Material* material, uint32_t shapeFlags) = 0;
    virtual void DetachShape(Shape* shape, bool wakeOnLostTouch = true) = 0;
    virtual uint32_t GetShapeCount() const = 0;
    virtual uint32_t GetShapes(Shape** out, uint32_t capacity) const = 0;
};

class RigidDynamic : public RigidActor
{
public:
    virtual void SetKinematicTarget(const Pose& target) = 0;
    virtual bool GetKinematicTarget(Pose& target) const = 0;
    virtual void SetRigidBodyFlag(RigidBodyFlags flag, bool on) = 0;
    virtual uint32_t GetRigidBodyFlags() const = 0;
    virtual void SetDisableGravity(bool off) = 0;
    virtual bool GetDisableGravity() const = 0;
    virtual void SetMass(float mass) = 0;
    virtual float GetMass() const = 0;
    virtual void SetCMassLocalPose(const Pose& pose) = 0;
    virtual Pose GetCMassLocalPose() const = 0;
    // Diagonal inertia in the mass frame; a zero component locks that axis.
    virtual void SetMassSpaceInertiaTensor(const Vec3& inertia) = 0;
    virtual Vec3 GetMassSpaceInertiaTensor() const = 0;
    virtual void SetLinearVelocity(const Vec3& v, bool wake = true) = 0;
    virtual Vec3 GetLinearVelocity() const = 0;
    virtual void SetAngularVelocity(const Vec3& v, bool wake = true) = 0;
    virtual Vec3 GetAngularVelocity() const = 0;
    virtual void SetLinearDamping(float d) = 0;
    virtual float GetLinearDamping() const = 0;
    virtual void SetAngularDamping(float d) = 0;
    virtual float GetAngularDamping() const = 0;
    virtual void AddForce(const Vec3& force, ForceMode mode, bool wake = true) = 0;
    virtual void AddTorque(const Vec3& torque, ForceMode mode, bool wake = true) = 0;
    virtual bool IsSleeping() const = 0;
    virtual void WakeUp() = 0;
    virtual void PutToSleep() = 0;
    virtual void SetSleepThreshold(float t) = 0;
    virtual float GetSleepThreshold() const = 0;
    virtual void SetSolverIterationCounts(uint32_t position, uint32_t velocity) = 0;
    virtual void GetSolverIterationCounts(uint32_t& position, uint32_t& velocity) const = 0;
};

class Constraint
{
public:
    virtual ~Constraint() = default;
    // The linear force and the torque the solver last applied to hold the constraint.
    virtual void GetForce(Vec3& linear, Vec3& angular) const = 0;
    void* externalReference = nullptr;
};

// A joint between two actors; its constraint is what the solver holds and may break.
class Joint
{
public:
    virtual ~Joint() = default;
    virtual Constraint* GetConstraint() const = 0;
};

struct SceneDesc
{
    Vec3 gravity{0, -9.81f, 0};
    FilterShader filterShader = nullptr;
    CpuDispatcher* cpuDispatcher = nullptr;
    uint32_t flags = 0; // kSceneEnableCCD, kSceneAdaptiveForce
};
enum SceneFlags : uint32_t
{
    kSceneEnableCCD = 0x4,
    kSceneAdaptiveForce = 0x10,
};

struct RaycastHit
{
    Shape* shape = nullptr;
    RigidActor* actor = nullptr;
    Vec3 position;
    Vec3 normal;
    float distance = 0;
    uint32_t faceIndex = 0xFFFFFFFF;
    float u = 0, v = 0; // barycentric coordinates on a triangle mesh
};

// Decides per shape whether a query may report it (query filter data and shape flags given).
class QueryFilter
{
public:
    virtual ~QueryFilter() = default;
    virtual bool Accept(const Shape& shape) = 0;
    // Decides whether a found hit counts, after the shape was accepted; a nearest-only query
    // reports the nearest hit this accepts.
    virtual bool AcceptHit(const RaycastHit& hit)
    {
        (void)hit;
        return true;
    }
};

class ControllerManager;

class Scene
{
public:
    virtual ~Scene() = default;
    virtual void Release() = 0;
    virtual void SetSimulationEventCallback(SimulationEventCallback* callback) = 0;
    virtual SimulationEventCallback* GetSimulationEventCallback() const = 0;
    virtual void SetGravity(const Vec3& g) = 0;
    virtual Vec3 GetGravity() const = 0;
    virtual void SetBounceThresholdVelocity(float v) = 0;
    virtual float GetBounceThresholdVelocity() const = 0;
    virtual void AddActor(Actor& actor) = 0;
    virtual void RemoveActor(Actor& actor, bool wakeOnLostTouch = true) = 0;
    virtual uint32_t GetActorCount(uint32_t typeMask) const = 0;
    // Starts one step; the work runs as tasks on the CPU dispatcher. `completion` runs when the
    // step's work is done (its reference must be dropped by the caller after this returns).
    virtual void Simulate(float dt, BaseTask* completion) = 0;
    // Waits for the step when block is true, then delivers the buffered reports to the event
    // callback on the calling thread. False when no step was pending.
    virtual bool FetchResults(bool block) = 0;
    virtual TaskManager* GetTaskManager() = 0;
    // Every hit along the ray up to maxDistance, nearest first (only the nearest one with
    // nearestOnly); false when the ray hit nothing.
    virtual bool Raycast(const Vec3& origin, const Vec3& unitDirection, float maxDistance, QueryFilter* filter,
                         std::vector<RaycastHit>& hits, bool nearestOnly) = 0;
    // Moves a sphere of `radius` from origin along the unit direction up to maxDistance and reports
    // the first shape it touches: hit.distance is how far the centre got, hit.position the touching
    // point on the shape and hit.normal the shape's surface normal there. A sphere that starts
    // inside a shape does not hit that shape. False when nothing was touched.
    virtual bool SphereSweep(const Vec3& origin, float radius, const Vec3& unitDirection, float maxDistance, QueryFilter* filter,
                             RaycastHit& hit) = 0;
    // The scene-query shapes the filter accepts whose world bounds meet `box` (bounds inclusive),
    // actor by actor in the broadphase's order; shapes of dynamic actors only with includeDynamic.
    virtual void OverlapBounds(const Bounds& box, QueryFilter* filter, bool includeDynamic, std::vector<Shape*>& shapes) = 0;
    // The ray against one shape of this scene at its world pose: true with the nearest hit.
    virtual bool RaycastShape(const Shape& shape, const Vec3& origin, const Vec3& unitDirection, float maxDistance,
                              RaycastHit& hit) = 0;
    virtual uint32_t GetFlags() const = 0;
    // The character controllers of this scene; released before the scene.
    virtual ControllerManager* CreateControllerManager() = 0;
};

// ---------------------------------------------------------------------------------------
// Character controllers: upright capsules that move by sweeps through the scene instead of by
// forces. A move climbs steps up to the step offset, slides along walls, walks up slopes whose
// normal is within the slope limit and keeps a contact offset from what it touches. Each
// controller owns a kinematic actor (no shapes: the host gives it the capsule it wants other
// bodies and queries to see); the sweeps use the controller's own capsule.
// ---------------------------------------------------------------------------------------
enum ControllerCollisionFlags : uint32_t
{
    kControllerCollisionSides = 1,
    kControllerCollisionUp = 2,
    kControllerCollisionDown = 4,
};

class Controller;

struct ControllerHitBase
{
    Controller* controller = nullptr;
    double worldPos[3] = {0, 0, 0}; // the contact point
    Vec3 worldNormal;
    Vec3 dir;          // unit direction of the whole move
    float length = 0;  // length of the whole move
};
struct ControllerShapeHit : ControllerHitBase
{
    Shape* shape = nullptr;
    RigidActor* actor = nullptr;
};
struct ControllersHit : ControllerHitBase
{
    Controller* other = nullptr;
};

class ControllerHitReport
{
public:
    virtual ~ControllerHitReport() = default;
    virtual void OnShapeHit(const ControllerShapeHit& hit) = 0;
    virtual void OnControllerHit(const ControllersHit& hit) = 0;
};

// False: the two controllers pass through each other.
class ControllerFilterCallback
{
public:
    virtual ~ControllerFilterCallback() = default;
    virtual bool Filter(const Controller& a, const Controller& b) = 0;
};

struct ControllerFilters
{
    QueryFilter* shapes = nullptr;                  // decides for ordinary shapes
    ControllerFilterCallback* controllers = nullptr; // decides for other controllers
};

struct ControllerDesc
{
    Vec3 position;                // the capsule's centre
    float radius = 0.5f;
    float height = 1;             // between the two sphere centres
    float slopeLimit = 0.707f;    // cosine of the steepest walkable slope
    float stepOffset = 0.3f;
    float contactOffset = 0.01f;
    ControllerHitReport* report = nullptr;
    void* userData = nullptr;
};

class Controller
{
public:
    virtual ~Controller() = default;
    virtual void Release() = 0; // releases its actor too
    // Moves by `displacement`; the answer is the ControllerCollisionFlags of what stopped it.
    // Parts of the move shorter than minDistance are dropped.
    virtual uint32_t Move(const Vec3& displacement, float minDistance, float elapsed, const ControllerFilters& filters) = 0;
    virtual Vec3 GetPosition() const = 0;
    virtual void SetPosition(const Vec3& position) = 0; // a teleport: no sweep
    virtual RigidDynamic* GetActor() const = 0;
    virtual void Resize(float radius, float height) = 0;
    virtual void SetStepOffset(float offset) = 0;
    virtual void SetSlopeLimit(float cosine) = 0;
    virtual void SetContactOffset(float offset) = 0;
    virtual float GetRadius() const = 0;
    virtual float GetHeight() const = 0;
    void* userData = nullptr;
};

class ControllerManager
{
public:
    virtual ~ControllerManager() = default;
    virtual void Release() = 0; // releases its controllers
    // Null (with an error report) for a radius or height that is not positive and finite.
    virtual Controller* CreateController(const ControllerDesc& desc) = 0;
    virtual uint32_t GetControllerCount() const = 0;
    virtual Controller* GetController(uint32_t index) const = 0;
};

struct TriangleMeshDesc
{
    const Vec3* points = nullptr;
    uint32_t pointCount = 0;
    const uint32_t* triangles = nullptr; // three indices per triangle
    uint32_t triangleCount = 0;
    bool flipNormals = false;
};

struct ConvexMeshDesc
{
    const Vec3* points = nullptr;
    uint32_t pointCount = 0;
    uint32_t vertexLimit = 256;
};

class TriangleMesh
{
public:
    virtual ~TriangleMesh() = default;
    virtual void Release() = 0; // reference counted: each shape holds one
    virtual void AddReference() = 0;
    virtual uint32_t GetTriangleCount() const = 0;
    virtual uint32_t GetVertexCount() const = 0;
    virtual Bounds GetLocalBounds() const = 0;
};

class ConvexMesh
{
public:
    virtual ~ConvexMesh() = default;
    virtual void Release() = 0;
    virtual void AddReference() = 0;
    virtual uint32_t GetVertexCount() const = 0;
    virtual Bounds GetLocalBounds() const = 0;
};

// ---------------------------------------------------------------------------------------
// Height fields: a grid of samples, rows along the shape's local X axis and columns along Z,
// at least 2 of each. Cell (r, c) is the quad between samples (r, c) and (r + 1, c + 1); it
// holds two triangles, split along the diagonal its sample's tessellation flag picks:
//   flag set:   diagonal (r, c)-(r + 1, c + 1); triangle 0 is {(r, c), (r + 1, c), (r + 1, c + 1)},
//               triangle 1 is {(r, c), (r + 1, c + 1), (r, c + 1)};
//   flag clear: diagonal (r + 1, c)-(r, c + 1); triangle 0 is {(r, c), (r + 1, c), (r, c + 1)},
//               triangle 1 is {(r + 1, c), (r + 1, c + 1), (r, c + 1)}.
// Triangle t of cell (r, c) has the face index 2 * (r * (columns - 1) + c) + t.
// ---------------------------------------------------------------------------------------

// One 32-bit sample, little-endian: the height in bits 0..15, triangle 0's material in bits
// 16..22, the tessellation flag in bit 23, triangle 1's material in bits 24..30 (bit 31 is
// reserved). The samples of a grid's last row and column have no cell; their flags and
// materials are ignored.
struct HeightFieldSample
{
    int16_t height = 0;
    uint8_t materialIndex0 = 0; // bit 7: the tessellation flag
    uint8_t materialIndex1 = 0; // bit 7: reserved

    static constexpr uint8_t kTessellationBit = 0x80;
    static constexpr uint8_t kMaterialMask = 0x7f;
    // A triangle of this material is a hole: nothing collides with it and rays pass through.
    static constexpr uint8_t kHoleMaterial = 0x7f;

    bool GetTessellationFlag() const { return (materialIndex0 & kTessellationBit) != 0; }
    uint8_t GetMaterial0() const { return materialIndex0 & kMaterialMask; }
    uint8_t GetMaterial1() const { return materialIndex1 & kMaterialMask; }
    // The sample as its 32-bit word.
    static constexpr uint32_t Pack(int16_t height, bool tessellate, uint8_t material0 = 0, uint8_t material1 = 0)
    {
        return uint32_t(uint16_t(height)) | uint32_t(material0 & kMaterialMask) << 16 | (tessellate ? 1u << 23 : 0u) |
               uint32_t(material1 & kMaterialMask) << 24;
    }
};
static_assert(sizeof(HeightFieldSample) == 4, "a height-field sample is one 32-bit word");

enum HeightFieldFormat : int32_t
{
    // 16-bit heights with two triangle materials and the tessellation flag per sample.
    kHeightFieldFormatS16TriangleMaterials = 1,
};

enum HeightFieldFlag
{
    // Kept for the caller; the Bullet kit makes contacts on the grid's boundary edges either way.
    kHeightFieldNoBoundaryEdges = 1,
};

struct HeightFieldDesc
{
    uint32_t rows = 0, columns = 0;
    HeightFieldFormat format = kHeightFieldFormatS16TriangleMaterials;
    // rows * columns samples, sample (r, c) at byte (r * columns + c) * sampleStride.
    const HeightFieldSample* samples = nullptr;
    uint32_t sampleStride = sizeof(HeightFieldSample); // [bytes, >= 4]
    // The solid under the surface, a distance in the shape's frame (no height scale applies).
    // Negative: the solid reaches that far below the surface, so a body that sinks in less than
    // that is pushed back up, not through. 0 or positive: the surface alone (the kit has no
    // solid above it).
    float thickness = -1.0f;
    // Kept for the caller; the Bullet kit makes contacts on every edge.
    float convexEdgeThreshold = 0.0f;
    uint32_t flags = 0; // HeightFieldFlag
};

class HeightField
{
public:
    virtual ~HeightField() = default;
    virtual void Release() = 0; // reference counted: each shape holds one
    virtual void AddReference() = 0;
    virtual uint32_t GetRowCount() const = 0;
    virtual uint32_t GetColumnCount() const = 0;
    virtual HeightFieldSample GetSample(uint32_t row, uint32_t column) const = 0; // all 0 outside the grid
    int16_t GetHeight(uint32_t row, uint32_t column) const { return GetSample(row, column).height; }
    virtual float GetThickness() const = 0;
    virtual float GetConvexEdgeThreshold() const = 0;
    virtual uint32_t GetFlags() const = 0;
};

class Physics
{
public:
    virtual ~Physics() = default;
    virtual void Release() = 0;
    virtual Scene* CreateScene(const SceneDesc& desc) = 0;
    virtual RigidDynamic* CreateRigidDynamic(const Pose& pose) = 0;
    virtual RigidActor* CreateRigidStatic(const Pose& pose) = 0;
    virtual Material* CreateMaterial(float staticFriction, float dynamicFriction, float restitution) = 0;
    virtual Material* GetDefaultMaterial() = 0; // the first material created
    // Cooking: the kit's mesh formats as bytes. False with an error report on bad input.
    virtual bool CookTriangleMesh(const TriangleMeshDesc& desc, std::vector<uint8_t>& out) = 0;
    virtual bool CookConvexMesh(const ConvexMeshDesc& desc, std::vector<uint8_t>& out) = 0;
    // Meshes from cooked bytes; null (with an error report) when the bytes are malformed.
    virtual TriangleMesh* CreateTriangleMesh(const uint8_t* data, size_t size) = 0;
    virtual ConvexMesh* CreateConvexMesh(const uint8_t* data, size_t size) = 0;
    // Null (with an error report) for fewer than 2 rows or columns, no samples, a stride under 4
    // bytes, an unknown format or flags, or a thickness that is not finite.
    virtual HeightField* CreateHeightField(const HeightFieldDesc& desc) = 0;
};

// ---------------------------------------------------------------------------------------
// Cloth: a position-based particle solver of the kit's own (the rigid-body library has no
// cloth with motion and separation constraints, tethers or capsules between collision
// spheres). Particles live in the cloth's local frame (its global pose); a cloth added to a
// scene is stepped by the scene's Simulate, on the scene's task, before FetchResults returns.
// ---------------------------------------------------------------------------------------
struct ClothParticle
{
    Vec3 pos;
    float invWeight = 1; // 0: fixed
};
static_assert(sizeof(ClothParticle) == 16, "cloth particles are 16 bytes, as the fabric stride says");

struct ClothMeshDesc
{
    const ClothParticle* points = nullptr;
    uint32_t pointCount = 0;
    const uint16_t* triangles = nullptr; // three indices per triangle
    uint32_t triangleCount = 0;
};

// The fabric's constraint phases by kind.
enum ClothPhaseType
{
    kClothPhaseInvalid = 0,
    kClothPhaseVertical = 1,
    kClothPhaseHorizontal = 2,
    kClothPhaseBending = 3,
    kClothPhaseShearing = 4,
    kClothPhaseCount = 5,
};

// Spheres (collision) and motion or separation constraints: a centre and a radius.
struct ClothSphere
{
    Vec3 pos;
    float radius = 0;
};

enum ClothFlags : uint32_t
{
    kClothSweptContact = 2,
};

enum ClothActorFlags : uint32_t
{
    kActorDisableGravity = 2,
};

struct ClothParticleData
{
    ClothParticle* particles = nullptr;
    ClothParticle* previousParticles = nullptr;
};

class ClothFabric
{
public:
    virtual ~ClothFabric() = default;
    virtual void Release() = 0; // reference counted: each cloth holds one
    virtual uint32_t GetParticleCount() const = 0;
    // Constraints of a phase kind (0 when the fabric has none of that kind).
    virtual uint32_t GetConstraintCount(ClothPhaseType type) const = 0;
    virtual uint32_t GetTetherCount() const = 0;
};

class Cloth : public Actor
{
public:
    ActorType GetType() const override { return kActorCloth; }
    virtual uint32_t GetParticleCount() const = 0;
    // Both arrays hold GetParticleCount particles; previous may be null (then equal to current).
    virtual void SetParticles(const ClothParticle* current, const ClothParticle* previous) = 0;
    // Valid until UnlockParticleData; positions in the cloth's local frame.
    virtual ClothParticleData* LockParticleData() = 0;
    virtual void UnlockParticleData() = 0;
    // Where the frame moves during the next step; SetGlobalPose moves it at once.
    virtual void SetTargetPose(const Pose& pose) = 0;
    virtual void SetGlobalPose(const Pose& pose) = 0;
    virtual Pose GetGlobalPose() const = 0;
    virtual void ClearInterpolation() = 0;
    // One per particle, or null to clear.
    virtual void SetMotionConstraints(const ClothSphere* constraints) = 0;
    virtual uint32_t GetMotionConstraintCount() const = 0;
    virtual const ClothSphere* GetMotionConstraints() const = 0;
    virtual void SetSeparationConstraints(const ClothSphere* constraints) = 0;
    virtual uint32_t GetSeparationConstraintCount() const = 0;
    virtual const ClothSphere* GetSeparationConstraints() const = 0;
    virtual void SetCollisionSpheres(const ClothSphere* spheres, uint32_t count) = 0;
    virtual uint32_t GetCollisionSphereCount() const = 0;
    // A capsule between two spheres (indices into the sphere array); false when out of range.
    virtual bool AddCollisionCapsule(uint32_t first, uint32_t second) = 0;
    virtual uint32_t GetCollisionCapsuleCount() const = 0;
    // Points inside triangles that collide too: 4 indices each (three particles, one weight).
    virtual void SetVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount, const Vec3* weights) = 0;
    virtual uint32_t GetVirtualParticleCount() const = 0;
    virtual void SetStretchConfig(ClothPhaseType type, float stiffness) = 0;
    virtual float GetStretchConfig(ClothPhaseType type) const = 0;
    virtual void SetTetherConfig(float scale) = 0;
    virtual void SetDampingCoefficient(const Vec3& damping) = 0;
    virtual void SetFrictionCoefficient(float friction) = 0;
    virtual void SetCollisionMassScale(float scale) = 0;
    virtual void SetInertiaScale(float scale) = 0;
    virtual void SetSolverFrequency(float frequency) = 0;
    virtual float GetSolverFrequency() const = 0;
    virtual void SetSleepLinearVelocity(float threshold) = 0;
    virtual bool IsSleeping() const = 0;
    virtual void SetClothFlag(ClothFlags flag, bool on) = 0;
    virtual uint32_t GetClothFlags() const = 0;
    virtual void SetActorFlag(ClothActorFlags flag, bool on) = 0;
    virtual uint32_t GetActorFlags() const = 0;
    // World box of the particles at the global pose, grown by (inflation - 1) of its size.
    virtual Bounds GetWorldBounds(float inflation) const = 0;
    // One step of dt under the given world gravity (called by the scene).
    virtual void Step(float dt, const Vec3& gravity) = 0;
};

// Null when the description is unusable (no particles, an index out of range, not finite).
// Tethers tie each free particle to its nearest fixed one, measured along the mesh's edges
// when geodesic, else in a straight line.
ClothFabric* CreateClothFabric(const ClothMeshDesc& desc, const Vec3& gravityDirection, bool geodesicTethers);
Cloth* CreateCloth(const Pose& pose, ClothFabric& fabric, const ClothParticle* particles, uint32_t clothFlags);
// For scenes: records which scene a cloth was added to (null when removed).
void SetClothScene(Cloth& cloth, Scene* scene);

// Sprung masses of a vehicle's wheels: the masses each suspension carries so that they add up
// to totalMass and balance about the centre of mass, in the plane across the gravity axis
// (0 x, 1 y, 2 z). Writes count values; false for count 0 or more than 20 wheels.
bool ComputeSprungMasses(uint32_t count, const Vec3* wheelPositions, const Vec3& centreOfMass, float totalMass,
                         uint32_t gravityAxis, float* out);

// The kit's extension functions.
// Mass and inertia of the actor from its shapes (uniform density; non-simulation shapes are
// skipped unless includeNonSimShapes); the centre of mass is `massLocalPose` when given.
bool UpdateMassAndInertia(RigidDynamic& body, float mass, const Vec3* massLocalPose, bool includeNonSimShapes);
// Force at a world position (modes force and impulse only).
void AddForceAtPos(RigidDynamic& body, const Vec3& force, const Vec3& position, ForceMode mode, bool wake = true);
// Force given in the actor's frame at a position in the actor's frame (modes force and impulse
// only).
void AddLocalForceAtLocalPos(RigidDynamic& body, const Vec3& force, const Vec3& position, ForceMode mode, bool wake = true);

// The Bullet-backed kit. Null when creation failed (reported through the error callback).
Physics* CreateBulletPhysics(AllocatorCallback* allocator, ErrorCallback* errors);
}
