/*
 * Looks up the game's texts by key in one merged table and fills in replacement tokens.
 * LoadLanguage empties the table and loads up to three layers into it, base, language and
 * platform, with later layers overwriting earlier ones. The text of each layer comes from a
 * LocalizationSource, either engine resources or a directory of JSON files, and LoadTable parses
 * and merges it. A missing layer is skipped and a missing key shows as itself, so lookups still
 * work when texts are incomplete.
 */
#include "Game/Core/Localization.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixJson.h"

namespace Game
{
namespace
{
constexpr const char* kBaseTable = "Localization/base";
constexpr const char* kLanguagePrefix = "Localization/lang_";
constexpr const char* kPlatformSeparator = "_";
constexpr const char* kTableSuffix = "";

// Indexed by the engine's system language number, so the order matters: 10 is English and 42 is
// Unknown. An entry inserted in the middle would shift every language after it.
constexpr const char* kLanguageNames[] = {
    "Afrikaans", "Arabic",     "Basque",    "Belarusian", "Bulgarian", "Catalan",  "Chinese",           "Czech",
    "Danish",    "Dutch",      "English",   "Estonian",   "Faroese",   "Finnish",  "French",            "German",
    "Greek",     "Hebrew",     "Hungarian", "Icelandic",  "Indonesian", "Italian", "Japanese",          "Korean",
    "Latvian",   "Lithuanian", "Norwegian", "Polish",     "Portuguese", "Romanian", "Russian",          "SerboCroatian",
    "Slovak",    "Slovenian",  "Spanish",   "Swedish",    "Thai",      "Turkish",  "Ukrainian",         "Vietnamese",
    "ChineseSimplified", "ChineseTraditional", "Unknown"};
} // namespace

StringRef LocalizationSource::LoadTextImpl(StringRef resourceName)
{
    Ref<ZavelEngine::TextAsset> asset = ZavelEngine::Resources::Load(resourceName).TryAs<ZavelEngine::TextAsset>();
    // Without a usable text asset the result is null, which LoadTable treats as an absent table,
    // not an error.
    if (!ZavelEngine::Object::OperatorBool(asset))
        return nullptr;
    return asset->get_text();
}

StringRef DirectoryLocalizationSource::LoadTextImpl(StringRef resourceName)
{
    std::string name = resourceName->ToUTF8();
    // Keeps only the part after the last slash, so "Localization/base" is read from base.json
    // directly under root.
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // The name is empty when the resource name ends in a slash. Null here again means an absent
    // table.
    if (name.empty() || name.find("..") != std::string::npos)
        return nullptr;
    // Binary mode passes the bytes on unchanged, without newline translation.
    std::ifstream in(root->ToUTF8() + "/" + name + ".json", std::ios::binary);
    if (!in)
        return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    return System::String::FromUTF8(s.data(), s.size());
}

StringRef Localization::LanguageName(int32_t systemLanguage)
{
    const int32_t count = static_cast<int32_t>(sizeof(kLanguageNames) / sizeof(kLanguageNames[0]));
    return Vantix::Str(systemLanguage >= 0 && systemLanguage < count ? kLanguageNames[systemLanguage] : "Unknown");
}

Localization::Localization()
{
    Init(Vantix::New<LocalizationSource>(), LanguageName(ZavelEngine::Application::get_systemLanguage()),
         ZavelEngine::Application::get_platform());
}

Localization::Localization(Ref<LocalizationSource> source, StringRef language, int32_t platform)
{
    Init(source, language, platform);
}

// Both constructors end here. The dictionaries, the source and the platform must be set before
// LoadLanguage, which uses all of them.
void Localization::Init(Ref<LocalizationSource> source, StringRef language, int32_t platform)
{
    m_Table = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    m_SuffixCache = Vantix::New<Vantix::Dictionary<int32_t, StringRef>>();
    m_GeneratedSuffixes = Vantix::New<Vantix::Dictionary<int32_t, StringRef>>();
    m_PlatformNames = Vantix::New<Vantix::Dictionary<int32_t, StringRef>>();
    // Keyed by the engine's platform number. A platform that is not listed simply gets no third
    // table.
    m_PlatformNames->Set(11, Vantix::Str("android"));
    m_PlatformNames->Set(8, Vantix::Str("ios"));
    m_PlatformNames->Set(7, Vantix::Str("editor"));
    m_Source = source;
    m_Platform = platform;
    Singleton<Localization>::Construct(this);
    LoadLanguage(language);
    // Has to follow LoadLanguage, which clears m_SuffixCache and sets it to null; a cache built
    // earlier would be lost.
    BuildSuffixCache();
}

// Returns false only when a table raises, for example on malformed JSON; a missing table still
// counts as success. The old texts are gone by then and m_Language already holds the new name, so
// after a failure the table contains just the layers that were merged before it.
bool Localization::LoadLanguage(StringRef language)
{
    // Lower case because the name becomes part of the resource name: "English" leads to
    // "Localization/lang_english". This stands outside the try, so language must not be null.
    m_Language = language->ToLowerInvariant();
    try
    {
        m_Table->Clear();
        if (m_SuffixCache.Get() != nullptr)
            m_SuffixCache->Clear();
        m_SuffixCache = nullptr;
        // The order sets the priority. If base and the language table both define a key, the
        // language text wins, and a platform text wins over both.
        LoadTable(Vantix::Str(kBaseTable));
        LoadTable(Vantix::Format("{0}{1}{2}", Vantix::Str(kLanguagePrefix), m_Language, Vantix::Str(kTableSuffix)));
        StringRef platform;
        if (m_PlatformNames->TryGetValue(m_Platform, platform))
            LoadTable(Vantix::Format("{0}{1}{2}{3}{4}", Vantix::Str(kLanguagePrefix), m_Language, Vantix::Str(kPlatformSeparator),
                                     platform, Vantix::Str(kTableSuffix)));
        return true;
    }
    catch (const Vantix::ManagedException& e)
    {
        LogUtil::ErrorWithContext(Vantix::Str("Localization"), Vantix::Format("Could not load the language {0}", m_Language));
        GameLog::Error(Vantix::Format("Loading language {0} failed: {1}", m_Language, Vantix::Str(e.Message().c_str())));
        return false;
    }
}

void Localization::LoadTable(StringRef resourceName)
{
    StringRef text = m_Source->LoadText(resourceName);
    if (text.Get() == nullptr)
        return; // a missing table is allowed: its texts show as their keys
    Vantix::Json::Serializer reader;
    RtObject* parsed = nullptr;
    // The whole text is parsed before the merge starts, so malformed JSON raises without having
    // changed an entry of m_Table.
    reader.Deserialize(text->ToUTF8(), Vantix::ClassOf<Vantix::Dictionary<StringRef, StringRef>>(), &parsed);
    DictionaryRef<StringRef, StringRef> table(reinterpret_cast<Vantix::Dictionary<StringRef, StringRef>*>(parsed));
    if (table.Get() == nullptr)
        return;
    for (auto kv : *table)
        m_Table->Set(kv.key, kv.value);
}

StringRef Localization::Get(StringRef key)
{
    if (key.Get() == nullptr)
        Vantix::ThrowArgumentNull("key");
    StringRef text;
    // Falling back to the key makes a missing text visible on screen. HasKey tells a real text
    // from this fallback.
    return m_Table->TryGetValue(key, text) ? text : key;
}

// Replacements run one after the other on the growing result, so a later token also matches inside
// a value inserted earlier. With the text "{0}", the list "{0}", "{1}", "{1}", "x" gives "x".
StringRef Localization::GetWithReplacements(StringRef key, ArrayRef<StringRef> tokensAndValues)
{
    StringRef text = Get(key);
    if (tokensAndValues.Get() == nullptr)
        return text;
    const int32_t n = tokensAndValues->Length();
    // An odd count would make the last token read its value from beyond the end of the array.
    if (n % 2 != 0)
        Vantix::Throw<System::ArgumentException>("Replacements come in pairs of token and value.");
    for (int32_t i = 0; i < n; i += 2)
    {
        // A null or empty token is a caller's mistake: the replacement raises for it.
        StringRef token = (*tokensAndValues)[i];
        StringRef value = (*tokensAndValues)[i + 1];
        text = text->Replace(token.Get(), value.Get() != nullptr ? value.Get() : System::String::Empty().Get());
    }
    return text;
}

// Works like GetWithReplacements, with token and value held together in a TextPair, so no count
// check is needed. A null value removes the token from the text.
StringRef Localization::GetWithPairs(StringRef key, ArrayRef<Ref<TextPair>> pairs)
{
    StringRef text = Get(key);
    if (pairs.Get() == nullptr)
        return text;
    for (int32_t i = 0; i < pairs->Length(); ++i)
    {
        Ref<TextPair> p = (*pairs)[i];
        text = text->Replace(p->key.Get(), p->value.Get() != nullptr ? p->value.Get() : System::String::Empty().Get());
    }
    return text;
}

bool Localization::HasKey(StringRef key) { return m_Table->ContainsKey(key); }

// Walks the whole table, so the cost grows with the number of texts, not the number of matches.
// The list is new on each call, and empty when nothing matches.
ListRef<StringRef> Localization::FindKeysStartingWith(StringRef prefix)
{
    ListRef<StringRef> out = Vantix::New<Vantix::List<StringRef>>();
    for (auto kv : *m_Table)
        if (kv.key->StartsWith(prefix.Get()))
            out->Add(kv.key);
    return out;
}
} // namespace Game

VANTIX_DEFINE(Game::LocalizationSource, System::Object, "Assembly-CSharp.dll", "Game", "LocalizationSource", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DirectoryLocalizationSource, Game::LocalizationSource, "Assembly-CSharp.dll", "Game", "DirectoryLocalizationSource",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TextPair, System::Object, "Assembly-CSharp.dll", "Game", "TextPair", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::Localization, System::Object, "Assembly-CSharp.dll", "Game", "Localization", Vantix::kTypePublic) {}
