// The readable form of a scene's audio mixers: what it reads, the constant it makes for the
// engine, and the faults it refuses naming the field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Audio/mixer/AudioMixerConstant.h"
#include "tools/ContentBuilder/AudioContent.h"
#include "tools/ContentBuilder/SourceNode.h"

namespace
{
// The scene's mixers from JSON text, or the reader's error.
std::string Read(const std::string& text, std::vector<AudioMixerSource>* out)
{
    // Parsed outside the try block: text that is no JSON at all leaves as the parser's own
    // exception and fails the test, so a typing slip in a case is not taken for a refusal by the
    // reader.
    const nlohmann::json j = nlohmann::json::parse(text);
    try
    {
        ReadAudioMixers(SourceNode(j, "Scenes/Boot.json", ""), out);
        return std::string();
    }
    catch (const SourceError& e)
    {
        return e.text;
    }
}
} // namespace

TEST(AudioContent, AMixerBecomesAConstantTheEngineAccepts)
{
    std::vector<AudioMixerSource> mixers;
    ASSERT_EQ(Read(R"({"audioMixers": [{"name": "Game", "groups": [{"name": "Master"}, {"name": "Normal", "parent": "Master"},
                        {"name": "Slow", "parent": "Master", "volume": -6, "pitch": 0.5}, {"name": "Slower", "parent": "Slow", "pitch": 0.8}]}]})",
                   &mixers),
              "");
    ASSERT_EQ(mixers.size(), 1u);
    ASSERT_EQ(mixers[0].groups.size(), 4u);
    // A parent is held as an index into the groups: "Slow" is the third group, so "Slower" points
    // at 2.
    EXPECT_EQ(mixers[0].groups[3].parent, 2);

    const AudioMixerConstant c = MixerConstantFor(mixers[0]);
    std::string error;
    EXPECT_TRUE(CheckMixerConstant(c, error)) << error;
    ASSERT_EQ(c.groups.size(), 4u);
    EXPECT_EQ(c.groups[0].parentConstantIndex, -1);
    EXPECT_EQ(c.groups[3].parentConstantIndex, 2);
    ASSERT_EQ(c.snapshots.size(), 1u);
    // Each group's volume (dB) and pitch, as the one snapshot holds them.
    const std::vector<float> values = {0, 1, 0, 1, -6, 0.5f, 0, 0.8f};
    // Two numbers per group, in group order. Each group holds its own pitch, not one multiplied by
    // its parent's: "Slower" is 0.8 here, not 0.8 * 0.5 = 0.4. The 0.5 stands at position 5, where
    // the pitchIndex of group 2 must lead.
    EXPECT_EQ(std::vector<float>(c.snapshots[0].values.begin(), c.snapshots[0].values.end()), values);
    EXPECT_EQ(c.snapshots[0].values[c.groups[2].pitchIndex], 0.5f);
    EXPECT_STREQ(AudioMixerRuntime::GetBufferString(c.groupNameBuffer, 3), "Slower");
    EXPECT_EQ(AudioMixerRuntime::FindSnapshotByName(c, "Snapshot"), 0);
    // Every group has an id of its own, the one its group asset carries.
    for (size_t i = 0; i < c.groupGUIDs.size(); ++i)
    {
        // The lookup must give back the index it started from; two groups sharing an id could not
        // both pass.
        EXPECT_EQ(AudioMixerRuntime::FindGroupByGUID(c, c.groupGUIDs[i]), int32_t(i));
        EXPECT_NE(c.groupGUIDs[i].data[0], 0u);
    }

    // Emptied first, so that the check below sees what this read adds and not the mixer left from
    // above.
    mixers.clear();
    EXPECT_EQ(Read(R"({"objects": []})", &mixers), "");
    EXPECT_TRUE(mixers.empty()) << "a scene without mixers";
}

TEST(AudioContent, BadMixersAreRefusedNamingTheField)
{
    // Each case is the value of "audioMixers" and the error expected after the file name. The
    // cases on volume and pitch give only the field, as the comparison below looks at the start of
    // the text.
    const struct
    {
        const char* mixers;
        const char* error;
    } cases[] = {
        {R"([{"name": "Game", "groups": []}])", "audioMixers[0].groups: a mixer has at least its master group"},
        {R"([{"name": "Game", "groups": [{"name": "Master", "parent": "Master"}]}])", "audioMixers[0].groups[0].parent: the first group is the master: it has no parent"},
        {R"([{"name": "Game", "groups": [{"name": "Master"}, {"name": "Music"}]}])", "audioMixers[0].groups[1].parent: missing"},
        {R"([{"name": "Game", "groups": [{"name": "Master"}, {"name": "Music", "parent": "Effects"}, {"name": "Effects", "parent": "Master"}]}])",
         "audioMixers[0].groups[1].parent: names no group before this one"},
        {R"([{"name": "Game", "groups": [{"name": "Master"}, {"name": "Master", "parent": "Master"}]}])",
         "audioMixers[0].groups[1].name: another group of the mixer has this name"},
        {R"([{"name": "Game", "groups": [{"name": "Master"}]}, {"name": "Game", "groups": [{"name": "Master"}]}])",
         "audioMixers[1].name: another mixer of the scene has this name"},
        {R"([{"name": "Game/Main", "groups": [{"name": "Master"}]}])", "audioMixers[0].name: a name is not empty and has no \"/\""},
        {R"([{"name": "Game", "groups": [{"name": "Master", "volume": 30}]}])", "audioMixers[0].groups[0].volume: "},
        {R"([{"name": "Game", "groups": [{"name": "Master", "pitch": 0}]}])", "audioMixers[0].groups[0].pitch: "},
        {R"([{"name": "Game", "groups": [{"name": "Master", "gain": 1}]}])", "audioMixers[0].groups[0].gain: unknown field"},
    };
    for (const auto& c : cases)
    {
        std::vector<AudioMixerSource> mixers;
        const std::string error = Read(std::string(R"({"audioMixers": )") + c.mixers + "}", &mixers);
        // rfind from position 0 can only match at the very start, so the error must begin with the
        // file and the field; what follows is free.
        EXPECT_EQ(error.rfind(std::string("Scenes/Boot.json: ") + c.error, 0), 0u) << error;
    }
}
