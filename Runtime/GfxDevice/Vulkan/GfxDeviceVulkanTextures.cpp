// The Vulkan device's textures: records by texture id, uploads, render surfaces and read-back.
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/GfxDevice/Vulkan/VulkanFormats.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <functional>

// Section index: [record pool] [records] [uploads] [render surfaces] [read-back].

// =============================================================================================
// [record pool]

struct TextureRecordPoolVulkan::Block
{
    // A free record holds, in its own first byte, the index of the next free record of the block,
    // so the free list takes no space beside the records. The byte means this only while the
    // record is free.
    TextureRecordVulkan records[kRecordsPerBlock];
    Block* next;
    // Index of the record Allocate hands out next. It has meaning only while freeCount is above
    // zero.
    uint8_t firstFree;
    // Number of links that may be followed from firstFree. This count ends the free list; there is
    // no separate end marker to test for.
    uint8_t freeCount;
};
// Allocate asks for a fixed 4096 bytes and then clears sizeof(Block) of them, so a block that
// outgrew this size would be written past its allocation. Lower kRecordsPerBlock if the record
// grows.
static_assert(sizeof(TextureRecordPoolVulkan::Block) <= 4096, "a pool block is one 4096-byte allocation");

TextureRecordPoolVulkan::~TextureRecordPoolVulkan()
{
    // Releases the blocks only. Images the records still point to are not destroyed here, so
    // whoever tears down the device has to deal with them first, for instance through
    // ForEachInUse.
    for (Block* b = m_First; b;)
    {
        // Read before the free, because the link lives inside the block being released.
        Block* next = b->next;
        ZAVEL_FREE(kMemGfxDevice, b);
        b = next;
    }
}

int TextureRecordPoolVulkan::GetBlockCount() const
{
    int n = 0;
    for (Block* b = m_First; b; b = b->next)
        ++n;
    return n;
}

// Tests the address against the record range of each block. It says nothing about whether the
// record is in use: a free record of the pool is owned too.
bool TextureRecordPoolVulkan::Owns(const TextureRecordVulkan* r) const
{
    for (const Block* b = m_First; b; b = b->next)
        if (r >= &b->records[0] && r < &b->records[kRecordsPerBlock])
            return true;
    return false;
}

// Records carry no in-use mark, so each block's free list is walked first and the records not on
// it are visited.
void TextureRecordPoolVulkan::ForEachInUse(void (*visit)(TextureRecordVulkan& record, void* user), void* user)
{
    for (Block* b = m_First; b; b = b->next)
    {
        // This picture of the block is taken before its first visit. A visitor may therefore free
        // the record it is given, since the link written into that record is not read again in
        // this walk.
        bool free[kRecordsPerBlock] = {};
        uint8_t at = b->firstFree;
        // freeCount ends the walk. The index test also keeps a link equal to kRecordsPerBlock,
        // which the last record of a new block holds, from being used as an array index.
        for (int n = 0; n < b->freeCount && at < kRecordsPerBlock; ++n)
        {
            free[at] = true;
            at = *reinterpret_cast<const uint8_t*>(&b->records[at]);
        }
        for (int i = 0; i < kRecordsPerBlock; ++i)
            if (!free[i])
                visit(b->records[i], user);
    }
}

TextureRecordVulkan* TextureRecordPoolVulkan::Allocate()
{
    // The block used last is tried first, which avoids walking the list in the common case. When
    // it is full, the first block in the list with a free record is taken.
    Block* block = m_Last && m_Last->freeCount ? m_Last : nullptr;
    for (Block* b = m_First; !block && b; b = b->next)
        if (b->freeCount)
            block = b;
    if (!block)
    {
        // The memory is raw: no constructor runs for the block or its records. It is cleared here,
        // and the fields of a record are set when it is handed out.
        block = static_cast<Block*>(ZAVEL_MALLOC_ALIGNED(kMemGfxDevice, 4096, 16));
        memset((void*)block, 0, sizeof(Block));
        // Chains the records in order: record 0 links to 1, record 1 to 2, and so on. The last one
        // links to kRecordsPerBlock, which is no record; freeCount reaches zero before that link
        // is used.
        for (int i = 0; i < kRecordsPerBlock; ++i)
            *reinterpret_cast<uint8_t*>(&block->records[i]) = (uint8_t)(i + 1);
        block->firstFree = 0;
        block->freeCount = kRecordsPerBlock;
        if (m_Last)
        {
            // m_Last is the block last allocated from, which may stand anywhere in the list, so
            // the end has to be searched for. Linking the new block behind m_Last instead could
            // cut off the blocks after it.
            Block* tail = m_First;
            while (tail->next)
                tail = tail->next;
            tail->next = block;
        }
        else
            m_First = block;
    }
    m_Last = block;
    // Takes the head of the free list. Its first byte has to be read as the link before the fields
    // below are written over it.
    TextureRecordVulkan* r = &block->records[block->firstFree];
    block->firstFree = *reinterpret_cast<uint8_t*>(r);
    block->freeCount -= 1;
    // A reused record still holds the image pointer and sampler key of its former texture, with
    // the link byte written over part of it. Both are reset so that no flag of the old texture
    // carries over.
    r->image = nullptr;
    r->key = SamplerKeyVulkan();
    return r;
}

// Accepts null and ignores a pointer that lies in none of the blocks. The image is left alone, so
// the caller settles its fate before the record goes.
void TextureRecordPoolVulkan::Free(TextureRecordVulkan* r)
{
    if (!r)
        return;
    auto contains = [r](Block* b) { return r >= &b->records[0] && r < &b->records[kRecordsPerBlock]; };
    Block* block = m_Last && contains(m_Last) ? m_Last : nullptr;
    for (Block* b = m_First; !block && b; b = b->next)
        if (contains(b))
            block = b;
    if (!block)
        return;
    // Pushes the record on the front of its block's free list. With firstFree at 9, freeing record
    // 5 writes 9 into its first byte and sets firstFree to 5, so record 5 is the next one this
    // block hands out.
    const uint8_t index = (uint8_t)(r - &block->records[0]);
    *reinterpret_cast<uint8_t*>(r) = block->firstFree;
    block->firstFree = index;
    block->freeCount += 1;
}

// =============================================================================================
// [records] The process-wide texture-id map holds a pointer to each id's record.

TextureRecordVulkan* GfxDeviceVulkan::FindTextureRecord(int textureID) const
{
    // Id 0 means no texture. The map stores the record's address as an integer, so records must
    // stay where they are while mapped; the pool never moves them.
    return textureID == 0 ? nullptr : reinterpret_cast<TextureRecordVulkan*>(TextureIdMap::Get(textureID));
}

void GfxDeviceVulkan::SetDebugName(VkObjectType type, uint64_t handle, const char* name)
{
    // Names are only an aid for debugging tools. Without the extension, a handle or a name the
    // call does nothing, so callers need not test for these.
    if (!handle || !name || !m_Context->HasDebugUtils() || !Fn().vkSetDebugUtilsObjectNameEXT)
        return;
    VkDebugUtilsObjectNameInfoEXT info = {VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name;
    Fn().vkSetDebugUtilsObjectNameEXT(Device(), &info);
}

ImageVulkan* GfxDeviceVulkan::GetFallbackImage(int dimension)
{
    // Slot 1 is the 3D image, slot 2 the cube, and slot 0 serves every other dimension.
    const int index = dimension == kTexDim3D ? 1 : dimension == kTexDimCUBE ? 2 : 0;
    if (m_Fallback[index])
        return m_Fallback[index];
    ImageVulkan* im = new ImageVulkan();
    im->format = VK_FORMAT_R8G8B8A8_UNORM;
    im->width = im->height = 1;
    // A cube needs an image in each of its six layers; the loop below fills as many as are set
    // here.
    im->layers = index == 2 ? 6 : 1;
    im->dimension = dimension;
    if (!CreateImage(*im, index == 1 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, index == 2))
    {
        // A failure is not remembered: the slot stays null and the next call tries again. Callers
        // have to expect null.
        delete im;
        return nullptr;
    }
    // Opaque black, one RGBA texel of four bytes.
    const uint8_t black[4] = {0, 0, 0, 255};
    for (int layer = 0; layer < im->layers; ++layer)
        UploadImageRegion(*im, 0, layer, 0, 0, 0, 1, 1, 1, black, 4);
    m_Fallback[index] = im;
    return im;
}

// Writes sampler settings into the record's key. The bits of key.flags used in this code are 1 for
// mip levels, 2 for an image the record does not own, 4 for depth comparison and 8 for reading an
// sRGB image undecoded. Each step changes its own bit, so bit 2 survives a change of settings.
void GfxDeviceVulkan::SetTextureParams(int textureID, int dimension, int filter, int wrap, int anisoLevel, bool hasMipMaps, int compareMode,
                                       float mipBias, int colorSpace)
{
    (void)dimension; (void)mipBias;
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    if (!r)
        return;
    // As GL's decode switch: only an sRGB image can be read undecoded.
    if (colorSpace == kTexColorSpaceLinear && r->image && r->image->rawView)
        r->key.flags |= 8;
    else if (colorSpace == kTexColorSpaceSRGB)
        r->key.flags &= (uint8_t)~8;
    // The key holds bytes, so values are brought into range before the cast. Without the clamp an
    // aniso level of 256 would wrap round to 0.
    r->key.filter = (uint8_t)std::clamp(filter, 0, 2);
    r->key.wrap = (uint8_t)std::clamp(wrap, 0, 1);
    r->key.aniso = (uint8_t)std::clamp(anisoLevel, 0, 255);
    r->key.flags = (uint8_t)((r->key.flags & ~1) | (hasMipMaps ? 1 : 0));
    // As in GL the compare mode stays until it is set again; only depth images compare.
    const bool depth = r->image && (r->image->aspect & VK_IMAGE_ASPECT_DEPTH_BIT);
    // Any other compare value leaves the bit of a depth image as it was, while an image without
    // depth has it cleared whatever the value is, unless it was never set.
    if (compareMode == kTexCompareLessEqual && depth)
        r->key.flags |= 4;
    else if (compareMode == kTexCompareNone || !depth)
        r->key.flags &= (uint8_t)~4;
    // The key may belong to a texture that is bound now, so the bindings are marked as changed
    // even when the values happen to be equal.
    m_TexturesDirty = true;
}

// Ends a texture id: its memory count, its image if the record owns it, its record, its map entry
// and its places among the bound textures.
void GfxDeviceVulkan::DeleteTexture(int textureID)
{
    SetTextureMemory(textureID, 0);
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    if (!r)
        return;
    // Images of render surfaces go with their surface; the record only names them.
    if (r->image && !(r->key.flags & 2))
        DestroyImageLater(r->image);
    // The image question is settled before the record goes back to the pool, since Free does not
    // look at it.
    r->image = nullptr;
    m_RecordPool.Free(r);
    TextureIdMap::Erase(textureID);
    // Leaves no stage holding the deleted id, which could otherwise be given to a new texture
    // later and be mistaken for the old binding. The value -1 matches neither a deleted id nor 0,
    // the id for no texture.
    for (auto& stage : m_BoundTextures)
        for (int& id : stage)
            if (id == textureID)
                id = -1;
}

void GfxDeviceVulkan::RegisterNativeTexture(int textureID, intptr_t nativeTexture, int dimension)
{
    (void)dimension;
    // A native texture of this device is an image it made (ImageVulkan); the device never
    // destroys it.
    ImageVulkan* image = reinterpret_cast<ImageVulkan*>(nativeTexture);
    // An existing record is pointed at the new image in place. The id keeps its map entry and
    // sampler settings, which matters when a render surface is created again under the same
    // texture id.
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    if (!r)
    {
        r = m_RecordPool.Allocate();
        TextureIdMap::Set(textureID, reinterpret_cast<intptr_t>(r));
    }
    r->image = image;
    // Marks the image as not owned by the record. DeleteTexture and UploadTexture test this bit
    // before they destroy an image.
    r->key.flags |= 2;
}

// Drops the record and the map entry but not the image, which belongs to whoever registered it.
// DestroyRenderSurfacePlatform uses it before it releases the surface's images itself.
void GfxDeviceVulkan::UnregisterNativeTexture(int textureID)
{
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    if (!r)
        return;
    m_RecordPool.Free(r);
    TextureIdMap::Erase(textureID);
}

void* GfxDeviceVulkan::GetNativeTexturePointer(int textureID)
{
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    // This is the VkImage handle, not the ImageVulkan pointer that RegisterNativeTexture takes.
    // The result of this method must not be passed back to that one.
    return r && r->image ? (void*)r->image->image : nullptr;
}

void GfxDeviceVulkan::SetTextureName(int textureID, const char* name)
{
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    if (r && r->image)
        SetDebugName(VK_OBJECT_TYPE_IMAGE, (uint64_t)r->image->image, name);
}

void GfxDeviceVulkan::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(surface);
    // The static_cast of a null surface gives null, so the test after it covers both.
    if (!s || (s->flags & kSurfaceNoStorage))
        return;
    if (s->image)
        SetDebugName(VK_OBJECT_TYPE_IMAGE, (uint64_t)s->image->image, name);
    // A multisampled surface has two images, the one drawn to and the one it is resolved into.
    // Both get the same name.
    if (s->resolve)
        SetDebugName(VK_OBJECT_TYPE_IMAGE, (uint64_t)s->resolve->image, name);
}

// =============================================================================================
// [uploads] Bytes go through a staging buffer into the image, recorded in the frame's upload
// command buffer (submitted before the frame's draws).

bool GfxDeviceVulkan::UploadImageRegion(ImageVulkan& image, int mip, int layer, int x, int y, int z, int width, int height, int depth,
                                        const void* bytes, size_t size)
{
    // The bytes must be tightly packed, since the copy below leaves the buffer's row length and
    // image height at zero. The size is the caller's word for how many bytes to read, and it has
    // to cover the whole region.
    BufferVulkan::Slot staging;
    if (!CreateBufferSlot(staging, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT))
        return false;
    memcpy(staging.contents, bytes, size);
    VkBufferImageCopy copy = {};
    // A copy between a buffer and an image may name only one of depth and stencil, so the stencil
    // bit is taken off. A colour image's aspect passes through unchanged.
    copy.imageSubresource = {image.aspect & ~(VkImageAspectFlags)VK_IMAGE_ASPECT_STENCIL_BIT, (uint32_t)mip, (uint32_t)layer, 1};
    copy.imageOffset = {x, y, z};
    copy.imageExtent = {(uint32_t)width, (uint32_t)height, (uint32_t)depth};
    VkCommandBuffer cb = UploadCommandBuffer();
    // Puts this copy after earlier writes in the same command buffer, such as the clear of a new
    // target or an upload to the same level.
    MemoryBarrier(cb);
    Fn().vkCmdCopyBufferToImage(cb, staging.buffer, image.image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    // The copy is only recorded at this point and the GPU reads the staging buffer later, so the
    // buffer is released with a delay and not at once.
    ReleaseBufferSlotLater(staging);
    return true;
}

// Common path of the 2D, cube and 3D uploads: checks the format and the data size, finds or makes
// the record and its image, then uploads each level of each face. The data holds the faces one
// after another, each with its levels from largest to smallest.
bool GfxDeviceVulkan::UploadTexture(int textureID, int dimension, const uint8_t* data, size_t dataSize, int width, int height, int depth,
                                    int format, int mipCount, int faces, size_t faceSize, bool srgb)
{
    if (width <= 0 || height <= 0 || depth <= 0 || !data)
        return false;
    // A format is refused only when it would need conversion and there is neither a decoder nor a
    // decompressor for it. One that uploads as it is passes without either.
    if (!CanDecodeTextureFormat(format) && !CanDecompressTextureFormat(format) && TextureFormatForUpload(format, srgb).uploadFormat != format)
    {
        ErrorStringMsg("Vulkan: texture format %d cannot be uploaded", format);
        return false;
    }
    const TextureFormatVulkan tf = TextureFormatForUpload(format, srgb);
    if (IsCompressedTextureFormat(format) && !GetGraphicsCaps().supportsTextureFormat[format])
        PrintfConsole("%s", TextureDecompressionWarningLine(format));
    const int maxMips = CalculateMipMapCount(width, height, dimension == kTexDim3D ? depth : 1);
    // Asking for no levels still gives one, and asking for more than the size allows is cut to the
    // full chain.
    const int mips = std::clamp(mipCount, 1, maxMips);
    // Every level of every face must be in the data.
    size_t perFace = 0;
    // Adds the levels of one face. A 4x4 RGBA32 picture with 3 levels takes 64 + 16 + 4 = 84
    // bytes, and a volume counts the slices of each level as well.
    for (int m = 0; m < mips; ++m)
        perFace += (size_t)ComputeTextureSize(std::max(width >> m, 1), std::max(height >> m, 1), format) * (size_t)std::max(depth >> m, 1);
    // With several faces the distance between them may exceed the bytes in use, but never fall
    // short of them. In the 84-byte example a cube needs faceSize of at least 84 and at least 6 *
    // faceSize bytes of data.
    if (perFace == 0 || (faces > 1 ? faceSize < perFace || dataSize < faceSize * (size_t)faces : dataSize < perFace))
    {
        ErrorStringMsg("Vulkan: texture data of %zu bytes is short of its %dx%d image of format %d with %d levels", dataSize, width, height, format, mips);
        return false;
    }
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    // An image of the same size, format, levels and dimension is kept and only its contents are
    // replaced. Any difference needs a new image, because a Vulkan image cannot change these after
    // creation.
    if (r && r->image && (r->image->width != width || r->image->height != height || r->image->format != tf.format || r->image->mips != mips ||
                          r->image->dimension != dimension))
    {
        // Another size or format: new storage (the old one goes once the GPU is done with it).
        if (!(r->key.flags & 2))
            DestroyImageLater(r->image);
        // Only the image goes. The record stays mapped, so the id keeps its filter, wrap and other
        // sampler settings.
        r->image = nullptr;
    }
    if (!r)
    {
        r = m_RecordPool.Allocate();
        TextureIdMap::Set(textureID, reinterpret_cast<intptr_t>(r));
    }
    if (!r->image)
    {
        ImageVulkan* im = new ImageVulkan();
        im->format = tf.format;
        im->width = width;
        im->height = height;
        im->depth = dimension == kTexDim3D ? depth : 1;
        im->mips = mips;
        im->layers = dimension == kTexDimCUBE ? 6 : 1;
        im->dimension = dimension;
        // CreateImage reads this member instead of a parameter. It is set for this one call and
        // cleared straight after, success or not, so that images created later do not get the
        // alpha view.
        m_AlphaView = tf.alphaOnly;
        const bool ok = CreateImage(*im, dimension == kTexDim3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D,
                                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, dimension == kTexDimCUBE);
        m_AlphaView = false;
        if (!ok)
        {
            delete im;
            // A record without an image is not left behind: the id is unmapped, and later lookups
            // find no texture. This holds for a record that existed before the call too, so its
            // sampler settings go with it.
            m_RecordPool.Free(r);
            TextureIdMap::Erase(textureID);
            return false;
        }
        r->image = im;
    }
    // Takes the mip bit from the levels actually stored. SetTextureParams may change it later.
    r->key.flags = (uint8_t)((r->key.flags & ~1) | (mips > 1 ? 1 : 0));
    // Kept outside the loops so that smaller levels reuse the memory of the first one.
    std::vector<uint8_t> converted;
    for (int face = 0; face < faces; ++face)
    {
        // Each face starts at a multiple of faceSize and not where the last level of the previous
        // face ended, so padding between faces is skipped.
        const uint8_t* src = data + (faces > 1 ? faceSize * (size_t)face : 0);
        for (int m = 0; m < mips; ++m)
        {
            // Sizes halve per level and stop at 1. Level 2 of an 8x2 picture is 2x1, not 2x0.
            const int w = std::max(width >> m, 1), h = std::max(height >> m, 1), d = dimension == kTexDim3D ? std::max(depth >> m, 1) : 1;
            const size_t srcSize = (size_t)ComputeTextureSize(w, h, format) * (size_t)d;
            const uint8_t* bytes = src;
            size_t size = srcSize;
            if (tf.uploadFormat != format)
            {
                const size_t slice = (size_t)ComputeTextureSize(w, h, format);
                // Converted texels are RGBA32, four bytes each. ConvertImage works on one flat
                // picture, so a volume goes through it slice by slice: in a 4x4x2 level the second
                // slice is written at byte 64.
                converted.resize((size_t)w * h * 4 * (size_t)d);
                for (int z = 0; z < d; ++z)
                    if (!ConvertImage(src + slice * (size_t)z, slice, format, w, h, converted.data() + (size_t)w * h * 4 * (size_t)z,
                                      (size_t)w * h * 4, kTexFormatRGBA32, w, h))
                    {
                        ErrorStringMsg("Vulkan: texture format %d could not be converted", format);
                        return false;
                    }
                bytes = converted.data();
                size = converted.size();
            }
            // The bytes are copied into a staging buffer before this returns, so the converted
            // buffer can be filled again for the next level.
            UploadImageRegion(*r->image, m, face, 0, 0, 0, w, h, d, bytes, size);
            // Steps by the size in the source format, even when the converted level was larger or
            // smaller.
            src += srcSize;
        }
    }
    // Counts the bytes of the source data. A format converted on upload takes a different amount
    // in the image.
    SetTextureMemory(textureID, dataSize);
    return true;
}

bool GfxDeviceVulkan::UploadTexture2D(int textureID, int dimension, const void* data, size_t dataSize, int width, int height, int format,
                                      int mipCount, uint32_t uploadFlags, int colorSpace)
{
    (void)uploadFlags;
    if (width == 0 || height == 0)
        return false;
    // This entry holds one flat picture, so a cube or 3D dimension is turned into 2D; those shapes
    // have their own entry points. A face count of 1 makes faceSize unused, hence the 0.
    return UploadTexture(textureID, dimension == kTexDim3D || dimension == kTexDimCUBE ? kTexDim2D : dimension, (const uint8_t*)data, dataSize, width,
                         height, 1, format, mipCount, 1, 0, colorSpace == kTexColorSpaceSRGB);
}

bool GfxDeviceVulkan::UploadTextureCube(int textureID, const void* data, size_t dataSize, size_t faceSize, int size, int format, int mipCount,
                                        uint32_t uploadFlags, int colorSpace)
{
    (void)uploadFlags;
    // Cube faces are square, so one size serves for width and height. The six faces become the
    // image's array layers 0 to 5 in the order of the data.
    return UploadTexture(textureID, kTexDimCUBE, (const uint8_t*)data, dataSize, size, size, 1, format, mipCount, 6, faceSize,
                         colorSpace == kTexColorSpaceSRGB);
}

bool GfxDeviceVulkan::UploadTexture3D(int textureID, const void* data, size_t dataSize, int width, int height, int depth, int format, int mipCount,
                                      uint32_t uploadFlags)
{
    (void)uploadFlags;
    // Volumes are uploaded as linear data; there is no colour space to pass on.
    return UploadTexture(textureID, kTexDim3D, (const uint8_t*)data, dataSize, width, height, depth, format, mipCount, 1, 0, false);
}

// Replaces a rectangle of one level in an existing image, in layer 0 only. The image is never
// resized or created here, so the texture must have been uploaded before.
bool GfxDeviceVulkan::UploadTextureSubData2D(int textureID, const void* data, size_t dataSize, int mipLevel, int x, int y, int width, int height,
                                             int format, int colorSpace)
{
    (void)colorSpace;
    TextureRecordVulkan* r = FindTextureRecord(textureID);
    if (!r || !r->image || !data || width <= 0 || height <= 0 || x < 0 || y < 0 || mipLevel < 0 || mipLevel >= r->image->mips)
        return false;
    const int w = std::max(r->image->width >> mipLevel, 1), h = std::max(r->image->height >> mipLevel, 1);
    // Written as a subtraction so that a large x plus width cannot overflow. Level 1 of a 64x64
    // texture is 32x32; a 16 wide update at x = 20 has 12 texels left there and is refused.
    if (width > w - x || height > h - y)
    {
        ErrorStringMsg("Vulkan: a %dx%d update at %d,%d lies outside its %dx%d texture level", width, height, x, y, w, h);
        return false;
    }
    const size_t size = (size_t)ComputeTextureSize(width, height, format);
    if (size == 0 || dataSize < size)
        return false;
    // Only uploadFormat is used from the result, to tell whether the bytes need conversion. The
    // image keeps the format it was created with.
    const TextureFormatVulkan tf = TextureFormatForUpload(format, false);
    if (tf.uploadFormat == format)
        return UploadImageRegion(*r->image, mipLevel, 0, x, y, 0, width, height, 1, data, size);
    std::vector<uint8_t> converted((size_t)width * height * 4);
    if (!ConvertImage((const uint8_t*)data, dataSize, format, width, height, converted.data(), converted.size(), kTexFormatRGBA32, width, height))
        return false;
    return UploadImageRegion(*r->image, mipLevel, 0, x, y, 0, width, height, 1, converted.data(), converted.size());
}

// =============================================================================================
// [render surfaces]

RenderSurfaceBase* GfxDeviceVulkan::AllocRenderSurface(bool colorSurface)
{
    // The object is built with placement new in memory from the engine's allocator. It must be
    // released through DeallocRenderSurface, not with delete.
    void* mem = ZAVEL_MALLOC_ALIGNED(kMemGfxDevice, sizeof(RenderSurfaceVulkan), 16);
    RenderSurfaceVulkan* s = new (mem) RenderSurfaceVulkan();
    s->samples = 1;
    s->colorSurface = colorSurface;
    return s;
}

void GfxDeviceVulkan::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (!surface)
        return;
    // The destructor is called by hand to match the placement new. It runs on the Vulkan type, as
    // the pointer passed in has the base type.
    static_cast<RenderSurfaceVulkan*>(surface)->~RenderSurfaceVulkan();
    ZAVEL_FREE(kMemGfxDevice, surface);
}

void GfxDeviceVulkan::CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src)
{
    if (!dst || !src || dst == src)
        return;
    // The assignment overwrites the destination's flag, so it is saved first. A surface that was a
    // back buffer stays one whatever it is given, and copying from a back buffer makes the
    // destination one as well.
    const bool back = dst->backBuffer;
    *static_cast<RenderSurfaceVulkan*>(dst) = *static_cast<const RenderSurfaceVulkan*>(src);
    dst->backBuffer = back || src->backBuffer;
}

int GfxDeviceVulkan::SupportedSampleCount(int requested) const
{
    // As GL does: the fewest samples the device offers that are at least the asked number (for
    // colour and depth alike), else the most it offers.
    const VkPhysicalDeviceLimits& l = m_Context->GetProperties().limits;
    // A count must be offered for colour, depth and stencil together, because the attachments of
    // one pass are used with the same number of samples.
    const VkSampleCountFlags offered = l.framebufferColorSampleCounts & l.framebufferDepthSampleCounts & l.framebufferStencilSampleCounts;
    int most = 1;
    // The Vulkan sample bits have the value of their count, so n serves as both. With 1, 2, 4 and
    // 8 offered, a request for 3 gives 4 and a request for 16 gives 8.
    for (int n = 1; n <= 64; n *= 2)
        if (offered & (VkSampleCountFlags)n)
        {
            if (n >= requested)
                return n;
            most = n;
        }
    return most;
}

bool GfxDeviceVulkan::CreateRenderColorSurfacePlatform(RenderSurfaceBase* surface, int format)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(surface);
    // A surface without storage has no image to create, and this counts as success.
    if (!s || (s->flags & kSurfaceNoStorage))
        return true;
    const VkFormat vf = RenderTextureFormatVulkan(format, (s->flags & kSurfaceSRGB) != 0);
    if (vf == VK_FORMAT_UNDEFINED || IsDepthRenderTextureFormat(format) || !m_Context->SupportsFormat(vf, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
        return false;
    s->format = format;
    const bool cube = s->dim == kTexDimCUBE;
    if (cube && s->width != s->height)
    {
        ErrorStringMsg("Vulkan: cube render texture %dx%d is not supported (faces are square)", s->width, s->height);
        return false;
    }
    // The count may differ from the one asked for. The real one is written back to the surface
    // below and decides whether a resolve image is needed.
    const int samples = SupportedSampleCount(s->samples);
    ImageVulkan* im = new ImageVulkan();
    im->format = vf;
    im->width = s->width;
    im->height = s->height;
    // Vulkan allows a multisampled image only one level, so a request for mip levels is dropped
    // for it.
    im->mips = (s->flags & kSurfaceHasMipMaps) && samples == 1 ? CalculateMipMapCount(s->width, s->height, 1) : 1;
    im->layers = cube ? 6 : 1;
    im->samples = samples;
    im->dimension = cube ? kTexDimCUBE : kTexDim2D;
    // Single-sample targets of a format compute can store to are also compute's images.
    const bool storage = samples == 1 && m_Context->SupportsFormat(vf, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT);
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    (samples == 1 ? VK_IMAGE_USAGE_SAMPLED_BIT : 0) | (storage ? VK_IMAGE_USAGE_STORAGE_BIT : 0);
    if (!CreateImage(*im, VK_IMAGE_TYPE_2D, usage, cube))
    {
        delete im;
        return false;
    }
    im->storage = storage;
    // A new target starts cleared to zero, as GL storage does here: what was never drawn (a mip
    // level not rebuilt, a cube face not rendered) reads the same on both devices.
    {
        // The clear goes into the upload command buffer, which is submitted before the frame's
        // draws. Draws into the new target in the same frame therefore come after it and are not
        // wiped.
        VkCommandBuffer cb = UploadCommandBuffer();
        const VkClearColorValue zero = {};
        // Covers all levels and layers, not just the one drawn first.
        const VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
        Fn().vkCmdClearColorImage(cb, im->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &all);
        MemoryBarrier(cb);
    }
    // The old images go only after the new one exists, so a failed CreateImage leaves the surface
    // with what it had. Destruction is delayed because earlier commands may still use them.
    DestroyImageLater(s->image);
    DestroyImageLater(s->resolve);
    s->image = im;
    s->resolve = nullptr;
    s->samples = samples;
    if (samples > 1)
    {
        // A multisampled image is not created for sampling, so a single-sample image of the same
        // size and format receives the resolved picture. Textures and read-back use that one.
        ImageVulkan* r = new ImageVulkan();
        r->format = vf;
        r->width = s->width;
        r->height = s->height;
        r->dimension = kTexDim2D;
        if (!CreateImage(*r, VK_IMAGE_TYPE_2D, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT, false))
        {
            delete r;
            return false;
        }
        s->resolve = r;
    }
    const float clear[4] = {0, 0, 0, 0};
    (void)clear;
    if (s->textureID != 0)
    {
        // The texture id must name an image that can be sampled: the resolve image if there is
        // one, else the target itself.
        RegisterNativeTexture(s->textureID, reinterpret_cast<intptr_t>(s->resolve ? s->resolve : s->image), s->dim);
        // Sets the flags whole: not owned by the record, plus the mip bit when there are several
        // levels. The depth compare and undecoded bits of an earlier texture under this id are
        // cleared with it.
        FindTextureRecord(s->textureID)->key.flags = (uint8_t)(2 | (im->mips > 1 ? 1 : 0));
    }
    return true;
}

bool GfxDeviceVulkan::CreateRenderDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(surface);
    // Three cases meet here. A null surface gives true, a real surface with no depth format gives
    // false, and a surface without storage that asks for a depth format gives true with no image
    // made.
    if (!s || (s->flags & kSurfaceNoStorage) || depthFormat == kDepthFormatNone)
        return depthFormat != kDepthFormatNone || !s;
    s->format = depthFormat;
    const bool cube = s->dim == kTexDimCUBE;
    const int samples = SupportedSampleCount(s->samples);
    ImageVulkan* im = new ImageVulkan();
    // The 16-bit format has no stencil. Each other depth format gets the one depth-stencil format
    // held by the device.
    im->format = depthFormat == kDepthFormat16 ? VK_FORMAT_D16_UNORM : m_DepthStencilFormat;
    im->width = s->width;
    im->height = s->height;
    im->layers = cube ? 6 : 1;
    im->samples = samples;
    im->dimension = cube ? kTexDimCUBE : kTexDim2D;
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    (samples == 1 ? VK_IMAGE_USAGE_SAMPLED_BIT : 0);
    if (!CreateImage(*im, VK_IMAGE_TYPE_2D, usage, cube))
    {
        delete im;
        return false;
    }
    // Here too the old image goes only after the new one was created.
    DestroyImageLater(s->image);
    s->image = im;
    s->samples = samples;
    // Depth has no resolve image, so a multisampled depth surface cannot be sampled and its
    // texture id is not registered.
    if (s->textureID != 0 && samples == 1)
    {
        RegisterNativeTexture(s->textureID, reinterpret_cast<intptr_t>(im), s->dim);
        FindTextureRecord(s->textureID)->key.flags = 2;
    }
    return true;
}

void GfxDeviceVulkan::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(surface);
    if (!s)
        return;
    if (s->textureID != 0)
    {
        TextureRecordVulkan* r = FindTextureRecord(s->textureID);
        // The id may have been given another image since the surface was created. The record is
        // removed only while it still names an image of this surface.
        if (r && (r->image == s->image || r->image == s->resolve))
            UnregisterNativeTexture(s->textureID);
    }
    // A surface can be part of the current render setup. The open pass has to end before its
    // attachments go, then colour slot 0 falls back to the back buffer and the other slots become
    // empty.
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (m_Setup.color[i] == surface)
        {
            if (m_PassState == 1)
                EndPass(true);
            m_Setup.color[i] = i == 0 ? m_BackColor : nullptr;
            // With no pass marked as open, the next draw has to open one on the changed targets.
            m_PassState = 0;
        }
    if (m_Setup.depth == surface)
    {
        if (m_PassState == 1)
            EndPass(true);
        // Depth falls back to the back buffer's depth, as colour slot 0 does.
        m_Setup.depth = m_BackDepth;
        m_PassState = 0;
    }
    // Comes after the pass has ended and the setup no longer names the surface. Destruction is
    // delayed because recorded commands may still use the images.
    DestroyImageLater(s->image);
    DestroyImageLater(s->resolve);
    s->image = s->resolve = nullptr;
}

// Copies the resolved picture of one colour surface into another, or into the back buffer when dst
// is null. Only level 0 of layer 0 is copied.
void GfxDeviceVulkan::ResolveColorSurface(RenderSurfaceBase* src, RenderSurfaceBase* dst)
{
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(src);
    RenderSurfaceVulkan* d = static_cast<RenderSurfaceVulkan*>(dst);
    if (!s || !s->image)
        return;
    if (!s->colorSurface || (d && !d->colorSurface))
    {
        WarningString("RenderTexture: Resolving non-color surfaces.");
        return;
    }
    ImageVulkan* from = s->resolve ? s->resolve : s->image;
    // The resolve itself happens when the source's pass ends; then the picture is copied into the
    // destination's own image (or the back buffer).
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
    ImageVulkan* to = d ? d->image : m_BackColor->image;
    // When source and destination are the same image, ending the pass above was all the work
    // needed.
    if (!to || to == from)
        return;
    VkCommandBuffer cb = CurrentCommandBuffer();
    MemoryBarrier(cb);
    // The source and destination boxes each cover their whole image, starting at zero, so pictures
    // of different size are scaled with the linear filter. A 1920x1080 source fills a 960x540
    // destination at half size.
    VkImageBlit blit = {};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {from->width, from->height, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {to->width, to->height, 1};
    Fn().vkCmdBlitImage(cb, from->image, VK_IMAGE_LAYOUT_GENERAL, to->image, VK_IMAGE_LAYOUT_GENERAL, 1, &blit, VK_FILTER_LINEAR);
    MemoryBarrier(cb);
}

void GfxDeviceVulkan::DiscardContents(RenderSurfaceBase*& surface)
{
    // Only the load action is set; no command is recorded and the image is not touched here.
    if (surface)
        surface->loadAction = 2;
}

// =============================================================================================
// [read-back] The only operations that wait for the GPU.

namespace
{
    // A negative face means none was chosen and gives layer 0. Values above 5 are held to the last
    // face.
    int SliceOfFace(int face) { return face < 0 ? 0 : std::min(face, 5); }

    // Expands a 16-bit float by moving its bit fields. The exponent bias is 15 in a half and 127
    // in a float, hence the 112 added: 0x3C00 has exponent 15, which becomes 127, and so reads as
    // 1.0.
    float Half(uint16_t h)
    {
        const uint32_t sign = (uint32_t)(h >> 15) << 31, exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
        uint32_t bits;
        if (exp == 0)
        {
            if (mant == 0)
                bits = sign;
            else
            {
                // With exponent 0 there is no implied leading bit, so the value is the mantissa
                // times 2^-24. 0x0001 gives the smallest half, 2^-24.
                float f = std::ldexp((float)mant, -24);
                return sign ? -f : f;
            }
        }
        else if (exp == 31)
            bits = sign | 0x7F800000u | (mant << 13);
        else
            bits = sign | ((exp + 112) << 23) | (mant << 13);
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }

    // One texel of a stored format as four floats (absent channels 0, alpha 1); false for formats
    // without a float reading (integers).
    bool DecodeTexel(VkFormat format, const uint8_t* p, float out[4])
    {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        uint16_t h[4];
        uint32_t u;
        switch (format)
        {
        // The sRGB variants return the stored value without decoding it, so bytes written back by
        // ToByte equal those in the image.
        case VK_FORMAT_R8G8B8A8_UNORM: case VK_FORMAT_R8G8B8A8_SRGB:
            for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f;
            return true;
        case VK_FORMAT_B8G8R8A8_UNORM: case VK_FORMAT_B8G8R8A8_SRGB:
            // Blue is stored first in this format, so bytes 0 and 2 change places.
            out[0] = p[2] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[0] / 255.0f, out[3] = p[3] / 255.0f;
            return true;
        case VK_FORMAT_R8_UNORM: case VK_FORMAT_R8_SRGB: out[0] = p[0] / 255.0f; return true;
        case VK_FORMAT_R5G6B5_UNORM_PACK16:
            // Packed formats are copied out before use, because p may not be aligned for a 16-bit
            // or 32-bit read.
            memcpy(h, p, 2);
            out[0] = (h[0] >> 11) / 31.0f, out[1] = ((h[0] >> 5) & 63) / 63.0f, out[2] = (h[0] & 31) / 31.0f;
            return true;
        case VK_FORMAT_R4G4B4A4_UNORM_PACK16:
            memcpy(h, p, 2);
            // Red is in the top four bits and alpha in the lowest. 0xF00F reads as red 1, green 0,
            // blue 0, alpha 1.
            out[0] = (h[0] >> 12) / 15.0f, out[1] = ((h[0] >> 8) & 15) / 15.0f, out[2] = ((h[0] >> 4) & 15) / 15.0f, out[3] = (h[0] & 15) / 15.0f;
            return true;
        case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
            memcpy(h, p, 2);
            out[3] = (float)(h[0] >> 15), out[0] = ((h[0] >> 10) & 31) / 31.0f, out[1] = ((h[0] >> 5) & 31) / 31.0f, out[2] = (h[0] & 31) / 31.0f;
            return true;
        case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
            memcpy(&u, p, 4);
            // Red sits in the lowest ten bits and alpha in the top two, so alpha has only the
            // values 0, 1/3, 2/3 and 1.
            out[0] = (u & 1023) / 1023.0f, out[1] = ((u >> 10) & 1023) / 1023.0f, out[2] = ((u >> 20) & 1023) / 1023.0f, out[3] = (u >> 30) / 3.0f;
            return true;
        case VK_FORMAT_R16G16B16A16_UNORM:
            memcpy(h, p, 8);
            for (int i = 0; i < 4; ++i) out[i] = h[i] / 65535.0f;
            return true;
        case VK_FORMAT_R16G16B16A16_SFLOAT: memcpy(h, p, 8); for (int i = 0; i < 4; ++i) out[i] = Half(h[i]); return true;
        case VK_FORMAT_R16G16_SFLOAT: memcpy(h, p, 4); out[0] = Half(h[0]), out[1] = Half(h[1]); return true;
        case VK_FORMAT_R16_SFLOAT: memcpy(h, p, 2); out[0] = Half(h[0]); return true;
        case VK_FORMAT_R32G32B32A32_SFLOAT: memcpy(out, p, 16); return true;
        // Fills red and green only. Blue and alpha keep the defaults set at the top, as they do
        // for the other formats with fewer channels.
        case VK_FORMAT_R32G32_SFLOAT: memcpy(out, p, 8); return true;
        case VK_FORMAT_R32_SFLOAT: memcpy(out, p, 4); return true;
        default: return false;
        }
    }

    // Rounds to the nearest byte, so 0.5 gives 128. Values outside 0 to 1, which float targets can
    // hold, are clamped.
    uint8_t ToByte(float f) { return (uint8_t)std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f); }
    // The reverse of Half for values in its normal range. 1.0f has exponent 127, less 112 gives
    // 15, and the result is 0x3C00. The lower mantissa bits are cut off, not rounded.
    uint16_t ToHalf(float f)
    {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        const uint32_t sign = (bits >> 16) & 0x8000;
        const int exp = (int)((bits >> 23) & 0xFF) - 112;
        // Values below 2^-14 in size become zero with their sign kept; the small halves with
        // exponent 0 are not produced.
        if (exp <= 0)
            return (uint16_t)sign;
        // From 65536 up the exponent does not fit into a half, and the result is infinity with the
        // sign kept.
        if (exp >= 31)
            return (uint16_t)(sign | 0x7C00);
        return (uint16_t)(sign | (uint32_t)exp << 10 | ((bits >> 13) & 0x3FF));
    }
}

// Copies a rectangle of a surface into dest as tightly packed rows and reports the format of the
// texels. The level and cube face come from the current render setup, not from parameters. It
// submits the frame's commands so far and waits for the GPU, so it is costly.
bool GfxDeviceVulkan::ReadSurfacePixels(RenderSurfaceVulkan* s, int x, int y, int width, int height, std::vector<uint8_t>& dest, VkFormat& format)
{
    if (!s || !s->image || (s->flags & kSurfaceNoStorage))
        return false;
    // The multisampled image cannot be copied to a buffer. Its resolve image holds the picture
    // once the pass has ended, which happens below before the copy.
    ImageVulkan* src = s->resolve ? s->resolve : s->image;
    const int mip = std::max(m_Setup.mipLevel, 0);
    const int w = std::max(src->width >> mip, 1), h = std::max(src->height >> mip, 1);
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > w - x || height > h - y)
    {
        ErrorStringMsg("Vulkan: read-back of %dx%d at %d,%d lies outside the %dx%d target", width, height, x, y, w, h);
        return false;
    }
    // Zero means the format has no byte size known here, and without one the staging buffer cannot
    // be sized.
    const int bpp = FormatBytesVulkan(src->format);
    if (bpp == 0)
        return false;
    // What was drawn is kept for passes opened later.
    if (m_Setup.color[0])
        m_Setup.color[0]->loadAction = 0;
    if (m_Setup.depth)
        m_Setup.depth->loadAction = 0;
    for (uint8_t& a : m_Setup.colorLoadAction)
        a = 0;
    m_Setup.depthLoadAction = 0;
    // Copies are not allowed inside a render pass, and ending the pass is also what resolves a
    // multisampled target.
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
    // A read-back waits for the GPU, so its staging buffer is free again once it returns and
    // is kept for the next one (a picture read every frame makes no buffer each time).
    BufferVulkan::Slot& staging = m_ReadbackStaging;
    const size_t size = (size_t)width * height * bpp;
    // The buffer only grows. A smaller read uses the front part of it.
    if (staging.length < size)
    {
        ReleaseBufferSlotLater(staging);
        if (!CreateBufferSlot(staging, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT))
            return false;
    }
    VkCommandBuffer cb = CurrentCommandBuffer();
    MemoryBarrier(cb);
    VkBufferImageCopy copy = {};
    // Takes one layer: the face of the current setup for a cube, else 0. Stencil is left out, as a
    // buffer copy takes one aspect.
    copy.imageSubresource = {src->aspect & ~(VkImageAspectFlags)VK_IMAGE_ASPECT_STENCIL_BIT, (uint32_t)mip,
                             (uint32_t)(src->layers > 1 ? SliceOfFace(m_Setup.cubemapFace) : 0), 1};
    copy.imageOffset = {x, y, 0};
    copy.imageExtent = {(uint32_t)width, (uint32_t)height, 1};
    Fn().vkCmdCopyImageToBuffer(cb, src->image, VK_IMAGE_LAYOUT_GENERAL, staging.buffer, 1, &copy);
    MemoryBarrier(cb);
    // Waits until the GPU is done. The bytes must not be read before this, as the copy has only
    // been recorded.
    Submit(true);
    dest.assign(staging.contents, staging.contents + size);
    format = src->format;
    // The next command buffer starts without the pipeline and bindings of the submitted one, so
    // the device must not go on believing they are set.
    InvalidateState();
    // Called for its effect, not its result: recording goes on in a command buffer that follows
    // the submitted one.
    CurrentCommandBuffer();
    return true;
}

void GfxDeviceVulkan::ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    RenderSurfaceVulkan* d = static_cast<RenderSurfaceVulkan*>(depth);
    // The source is the depth surface of the current setup, and only when the given colour surface
    // is the current target or null. With another colour surface the method returns without a
    // copy.
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(color == m_Setup.color[0] || !color ? m_Setup.depth : nullptr);
    if (!s || !d || !s->image || !d->image || s->image == d->image)
        return;
    const ImageVulkan& from = *s->image;
    const ImageVulkan& to = *d->image;
    // An image copy neither scales nor converts, so size and format must match, and the source
    // must have one sample per texel.
    if (from.samples != 1 || from.format != to.format || from.width != to.width || from.height != to.height)
    {
        WarningStringMsg("Vulkan: depth of %dx%d (%d samples) cannot be resolved into a %dx%d depth texture of another format",
                         from.width, from.height, from.samples, to.width, to.height);
        return;
    }
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
    // The pass opened next on the source keeps what was drawn.
    s->loadAction = 0;
    VkCommandBuffer cb = CurrentCommandBuffer();
    MemoryBarrier(cb);
    VkImageCopy copy = {};
    // Only depth is copied. Stencil values in the destination stay as they were.
    copy.srcSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    copy.dstSubresource = copy.srcSubresource;
    copy.extent = {(uint32_t)from.width, (uint32_t)from.height, 1};
    Fn().vkCmdCopyImage(cb, from.image, VK_IMAGE_LAYOUT_GENERAL, to.image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    MemoryBarrier(cb);
}

void GfxDeviceVulkan::CreateSparseTexture(int, int, int, int, int, int& tileWidth, int& tileHeight)
{
    // The caller gets a tile size of 1x1 although no texture is made, so both outputs hold a value
    // after the error.
    tileWidth = tileHeight = 1;
    const VkPhysicalDeviceFeatures& f = m_Context->GetSupportedFeatures();
    ErrorStringMsg("CreateSparseTexture: sparse textures are not supported on this device (%s)",
                   f.sparseBinding && f.sparseResidencyImage2D ? "the Vulkan device does not use the driver's sparse residency"
                                                               : "the Vulkan driver has no sparse residency for 2D images");
}

bool GfxDeviceVulkan::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32, size_t size)
{
    if (!rgba32 || width <= 0 || height <= 0 || size < (size_t)width * height * 4)
    {
        ErrorStringMsg("CaptureScreenshot: %dx%d does not fit %zu bytes", width, height, size);
        return false;
    }
    std::vector<uint8_t> pixels;
    VkFormat format;
    // Colour target 0 of the current setup is read, or the back buffer when none is set.
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(m_Setup.color[0] ? m_Setup.color[0] : m_BackColor);
    if (!ReadSurfacePixels(s, x, y, width, height, pixels, format))
        return false;
    const int bpp = FormatBytesVulkan(format);
    for (int i = 0; i < width * height; ++i)
    {
        float t[4];
        // Whether a texel can be decoded depends on the format alone, so an integer target fails
        // at the first texel and rgba32 is left unwritten.
        if (!DecodeTexel(format, pixels.data() + (size_t)i * bpp, t))
            return false;
        for (int c = 0; c < 4; ++c)
            rgba32[(size_t)i * 4 + c] = ToByte(t[c]);
    }
    return true;
}

// Reads a rectangle of the current colour target into an image of the caller, converting each
// texel to the image's format by way of four floats. All checks of the destination come before the
// read, which waits for the GPU.
bool GfxDeviceVulkan::ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destX, int destY)
{
    if (!image.data || image.width <= 0 || image.height <= 0 || destX < 0 || destY < 0 || width <= 0 || height <= 0 ||
        width > image.width - destX || height > image.height - destY)
    {
        ErrorStringMsg("ReadbackImage: %dx%d at %d,%d does not fit a %dx%d image", width, height, destX, destY, image.width, image.height);
        return false;
    }
    int bpp = 0;
    switch (image.format)
    {
    case kTexFormatAlpha8: bpp = 1; break;
    case kTexFormatRGB24: bpp = 3; break;
    case kTexFormatRGBA32: case kTexFormatARGB32: bpp = 4; break;
    case kTexFormatRGBAHalf: bpp = 8; break;
    case kTexFormatRGBAFloat: case kTexFormatARGBFloat: bpp = 16; break;
    default:
        ErrorStringMsg("ReadbackImage: image format %d cannot be read back", image.format);
        return false;
    }
    // A rowBytes of zero or less means rows without padding.
    const size_t rowBytes = image.rowBytes > 0 ? (size_t)image.rowBytes : (size_t)image.width * bpp;
    // The last row need not have its padding. For 10 texels of RGB24, 4 rows and rowBytes of 32,
    // the data must hold 32 * 3 + 30 = 126 bytes.
    if (rowBytes < (size_t)image.width * bpp || image.dataSize < rowBytes * (size_t)(image.height - 1) + (size_t)image.width * bpp)
    {
        ErrorString("ReadbackImage: image rows do not fit its data");
        return false;
    }
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(m_Setup.color[0] ? m_Setup.color[0] : m_BackColor);
    if (s && s->image)
    {
        const VkFormat f = (s->resolve ? s->resolve : s->image)->format;
        float probe[4];
        const uint8_t zero[16] = {};
        // Decodes a texel of zeros just to learn whether the format can be read, before time is
        // spent waiting for the GPU. Sixteen bytes cover the largest format DecodeTexel reads. The
        // loop below can then ignore its result.
        if (!DecodeTexel(f, zero, probe))
        {
            ErrorStringMsg("ReadbackImage: the target's format %d has no float reading", (int)f);
            return false;
        }
    }
    std::vector<uint8_t> pixels;
    VkFormat format;
    if (!ReadSurfacePixels(s, x, y, width, height, pixels, format))
        return false;
    const int srcBpp = FormatBytesVulkan(format);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
        {
            float t[4];
            DecodeTexel(format, pixels.data() + ((size_t)row * width + col) * srcBpp, t);
            // The first row read goes to row destY, with no flip. The source rows are tightly
            // packed, while the destination steps by rowBytes.
            uint8_t* d = image.data + rowBytes * (size_t)(destY + row) + (size_t)(destX + col) * bpp;
            switch (image.format)
            {
            case kTexFormatAlpha8: d[0] = ToByte(t[3]); break;
            case kTexFormatRGB24: for (int c = 0; c < 3; ++c) d[c] = ToByte(t[c]); break;
            case kTexFormatRGBA32: for (int c = 0; c < 4; ++c) d[c] = ToByte(t[c]); break;
            case kTexFormatARGB32: d[0] = ToByte(t[3]); for (int c = 0; c < 3; ++c) d[c + 1] = ToByte(t[c]); break;
            // Written with memcpy because d may not be aligned for a 16-bit value.
            case kTexFormatRGBAHalf: for (int c = 0; c < 4; ++c) { const uint16_t v = ToHalf(t[c]); memcpy(d + c * 2, &v, 2); } break;
            case kTexFormatRGBAFloat: memcpy(d, t, 16); break;
            // Alpha is the fourth decoded float but comes first in this format, followed by red,
            // green and blue.
            case kTexFormatARGBFloat: memcpy(d, t + 3, 4); memcpy(d + 4, t, 12); break;
            default: break;
            }
        }
    return true;
}

// Copies a rectangle of the current colour target to the top left corner of another surface, at
// the same size.
void GfxDeviceVulkan::GrabIntoRenderTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth, int x, int y, int width, int height)
{
    (void)depth;
    RenderSurfaceVulkan* d = static_cast<RenderSurfaceVulkan*>(color);
    RenderSurfaceVulkan* s = static_cast<RenderSurfaceVulkan*>(m_Setup.color[0] ? m_Setup.color[0] : m_BackColor);
    if (!d || !d->image || !s || !s->image || width <= 0 || height <= 0)
        return;
    ImageVulkan* from = s->resolve ? s->resolve : s->image;
    // A multisampled destination receives the picture in its resolve image, the one its texture
    // shows.
    ImageVulkan* to = d->resolve ? d->resolve : d->image;
    x = std::clamp(x, 0, from->width);
    y = std::clamp(y, 0, from->height);
    // Cuts the rectangle to what the source has from x on and to what the destination can hold.
    // With a 1920 wide source and x = 1900, a width of 100 becomes 20. A result of zero ends the
    // call.
    width = std::min({width, from->width - x, to->width});
    height = std::min({height, from->height - y, to->height});
    if (width <= 0 || height <= 0)
        return;
    if (m_PassState == 1)
        EndPass(false);
    m_PassState = 0;
    VkCommandBuffer cb = CurrentCommandBuffer();
    MemoryBarrier(cb);
    VkImageBlit blit = {};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[0] = {x, y, 0};
    blit.srcOffsets[1] = {x + width, y + height, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[1] = {width, height, 1};
    // Both boxes have the same size, so texels are copied one to one and the nearest filter does
    // not blend them. A blit, unlike an image copy, also converts between colour formats.
    Fn().vkCmdBlitImage(cb, from->image, VK_IMAGE_LAYOUT_GENERAL, to->image, VK_IMAGE_LAYOUT_GENERAL, 1, &blit, VK_FILTER_NEAREST);
    MemoryBarrier(cb);
    InvalidateState();
}
