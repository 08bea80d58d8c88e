/*
 * Copies the platform layer's font match into the engine's own record, keeps request headers in a
 * vector searched from the front, and forwards URLs. The caller owns a header dictionary from
 * NewHeaderDictionary until it passes it to DeleteHeaderDictionary.
 */
#include "Runtime/EngineServices/Platform/PlatformHelpers.h"

#include "Platform/Foundation/SystemFonts.h"
#include "Platform/UIKit/ApplicationState.h"

SystemFontRecord FindSystemFont(const std::string& familyName, bool bold, bool italic)
{
    SystemFontMatch match = MatchSystemFont(familyName, bold, italic);
    SystemFontRecord record;
    record.fontName = match.fontName;
    record.familyName = match.familyName;
    record.styleName = match.styleName;
    record.path = match.path;
    record.bold = match.bold;
    record.italic = match.italic;
    return record;
}

HeaderDictionary* NewHeaderDictionary(int capacity)
{
    auto* dictionary = new HeaderDictionary();
    // The capacity is only a reservation hint: 16 reserves 16 entries, while -1, 0 or 1024 reserve
    // nothing and the vector grows as entries arrive.
    dictionary->reserve(capacity > 0 && capacity < 1024 ? (size_t)capacity : 0);
    return dictionary;
}

void SetHeaderDictionaryEntry(HeaderDictionary* dictionary, const std::string& key, const std::string& value)
{
    if (dictionary == nullptr)
        return;
    // Keys are compared byte for byte, so "Accept" and "accept" remain two entries.
    for (auto& entry : *dictionary)
        if (entry.first == key)
        {
            entry.second = value;
            return;
        }
    dictionary->emplace_back(key, value);
}

void DeleteHeaderDictionary(HeaderDictionary* dictionary) { delete dictionary; }

bool OpenURLInSystem(const std::string& url) { return OpenURL(url); }
