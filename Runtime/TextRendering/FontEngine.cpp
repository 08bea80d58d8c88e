#include "Runtime/TextRendering/FontEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_BITMAP_H
#include FT_SYSTEM_H

#include <strings.h>

#include <cstring>
#include <new>
#include <set>

#include "Platform/Foundation/SystemFonts.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/TextRendering/Font.h"

namespace
{
// Process-wide engine state, main thread only (see the header).
// Which file and face serve a family and style; an empty path records a known miss.
typedef std::map<FontRef, OSFontEntry> OSFontRegistry;

struct FontEngineState
{
    FT_Library library = nullptr;
    bool libraryExists = false;
    OSFontRegistry* registry = nullptr;
    std::set<std::string>* scannedPaths = nullptr;
    std::vector<std::string>* fallbackNames = nullptr;
    bool fallbackNamesBuilt = false;
    int systemQueries = 0;
    FT_Bitmap sharedBitmap;
    bool sharedBitmapReady = false;
};
FontEngineState s_Engine;
// The memory record of each library we made (FreeType keeps it private).
std::map<FT_Library, FT_Memory> s_LibraryMemory;
FindSystemFontFileFunction s_FindSystemFontFile = nullptr;

void* FreeTypeAlloc(FT_Memory, long size)
{
    return size > 0 ? ZAVEL_MALLOC_NULL(kMemFont, size_t(size)) : nullptr;
}
void FreeTypeFree(FT_Memory, void* block)
{
    if (block != nullptr)
        ZAVEL_FREE(kMemFont, block);
}
void* FreeTypeRealloc(FT_Memory, long, long newSize, void* block)
{
    return ZAVEL_REALLOC(kMemFont, block, size_t(newSize > 0 ? newSize : 1));
}

// The platform query: the installed font closest to the family and traits (fontconfig).
SystemFontAnswer FindSystemFontFile(const std::string& family, bool bold, bool italic)
{
    const SystemFontMatch match = MatchSystemFont(family, bold, italic);
    SystemFontAnswer answer;
    if (match.path.empty())
        return answer;
    answer.path = match.path;
    answer.style = (match.bold ? 1 : 0) | (match.italic ? 2 : 0);
    // Fontconfig compares families without case: the requested spelling is the same family.
    answer.family = strcasecmp(match.familyName.c_str(), family.c_str()) == 0 ? family : match.familyName;
    return answer;
}

void EnsureRegistry()
{
    if (s_Engine.registry == nullptr)
    {
        s_Engine.registry = new OSFontRegistry();
        s_Engine.scannedPaths = new std::set<std::string>();
    }
}

// Opens a registry entry into the asking font's cache.
FT_Face OpenEntry(FontFaceCache& cache, const FontRef& ref, const OSFontEntry& entry)
{
    if (entry.path.empty() || s_Engine.library == nullptr)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(s_Engine.library, entry.path.c_str(), entry.faceIndex, &face) != 0)
        return nullptr;
    cache.Insert(ref, face);
    return face;
}

FT_Face FindSystemFace(FontFaceCache& cache, const FontRef& ref)
{
    EnsureRegistry();
    OSFontRegistry& registry = *s_Engine.registry;
    auto hit = registry.find(ref);
    if (hit != registry.end())
        return OpenEntry(cache, ref, hit->second);

    ++s_Engine.systemQueries;
    const FindSystemFontFileFunction query = s_FindSystemFontFile != nullptr ? s_FindSystemFontFile : &FindSystemFontFile;
    const SystemFontAnswer answer = query(ref.family, (ref.style & 1) != 0, (ref.style & 2) != 0);
    if (answer.path.empty())
    {
        registry.emplace(ref, OSFontEntry());
        return nullptr;
    }
    const bool sameFamily = answer.family == ref.family;
    const bool scanned = s_Engine.scannedPaths->count(answer.path) != 0;
    if (!scanned)
    {
        ScanFontFile(answer.path);
        s_Engine.scannedPaths->insert(answer.path);
    }
    if (sameFamily)
    {
        // The scan registered the ref when the file has it; otherwise it is missing.
        auto it = registry.find(ref);
        if (scanned || it == registry.end())
        {
            registry.emplace(ref, OSFontEntry());
            return nullptr;
        }
        return OpenEntry(cache, ref, it->second);
    }
    // The platform substituted another family: alias its entry.
    const FontRef returned{answer.family, answer.style};
    auto it = registry.find(returned);
    if (it == registry.end())
    {
        registry.emplace(ref, OSFontEntry());
        registry.emplace(returned, OSFontEntry());
        return nullptr;
    }
    const OSFontEntry entry = it->second;
    registry.emplace(ref, entry);
    return OpenEntry(cache, ref, entry);
}

bool HasChar(FT_Face face, unsigned code) { return face != nullptr && FT_Get_Char_Index(face, code) != 0; }

// (name, style), then (name, 0).
FT_Face TryName(FontFaceCache& cache, const std::string& name, int style, const std::vector<PPtr<Font>>& fallbacks, unsigned code)
{
    FT_Face face = GetFaceForFontRef(cache, FontRef{name, style}, fallbacks);
    if (HasChar(face, code))
        return face;
    if (style != 0)
    {
        face = GetFaceForFontRef(cache, FontRef{name, 0}, fallbacks);
        if (HasChar(face, code))
            return face;
    }
    return nullptr;
}

void RemoveFirst(std::string& name, const char* suffix, int bit, int& style)
{
    const size_t at = name.find(suffix);
    if (at == std::string::npos)
        return;
    name.erase(at, strlen(suffix));
    style |= bit;
}
} // namespace

// ---- Face cache

FT_FaceRec_* FontFaceCache::Find(const FontRef& ref) const
{
    auto it = m_Faces.find(ref);
    return it != m_Faces.end() ? it->second : nullptr;
}

void FontFaceCache::Insert(const FontRef& ref, FT_FaceRec_* face)
{
    FT_FaceRec_*& slot = m_Faces[ref];
    if (slot != nullptr && slot != face)
        FT_Done_Face(slot);
    slot = face;
}

void FontFaceCache::Clear()
{
    for (auto& entry : m_Faces)
        if (entry.second != nullptr)
            FT_Done_Face(entry.second);
    m_Faces.clear();
}

int FaceStyleBits(const FT_FaceRec_* face)
{
    return ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 2 : 0) | ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 1 : 0);
}

// ---- Library

int CreateFreeTypeLibrary(FT_LibraryRec_** library)
{
    *library = nullptr;
    FT_Memory memory = static_cast<FT_Memory>(ZAVEL_MALLOC_NULL(kMemFont, sizeof(FT_MemoryRec_)));
    if (memory == nullptr)
    {
        ErrorString("FT_Init_FreeType: cannot allocate memory manager");
        return FT_Err_Unimplemented_Feature;
    }
    memory->user = nullptr;
    memory->alloc = &FreeTypeAlloc;
    memory->free = &FreeTypeFree;
    memory->realloc = &FreeTypeRealloc;
    FT_Library created = nullptr;
    const FT_Error error = FT_New_Library(memory, &created);
    if (error != 0)
    {
        ZAVEL_FREE(kMemFont, memory);
        return error;
    }
    FT_Add_Default_Modules(created);
    s_LibraryMemory[created] = memory;
    *library = created;
    return 0;
}

int DestroyFreeTypeLibrary(FT_LibraryRec_* library)
{
    if (library == nullptr)
        return 0;
    FT_Done_Library(library);
    auto it = s_LibraryMemory.find(library);
    if (it != s_LibraryMemory.end())
    {
        ZAVEL_FREE(kMemFont, it->second);
        s_LibraryMemory.erase(it);
    }
    return 0;
}

void InitializeFontEngine()
{
    if (s_Engine.libraryExists)
        return;
    s_Engine.fallbackNames = new std::vector<std::string>();
    s_Engine.fallbackNamesBuilt = false;
    if (CreateFreeTypeLibrary(&s_Engine.library) != 0)
        ErrorString("Could not initialize FreeType");
    s_Engine.libraryExists = true;
    RegisterRenamedField("CharacterInfo", "width", "advance");
}

void CleanupFontEngine()
{
    ReleaseSharedGlyphBitmap();
    if (s_Engine.libraryExists)
        DestroyFreeTypeLibrary(s_Engine.library);
    s_Engine.library = nullptr;
    s_Engine.libraryExists = false;
    delete s_Engine.registry;
    delete s_Engine.scannedPaths;
    delete s_Engine.fallbackNames;
    s_Engine.registry = nullptr;
    s_Engine.scannedPaths = nullptr;
    s_Engine.fallbackNames = nullptr;
    s_Engine.fallbackNamesBuilt = false;
    s_Engine.systemQueries = 0;
}

FT_LibraryRec_* GetFreeTypeLibrary() { return s_Engine.library; }

FT_Bitmap_* GetSharedGlyphBitmap()
{
    if (!s_Engine.sharedBitmapReady)
    {
        FT_Bitmap_Init(&s_Engine.sharedBitmap);
        s_Engine.sharedBitmapReady = true;
    }
    return &s_Engine.sharedBitmap;
}

void ReleaseSharedGlyphBitmap()
{
    if (s_Engine.sharedBitmapReady && s_Engine.library != nullptr)
        FT_Bitmap_Done(s_Engine.library, &s_Engine.sharedBitmap);
    s_Engine.sharedBitmapReady = false;
}

void SetFindSystemFontFileFunction(FindSystemFontFileFunction function) { s_FindSystemFontFile = function; }

const OSFontEntry* FindOSFontEntry(const FontRef& ref)
{
    if (s_Engine.registry == nullptr)
        return nullptr;
    auto it = s_Engine.registry->find(ref);
    return it != s_Engine.registry->end() ? &it->second : nullptr;
}

int GetSystemFontQueryCount() { return s_Engine.systemQueries; }

// ---- Lookups

const std::vector<std::string>& GetOSFallbackFontNames()
{
    if (s_Engine.fallbackNames == nullptr)
        s_Engine.fallbackNames = new std::vector<std::string>();
    if (!s_Engine.fallbackNamesBuilt)
    {
        s_Engine.fallbackNamesBuilt = true;
        std::vector<std::string>& names = *s_Engine.fallbackNames;
        names = {"Arial", "Arial Unicode MS", "Microsoft Sans Serif", "Microsoft YaHei", "Gulim", "Malgun Gothic", "MS Gothic"};
        for (const std::string& name : GetSystemFallbackFontNames())
            names.push_back(name);
        names.push_back("LastResort");
    }
    return *s_Engine.fallbackNames;
}

void ScanFontFile(const std::string& path)
{
    if (s_Engine.library == nullptr)
        return;
    EnsureRegistry();
    long faceCount = 1;
    for (long i = 0; i < faceCount; ++i)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(s_Engine.library, path.c_str(), i, &face) != 0)
            continue;
        faceCount = face->num_faces;
        if (face->family_name != nullptr && (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0)
            s_Engine.registry->emplace(FontRef{face->family_name, FaceStyleBits(face)}, OSFontEntry{path, int(i)});
        FT_Done_Face(face);
    }
}

FT_FaceRec_* GetFaceForFontRef(FontFaceCache& faceCache, const FontRef& ref, const std::vector<PPtr<Font>>& fallbacks)
{
    if (FT_Face face = faceCache.Find(ref))
        return face;
    for (const PPtr<Font>& fallback : fallbacks)
        if (Font* font = fallback.Get())
            if (FT_Face face = font->GetFaceCache().Find(ref))
                return face;
    return FindSystemFace(faceCache, ref);
}

FT_FaceRec_* FindFaceForCharacter(FontFaceCache& faceCache, const std::vector<std::string>& names,
                                  const std::vector<PPtr<Font>>& fallbacks, int style, unsigned code)
{
    for (const std::string& name : names)
    {
        if (FT_Face face = TryName(faceCache, name, style, fallbacks, code))
            return face;
        std::string stripped = name;
        int strippedStyle = style;
        RemoveFirst(stripped, " Bold", 1, strippedStyle);
        RemoveFirst(stripped, " Italic", 2, strippedStyle);
        if (FT_Face face = TryName(faceCache, stripped, strippedStyle, fallbacks, code))
            return face;
    }
    for (const std::string& name : GetOSFallbackFontNames())
        if (FT_Face face = TryName(faceCache, name, style, fallbacks, code))
            return face;
    return nullptr;
}
