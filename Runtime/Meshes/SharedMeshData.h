// The reference-counted geometry block of a mesh, shared with renderers, jobs and the render
// thread; a holder that wants to change a shared block copies it first (Mesh::UnshareMeshData).
#pragma once

#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Meshes/VertexData.h"

class SharedMeshData : public ThreadSharedObject
{
public:
    SharedMeshData() {}
    SharedMeshData(const SharedMeshData& other);

    static SharedMeshData* Create();
    static SharedMeshData* Clone(const SharedMeshData& other);
    void Release() { ThreadSharedObject::Release(kMemVertexData); }

    // 4: m_Skin; 2: normalised first two influences; 1: first bone index; else or empty: null.
    const void* GetSkinInfluences(int bonesPerVertex);
    void ClearSkinCaches()
    {
        m_Skin2.clear_dealloc();
        m_Skin1.clear_dealloc();
    }

    const uint16_t* GetIndices() const { return reinterpret_cast<const uint16_t*>(m_IndexBuffer.data()); }
    uint16_t* GetIndices() { return reinterpret_cast<uint16_t*>(m_IndexBuffer.data()); }
    size_t GetIndexCount() const { return m_IndexBuffer.size() / 2; }

    VertexData m_VertexData;
    dynamic_array<uint8_t> m_IndexBuffer{kMemVertexData};
    dynamic_array<SubMesh> m_SubMeshes{kMemGeometry};
    dynamic_array<Matrix4x4f> m_BindPose{kMemGeometry};
    dynamic_array<BoneInfluence> m_Skin{kMemVertexData};
    dynamic_array<BoneInfluence2> m_Skin2{kMemVertexData};
    dynamic_array<int32_t> m_Skin1{kMemVertexData};
};
