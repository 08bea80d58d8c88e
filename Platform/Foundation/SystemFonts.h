// The installed fonts (fontconfig).
#pragma once

#include <string>
#include <vector>

struct SystemFontMatch
{
    std::string fontName, familyName, styleName, path; // path: at most 256 bytes, else empty
    bool bold = false;
    bool italic = false;
};

// The installed font of that family closest to the traits. The family is mandatory: when no
// installed font has it, the match is empty (fontconfig's substitute family is not taken).
SystemFontMatch MatchSystemFont(const std::string& familyName, bool bold, bool italic);

// Families fontconfig falls back to for the generic sans-serif, serif and monospace families,
// first choices first, each once.
std::vector<std::string> GetSystemFallbackFontNames();
