/*
 * Checks the two registries that turn shader names into numbers: property names, whose ids are
 * either built-in or taken from a counter, and keywords, whose numbers are bits in a
 * ShaderKeywordSet. The property tests cover encoding, reverse lookup, hashing, and what happens
 * before the registry exists or when two threads register at once. The keyword tests cover the
 * fixed numbers, parsing and a full map. Several checks rely on consecutive numbers, so the order
 * of the registering calls within a test matters.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

namespace
{
// Has no members of its own; it gives these tests their suite name on top of the shared fixture.
class PropertyNames : public ShaderRegistryTest {};

TEST_F(PropertyNames, BuiltinNamesEncodeListAndIndex)
{
    // The top two bits of an id choose the list (0x4 for vectors, 0x8 for matrices, 0xC for
    // textures) and the low bits are the position in it. Array elements follow their base:
    // _World2Shadow is 5, so _World2Shadow3 is 8. Several spellings may share an id, and reading
    // back gives the one spelling in readBack.
    struct Case { const char* name; uint32_t id; const char* readBack; };
    const Case cases[] = {
        {"zavel_World2Shadow", 0x80000005u, "_World2Shadow"},
        {"_World2Shadow", 0x80000005u, "_World2Shadow"},
        {"zavel_World2Shadow3", 0x80000008u, "_World2Shadow3"},
        {"glstate_light2_position", 0x4000000Au, "zavel_LightPosition2"},
        {"glstate_light3_spotDirection", 0x40000013u, "zavel_SpotDirection3"},
        {"white", 0xC0000000u, "white"},
        {"_PlanarReflectionTex2", 0xC0000017u, "_PlanarReflectionTex2"},
        {"zavel_FogColor", 0x40000052u, "zavel_FogColor"},
        {"zavel_VertexLightParams", 0x40000020u, "zavel_VertexLightParams"},
        {"_Time", 0x40000046u, "_Time"},
        {"zavel_CameraWorldClipPlanes0", 0x40000058u, "zavel_CameraWorldClipPlanes0"},
        {"zavel_SpecCube0_HDR", 0x4000006Bu, "zavel_SpecCube0_HDR"},
        {"zavel_BillboardCameraParams", 0x40000075u, "zavel_BillboardCameraParams"},
        {"zavel_CameraInvProjection", 0x80000010u, "zavel_CameraInvProjection"},
    };
    for (const Case& c : cases)
    {
        FastPropertyName n = ShaderPropertyID(c.name);
        // The index is signed, so 0x80000005 is held as a negative number. Compared as unsigned,
        // it matches the table.
        EXPECT_EQ(uint32_t(n.index), c.id) << c.name;
        EXPECT_STREQ(FastPropertyName::LookupName(n), c.readBack) << c.name;
    }
}

TEST_F(PropertyNames, PlainNamesTakeTheCounterOnceAndKeepCase)
{
    FastPropertyName a = ShaderPropertyID("_PlainTestTex");
    FastPropertyName b = ShaderPropertyID("_PlainTestTex");
    // Registered straight after the repeated name: had the repeat used up a number, this id would
    // be a.index + 2. The names that follow come later so as not to disturb the count.
    FastPropertyName lower = ShaderPropertyID("_plaintesttex");
    FastPropertyName mvp = ShaderPropertyID("glstate_matrix_mvp");
    FastPropertyName empty = ShaderPropertyID("");
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.IsBuiltin());
    EXPECT_FALSE(mvp.IsBuiltin());
    EXPECT_NE(a, lower);
    EXPECT_EQ(lower.index, a.index + 1); // the repeat did not advance the counter
    EXPECT_STREQ(FastPropertyName::LookupName(a), "_PlainTestTex");
    EXPECT_STREQ(FastPropertyName::LookupName(empty), "");
    // An empty name is a name like others and gets a real id, unlike an unset FastPropertyName.
    EXPECT_GE(empty.index, 0);

    FastPropertyName none;
    EXPECT_STREQ(FastPropertyName::LookupName(none), "<noninit>");
    FastPropertyName unissued;
    // Lies just below 0x40000000, so it reads as a plain id, but far beyond the ids handed out.
    // LookupName has to check the range before it indexes its names.
    unissued.index = 0x3FFFFFF0;
    EXPECT_STREQ(FastPropertyName::LookupName(unissued), "<noninit>");
}

TEST_F(PropertyNames, NameHashIsMaskedCrcAndFindsTheName)
{
    // The standard CRC-32 of "abc" is 0x352441C2; the top digit is masked off.
    EXPECT_EQ(FastPropertyName::NameHash("abc"), 0x052441C2u);
    FastPropertyName n = ShaderPropertyID("_HashLookupColor");
    FastPropertyName found;
    FastPropertyName::FindByNameHash(found, FastPropertyName::NameHash("_HashLookupColor"));
    EXPECT_EQ(found, n);
    // The variable still holds the id found above, so a failed search must write -1 and not leave
    // its argument alone.
    FastPropertyName::FindByNameHash(found, FastPropertyName::NameHash("_NeverRegisteredName"));
    EXPECT_EQ(found.index, -1);
}

// Requests made before start-up are queued, including more than the fixed queue holds, and are
// served in order when the registry starts. Targets are statics, as in the engine.
TEST_F(PropertyNames, PreStartRequestsAreReplayedInOrderWithoutLimit)
{
    static FastPropertyName targets[620];
    static std::vector<std::string> names;
    // Statics outlive the test, so a repeated run in one process finds the old contents and must
    // start afresh.
    names.clear();
    for (int i = 0; i < 620; ++i)
        names.push_back("_PreStartName" + std::to_string(i));

    // With the registry gone, Init can only queue. The names are complete by now, so the vector
    // does not grow any more and the pointers given to Init stay good until the replay.
    FastPropertyName::CleanupRegistry();
    for (int i = 0; i < 620; ++i)
    {
        targets[i].index = -1;
        FastPropertyName::Init(targets[i], names[i].c_str());
    }
    // Still -1, which shows that the request waits and was not served at once.
    EXPECT_EQ(targets[0].index, -1);
    EXPECT_EQ(targets[619].index, -1);
    FastPropertyName::InitRegistry();

    for (int i = 0; i < 620; ++i)
    {
        ASSERT_NE(targets[i].index, -1) << i;
        EXPECT_STREQ(FastPropertyName::LookupName(targets[i]), names[i].c_str());
    }
    // Consecutive ids at both ends of the list show the order of service, also for entries past
    // the fixed queue.
    EXPECT_EQ(targets[1].index, targets[0].index + 1);
    EXPECT_EQ(targets[619].index, targets[618].index + 1);
}

// A lookup returns its id at once, so it makes the registry rather than wait in the queue (where
// the caller would be left holding -1, which reads as no property).
TEST_F(PropertyNames, LookupsBeforeStartUpMakeTheRegistryAndQueueNothing)
{
    FastPropertyName::CleanupRegistry();
    // Compared with the count before the lookup and not with zero, so requests already waiting do
    // not matter.
    const int pending = FastPropertyName::PendingCountForTests();
    const FastPropertyName n = ShaderPropertyID("_LookedUpBeforeStart");
    EXPECT_TRUE(n.IsValid());
    EXPECT_FALSE(n.IsBuiltin());
    EXPECT_TRUE(FastPropertyName::RegistryExists());
    EXPECT_EQ(FastPropertyName::PendingCountForTests(), pending);
    EXPECT_STREQ(FastPropertyName::LookupName(n), "_LookedUpBeforeStart");
    EXPECT_EQ(ShaderPropertyID("_LookedUpBeforeStart"), n);
}

// Both threads register the same 300 names in the same order, so they keep meeting at the same
// name. Which thread gets there first is open; the test asks that both see the same id and that it
// reads back as its name.
TEST_F(PropertyNames, ConcurrentRegistrationGivesOneIdPerName)
{
    const int kNames = 300;
    std::vector<int> idsA(kNames), idsB(kNames);
    auto run = [&](std::vector<int>& out) {
        for (int i = 0; i < kNames; ++i)
            out[size_t(i)] = ShaderPropertyID(("_Concurrent" + std::to_string(i)).c_str()).index;
    };
    // std::thread copies its arguments, so std::ref is needed for the results to land in these
    // vectors. They have their full size already and each thread writes to its own.
    std::thread a(run, std::ref(idsA));
    std::thread b(run, std::ref(idsB));
    a.join();
    b.join();
    EXPECT_EQ(idsA, idsB);
    for (int i = 0; i < kNames; ++i)
    {
        FastPropertyName n;
        n.index = idsA[size_t(i)];
        EXPECT_EQ(FastPropertyName::LookupName(n), "_Concurrent" + std::to_string(i));
    }
}

class Keywords : public ShaderRegistryTest {};

TEST_F(Keywords, BuiltinsHoldFixedIndices)
{
    // Built-ins fill 0 to 31, so the first new name gets 32 and the next 33. This holds as long as
    // nothing was registered before them.
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("SPOT"), 0);
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("FOG_EXP2"), 22);
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("_EMISSION"), 23);
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("ETC1_EXTERNAL_ALPHA"), 31);
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("spot"), 32); // case-sensitive
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("MY_KEYWORD"), 33);
    EXPECT_EQ(ShaderKeywordMap::GetName(33), "MY_KEYWORD");
    EXPECT_EQ(ShaderKeywordMap::GetName(100), "");
}

TEST_F(Keywords, ParseSplitsAtSpacesOnlyAndPrintsSorted)
{
    // The printed text is sorted by name, not by number: SPOT is 0 and FOG_EXP is 21, yet FOG_EXP
    // comes first. A tab does not separate, so the fourth text is a single keyword, and a repeated
    // keyword counts once.
    struct Case { const char* text; const char* printed; int count; };
    const Case cases[] = {
        {"  SPOT   FOG_EXP ", "FOG_EXP SPOT", 2},
        {"", "", 0},
        {"   ", "", 0},
        {"A_KW\tB_KW", "A_KW\tB_KW", 1},
        {"POINT POINT", "POINT", 1},
    };
    for (const Case& c : cases)
    {
        ShaderKeywordSet set;
        // If parsing added to the set instead of replacing it, all the counts would be one too
        // high.
        set.Enable(5); // replaced by the parse
        set.ParseFromString(c.text);
        EXPECT_EQ(set.ToString(), c.printed) << c.text;
        EXPECT_EQ(set.Count(), c.count) << c.text;
    }
    ShaderKeywordSet set;
    set.ParseFromString("  SPOT   FOG_EXP ");
    EXPECT_TRUE(set.IsEnabled(0));
    EXPECT_TRUE(set.IsEnabled(21));
    EXPECT_EQ(SortAndJoinKeywordNames({"b", "a", "ab"}), "a ab b");
}

TEST_F(Keywords, TheMapRefusesKeywordsPastItsCapacity)
{
    // Starts at the current count, and each new name must get exactly the next number up to 127.
    for (int i = ShaderKeywordMap::Count(); i < ShaderKeywordMap::kMaxKeywords; ++i)
        ASSERT_EQ(ShaderKeywordMap::GetOrCreate(("KW_FILL_" + std::to_string(i)).c_str()), i);
    // A full map still answers for names it knows.
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("KW_FILL_127"), 127);

    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("KW_ONE_TOO_MANY"), -1);
    // The second refusal must be silent, so the count of messages below stays at 1 and the message
    // is still the last in the log.
    EXPECT_EQ(ShaderKeywordMap::GetOrCreate("KW_ONE_TOO_MANY"), -1);
    EXPECT_EQ(ShaderKeywordMap::Count(), 128);
    ASSERT_EQ(LogCount("Maximum number (128) of shader keywords exceeded, keyword KW_ONE_TOO_MANY will be ignored."), 1);
    const std::string& msg = CapturedLog().back();
    EXPECT_NE(msg.find("Keywords used in project now: DIRECTIONAL DIRECTIONAL_COOKIE"), std::string::npos);
    EXPECT_NE(msg.find(" KW_FILL_127"), std::string::npos);

    // The refused name must not alias the last registered keyword.
    ShaderKeywordSet set;
    // A refused name gives -1, which parsing has to skip before it sets a bit: -1 cut to seven
    // bits would be 127, the last real keyword.
    set.ParseFromString("KW_ONE_TOO_MANY SPOT");
    EXPECT_EQ(set.ToString(), "SPOT");
    EXPECT_FALSE(set.IsEnabled(127));
}
} // namespace
