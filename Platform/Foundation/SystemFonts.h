// The installed fonts (fontconfig).
#pragma once

#include <string>

struct SystemFontMatch
{
    std::string fontName, familyName, styleName, path; // path: at most 256 bytes, else empty
    bool bold = false;
    bool italic = false;
};

// The installed font of that family closest to the traits. The family is mandatory: when no
// installed font has it, the match is empty (fontconfig's substitute family is not taken).
SystemFontMatch MatchSystemFont(const std::string& familyName, bool bold, bool italic);
