// The language tables against what the game names: every text key the game's code, master data
// and content look up is in each language table, and the tables agree with each other. A key
// missing from a table shows as itself on screen, which no other test would notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace
{
const fs::path kRoot = ZAVEL_SOURCE_DIR;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsKeyChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// A dotted text key ("purchase.hint.choose"), not a file name ("state.sav"). Segments may be
// {tokens} (a key template) and the last one may be empty (a key prefix).
bool LooksLikeKey(const std::string& s)
{
    if (s.empty() || s[0] < 'a' || s[0] > 'z' || s.find('.') == std::string::npos)
        return false;
    for (char c : s)
        if (!IsKeyChar(c) && c != '.' && c != '{' && c != '}')
            return false;
    static const std::set<std::string> kFileExtensions = {"json", "sav", "dat", "png", "txt", "ttf", "bytes", "tmp", "bak", "log", "lock"};
    return !kFileExtensions.count(s.substr(s.rfind('.') + 1));
}

struct KeyUse
{
    std::string key;
    std::string where;
    bool prefix = false; // any key starting with it will do
};

// String literals of the game's sources that look like text keys. A constant named "...Prefix"
// holds the start of a numbered family of keys.
void CollectSourceKeys(const fs::path& file, std::vector<KeyUse>& out)
{
    std::istringstream lines(ReadFile(file));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        for (size_t open = line.find('"'); open != std::string::npos;)
        {
            const size_t close = line.find('"', open + 1);
            if (close == std::string::npos)
                break;
            const std::string literal = line.substr(open + 1, close - open - 1);
            if (LooksLikeKey(literal))
            {
                std::string before = line.substr(0, open);
                while (!before.empty() && (before.back() == ' ' || before.back() == '='))
                    before.pop_back();
                const bool prefixConstant = before.size() >= 6 && before.compare(before.size() - 6, 6, "Prefix") == 0;
                out.push_back({literal, fs::relative(file, kRoot).string() + ":" + std::to_string(number),
                               prefixConstant || literal.back() == '.'});
            }
            open = line.find('"', close + 1);
        }
    }
}

// Members named "...Key" (or "key") with a dotted value, anywhere in a JSON document.
void CollectJsonKeys(const nlohmann::json& node, const std::string& where, std::vector<KeyUse>& out)
{
    if (node.is_object())
    {
        for (auto it = node.begin(); it != node.end(); ++it)
        {
            const std::string& name = it.key();
            const bool named = name == "key" || (name.size() > 3 && name.compare(name.size() - 3, 3, "Key") == 0);
            if (named && it->is_string() && LooksLikeKey(it->get<std::string>()))
                out.push_back({it->get<std::string>(), where + " (" + name + ")", false});
            else
                CollectJsonKeys(*it, where, out);
        }
    }
    else if (node.is_array())
    {
        for (const nlohmann::json& item : node)
            CollectJsonKeys(item, where, out);
    }
}

std::vector<KeyUse> CollectUsedKeys()
{
    std::vector<KeyUse> used;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kRoot / "Game"))
    {
        const fs::path& p = entry.path();
        const std::string ext = p.extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp") && p.string().find("/Tests/") == std::string::npos)
            CollectSourceKeys(p, used);
    }
    for (const char* folder : {"Content/Game/MasterData", "Content/Game/Scenes", "Content/Game/Prefabs"})
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kRoot / folder))
        {
            if (!entry.is_regular_file() || entry.path().extension() != ".json")
                continue;
            const nlohmann::json doc = nlohmann::json::parse(ReadFile(entry.path()), nullptr, false);
            EXPECT_FALSE(doc.is_discarded()) << entry.path() << " is not JSON";
            CollectJsonKeys(doc, fs::relative(entry.path(), kRoot).string(), used);
        }
    }
    return used;
}

std::map<std::string, std::string> LoadTable(const std::string& name)
{
    std::map<std::string, std::string> table;
    const nlohmann::json doc = nlohmann::json::parse(ReadFile(kRoot / "Content/Game/Localization" / (name + ".json")), nullptr, false);
    EXPECT_TRUE(doc.is_object()) << name << " is not a JSON object";
    if (doc.is_object())
        for (auto it = doc.begin(); it != doc.end(); ++it)
            table[it.key()] = it->is_string() ? it->get<std::string>() : std::string();
    return table;
}

// A key template's {tokens} match any one segment.
bool TemplateMatches(const std::string& pattern, const std::string& key)
{
    size_t p = 0, k = 0;
    while (p < pattern.size() && k <= key.size())
    {
        if (pattern[p] == '{')
        {
            p = pattern.find('}', p);
            if (p == std::string::npos)
                return false;
            ++p;
            const size_t segmentEnd = key.find('.', k);
            k = segmentEnd == std::string::npos ? key.size() : segmentEnd;
            continue;
        }
        if (k >= key.size() || pattern[p] != key[k])
            return false;
        ++p, ++k;
    }
    return p == pattern.size() && k == key.size();
}

bool Covers(const std::map<std::string, std::string>& table, const KeyUse& use)
{
    if (use.key.find('{') != std::string::npos)
        return std::any_of(table.begin(), table.end(), [&](const auto& entry) { return TemplateMatches(use.key, entry.first); });
    if (use.prefix)
    {
        auto it = table.lower_bound(use.key);
        return it != table.end() && it->first.compare(0, use.key.size(), use.key) == 0;
    }
    return table.count(use.key) != 0;
}

// The {tokens} of a text, sorted, so two languages' texts can be compared.
std::multiset<std::string> TokensOf(const std::string& text)
{
    std::multiset<std::string> tokens;
    for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1))
    {
        const size_t close = text.find('}', open);
        if (close == std::string::npos)
            break;
        tokens.insert(text.substr(open, close - open + 1));
    }
    return tokens;
}
} // namespace

TEST(LocalizationTables, KeyMatchingTellsKeysFromFileNamesAndExpandsTemplatesAndPrefixes)
{
    EXPECT_TRUE(LooksLikeKey("purchase.hint.choose"));
    EXPECT_TRUE(LooksLikeKey("reward.line."));
    EXPECT_FALSE(LooksLikeKey("state.sav"));
    EXPECT_FALSE(LooksLikeKey("Game/Art/UI/UiAtlas.png"));
    EXPECT_FALSE(LooksLikeKey("1.5"));
    EXPECT_FALSE(LooksLikeKey("payload"));

    const std::map<std::string, std::string> table = {{"cabbie_line.ann.1", ""}, {"travel.flavour_2", ""}, {"cost.free", ""}};
    EXPECT_TRUE(Covers(table, {"cabbie_line.{cabbie}.{number}", "", false}));
    EXPECT_FALSE(Covers(table, {"cabbie_line.{cabbie}", "", false}));
    EXPECT_TRUE(Covers(table, {"travel.flavour", "", true}));
    EXPECT_FALSE(Covers(table, {"travel.flavour", "", false}));
    EXPECT_FALSE(Covers(table, {"cost.amount", "", false}));
}

TEST(LocalizationTables, EveryKeyTheGameNamesIsInEachLanguage)
{
    const std::vector<KeyUse> used = CollectUsedKeys();
    // The scan must find the game's keys at all, or an empty result would pass.
    ASSERT_GT(used.size(), 100u);
    const std::map<std::string, std::string> base = LoadTable("base");
    for (const char* language : {"lang_english", "lang_german"})
    {
        std::map<std::string, std::string> table = LoadTable(language);
        table.insert(base.begin(), base.end());
        for (const KeyUse& use : used)
            EXPECT_TRUE(Covers(table, use)) << language << " lacks \"" << use.key << "\"" << (use.prefix ? " (prefix)" : "") << ", named at "
                                            << use.where;
    }
}

TEST(LocalizationTables, LanguagesHaveTheSameKeysAndTheSameTokens)
{
    const std::map<std::string, std::string> english = LoadTable("lang_english");
    const std::map<std::string, std::string> german = LoadTable("lang_german");
    const std::map<std::string, std::string> base = LoadTable("base");
    ASSERT_FALSE(english.empty());
    for (const auto& [key, text] : english)
    {
        auto it = german.find(key);
        if (it == german.end())
        {
            ADD_FAILURE() << "German lacks \"" << key << "\"";
            continue;
        }
        // A token translated by mistake is never replaced and shows as written.
        EXPECT_EQ(TokensOf(text), TokensOf(it->second)) << key << ": \"" << text << "\" against \"" << it->second << "\"";
    }
    for (const auto& [key, text] : german)
        EXPECT_TRUE(english.count(key) || base.count(key)) << "English lacks \"" << key << "\"";
}
