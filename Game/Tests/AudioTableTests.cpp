// The effect table against what the game plays: every effect id the game's code, master data and
// content name is in the audio settings' table, and every clip the table names is a sound file of
// the content that the boot scene hands to the sound effects component. A missing id or clip
// plays nothing, silently, which no other test would notice.
#include <gtest/gtest.h>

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

nlohmann::json ReadJson(const fs::path& path)
{
    const nlohmann::json doc = nlohmann::json::parse(ReadFile(path), nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << path << " is not JSON";
    return doc;
}

bool IsIdChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool IsEffectId(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!IsIdChar(c))
            return false;
    return true;
}

struct EffectUse
{
    std::string id;
    std::string where;
    bool prefix = false; // a family: any id starting with it will do
};

// The texts between double quotes of a line.
std::vector<std::string> Literals(const std::string& line)
{
    std::vector<std::string> out;
    for (size_t open = line.find('"'); open != std::string::npos;)
    {
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos)
            break;
        out.push_back(line.substr(open + 1, close - open - 1));
        open = line.find('"', close + 1);
    }
    return out;
}

// A constant whose name says it holds a sound ("kTapSound", "kSlowMotionEffectId") or that lies in
// the world's sound namespace, with its text, and any text handed straight to a call that plays one.
void CollectSourceEffects(const fs::path& file, std::vector<EffectUse>& out)
{
    std::istringstream lines(ReadFile(file));
    std::string line;
    bool soundNamespace = false;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        const std::string where = fs::relative(file, kRoot).string() + ":" + std::to_string(number);
        if (line.find("namespace WorldSounds") != std::string::npos)
            soundNamespace = line.find('}') == std::string::npos;
        for (size_t eq = line.find('='); eq != std::string::npos; eq = line.find('=', eq + 1))
        {
            size_t nameEnd = eq;
            while (nameEnd > 0 && line[nameEnd - 1] == ' ')
                --nameEnd;
            size_t nameStart = nameEnd;
            while (nameStart > 0 && IsIdChar(line[nameStart - 1]))
                --nameStart;
            const std::string name = line.substr(nameStart, nameEnd - nameStart);
            const size_t quote = line.find_first_not_of(' ', eq + 1);
            const size_t close = quote != std::string::npos && line[quote] == '"' ? line.find('"', quote + 1) : std::string::npos;
            if (close == std::string::npos || name.size() < 2 || name[0] != 'k' ||
                (!soundNamespace && name.find("Sound") == std::string::npos && name.find("EffectId") == std::string::npos))
                continue;
            const std::string value = line.substr(quote + 1, close - quote - 1);
            if (IsEffectId(value))
                out.push_back({value, where, name.find("Prefix") != std::string::npos});
        }
        bool plays = false;
        for (const char* call : {"WorldSound::Play(", "SoundEffectPlayer::Play(", "Kit::Play(", "PlaySound(", "->Play("})
            plays = plays || line.find(call) != std::string::npos;
        if (plays)
            for (const std::string& literal : Literals(line))
                if (IsEffectId(literal))
                    out.push_back({literal, where, false});
    }
}

// Script fields of the scenes and prefabs that name an effect ("effectId", "...Sound").
void CollectContentEffects(const nlohmann::json& node, const std::string& where, std::vector<EffectUse>& out)
{
    if (node.is_object())
    {
        for (auto it = node.begin(); it != node.end(); ++it)
        {
            const std::string& name = it.key();
            const bool named = name == "effectId" || (name.size() > 5 && name.compare(name.size() - 5, 5, "Sound") == 0);
            if (named && it->is_string() && IsEffectId(it->get<std::string>()))
                out.push_back({it->get<std::string>(), where + " (" + name + ")", false});
            else
                CollectContentEffects(*it, where, out);
        }
    }
    else if (node.is_array())
        for (const nlohmann::json& item : node)
            CollectContentEffects(item, where, out);
}

class AudioTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Audio = ReadJson(kRoot / "Content/Game/MasterData/Common/audioSettings.json");
        ASSERT_TRUE(m_Audio.contains("effects") && m_Audio["effects"].is_object());
        const nlohmann::json boot = ReadJson(kRoot / "Content/Game/Scenes/Boot.json");
        for (const nlohmann::json& object : boot["objects"])
            for (const nlohmann::json& component : object.value("components", nlohmann::json::array()))
                if (component.value("class", "") == "SoundEffects")
                    m_Fields = component["fields"];
        ASSERT_TRUE(m_Fields.is_object()) << "the boot scene places the sound effects component";
    }
    // The clip names of a clip array of the component: each file's name without ".wav".
    std::set<std::string> ClipNames(const char* field)
    {
        std::set<std::string> names;
        for (const nlohmann::json& clip : m_Fields.value(field, nlohmann::json::array()))
        {
            const fs::path file = kRoot / "Content" / clip["audioClip"].get<std::string>();
            EXPECT_TRUE(fs::is_regular_file(file)) << field << ": " << file;
            names.insert(file.stem().string());
        }
        return names;
    }
    bool InTable(const EffectUse& use) const
    {
        if (!use.prefix)
            return m_Audio["effects"].contains(use.id);
        for (auto it = m_Audio["effects"].begin(); it != m_Audio["effects"].end(); ++it)
            if (it.key().rfind(use.id, 0) == 0)
                return true;
        return false;
    }
    nlohmann::json m_Audio;
    nlohmann::json m_Fields;
};
} // namespace

TEST_F(AudioTableTest, EveryEffectTheGameNamesIsInTheTable)
{
    std::vector<EffectUse> used;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kRoot / "Game"))
    {
        const fs::path& p = entry.path();
        const std::string ext = p.extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp") && p.string().find("/Tests/") == std::string::npos)
            CollectSourceEffects(p, used);
    }
    for (const char* folder : {"Content/Game/Scenes", "Content/Game/Prefabs"})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kRoot / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".json")
                CollectContentEffects(ReadJson(entry.path()), fs::relative(entry.path(), kRoot).string(), used);
    // The settings' own lists: the city's reactions and ambient effects, the districts' jingles.
    for (const char* list : {"reactionEffects", "ambientEffects"})
        for (const nlohmann::json& id : m_Audio.value(list, nlohmann::json::array()))
            used.push_back({id.get<std::string>(), std::string("audioSettings.json ") + list, false});
    for (auto it = m_Audio["musicSets"].begin(); it != m_Audio["musicSets"].end(); ++it)
        for (const nlohmann::json& id : *it)
            used.push_back({id.get<std::string>(), "audioSettings.json musicSets " + it.key(), false});

    // The scan finds what it is meant to: buttons, the world, the slow motion's own effect.
    std::set<std::string> ids;
    for (const EffectUse& u : used)
        ids.insert(u.id);
    for (const char* known : {"button", "close", "passenger_tap", "taxi_horn_1", "slowMotion", "reaction_oh"})
        EXPECT_TRUE(ids.count(known)) << known << " was not found by the scan";
    for (const EffectUse& u : used)
        EXPECT_TRUE(InTable(u)) << u.where << ": the effect \"" << u.id << "\"" << (u.prefix ? " (a prefix)" : "") << " is not in the table";
}

TEST_F(AudioTableTest, EveryClipTheTableNamesIsASoundTheBootSceneHandsOver)
{
    const std::set<std::string> effectClips = ClipNames("effectClips");
    for (auto it = m_Audio["effects"].begin(); it != m_Audio["effects"].end(); ++it)
    {
        const std::string clip = (*it)["clip"].get<std::string>();
        EXPECT_TRUE(fs::is_regular_file(kRoot / "Content/Game/Art/Audio" / (clip + ".wav"))) << it.key() << ": no sound file " << clip;
        EXPECT_TRUE(effectClips.count(clip)) << it.key() << ": the boot scene's effect clips lack " << clip;
        const float volume = (*it)["volume"].get<float>();
        EXPECT_TRUE(volume > 0.0f && volume <= 1.0f) << it.key();
    }
    // Music and ambience: the playlist has tracks, and the ambient volume tables name loops that
    // the component has.
    EXPECT_GE(ClipNames("playlist").size(), 2u);
    const std::set<std::string> ambient = ClipNames("ambientClips");
    EXPECT_FALSE(ambient.empty());
    for (const char* table : {"ambientTableA", "ambientTableB"})
        for (auto it = m_Audio[table].begin(); it != m_Audio[table].end(); ++it)
            EXPECT_TRUE(ambient.count(it.key())) << table << ": no ambient clip " << it.key();
    // Fewer than four reactions would never play.
    EXPECT_GE(m_Audio["reactionEffects"].size(), 4u);
}
