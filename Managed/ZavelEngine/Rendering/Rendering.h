// The rendering share of the managed engine API: shaders and materials, meshes and their filter,
// renderers, textures and render textures, the scene's render settings. Every operation on
// engine state is one internal call; the camera's members live with the camera (Input).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
struct Texture;
struct Camera;

struct Shader : Object
{
    VANTIX_OBJECT(Shader);

    static int32_t PropertyToID(Vantix::StringRef name);
    // Global keywords and colours, seen by every material that does not set its own.
    static void EnableKeyword(Vantix::StringRef keyword);
    static void DisableKeyword(Vantix::StringRef keyword);
    static void SetGlobalColor(int32_t nameID, Color color);
    // Vectors travel as the colour of the same id.
    static void SetGlobalVector(int32_t nameID, Vector4 vec) { SetGlobalColor(nameID, Color(vec.x, vec.y, vec.z, vec.w)); }
    // The shader of that name in the build, or null.
    static Ref<Shader> Find(Vantix::StringRef name);
    bool get_isSupported();
    // The shader asks not to be batched.
    bool get_disableBatching();
    int32_t get_maximumLOD();
    void set_maximumLOD(int32_t value);
    static int32_t get_globalMaximumLOD();
    static void set_globalMaximumLOD(int32_t value);
};

struct Material : Object
{
    VANTIX_OBJECT(Material);

    // new Material(shader) / new Material(source): the engine object is made and bound here.
    static Ref<Material> Create(Ref<Shader> shader);
    static Ref<Material> CreateCopy(Ref<Material> source);

    Ref<Shader> get_shader();
    void set_shader(Ref<Shader> value);
    // The "_Color" property.
    Color get_color() { return GetColor(ColorName()); }
    void set_color(Color value) { SetColor(ColorName(), value); }
    // The "_MainTex" property.
    Ref<Texture> get_mainTexture() { return GetTexture(MainTexName()); }
    void set_mainTexture(Ref<Texture> value) { SetTexture(MainTexName(), value); }

    // Every by-name member asks the engine for the name's property id afresh (nothing is cached
    // here), then uses the by-id member. A null name has id -1, which reaches nothing.
    void SetColor(Vantix::StringRef name, Color value) { SetColor(Shader::PropertyToID(name), value); }
    Color GetColor(Vantix::StringRef name) { return GetColor(Shader::PropertyToID(name)); }
    void SetFloat(Vantix::StringRef name, float value) { SetFloat(Shader::PropertyToID(name), value); }
    float GetFloat(Vantix::StringRef name) { return GetFloat(Shader::PropertyToID(name)); }
    void SetTexture(Vantix::StringRef name, Ref<Texture> value) { SetTexture(Shader::PropertyToID(name), value); }
    Ref<Texture> GetTexture(Vantix::StringRef name) { return GetTexture(Shader::PropertyToID(name)); }
    bool HasProperty(Vantix::StringRef name) { return HasProperty(Shader::PropertyToID(name)); }
    // Vectors share the colours' storage, component for component.
    void SetVector(Vantix::StringRef name, Vector4 value) { SetColor(name, Color(value.x, value.y, value.z, value.w)); }
    Vector4 GetVector(Vantix::StringRef name)
    {
        const Color c = GetColor(name);
        return Vector4(c.r, c.g, c.b, c.a);
    }
    void SetFloatByName(Vantix::StringRef name, float value) { SetFloat(name, value); }
    // Integer properties are float properties.
    void SetInt(Vantix::StringRef name, int32_t value) { SetFloatByName(name, static_cast<float>(value)); }
    void SetMatrix(Vantix::StringRef name, const Matrix4x4& value) { SetMatrix(Shader::PropertyToID(name), value); }

    // By property id (Shader.PropertyToID); -1, the id of no name, reads as absent and zero.
    void SetColor(int32_t nameID, Color value);
    Color GetColor(int32_t nameID);
    void SetFloat(int32_t nameID, float value);
    float GetFloat(int32_t nameID);
    void SetVector(int32_t nameID, Vector4 value) { SetColor(nameID, Color(value.x, value.y, value.z, value.w)); }
    Vector4 GetVector(int32_t nameID)
    {
        const Color c = GetColor(nameID);
        return Vector4(c.r, c.g, c.b, c.a);
    }
    void SetTexture(int32_t nameID, Ref<Texture> value);
    Ref<Texture> GetTexture(int32_t nameID);
    bool HasProperty(int32_t nameID);
    void SetMatrix(int32_t nameID, const Matrix4x4& value);
    Vantix::StringRef GetTag(Vantix::StringRef tag, bool searchFallbacks, Vantix::StringRef defaultValue);
    // The tag's value, or the empty string (never null) when the shader has no such tag.
    Vantix::StringRef GetTagWithDefault(Vantix::StringRef tag, bool searchFallbacks);
    void Lerp(Ref<Material> start, Ref<Material> end, float t);
    int32_t get_passCount();
    int32_t get_renderQueue();
    void set_renderQueue(int32_t value);
    void EnableKeyword(Vantix::StringRef keyword);
    void DisableKeyword(Vantix::StringRef keyword);
    // A new array of the enabled keywords' names.
    Vantix::ArrayRef<Vantix::StringRef> get_shaderKeywords();
    void set_shaderKeywords(Vantix::ArrayRef<Vantix::StringRef> value);

private:
    static Vantix::StringRef ColorName();
    static Vantix::StringRef MainTexName();
};

struct Mesh : Object
{
    VANTIX_OBJECT(Mesh);

    // new Mesh(): an empty, readable mesh.
    static Ref<Mesh> Create();

    void Clear(bool keepVertexLayout = true);
    int32_t get_vertexCount();
    int32_t get_subMeshCount();
    Vantix::ArrayRef<Vector3> get_vertices();
    void set_vertices(Vantix::ArrayRef<Vector3> value);
    Vantix::ArrayRef<Vector3> get_normals();
    void set_normals(Vantix::ArrayRef<Vector3> value);
    Vantix::ArrayRef<Vector2> get_uv();
    void set_uv(Vantix::ArrayRef<Vector2> value);
    Vantix::ArrayRef<int32_t> get_triangles();
    void set_triangles(Vantix::ArrayRef<int32_t> value);
    Vantix::ArrayRef<Vector2> get_uv2();
    Vantix::ArrayRef<Vector4> get_tangents();
    Vantix::ArrayRef<Color32> get_colors32();
    Vantix::ArrayRef<int32_t> GetIndices(int32_t submesh);
    // The list forms: the engine reads the list's items up to its count.
    void SetVerticesInternal(Vantix::ListRef<Vector3> values);
    void SetNormalsInternal(Vantix::ListRef<Vector3> values);
    void SetTangentsInternal(Vantix::ListRef<Vector4> values);
    void SetColors32Internal(Vantix::ListRef<Color32> values);
    void SetUVsFromList(int32_t channel, Vantix::ListRef<Vector2> values);
    void SetTrianglesInternal(Vantix::ListRef<int32_t> values, int32_t submesh);
    Bounds get_bounds();
    void set_bounds(Bounds value);
    void RecalculateNormals();
    void RecalculateBounds();
    // Reorders the mesh's data for the device; this engine leaves the mesh as it is.
    void Optimize();
    void MarkDynamic();
    bool get_canAccess();
};

struct MeshFilter : Component
{
    VANTIX_OBJECT(MeshFilter);
    Ref<Mesh> get_sharedMesh();
    void set_sharedMesh(Ref<Mesh> value);
    // The mesh of this filter: the shared one (a mesh built from code is already its own).
    Ref<Mesh> get_mesh() { return get_sharedMesh(); }
    void set_mesh(Ref<Mesh> value) { set_sharedMesh(value); }
};

struct Renderer : Component
{
    VANTIX_OBJECT(Renderer);

    bool get_enabled();
    void set_enabled(bool value);
    // The first slot's material, shared with every renderer that uses it.
    Ref<Material> get_sharedMaterial();
    void set_sharedMaterial(Ref<Material> value);
    // The first slot's material owned by this renderer: a copy is made on first use.
    Ref<Material> get_material();
    void set_material(Ref<Material> value);
    void set_materials(Vantix::ArrayRef<Ref<Material>> value);
    void set_shadowCastingMode(int32_t value);
    void set_receiveShadows(bool value);
    int32_t get_sortingLayerID();
    void set_sortingLayerID(int32_t value);
    int32_t get_sortingOrder();
    void set_sortingOrder(int32_t value); // kept in 16 bits
    Vantix::ArrayRef<Ref<Material>> get_sharedMaterials();
    void set_sharedMaterials(Vantix::ArrayRef<Ref<Material>> value);
    Vantix::ArrayRef<Ref<Material>> get_materials();
    // World-space bounds.
    Bounds get_bounds();
    bool get_isVisible();

    // Static batching's share.
    int32_t get_staticBatchIndex();
    void SetSubsetIndex(int32_t index, int32_t subMeshIndex);
    void set_staticBatchRootTransform(Ref<Transform> value);
    int32_t get_lightmapIndex();
    Vector4 get_lightmapScaleOffset();
    Vector4 get_realtimeLightmapScaleOffset();
};

struct MeshRenderer : Renderer
{
    VANTIX_OBJECT(MeshRenderer);
    Ref<Mesh> get_additionalVertexStreams();
    void set_additionalVertexStreams(Ref<Mesh> value);
};

// The size setters of a plain texture refuse: only render textures take a new size.
struct Texture : Object
{
    VANTIX_OBJECT(Texture);
    VANTIX_VIRTUAL(int32_t, get_width, ());
    VANTIX_VIRTUAL(void, set_width, (int32_t value));
    VANTIX_VIRTUAL(int32_t, get_height, ());
    VANTIX_VIRTUAL(void, set_height, (int32_t value));
};

enum class TextureFormat : int32_t
{
    Alpha8 = 1,
    ARGB4444 = 2,
    RGB24 = 3,
    RGBA32 = 4,
    ARGB32 = 5,
};

struct Texture2D : Texture
{
    VANTIX_OBJECT(Texture2D);

    // new Texture2D(width, height[, format, mipmap, linear])
    static Ref<Texture2D> Create(int32_t width, int32_t height, TextureFormat format = TextureFormat::ARGB32, bool mipmap = true,
                                 bool linear = false);
    static Ref<Texture2D> get_whiteTexture();

    void SetPixel(int32_t x, int32_t y, Color color);
    Color GetPixel(int32_t x, int32_t y);
    Color GetPixelBilinear(float u, float v);
    void SetPixels(Vantix::ArrayRef<Color> colors, int32_t mipLevel = 0);
    void SetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, Vantix::ArrayRef<Color> colors, int32_t mipLevel = 0);
    Vantix::ArrayRef<Color> GetPixels(int32_t mipLevel = 0);
    Vantix::ArrayRef<Color> GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mipLevel = 0);
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    // Copies the source rectangle of the active render target (bottom-left origin) to
    // (destX, destY) of the first image; Apply uploads it.
    void ReadPixels(Rect source, int32_t destX, int32_t destY, bool recalculateMipMaps = true);
    bool LoadImage(Vantix::ArrayRef<uint8_t> data, bool markNonReadable = false);
    // Every pixel of a mip level as 8-bit colours.
    void SetPixels32(Vantix::ArrayRef<Color32> colors, int32_t mipLevel = 0);
    Vantix::ArrayRef<Color32> GetPixels32(int32_t mipLevel = 0);
};

struct RenderTexture : Texture
{
    VANTIX_OBJECT(RenderTexture);

    // new RenderTexture(width, height, depth): the default colour format, read and written as
    // sRGB exactly when the active colour space is linear.
    static Ref<RenderTexture> Create(int32_t width, int32_t height, int32_t depth);
    VANTIX_OVERRIDE(int32_t, get_width, ());
    VANTIX_OVERRIDE(void, set_width, (int32_t value));
    VANTIX_OVERRIDE(int32_t, get_height, ());
    VANTIX_OVERRIDE(void, set_height, (int32_t value));
    void set_depth(int32_t bits);
    void set_format(int32_t format);
    // Kept for the managed interface: render textures are made at the size asked for.
    void set_isPowerOfTwo(bool value);
    // The render target drawing goes to; null is the screen.
    static Ref<RenderTexture> get_active();
    static void set_active(Ref<RenderTexture> value);
};

// Draws not backed by a renderer component: each lives for the current frame (or for the one
// camera given) and is culled, lit and sorted like a renderer.
struct Graphics : System::Object
{
    VANTIX_OBJECT(Graphics);
    static void DrawMesh(Ref<Mesh> mesh, Vector3 position, Quaternion rotation, Ref<Material> material, int32_t layer,
                         Ref<Camera> camera = nullptr, int32_t subMeshIndex = 0);
    static void DrawMesh(Ref<Mesh> mesh, Matrix4x4 matrix, Ref<Material> material, int32_t layer, Ref<Camera> camera = nullptr,
                         int32_t subMeshIndex = 0, bool castShadows = true, bool receiveShadows = true);
    // Draws source over the whole of dest (null: the screen) with the material's passes (-1:
    // all), or copies it without a material.
    static void Blit(Ref<Texture> source, Ref<RenderTexture> dest);
    static void Blit(Ref<Texture> source, Ref<RenderTexture> dest, Ref<Material> mat, int32_t pass = -1);
};

// One mesh of a static batch (108 bytes, read by the engine as it stands).
struct MeshSubsetCombineUtility_MeshInstance
{
    VANTIX_STRUCT(MeshSubsetCombineUtility_MeshInstance);
    VANTIX_FIELD(int32_t, meshInstanceID) = 0;
    VANTIX_FIELD(int32_t, rendererInstanceID) = 0;
    VANTIX_FIELD(int32_t, additionalStreamsMeshID) = 0;
    VANTIX_FIELD(Matrix4x4, transform);
    VANTIX_FIELD(Vector4, lightmapScaleOffset);
    VANTIX_FIELD(Vector4, realtimeLightmapScaleOffset);
};
static_assert(sizeof(MeshSubsetCombineUtility_MeshInstance) == 108, "read by the engine");
// One sub-mesh of a static batch (80 bytes).
struct MeshSubsetCombineUtility_SubMeshInstance
{
    VANTIX_STRUCT(MeshSubsetCombineUtility_SubMeshInstance);
    VANTIX_FIELD(int32_t, meshInstanceID) = 0;
    VANTIX_FIELD(int32_t, vertexOffset) = 0;
    VANTIX_FIELD(int32_t, gameObjectInstanceID) = 0;
    VANTIX_FIELD(int32_t, subMeshIndex) = 0;
    VANTIX_FIELD(Matrix4x4, transform);
};
static_assert(sizeof(MeshSubsetCombineUtility_SubMeshInstance) == 80, "read by the engine");

// Static batching: the meshes of objects that never move are merged into shared meshes, each
// renderer keeping its own sub-meshes of the merged one.
struct StaticBatchingUtility : System::Object
{
    VANTIX_OBJECT(StaticBatchingUtility);
    static void Combine(Vantix::ArrayRef<Ref<GameObject>> gos, Ref<GameObject> staticBatchRoot);
    static Ref<Mesh> InternalCombineVertices(Vantix::ArrayRef<MeshSubsetCombineUtility_MeshInstance> meshes, Vantix::StringRef meshName);
    static void InternalCombineIndices(Vantix::ArrayRef<MeshSubsetCombineUtility_SubMeshInstance> subMeshes, Ref<Mesh> combinedMesh);
};

struct StaticBatchCombiner : System::Object
{
    VANTIX_OBJECT(StaticBatchCombiner);
    static constexpr int32_t kMaxVerticesInBatch = 64000;
    static void Combine(Vantix::ArrayRef<Ref<GameObject>> gos, Ref<GameObject> staticBatchRoot, bool isEditorPostprocessScene);
    static void MakeBatch(Vantix::ListRef<MeshSubsetCombineUtility_MeshInstance> meshes,
                          Vantix::ListRef<MeshSubsetCombineUtility_SubMeshInstance> subsets, Vantix::ListRef<Ref<GameObject>> subsetGOs,
                          Ref<Transform> staticBatchRootTransform, int32_t batchIndex);
    static Ref<Renderer> GetRenderer(Ref<GameObject> go);
    static int32_t GetMaterialId(Ref<Renderer> renderer);
    static int32_t GetLightmapIndex(Ref<Renderer> renderer);
    static bool DisablesBatching(Ref<Material> material);
    // Material first, then lightmap: objects that can share a batch end up next to each other.
    static int32_t CompareForBatching(Ref<GameObject> a, Ref<GameObject> b);
};

// Orders the objects of a static batch (no fields): material first, then lightmap.
struct StaticBatchCombiner_BatchOrderComparer : System::Object
{
    VANTIX_OBJECT(StaticBatchCombiner_BatchOrderComparer);
    int32_t Compare(Ref<GameObject> a, Ref<GameObject> b) { return StaticBatchCombiner::CompareForBatching(a, b); }
};

// The record of one sphere's change (8 bytes, written by the engine). The state bytes come
// through unchanged: bit 7 is visibility, the low bits the distance band.
struct CullingGroupStateEvent
{
    VANTIX_STRUCT(CullingGroupStateEvent);
    VANTIX_FIELD(int32_t, index) = 0;
    VANTIX_FIELD(uint8_t, previousState) = 0;
    VANTIX_FIELD(uint8_t, currentState) = 0;
    VANTIX_FIELD(uint8_t, reserved0) = 0;
    VANTIX_FIELD(uint8_t, reserved1) = 0;

    int32_t get_index() const { return index; }
    bool get_isVisible() const { return (currentState & 0x80) != 0; }
    bool get_wasVisible() const { return (previousState & 0x80) != 0; }
    bool get_hasBecomeVisible() const { return get_isVisible() && !get_wasVisible(); }
    bool get_hasBecomeInvisible() const { return !get_isVisible() && get_wasVisible(); }
    int32_t get_currentDistance() const { return currentState & 0x7F; }
    int32_t get_previousDistance() const { return previousState & 0x7F; }
};
static_assert(sizeof(CullingGroupStateEvent) == 8, "written by the engine");

struct BoundingSphere
{
    VANTIX_STRUCT(BoundingSphere);
    VANTIX_FIELD(Vector3, position);
    VANTIX_FIELD(float, radius) = 0;
    BoundingSphere() = default;
    BoundingSphere(Vector3 p, float r) : position(p), radius(r) {}
};

// Spheres whose visibility to one camera the engine works out while it culls that camera; each
// change reaches onStateChanged. Dispose it on the main thread when done.
struct CullingGroup : System::Object
{
    VANTIX_OBJECT(CullingGroup);
    using StateChangedCallback = Vantix::DelegateRef<void(CullingGroupStateEvent)>;
    VANTIX_FIELD(intptr_t, nativeGroup, Vantix::kFieldPrivate) = 0; // the engine's group; 0 once disposed
    VANTIX_FIELD(StateChangedCallback, onStateChanged);

    // new CullingGroup()
    static Ref<CullingGroup> Create();
    void Dispose();
    void Finalize();
    void SetBoundingSpheres(Vantix::ArrayRef<BoundingSphere> spheres);
    void SetBoundingSphereCount(int32_t count);
    void set_targetCamera(Ref<Camera> camera);
    // Called by the engine with the records of this group's changes.
    void SendEvents(intptr_t eventsPtr, int32_t count);

private:
    void FinalizerFailure();
};

// On a script's OnRenderImage: the filter runs after opaque geometry, before transparent.
struct ImageEffectOpaque : System::Attribute
{
    VANTIX_OBJECT(ImageEffectOpaque);
};
// On a script's OnRenderImage: the filter turns a high-range image into a displayable one.
struct ImageEffectTransformsToLDR : System::Attribute
{
    VANTIX_OBJECT(ImageEffectTransformsToLDR);
};

// On a camera's object: the camera draws lens flares.
struct FlareLayer : Behaviour
{
    VANTIX_OBJECT(FlareLayer);
};

// A camera's own sky, drawn instead of the scene's.
struct Skybox : Behaviour
{
    VANTIX_OBJECT(Skybox);
    Ref<Material> get_material();
    void set_material(Ref<Material> value);
};

struct RenderSettings : Object
{
    VANTIX_OBJECT(RenderSettings);
    static Color get_fogColor();
    static void set_fogColor(Color value);
    static float get_fogStartDistance();
    static void set_fogStartDistance(float value);
    static float get_fogEndDistance();
    static void set_fogEndDistance(float value);
    static Color get_ambientLight();
    static void set_ambientLight(Color value);
};

// A sorting layer of renderers and canvases: a value holding the layer's unique id.
struct SortingLayer
{
    VANTIX_STRUCT(SortingLayer);
    VANTIX_FIELD(int32_t, m_Id, Vantix::kFieldPrivate) = 0;
    int32_t get_id() const { return m_Id; }
    // The order of the layer with that unique id: below 0 before the default layer (0 for it
    // and for an unknown id).
    static int32_t GetLayerValueFromID(int32_t id);
};
static_assert(sizeof(SortingLayer) == 4, "one int32");

struct GL : System::Object
{
    VANTIX_OBJECT(GL);
    // Inverted culling draws the faces that point away (mirror rendering).
    static bool get_invertCulling();
    static void set_invertCulling(bool value);
};

// Gizmos draw only in an editor: on a player the calls return at once.
struct Gizmos : System::Object
{
    VANTIX_OBJECT(Gizmos);
    static void DrawLine(Vector3 from, Vector3 to);
    static void DrawSphere(Vector3 center, float radius);
    static void DrawWireCube(Vector3 center, Vector3 size);
    static void DrawCube(Vector3 center, Vector3 size);
    static void set_color(Color value);
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::TextureFormat, "ZavelEngine.dll", "ZavelEngine", "TextureFormat", Alpha8, ARGB4444, RGB24, RGBA32, ARGB32);
