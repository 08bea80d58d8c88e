// Font (class 128): the font asset. Static fonts carry pre-rendered glyph cells in m_Texture;
// dynamic fonts (m_ConvertCase -2) rasterise glyphs on demand with FreeType from their own font
// bytes, fallback fonts or system fonts, and pack them into a growing 8-bit alpha texture.
//
// Size and style arguments: a size equal to m_FontSize means the font's own size (0); sizes are
// capped at 500; style bits are 1 bold, 2 italic. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/TextRendering/FontEngine.h"
#include "Runtime/TextRendering/TextFormat.h"

class Texture2D;

// One glyph: where it is in the texture and where its quad goes relative to the pen position on
// the baseline (y up; packed glyphs have negative heights). Serialized: index, uv, vert,
// advance, flipped.
struct CharacterInfo
{
    int index = -1;
    Rectf uv;
    Rectf vert;
    float advance = 0.0f;
    int size = 0;  // 0 = the font's own size
    int style = 0; // 1 bold, 2 italic
    unsigned lastUsedFrame = 0;
    bool flipped = false; // stored rotated in the texture

    static const char* GetTypeString() { return "CharacterInfo"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
};

// Kerning pairs (left, right) -> value at m_FontSize, kept sorted.
typedef std::map<std::pair<uint16_t, uint16_t>, float> KerningValues;

class Font : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Font, NamedObject, 128)
public:
    static constexpr int kDynamicConvertCase = -2;
    static constexpr int kMaxFontSize = 500;

    explicit Font(MemLabelId label);
    ~Font() override;

    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // ---- Character queries.
    int GetCharacterIndex(int code) const;
    // All zeros when the character is not known.
    void GetCharacterRenderInfo(int code, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const;
    bool HasCharacterInTexture(int code, int size, int style);
    bool HasCharacter(int code);
    float GetCharacterAdvance(int code, int size, int style) const;
    // Makes every code of the text available in the texture (dynamic fonts). The format changes
    // set sizes and styles per run and their tag characters are skipped; scale multiplies the
    // rasterisation size.
    bool CacheCharactersInTexture(const uint16_t* codes, int count, int size, int style,
                                  const std::vector<TextRendering::TextFormatChange>& formatChanges, float scale = 1.0f);
    // How many leading characters fit the width; -1 when a character has no advance.
    int GetCharacterCountForWidth(const uint16_t* codes, int count, int size, int style, float width);
    // False when the pair has no kerning value.
    bool GetKerning(uint16_t left, uint16_t right, float& value) const;

    InstanceID GetTextureInstanceID() const;
    Texture2D* GetTexture() const;
    bool ResetCachedTexture();
    void InvokeTextureRebuilt();
    void GrowTexture(int largestSize);
    void RebuildCharacterLookup();
    void AddCharacterInfoEntry(const Rectf& uv, const Rectf& vert, int code, bool flipped, int size, int style, float advance);

    bool IsDynamic() const { return m_ConvertCase == kDynamicConvertCase; }

    // ---- Fields.
    float m_LineSpacing = 0.1f;
    int m_FontSize = 0;
    PPtr<Material> m_DefaultMaterial;
    PPtr<Texture> m_Texture;
    KerningValues m_KerningValues;
    float m_Tracking = 1.0f;
    int m_CharacterSpacing = 1;
    int m_CharacterPadding = 0;
    int m_AsciiStartOffset = 0;
    int m_ConvertCase = 0;
    float m_PixelScale = 0.1f;
    std::vector<CharacterInfo> m_CharacterRects;
    std::vector<char> m_FontData;
    std::vector<std::string> m_FontNames;
    std::vector<PPtr<Font>> m_FallbackFonts;
    unsigned m_DefaultStyle = 0;
    float m_Ascent = 0.0f;
    int m_FontRenderingMode = 0;

    // ---- Packing state (tests read it).
    struct IntRect
    {
        int x, y, width, height;
    };
    struct CandidateOrder
    {
        bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const
        {
            const int sa = a.first + a.second, sb = b.first + b.second;
            return sa != sb ? sa < sb : a.first < b.first;
        }
    };
    typedef std::set<std::pair<int, int>, CandidateOrder> CandidateSet;
    unsigned GetTextureWidth() const { return m_TexWidth; }
    unsigned GetTextureHeight() const { return m_TexHeight; }
    unsigned GetSquareSide() const { return m_SquareSide; }
    unsigned GetPageIndex() const { return m_PageIndex; }
    void SetTextureSize(unsigned width, unsigned height) { m_TexWidth = width; m_TexHeight = height; }
    void SetSquareSide(unsigned side) { m_SquareSide = side; }
    const std::vector<IntRect>& GetPlacedRects() const { return m_PlacedRects; }
    FontFaceCache& GetFaceCache() { return m_FaceCache; }
    const std::vector<CharacterInfo>& GetSortedTable() const { return m_SortedTable; }
    const std::vector<CharacterInfo>& GetFastTable() const { return m_FastTable; }

    // Packs one (already rasterised) glyph image of width x height bytes; tests drive the packer
    // with made-up bitmaps through it.
    bool PackGlyph(int code, int size, int style, const uint8_t* pixels, int width, int height, int pitch, Rectf vert,
                   float advance);
    bool AddCharacterToTexture(int code, int size, int style, float scale);
    bool IsRectFree(const IntRect& r) const;
    void ResetPacking();

private:
    int NormalizeSize(int& size, int& style, bool report) const;
    const CharacterInfo* FindEntry(int index, int size, int style) const;
    CharacterInfo* FindEntry(int index, int size, int style);
    void InsertIntoLookup(const CharacterInfo& info);
    void LoadFaces();
    bool RenderGlyph(int code, int size, float scale, int style, std::vector<uint8_t>& bitmap, int& width, int& height,
                     int& pitch, Rectf& vert, float& advance);
    void WriteTexture(int x, int y, int width, int height, const uint8_t* pixels);

    std::vector<CharacterInfo> m_SortedTable;
    std::vector<CharacterInfo> m_FastTable;
    std::vector<IntRect> m_PlacedRects;
    CandidateSet m_Candidates;
    CandidateSet::iterator m_Cursor;
    unsigned m_TexWidth = 256, m_TexHeight = 256;
    unsigned m_SquareSide = 1;
    unsigned m_PageIndex = 0;
    bool m_TextureChanged = false;
    bool m_ReportedRenderingMode = false;
    std::vector<char> m_FaceBytes; // the bytes the open faces read; outlives m_FaceCache
    FontFaceCache m_FaceCache;
};

// Regenerates every TextMesh (set by the text module; a font rebuild calls it).
typedef void (*RefreshTextMeshesFunction)();
void SetRefreshAllTextMeshesFunction(RefreshTextMeshesFunction function);
// Tells scripts that a font's texture was rebuilt (set by the text module's bindings).
typedef void (*FontTextureRebuiltFunction)(Font& font);
void SetFontTextureRebuiltFunction(FontTextureRebuiltFunction function);
// Resets every dynamic font's texture, then regenerates the text meshes (device callbacks).
void ResetAllDynamicFontTextures();
// The frame count that stamps glyph and layout use (the time manager's); tests set their own
// (-1 returns to the time manager).
int GetTextFrameCount();
void SetTextFrameCountForTests(int frame);
// The built-in font ("Arial.ttf"), looked up once; null when the resources lack it.
Font* GetBuiltinFont();
void ResetBuiltinFontForTests();

template<class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    uint32_t storedIndex = uint32_t(index);
    transfer.Transfer(storedIndex, "index");
    index = int(storedIndex);
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
    transfer.Transfer(advance, "advance");
    transfer.Transfer(flipped, "flipped");
    transfer.Align();
    // Records older than version 2 had no advance of their own.
    if constexpr (TransferFunction::IsSafeReading())
        if (!transfer.StoredVersionIs(2))
            advance = vert.width;
}
