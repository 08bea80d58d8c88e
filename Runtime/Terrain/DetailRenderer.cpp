/*
 * Turns a camera into a set of visible grass patches and queues a mesh renderer for each. Render
 * derives the billboard axes and view planes, then hands over to RenderFromView, which advances
 * the wave clock, picks the grid window around the camera, builds or reuses patches through
 * GetPatch, flags the visible ones, fills one property sheet per mode and creates the renderers.
 * Patches live in one map per mode, and the render counter stamped on them decides which ones a
 * collecting render evicts. Meshes and materials are held by instance ID and looked up at each
 * use, so a lookup that finds nothing has to be handled. Map nodes come from a pool shared by the
 * process.
 */
#include "Runtime/Terrain/DetailRenderer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Allocator/PoolAllocator.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullingFilters.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
// Indexed by mode, so the order matters: RenderFromView tests mode 0 for shader support and gives
// mode 1 no wave amount.
const char* const kModeShaders[DetailRenderer::kModeCount] = {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
                                                              "Hidden/TerrainEngine/Details/Vertexlit",
                                                              "Hidden/TerrainEngine/Details/WavingDoublePass"};

Shader* FindDetailShader(const char* name)
{
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? mapper->FindShader(name) : nullptr;
}

// Gives the zero vector for a length of 0.00001 or less, which avoids dividing by nearly nothing.
// Render meets this when the camera looks straight up or down.
Vector3f NormalisedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.00001f ? v / length : Vector3f(0, 0, 0);
}

// The shader values' names, registered when the module starts and looked up again only when the
// name registry was made anew.
struct DetailPropertyNames
{
    // These ids belong to one registry generation; Names() compares the stored number with the
    // current one before handing them out.
    FastPropertyName cutoff, mainTex, maxDistanceSqr, cameraPosition, waveAndDistance, wavingTint, cameraRight, cameraUp;
    uint32_t generation = 0;
    bool made = false;
};
const DetailPropertyNames& Names()
{
    static DetailPropertyNames n;
    if (!n.made || !FastPropertyName::RegistryExists() || n.generation != FastPropertyName::RegistryGeneration())
    {
        n.cutoff = ShaderPropertyID("_Cutoff");
        n.mainTex = ShaderPropertyID("_MainTex");
        n.maxDistanceSqr = ShaderPropertyID("_maxDistanceSqr");
        n.cameraPosition = ShaderPropertyID("_CameraPosition");
        n.waveAndDistance = ShaderPropertyID("_WaveAndDistance");
        n.wavingTint = ShaderPropertyID("_WavingTint");
        n.cameraRight = ShaderPropertyID("_CameraRight");
        n.cameraUp = ShaderPropertyID("_CameraUp");
        // Read after the lookups, so the number stored is that of the registry as it stands once
        // the ids exist.
        n.generation = FastPropertyName::RegistryGeneration();
        n.made = true;
    }
    return n;
}

// Main thread only. The pool registry frees the pool (and its blocks) at shutdown; from then on
// nodes of a renderer still alive are gone with it, and a new node makes a new pool.
PoolAllocator* s_NodePool = nullptr;
size_t s_NodeBytes = 0;
constexpr size_t kNodeBubbleBytes = 32768;

void InitDetailModule(void*)
{
    // Without a registry at start-up nothing is looked up here; the first call of Names() does it
    // instead.
    if (FastPropertyName::RegistryExists())
        Names();
}
void CleanupDetailModule(void*) { s_NodePool = nullptr; }
StaticInitRegistrar s_DetailRegistrar(&InitDetailModule, &CleanupDetailModule, 0, nullptr);
}

// Serves blocks of the first requested size from the pool and other sizes, or stricter alignments,
// from the general allocator. The pool is made with 16-byte alignment, hence the limit of 16 in
// the test below.
void* DetailPatchNodes::Allocate(size_t bytes, size_t alignment)
{
    if (s_NodePool == nullptr)
    {
        // The block is the map node's size: the first request is a node.
        void* memory = MemAlloc(sizeof(PoolAllocator), 16, kMemPoolAlloc, 0, __FILE__, __LINE__);
        s_NodePool = new (memory) PoolAllocator("mempoolalloc", bytes, kNodeBubbleBytes, kMemPoolAlloc, 16);
        s_NodeBytes = bytes;
        PoolAllocator::RegisterPool(s_NodePool);
    }
    if (bytes == s_NodeBytes && alignment <= 16)
        if (void* block = s_NodePool->Allocate(bytes))
            return block;
    return MemAlloc(bytes, alignment < 16 ? 16 : alignment, kMemTerrain, 0, __FILE__, __LINE__);
}

void DetailPatchNodes::Deallocate(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    // A size other than the node's was never taken from the pool, so it goes back under the label
    // Allocate used for it.
    if (bytes != s_NodeBytes)
        MemFree(block, kMemTerrain);
    else if (s_NodePool != nullptr)
        s_NodePool->Deallocate(block);
}

PoolAllocator* DetailPatchNodes::GetPool() { return s_NodePool; }

// Makes one material per mode and keeps its ID. A missing mode shader is replaced by "Diffuse",
// and the error is logged once after the loop however many modes were affected.
DetailRenderer::DetailRenderer(InstanceID terrainData, const Vector3f& position) : m_TerrainData(terrainData), m_Position(position)
{
    bool replaced = false;
    for (int mode = 0; mode < kModeCount; ++mode)
    {
        Shader* shader = FindDetailShader(kModeShaders[mode]);
        if (shader == nullptr)
        {
            shader = FindDetailShader("Diffuse");
            replaced = true;
        }
        if (Material* m = Material::CreateMaterial(shader, 61))
        {
            m->SetFloat(Names().cutoff, 0.375f);
            m_Materials[mode] = m->GetInstanceID();
        }
    }
    if (replaced)
        ErrorString("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings.");
}

// Destroys the materials and patch meshes explicitly, because the maps hold plain IDs and freeing
// a map node would leave its mesh alive. The sheets are released under the label they were
// allocated with.
DetailRenderer::~DetailRenderer()
{
    for (int mode = 0; mode < kModeCount; ++mode)
    {
        if (Material* m = GetMaterial(mode))
            DestroyObjectImmediate(m);
        for (auto& [key, patch] : m_Patches[mode])
            DropPatch(patch);
        if (m_Properties[mode] != nullptr)
            m_Properties[mode]->Release(kMemShader);
    }
}

// Accepts any mode number: one outside 0 to kModeCount - 1 gives null. Callers must also expect
// null for a valid mode whose material was not created.
Material* DetailRenderer::GetMaterial(int mode) const
{
    return mode >= 0 && mode < kModeCount ? FindObjectOfType<Material>(m_Materials[mode]) : nullptr;
}

// Destroys the mesh but leaves the entry marked as built. The callers therefore erase the entry or
// let its map go; otherwise GetPatch would hand it back without a mesh and not rebuild it.
void DetailRenderer::DropPatch(Patch& patch)
{
    if (Mesh* m = FindObjectOfType<Mesh>(patch.mesh))
        DestroyObjectImmediate(m);
    patch.mesh = 0;
}

void DetailRenderer::DropAllPatches()
{
    ++m_Reloads;
    for (auto& patches : m_Patches)
    {
        for (auto& [key, patch] : patches)
            DropPatch(patch);
        patches.clear();
    }
}

void DetailRenderer::DropDirtyPatches()
{
    // Counts calls, not patches: it goes up even when the terrain data is not found and nothing is
    // dropped.
    ++m_DirtyRemovals;
    TerrainData* data = FindObjectOfType<TerrainData>(m_TerrainData);
    if (data == nullptr)
        return;
    for (auto& patches : m_Patches)
        for (auto it = patches.begin(); it != patches.end();)
        {
            if (data->GetDetailDatabase().IsPatchDirty(it->second.x, it->second.z))
            {
                DropPatch(it->second);
                // erase returns the next entry, which is why the loop header has no increment;
                // stepping from the erased iterator would be invalid.
                it = patches.erase(it);
            }
            else
                ++it;
        }
}

// Finds or builds the patch at (x, z) and stamps it as used. Needs m_TerrainSize set by the
// current render. The density counts only while building, so a cached patch keeps its old density
// until it is dropped.
DetailRenderer::Patch& DetailRenderer::GetPatch(TerrainData& data, int x, int z, int mode, float density)
{
    DetailDatabase& details = data.GetDetailDatabase();
    // The key numbers the grid row by row: with 16 patches a side, (3, 2) gives 3 + 2 * 16 = 35.
    // operator[] adds an unbuilt entry when there is none.
    Patch& patch = m_Patches[mode][x + z * details.GetPatchCount()];
    if (!patch.built)
    {
        Mesh* mesh = details.CreatePatchMesh(x, z, m_TerrainSize, mode, density);
        patch.mesh = mesh != nullptr ? mesh->GetInstanceID() : 0;
        // A patch without a mesh is remembered as empty, so the database is not asked to build it
        // again on each render.
        patch.empty = mesh == nullptr;
        patch.x = x, patch.z = z;
        patch.built = true;
    }
    // This stamp is what spares the patch from the eviction at the end of RenderFromView.
    patch.lastUsed = m_RenderCounter;
    return patch;
}

void DetailRenderer::Render(Camera& camera, int layer, bool collect, float distance, float density, IntermediateRendererList& list)
{
    Transform& t = *camera.GetGameObject().GetTransformPtr();
    // Up: the world's up seen from the camera with its forward part removed, back in world space.
    const Quaternionf q = t.GetRotation();
    Vector3f localUp = RotateVectorByQuat(Inverse(q), Vector3f(0, 1, 0));
    // Dropping the forward part keeps the billboards upright on screen. For a camera pitched by 30
    // degrees without roll, the local up is (0, 0.866, ±0.5); without z it normalises to the
    // camera's own up axis.
    localUp.z = 0;
    const Vector3f up = NormalisedOrZero(RotateVectorByQuat(q, localUp));
    const Vector3f back = RotateVectorByQuat(q, Vector3f(0, 0, -1));
    // The operand order sets the sign: for an unrotated camera, back (0, 0, -1) crossed with up
    // (0, 1, 0) gives (1, 0, 0).
    const Vector3f right = NormalisedOrZero(Cross(back, up));
    Plane planes[6];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
    RenderFromView(t.GetPosition(), right, up, planes, 6, layer, collect, distance, density, &list);
}

void DetailRenderer::RenderFromView(const Vector3f& cameraPosition, const Vector3f& right, const Vector3f& up, const Plane* planes,
                                    int planeCount, int layer, bool collect, float D, float density, IntermediateRendererList* list)
{
    density = std::clamp(density, 0.0f, 1.0f);
    TerrainData* data = FindObjectOfType<TerrainData>(m_TerrainData);
    DetailDatabase* details = data != nullptr ? &data->GetDetailDatabase() : nullptr;
    // Wave time moves only while the runtime mode flag is set. A delta of 0.02 s with strength 0.5
    // adds 0.02 * 0.5 * 0.05 = 0.0005.
    if (GetRuntimeModeFlag() != 0 && details != nullptr)
        if (TimeManager* time = GetTimeManagerPtr())
            m_WaveTime += time->GetDeltaTime() * details->GetWavingGrassStrength() * 0.05f;
    // Raised before any patch is fetched, so a stamp equal to the counter means "used by this
    // render".
    ++m_RenderCounter;
    if (data == nullptr)
        return;
    m_TerrainSize = data->GetHeightmap().GetSize();
    const int P = details->GetPatchCount();
    // Written as !(size > 0) so that NaN is refused too; the window below divides by these sizes.
    if (P <= 0 || !(m_TerrainSize.x > 0) || !(m_TerrainSize.z > 0))
        return;
    // Comes before the atlas is read and patches are built, so both follow the refreshed
    // prototypes.
    details->RefreshPrototypesIfDirty();
    const FastPropertyName mainTex = Names().mainTex;
    for (int mode = 0; mode < kModeCount; ++mode)
        if (Material* m = GetMaterial(mode); m != nullptr && m->HasProperty(mainTex))
            m->SetTexture(mainTex, details->GetAtlasTexture());

    // The camera relative to the terrain's origin, the space the patch bounds are in. The view
    // planes are in world space, so the box gets m_Position added back for that test.
    const Vector3f cam = cameraPosition - m_Position;
    // Gives the inclusive patch range within D of the camera on one axis. With P = 16, size 160, c
    // = 50 and D = 20, centre is floor(5.5) = 5 and reach is 2 + 1 = 3, so the range is 2 to 8.
    // The extra patch makes up for rounding the centre. A camera off the terrain still yields an
    // edge patch, which the distance test can reject.
    auto window = [&](float c, float size, int& lo, int& hi) {
        // Guarded conversions: a camera very far away or a huge distance clamps to the edge.
        const double centre = std::floor(double(P) * c / size + 0.5);
        const double reach = std::ceil(double(P) * D / size) + 1;
        lo = int(std::clamp(centre - reach, 0.0, double(P - 1)));
        hi = int(std::clamp(centre + reach, 0.0, double(P - 1)));
    };
    int x0, x1, z0, z1;
    window(cam.x, m_TerrainSize.x, x0, x1);
    window(cam.z, m_TerrainSize.z, z0, z1);
    const float D2 = D * D;
    Material* billboard = GetMaterial(0);
    const bool modeZero = billboard != nullptr && billboard->GetShader() != nullptr && billboard->GetShader()->IsSupported();
    for (int mode = 0; mode < kModeCount; ++mode)
    {
        if (mode == 0 && !modeZero)
            continue;
        // Collecting visits just the window. Otherwise the whole grid is walked, which builds the
        // distant patches as well, though they stay invisible through the window test below.
        const int fx0 = collect ? x0 : 0, fx1 = collect ? x1 : P - 1, fz0 = collect ? z0 : 0, fz1 = collect ? z1 : P - 1;
        for (int z = fz0; z <= fz1; ++z)
            for (int x = fx0; x <= fx1; ++x)
            {
                // Tested before GetPatch, so an empty grid cell gets no map entry.
                if (details->IsPatchEmpty(x, z))
                    continue;
                Patch& patch = GetPatch(*data, x, z, mode, density);
                Mesh* mesh = FindObjectOfType<Mesh>(patch.mesh);
                patch.visible = !patch.empty && mesh != nullptr && x >= x0 && x <= x1 && z >= z0 && z <= z1;
                if (!patch.visible)
                    continue;
                const AABB& b = mesh->GetBounds();
                const Vector3f lo = b.m_Center - b.m_Extent, hi = b.m_Center + b.m_Extent;
                // Distance from a point to an interval, 0 inside it: for 10 to 20, p = 5 gives 5,
                // p = 15 gives 0 and p = 25 gives 5.
                auto outside = [](float p, float l, float h) { return p < l ? l - p : p > h ? p - h : 0.0f; };
                const float dx = outside(cam.x, lo.x, hi.x), dy = outside(cam.y, lo.y, hi.y), dz = outside(cam.z, lo.z, hi.z);
                // Compares squares to avoid a root. Gaps of 3, 0 and 4 give 25, which at D = 5 is
                // not greater than D2, so the patch stays in.
                if (dx * dx + dy * dy + dz * dz > D2)
                    patch.visible = false;
                else if (planeCount > 0 && !BoxIntersectsPlanes(AABB(b.m_Center + m_Position, b.m_Extent), planes, planeCount))
                    patch.visible = false;
            }
    }

    const ColorRGBAf& tint = details->GetWavingGrassTint();
    for (int mode = 0; mode < kModeCount; ++mode)
    {
        Shaders::ShaderPropertySheet*& sheet = m_Properties[mode];
        if (sheet == nullptr)
        {
            void* mem = MemAlloc(sizeof(Shaders::ShaderPropertySheet), 16, kMemShader, 0, __FILE__, __LINE__);
            sheet = new (mem) Shaders::ShaderPropertySheet(kMemTerrain);
        }
        // The sheet is reused between renders, so the old values go before the six below are set.
        sheet->Clear(true);
        sheet->ReserveProperties(6);
        sheet->SetVector(Names().maxDistanceSqr, Shaders::Vector4f{D2, 0, 0, 0}, false);
        // w carries the inverse squared distance, 0.0004 for D = 50, and 0 when D is 0 so that
        // nothing is divided by zero.
        sheet->SetVector(Names().cameraPosition, Shaders::Vector4f{cam.x, cam.y, cam.z, D2 > 0 ? 1 / D2 : 0}, false);
        sheet->SetVector(Names().waveAndDistance,
                         Shaders::Vector4f{m_WaveTime, details->GetWavingGrassSpeed() * 0.4f,
                                           mode == 1 ? 0.0f : details->GetWavingGrassAmount() * 6, D2},
                         false);
        sheet->SetVector(Names().wavingTint, Shaders::Vector4f{tint.r, tint.g, tint.b, tint.a}, true);
        sheet->SetVector(Names().cameraRight, Shaders::Vector4f{right.x, right.y, right.z, 0}, false);
        sheet->SetVector(Names().cameraUp, Shaders::Vector4f{up.x, up.y, up.z, 0}, false);
        sheet->ComputeHash();
        Material* material = GetMaterial(mode);
        // Placed after the sheet is filled, so GetProperties has this render's values even when no
        // list is given.
        if (list == nullptr || material == nullptr)
            continue;
        Matrix4x4f matrix;
        matrix.SetTranslate(m_Position);
        for (auto& [key, patch] : m_Patches[mode])
        {
            if (!patch.visible)
                continue;
            MeshIntermediateRenderer* r = MeshIntermediateRenderer::Create(matrix, FindObjectOfType<Mesh>(patch.mesh), material->GetInstanceID(),
                                                                           layer, 0, true, 0, list);
            if (r == nullptr)
                continue;
            r->SetPropertyBlock(*sheet);
            // Two 16-bit indices share one word, the static one in the low half. 0xFFFF stands for
            // none and becomes -1: 0xFFFF0003 gives 3 and -1, and the default 0xFFFFFFFF gives -1
            // for both.
            const uint16_t statics = uint16_t(m_LightmapIndices & 0xFFFF), dynamics = uint16_t(m_LightmapIndices >> 16);
            r->SetLightmapIndex(statics == 0xFFFF ? -1 : statics, 0);
            r->SetLightmapIndex(dynamics == 0xFFFF ? -1 : dynamics, 1);
            r->SetLightmapScaleOffset(0, m_LightmapST[0]);
            r->SetLightmapScaleOffset(1, m_LightmapST[1]);
        }
    }

    // Evicts the entries this render did not stamp, in the skipped mode 0 as well. Without collect
    // they stay cached until DropDirtyPatches or DropAllPatches removes them.
    if (collect)
        for (auto& patches : m_Patches)
            for (auto it = patches.begin(); it != patches.end();)
            {
                if (it->second.lastUsed < m_RenderCounter)
                {
                    DropPatch(it->second);
                    it = patches.erase(it);
                }
                else
                    ++it;
            }
}
