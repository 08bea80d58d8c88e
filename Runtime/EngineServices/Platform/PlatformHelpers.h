// Small platform helpers the engine and the shell use: the system font look-up for dynamic
// fonts, web-request header dictionaries and opening a URL. (The platform file flags are the
// local file system's, Runtime/Files/LocalFileSystem.) Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SystemFontRecord
{
    std::string fontName, familyName, styleName, path;
    bool bold = false;
    bool italic = false;
};

// The installed font of that family closest to the bold and italic traits (fontconfig). A family
// that is not installed leaves the record empty (no fallback family is substituted).
SystemFontRecord FindSystemFont(const std::string& familyName, bool bold, bool italic);

// Web-request headers, in insertion order; a key set again replaces its value.
typedef std::vector<std::pair<std::string, std::string>> HeaderDictionary;
HeaderDictionary* NewHeaderDictionary(int capacity);
void SetHeaderDictionaryEntry(HeaderDictionary* dictionary, const std::string& key, const std::string& value);
void DeleteHeaderDictionary(HeaderDictionary* dictionary);

// Hands the URL to the system (the application stand-in keeps it for the shell). False for an
// empty URL.
bool OpenURLInSystem(const std::string& url);
