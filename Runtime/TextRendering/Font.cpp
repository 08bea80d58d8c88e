/*
 * Serves text with glyph rectangles and advances from a font's texture. A static font takes them
 * from its stored table; a dynamic one renders missing characters with FreeType when
 * CacheCharactersInTexture asks, packs them into an 8-bit texture, and rebuilds or enlarges that
 * texture when it is full. Entries are listed in m_CharacterRects, while lookups go through copies
 * in a 256-slot table and a sorted table. Callers cache their characters first and read rectangles
 * and advances afterwards, since a rebuild moves glyphs and makes rectangles read earlier stale.
 */
#include "Runtime/TextRendering/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"

using TextRendering::TextFormatChange;

ZAVEL_IMPLEMENT_CLASS(Font)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Font)

namespace
{
RefreshTextMeshesFunction s_RefreshAllTextMeshes = nullptr;
FontTextureRebuiltFunction s_TextureRebuiltFunction = nullptr;
// Depth of text refreshes started by rebuilds, so that the rebuilt callback waits for the
// outermost one.
int s_RebuildNesting = 0;
InstanceID s_BuiltinFontID = 0;
// Set once the lookup was made, even if it found nothing, so that a missing font is not searched
// for again.
bool s_BuiltinFontLookedUp = false;

// Negative means no override: the time manager's frame count is used.
int s_FrameOverride = -1;

unsigned CurrentFrame() { return unsigned(GetTextFrameCount()); }

// Smallest power of two >= v; 0 for 0.
unsigned NextPowerOfTwo(unsigned v)
{
    if (v == 0)
        return 0;
    // Stops at 2^31, as another shift would give 0 and the loop would not end. 104 becomes 128.
    unsigned p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// A float from a file as an int: truncated toward zero, NaN as 0, clamped to the int range.
int FloatToIntChecked(float v)
{
    if (!(v == v))
        return 0;
    // The largest float below 2^31. The next one up, 2147483648, no longer fits an int, and
    // converting it would be undefined.
    if (v >= 2147483520.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return int(v);
}

// The offset comes from the file: code and offset differ by any amount without overflowing.
int WrappingSubtract(int64_t a, int64_t b) { return int(uint32_t(uint64_t(a) - uint64_t(b))); }

// Strict order by index, then size, then style. m_SortedTable is kept in this order, and both its
// search and its insertion rely on it.
bool EntryLess(const CharacterInfo& a, const CharacterInfo& b)
{
    if (a.index != b.index)
        return a.index < b.index;
    if (a.size != b.size)
        return a.size < b.size;
    return a.style < b.style;
}

// Legacy fonts (stored before version 4) laid glyphs out on a grid of equal cells.
struct LegacyGrid
{
    bool gridFont = false;
    int countX = 0, countY = 0;
    // Character code and the advance, in cell widths, that replaces the default of 1.
    std::vector<std::pair<int, float>> perCharacterKerning;
};
// The product is checked against this in 64 bits before any cell is made; a grid of 256 x 256 just
// passes.
constexpr int kMaxLegacyGridCells = 65536;
} // namespace

// One routine for reading and writing: the order of the calls is the order of the stored fields.
// Steps for older versions are compiled only for transfers that read by name and version.
template<class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(4);
    transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(m_Tracking, "m_Tracking");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_CharacterSpacing, "m_CharacterSpacing");
    transfer.Transfer(m_CharacterPadding, "m_CharacterPadding");
    // Must come before m_CharacterRects, since its value decides whether the glyph table is kept
    // or dropped.
    transfer.Transfer(m_ConvertCase, "m_ConvertCase");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    // A dynamic font's glyph table lives only in its texture: it is never stored.
    if (m_ConvertCase == kDynamicConvertCase)
    {
        // Written as an empty table; when reading, whatever was stored under the name is consumed
        // and thrown away.
        std::vector<CharacterInfo> unused;
        transfer.Transfer(unused, "m_CharacterRects");
    }
    else
        transfer.Transfer(m_CharacterRects, "m_CharacterRects");
    transfer.Transfer(m_Texture, "m_Texture", 1);
    transfer.Transfer(m_KerningValues, "m_KerningValues", 1);
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.StoredVersionIs(1))
            m_LineSpacing += 1.0f;
    transfer.Transfer(m_PixelScale, "m_PixelScale", 1);
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.StoredVersionAtMost(3))
        {
            // Turns a stored grid into ordinary character entries, so that the rest of the class
            // needs no grid case.
            LegacyGrid grid;
            transfer.Transfer(grid.gridFont, "m_GridFont");
            if (grid.gridFont)
            {
                transfer.Transfer(grid.countX, "m_FontCountX");
                transfer.Transfer(grid.countY, "m_FontCountY");
                transfer.Transfer(grid.perCharacterKerning, "m_PerCharacterKerning");
                if (grid.countX <= 0 || grid.countY <= 0 || int64_t(grid.countX) * grid.countY > kMaxLegacyGridCells)
                    ErrorStringObject(FormatLogString("Font grid of %d x %d cells is not supported", grid.countX, grid.countY).c_str(),
                                      GetInstanceID());
                else
                {
                    // Negative as a mark for PostLoadActivate: the real scale needs the width of
                    // the texture, which is not looked up during the transfer.
                    m_PixelScale = -float(grid.countX);
                    const int cells = grid.countX * grid.countY;
                    for (int i = 0; i < cells; ++i)
                    {
                        // Cells count from the top left, while v runs upwards. In a grid of 16 x
                        // 8, cell 17 is column 1, row 1, so left is 0.0625, top 0.875 and bottom
                        // 0.75.
                        const int16_t column = int16_t(i % grid.countX), row = int16_t(i / grid.countX);
                        CharacterInfo info;
                        const float left = float(column) / float(grid.countX);
                        const float right = left + 1.0f / float(grid.countX);
                        const float top = 1.0f - float(row) / float(grid.countY);
                        const float bottom = top - 1.0f / float(grid.countY);
                        info.uv = Rectf(left, bottom, right - left, top - bottom);
                        // One cell, in cell units; PostLoadActivate puts the size in pixels here.
                        info.vert = Rectf(0, 0, 1, -1);
                        info.index = i;
                        info.advance = 1.0f;
                        // Codes are shifted by the start offset to match cells: with offset 32, an
                        // entry for code 65 sets cell 33. The last matching entry wins.
                        for (const auto& kerning : grid.perCharacterKerning)
                            if (int64_t(kerning.first) - m_AsciiStartOffset == i)
                                info.advance = kerning.second;
                        m_CharacterRects.push_back(info);
                    }
                }
            }
        }
    transfer.Align();
    transfer.Transfer(m_FontData, "m_FontData", 1);
    transfer.Align();
    // The design size is a float in files.
    float fontSize = float(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", 1);
    // The member changes only when reading; broken values such as NaN are caught in the
    // conversion.
    if (transfer.IsReading())
        m_FontSize = FloatToIntChecked(fontSize);
    transfer.Transfer(m_Ascent, "m_Ascent", 1);
    transfer.Transfer(m_DefaultStyle, "m_DefaultStyle", 1);
    transfer.Transfer(m_FontNames, "m_FontNames", 1);
    transfer.Transfer(m_FallbackFonts, "m_FallbackFonts", 1);
    transfer.Align();
    transfer.Transfer(m_FontRenderingMode, "m_FontRenderingMode");
}

// The lookup needs its 256 slots, and the packer a valid cursor, before the first glyph arrives.
Font::Font(MemLabelId label) : NamedObject(label)
{
    m_FastTable.resize(256);
    ResetPacking();
}

Font::~Font()
{
    // Closed here, in the body, because members are destroyed only after it: the faces read from
    // m_FaceBytes, which must still exist.
    m_FaceCache.Clear();
}

void Font::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_Tracking = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    m_ConvertCase = 0;
}

// ---- Character tables

int Font::GetCharacterIndex(int code) const
{
    // Modes 1 and 2 fold ASCII letters to upper and lower case and keep just the low byte, as a
    // signed value. In mode 1 with offset 32, 'a' (97) becomes 65 and then index 33. Other modes
    // use the code unchanged.
    if (m_ConvertCase == 1 || m_ConvertCase == 2)
    {
        int c = int(int8_t(uint8_t(code & 0xff)));
        if (m_ConvertCase == 2 && c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        else if (m_ConvertCase == 1 && c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        return WrappingSubtract(c, m_AsciiStartOffset);
    }
    return WrappingSubtract(code, m_AsciiStartOffset);
}

// Size 0 stands for the design size, so a request for that size by number finds the same entry:
// with m_FontSize 16, a 16 becomes 0. Negative sizes become 0 too. Entries are stored under these
// normalized values, so a lookup must normalize first. Static fonts have one size and style and
// drop both overrides.
int Font::NormalizeSize(int& size, int& style, bool report) const
{
    if (size == m_FontSize || size < 0)
        size = 0;
    if (size > kMaxFontSize)
        size = kMaxFontSize;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        if (report)
            ErrorStringObject("Font size and style overrides are only supported for dynamic fonts.", GetInstanceID());
        size = 0;
        style = 0;
    }
    return size;
}

// The 256-slot table serves plain entries with a low index directly; a slot with advance 0 counts
// as unfilled, and the search goes on in the sorted table. The pointer is valid until the tables
// change next.
const CharacterInfo* Font::FindEntry(int index, int size, int style) const
{
    if (unsigned(index) <= 255u && size == 0 && style == 0 && m_FastTable.size() == 256)
    {
        const CharacterInfo& slot = m_FastTable[size_t(index)];
        if (slot.advance != 0.0f)
            return &slot;
    }
    CharacterInfo key;
    key.index = index;
    key.size = size;
    key.style = style;
    auto it = std::lower_bound(m_SortedTable.begin(), m_SortedTable.end(), key, &EntryLess);
    if (it != m_SortedTable.end() && it->index == index && it->size == size && it->style == style)
        return &*it;
    return nullptr;
}

CharacterInfo* Font::FindEntry(int index, int size, int style)
{
    return const_cast<CharacterInfo*>(static_cast<const Font*>(this)->FindEntry(index, size, style));
}

// Both tables hold copies, so later changes to an entry in m_CharacterRects do not reach them.
// With duplicates the last one wins in the 256-slot table and the first one in the sorted table.
void Font::InsertIntoLookup(const CharacterInfo& info)
{
    if (unsigned(info.index) >= 256u || info.size != 0 || info.style != 0)
    {
        auto it = std::lower_bound(m_SortedTable.begin(), m_SortedTable.end(), info, &EntryLess);
        if (it == m_SortedTable.end() || EntryLess(info, *it))
            m_SortedTable.insert(it, info);
    }
    else
        m_FastTable[size_t(info.index)] = info;
}

void Font::RebuildCharacterLookup()
{
    m_FastTable.assign(256, CharacterInfo());
    m_SortedTable.clear();
    for (size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        CharacterInfo& info = m_CharacterRects[i];
        // An entry stored without an index takes its position in the table as its index. It is
        // written back, so the next rebuild gives the same result.
        if (info.index == -1)
            info.index = int(i);
        InsertIntoLookup(info);
    }
}

// Adds to the list and to the lookup together, stamped with this frame so that a rebuild later in
// the frame keeps the character. The code is not case-folded here.
void Font::AddCharacterInfoEntry(const Rectf& uv, const Rectf& vert, int code, bool flipped, int size, int style, float advance)
{
    CharacterInfo info;
    info.index = WrappingSubtract(code, m_AsciiStartOffset);
    info.uv = uv;
    info.vert = vert;
    info.advance = advance;
    info.size = size == m_FontSize ? 0 : size;
    info.style = style;
    info.flipped = flipped;
    info.lastUsedFrame = CurrentFrame();
    m_CharacterRects.push_back(info);
    InsertIntoLookup(info);
}

// Leaves texture and usage stamps alone: a character that was not cached before gives empty
// rectangles.
void Font::GetCharacterRenderInfo(int code, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const
{
    NormalizeSize(size, style, false);
    if (const CharacterInfo* info = FindEntry(GetCharacterIndex(code), size, style))
    {
        vert = info->vert;
        uv = info->uv;
        flipped = info->flipped;
        return;
    }
    vert = Rectf();
    uv = Rectf();
    flipped = false;
}

bool Font::HasCharacterInTexture(int code, int size, int style)
{
    NormalizeSize(size, style, false);
    CharacterInfo* info = FindEntry(GetCharacterIndex(code), size, style);
    if (info == nullptr)
        return false;
    // The stamp is what carries a character through a rebuild in the same frame, so this test has
    // to run for each character in use.
    info->lastUsedFrame = CurrentFrame();
    return true;
}

bool Font::HasCharacter(int code)
{
    // A dynamic font claims every code from 32 up without asking a face; whether a glyph exists
    // shows only when it is rendered.
    if (IsDynamic())
        return code >= 32;
    return HasCharacterInTexture(code, 0, 0);
}

// A missing character gives 0, which GetCharacterCountForWidth takes as a failure.
float Font::GetCharacterAdvance(int code, int size, int style) const
{
    NormalizeSize(size, style, false);
    const CharacterInfo* info = FindEntry(GetCharacterIndex(code), size, style);
    return info != nullptr ? info->advance * m_Tracking : 0.0f;
}

// `value` is left untouched when the pair has no kerning.
bool Font::GetKerning(uint16_t left, uint16_t right, float& value) const
{
    auto it = m_KerningValues.find(std::make_pair(left, right));
    if (it == m_KerningValues.end())
        return false;
    value = it->second;
    return true;
}

// Counts the leading characters that fit: with advances of 10 each and a width of 25, the sum
// passes the width at the third one and the result is 2. A character without an advance gives -1,
// which in a dynamic font includes codes below 32, as they are never cached.
int Font::GetCharacterCountForWidth(const uint16_t* codes, int count, int size, int style, float width)
{
    CacheCharactersInTexture(codes, count, size, style, std::vector<TextFormatChange>(), 1.0f);
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float advance = GetCharacterAdvance(codes[i], size, style);
        if (advance == 0.0f)
            return -1;
        sum += advance;
        if (sum > width)
            return i;
    }
    return count;
}

// ---- Texture

InstanceID Font::GetTextureInstanceID() const
{
    // The font's own texture comes first; the main texture of the default material stands in when
    // there is none.
    if (Object::FindOrLoadByInstanceID(m_Texture.GetInstanceID()) != nullptr)
        return m_Texture.GetInstanceID();
    if (Material* material = m_DefaultMaterial.Get())
    {
        static FastPropertyName s_MainTex;
        if (s_MainTex.index == -1 || !FastPropertyName::RegistryExists())
            FastPropertyName::Init(s_MainTex, "_MainTex");
        if (Texture* texture = material->GetTexture(s_MainTex))
            return texture->GetInstanceID();
    }
    return 0;
}

Texture2D* Font::GetTexture() const
{
    // Just the font's own texture, without the material as a substitute, because this is the one
    // that glyphs are written into. Null if it is not a Texture2D.
    return dynamic_cast<Texture2D*>(Object::FindOrLoadByInstanceID(m_Texture.GetInstanceID()));
}

namespace
{
// The device layer decides whether glyphs go through the texture's CPU image or to the device.
bool WritesFontTexturesOnCPU()
{
    const GraphicsCapabilities* caps = GetGraphicsCapabilities();
    return caps == nullptr || caps->writesFontTexturesOnCPU;
}
} // namespace

// `pixels` holds rows of exactly `width` bytes. On the CPU path the bytes go into the image and
// m_TextureChanged asks for one later upload; on the device path they are sent at once and the
// flag is not touched.
void Font::WriteTexture(int x, int y, int width, int height, const uint8_t* pixels)
{
    Texture2D* texture = GetTexture();
    if (texture == nullptr || width <= 0 || height <= 0)
        return;
    if (!WritesFontTexturesOnCPU())
    {
        // Straight to the device: only a rectangle inside the texture is sent.
        if (!IsGfxDevice() || !texture->IsUploaded() || x < 0 || y < 0 || int64_t(x) + width > int64_t(m_TexWidth) ||
            int64_t(y) + height > int64_t(m_TexHeight))
            return;
        const int colorSpace = Shaders::ActiveColorSpace() == 1 ? texture->GetColorSpace() : 0;
        GetGfxDevice().UploadTextureSubData2D(texture->GetTextureID(), pixels, size_t(width) * size_t(height), 0, x, y, width, height,
                                              kTexFormatAlpha8, colorSpace);
        return;
    }
    Images::ImageRef view;
    if (!texture->GetWritableImageRef(0, 0, view))
        return;
    // Clip to the image: the packer never writes outside, but the texture may have been changed.
    for (int row = 0; row < height; ++row)
    {
        const int ty = y + row;
        if (ty < 0 || ty >= view.height)
            continue;
        // Columns cut off on the left are skipped in the source as well, hence x0 - x in the copy.
        const int x0 = std::max(x, 0), x1 = std::min(x + width, view.width);
        if (x1 > x0)
            std::memcpy(view.Row(ty) + x0, pixels + size_t(row) * size_t(width) + size_t(x0 - x), size_t(x1 - x0));
    }
    m_TextureChanged = true;
}

// A fresh page has one place to try, its corner. m_Cursor points into m_Candidates, so clearing
// the set requires a new cursor at the same time.
void Font::ResetPacking()
{
    m_PlacedRects.clear();
    m_Candidates.clear();
    m_Cursor = m_Candidates.insert(std::make_pair(0, 0)).first;
}

// Empties the glyph table, then makes a blank texture of m_TexWidth x m_TexHeight and starts
// packing on page 0. The table is cleared before anything can fail, so after a false result no
// entry points at lost glyphs. A static font is left as it is.
bool Font::ResetCachedTexture()
{
    if (!IsDynamic())
        return true;
    m_CharacterRects.clear();
    RebuildCharacterLookup();
    int limit = 4096;
    const int deviceMax = GetGraphicsCapabilities() != nullptr ? GetGraphicsCaps().maxTextureSize : 0;
    if (deviceMax > 0)
        limit = std::min(limit, deviceMax);
    if (m_TexWidth > unsigned(limit) || m_TexHeight > unsigned(limit))
    {
        ErrorStringObject(FormatLogString("Failed to update dynamic font (%s) texture; all the needed characters do not fit onto a single "
                                          "texture (max size %i). Try using less text or a smaller font size.",
                                          GetName(), limit)
                              .c_str(),
                          GetInstanceID());
        // Back to the limit, so that the next call starts from a size the device can make instead
        // of failing on the same check.
        m_TexWidth = m_TexHeight = unsigned(limit);
        return false;
    }
    Texture2D* texture = GetTexture();
    if (texture == nullptr)
        return false;
    const bool onCPU = WritesFontTexturesOnCPU();
    // Written on the device only, the texture keeps no CPU copy once uploaded.
    texture->SetIsReadable(onCPU);
    // The GLES and Metal renderers (all this platform has) need the texture made afresh.
    if (!texture->InitTexture(int(m_TexWidth), int(m_TexHeight), 1, 0, 1, -1))
        return false;
    if (IsGfxDevice())
        texture->UploadTexture(false);
    if (onCPU)
    {
        Images::ImageRef view;
        if (texture->GetWritableImageRef(0, 0, view))
            for (int row = 0; row < view.height; ++row)
                std::memset(view.Row(row), 0, size_t(view.width));
        if (IsGfxDevice())
            texture->UploadTexture(false);
    }
    else
    {
        // Blank pixels go through the same upload as glyphs. A texture of 32 x 32 needs 1024 bytes
        // and uses the stack buffer; larger ones such as 256 x 256 use the temporary array.
        const size_t bytes = size_t(m_TexWidth) * size_t(m_TexHeight);
        uint8_t small[1984] = {};
        dynamic_array<uint8_t> large(kMemTempAlloc);
        if (bytes > sizeof(small))
            large.resize_initialized(bytes, 0);
        WriteTexture(0, 0, int(m_TexWidth), int(m_TexHeight), bytes > sizeof(small) ? large.data() : small);
    }
    m_TextureChanged = false;
    ResetPacking();
    m_PageIndex = 0;
    // Pages are squares with a power-of-two side of about eight times the design size, at most the
    // texture's width. Size 13 asks for 104 and gets 128. An earlier, larger side is kept.
    m_SquareSide = std::min(m_TexWidth, std::max(m_SquareSide, NextPowerOfTwo(unsigned(std::max(0, m_FontSize)) * 8u)));
    return true;
}

// Changes the numbers only; ResetCachedTexture has to follow to make the texture. The height
// doubles first, then the width: 256 x 256, 256 x 512, 512 x 512. A largest size of 0, the design
// size, leaves the page side to ResetCachedTexture.
void Font::GrowTexture(int largestSize)
{
    if (m_TexWidth < m_TexHeight)
        m_TexWidth *= 2;
    else
        m_TexHeight *= 2;
    m_SquareSide = std::min(m_TexWidth, std::max(m_SquareSide, NextPowerOfTwo(unsigned(std::max(0, largestSize)) * 4u)));
}

// Coordinates are relative to the current page, and m_PlacedRects lists that page's cells alone.
// Cells may share an edge, as the comparisons are strict.
bool Font::IsRectFree(const IntRect& r) const
{
    if (r.x < 0 || r.y < 0 || int64_t(r.x) + r.width > int64_t(m_SquareSide) || int64_t(r.y) + r.height > int64_t(m_SquareSide))
        return false;
    for (const IntRect& p : m_PlacedRects)
        if (r.x < p.x + p.width && p.x < r.x + r.width && r.y < p.y + p.height && p.y < r.y + r.height)
            return false;
    return true;
}

// Finds a cell for the glyph on the current page or a later one, writes the pixels there and adds
// the entry. False means that the remaining pages have no room, or that the cell is larger than a
// page; the caller then has to rebuild. Earlier pages are not searched again.
bool Font::PackGlyph(int code, int size, int style, const uint8_t* pixels, int width, int height, int pitch, Rectf vert, float advance)
{
    // Glyphs wider than tall are stored rotated so cells stay tall and pack in columns.
    std::vector<uint8_t> stored;
    bool flipped = false;
    int storedWidth = width, storedHeight = height;
    if (pixels != nullptr && width > 0 && height > 0)
    {
        stored.resize(size_t(width) * size_t(height));
        if (width > height)
        {
            flipped = true;
            storedWidth = height;
            storedHeight = width;
            // The pixel at x, y goes to row width - 1 - x and column height - 1 - y. A glyph 3
            // wide and 2 high is stored 2 wide and 3 high, with its first pixel in the last place.
            // Source rows are `pitch` bytes apart, stored rows have no gap.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    stored[size_t(width - 1 - x) * size_t(storedWidth) + size_t(height - 1 - y)] = pixels[size_t(y) * size_t(pitch) + size_t(x)];
        }
        else
            for (int y = 0; y < height; ++y)
                std::memcpy(&stored[size_t(y) * size_t(width)], pixels + size_t(y) * size_t(pitch), size_t(width));
    }
    else
        storedWidth = storedHeight = 0;

    // The quad grows by the padding on every side; its height is negative, so it grows by
    // subtraction. With padding 1, (2, 10, 8, -10) becomes (1, 11, 10, -12).
    const int p = m_CharacterPadding;
    vert.x -= float(p);
    vert.y += float(p);
    vert.width += float(2 * p);
    vert.height -= float(2 * p);
    // Padding counts on both sides, spacing once: a glyph of 8 x 10 with padding 1 and spacing 1
    // takes 11 x 13. A glyph without pixels still takes a cell of spacing and padding.
    IntRect cell{0, 0, storedWidth + m_CharacterSpacing + 2 * p, storedHeight + m_CharacterSpacing + 2 * p};

    // A cell larger than a page fits no page: say so at once instead of trying every page.
    if (cell.width > int64_t(m_SquareSide) || cell.height > int64_t(m_SquareSide))
        return false;
    // The search starts at the cursor and wraps once. If it already began at the first candidate,
    // a pass without success means that the page is full.
    bool startedAtBeginning = m_Cursor == m_Candidates.begin();
    for (;;)
    {
        CandidateSet::iterator it = m_Cursor;
        for (; it != m_Candidates.end(); ++it)
        {
            cell.x = it->first;
            cell.y = it->second;
            if (IsRectFree(cell))
                break;
        }
        if (it != m_Candidates.end())
        {
            // Slide towards the page's corner while there is room (never onto row or column 0).
            for (IntRect left = cell; left.x - 1 >= 1;)
            {
                left.x -= 1;
                if (!IsRectFree(left))
                    break;
                cell.x = left.x;
            }
            for (IntRect up = cell; up.y - 1 >= 1;)
            {
                up.y -= 1;
                if (!IsRectFree(up))
                    break;
                cell.y = up.y;
            }
            m_PlacedRects.push_back(cell);
            // The next position is taken before the erase, which makes `it` invalid.
            m_Cursor = std::next(it);
            m_Candidates.erase(it);
            // The corners to the right of the new cell and below it, in page rows, become the next
            // places to try.
            m_Candidates.insert(std::make_pair(cell.x + cell.width, cell.y));
            m_Candidates.insert(std::make_pair(cell.x, cell.y + cell.height));
            if (m_Cursor == m_Candidates.end())
                m_Cursor = m_Candidates.begin();
            break;
        }
        if (startedAtBeginning)
        {
            // Whole pages in the texture: 256 x 512 with a side of 128 gives 2 x 4 = 8. A new page
            // has no cells yet, and the size was checked above, so the next pass finds a place
            // there.
            const uint64_t pages = uint64_t(m_SquareSide == 0 ? 0 : m_TexHeight / m_SquareSide) * uint64_t(m_SquareSide == 0 ? 0 : m_TexWidth / m_SquareSide);
            if (uint64_t(m_PageIndex) + 1 >= pages)
                return false;
            ++m_PageIndex;
            ResetPacking();
        }
        else
        {
            m_Cursor = m_Candidates.begin();
            startedAtBeginning = true;
        }
    }

    // Pages run along the width first, then on to the next row of pages. With side 128 and width
    // 256, page 3 has offset 384, which gives u + 128 and v + 128.
    const uint64_t offset = uint64_t(m_SquareSide) * m_PageIndex;
    const int u = cell.x + int(offset % m_TexWidth);
    const int v = cell.y + int(uint64_t(m_SquareSide) * (offset / m_TexWidth));
    if (!stored.empty())
        WriteTexture(u + p, v + p, storedWidth, storedHeight, stored.data());
    const float w = float(m_TexWidth), h = float(m_TexHeight);
    // Covers glyph and padding but not the spacing. The rectangle starts at the far row with a
    // negative height: 8 x 10 pixels with padding 1 at the origin of a 256 x 256 texture give (0,
    // 12/256, 10/256, -12/256).
    const Rectf uv(float(u) / w, float(v + storedHeight + 2 * p) / h, float(storedWidth + 2 * p) / w, -float(storedHeight + 2 * p) / h);
    AddCharacterInfoEntry(uv, vert, code, flipped, size, style, advance);
    return true;
}

// ---- Glyph rasterisation

bool Font::RenderGlyph(int code, int size, float scale, int style, std::vector<uint8_t>& bitmap, int& width, int& height, int& pitch,
                       Rectf& vert, float& advance)
{
    if (size == 0)
        size = m_FontSize;
    // Written as a negation so that NaN also ends up as 1. Zero or less would break the divisions
    // below.
    if (!(scale > 0.0f) || scale > 64.0f)
        scale = 1.0f;
    FT_Face face = FindFaceForCharacter(m_FaceCache, m_FontNames, m_FallbackFonts, style, unsigned(code));
    if (face == nullptr)
    {
        // The built-in font is the last resort, searched through its own cache and names. When
        // this is the built-in font, the same search is not made twice.
        Font* builtin = GetBuiltinFont();
        if (builtin != nullptr && builtin != this)
            face = FindFaceForCharacter(builtin->m_FaceCache, builtin->m_FontNames, builtin->m_FallbackFonts, style, unsigned(code));
    }
    if (face == nullptr)
        return false;

    const int faceStyle = FaceStyleBits(face);
    FT_Matrix matrix;
    // Values are 16.16 fixed point. A face without bold is widened to 1.25 times, and one without
    // italic is slanted by a quarter of the height; a face that has the style is left alone. The
    // transform stays on the shared face, so it is set for every glyph.
    matrix.xx = (style & 1) != 0 && (faceStyle & 1) == 0 ? 0x14000 : 0x10000;
    matrix.xy = (style & 2) != 0 && (faceStyle & 2) == 0 ? 0x4000 : 0;
    matrix.yx = 0;
    matrix.yy = 0x10000;
    FT_Set_Transform(face, &matrix, nullptr);
    // At most 4096 pixels: beyond that FreeType's fixed-point sizes overflow.
    const float pixels = std::clamp(float(size) * scale, 1.0f, 4096.0f);
    // FreeType takes the size in 1/64 points, and at 72 dpi a point is a pixel: size 16 at scale 2
    // gives 2048. The 0 makes the width equal to the height.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(pixels * 64.0f), 72, 72) != 0)
        return false;
    const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(code));
    // Glyph 0 is the face's sign for a missing character, so it counts as not found rather than
    // being drawn.
    if (glyph == 0)
        return false;

    FT_Int32 loadFlags = FT_LOAD_NO_HINTING;
    switch (m_FontRenderingMode)
    {
        case 0:
        case 3: loadFlags = FT_LOAD_NO_HINTING; break;
        case 1: loadFlags = FT_LOAD_DEFAULT; break;
        case 2: loadFlags = FT_LOAD_TARGET_MONO; break;
        default:
            // An unknown mode keeps the flags set above, without hinting, and is reported once per
            // font, not once per glyph.
            if (!m_ReportedRenderingMode)
                ErrorStringObject("Unknown font rendering mode.", GetInstanceID());
            m_ReportedRenderingMode = true;
            break;
    }
    if (FT_Load_Glyph(face, glyph, loadFlags) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    // The load flags carry the render mode in bits 16 to 19, so mode 2 renders one bit per pixel
    // here and the others in grey.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_Render_Mode((loadFlags >> 16) & 15)) != 0)
        return false;

    const FT_Bitmap* source = &slot->bitmap;
    if (source->pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        // The shared bitmap is overwritten by the next conversion, so its contents are copied into
        // `bitmap` before returning.
        FT_Bitmap* converted = reinterpret_cast<FT_Bitmap*>(GetSharedGlyphBitmap());
        if (FT_Bitmap_Convert(GetFreeTypeLibrary(), source, converted, 4) != 0)
            return false;
        if (converted->num_grays != 256 && converted->num_grays > 1)
        {
            // Spreads the grey levels over 0 to 255. One-bit glyphs arrive with two levels, so the
            // factor is 255 and a set pixel becomes 255.
            const float factor = 255.0f / float(converted->num_grays - 1);
            const size_t bytes = size_t(converted->rows) * size_t(std::abs(converted->pitch));
            for (size_t i = 0; i < bytes; ++i)
                converted->buffer[i] = uint8_t(std::min(255.0f, float(converted->buffer[i]) * factor));
        }
        source = converted;
    }
    width = int(source->width);
    height = int(source->rows);
    pitch = std::abs(source->pitch);
    // Sizes are divided by the scale again, so text is laid out in unscaled units while the
    // texture holds the finer image. The height is negative because the quad runs down from its
    // top edge.
    vert = Rectf(float(slot->bitmap_left) / scale, float(slot->bitmap_top) / scale, float(width) / scale, -float(height) / scale);
    // The advance comes in 1/64 pixels and is rounded to a whole unit after scaling: 1184 is 18.5
    // pixels, at scale 2 that is 9.25, so 9.
    advance = std::floor(float(slot->advance.x) / 64.0f / scale + 0.5f);
    bitmap.clear();
    // A space has no pixels but does have an advance: it succeeds with an empty bitmap.
    if (width * height != 0 && source->buffer != nullptr)
    {
        // Rows top to bottom whatever the sign of the pitch.
        bitmap.resize(size_t(pitch) * size_t(height));
        for (int row = 0; row < height; ++row)
        {
            const uint8_t* line = source->pitch >= 0 ? source->buffer + size_t(row) * size_t(pitch)
                                                     : source->buffer + size_t(height - 1 - row) * size_t(pitch);
            std::memcpy(&bitmap[size_t(row) * size_t(pitch)], line, size_t(pitch));
        }
    }
    return true;
}

// False means that the texture is full; a failed rendering is not passed on. The font's default
// style is added for rendering alone, while the entry is stored under the style asked for, because
// lookups do not add it.
bool Font::AddCharacterToTexture(int code, int size, int style, float scale)
{
    std::vector<uint8_t> bitmap;
    int width = 0, height = 0, pitch = 0;
    Rectf vert;
    float advance = 0.0f;
    // A character no face renders still gets an empty entry so it is not asked for again.
    if (!RenderGlyph(code, size, scale, style | int(m_DefaultStyle), bitmap, width, height, pitch, vert, advance))
    {
        width = height = pitch = 0;
        advance = 0.0f;
        vert = Rectf();
    }
    return PackGlyph(code, size, style, bitmap.empty() ? nullptr : bitmap.data(), width, height, pitch, vert, advance);
}

// Tries to place all characters of the request. When one does not fit, the texture is rebuilt,
// larger if needed, and the whole request is repeated with the characters already used this frame.
// The loop ends when everything fits or when the texture passes its size limit and
// ResetCachedTexture fails. `formatChanges` must be ordered by start.
bool Font::CacheCharactersInTexture(const uint16_t* codes, int count, int size, int style, const std::vector<TextFormatChange>& formatChanges,
                                    float scale)
{
    if (!IsDynamic())
        return true;
    if (Object::FindOrLoadByInstanceID(m_Texture.GetInstanceID()) == nullptr && !ResetCachedTexture())
        return false;
    if (codes == nullptr || count < 0)
        count = 0;

    // After a rebuild the request is repeated together with the characters used this frame;
    // those carry their own size and style (-1: take them from the format stack).
    std::vector<int> keptCodes, keptSizes, keptStyles;
    bool readding = false, rebuilt = false;
    for (;;)
    {
        const int total = readding ? int(keptCodes.size()) : count;
        struct TextFormatRun
        {
            int size, style;
        };
        // The sizes and styles the text's tags set (TextFormatStack of the layout, reduced).
        std::vector<TextFormatRun> stack(1, TextFormatRun{size, style});
        size_t nextChange = 0;
        int largest = 0;
        bool failed = false;
        for (int e = 0; e < total;)
        {
            bool skipped = false;
            // Format changes belong to the text, which takes up the first `count` places even when
            // kept characters follow. A tag's own characters are skipped: in "<b>x</b>" the
            // opening tag moves e from 0 to 3, x is cached in bold, and the closing tag restores
            // the previous format and moves e from 4 to 8.
            while (e < count && nextChange < formatChanges.size() && formatChanges[nextChange].start <= e)
            {
                const TextFormatChange& change = formatChanges[nextChange++];
                if ((change.flags & TextRendering::kFormatClosing) != 0)
                {
                    // The bottom entry is the caller's size and style and stays, even with too
                    // many closing tags.
                    if (stack.size() > 1)
                        stack.pop_back();
                }
                else
                {
                    TextFormatRun run = stack.back();
                    if ((change.flags & TextRendering::kFormatBold) != 0)
                        run.style |= 1;
                    if ((change.flags & TextRendering::kFormatItalic) != 0)
                        run.style |= 2;
                    if ((change.flags & TextRendering::kFormatSize) != 0)
                        run.size = change.format.size;
                    stack.push_back(run);
                }
                e += std::max(0, change.length);
                skipped = true;
            }
            if (skipped && e >= total)
                break;
            if (skipped)
                continue;
            int s = stack.back().size, t = stack.back().style;
            int code = readding ? keptCodes[size_t(e)] : int(codes[e]);
            // -1 marks a character of the request itself; it keeps the format from the stack.
            if (readding && keptSizes[size_t(e)] != -1)
                s = keptSizes[size_t(e)];
            if (readding && keptStyles[size_t(e)] != -1)
                t = keptStyles[size_t(e)];
            NormalizeSize(s, t, false);
            largest = std::max(largest, s);
            ++e;
            // Control characters have no glyph to cache.
            if (code < 32)
                continue;
            // The first test also stamps a character that is already there, so a rebuild caused by
            // a later one brings it back.
            if (!HasCharacterInTexture(code, s, t) && !AddCharacterToTexture(code, s, t, scale))
            {
                failed = true;
                break;
            }
        }
        if (!failed)
            break;
        if (readding)
            GrowTexture(largest);
        else
        {
            // First failure: note what must survive before ResetCachedTexture clears the tables.
            // The request goes in front, so that the tags' positions still match.
            const unsigned frame = CurrentFrame();
            for (int i = 0; i < count; ++i)
            {
                keptCodes.push_back(codes[i]);
                keptSizes.push_back(-1);
                keptStyles.push_back(-1);
            }
            auto keep = [&](const CharacterInfo& info) {
                // Fresh fast-table slots have index -1; an empty entry used this frame is kept too.
                if (info.index != -1 && info.lastUsedFrame == frame)
                {
                    // Adds the start offset back to the index to get the character code.
                    keptCodes.push_back(WrappingSubtract(info.index, -int64_t(m_AsciiStartOffset)));
                    keptSizes.push_back(info.size);
                    keptStyles.push_back(info.style);
                }
            };
            // The lookup tables are read instead of m_CharacterRects because HasCharacterInTexture
            // stamps the copies in them.
            for (const CharacterInfo& info : m_FastTable)
                keep(info);
            for (const CharacterInfo& info : m_SortedTable)
                keep(info);
            // If almost everything has to come back, repacking at the same size would gain little.
            // With 100 entries, 90 kept characters enlarge the texture, while 50 are first tried
            // at the present size. Later failures enlarge it each time.
            if (double(keptCodes.size()) > 0.8 * double(m_CharacterRects.size()))
                GrowTexture(largest);
        }
        if (!ResetCachedTexture())
            return false;
        readding = true;
        rebuilt = true;
    }

    // One upload for all glyphs written to the CPU image. Glyphs sent straight to the device do
    // not set the flag.
    if (m_TextureChanged)
    {
        Texture2D* texture = GetTexture();
        if (texture != nullptr && IsGfxDevice())
            texture->UploadTexture(false);
        m_TextureChanged = false;
    }
    if (rebuilt)
    {
        // Existing text still uses the old places in the texture, so its meshes are made again. If
        // that causes another rebuild, the nested call leaves the callback to the outermost one,
        // which reports its own font.
        ++s_RebuildNesting;
        if (s_RefreshAllTextMeshes != nullptr)
            s_RefreshAllTextMeshes();
        if (--s_RebuildNesting == 0)
            InvokeTextureRebuilt();
    }
    return true;
}

// ---- Activation

void Font::LoadFaces()
{
    // Runs once: after a face has been cached, the embedded bytes are not opened again.
    if (!m_FontData.empty() && m_FaceCache.Empty() && GetFreeTypeLibrary() != nullptr)
    {
        // FreeType reads the bytes for as long as the face is open: keep a copy that later
        // changes of m_FontData cannot move.
        m_FaceBytes.assign(m_FontData.begin(), m_FontData.end());
        FT_Face face = nullptr;
        const auto* bytes = reinterpret_cast<const FT_Byte*>(m_FaceBytes.data());
        if (FT_New_Memory_Face(GetFreeTypeLibrary(), bytes, FT_Long(m_FaceBytes.size()), 0, &face) != 0)
            ErrorStringObject("Failed to load font from memory", GetInstanceID());
        else
        {
            const std::string family = face->family_name != nullptr ? face->family_name : "Unreadeable font name.";
            // In front of the list, so that the embedded face is the first choice for a character.
            if (m_FontNames.empty() || m_FontNames.front() != family)
                m_FontNames.insert(m_FontNames.begin(), family);
            const int styleBits = FaceStyleBits(face);
            m_FaceCache.Insert(FontRef{family, styleBits}, face);
            FT_Face plain = nullptr;
            // A font that is itself bold or italic is opened a second time and filed as plain too,
            // so that a request without style finds it instead of another family.
            if (styleBits != 0 && FT_New_Memory_Face(GetFreeTypeLibrary(), bytes, FT_Long(m_FaceBytes.size()), 0, &plain) == 0)
                m_FaceCache.Insert(FontRef{family, 0}, plain);
        }
    }
    // Metrics that came with the font are kept; 0 means that they still have to be measured.
    if (m_Ascent != 0.0f)
        return;
    auto metricsFrom = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names)
        {
            FT_Face face = GetFaceForFontRef(m_FaceCache, FontRef{name, 0}, m_FallbackFonts);
            // Faces that cannot be scaled have no units per em, which would mean a division by
            // zero.
            if (face == nullptr || face->units_per_EM == 0)
                continue;
            FT_Set_Transform(face, nullptr, nullptr);
            FT_Set_Pixel_Sizes(face, FT_UInt(std::clamp(m_FontSize, 1, 4096)), 0);
            const float ppem = float(face->size->metrics.y_ppem), units = float(face->units_per_EM);
            // Font units to pixels: an ascender of 1854 in 2048 units at 16 pixels gives about
            // 14.5. The first usable name decides, and the system's fallback fonts are asked when
            // none of the font's own names works.
            m_Ascent = float(face->ascender) * ppem / units;
            m_LineSpacing = float(face->height) * ppem / units;
            return true;
        }
        return false;
    };
    if (!metricsFrom(m_FontNames))
        metricsFrom(GetOSFallbackFontNames());
}

// Order matters: the grid conversion changes entries that the lookup then copies, and the names
// must be filled in before the faces are loaded from them.
void Font::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (m_PixelScale < 0.0f)
    {
        // Legacy grid font: m_PixelScale holds the negated column count.
        float scale = 1.0f;
        if (Texture* texture = dynamic_cast<Texture*>(Object::FindOrLoadByInstanceID(GetTextureInstanceID())))
            if (texture->GetDataWidth() > 0)
                scale = -m_PixelScale / float(texture->GetDataWidth());
        // Now positive, so a second activation does not convert again. With 16 columns on a
        // texture 256 wide the scale is 0.0625, a cell becomes 16 pixels, and an advance of 1
        // becomes 16. Without a texture the scale is 1.
        m_PixelScale = scale;
        for (CharacterInfo& info : m_CharacterRects)
        {
            info.vert = Rectf(0, 0, 1.0f / scale, -1.0f / scale);
            info.advance /= scale;
        }
        m_LineSpacing /= scale;
    }
    RebuildCharacterLookup();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            ErrorStringObject("Font does not contain font names!", GetInstanceID());
            m_FontNames.push_back("Arial");
        }
        LoadFaces();
        // Clears the lookup built above again: a dynamic font starts without glyphs, and its
        // texture fills as text asks for characters.
        ResetCachedTexture();
        if (mode == 0 || (mode & 1) != 0)
            InvokeTextureRebuilt();
    }
    if ((mode & 1) == 0 && s_RefreshAllTextMeshes != nullptr)
        s_RefreshAllTextMeshes();
}

void Font::InvokeTextureRebuilt()
{
    if (s_TextureRebuiltFunction != nullptr)
        s_TextureRebuiltFunction(*this);
}

// ---- Module-wide

int GetTextFrameCount()
{
    if (s_FrameOverride >= 0)
        return s_FrameOverride;
    TimeManager* time = GetTimeManagerPtr();
    // 0 without a time manager, which puts all characters in the same frame.
    return time != nullptr ? time->GetFrameCount() : 0;
}

void SetTextFrameCountForTests(int frame) { s_FrameOverride = frame; }

void SetRefreshAllTextMeshesFunction(RefreshTextMeshesFunction function) { s_RefreshAllTextMeshes = function; }
void SetFontTextureRebuiltFunction(FontTextureRebuiltFunction function) { s_TextureRebuiltFunction = function; }

// Static fonts return from the reset at once. The refresh afterwards gives the text a chance to
// cache its characters again; the rebuilt callback is not invoked here.
void ResetAllDynamicFontTextures()
{
    dynamic_array<Object*> fonts(kMemTempAlloc);
    Object::FindAllObjectsOfClass(Font::kClassID, fonts, false);
    for (Object* o : fonts)
        static_cast<Font*>(o)->ResetCachedTexture();
    if (s_RefreshAllTextMeshes != nullptr)
        s_RefreshAllTextMeshes();
}

Font* GetBuiltinFont()
{
    // While the resource manager is not ready nothing is recorded, so a later call tries again.
    if (!s_BuiltinFontLookedUp && GetBuiltinResourceManager().IsReady())
    {
        s_BuiltinFontLookedUp = true;
        if (Object* o = GetBuiltinResourceManager().GetResource(Font::kClassID, "Arial.ttf"))
            s_BuiltinFontID = o->GetInstanceID();
    }
    // Looked up by ID on every call, so a font that has been destroyed is not returned as a stale
    // pointer.
    return FindObjectOfType<Font>(s_BuiltinFontID);
}

void ResetBuiltinFontForTests()
{
    s_BuiltinFontLookedUp = false;
    s_BuiltinFontID = 0;
}

void QueueTextRenderingClassRegistrations()
{
    // Ties the start and the cleanup of the font engine to the registration of the Font class.
    ClassRegistry::QueueRegistration(Font::kClassID, &Font::RegisterClass, &InitializeFontEngine, nullptr, &CleanupFontEngine);
}
