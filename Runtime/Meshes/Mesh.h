// The geometry asset (class 43). Its vertices, indices, submeshes, bind poses and skin live in a
// shared copy-on-write block (SharedMeshData); its device buffers in a second block
// (SharedMeshRenderingData). Changes set state bits that drive the next upload and are
// announced to the components that hold the mesh. Main thread only, except readers of blocks
// they acquired.
#pragma once

#include <string>

#include "Runtime/Meshes/MeshIntermediateLink.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Objects/NamedObject.h"

class Mesh;
class SharedMeshRenderingData;
struct GfxBuffer;
class GfxDevice;
struct NativeMessage;
struct MeshBuffers;

// A node of a mesh's user list, embedded in the user. Circular lists with the head in the mesh.
struct MeshUserNode
{
    MeshUserNode* prev = nullptr;
    MeshUserNode* next = nullptr;
    Object* user = nullptr;
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

// Physics handles of the cooked collision meshes of one mesh.
struct MeshCollisionCache
{
    void* convexMesh = nullptr;
    void* triangleMesh = nullptr;
    bool stale = false;

    void MarkStale()
    {
        if (convexMesh != nullptr || triangleMesh != nullptr)
            stale = true;
    }
    void Release();
    // The cached mesh, cooked from `mesh` with the identity transform when none is cached (a
    // failed cook is tried again at the next request).
    void* GetConvexMesh(Mesh& mesh);
    void* GetTriangleMesh(Mesh& mesh);
    // On the loading thread: cooks what the mesh's usage flags ask for (4 triangles, 2 convex).
    void Precook(Mesh& mesh);
    // The baked bytes stored with the asset, when present, become the cached meshes.
    void ReadBaked(const dynamic_array<uint8_t>& convex, const dynamic_array<uint8_t>& triangles);
};

// Physics side of collision cooking, installed by the physics module at start-up.
struct MeshCollisionHooks
{
    // kind 0 triangle mesh, 1 convex mesh; null on failure.
    void* (*cookMesh)(Mesh& mesh, int kind, const Matrix4x4f& transform, int options) = nullptr;
    void* (*createFromBaked)(int kind, const uint8_t* bytes, size_t count) = nullptr;
    void (*releaseTriangleMesh)(void* handle) = nullptr;
    void (*releaseConvexMesh)(void* handle) = nullptr;
    // The mesh's positions or indices changed, or the mesh goes away.
    void (*geometryChanged)(InstanceID mesh) = nullptr;
};
void SetMeshCollisionHooks(const MeshCollisionHooks* hooks);
const MeshCollisionHooks* GetMeshCollisionHooks();

enum MeshStateBits
{
    kMeshVerticesDirty = 1 << 0,
    kMeshIndicesDirty = 1 << 1,
    kMeshDynamic = 1 << 2,
    kMeshStreamingHint = 1 << 3,
    kMeshColorsInDeviceOrder = 1 << 4,
};

enum SetTrianglesOptions
{
    kSetTrianglesSource16Bit = 1,
    kSetTrianglesMarkCollisionStale = 4,
    kSetTrianglesOnlyResize = 8,
    kSetTrianglesWholeMesh = 0x10,
    kSetTrianglesSkipBounds = 0x20,
};

// A copy of the vertex layout and the place of the vertex bytes, for readers that walk the
// vertices without the mesh (dynamic batching). The bytes stay the mesh's.
struct VertexLayoutSnapshot
{
    ChannelInfo channels[kShaderChannelCount];
    StreamInfo streams[kMaxMeshStreams];
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    uint32_t vertexCount = 0;
};

class Mesh : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Mesh, NamedObject, 43)
public:
    explicit Mesh(MemLabelId label = kMemBaseObject);
    ~Mesh() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void PostLoadThreaded() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // ---- Sharing and change tracking
    void UnshareMeshData();
    SharedMeshData* AcquireSharedMeshData()
    {
        m_SharedData->AddRef();
        return m_SharedData;
    }
    SharedMeshRenderingData* AcquireRenderingData();
    SharedMeshData& GetSharedData() { return *m_SharedData; }
    const SharedMeshData& GetSharedData() const { return *m_SharedData; }
    SharedMeshRenderingData* GetRenderingData() const { return m_RenderingData; }
    void UnshareRenderingData();
    void SetChannelsDirty(uint32_t channelMask, bool indices);
    void NotifyObjectUsers(const NativeMessage& message);
    void NotifyBoundsChanged();
    uint8_t GetStateBits() const { return m_StateBits; }
    void SetStateBits(uint8_t bits) { m_StateBits = bits; }
    // Vertex colours between the order the device reads and the stored order (r, g, b, a bytes);
    // the two are the same on every device here, so each colour is written back as it is.
    void SetColorsToStoredOrder();
    void SetColorsToDeviceOrder();

    // ---- Users
    void AddObjectUser(MeshUserNode& node);
    // Unlinks the node from any list and appends it to this mesh's intermediate renderers.
    void AddIntermediateUser(MeshIntermediateNode& node);
    MeshIntermediateNode& GetIntermediateRenderers() { return m_IntermediateUsers; }
    // Mode 1: every node's OnMeshChanged; mode 0: every node's OnMeshDestroyed; other modes do
    // nothing. The list is left as it is (a node may unlink itself while it is told).
    static void NotifyIntermediateRenderers(MeshIntermediateNode& list, int mode);
    size_t CountObjectUsers() const;

    // ---- Bounds
    void RecalculateBoundsNoNotify();
    void RecalculateBounds();
    void RecalculateSubMeshBounds(size_t index);
    void RecalculateSubMeshVertexRange(size_t index);
    void SetBounds(const AABB& bounds);
    const AABB& GetBounds() const { return m_LocalAABB; }

    // ---- Queries
    size_t GetSubMeshCount() const { return m_SharedData->m_SubMeshes.size(); }
    const SubMesh& GetSubMesh(size_t i) const { return m_SharedData->m_SubMeshes[i]; }
    // Null when the index buffer is empty or the submesh's indices do not all lie inside it.
    const uint16_t* GetSubMeshIndexData(size_t index) const;
    int GetPrimitiveCount() const;
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    uint32_t GetVertexCount() const { return m_SharedData->m_VertexData.GetVertexCount(); }
    uint32_t GetChannelMask() const { return m_SharedData->m_VertexData.GetChannelMask(); }
    const VertexData& GetVertexData() const { return m_SharedData->m_VertexData; }
    VertexData& GetVertexDataForWriting() { return m_SharedData->m_VertexData; }
    uint32_t GetMeshID() const { return m_MeshID; }
    void GetVertexLayoutSnapshot(VertexLayoutSnapshot& out) const;
    // Positions as a packed array (the stream itself when it is packed, else a copy kept until
    // the positions change); null without a float position channel.
    const Vector3f* GetPackedPositions();
    void SwapIndexBytes();

    template<class T>
    StrideIterator<T> GetChannelIterator(int channel, int format, int minDimension) const
    {
        const ChannelInfo& c = GetVertexData().GetChannel(channel);
        if (c.format != format || c.dimension < minDimension || c.dimension == 0)
            return StrideIterator<T>();
        return GetVertexData().MakeStrideIterator<T>(channel);
    }
    // One past the last vertex, under the same checks.
    template<class T>
    StrideIterator<T> GetChannelEndIterator(int channel, int format, int minDimension) const
    {
        const ChannelInfo& c = GetVertexData().GetChannel(channel);
        if (c.format != format || c.dimension < minDimension || c.dimension == 0)
            return StrideIterator<T>();
        return GetVertexData().MakeStrideIterator<T>(channel, GetVertexCount());
    }

    // ---- Vertex layout
    void ResizeVertices(uint32_t count, uint32_t channelMask);
    void ResizeVertexData(uint32_t count, uint32_t channelMask, uint32_t reformat, const ChannelFormat* formats,
                          const StreamLayout& layout);
    StreamLayout GetStreamLayoutForResize() const;
    void RemoveChannel(int channel);
    // Widens formats the device cannot read (half floats without support, signed bytes).
    void ConvertFormatsForDevice(bool deviceHasHalf, bool deviceHasSignedBytes);

    // ---- Editing (the mesh is the receiver; counts are element counts)
    bool SetVertices(const Vector3f* positions, size_t count);
    bool SetNormals(const Vector3f* normals, size_t count);
    bool SetTangents(const float* tangents, size_t count);
    bool SetUVs(int set, const float* values, int components, size_t count);
    bool SetColors32(const uint32_t* colors, size_t count);
    void GetVertices(Vector3f* out) const;
    // Colours as bytes r, g, b, a (or four floats), coordinates of set k with `components` floats
    // per vertex, converted from the stored format; `out` holds vertex-count entries. False when
    // the channel is absent.
    bool GetColors32(uint32_t* out) const;
    bool GetColors(float* out) const;
    bool GetUVs(int set, float* out, int components) const;
    // Normals as three floats and tangents as four, converted from the stored format (a loaded
    // mesh may keep half floats on a device that reads them); false when the channel is absent.
    bool GetNormals(Vector3f* out) const;
    bool GetTangents(float* out) const;
    // The destination takes the source's geometry under the matrix (text meshes).
    static void CopyTransformed(Mesh& destination, const Mesh& source, const Matrix4x4f& matrix);
    bool SetTriangles(const void* indices, size_t count, size_t submesh, int topology, int options);
    bool SetIndices32(const uint32_t* indices, size_t count, size_t submesh, int topology)
    {
        return SetTriangles(indices, count, submesh, topology, kSetTrianglesMarkCollisionStale);
    }
    bool SetIndices16(const uint16_t* indices, size_t count, size_t submesh, int topology)
    {
        return SetTriangles(indices, count, submesh, topology, kSetTrianglesMarkCollisionStale | kSetTrianglesSource16Bit);
    }
    void SetSubMeshCount(size_t count, bool recalculateBounds = true);
    // Appends every submesh (or one) as a triangle list.
    void GetTriangles(dynamic_array<uint32_t>& out) const;
    void GetTriangles(dynamic_array<uint32_t>& out, size_t submesh) const;
    void GetIndices(dynamic_array<uint32_t>& out, size_t submesh) const;
    // Appends the sub-mesh as a triangle list (errors for lines and points, or past the list).
    void AppendSubMeshTriangles(dynamic_array<uint32_t>& out, size_t submesh) const;
    static void SubMeshToTriangles(const uint16_t* indices, uint32_t count, int topology, dynamic_array<uint32_t>& out);
    static void QuadsToTriangles(const uint16_t* quads, uint32_t count, dynamic_array<uint32_t>& out);
    void Clear(bool keepVertexLayout);
    // Area-weighted normals from every triangle submesh (lines and points add nothing).
    void RecalculateNormals();
    void MarkDynamic() { m_StateBits |= kMeshDynamic; }

    // ---- Skin and blend shapes
    BlendShapeData& GetBlendShapes() { return m_Shapes; }
    const BlendShapeData& GetBlendShapes() const { return m_Shapes; }
    dynamic_array<uint32_t>& GetBoneNameHashes() { return m_BoneNameHashes; }
    uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    void SetRootBoneNameHash(uint32_t hash) { m_RootBoneNameHash = hash; }
    bool CheckBoneIndices(int boneCount);
    const dynamic_array<MinMaxAABB>& GetCachedBonesBounds();
    // Grows each bone's box (already sized to the bind poses, bone indices checked) by the
    // vertices it influences in bind-pose space, blend-shape extremes included.
    void ComputeBonesBounds();
    void ClearDerivedSkinData();

    // ---- Device side (MeshUpload.cpp)
    void UploadMeshData(bool markNoLongerReadable);
    void UploadBuffers();
    bool GetMeshBuffers(MeshBuffers& buffers, uint32_t requestedChannels, Mesh* additional, bool append);
    GfxBuffer* GetSkinBuffer(int bonesPerVertex);
    void ReleaseSkinBuffers();
    // Buffers made by another device than the current one are given up and made again here.
    void MoveBuffersToCurrentDevice();
    // (topology, firstByte, indexCount, base vertex, firstVertex, vertexCount, last word).
    void GetSubMeshDrawRange(size_t submesh, bool hullOrDomainActive, uint32_t out[7]) const;
    // The same words of a sub-mesh record held apart from its mesh (a queued node's copy).
    static void GetSubMeshDrawRange(const SubMesh& sm, bool hullOrDomainActive, uint32_t out[7]);
    // The same as the device draws it; false when the sub-mesh has neither indices nor vertices.
    bool GetSubMeshDrawBuffersRange(size_t submesh, bool hullOrDomainActive, DrawBuffersRange& range) const;

    // ---- Collision data
    void* GetConvexCollisionMesh();
    void* GetTriangleCollisionMesh();
    MeshCollisionCache& GetCollisionCache() { return m_CollisionCache; }
    int GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int flags) { m_MeshUsageFlags = flags; }

    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t level) { m_MeshCompression = level; }
    bool GetKeepVertices() const { return m_KeepVertices; }
    bool GetKeepIndices() const { return m_KeepIndices; }
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }

    // Checks everything a reader trusts: layout against data size, index data against submeshes
    // and vertex count, skin and blend-shape ranges. `error` names the first fault.
    bool ValidateGeometry(std::string& error) const;
    // Leaves the geometry of a new mesh (one empty submesh, no vertices), keeping name and flags.
    void ResetGeometry();

    // Test and upload hook: the mesh-id table of live meshes.
    static void ResetMeshIDsForTests();

private:
    // Makes the sub-mesh's range n indices long (zero bytes added at its end, or bytes dropped
    // from its start), packs the later sub-meshes after it; returns where its indices start.
    uint16_t* ResizeSubMeshIndexRange(size_t submesh, size_t n, int topology);
    template<class TransferFunction> bool TransferOldVertexArrays(TransferFunction& transfer, std::string& why);
    void ReadBakedCollision(const dynamic_array<uint8_t>& convex, const dynamic_array<uint8_t>& triangles);
    void FinishRead(bool ok, const char* why);
    // Tells the intermediate renderers the mesh goes, then detaches them all.
    void DetachIntermediateRenderers();
    void GiveUpForeignBuffers(GfxDevice& device);

    SharedMeshData* m_SharedData = nullptr;
    SharedMeshRenderingData* m_RenderingData = nullptr;
    uint8_t m_MeshCompression = 0;
    bool m_IsReadable = true;
    bool m_KeepVertices = false;
    bool m_KeepIndices = false;
    uint8_t m_StateBits = kMeshVerticesDirty | kMeshIndicesDirty;
    AABB m_LocalAABB;
    BlendShapeData m_Shapes;
    dynamic_array<uint32_t> m_BoneNameHashes{kMemGeometry};
    dynamic_array<MinMaxAABB> m_CachedBonesBounds{kMemGeometry};
    dynamic_array<Vector3f> m_PackedPositions{kMemGeometry};
    uint32_t m_RootBoneNameHash = 0;
    int32_t m_MaxBoneIndex = -1;
    GfxBuffer* m_SkinBuffers[3] = {nullptr, nullptr, nullptr};
    uint64_t m_SkinDeviceSerial = 0; // the device that made the skin buffers
    MeshCollisionCache m_CollisionCache;
    int32_t m_MeshUsageFlags = 0;
    uint32_t m_MeshID = 0;
    MeshUserNode m_Users;
    MeshIntermediateNode m_IntermediateUsers;
};

// Primitive count of n indices of a topology (integer division).
int PrimitiveCountForTopology(int topology, uint32_t indexCount);
