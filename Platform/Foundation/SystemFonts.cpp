/*
 * Looks up installed fonts through fontconfig. Both public functions first make sure the library
 * is initialised, then build a request pattern, let fontconfig fill it with configured substitutes
 * and defaults, and read the best match back as plain strings. The patterns are owned here and
 * destroyed once the strings have been copied out of them. When initialisation fails, the result
 * is empty.
 */
#include "Platform/Foundation/SystemFonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdlib>
#include <mutex>

namespace
{
// Fontconfig keeps its configuration and caches until FcFini; release them when the process ends
// so leak checks see only our own allocations.
bool InitFontconfig()
{
    // FcInit comes first, so a failed start registers no exit handler. Later calls reach it again,
    // but the once flag keeps FcFini registered a single time.
    if (!FcInit())
        return false;
    static std::once_flag s_Registered;
    std::call_once(s_Registered, [] { std::atexit([] { FcFini(); }); });
    return true;
}

std::string PatternString(FcPattern* pattern, const char* object)
{
    // The returned pointer belongs to the pattern, so the text is copied into a std::string before
    // the caller destroys the pattern. A missing property gives an empty string.
    FcChar8* value = nullptr;
    return FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value != nullptr
               ? std::string(reinterpret_cast<const char*>(value))
               : std::string();
}
}

SystemFontMatch MatchSystemFont(const std::string& familyName, bool bold, bool italic)
{
    SystemFontMatch record;
    if (familyName.empty() || !InitFontconfig())
        return record;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    // The match is a pattern of its own, so the request can go now, before the early return below.
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return record;
    // The family is mandatory: fontconfig always answers with some font, so check that one of
    // the match's family names is the one asked for.
    bool familyMatches = false;
    FcChar8* family = nullptr;
    // A font can carry several family names, for instance in different languages, so the index
    // runs until fontconfig has no further value.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(family), familyName.c_str()) == 0)
            familyMatches = true;
    if (familyMatches)
    {
        record.path = PatternString(match, FC_FILE);
        if (record.path.size() > 256)
            record.path.clear();
        // This is the font's first family name, which can differ from the requested one when a
        // later name matched.
        record.familyName = PatternString(match, FC_FAMILY);
        record.fontName = PatternString(match, FC_FULLNAME);
        record.styleName = PatternString(match, FC_STYLE);
        int weight = 0, slant = 0;
        // The traits come from the font found, not from the request: asking for bold in a family
        // with only a regular face gives bold = false.
        record.bold = FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch && weight >= FC_WEIGHT_BOLD;
        // Anything but roman counts as italic, so an oblique face does too.
        record.italic = FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch && slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return record;
}


std::vector<std::string> GetSystemFallbackFontNames()
{
    std::vector<std::string> names;
    if (!InitFontconfig())
        return names;
    for (const char* generic : {"sans-serif", "serif", "monospace"})
    {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr)
            continue;
        const std::string family = PatternString(match, FC_FAMILY);
        FcPatternDestroy(match);
        // An empty name is treated as already known and so is never added. If serif resolves to
        // the same family as sans-serif, the second one adds nothing.
        bool known = family.empty();
        for (const std::string& name : names)
            known = known || name == family;
        if (!known)
            names.push_back(family);
    }
    return names;
}
