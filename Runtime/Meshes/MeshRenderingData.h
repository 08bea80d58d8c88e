// The device side of a mesh: index buffer, up to four vertex stream buffers and the vertex
// layout, in a reference-counted block that renderers and the render thread hold while they
// draw. Copies share the buffer handles; only the owning mesh deletes them.
#pragma once

#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Meshes/VertexData.h"

struct VertexDeclaration;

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

    void ReleaseStream(int stream);
    void ReleaseIndexBuffer();
    void CreateIndexBuffer();
    // Deletes every buffer through the current device.
    void ReleaseBuffers();

    GfxBuffer* m_IndexBuffer = nullptr;
    MeshStreamEntry m_Streams[kMaxMeshStreams];
    VertexChannelsLayout m_Layout;
    bool m_HasLayout = false;
};

// What a draw needs of a mesh (and of an extra-streams mesh): at most four streams in total.
struct MeshBuffers
{
    GfxBuffer* indexBuffer = nullptr;
    uint32_t streamCount = 0;
    MeshStreamEntry streams[kMaxMeshStreams];
    VertexDeclaration* vertexDecl = nullptr;
};

// Lays the requested channels that neither the mesh nor its additional streams provide onto the
// device's default vertex data (missing normals read (0, 0, 1, 0), tangents (1, 0, 0, 0),
// colours white, positions and coordinates zero). Nothing when the streams fill all four slots.
void AddDefaultStreamsToMeshBuffers(const MeshBuffers& buffers, uint32_t requestedChannels, VertexChannelsLayout& layout);
