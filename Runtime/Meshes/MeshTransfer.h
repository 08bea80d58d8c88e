// The one transfer body of Mesh for every serialization pass, with the stored layouts of its
// nested records. Include only from Mesh.cpp. A read checks the whole geometry before the mesh
// uses it; a mesh that fails a check is refused (reported with its name, left empty).
#pragma once

#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Serialization/SerializeTraits.h"
#include "Runtime/Serialization/TransferOptions.h"

template<class TransferFunction> bool MeshTransferSwapsBytes(TransferFunction& transfer)
{
    if constexpr (requires { TransferFunction::IsSwapping(); })
        return TransferFunction::IsSwapping();
    else
        return (transfer.GetFlags() & kSwapEndianess) != 0;
}

template<class TransferFunction>
void SubMesh::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(firstByte, "firstByte");
    transfer.Transfer(indexCount, "indexCount");
    transfer.Transfer(topology, "topology");
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.StoredVersionAtMost(1))
        {
            uint32_t isTriStrip = 0;
            transfer.Transfer(isTriStrip, "isTriStrip");
            topology = isTriStrip != 0 ? kPrimitiveTriangleStrip : kPrimitiveTriangles;
        }
    }
    transfer.Transfer(firstVertex, "firstVertex");
    transfer.Transfer(vertexCount, "vertexCount");
    transfer.Transfer(localAABB, "localAABB");
}

// A colour of the oldest layouts: four bytes r, g, b, a in one unsigned int.
struct StoredColorRGBA32
{
    uint32_t rgba = 0;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rgba, "rgba");
    }
};

// "VertexData" as stored: no stream list; the channels' stream bytes and the layout rule give
// the streams, and the bytes are the data block in that layout.
struct VertexDataTransfer
{
    VertexData& data;
    bool ok = true;
    std::string error;

    explicit VertexDataTransfer(VertexData& d) : data(d) {}
    static const char* GetTypeString() { return "VertexData"; }

    bool Fail(const std::string& why)
    {
        if (ok)
            error = why;
        ok = false;
        return false;
    }

    // Channel records from the stored entries (0, 6 or 8 of them). False when they cannot be used.
    bool BuildChannels(const dynamic_array<StoredChannelInfo>& stored, uint32_t& mask, ChannelInfo* channels)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
            channels[c] = ChannelInfo();
        if (stored.size() == 8)
            for (int c = 0; c < 8; ++c)
                channels[c] = stored[c].info;
        else if (stored.size() == 6)
        {
            for (int c = 0; c < 5; ++c)
                channels[c] = stored[c].info;
            channels[kShaderChannelTangent] = stored[5].info;
            if (channels[kShaderChannelColor].dimension != 0 && channels[kShaderChannelColor].format == kChannelFormatColor)
                channels[kShaderChannelColor].dimension = 4;
        }
        else if (stored.empty())
        {
            // Oldest data: bit 5 was the tangent.
            mask = (mask & 0x1F) | ((mask & 0x20) != 0 ? 0x80u : 0u);
            return true;
        }
        else
        {
            ErrorString("Unknown shader channel count");
            mask = 0;
            return true;
        }
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            const ChannelInfo& ch = channels[c];
            if (ch.dimension == 0)
                continue;
            if (ch.format >= kMeshChannelFormatCount || ch.dimension > 4 || ch.stream >= kMaxMeshStreams)
                return Fail("channel " + std::to_string(c) + " has an unknown format, dimension or stream");
        }
        return true;
    }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        uint32_t mask = data.GetChannelMask();
        uint32_t count = data.GetVertexCount();
        dynamic_array<StoredChannelInfo> stored(kMemTempAlloc);
        if constexpr (!TransferFunction::IsReading())
        {
            stored.resize_initialized(kShaderChannelCount);
            for (int c = 0; c < kShaderChannelCount; ++c)
                stored[c].info = data.GetChannel(c);
        }
        transfer.Transfer(mask, "m_CurrentChannels");
        transfer.Transfer(count, "m_VertexCount");
        transfer.Transfer(stored, "m_Channels");
        uint32_t size = data.GetDataPtr() != nullptr ? data.GetDataSize() : 0;
        transfer.TransferTypeless(&size, "m_DataSize");
        if constexpr (!TransferFunction::IsReading())
        {
            transfer.TransferTypelessData(size, data.GetDataPtr());
            return;
        }
        else
        {
            ChannelInfo channels[kShaderChannelCount];
            StreamInfo streams[kMaxMeshStreams];
            bool usable = BuildChannels(stored, mask, channels);
            if (!usable)
            {
                transfer.TransferTypelessData(size, nullptr); // keep the stream position
                return;
            }
            uint32_t present = 0;
            StreamLayout layout;
            for (int c = 0; c < kShaderChannelCount; ++c)
                if (channels[c].dimension != 0)
                {
                    present |= 1u << c;
                    layout.masks[channels[c].stream] |= 1u << c;
                }
            uint32_t reformat = 0;
            if (present != 0)
                mask = present;
            else
            {
                // No entry has a dimension: the channel mask, one stream, the default formats.
                mask &= kVertexChannelMaskAll;
                layout = kStreamLayoutSingle;
                reformat = mask;
            }
            VertexData::ComputeLayout(0, mask, reformat, layout, kDefaultChannelFormats, channels, streams);
            // Channels are read in place as floats and halves: each must sit on its component
            // size and each stride be a multiple of 4, or a crafted layout misaligns every read.
            for (int c = 0; c < kShaderChannelCount && usable; ++c)
                if (channels[c].dimension != 0 && channels[c].offset % kVertexFormatSize[channels[c].format] != 0)
                    usable = Fail("channel " + std::to_string(c) + " is not aligned to its component size");
            for (int st = 0; st < kMaxMeshStreams && usable; ++st)
                if (streams[st].stride % 4 != 0)
                    usable = Fail("stream " + std::to_string(st) + " has a stride that is not a multiple of 4");
            // Vertices without any channel hold nothing, yet every later resize would allocate
            // for them: a count from the file must come with the bytes it describes.
            if (usable && count != 0 && (streams[0].channelMask | streams[1].channelMask | streams[2].channelMask | streams[3].channelMask) == 0)
                usable = Fail("the mesh has " + std::to_string(count) + " vertices but no vertex channels");
            uint64_t needed = 0;
            if (usable && !VertexData::ComputeDataSize(count, streams, needed))
                usable = Fail("the vertex count is too large for its layout");
            // The stored size may not be smaller than the vertices it claims to hold.
            if (usable && size < needed)
                usable = Fail("the vertex data holds " + std::to_string(size) + " bytes, the layout of " +
                              std::to_string(count) + " vertices needs " + std::to_string(needed));
            uint8_t* block = usable && size != 0 ? VertexData::AllocateBlock(size) : nullptr;
            transfer.TransferTypelessData(size, block);
            if (!usable)
            {
                VertexData::FreeBlock(block);
                return;
            }
            // Stream offsets for the real count.
            VertexData::ComputeLayout(count, mask, 0, layout, kDefaultChannelFormats, channels, streams);
            data.SetLayout(channels, streams, mask, count);
            data.AttachData(block, size);
        }
    }
};

template<class TransferFunction>
bool Mesh::TransferOldVertexArrays(TransferFunction& transfer, std::string& why)
{
    dynamic_array<Vector3f> vertices(kMemTempAlloc), normals(kMemTempAlloc);
    dynamic_array<Vector2f> uv(kMemTempAlloc), uv1(kMemTempAlloc);
    dynamic_array<Vector4f> tangents(kMemTempAlloc);
    dynamic_array<StoredColorRGBA32> colors(kMemTempAlloc);
    transfer.Transfer(vertices, "m_Vertices");
    transfer.Transfer(uv, "m_UV");
    transfer.Transfer(uv1, "m_UV1");
    transfer.Transfer(tangents, "m_Tangents");
    transfer.Transfer(normals, "m_Normals");
    transfer.Transfer(colors, "m_Colors");
    if (vertices.size() > 65536)
    {
        why = "the mesh has more vertices than 16-bit indices address";
        return false;
    }
    const uint32_t count = uint32_t(vertices.size());
    uint32_t mask = 0;
    if (!vertices.empty())
        mask |= 1u << kShaderChannelVertex;
    if (!normals.empty())
        mask |= 1u << kShaderChannelNormal;
    if (!tangents.empty())
        mask |= 1u << kShaderChannelTangent;
    if (!colors.empty())
        mask |= 1u << kShaderChannelColor;
    if (!uv.empty())
        mask |= 1u << kShaderChannelTexCoord0;
    if (!uv1.empty())
        mask |= 1u << kShaderChannelTexCoord1;
    if (count != GetVertexCount() || mask != GetChannelMask())
        ResizeVertexData(count, mask, 0, kDefaultChannelFormats, GetStreamLayoutForResize());
    const VertexData& vd = GetVertexData();
    auto copy = [&](int channel, const void* src, size_t n, size_t bytes) {
        StrideIterator<uint8_t> it = vd.MakeStrideIterator<uint8_t>(channel);
        if (it.IsNull() || ChannelByteSize(vd.GetChannel(channel)) < bytes)
            return;
        n = std::min<size_t>(n, count);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(&it[i], static_cast<const uint8_t*>(src) + i * bytes, bytes);
    };
    copy(kShaderChannelVertex, vertices.data(), vertices.size(), 12);
    copy(kShaderChannelNormal, normals.data(), normals.size(), 12);
    copy(kShaderChannelTangent, tangents.data(), tangents.size(), 16);
    copy(kShaderChannelTexCoord0, uv.data(), uv.size(), 8);
    copy(kShaderChannelTexCoord1, uv1.data(), uv1.size(), 8);
    // The bytes are r, g, b, a in the file's order whatever its byte order.
    if (MeshTransferSwapsBytes(transfer))
        for (StoredColorRGBA32& c : colors)
            SwapEndianBytes(c.rgba);
    copy(kShaderChannelColor, colors.data(), colors.size(), 4);
    return true;
}

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(8);
    // Meshes hold no object references, but the remap pass walks the fields the other passes walk:
    // the geometry becomes private and the colours are in the stored order while it runs.
    if constexpr (TransferFunction::IsRemapping())
    {
        UnshareMeshData();
        const bool deviceOrder = (m_StateBits & kMeshColorsInDeviceOrder) != 0;
        if (deviceOrder)
            SetColorsToStoredOrder();
        const bool plain = m_MeshCompression == 0 || (transfer.GetFlags() & kIsCloningObject) != 0;
        transfer.PushMetaFlag(1);
        if (plain)
        {
            VertexDataTransfer vdt(m_SharedData->m_VertexData);
            vdt.Transfer(transfer);
        }
        else
        {
            // The compressed record holds the geometry: the vertex data field is an empty one.
            VertexData empty;
            VertexDataTransfer vdt(empty);
            vdt.Transfer(transfer);
        }
        transfer.PopMetaFlag();
        {
            CompressedMesh compressed;
            transfer.PushMetaFlag(1);
            transfer.PopMetaFlag();
        }
        if (deviceOrder)
            SetColorsToDeviceOrder();
        return;
    }
    else
    {
        constexpr bool kReading = TransferFunction::IsReading();
        // Every pass works on private geometry with the colours in the stored order.
        UnshareMeshData();
        const bool deviceOrder = (m_StateBits & kMeshColorsInDeviceOrder) != 0;
        if (deviceOrder)
            SetColorsToStoredOrder();
        SharedMeshData& d = *m_SharedData;
        bool ok = true;
        std::string why;

        transfer.Transfer(d.m_SubMeshes, "m_SubMeshes");
        transfer.Transfer(m_Shapes, "m_Shapes");
        {
            dynamic_array<StoredMatrix4x4> poses(kMemTempAlloc);
            if (!kReading)
                for (const Matrix4x4f& m : d.m_BindPose)
                    poses.push_back(StoredMatrix4x4::From(m));
            transfer.Transfer(poses, "m_BindPose");
            if (kReading)
            {
                d.m_BindPose.resize_uninitialized(poses.size());
                for (size_t i = 0; i < poses.size(); ++i)
                    poses[i].To(d.m_BindPose[i]);
            }
        }
        transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes");
        transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash");
        transfer.Transfer(m_MeshCompression, "m_MeshCompression");
        transfer.Transfer(m_IsReadable, "m_IsReadable");
        transfer.Transfer(m_KeepVertices, "m_KeepVertices");
        transfer.Transfer(m_KeepIndices, "m_KeepIndices");
        transfer.Align();

        const bool plain = m_MeshCompression == 0 || (transfer.GetFlags() & kIsCloningObject) != 0;
        const bool swapped = kReading && MeshTransferSwapsBytes(transfer);
        if (plain)
        {
            transfer.Transfer(d.m_IndexBuffer, "m_IndexBuffer");
            transfer.Align();
            if (swapped)
                SwapIndexBytes();
            transfer.Transfer(d.m_Skin, "m_Skin");
            bool oldLayout = false;
            if constexpr (TransferFunction::IsSafeReading())
                oldLayout = transfer.StoredVersionAtMost(5);
            if (oldLayout)
                ok = TransferOldVertexArrays(transfer, why);
            else
            {
                VertexDataTransfer vdt(d.m_VertexData);
                transfer.Transfer(vdt, "m_VertexData");
                if (!vdt.ok)
                {
                    ok = false;
                    why = vdt.error;
                }
                else if (swapped)
                    d.m_VertexData.SwapEndianness();
            }
        }
        else
        {
            // The geometry is in the compressed record; these fields are written empty and read
            // into throw-away storage.
            dynamic_array<uint8_t> indices(kMemTempAlloc);
            dynamic_array<BoneInfluence> skin(kMemTempAlloc);
            VertexData empty;
            VertexDataTransfer vdt(empty);
            transfer.Transfer(indices, "m_IndexBuffer");
            transfer.Align();
            transfer.Transfer(skin, "m_Skin");
            transfer.Transfer(vdt, "m_VertexData");
        }
        transfer.Align();
        CompressedMesh compressed;
        if constexpr (TransferFunction::IsWriting())
            if (!plain)
                compressed.Compress(*this, GetMeshCompressionSettings(m_MeshCompression));
        transfer.Transfer(compressed, "m_CompressedMesh");
        if (kReading && !plain && ok)
        {
            bool present = true;
            if constexpr (TransferFunction::IsSafeReading())
                present = !compressed.IsEmpty();
            if (present && !compressed.IsConsistent(why))
                ok = false;
            else if (present)
                compressed.Decompress(*this);
        }
        if (deviceOrder)
            SetColorsToDeviceOrder();
        transfer.Transfer(m_LocalAABB, "m_LocalAABB");
        transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags");
        dynamic_array<uint8_t> bakedConvex(kMemTempAlloc), bakedTriangles(kMemTempAlloc);
        transfer.Transfer(bakedConvex, "m_BakedConvexCollisionMesh");
        transfer.Align();
        transfer.Transfer(bakedTriangles, "m_BakedTriangleCollisionMesh");
        transfer.Align();
        if (kReading)
        {
            if (ok && !ValidateGeometry(why))
                ok = false;
            if (ok)
                ReadBakedCollision(bakedConvex, bakedTriangles);
            FinishRead(ok, why.c_str());
        }
    }
}
