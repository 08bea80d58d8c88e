/*
 * Stores mesh vertices as channels interleaved into streams inside one zeroed, padded block, and
 * rebuilds that block when the count, channel set or formats change. Resize asks ComputeLayout for
 * the target records, then either returns, copies bytes in place, or builds a second object, fills
 * it through CopyChannels and swaps. The channel and stream records, vertex count, data size and
 * block describe one another, so they have to change together. A block retired by a resize to zero
 * vertices may wait as a spare for TakeBlock.
 */
#include "Runtime/Meshes/VertexData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Images/HalfFloat.h"

// Bytes per component, indexed by channel format; a channel's size is this times its dimension.
const uint8_t kVertexFormatSize[kMeshChannelFormatCount] = {4, 2, 1, 1};

// Indexed by channel number. With all eight channels in one stream these formats give a stride of
// 76 bytes.
const ChannelFormat kDefaultChannelFormats[kShaderChannelCount] = {
    {kChannelFormatFloat, 3}, {kChannelFormatFloat, 3}, {kChannelFormatColor, 4}, {kChannelFormatFloat, 2},
    {kChannelFormatFloat, 2}, {kChannelFormatFloat, 2}, {kChannelFormatFloat, 2}, {kChannelFormatFloat, 4},
};
const StreamLayout kStreamLayoutSingle = {{0xFF, 0, 0, 0}};
// 0x83 puts channels 0, 1 and 7 in the first stream and 0x7C puts channels 2 to 6 in the second.
// Together they cover 0xFF without overlap, so each channel has exactly one home.
const StreamLayout kStreamLayoutSkinned = {{0x83, 0x7C, 0, 0}};

// The padding is added here and is not part of the data size that callers record. Resize relies on
// the zero fill: it writes only carried-over bytes and leaves new vertices and channels as they
// are.
uint8_t* VertexData::AllocateBlock(size_t size)
{
    auto* block = static_cast<uint8_t*>(MemAlloc(size + kVertexDataPadding, 32, kMemVertexData, 0, __FILE__, __LINE__));
    std::memset(block, 0, size + kVertexDataPadding);
    return block;
}

// Uses the same memory label as AllocateBlock, so only blocks from there may be passed in. Null is
// accepted, which lets callers free members without testing them.
void VertexData::FreeBlock(uint8_t* block)
{
    if (block != nullptr)
        MemFree(block, kMemVertexData);
}

// Makes a deep copy of the data block. The spare is not copied, so the new object starts without
// one, and a source without data still passes on its layout, count and size.
VertexData::VertexData(const VertexData& other)
{
    std::memcpy(m_Channels, other.m_Channels, sizeof(m_Channels));
    std::memcpy(m_Streams, other.m_Streams, sizeof(m_Streams));
    m_VertexSize = other.m_VertexSize;
    m_CurrentChannels = other.m_CurrentChannels;
    m_VertexCount = other.m_VertexCount;
    m_DataSize = other.m_DataSize;
    if (other.m_Data != nullptr)
    {
        m_Data = AllocateBlock(m_DataSize);
        std::memcpy(m_Data, other.m_Data, m_DataSize);
    }
}

VertexData::~VertexData()
{
    FreeBlock(m_Data);
    FreeBlock(m_Spare);
}

// Blocks up to this size are kept across a clear; larger ones go back at once.
constexpr uint32_t kMaxSpareBytes = 64 * 1024;

// The spare is used only on an exact size match. It still holds old vertices, so it is cleared
// along with its padding to look the same as a block from AllocateBlock.
uint8_t* VertexData::TakeBlock(uint32_t size)
{
    if (m_Spare == nullptr || m_SpareSize != size)
        return AllocateBlock(size);
    // Ownership passes to the caller, so the member is cleared to keep the destructor from freeing
    // the block as well.
    uint8_t* block = m_Spare;
    m_Spare = nullptr;
    m_SpareSize = 0;
    std::memset(block, 0, size_t(size) + kVertexDataPadding);
    return block;
}

// Must run while m_DataSize still describes m_Data, because that value decides whether the block
// is kept and is recorded as the spare's size. Without data it returns early, so clearing twice in
// a row does not lose the spare.
void VertexData::RetireData()
{
    if (m_Data == nullptr)
        return;
    FreeBlock(m_Spare);
    m_Spare = nullptr;
    m_SpareSize = 0;
    if (m_DataSize <= kMaxSpareBytes)
    {
        m_Spare = m_Data;
        m_SpareSize = m_DataSize;
    }
    else
        FreeBlock(m_Data);
    m_Data = nullptr;
}

void VertexData::Swap(VertexData& other)
{
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_VertexSize, other.m_VertexSize);
    std::swap(m_Data, other.m_Data);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_Spare, other.m_Spare);
    std::swap(m_SpareSize, other.m_SpareSize);
}

void VertexData::Deallocate()
{
    FreeBlock(m_Data);
    m_Data = nullptr;
    FreeBlock(m_Spare);
    m_Spare = nullptr;
    m_SpareSize = 0;
}

void VertexData::AttachData(uint8_t* data, uint32_t size)
{
    FreeBlock(m_Data);
    m_Data = data;
    m_DataSize = size;
}

// The caller must bring m_Data and m_DataSize into line with the new records. The vertex size is
// derived from the streams: strides of 40 and 8 give 48.
void VertexData::SetLayout(const ChannelInfo* channels, const StreamInfo* streams, uint32_t channelMask, uint32_t vertexCount)
{
    std::memcpy(m_Channels, channels, sizeof(m_Channels));
    std::memcpy(m_Streams, streams, sizeof(m_Streams));
    m_CurrentChannels = channelMask;
    m_VertexCount = vertexCount;
    m_VertexSize = 0;
    for (const StreamInfo& s : m_Streams)
        m_VertexSize += s.stride;
}

// Takes streams in order and packs each one's channels from offset 0. For example, 5 vertices of
// mask 0x8B with the skinned layout and default formats put channels 0, 1 and 7 at offsets 0, 12
// and 24, stride 40, using 200 bytes. Channel 3 has stride 8 in the second stream, which starts at
// 208, so the result is 248. The end is not rounded up.
uint32_t VertexData::ComputeLayout(uint32_t count, uint32_t channelMask, uint32_t reformat, const StreamLayout& layout,
                                   const ChannelFormat* formats, ChannelInfo* channels, StreamInfo* streams)
{
    ChannelInfo result[kShaderChannelCount];
    uint64_t offset = 0;
    for (int s = 0; s < kMaxMeshStreams; ++s)
    {
        StreamInfo& stream = streams[s];
        stream = StreamInfo();
        uint32_t stride = 0;
        const uint32_t inStream = layout.masks[s] & channelMask;
        // The stream's channels in index order, set bits only.
        for (uint32_t bits = inStream & ((1u << kShaderChannelCount) - 1); bits != 0; bits &= bits - 1)
        {
            const int c = __builtin_ctz(bits);
            ChannelInfo info = channels[c];
            // A channel keeps its own format unless it is named in reformat or has no dimension
            // yet, in which case the table supplies both values.
            if ((reformat & (1u << c)) != 0 || info.dimension == 0)
            {
                info.format = formats[c].format;
                info.dimension = formats[c].dimension;
            }
            info.stream = uint8_t(s);
            // Offsets and strides are stored in eight bits, so one vertex of a stream has to fit
            // in 255 bytes.
            info.offset = uint8_t(stride);
            stride += ChannelByteSize(info);
            result[c] = info;
        }
        // An empty stream keeps its reset record and does not move the running offset.
        if (inStream == 0)
            continue;
        offset = (offset + kVertexStreamAlign - 1) & ~uint64_t(kVertexStreamAlign - 1);
        stream.channelMask = inStream;
        stream.offset = uint32_t(offset);
        stream.stride = uint8_t(stride);
        offset += uint64_t(count) * stride;
    }
    // Replaces every record, so a channel that no stream took does not keep its former placement.
    std::memcpy(channels, result, sizeof(result));
    return uint32_t(offset);
}

// Reads only the masks and strides; stream offsets are worked out again rather than taken from the
// records. The size is written even when the result is false.
bool VertexData::ComputeDataSize(uint64_t count, const StreamInfo* streams, uint64_t& size)
{
    uint64_t offset = 0;
    for (int s = 0; s < kMaxMeshStreams; ++s)
    {
        if (streams[s].channelMask == 0)
            continue;
        offset = (offset + kVertexStreamAlign - 1) & ~uint64_t(kVertexStreamAlign - 1);
        offset += count * streams[s].stride;
    }
    size = offset;
    return offset <= 0x7FFFFFFFu;
}

void VertexData::Resize(uint32_t count, uint32_t addChannels, uint32_t removeChannels, const StreamLayout& layout,
                        const ChannelFormat* formats)
{
    // Removal wins over addition: current 0x03, add 0x08 and remove 0x02 give 0x09.
    const uint32_t newMask = (m_CurrentChannels | addChannels) & ~removeChannels;
    ChannelInfo channels[kShaderChannelCount];
    std::memcpy(channels, m_Channels, sizeof(channels));
    // Re-formatted channels take the table's format; kept ones their own.
    StreamInfo streams[kMaxMeshStreams];
    const uint32_t size = ComputeLayout(count, newMask, addChannels, layout, formats, channels, streams);
    // A channel no stream takes is dropped.
    const uint32_t placed = streams[0].channelMask | streams[1].channelMask | streams[2].channelMask | streams[3].channelMask;

    if (count == 0)
    {
        // Comes before m_DataSize is overwritten, since RetireData needs the old size.
        RetireData();
        SetLayout(channels, streams, placed, 0);
        m_DataSize = size;
        return;
    }
    bool sameLayout = true;
    for (int c = 0; c < kShaderChannelCount; ++c)
        sameLayout = sameLayout && SameChannel(channels[c], m_Channels[c]);
    for (int st = 0; st < kMaxMeshStreams; ++st)
        sameLayout = sameLayout && streams[st] == m_Streams[st];
    // Nothing changes: the mesh setters ask for their channel's format on every write.
    if (m_Data != nullptr && sameLayout && count == m_VertexCount && size == m_DataSize)
        return;
    // A single stream keeps its bytes in place: only the tail changes. Several streams move.
    const bool singleStream = streams[1].channelMask == 0 && streams[2].channelMask == 0 && streams[3].channelMask == 0;
    // With one stream, vertex v stays at v * stride whatever the count. Growing from 10 to 15
    // vertices at stride 24 copies 240 bytes and leaves the last 120 zero; shrinking copies only
    // what fits.
    if (m_Data != nullptr && sameLayout && (singleStream || count == m_VertexCount))
    {
        uint8_t* block = AllocateBlock(size);
        std::memcpy(block, m_Data, std::min(size, m_DataSize));
        FreeBlock(m_Data);
        m_Data = block;
        m_VertexCount = count;
        m_DataSize = size;
        return;
    }
    if (m_Data == nullptr)
    {
        // Nothing to carry over (a mesh filled after a clear): the new layout and a zeroed block.
        SetLayout(channels, streams, placed, count);
        m_DataSize = size;
        m_Data = TakeBlock(size);
        return;
    }
    // The new data is built beside the old because offsets, strides or formats may differ. After
    // the swap, the old block belongs to fresh and is freed when it goes out of scope.
    VertexData fresh;
    fresh.SetLayout(channels, streams, placed, count);
    fresh.m_DataSize = size;
    fresh.m_Data = TakeBlock(size);
    // Only channels present both before and after are copied, converted if their format changed;
    // added ones stay zero.
    CopyChannels(std::min(count, m_VertexCount), m_CurrentChannels & placed, *this, fresh);
    Swap(fresh);
    // The spare stays with this data, not with the block being freed.
    std::swap(m_Spare, fresh.m_Spare);
    std::swap(m_SpareSize, fresh.m_SpareSize);
}

void VertexData::CopyFrom(const VertexData& source, uint32_t channelMask)
{
    if (&source == this)
        return;
    const uint32_t mask = source.m_CurrentChannels & channelMask;
    ChannelInfo channels[kShaderChannelCount];
    std::memcpy(channels, source.m_Channels, sizeof(channels));
    ChannelFormat formats[kShaderChannelCount];
    source.GetChannelFormats(formats);
    StreamInfo streams[kMaxMeshStreams];
    // No channel is reformatted, so those kept hold the source's formats and stream split, while
    // offsets close up over the channels left out.
    const uint32_t size = ComputeLayout(source.m_VertexCount, mask, 0, source.GetStreamLayout(), formats, channels, streams);
    VertexData copy;
    copy.SetLayout(channels, streams, mask, source.m_VertexCount);
    copy.m_DataSize = size;
    if (source.m_Data != nullptr && source.m_VertexCount != 0)
    {
        copy.m_Data = AllocateBlock(size);
        if (size == source.m_DataSize)
            std::memcpy(copy.m_Data, source.m_Data, size);
        else
            CopyChannels(source.m_VertexCount, mask, source, copy);
    }
    // The previous block and spare move into the local object and are freed with it.
    Swap(copy);
}

// Where both masks name a channel, A's format wins. With A = 0x01 as three floats and B = 0x09
// giving channel 3 two floats, channel 0 sits at 0, channel 3 at 12, and the stride is 20.
uint32_t VertexData::CalculateSingleStreamLayoutMerged(uint32_t maskA, const ChannelFormat* formatsA, uint32_t maskB,
                                                       const ChannelFormat* formatsB, ChannelInfo* channels)
{
    uint32_t offset = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        channels[c] = ChannelInfo();
        const ChannelFormat* formats = (maskA & (1u << c)) != 0 ? formatsA : (maskB & (1u << c)) != 0 ? formatsB : nullptr;
        if (formats == nullptr)
            continue;
        ChannelInfo& ch = channels[c];
        ch.stream = 0;
        ch.offset = uint8_t(offset);
        ch.format = formats[c].format;
        ch.dimension = formats[c].dimension;
        offset += ChannelByteSize(ch);
    }
    return offset;
}

uint32_t VertexData::CalculateSingleStreamLayout(uint32_t channelMask, const ChannelFormat* formats, ChannelInfo* channels)
{
    return CalculateSingleStreamLayoutMerged(channelMask, formats, 0, formats, channels);
}

// Identical layouts compare false both ways, so an ordered container treats them as the same key.
bool CompareChannelLayouts(const ChannelInfo* a, const ChannelInfo* b)
{
    return std::memcmp(a, b, sizeof(ChannelInfo) * kShaderChannelCount) < 0;
}

StreamLayout VertexData::GetStreamLayout() const
{
    StreamLayout layout;
    for (int s = 0; s < kMaxMeshStreams; ++s)
        layout.masks[s] = m_Streams[s].channelMask;
    return layout;
}

void VertexData::GetChannelFormats(ChannelFormat* out) const
{
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        out[c].format = m_Channels[c].format;
        out[c].dimension = m_Channels[c].dimension;
    }
}

void VertexData::InitNewVertices(uint32_t first, uint32_t count, uint32_t channelMask)
{
    if (m_Data == nullptr || count == 0 || first >= m_VertexCount)
        return;
    // Clamped by subtraction so that first + count cannot wrap. With 100 vertices, first 90 and
    // count 20 become 10.
    count = std::min(count, m_VertexCount - first);
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & m_CurrentChannels & (1u << c)) == 0)
            continue;
        const uint8_t fill = c == kShaderChannelColor ? 0xFF : 0;
        StrideIterator<uint8_t> it = MakeStrideIterator<uint8_t>(c, first);
        const uint32_t bytes = ChannelByteSize(m_Channels[c]);
        for (uint32_t v = 0; v < count; ++v)
            std::memset(&it[v], fill, bytes);
    }
}

// Reverses each component separately, so components keep their order. One-byte formats have no
// byte order and are skipped. Running it twice restores the data.
void VertexData::SwapEndianness()
{
    if (m_Data == nullptr)
        return;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& ch = m_Channels[c];
        if (ch.dimension == 0 || (ch.format != kChannelFormatFloat && ch.format != kChannelFormatFloat16))
            continue;
        StrideIterator<uint8_t> it = MakeStrideIterator<uint8_t>(c);
        const int size = kVertexFormatSize[ch.format];
        for (uint32_t v = 0; v < m_VertexCount; ++v)
        {
            uint8_t* p = &it[v];
            for (int k = 0; k < ch.dimension; ++k, p += size)
                std::reverse(p, p + size);
        }
    }
}

namespace
{
float ReadComponent(const uint8_t* p, int format)
{
    switch (format)
    {
        case kChannelFormatFloat:
        {
            // The copy through memcpy works at any alignment.
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case kChannelFormatFloat16:
        {
            uint16_t h;
            std::memcpy(&h, p, 2);
            return Images::HalfToFloat(h);
        }
        case kChannelFormatColor:
            return float(*p) / 255.0f;
        default:
            return float(int8_t(*p)) * (1.0f / 127.0f);
    }
}

void WriteComponent(uint8_t* p, int format, float v)
{
    switch (format)
    {
        case kChannelFormatFloat:
            std::memcpy(p, &v, 4);
            break;
        case kChannelFormatColor:
            // NaN reads as 0: a float-to-integer conversion must stay in range.
            v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            *p = uint8_t(v * 255.0f + 0.5f);
            break;
        case kChannelFormatByte:
            // NaN fails both comparisons and becomes 0. Rounding is to the nearest step: 0.5 gives
            // 64 and -1 gives -127, so -128 is never written.
            v = v > -1.0f ? (v < 1.0f ? v : 1.0f) : (v <= -1.0f ? -1.0f : 0.0f);
            *p = uint8_t(int8_t(std::min(127.0f, std::floor(v * 127.0f + 0.5f))));
            break;
        default:
            break;
    }
}

// Different formats convert only to or from float; colour to signed bytes is refused. Half can be
// read but not written, which is why WriteComponent has no case for it.
bool CanConvert(int from, int to)
{
    if (from == to)
        return true;
    if (to == kChannelFormatFloat)
        return from == kChannelFormatFloat16 || from == kChannelFormatColor || from == kChannelFormatByte;
    return from == kChannelFormatFloat && (to == kChannelFormatColor || to == kChannelFormatByte);
}
} // namespace

bool CopyChannels(uint32_t count, uint32_t channelMask, const VertexData& source, VertexData& dest)
{
    bool ok = true;
    // Limits the copy to vertices that both sides have, so callers may pass a larger count.
    count = std::min({count, source.GetVertexCount(), dest.GetVertexCount()});
    if (source.GetDataPtr() == nullptr || dest.GetDataPtr() == nullptr)
        return count == 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        const ChannelInfo& sc = source.GetChannel(c);
        const ChannelInfo& dc = dest.GetChannel(c);
        // A channel missing on either side is skipped and does not count as a failure.
        if (sc.dimension == 0 || dc.dimension == 0)
            continue;
        if (!CanConvert(sc.format, dc.format))
        {
            ErrorString("Unsupported conversion of vertex formats");
            ok = false;
            continue;
        }
        StrideIterator<uint8_t> from = source.MakeStrideIterator<uint8_t>(c);
        StrideIterator<uint8_t> to = dest.MakeStrideIterator<uint8_t>(c);
        const int common = std::min(sc.dimension, dc.dimension);
        // Equal formats are copied as raw bytes, half included. Going from two components to four
        // copies two and zeroes the rest; going from four to two drops the last two.
        if (sc.format == dc.format)
        {
            const int size = kVertexFormatSize[sc.format];
            for (uint32_t v = 0; v < count; ++v)
            {
                std::memcpy(&to[v], &from[v], size_t(common) * size);
                std::memset(&to[v] + common * size, 0, size_t(dc.dimension - common) * size);
            }
            continue;
        }
        const int srcSize = kVertexFormatSize[sc.format];
        const int dstSize = kVertexFormatSize[dc.format];
        for (uint32_t v = 0; v < count; ++v)
        {
            // Fills every destination component. A half position of three components written to
            // four floats gets 1 as its fourth, while added components of other channels get 0.
            for (int k = 0; k < dc.dimension; ++k)
            {
                float value = 0.0f;
                if (k < common)
                    value = ReadComponent(&from[v] + k * srcSize, sc.format);
                else if (k == 3 && c == kShaderChannelVertex)
                    value = 1.0f;
                WriteComponent(&to[v] + k * dstSize, dc.format, value);
            }
        }
    }
    return ok;
}
