// The font engine behind dynamic fonts: FreeType on the engine allocator, the search for a face
// that can render a character, and the process-wide registry of system font files.
// Main thread only; nothing here is locked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/PPtr.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;
class Font;

// A family name and style bits (1 bold, 2 italic).
struct FontRef
{
    std::string family;
    int style = 0;

    bool operator<(const FontRef& o) const { return family != o.family ? family < o.family : style < o.style; }
    bool operator==(const FontRef& o) const { return family == o.family && style == o.style; }
};

// A font's open faces; each is closed when the cache is.
class FontFaceCache
{
public:
    FontFaceCache() = default;
    FontFaceCache(const FontFaceCache&) = delete;
    FontFaceCache& operator=(const FontFaceCache&) = delete;
    ~FontFaceCache() { Clear(); }

    FT_FaceRec_* Find(const FontRef& ref) const;
    // Takes ownership; a face already stored under the ref is closed.
    void Insert(const FontRef& ref, FT_FaceRec_* face);
    bool Empty() const { return m_Faces.empty(); }
    size_t Size() const { return m_Faces.size(); }
    void Clear();

private:
    std::map<FontRef, FT_FaceRec_*> m_Faces;
};

// Engine style bits of a FreeType face (its italic flag becomes 2, its bold flag 1).
int FaceStyleBits(const FT_FaceRec_* face);

// Class init and cleanup of the Font class: the FreeType library, the registry, the fallback list.
void InitializeFontEngine();
void CleanupFontEngine();
FT_LibraryRec_* GetFreeTypeLibrary();
// The bitmap glyphs that are not 8-bit grey are converted into (freed at cleanup).
struct FT_Bitmap_* GetSharedGlyphBitmap();
void ReleaseSharedGlyphBitmap();

// FreeType with its memory on the engine allocator (label Font); 0 or a FreeType error.
int CreateFreeTypeLibrary(FT_LibraryRec_** library);
int DestroyFreeTypeLibrary(FT_LibraryRec_* library);

// Family names searched after a font's own names (built once).
const std::vector<std::string>& GetOSFallbackFontNames();

FT_FaceRec_* GetFaceForFontRef(FontFaceCache& faceCache, const FontRef& ref, const std::vector<PPtr<Font>>& fallbacks);
FT_FaceRec_* FindFaceForCharacter(FontFaceCache& faceCache, const std::vector<std::string>& names,
                                  const std::vector<PPtr<Font>>& fallbacks, int style, unsigned code);

// The system-font query (fontconfig underneath); tests replace it to script answers.
struct SystemFontAnswer
{
    std::string family;
    int style = 0;
    std::string path; // empty: no such font
};
typedef SystemFontAnswer (*FindSystemFontFileFunction)(const std::string& family, bool bold, bool italic);
void SetFindSystemFontFileFunction(FindSystemFontFileFunction function); // null restores the default

// Registry entry: the file and face index of (family, style); empty path = known missing.
struct OSFontEntry
{
    std::string path;
    int faceIndex = 0;
};
const OSFontEntry* FindOSFontEntry(const FontRef& ref);
// How many times the platform was asked (tests check the answers are cached).
int GetSystemFontQueryCount();
void ScanFontFile(const std::string& path);
