/*
 * Packs several textures into one atlas and reports where each landed as fractions of the atlas
 * size. PackTextureAtlas drops nulls and repeats, BuildTextureAtlas does the work on the distinct
 * textures, and FinishTextureAtlas completes the result on request. The build first settles image
 * sizes and whether compressed blocks can be kept, then places the images in a binary tree of
 * AtlasNode, retrying with a larger atlas or smaller images. Pixels are copied only once
 * everything is placed, because the size, the format and the rectangles all depend on the final
 * placement.
 */
#include "Runtime/Sprites/TextureAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// A node of the placement tree: an inner node has both children; a leaf is free or used.
struct AtlasNode
{
    // Both children are created together, so testing left alone tells an inner node from a leaf.
    std::unique_ptr<AtlasNode> left, right;
    float x = 0, y = 0, width = 0, height = 0;
    bool used = false;

    // Returns the leaf that takes the image, or null if no free leaf is large enough. The node
    // stays owned by the tree, so the pointer is good only until the root is assigned again.
    AtlasNode* Insert(bool blockAlign, int w, int h, int padding)
    {
        if (left)
        {
            if (AtlasNode* n = left->Insert(blockAlign, w, h, padding))
                return n;
            return right->Insert(blockAlign, w, h, padding);
        }
        // The half texel absorbs rounding in the float sizes, so a leaf cut exactly to an image
        // plus its padding still accepts it.
        if (used || width - float(padding) + 0.5f < float(w) || height - float(padding) + 0.5f < float(h))
            return nullptr;
        const float dw = width - float(w), dh = height - float(h);
        // A leaf is taken whole when the slack on both axes is at most twice the padding; without
        // padding that means an exact fit. Block-aligned leaves may also waste up to three texels,
        // too little for another block.
        if ((dw <= 2.0f * float(padding) && dh <= 2.0f * float(padding)) || (blockAlign && dw < 4 && dh < 4))
        {
            used = true;
            return this;
        }
        // The left child gets exactly the image plus padding, while the right one starts at the
        // next multiple of 4 in block mode. An image 6 wide without padding leaves a left child of
        // 6 and a right child at 8.
        const float s = float(w + padding), t = float(h + padding);
        int S = int(s), T = int(t);
        if (blockAlign)
            S = (S + 3) & ~3, T = (T + 3) & ~3;
        left = std::make_unique<AtlasNode>();
        right = std::make_unique<AtlasNode>();
        // The axis with more slack is cut first, and the recursion cuts the other. A 256 square in
        // an empty 512 square leaf splits off the top 512 x 256, then the left 256 x 256, which
        // fits exactly.
        if (dw > dh)
        {
            *left = Leaf(x, y, s, height);
            *right = Leaf(x + float(S), y, width - float(S), height);
        }
        else
        {
            *left = Leaf(x, y, width, t);
            *right = Leaf(x, y + float(T), width, height - float(T));
        }
        // This cannot fail: the left child was just cut to fit on one axis and the other was
        // checked above.
        return left->Insert(blockAlign, w, h, padding);
    }
    static AtlasNode Leaf(float x, float y, float w, float h)
    {
        AtlasNode n;
        n.x = x, n.y = y, n.width = w, n.height = h;
        return n;
    }
};

// Rounds up, so 292 gives 512 and an exact power stays as it is. Values of 1 or less give 1, and
// the result stops at 2^30 so the shift cannot overflow an int.
int NextPowerOfTwo(int64_t v)
{
    int p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// A texture that reports format 0 counts as ARGB32, which also rules out block mode for the whole
// atlas.
int FormatOf(const Texture2D& t) { return t.GetTextureFormat() != 0 ? t.GetTextureFormat() : kTexFormatARGB32; }

// A format-10 block (8 bytes) widened to a format-12 block: an opaque alpha block first.
void WidenBlock(const uint8_t* dxt1, uint8_t* dxt5)
{
    // Both alpha endpoints are 255 and all the index bits are zero, so each texel selects the
    // first endpoint and is opaque. The colour half is the source block unchanged.
    dxt5[0] = 255, dxt5[1] = 255;
    std::memset(dxt5 + 2, 0, 6);
    std::memcpy(dxt5 + 8, dxt1, 8);
}

bool DeviceSupports(int format)
{
    // The range is checked before the format is used as an index; without capabilities nothing
    // counts as supported.
    const GraphicsCapabilities* caps = GetGraphicsCapabilities();
    return caps != nullptr && format >= 0 && format < kTexFormatCount && caps->supportsTextureFormat[format];
}
}

bool BuildTextureAtlas(Texture2D* atlas, int maximumSize, int count, Texture2D* const* textures, AtlasRect* rects,
                       int padding, uint32_t extraFlags)
{
    if (atlas == nullptr || count <= 0 || textures == nullptr || rects == nullptr)
        return false;
    // One null fails the whole build, before the atlas or the rectangles are touched.
    // PackTextureAtlas filters nulls out first.
    for (int i = 0; i < count; ++i)
        if (textures[i] == nullptr)
            return false;
    // Negative padding would make the tree split a leaf into one as large as itself, forever.
    padding = std::max(padding, 0);
    const int M = std::max(maximumSize, 8);
    std::vector<int> widths(static_cast<size_t>(count)), heights(static_cast<size_t>(count));
    bool halved = false, allDXT1 = true, allBlock = true, anyDXT5 = false, anyMips = false, allMips = true, all16 = true;
    for (int i = 0; i < count; ++i)
    {
        const Texture2D& t = *textures[i];
        int w = t.GetDataWidth(), h = t.GetDataHeight();
        // Each axis is halved on its own until it is within the maximum, so proportions can
        // change: 3000 x 100 with a maximum of 2048 becomes 1500 x 100.
        if (w > M && w > 4)
        {
            while (w / 2 > M && w > 9)
                w /= 2;
            w /= 2;
            halved = true;
        }
        if (h > M && h > 4)
        {
            while (h / 2 > M && h > 9)
                h /= 2;
            h /= 2;
            halved = true;
        }
        // Sizes of at least 1 keep the total area positive, and so W, which divides it below.
        widths[size_t(i)] = std::max(w, 1), heights[size_t(i)] = std::max(h, 1);
        const int f = FormatOf(t);
        allDXT1 = allDXT1 && f == kTexFormatDXT1;
        allBlock = allBlock && (f == kTexFormatDXT1 || f == kTexFormatDXT5);
        anyDXT5 = anyDXT5 || f == kTexFormatDXT5;
        all16 = all16 && (f == kTexFormatARGB4444 || f == kTexFormatRGBA4444);
        const bool mips = t.GetMipmapCount() > 1;
        anyMips = anyMips || mips;
        allMips = allMips && mips;
    }
    // Mode 1 keeps DXT1 blocks, mode 2 writes DXT5 and widens any DXT1 input, and mode 0 goes
    // through pixels. Blocks are copied verbatim, so an image that must be scaled, or a mix of
    // images with and without mipmaps, forces mode 0.
    int blockMode = allDXT1 ? 1 : (allBlock && anyDXT5 ? 2 : 0);
    if (halved || (anyMips && !allMips))
        blockMode = 0;

    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    // Largest area first, since small images fit into the gaps that large ones leave. Equal areas
    // keep their input order, which makes the layout repeatable. The products are 64-bit so that
    // large sizes do not overflow.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return int64_t(widths[size_t(a)]) * heights[size_t(a)] > int64_t(widths[size_t(b)]) * heights[size_t(b)];
    });
    int64_t area = 0;
    for (int i = 0; i < count; ++i)
        area += int64_t(widths[size_t(i)]) * heights[size_t(i)];
    // The first guess only has to hold the total area: four 256 squares give 262144, whose root is
    // 512, so the atlas starts at 512 x 512. Two 8 x 8 images give 16 x 8.
    int W = std::min(M, NextPowerOfTwo(int64_t(std::sqrt(double(area)))));
    int H = std::min(M, NextPowerOfTwo(area / W));

    // Placement: grow the atlas, then shrink the images, until everything fits.
    std::vector<AtlasNode*> nodes(static_cast<size_t>(count));
    AtlasNode root;
    int shrinks = 0;
    for (;;)
    {
        // Every attempt starts from an empty tree. This frees the old nodes, so pointers from a
        // failed attempt are dead; a successful one overwrites them all.
        root = AtlasNode::Leaf(0, 0, float(W), float(H));
        bool placed = true;
        for (int i : order)
        {
            nodes[size_t(i)] = root.Insert(blockMode != 0, widths[size_t(i)], heights[size_t(i)], padding);
            if (nodes[size_t(i)] == nullptr)
            {
                placed = false;
                break;
            }
        }
        if (placed)
            break;
        // Only an atlas at the maximum on both axes shrinks its images, by a quarter a time: 256,
        // 192, 144, 108, 81. An image with a side under 5 keeps its size. Shrunken images need
        // resampling, so block mode ends here for good.
        if (W == M && H == M)
        {
            for (int i = 0; i < count; ++i)
                if (widths[size_t(i)] >= 5 && heights[size_t(i)] >= 5)
                    widths[size_t(i)] = widths[size_t(i)] * 3 / 4, heights[size_t(i)] = heights[size_t(i)] * 3 / 4;
            blockMode = 0;
            if (++shrinks >= 100)
                return false;
        }
        else if (W == M)
            H *= 2;
        else if (H == M)
            W *= 2;
        else if (W >= H)
            H *= 2;
        else
            W *= 2;
    }
    for (int i = 0; i < count; ++i)
    {
        // The rectangle covers the image size rather than the node's, so padding and leftover
        // slack stay outside it.
        const AtlasNode& n = *nodes[size_t(i)];
        const float x = n.x / float(W), y = n.y / float(H);
        rects[i].x = x;
        rects[i].y = y;
        rects[i].width = (float(widths[size_t(i)]) + n.x) / float(W) - x;
        rects[i].height = (float(heights[size_t(i)]) + n.y) / float(H) - y;
    }

    int format = kTexFormatARGB32;
    if (blockMode == 1)
        format = kTexFormatDXT1;
    else if (blockMode == 2)
        format = kTexFormatDXT5;
    else if (all16)
        format = DeviceSupports(kTexFormatARGB4444) ? kTexFormatARGB4444
                 : DeviceSupports(kTexFormatRGBA4444) ? kTexFormatRGBA4444
                                                      : kTexFormatARGB32;
    if (!atlas->InitTexture(W, H, format, (anyMips ? kTextureInitMipMaps : 0) | extraFlags, 1, -1))
    {
        ReportLogMessage("Unable to init atlas texture", 0, __FILE__, __LINE__, 1, 0);
        return false;
    }
    // The code below writes straight into the atlas's data, so it is unshared first and the
    // pointer fetched afterwards.
    atlas->UnshareTextureData();
    SharedTextureData* target = atlas->GetSharedData();
    if (target == nullptr || !target->HasData())
    {
        ReportLogMessage("Unable to init atlas texture", 0, __FILE__, __LINE__, 1, 0);
        return false;
    }
    // Clears padding and unused areas, which the copies below do not write.
    std::memset(target->GetData(), 0, target->GetDataSize());
    const int atlasMips = target->GetMipCount();

    for (int i : order)
    {
        const Texture2D& t = *textures[i];
        const AtlasNode& n = *nodes[size_t(i)];
        const SharedTextureData* source = t.GetSharedData();
        // An image fills no more levels than it has itself, even when the atlas has more.
        const int levels = std::min(atlasMips, std::max(t.GetMipmapCount(), 1));
        if (blockMode != 0)
        {
            // Blocks can only come from data in memory. An image without it is reported and its
            // area stays zero, but the build goes on and still succeeds.
            if (source == nullptr || !source->HasData())
            {
                ReportLogMessage(FormatLogString("Could not read texture data for texture '%s'. Make sure that Read/Write access is enabled in the texture importer advanced settings\n",
                                                 t.GetName())
                                     .c_str(),
                                 0, __FILE__, __LINE__, 1, t.GetInstanceID());
                continue;
            }
            const int sourceFormat = source->GetFormat();
            const int sourceBlockBytes = sourceFormat == kTexFormatDXT1 ? 8 : 16;
            const int targetBlockBytes = format == kTexFormatDXT1 ? 8 : 16;
            int x = int(n.x), y = int(n.y), nodeW = int(n.width), nodeH = int(n.height);
            int sw = source->GetWidth(), sh = source->GetHeight(), aw = W, ah = H;
            for (int level = 0; level < levels; ++level)
            {
                // The first level is always copied: a node of one block (4 x 4) holds a whole image.
                // Later levels need whole blocks at a block-aligned place.
                if (level > 0 && (x % 4 != 0 || y % 4 != 0 || nodeW < 8 || nodeH < 8))
                    break;
                uint32_t sourceSize = 0, targetSize = 0;
                const uint8_t* from = source->GetLevelData(0, level, &sourceSize);
                uint8_t* to = target->GetLevelData(0, level, &targetSize);
                if (from == nullptr || to == nullptr)
                    break;
                const int sourceBlocksX = std::max(sw, 4) / 4, sourceBlocksY = std::max(sh, 4) / 4;
                const int targetBlocksX = std::max(aw, 4) / 4, targetBlocksY = std::max(ah, 4) / 4;
                for (int by = 0; by < sourceBlocksY; ++by)
                    for (int bx = 0; bx < sourceBlocksX; ++bx)
                    {
                        const int tx = x / 4 + bx, ty = y / 4 + by;
                        // Offsets count whole blocks, row by row. In a 16-wide DXT5 atlas a row
                        // has 4 blocks, so an image at x = 8 starts at block 2, byte 32.
                        const size_t s = (size_t(by) * size_t(sourceBlocksX) + size_t(bx)) * size_t(sourceBlockBytes);
                        const size_t d = (size_t(ty) * size_t(targetBlocksX) + size_t(tx)) * size_t(targetBlockBytes);
                        // Every block stays inside both levels whatever the stored sizes say.
                        if (tx >= targetBlocksX || ty >= targetBlocksY || s + size_t(sourceBlockBytes) > sourceSize ||
                            d + size_t(targetBlockBytes) > targetSize)
                            continue;
                        // Sizes differ only for a DXT1 source in a DXT5 atlas, because a DXT1
                        // atlas requires every input to be DXT1.
                        if (sourceBlockBytes == targetBlockBytes)
                            std::memcpy(to + d, from + s, size_t(targetBlockBytes));
                        else
                            WidenBlock(from + s, to + d);
                    }
                x /= 2, y /= 2, nodeW /= 2, nodeH /= 2;
                // Level sizes stop at 4, since a level smaller than a block still stores one whole
                // block.
                sw = std::max(sw / 2, 4), sh = std::max(sh / 2, 4), aw = std::max(aw / 2, 4), ah = std::max(ah / 2, 4);
            }
            continue;
        }
        int x = int(n.x), y = int(n.y);
        // The target area is the node without its padding, but never wider than the image, as a
        // node may be larger than it needs to be.
        int L = std::min(std::max(int(n.width) - padding, 1), widths[size_t(i)]);
        int K = std::min(std::max(int(n.height) - padding, 1), heights[size_t(i)]);
        int sw = t.GetDataWidth(), sh = t.GetDataHeight();
        for (int level = 0; level < levels; ++level)
        {
            Images::ImageRef full;
            if (!atlas->GetWritableImageRef(0, level, full))
                break;
            // The node's region of the atlas level, clipped to the level.
            const int rx = std::min(x, full.width), ry = std::min(y, full.height);
            const int rw = std::min(L, full.width - rx), rh = std::min(K, full.height - ry);
            if (rw > 0 && rh > 0)
            {
                // The region keeps the full level's format and row stride and moves only the start
                // pointer, so the blit writes directly into the atlas.
                Images::ImageRef region = full;
                region.pixels = full.Row(ry) + size_t(rx) * size_t(Images::BytesPerPixel(full.format));
                region.width = rw, region.height = rh;
                Images::ImageRef from;
                // Declared beside the image reference because that may point into it until the
                // blit is done.
                std::vector<uint8_t> extracted;
                if (source == nullptr || !source->GetImageRef(0, level, from))
                {
                    // Compressed or device-only pixels: decode the level into RGBA32.
                    extracted.assign(size_t(sw) * size_t(sh) * 4, 0);
                    from.format = Images::kImageRGBA32;
                    from.width = sw, from.height = sh, from.rowBytes = sw * 4, from.pixels = extracted.data();
                    t.ExtractImage(from, Images::kBlitBilinearScale, false, 0);
                }
                // Equal sizes are copied; halved or shrunken images are resampled to the size they
                // were placed at.
                Images::BlitImage(from, region, from.width == rw && from.height == rh ? Images::kBlitCopy : Images::kBlitBilinearScale);
            }
            // Position and size halve together with the level. Sizes stop at 1, so a small image
            // still has a texel to write on the lower levels.
            x /= 2, y /= 2, L = std::max(L / 2, 1), K = std::max(K / 2, 1);
            sw = std::max(sw / 2, 1), sh = std::max(sh / 2, 1);
        }
    }
    return true;
}

void FinishTextureAtlas(Texture2D* atlas, bool makeNonReadable)
{
    if (atlas == nullptr)
        return;
    // Block formats keep the mipmap levels that were copied. Other formats have theirs rebuilt,
    // while the atlas has not yet been made non-readable.
    const int format = atlas->GetTextureFormat();
    if (format != kTexFormatDXT1 && format != kTexFormatDXT5)
        atlas->RebuildMipMap();
    if (makeNonReadable)
        atlas->SetIsReadable(false);
    atlas->PostLoadActivate(0);
}

bool PackTextureAtlas(Texture2D* atlas, int maximumSize, int count, Texture2D* const* textures, AtlasRect* rects,
                      int padding, bool finish, bool makeNonReadable)
{
    // A count of zero passes this test and returns false further down, where no distinct texture
    // is found.
    if (atlas == nullptr || count < 0 || (count > 0 && (textures == nullptr || rects == nullptr)))
        return false;
    // The device limit only ever lowers the caller's maximum; an unknown or zero limit leaves it
    // alone.
    if (const GraphicsCapabilities* caps = GetGraphicsCapabilities(); caps != nullptr && caps->maxTextureSize > 0)
        maximumSize = std::min(maximumSize, caps->maxTextureSize);
    // Distinct textures in first-appearance order; every entry remembers which one it is.
    std::vector<Texture2D*> distinct;
    std::vector<int> slot(size_t(count), -1);
    for (int i = 0; i < count; ++i)
    {
        // Rectangles are reset up front, so null entries, and all entries when the build fails,
        // end up with the default one.
        rects[i] = AtlasRect();
        if (textures[i] == nullptr)
            continue;
        auto it = std::find(distinct.begin(), distinct.end(), textures[i]);
        // The index is taken before the push: for a new texture it equals the current size, which
        // is where the push puts it. Input {a, null, a, b} gives slots {0, -1, 0, 1}.
        slot[size_t(i)] = int(it - distinct.begin());
        if (it == distinct.end())
            distinct.push_back(textures[i]);
    }
    if (distinct.empty())
        return false;
    // The build fills one rectangle per distinct texture. They reach the caller's array only on
    // success, so repeats share a rectangle.
    std::vector<AtlasRect> packed(distinct.size());
    if (!BuildTextureAtlas(atlas, maximumSize, int(distinct.size()), distinct.data(), packed.data(), padding, 0))
        return false;
    for (int i = 0; i < count; ++i)
        if (slot[size_t(i)] >= 0)
            rects[i] = packed[size_t(slot[size_t(i)])];
    if (finish)
        FinishTextureAtlas(atlas, makeNonReadable);
    return true;
}
