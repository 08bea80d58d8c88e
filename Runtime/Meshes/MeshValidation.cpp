// The checks a mesh read from outside data must pass before anything indexes its buffers.
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Meshes/Mesh.h"

// Stops at the first broken rule and describes it in error, which stays untouched on success.
bool ValidateBlendShapes(const BlendShapeData& shapes, uint32_t vertexCount, std::string& error)
{
    for (size_t i = 0; i < shapes.vertices.size(); ++i)
        if (shapes.vertices[i].index >= vertexCount)
        {
            error = "blend-shape vertex " + std::to_string(i) + " refers to vertex " + std::to_string(shapes.vertices[i].index) +
                    " of " + std::to_string(vertexCount);
            return false;
        }
    for (size_t f = 0; f < shapes.shapes.size(); ++f)
    {
        const MeshBlendShape& s = shapes.shapes[f];
        // Added in 64 bits: a first vertex of 0xFFFFFFFF plus a count of 2 would wrap to 1 and
        // pass.
        if (uint64_t(s.firstVertex) + s.vertexCount > shapes.vertices.size())
        {
            error = "blend-shape frame " + std::to_string(f) + " reaches past the blend-shape vertices";
            return false;
        }
    }
    // The weights run parallel to the frames, so the two lists must have the same length.
    if (shapes.fullWeights.size() != shapes.shapes.size())
    {
        error = "blend shapes have " + std::to_string(shapes.fullWeights.size()) + " full weights for " +
                std::to_string(shapes.shapes.size()) + " frames";
        return false;
    }
    for (size_t c = 0; c < shapes.channels.size(); ++c)
    {
        const MeshBlendShapeChannel& ch = shapes.channels[c];
        // Negative values are refused on their own, because a negative start could cancel against
        // the count in the sum. A channel without frames may start right at the end of the list.
        if (ch.frameIndex < 0 || ch.frameCount < 0 || int64_t(ch.frameIndex) + ch.frameCount > int64_t(shapes.shapes.size()))
        {
            error = "blend-shape channel " + std::to_string(c) + " has frames outside the frame list";
            return false;
        }
    }
    return true;
}

// The order matters: a submesh's byte range is proved to lie inside the index buffer before its
// indices are read.
bool Mesh::ValidateGeometry(std::string& error) const
{
    const SharedMeshData& d = *m_SharedData;
    const VertexData& vd = d.m_VertexData;
    const uint32_t vc = vd.GetVertexCount();
    // A mesh without vertex data skips the size check, but its vertex count still bounds the
    // indices below.
    if (vd.GetDataPtr() != nullptr)
    {
        uint64_t needed = 0;
        StreamInfo streams[kMaxMeshStreams];
        for (int s = 0; s < kMaxMeshStreams; ++s)
            streams[s] = vd.GetStream(s);
        if (!VertexData::ComputeDataSize(vc, streams, needed) || needed > vd.GetDataSize())
        {
            error = "the vertex data is smaller than its vertex count and layout need";
            return false;
        }
    }
    if ((d.m_IndexBuffer.size() & 1) != 0)
    {
        error = "the index buffer has an odd byte count";
        return false;
    }
    const uint16_t* indices = d.GetIndices();
    for (size_t i = 0; i < d.m_SubMeshes.size(); ++i)
    {
        const SubMesh& sm = d.m_SubMeshes[i];
        const std::string which = "submesh " + std::to_string(i);
        if (sm.topology < 0 || sm.topology >= kPrimitiveTypeCount)
        {
            error = which + " has an unknown topology";
            return false;
        }
        if ((sm.firstByte & 1) != 0 || uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * 2 > d.m_IndexBuffer.size())
        {
            error = which + " reaches past the index buffer";
            return false;
        }
        // An empty vertex range passes whatever its start. Otherwise first 90 with count 20 is
        // refused for 100 vertices, since it ends at 110.
        if (sm.vertexCount != 0 && uint64_t(sm.firstVertex) + sm.vertexCount > vc)
        {
            error = which + " has a vertex range past the vertex count";
            return false;
        }
        const uint16_t* first = indices + sm.firstByte / 2;
        // Valid indices run from 0 to vc - 1, so with no vertices a single index is enough to
        // refuse the mesh.
        for (uint32_t k = 0; k < sm.indexCount; ++k)
            if (first[k] >= vc)
            {
                error = which + " uses vertex " + std::to_string(first[k]) + " of " + std::to_string(vc);
                return false;
            }
    }
    // Skin entries are matched to vertices by position: either there are none or there is one per
    // vertex.
    if (!d.m_Skin.empty() && d.m_Skin.size() != vc)
    {
        error = "the skin has " + std::to_string(d.m_Skin.size()) + " entries for " + std::to_string(vc) + " vertices";
        return false;
    }
    return ValidateBlendShapes(m_Shapes, vc, error);
}

// Ends a read in both outcomes. The packed positions and derived skin data go either way; a
// refused mesh is then logged with the reason and its geometry reset, so the rejected data is not
// kept for drawing.
void Mesh::FinishRead(bool ok, const char* why)
{
    m_PackedPositions.clear_dealloc();
    // Everything made from the old weights goes (a new object has nothing to release here).
    ClearDerivedSkinData();
    if (ok)
    {
        // A mesh always has a submesh to draw and edit, even one stored with none.
        if (m_SharedData->m_SubMeshes.empty())
            m_SharedData->m_SubMeshes.resize_initialized(1);
        return;
    }
    ReportLogMessage(FormatLogString("Mesh '%s' is refused: %s", GetName(), why).c_str(), 0, __FILE__, __LINE__,
                     kLogModeError, GetInstanceID());
    ResetGeometry();
}
