/*
 * Allocates and copies a mesh's geometry block and derives the shorter bone lists that skinning
 * with one or two bones per vertex needs. Those lists are built from m_Skin on first request and
 * kept in the block, so the pointers handed out stay valid until the lists or the weights change.
 */
#include "Runtime/Meshes/SharedMeshData.h"

#include <new>

// The base is default-constructed on purpose: the copy starts with its own reference count instead
// of taking over that of the source.
SharedMeshData::SharedMeshData(const SharedMeshData& other)
    : ThreadSharedObject(), m_VertexData(other.m_VertexData), m_IndexBuffer(other.m_IndexBuffer),
      m_SubMeshes(other.m_SubMeshes), m_BindPose(other.m_BindPose), m_Skin(other.m_Skin), m_Skin2(other.m_Skin2),
      m_Skin1(other.m_Skin1)
{
}

SharedMeshData* SharedMeshData::Create()
{
    void* memory = MemAlloc(sizeof(SharedMeshData), 16, kMemVertexData, 0, __FILE__, __LINE__);
    return new (memory) SharedMeshData();
}

SharedMeshData* SharedMeshData::Clone(const SharedMeshData& other)
{
    void* memory = MemAlloc(sizeof(SharedMeshData), 16, kMemVertexData, 0, __FILE__, __LINE__);
    return new (memory) SharedMeshData(other);
}

const void* SharedMeshData::GetSkinInfluences(int bonesPerVertex)
{
    if (m_Skin.empty())
        return nullptr;
    switch (bonesPerVertex)
    {
        case 4:
            return m_Skin.data();
        // A reduced list made before the weights were resized is made again.
        case 2:
            // Length is the sole test for a stale list. After weights change without a change in
            // count, ClearSkinCaches must run first.
            if (m_Skin2.size() != m_Skin.size())
            {
                m_Skin2.resize_uninitialized(m_Skin.size());
                for (size_t i = 0; i < m_Skin.size(); ++i)
                {
                    const BoneInfluence& b = m_Skin[i];
                    // Dividing by the sum makes the two weights add up to 1 again: 0.5 and 0.3
                    // become 0.625 and 0.375.
                    const float sum = b.weight[0] + b.weight[1];
                    BoneInfluence2& r = m_Skin2[i];
                    // Two zero weights would divide by zero: the first bone then takes it all.
                    if (sum > 0.0f)
                    {
                        r.weight[0] = b.weight[0] / sum;
                        r.weight[1] = b.weight[1] / sum;
                    }
                    else
                    {
                        r.weight[0] = 1.0f;
                        r.weight[1] = 0.0f;
                    }
                    r.index[0] = b.boneIndex[0];
                    r.index[1] = b.boneIndex[1];
                }
            }
            return m_Skin2.data();
        case 1:
            if (m_Skin1.size() != m_Skin.size())
            {
                m_Skin1.resize_uninitialized(m_Skin.size());
                for (size_t i = 0; i < m_Skin.size(); ++i)
                    m_Skin1[i] = m_Skin[i].boneIndex[0];
            }
            return m_Skin1.data();
        default:
            return nullptr;
    }
}
