// The device side of a mesh: index buffer, up to four vertex stream buffers and the vertex
// layout, in a reference-counted block that renderers and the render thread hold while they
// draw. Copies share the buffer handles; only the owning mesh deletes them, through the device
// that made them.
#pragma once

#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Meshes/VertexData.h"

struct VertexDeclaration;
class GfxDevice;
class VertexLayout;

struct MeshStreamEntry
{
    GfxBuffer* buffer = nullptr;
    uint32_t stride = 0;
};

class SharedMeshRenderingData : public ThreadSharedObject
{
public:
    static SharedMeshRenderingData* Create();
    static SharedMeshRenderingData* Clone(const SharedMeshRenderingData& other);
    void Release() { ThreadSharedObject::Release(kMemVertexData); }

    void ReleaseVertexBuffer(int stream);
    void ReleaseIndexBuffer();
    void CreateIndexBuffer();
    // Deletes every buffer through the device that made them while it lives (a destroyed device
    // took its buffers with it).
    void ReleaseBuffers();

    // The device that made the buffers (GfxDevice::GetSerial; 0: none yet). A later device may
    // reuse a destroyed one's address, so the serial, not the pointer, names the maker.
    uint64_t m_DeviceSerial = 0;

    GfxBuffer* m_IndexBuffer = nullptr;
    MeshStreamEntry m_Streams[kMaxMeshStreams];
    // The uploaded channel description and its interned layout (set together by the upload).
    VertexChannelsLayout m_Layout;
    VertexLayout* m_VertexLayout = nullptr;
    bool m_HasLayout = false;
};

// The streams of one draw: the mesh's and its extra-streams mesh's (four at most together), then
// at most two default streams.
const int kMaxMeshBufferStreams = kMaxMeshStreams + 2;

// What a draw needs of a mesh (and of an extra-streams mesh).
struct MeshBuffers
{
    GfxBuffer* indexBuffer = nullptr;
    uint32_t streamCount = 0;
    MeshStreamEntry streams[kMaxMeshBufferStreams];
    VertexDeclaration* vertexDecl = nullptr;
};

// Appends the device's default streams (stride 8, sized for vertexCount) for the channels
// required, not available and in the device's must-feed mask: one stream per kind, in the order
// the kinds are first needed walking the channels up, the order VertexLayout's declarations give
// them (Runtime/GfxDevice/DefaultVertexStreams.h).
void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, uint32_t required, uint32_t available);
// The same sized for a sub-mesh's draw range (base vertex + first vertex + vertex count).
void AddDefaultVertexStreams(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range, uint32_t required, uint32_t available);

// The streams of a mesh and of its additional-streams mesh (null: none) for one draw, appended
// after the record's own with append; the additional mesh's streams join only when all of them
// fit the four slots (its channels then take the place of the mesh's). The declaration is made
// only without append. Returns the additional layout that joined, or null.
VertexLayout* AppendMeshStreams(MeshBuffers& buffers, const SharedMeshRenderingData& main, const SharedMeshRenderingData* additional);
