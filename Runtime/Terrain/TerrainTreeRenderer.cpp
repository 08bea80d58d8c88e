/*
 * Draws the trees of one terrain for one view, near ones as bending meshes and farther ones as
 * camera-facing billboards. Construction builds a cull tree over the instances and one renderer
 * per usable instance, placed in an arena and reached through an instance-to-node index. Each
 * render call first applies a pending rebuild or mesh change, then classifies the trees by
 * distance, draws the billboards and fills the property sheet of each mesh tree. The mesh trees
 * are not drawn here: AppendSceneNodes hands out those the last render call kept, so it has to run
 * after it. A null database switches the drawing off.
 */
#include "Runtime/Terrain/TerrainTreeRenderer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/Wind.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TreeCullTree.h"
#include "Runtime/Terrain/TreeImposter.h"
#include "Runtime/Terrain/TreeInstanceRenderer.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
constexpr float kDegToRad = 0.017453292f;

// The storage is allocated under kMemShader, which is the label ReleaseSheet passes back, while
// the sheet itself is constructed with kMemTerrain. Keep the two functions in step when changing a
// label.
Shaders::ShaderPropertySheet* NewSheet()
{
    void* mem = MemAlloc(sizeof(Shaders::ShaderPropertySheet), 16, kMemShader, 0, __FILE__, __LINE__);
    return new (mem) Shaders::ShaderPropertySheet(kMemTerrain);
}

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
void ReleaseSheet(Shaders::ShaderPropertySheet*& sheet)
{
    if (sheet != nullptr)
        sheet->Release(kMemShader);
    sheet = nullptr;
}

Shader* FindTreeShader(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? mapper->FindShader(name) : nullptr;
}

// A negative colour space counts as 0. RenderFromView treats 1 as linear.
int ActiveColorSpaceOrGamma()
{
    const int space = GetActiveColorSpace();
    return space < 0 ? 0 : space;
}

// Expects a unit quaternion, as nothing is normalised here. Each group of four floats is the image
// of one axis, so the matrix is column-major. A quarter turn about y, q = (0, 0.7071, 0, 0.7071),
// gives the first group (0, 0, -1, 0): x is turned to -z.
void QuaternionToMatrix(const Quaternionf& q, float m[16])
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float r[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
                         0,                       0,                       0,                       1};
    std::copy(r, r + 16, m);
}
}

// Storage of the instance renderers: blocks that are only ever rewound all at once, so a rebuild
// costs no allocation once the first block is large enough.
class TerrainTreeRenderer::Arena
{
public:
    static constexpr size_t kFirstBlock = 8192;
    ~Arena()
    {
        for (Block& b : m_Blocks)
            MemFree(b.memory, kMemTerrain);
    }
    // Bumps an offset in the last block and opens a new block when the request does not fit.
    // Returns null when the system allocation fails. Single objects cannot be given back, and
    // destructors are the caller's business.
    void* Allocate(size_t size, size_t align)
    {
        for (;;)
        {
            if (!m_Blocks.empty())
            {
                Block& b = m_Blocks.back();
                // Rounds the offset up to the alignment: used = 100 with align = 16 gives 112. The
                // offset counts from the block start, so the result is no better aligned than the
                // block, which is requested at 16.
                const size_t at = (b.used + align - 1) / align * align;
                if (at + size <= b.size)
                {
                    b.used = at + size;
                    return static_cast<char*>(b.memory) + at;
                }
            }
            // Each further block is at least twice the last, so 8192 is followed by 16384 or more.
            // The added align leaves room for rounding, and the next pass of the loop is sure to
            // fit because the new block starts at offset 0.
            const size_t bytes = std::max(kFirstBlock, m_Blocks.empty() ? size + align : std::max(size + align, m_Blocks.back().size * 2));
            void* memory = MemAlloc(bytes, 16, kMemTerrain, 0, __FILE__, __LINE__);
            if (memory == nullptr)
                return nullptr;
            m_Blocks.push_back(Block{memory, bytes, 0});
        }
    }
    // Every block but the first is freed; the first is rewound.
    void Reset()
    {
        for (size_t i = 1; i < m_Blocks.size(); ++i)
            MemFree(m_Blocks[i].memory, kMemTerrain);
        if (!m_Blocks.empty())
        {
            m_Blocks.resize_uninitialized(1);
            m_Blocks[0].used = 0;
        }
    }

private:
    struct Block
    {
        void* memory;
        size_t size;
        // Offset of the first free byte, including the padding spent on alignment.
        size_t used;
    };
    dynamic_array<Block> m_Blocks{kMemTerrain};
};

// Sets up everything a render call needs, or stops early and leaves m_Database unset when no
// prototype has a kind other than 0.
TerrainTreeRenderer::TerrainTreeRenderer(TreeDatabase& database, const Vector3f& position) : m_Position(position)
{
    m_ColorSpace = ActiveColorSpaceOrGamma();
    m_BillboardProperties = NewSheet();
    // The arena and the LOD groups are made before the early return because the destructor goes
    // through ReleaseInstanceRenderers, which uses both without a null check.
    m_Arena = new Arena();
    m_LodGroups = new LODGroupManager();
    const auto& prototypes = database.GetPrototypeData();
    if (std::none_of(prototypes.begin(), prototypes.end(), [](const TreePrototypeData& d) { return d.kind != 0; }))
        return;
    m_Database = &database;
    TerrainData* owner = database.GetOwner();
    m_TerrainSize = owner != nullptr ? owner->GetHeightmap().GetSize() : Vector3f(1, 1, 1);
    m_Imposter = new TreeImposter(database);
    Shader* shader = FindTreeShader("Hidden/TerrainEngine/BillboardTree");
    if (shader == nullptr)
    {
        ErrorString("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings.");
        shader = FindTreeShader("Diffuse");
    }
    if (Material* m = Material::CreateMaterial(shader, 61))
    {
        // The material is kept by instance ID and looked up at each use, so the users of
        // GetBillboardMaterial have to cope with null.
        m_BillboardMaterial = m->GetInstanceID();
        const FastPropertyName mainTex = ShaderPropertyID("_MainTex");
        if (m->HasProperty(mainTex))
            m->SetTexture(mainTex, m_Imposter->GetCurrentTexture());
    }
    m_CullTree = TreeCullTree::Build(database, m_Position, m_TerrainSize, kLeafCapacity);
    BuildInstanceRenderers();
}

// The instance renderers go first because their release still needs the arena and the LOD groups.
// The billboard meshes go before the cull tree, whose leaves m_VisibleLeaves points to.
TerrainTreeRenderer::~TerrainTreeRenderer()
{
    ReleaseInstanceRenderers();
    DestroyBillboardMeshes();
    if (Material* m = GetBillboardMaterial())
        DestroyObjectImmediate(m);
    delete m_Imposter;
    delete m_CullTree;
    ReleaseSheet(m_BillboardProperties);
    delete m_LodGroups;
    delete m_Arena;
}

// Creates the renderer, scene node and bounds of each instance that has a valid prototype and a
// mesh. Expects the arrays to be empty, as they are after construction or
// ReleaseInstanceRenderers, because node indices are taken from the current length of m_TreeNodes.
void TerrainTreeRenderer::BuildInstanceRenderers()
{
    if (m_Database == nullptr)
        return;
    const auto& prototypes = m_Database->GetPrototypeData();
    if (std::none_of(prototypes.begin(), prototypes.end(), [](const TreePrototypeData& d) { return d.kind != 0; }))
        return;
    m_PrototypeMeshes.resize_initialized(prototypes.size(), 0);
    for (size_t i = 0; i < prototypes.size(); ++i)
    {
        Mesh* mesh = prototypes[i].kind == 1 ? FindObjectOfType<Mesh>(prototypes[i].mesh) : nullptr;
        // Remembers the mesh each prototype resolved to, or 0 for none. RenderFromView compares
        // against these to notice a replaced mesh.
        m_PrototypeMeshes[i] = mesh != nullptr ? mesh->GetInstanceID() : 0;
    }
    const auto& instances = m_Database->GetInstances();
    m_LodGroups->Reserve(instances.size() + 1);
    // Starts at -1, meaning no renderer. With three instances of which the second has no mesh, the
    // result is 0, -1, 1.
    m_InstanceToRenderer.resize_initialized(instances.size(), -1);
    for (size_t i = 0; i < instances.size(); ++i)
    {
        const TreeInstance& tree = instances[i];
        if (tree.index < 0 || size_t(tree.index) >= prototypes.size())
            continue;
        Mesh* mesh = FindObjectOfType<Mesh>(m_PrototypeMeshes[size_t(tree.index)]);
        if (mesh == nullptr)
            continue;
        const TreePrototypeData& q = prototypes[size_t(tree.index)];
        // Instance positions are fractions of the terrain size: x = 0.5 on a terrain 1000 wide
        // placed at 200 lands at 700.
        const Vector3f X(tree.position.x * m_TerrainSize.x + m_Position.x, tree.position.y * m_TerrainSize.y + m_Position.y,
                         tree.position.z * m_TerrainSize.z + m_Position.z);
        Matrix4x4f transform;
        // The transform holds the translation alone. The width and height scales go into the local
        // bounds here and into _TreeInstanceScale in AnimateMeshTree.
        transform.SetTranslate(X);
        const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
        const AABB local(Scale(q.boundsCenter, scale), Scale(q.boundsExtent, scale));
        void* memory = m_Arena->Allocate(sizeof(LegacyTreeInstanceRenderer), alignof(LegacyTreeInstanceRenderer));
        // Out of memory ends the loop. The remaining trees keep -1, and RenderFromView drops them
        // from the mesh list.
        if (memory == nullptr)
            break;
        auto* r = new (memory) LegacyTreeInstanceRenderer(*this, int32_t(i), mesh, &q.treeMaterials, transform, local);
        // Must be read before emplace_back, while the size is still the index of the node about to
        // be added.
        m_InstanceToRenderer[i] = int32_t(m_TreeNodes.size());
        RendererSceneNode& node = m_TreeNodes.emplace_back();
        node.renderer = r;
        node.layer = m_Layer;
        // A tree scaled to nothing in width or height keeps its node, but disabled.
        node.disabled = tree.widthScale == 0 || tree.heightScale == 0;
        // m_TreeBounds runs parallel to m_TreeNodes, and both are read with the same record index.
        m_TreeBounds.push_back(r->GetWorldAABB());
    }
}

// Destroys the renderers before the arena is rewound, since the rewind reuses their memory. Nodes
// and renderers obtained earlier are invalid afterwards.
void TerrainTreeRenderer::ReleaseInstanceRenderers()
{
    m_InstanceToRenderer.clear_dealloc();
    for (RendererSceneNode& node : m_TreeNodes)
        delete static_cast<TreeIntermediateRenderer*>(node.renderer); // the arena keeps the storage
    m_TreeNodes.clear();
    m_TreeBounds.clear();
    m_LodGroups->Clear();
    m_PrototypeMeshes.clear();
    m_Arena->Reset();
}

TreeIntermediateRenderer* TerrainTreeRenderer::GetInstanceRenderer(int32_t instance) const
{
    const RendererSceneNode* node = GetInstanceNode(instance);
    return node != nullptr ? static_cast<TreeIntermediateRenderer*>(node->renderer) : nullptr;
}

// Returns null for an index out of range and for an instance without a renderer. The pointer leads
// into m_TreeNodes, so it must not be kept across a rebuild.
const RendererSceneNode* TerrainTreeRenderer::GetInstanceNode(int32_t instance) const
{
    if (instance < 0 || size_t(instance) >= m_InstanceToRenderer.size() || m_InstanceToRenderer[size_t(instance)] < 0)
        return nullptr;
    return &m_TreeNodes[size_t(m_InstanceToRenderer[size_t(instance)])];
}

size_t TerrainTreeRenderer::GetInstanceRendererCount() const { return m_TreeNodes.size(); }

// Appends the mesh trees kept by the last RenderFromView, a node and its bounds together so that
// the two outputs stay aligned. After RequestRebuild the list is empty and nothing is added until
// the next render call.
void TerrainTreeRenderer::AppendSceneNodes(dynamic_array<RendererSceneNode>& nodes, dynamic_array<AABB>& bounds) const
{
    for (int32_t i : m_MeshTrees)
    {
        const int32_t record = size_t(i) < m_InstanceToRenderer.size() ? m_InstanceToRenderer[size_t(i)] : -1;
        if (record < 0)
            continue;
        nodes.push_back(m_TreeNodes[size_t(record)]);
        bounds.push_back(m_TreeBounds[size_t(record)]);
    }
}

Material* TerrainTreeRenderer::GetBillboardMaterial() const { return FindObjectOfType<Material>(m_BillboardMaterial); }

void TerrainTreeRenderer::DestroyBillboardMeshes() { TreeBillboards::DestroyMeshes(m_VisibleLeaves, m_BillboardListMesh); }

// Replaces the cull tree at once but leaves the instance renderers to the next RenderFromView,
// which sees m_RebuildRequested. Needed whenever the instance list changes, because nodes, fades
// and cull results refer to instances by index.
void TerrainTreeRenderer::RequestRebuild()
{
    ++m_Reloads;
    if (m_Database == nullptr)
        return;
    // Has to come before the delete: the meshes are found through m_VisibleLeaves, which points
    // into the old tree.
    DestroyBillboardMeshes();
    delete m_CullTree;
    m_CullTree = TreeCullTree::Build(*m_Database, m_Position, m_TerrainSize, kLeafCapacity);
    m_VisibleLeaves.clear();
    m_MeshTrees.clear();
    m_RebuildRequested = true;
}

// The fade from the last time the tree was animated as a mesh. It is not reset when the tree moves
// out to billboard range, and it is 0 for an unknown index.
float TerrainTreeRenderer::GetLastFade(int32_t instance) const
{
    return instance >= 0 && size_t(instance) < m_Fades.size() ? m_Fades[size_t(instance)] : 0.0f;
}

const Shaders::ShaderPropertySheet* TerrainTreeRenderer::GetTreeProperties(int32_t instance) const
{
    TreeIntermediateRenderer* r = GetInstanceRenderer(instance);
    return r != nullptr ? r->GetCustomProperties() : nullptr;
}

// Takes position, forward direction and the six clip planes from the camera and passes them on. In
// RenderFromView, T is the tree distance, B the billboard distance and F the cross-fade length.
void TerrainTreeRenderer::Render(Camera& camera, const TreeLight* lights, int lightCount, int layer, float treeDistance,
                                 float billboardDistance, float crossFadeLength, IntermediateRendererList& list)
{
    if (m_Database == nullptr)
        return;
    Transform& t = *camera.GetGameObject().GetTransformPtr();
    Plane planes[6];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
    RenderFromView(t.GetPosition(), RotateVectorByQuat(t.GetRotation(), Vector3f(0, 0, 1)), planes, 6, lights, lightCount, layer,
                   treeDistance, billboardDistance, crossFadeLength, &list, &camera);
}

// Does the work of one view, with a camera object being optional. Order matters: renderers are
// brought up to date first, then the imposter and colour space, then the cull, and the drawing and
// animation use the cull's lists.
void TerrainTreeRenderer::RenderFromView(const Vector3f& P, const Vector3f& V, const Plane* planes, int planeCount,
                                         const TreeLight* lights, int lightCount, int layer, float T, float B, float F,
                                         IntermediateRendererList* list, Camera* camera)
{
    if (m_Database == nullptr)
        return;
    if (m_RebuildRequested)
    {
        ReleaseInstanceRenderers();
        BuildInstanceRenderers();
        m_RebuildRequested = false;
    }
    else
    {
        // A prototype whose mesh object changed hands its trees the new one.
        const auto& prototypes = m_Database->GetPrototypeData();
        bool changed = false;
        // Updates the remembered IDs in the same pass, so a change is reported once. Both sizes
        // are checked because the prototype list may have changed length since the build.
        for (size_t i = 0; i < m_PrototypeMeshes.size() && i < prototypes.size(); ++i)
        {
            Mesh* mesh = prototypes[i].kind == 1 ? FindObjectOfType<Mesh>(prototypes[i].mesh) : nullptr;
            const InstanceID id = mesh != nullptr ? mesh->GetInstanceID() : 0;
            changed |= id != m_PrototypeMeshes[i];
            m_PrototypeMeshes[i] = id;
        }
        if (changed)
            for (RendererSceneNode& node : m_TreeNodes)
            {
                // Existing nodes are updated in place. A tree whose prototype had no mesh at build
                // time has no node, so it appears only after a rebuild.
                auto* r = static_cast<TreeIntermediateRenderer*>(node.renderer);
                const int32_t index = m_Database->GetInstances()[size_t(r->GetInstance())].index;
                r->SetMesh(FindObjectOfType<Mesh>(m_PrototypeMeshes[size_t(index)]));
            }
    }
    // The terrain's own LOD groups follow the global settings, copied again on each call.
    const LODGroupManager& global = GetLODGroupManager();
    m_LodGroups->m_LODBias = global.m_LODBias;
    m_LodGroups->m_MaximumLODLevel = global.m_MaximumLODLevel;
    m_LodGroups->m_CrossFadeDuration = global.m_CrossFadeDuration;
    m_Layer = layer;
    if (m_CullTree == nullptr)
    {
        // Without a cull tree there are no results, and a stale list would still be handed out by
        // AppendSceneNodes.
        m_MeshTrees.clear_dealloc();
        return;
    }
    // A device that lost or gained render textures gets an imposter that matches it.
    if (m_Imposter != nullptr && m_Imposter->IsSupported() != TreeImposter::DeviceSupports())
    {
        delete m_Imposter;
        m_Imposter = new TreeImposter(*m_Database);
        // The material was given the texture of the imposter just deleted, so it has to be pointed
        // at the new one.
        if (Material* m = GetBillboardMaterial(); m != nullptr && m->HasProperty(ShaderPropertyID("_MainTex")))
            m->SetTexture(ShaderPropertyID("_MainTex"), m_Imposter->GetCurrentTexture());
    }
    const bool billboards = m_Imposter != nullptr && m_Imposter->IsSupported();
    float near, fade;
    if (billboards)
    {
        // Meshes reach to near + fade, which never exceeds the tree distance. T = 2000, B = 50, F
        // = 5 gives near 50, fade 5 and N = 55; T = 52 cuts the fade to 2 and N to 52. A negative
        // F means no fade.
        near = std::min(T, B);
        fade = F < 0 ? 0 : std::min(F, T - near);
    }
    else
    {
        // Without billboards the billboard distance becomes the limit for all trees: meshes are
        // drawn up to it at full strength and nothing beyond.
        T = near = B;
        fade = 0;
    }
    const int space = ActiveColorSpaceOrGamma();
    if (space != m_ColorSpace)
    {
        m_ColorSpace = space;
        // Billboard meshes are built with the context's linearColor, so those made for the other
        // colour space are discarded.
        DestroyBillboardMeshes();
    }
    const float N = near + fade;
    TreeCullContext context;
    context.database = m_Database;
    context.terrainPosition = m_Position;
    context.terrainSize = m_TerrainSize;
    context.imposter = m_Imposter;
    context.linearColor = space == 1;
    m_MeshTrees.clear();
    m_Billboards.clear();
    // The limits are passed squared, matching distanceToCamera, which is a squared distance as
    // well; AnimateMeshTree takes its root.
    TreeCullTree::Classify(context, *m_CullTree, planes, planeCount, P, N * N, T * T, m_VisibleLeaves, m_Billboards, m_MeshTrees);
    auto& instances = m_Database->GetInstances();
    // Farthest first. Comparing squared distances gives the same order, and the stable sort keeps
    // equally distant trees from swapping places between frames when the cull lists them alike.
    std::stable_sort(m_Billboards.begin(), m_Billboards.end(), [&](int32_t a, int32_t b) {
        return instances[size_t(a)].distanceToCamera > instances[size_t(b)].distanceToCamera;
    });

    // Lights for the tree shaders; directions of unused slots keep their earlier values.
    Shaders::ShaderPropertySheet& globals = Shaders::GetDefaultPassContext().properties;
    // Four slots are written on each call; further lights are ignored. An unused slot gets a zero
    // colour, which goes with the direction left over in it.
    for (int i = 0; i < 4; ++i)
    {
        const std::string digit = std::to_string(i);
        if (i < lightCount)
        {
            const Vector3f& d = lights[i].forward;
            // Negated so that the vector points towards the light: a light shining straight down,
            // (0, -1, 0), is stored as (0, 1, 0).
            globals.SetVector(ShaderPropertyID(("_TerrainTreeLightDirections" + digit).c_str()), Shaders::Vector4f{-d.x, -d.y, -d.z, 0}, false);
            const ColorRGBAf& c = lights[i].color;
            globals.SetVector(ShaderPropertyID(("_TerrainTreeLightColors" + digit).c_str()), Shaders::Vector4f{c.r, c.g, c.b, c.a}, false);
        }
        else
            globals.SetVector(ShaderPropertyID(("_TerrainTreeLightColors" + digit).c_str()), Shaders::Vector4f{0, 0, 0, 0}, false);
    }

    // The images are made for this camera after the cull, by the imposter that matches the device.
    if (billboards && camera != nullptr && m_Imposter->UpdateForCamera(*camera))
        if (Material* m = GetBillboardMaterial(); m != nullptr && m->HasProperty(ShaderPropertyID("_MainTex")))
            m->SetTexture(ShaderPropertyID("_MainTex"), m_Imposter->GetCurrentTexture());

    float verticalOffset = 0, squash = 1;
    if (billboards)
    {
        m_Imposter->GetAngleFactors(verticalOffset, squash);
        TreeBillboards::SetCameraProperties(*m_BillboardProperties, *m_Imposter, P, T * T);
    }
    Material* billboardMaterial = GetBillboardMaterial();
    auto drawBillboardMesh = [&](Mesh* mesh) {
        TreeBillboards::DrawMesh(mesh, billboardMaterial, layer, list, billboards ? m_BillboardProperties : nullptr);
    };
    // Visible leaves bring a mesh of their own, while the individually sorted trees below share
    // one list mesh.
    for (TreeCullNode* leaf : m_VisibleLeaves)
        drawBillboardMesh(FindObjectOfType<Mesh>(leaf->mesh));
    if (billboards && !m_Billboards.empty())
    {
        // The list mesh is created on first need, remembered by ID and refilled on each call that
        // has billboards, hence MarkDynamic. If it cannot be created, these trees are skipped for
        // this call.
        Mesh* mesh = FindObjectOfType<Mesh>(m_BillboardListMesh);
        if (mesh == nullptr)
        {
            mesh = TreeBillboards::NewBillboardMesh("tree billboard list");
            if (mesh != nullptr)
            {
                mesh->MarkDynamic();
                m_BillboardListMesh = mesh->GetInstanceID();
            }
        }
        if (mesh != nullptr)
        {
            TreeBillboards::BuildMesh(context, *mesh, m_Billboards.data(), m_Billboards.size(), true);
            drawBillboardMesh(mesh);
        }
    }

    // Mesh trees: only those nearer than N that have an instance renderer, in order.
    size_t kept = 0;
    // Compacts the list in place; kept never passes the read position, so no unread entry is
    // overwritten. AnimateMeshTree and the layer assignment rely on this filter, as they use the
    // node and renderer without a check.
    for (int32_t i : m_MeshTrees)
        if (GetInstanceNode(i) != nullptr && instances[size_t(i)].distanceToCamera < N * N)
            m_MeshTrees[kept++] = i;
    m_MeshTrees.resize_uninitialized(kept);
    if (m_Fades.size() != instances.size())
        m_Fades.resize_initialized(instances.size(), 0.0f);
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetTimeSinceLevelLoad() : 0.0;
    for (int32_t i : m_MeshTrees)
    {
        AnimateMeshTree(i, N, fade, V, billboards ? squash : 1.0f, now);
        // Nodes are built with the layer of an earlier call, so the trees in use get the current
        // one here.
        m_TreeNodes[size_t(m_InstanceToRenderer[size_t(i)])].layer = layer;
    }
}

// Computes fade, tint and wind bend of one tree and writes them to its renderer's property sheet.
// N is the outer mesh distance, f the width of the fade band inside it and V the view direction.
// The instance must have a renderer.
void TerrainTreeRenderer::AnimateMeshTree(int32_t instance, float N, float f, const Vector3f& V, float squash, double time)
{
    const TreeInstance& tree = m_Database->GetInstances()[size_t(instance)];
    const TreePrototypeData& Q = m_Database->GetPrototypeData()[size_t(tree.index)];
    float s = 1;
    // With no fade band the tree stays at full strength, which also avoids dividing by zero.
    if (std::fabs(f) > 1e-6f)
    {
        // Smoothstep from 0 at distance N to 1 at N - f. With N = 55 and f = 5, a tree at 51 has t
        // = 0.8 and s = 1.92 - 1.024 = 0.896.
        const float t = std::clamp((N - std::sqrt(tree.distanceToCamera)) / f, 0.0f, 1.0f);
        s = 3 * t * t - 2 * t * t * t;
    }
    m_Fades[size_t(instance)] = s;
    const Vector3f X(tree.position.x * m_TerrainSize.x + m_Position.x, tree.position.y * m_TerrainSize.y + m_Position.y,
                     tree.position.z * m_TerrainSize.z + m_Position.z);
    float k[4];
    const uint8_t colour[4] = {tree.color.r, tree.color.g, tree.color.b, tree.color.a};
    const uint8_t light[4] = {tree.lightmapColor.r, tree.lightmapColor.g, tree.lightmapColor.b, tree.lightmapColor.a};
    for (int c = 0; c < 4; ++c)
        k[c] = float((unsigned(colour[c]) * (unsigned(light[c]) + 1)) >> 8) / 255.0f;
    const AABB box(X, Vector3f(tree.widthScale * Q.boundsExtent.x, tree.heightScale * Q.boundsExtent.y, tree.widthScale * Q.boundsExtent.z));
    const Vector4f W = ComputeWindForce(box, time);
    // Length of the horizontal wind; the vertical part has no influence on the lean.
    const float l = std::sqrt(W.x * W.x + W.z * W.z);
    Vector3f axis;
    float g;
    if (l > 1e-5f)
        axis = Vector3f(W.z / l, 0, -W.x / l), g = l;
    else
        axis = Vector3f(W.z, 0, 1), g = 0;
    // Scaling by the fade lets the bending die out as the tree approaches the distance where its
    // billboard takes over.
    const float b = s * Q.bendFactor;
    const float ft = float(time);
    // The noise depends on world position as well as time, so trees at different places do not
    // tremble in step.
    const float nx = PerlinNoise(X.x * 0.22f - ft * 4.7f, X.x * 9.005f);
    const float nz = PerlinNoise(X.z * 0.22f - ft * 4.3f, X.z * 9.005f);
    const float j = b * kDegToRad * W.w;
    // The remapping takes noise from -0.69..0.793 to 0..1, so the tremble goes to one side only.
    // With b = 1 and W.w = 1 it reaches 0.7 degrees about x and 0.5 about z.
    const Quaternionf qe = EulerToQuaternion(Vector3f((nx + 0.69f) / 1.483f * 0.7f * j, 0, (nz + 0.69f) / 1.483f * 0.5f * j), kOrderZXY);
    // Seven degrees of lean per unit of wind and bend: b = 0.5 with g = 2 gives 7 degrees. Halved
    // below, as a quaternion holds the half angle.
    const float angle = b * 7 * kDegToRad * g;
    const float sh = std::sin(angle / 2);
    const Quaternionf qa(axis.x * sh, axis.y * sh, axis.z * sh, std::cos(angle / 2));
    float bend[16];
    QuaternionToMatrix(qa * qe, bend);

    TreeIntermediateRenderer& renderer = *GetInstanceRenderer(instance);
    Shaders::ShaderPropertySheet* sheet = renderer.GetCustomProperties();
    // The sheet is reused between frames, so old values are cleared before the six properties are
    // written.
    sheet->Clear(true);
    sheet->ReserveProperties(6);
    sheet->SetMatrix(ShaderPropertyID("_TerrainEngineBendTree"), bend);
    sheet->SetVector(ShaderPropertyID("_TreeInstanceColor"), Shaders::Vector4f{k[0], k[1], k[2], k[3]}, true);
    sheet->SetVector(ShaderPropertyID("_TreeInstanceScale"),
                     Shaders::Vector4f{tree.widthScale * Q.scale.x, tree.heightScale * Q.scale.y, tree.widthScale * Q.scale.z, 1}, false);
    // The fourth component is half the tree's billboard width, corrected by the view angle: width
    // 6 and scale 1.5 give 4.5 times squash.
    sheet->SetVector(ShaderPropertyID("_SquashPlaneNormal"), Shaders::Vector4f{V.x, V.y, V.z, Q.billboardWidth * tree.widthScale * 0.5f * squash},
                     false);
    // Runs from 0.04 at s = 0 to 1 at s = 1 and so never reaches zero; s = 0.5 gives 0.52.
    sheet->SetVector(ShaderPropertyID("_SquashAmount"), Shaders::Vector4f{s + (1 - s) * 0.04f, 0, 0, 0}, false);
    sheet->SetVector(ShaderPropertyID("_Wind"), Shaders::Vector4f{W.x, W.y, W.z, W.w}, false);
    // Comes after the last property is set, so that the hash covers the final contents.
    sheet->ComputeHash();
    // Shadows are cast and received only at full strength; inside the fade band both are off.
    renderer.SetCastShadows(s >= 1 ? 1 : 0);
    renderer.SetReceiveShadows(s >= 1);
}
