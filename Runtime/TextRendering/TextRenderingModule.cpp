// The text module: the ITextRendering object, the cache of laid-out text meshes and its
// per-frame collection, and the module's start-up and shutdown entries. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/ITextRendering.h"
#include "Runtime/TextRendering/TextMesh.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"

namespace TextRendering
{
namespace
{
// The cache, in creation order; searched linearly with the cheap comparisons first.
std::vector<TextMeshGeneratorEntry*>* s_Cache = nullptr;

// The vector is made on first use. Callers that only read or empty the cache test s_Cache
// themselves, so they do not create it.
std::vector<TextMeshGeneratorEntry*>& Cache()
{
    if (s_Cache == nullptr)
        s_Cache = new std::vector<TextMeshGeneratorEntry*>();
    return *s_Cache;
}

int CurrentFrame() { return GetTextFrameCount(); }

// The mesh is an engine object that may already have been destroyed elsewhere, so it is freed only
// while its recorded instance id still resolves to the same pointer. The entry is deleted either
// way, and the caller must take its pointer out of the cache.
void DestroyEntry(TextMeshGeneratorEntry* entry)
{
    if (entry->mesh != nullptr && Object::FindLiveObjectLocked(entry->meshID) == entry->mesh)
    {
        entry->mesh->CleanupBeforeDelete();
        Object::DestroyAndFree(entry->mesh);
    }
    delete entry;
}

bool SameText(const UTF16String& a, const UTF16String& b)
{
    // Lengths count 16-bit units, hence the factor of two. Two empty texts are equal without
    // memcmp, so their pointers are never read.
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, size_t(a.length) * 2) == 0);
}

// Lays out the text from the fields already stored in the entry, then writes the rectangle, mesh
// and cursor positions back into it. The generator works on a temporary vertex array that dies
// with this call, so BuildMesh has to copy whatever must last.
void Generate(TextMeshGeneratorEntry& entry, Font* font)
{
    dynamic_array<UIVertex> vertices(kMemTempAlloc);
    // Four vertices per 16-bit unit plus one spare quad: a text of length 3 gets 16 vertices, and
    // an empty one still gets 4.
    vertices.resize_initialized(4 * size_t(std::max(0, entry.text.length)) + 4, UIVertex());
    TextLayoutSettings layout;
    layout.color = entry.color;
    layout.size = entry.fontSize;
    layout.extents = Vector2f(entry.wrapWidth, 3.4028235e38f);
    layout.richText = entry.richText;
    layout.fontStyle = entry.fontStyle;
    layout.scaleFactor = 1.0f;
    layout.lineSpacing = entry.lineSpacing;
    layout.pixelsPerUnit = entry.pixelsPerPoint;
    layout.sizeRatio = 1.0f;
    layout.alignment = entry.alignment;
    // Converting a NaN, an infinity or a float beyond the int range is undefined, so such values
    // fall back to 4. Ordinary values are truncated, 2.9 becoming 2.
    layout.tabSize = std::isfinite(entry.tabSize) && std::fabs(entry.tabSize) < 1e6f ? int(entry.tabSize) : 4;
    layout.pixelSnapping = entry.pixelCorrect;
    TextMeshGenerator generator(entry.text, font, layout, vertices);
    generator.Prepare();
    generator.Generate();
    // The rectangle must be stored before BuildMesh, which derives the mesh bounds from
    // entry.textRect.
    entry.textRect = generator.GetTextRect();
    generator.BuildMesh(entry);
}

class TextRenderingModule final : public ITextRendering
{
public:
    // Normalises the arguments, searches the cache with them and lays out a new entry only on a
    // miss. Entries store the normalised values, so any new adjustment belongs before the search
    // or equal requests will stop matching. The cache keeps ownership: the returned pointer is
    // valid until the entry is collected or the cache is cleared.
    TextMeshGeneratorEntry* GetTextMeshGenerator(const UTF16String& text, Font* font, int anchor, int alignment, bool richText,
                                                 bool pixelCorrect, Color32 color, int fontSize, int fontStyle, float wrapWidth,
                                                 float tabSize, float lineSpacing, float pixelsPerPoint) override
    {
        if (font == nullptr)
            font = GetBuiltinFont();
        bool overridden = false;
        // A font that is not dynamic ignores size and style, so both become 0 and requests
        // differing only in them share one entry. The flag remembers that something was dropped,
        // for the warning below.
        if (font == nullptr || !font->IsDynamic())
        {
            overridden = fontSize != 0 || fontStyle != 0;
            fontSize = 0;
            fontStyle = 0;
        }
        else
            fontSize = std::min(fontSize, Font::kMaxFontSize);
        // Alignment 3 takes the column of the anchor: anchor 5 gives 5 % 3 = 2. With an anchor
        // outside 0 to 8 the value stays 3.
        if (alignment == 3 && anchor >= 0 && anchor <= 8)
            alignment = anchor % 3;
        const InstanceID fontID = font != nullptr ? font->GetInstanceID() : 0;
        const int frame = CurrentFrame();
        for (TextMeshGeneratorEntry* e : Cache())
        {
            // Anchor 9 skips the comparison of both anchor and alignment, so the oldest entry that
            // agrees on everything else is returned.
            if (e->font != fontID || (anchor != 9 && (e->anchor != anchor || e->alignment != alignment)))
                continue;
            if (e->wrapWidth != wrapWidth || e->tabSize != tabSize || e->lineSpacing != lineSpacing || !SameText(e->text, text))
                continue;
            if (e->fontSize != fontSize || e->pixelsPerPoint != pixelsPerPoint || e->fontStyle != fontStyle || e->richText != richText ||
                e->pixelCorrect != pixelCorrect || e->color != color)
                continue;
            // Renewing the frame on each hit is what keeps an entry in use from being collected.
            e->lastUsedFrame = unsigned(frame);
            return e;
        }
        // Reached only on a miss, so a text drawn repeatedly from the cache does not repeat the
        // warning every frame.
        if (overridden)
            ReportLogMessage("Font size and style overrides are only supported for dynamic fonts.", 0, __FILE__, __LINE__,
                             kLogModeScriptingWarning, 0);
        auto* entry = new TextMeshGeneratorEntry();
        entry->font = fontID;
        entry->anchor = anchor == 9 ? 0 : anchor;
        entry->alignment = alignment;
        entry->pixelCorrect = pixelCorrect;
        entry->wrapWidth = wrapWidth;
        entry->lineSpacing = lineSpacing;
        entry->tabSize = tabSize;
        entry->richText = richText;
        entry->fontSize = fontSize;
        entry->pixelsPerPoint = pixelsPerPoint;
        entry->fontStyle = fontStyle;
        entry->color = color;
        entry->text = text;
        // The entry joins the cache only after it is fully generated, so a search never meets one
        // without its mesh.
        Generate(*entry, font);
        entry->lastUsedFrame = unsigned(frame);
        Cache().push_back(entry);
        return entry;
    }

    Vector2f GetCursorPosition(TextMeshGeneratorEntry& entry, const Rectf& rect, int index) override
    {
        if (entry.cursorPositions.empty())
            return GetEntryAnchorOffset(entry, rect);
        int i = index < 0 ? 0 : std::min(index, entry.text.length);
        // Four vertices per character must stay within 16-bit numbering. Index 16382 gives 65532
        // and passes, while 16383 gives 65536 and is replaced by the generator's limit. The 64-bit
        // product cannot overflow for a huge index.
        if (4 * int64_t(i) + 4 > 65535)
            i = TextMeshGenerator::kMaxCharacters;
        // Fewer positions than characters may be stored, so the last one stands for everything
        // after it. The empty case has returned above, which keeps this index at 0 or more.
        i = std::min(i, int(entry.cursorPositions.size()) - 1);
        const Vector2f offset = GetEntryAnchorOffset(entry, rect);
        return Vector2f(entry.cursorPositions[size_t(i)].x + offset.x, entry.cursorPositions[size_t(i)].y + offset.y);
    }

    // Binary search over the cursor positions, which must run in reading order: y rising from line
    // to line, x rising within a line. The point is first moved into text space by subtracting the
    // offset that GetCursorPosition adds.
    int GetCursorIndexAtPosition(TextMeshGeneratorEntry& entry, const Rectf& rect, Vector2f point) override
    {
        const Vector2f offset = GetEntryAnchorOffset(entry, rect);
        const Vector2f local(point.x - offset.x, point.y - offset.y);
        Font* font = FindObjectOfType<Font>(entry.font);
        float h = font != nullptr ? font->m_LineSpacing : 0.0f;
        // Line height scales with the requested size: a font of size 16 with spacing 20, asked for
        // at size 32, gives 40. A zero on either side keeps the font's own spacing.
        if (font != nullptr && entry.fontSize != 0 && font->m_FontSize != 0)
            h = float(std::min(entry.fontSize, Font::kMaxFontSize)) * font->m_LineSpacing / float(font->m_FontSize);
        if (entry.pixelCorrect)
            h = std::floor(h + 0.5f);
        const dynamic_array<Vector2f>& p = entry.cursorPositions;
        int lo = 0, hi = int(p.size()) - 1;
        while (lo <= hi)
        {
            const int mid = (lo + hi) / 2;
            const float y = p[size_t(mid)].y;
            // The whole line lies above the point. With h = 20 and a local y of 25, a position at
            // y 0 is passed over, while one at y 20 is on the right line and goes on to the x
            // tests.
            if (y <= local.y - h)
            {
                lo = mid + 1;
                continue;
            }
            if (local.y < y)
            {
                hi = mid - 1;
                continue;
            }
            const Vector2f& next = size_t(mid) + 1 < p.size() ? p[size_t(mid) + 1] : p[size_t(mid)];
            // A position owns the space up to halfway to its neighbour: with x 30 and next x 40
            // the border is 35. At the end of a line the 10000 stands in for a neighbour and
            // pushes the border far right. The very last position is its own neighbour, so its
            // border is its own x.
            const float right = (p[size_t(mid)].x + (next.y == y ? next.x : 10000.0f)) * 0.5f;
            if (local.x > right)
            {
                lo = mid + 1;
                continue;
            }
            const Vector2f& prev = mid > 0 ? p[size_t(mid) - 1] : p[0];
            const float left = (p[size_t(mid)].x + (prev.y == y ? prev.x : -10000.0f)) * 0.5f;
            if (local.x < left)
            {
                hi = mid - 1;
                continue;
            }
            return mid;
        }
        // When no position claims the point, hi is the last one before it. It is -1 for a point
        // before the first position or an empty list, and both give 0.
        return hi < 0 ? 0 : hi;
    }

    void ClearTextMeshGenerators() override { ClearTextMeshGeneratorsStatic(); }

    int GetCharacterCountForWidth(Font* font, const uint16_t* text, int count, int fontSize, int fontStyle, float width) override
    {
        return font != nullptr ? font->GetCharacterCountForWidth(text, count, fontSize, fontStyle, width) : 0;
    }

    // Static so that the callbacks and the cleanup can empty the cache without a module object.
    static void ClearTextMeshGeneratorsStatic()
    {
        if (s_Cache == nullptr)
            return;
        std::vector<TextMeshGeneratorEntry*>& cache = *s_Cache;
        while (!cache.empty())
        {
            TextMeshGeneratorEntry* e = cache.back();
            // The pointer leaves the cache before its entry is destroyed, so the cache never holds
            // a deleted entry.
            cache.pop_back();
            DestroyEntry(e);
        }
    }
};

void ClearTextMeshGeneratorsHook() { TextRenderingModule::ClearTextMeshGeneratorsStatic(); }

// Scenes name the built-in font from their script fields (a canvas text's font settings), and a
// field read while its scene file is read cannot load an object of another file: the font is
// loaded once the built-in resources are ready, before any scene.
void LoadBuiltinFontHook() { GetBuiltinFont(); }

// Can be run again without harm: the module is created only when none is set, and each callback is
// registered only if it is not there yet. CleanupTextRenderingModule must undo every registration
// made here.
void InitializeTextRenderingModule()
{
    if (GetITextRendering() == nullptr)
        SetITextRendering(new (ZAVEL_MALLOC_ALIGNED(kMemFont, sizeof(TextRenderingModule), 16)) TextRenderingModule());
    GetPlayerLoopCallbacks().Set(kLoopFontUpdate, &CollectUnusedTextMeshGenerators);
    SetRefreshAllTextMeshesFunction(&RefreshAllTextMeshes);
    CallbackArray& graphicsReady = GetEngineCallbacks()[kCallbackInitGraphicsEnd];
    if (!graphicsReady.ContainsTyped(&LoadBuiltinFontHook))
        graphicsReady.RegisterTyped(&LoadBuiltinFontHook);
    CallbackArray& sceneLoaded = GetEngineCallbacks()[kCallbackSceneLoadIntegrate];
    if (!sceneLoaded.ContainsTyped(&ClearTextMeshGeneratorsHook))
        sceneLoaded.RegisterTyped(&ClearTextMeshGeneratorsHook);
    // A new or reset GLES device has lost every texture: dynamic fonts start over.
    CallbackArray& device = GetEngineCallbacks()[kCallbackGLESDeviceInit];
    if (!device.ContainsTyped(&ResetAllDynamicFontTextures))
        device.RegisterTyped(&ResetAllDynamicFontTextures);
    // Cached meshes carry texture coordinates into the font textures, so they are dropped when
    // those textures are reset.
    if (!device.ContainsTyped(&ClearTextMeshGeneratorsHook))
        device.RegisterTyped(&ClearTextMeshGeneratorsHook);
}

void TextRenderingSecondCallback() {}

void CleanupTextRenderingModule()
{
    if (ITextRendering* module = GetITextRendering())
    {
        SetITextRendering(nullptr);
        ZAVEL_FREE(kMemFont, static_cast<TextRenderingModule*>(module));
    }
    GetPlayerLoopCallbacks().Set(kLoopFontUpdate, nullptr);
    SetRefreshAllTextMeshesFunction(nullptr);
    GetEngineCallbacks()[kCallbackInitGraphicsEnd].UnregisterTyped(&LoadBuiltinFontHook);
    GetEngineCallbacks()[kCallbackSceneLoadIntegrate].UnregisterTyped(&ClearTextMeshGeneratorsHook);
    GetEngineCallbacks()[kCallbackGLESDeviceInit].UnregisterTyped(&ResetAllDynamicFontTextures);
    GetEngineCallbacks()[kCallbackGLESDeviceInit].UnregisterTyped(&ClearTextMeshGeneratorsHook);
    // The vector holds plain pointers, so the entries and their meshes must be destroyed before it
    // is deleted. The null afterwards lets Cache() start afresh after another initialization.
    TextRenderingModule::ClearTextMeshGeneratorsStatic();
    delete s_Cache;
    s_Cache = nullptr;
}
} // namespace

// Anchors 0 to 8 form a 3 by 3 grid, column = anchor % 3 and row = anchor / 3. For anchor 4,
// rectangle (10, 20, 100, 50) and text height 30, x is 60 and y is (20 + 70 - 30) / 2 = 30. Only
// the height of the text is subtracted; its width plays no part in x.
Vector2f GetEntryAnchorOffset(const TextMeshGeneratorEntry& entry, const Rectf& r)
{
    const float h = entry.textRect.height;
    if (entry.anchor < 0 || entry.anchor > 8)
        return Vector2f(0, 0);
    const int column = entry.anchor % 3, row = entry.anchor / 3;
    float x = column == 0 ? r.x : column == 1 ? r.x + r.width * 0.5f : r.x + r.width;
    float y = row == 0 ? r.y : row == 1 ? (r.y + (r.y + r.height) - h) * 0.5f : r.y + r.height - h;
    if (entry.pixelCorrect)
    {
        // Halves round upwards for either sign: 2.5 becomes 3 and -2.5 becomes -2.
        x = std::floor(x + 0.5f);
        y = std::floor(y + 0.5f);
    }
    return Vector2f(x, y);
}

// Installed as the font update step of the player loop. An entry last used in frame 100 survives
// through frame 105 and is destroyed in frame 106.
void CollectUnusedTextMeshGenerators()
{
    if (s_Cache == nullptr)
        return;
    const int frame = CurrentFrame();
    std::vector<TextMeshGeneratorEntry*>& cache = *s_Cache;
    // Walking backwards means an erase shifts only entries already visited, so none is skipped.
    for (size_t i = cache.size(); i-- > 0;)
        if (frame - int(cache[i]->lastUsedFrame) > 5)
        {
            DestroyEntry(cache[i]);
            cache.erase(cache.begin() + std::ptrdiff_t(i));
        }
}

size_t GetTextMeshGeneratorCount() { return s_Cache != nullptr ? s_Cache->size() : 0; }

void RefreshAllTextMeshes()
{
    // The cache is emptied first, so that no lookup made while the text meshes are rebuilt can
    // return a mesh from before the refresh.
    TextRenderingModule::ClearTextMeshGeneratorsStatic();
    dynamic_array<Object*> meshes(kMemTempAlloc);
    Object::FindAllObjectsOfClass(TextMesh::kClassID, meshes, false);
    for (Object* o : meshes)
        static_cast<TextMesh*>(o)->ApplyToMesh();
}

// Turns the generator's output into the entry's mesh, creating the mesh on the first call and
// clearing and refilling it on later ones.
void TextMeshGenerator::BuildMesh(TextMeshGeneratorEntry& entry) const
{
    Mesh* mesh = entry.mesh;
    if (mesh == nullptr)
    {
        mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetDefaultValues();
        mesh->PostLoadActivate(4);
        mesh->SetHideFlags(61);
        // Text meshes carry the second buffer hint and upload as static buffers.
        mesh->SetStateBits(uint8_t(mesh->GetStateBits() | kMeshStreamingHint));
        entry.mesh = mesh;
        // DestroyEntry needs this id to tell whether the mesh is still alive.
        entry.meshID = mesh->GetInstanceID();
    }
    else
        mesh->Clear(true);

    // 65532 is 16383 whole quads, the most that fit under 65536 vertices with 16-bit indices, so
    // the cut never splits a quad.
    const size_t n = std::min(m_Output.size(), size_t(65532));
    std::vector<Vector3f> positions(n);
    std::vector<uint32_t> colors(n);
    std::vector<float> uvs(n * 2);
    for (size_t i = 0; i < n; ++i)
    {
        positions[i] = m_Output[i].position;
        colors[i] = m_Output[i].color.GetPacked();
        uvs[2 * i] = m_Output[i].uv0.x;
        uvs[2 * i + 1] = m_Output[i].uv0.y;
    }
    mesh->SetVertices(positions.data(), n);
    mesh->SetColors32(colors.data(), n);
    mesh->SetUVs(0, uvs.data(), 2, n);
    mesh->SetSubMeshCount(size_t(m_MaterialCount), false);
    // An empty material keeps its submesh without indices, so submesh numbers go on matching
    // material numbers.
    for (int m = 0; m < m_MaterialCount; ++m)
        if (!m_Triangles[m].empty())
            mesh->SetIndices16(m_Triangles[m].data(), m_Triangles[m].size(), size_t(m), 0);
    const Rectf& r = entry.textRect;
    // The bounds are a centre and half extents, flat in z: a rectangle from x 0 with width 100
    // gives centre 50 and extent 50.
    mesh->SetBounds(AABB(Vector3f((r.x + (r.x + r.width)) * 0.5f, (r.y + (r.y + r.height)) * 0.5f, 0.0f),
                         Vector3f(((r.x + r.width) - r.x) * 0.5f, ((r.y + r.height) - r.y) * 0.5f, 0.0f)));
    entry.cursorPositions.assign(m_CursorPositions.begin(), m_CursorPositions.end());
}
} // namespace TextRendering

void RegisterTextRenderingModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&TextRendering::InitializeTextRenderingModule);
    callbacks.second.Register(&TextRendering::TextRenderingSecondCallback);
    callbacks.cleanup.Register(&TextRendering::CleanupTextRenderingModule);
}

// Test support: the same steps the engine's start-up and shutdown run.
void InitializeTextRenderingModuleForTests() { TextRendering::InitializeTextRenderingModule(); }
void CleanupTextRenderingModuleForTests() { TextRendering::CleanupTextRenderingModule(); }
