// Save containers: golden files written by SaveFixtures/make_save_files.py (Python's gzip and a
// reference cipher), one for each outcome a reader can meet, and our writer read back.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/SaveContainer.h"

using namespace Game;
using Bytes = std::vector<uint8_t>;
using Json = nlohmann::ordered_json;

namespace
{
// The golden files decode only with the key they were sealed with, so changing these bytes means
// generating the fixtures again.
const Bytes kKey = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
// The version at which migration ends. The steps for 29 and 30 lead up to it, so raising it needs
// another step in the table.
constexpr int32_t kCurrent = 31;

Bytes Fixture(const std::string& name)
{
    std::ifstream f(std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/SaveFixtures/" + name, std::ios::binary);
    // A missing fixture is reported by name, but the function still returns, with an empty vector.
    EXPECT_TRUE(f.good()) << name;
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The steps the fixtures are written for: 29 -> 30 -> 31, a cycle 10 -> 11 -> 10, a failing 5.
MigrationTable Steps(std::vector<int32_t>* ran = nullptr)
{
    // The lambdas keep a copy of the pointer, so the vector behind it must outlive the table. With
    // null the steps run unrecorded.
    MigrationTable t;
    // A step edits the payload in place and names the version it reached in next; that version
    // picks the following step.
    t[29] = [ran](Json& p, int32_t& next) {
        if (ran) ran->push_back(29);
        p["fare"] = 10;
        next = 30;
        return true;
    };
    // Doubles what step 29 stored, so the expected fare of 20 proves that both ran once and in
    // order: running this step twice would give 40.
    t[30] = [ran](Json& p, int32_t& next) {
        if (ran) ran->push_back(30);
        p["fare"] = p["fare"].get<int>() * 2;
        next = 31;
        return true;
    };
    // Both steps succeed, so nothing but the decoder's own check for a repeated version can end
    // the loop 10, 11, 10.
    t[10] = [](Json&, int32_t& next) { next = 11; return true; };
    t[11] = [](Json&, int32_t& next) { next = 10; return true; };
    t[5] = [](Json&, int32_t&) { return false; };
    return t;
}
} // namespace

TEST(SaveContainer, GoldenFiles)
{
    const std::string cab = R"({"name":"Caf\u00e9 cab","seats":4})";
    struct Case
    {
        const char* file;
        int32_t result;
        std::string payload;
    };
    // An empty payload is expected with each failure, so a partly decoded or partly migrated body
    // must not leak out. In the deepest accepted case the outer object counts as one level and the
    // 511 arrays supply the rest of the 512.
    const Case cases[] = {
        {"ok_v2.sav", kSaveOk, cab},
        {"ok_v1_no_checksum.sav", kSaveOk, cab},
        {"ok_migrated_from_29.sav", kSaveOk, R"({"seats":2,"fare":20})"},
        // a stale checksum over damaged compressed data: the body does not read, so damaged
        {"checksum_mismatch.sav", kSaveDecodeFailed, ""},
        {"not_a_container.sav", kSaveNotAContainer, ""},
        {"step_fails.sav", kSaveMigrationStepFailed, ""},
        {"cycle.sav", kSaveMigrationCycle, ""},
        {"too_new.sav", kSaveVersionTooNew, ""},
        {"no_step.sav", kSaveNoMigrationStep, ""},
        {"corrupt_body.sav", kSaveDecodeFailed, ""},
        {"version_not_integer.sav", kSaveVersionMissing, ""},
        {"container_version_3.sav", kSaveUnsupportedContainer, ""},
        // nesting: the payload {"a": [[...]]} 512 deep is the deepest read; deeper is refused
        // before anything is parsed or written out again
        {"nested_512.sav", kSaveOk, "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}"},
        {"nested_513.sav", kSaveDecodeFailed, ""},
        {"nested_100000.sav", kSaveDecodeFailed, ""},
    };
    const MigrationTable table = Steps();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const Bytes bytes = Fixture(c.file);
        // Declared inside the loop, so a payload left from the previous case cannot pass for this
        // one's.
        DecodedSave out;
        EXPECT_EQ(SaveContainer::Decode(bytes.data(), bytes.size(), kKey, kCurrent, &table, out), c.result) << out.message;
        EXPECT_EQ(out.payload, c.payload);
        if (c.result == kSaveOk)
        {
            EXPECT_EQ(out.firstStamp, 1000);
            EXPECT_EQ(out.secondStamp, 2000);
            // The file without a checksum still loads, but the caller can tell: the flag is false
            // and the message says so. The other good files must show neither sign.
            const bool v1 = std::string(c.file) == "ok_v1_no_checksum.sav";
            EXPECT_EQ(out.checksummed, !v1);
            EXPECT_EQ(out.message.find("without a checksum") != std::string::npos, v1) << out.message;
        }
        if (c.result == kSaveOk || c.result == kSaveChecksumMismatch)
        {
            // the wrong key never gets past the length word or the checksum
            Bytes otherKey = kKey;
            // One changed bit, 0x13 to 0x53, is enough to make the key wrong.
            otherKey[3] ^= 0x40;
            EXPECT_NE(SaveContainer::Decode(bytes.data(), bytes.size(), otherKey, kCurrent, &table, out), kSaveOk);
        }
    }
}

TEST(SaveContainer, MigrationRunsStepsInOrderAndNamesTheTable)
{
    const Bytes bytes = Fixture("ok_migrated_from_29.sav");
    std::vector<int32_t> ran;
    // The table holds the address of ran, which is why ran is declared first.
    const MigrationTable table = Steps(&ran);
    DecodedSave out;
    ASSERT_EQ(SaveContainer::Decode(bytes.data(), bytes.size(), kKey, kCurrent, &table, out), kSaveOk);
    EXPECT_EQ(ran, (std::vector<int32_t>{29, 30}));
    // Reports the version found in the file, not the 31 that the payload was brought up to.
    EXPECT_EQ(out.storedVersion, 29);

    // no table: only the current version reads
    EXPECT_EQ(SaveContainer::Decode(bytes.data(), bytes.size(), kKey, kCurrent, nullptr, out), kSaveNoMigrationStep);
    const Bytes old = Fixture("no_step.sav");
    EXPECT_EQ(SaveContainer::Decode(old.data(), old.size(), kKey, kCurrent, &table, out), kSaveNoMigrationStep);
    // The message lists the versions the table has steps for, in ascending order, so a reader can
    // see which one is absent.
    EXPECT_NE(out.message.find("5 10 11 29 30"), std::string::npos) << out.message;
}

// A wrong checksum is reported as such only when the body still decompresses and parses;
// otherwise the container is damaged.
TEST(SaveContainer, AChecksumMismatchIsReportedOnlyWhenTheBodyStillReads)
{
    Bytes file;
    ASSERT_EQ(SaveContainer::Encode(R"({"seats":4})", kCurrent, 1, 2, kKey, file), kSaveOk);
    // The first 8 bytes are the header and stay outside the cipher; the rest is opened here so
    // that the plain body can be damaged.
    const std::optional<Bytes> body = Xxtea::Decrypt(Bytes(file.begin() + 8, file.end()), kKey);
    ASSERT_TRUE(body.has_value());
    // Keeps offset 12 and the last byte inside the body and well apart, so the two cases damage
    // different regions.
    ASSERT_GT(body->size(), 24u);
    struct Case { const char* what; size_t at; int32_t result; };
    const Case cases[] = {
        {"checksum byte", body->size() - 1, kSaveChecksumMismatch},
        {"compressed data", 12, kSaveDecodeFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes damaged = *body;
        // The bit is flipped in the plain body, which is then enciphered again. Decryption
        // therefore succeeds with a valid length word, and the result depends on the checksum and
        // the compressed data alone. A flip in the enciphered bytes would scramble far more than
        // one bit.
        damaged[c.at] ^= 0x01;
        Bytes bad(file.begin(), file.begin() + 8);
        const Bytes sealed = Xxtea::Encrypt(damaged, kKey);
        bad.insert(bad.end(), sealed.begin(), sealed.end());
        DecodedSave out;
        EXPECT_EQ(SaveContainer::Decode(bad.data(), bad.size(), kKey, kCurrent, nullptr, out), c.result) << out.message;
        EXPECT_TRUE(out.payload.empty());
        // LooksWhole refuses both kinds of damage, including the body that still decompresses and
        // parses.
        EXPECT_FALSE(SaveContainer::LooksWhole(bad, kKey));
    }
}

TEST(SaveContainer, WrittenFilesReadBackAndDamageIsCaught)
{
    Bytes file;
    ASSERT_EQ(SaveContainer::Encode(R"({"name":"Café cab","money":[1,2]})", kCurrent, 7, -9, kKey, file), kSaveOk);
    // header, then 4 x (ceil(n / 4) + 1) enciphered bytes
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ((Bytes{file.begin(), file.begin() + 8}), (Bytes{0x42, 0xDB, 0xEA, 0x27, 2, 0, 0, 0}));
    // The cipher works on 32-bit words: a plain body of 25 bytes fills 7 words, the length word
    // makes 8, and 32 bytes are stored.
    EXPECT_EQ((file.size() - 8) % 4, 0u);

    DecodedSave out;
    ASSERT_EQ(SaveContainer::Decode(file.data(), file.size(), kKey, kCurrent, nullptr, out), kSaveOk);
    EXPECT_EQ(out.payload, R"({"name":"Caf\u00e9 cab","money":[1,2]})"); // written as ASCII
    EXPECT_EQ(out.firstStamp, 7);
    // A negative stamp must come back with its sign.
    EXPECT_EQ(out.secondStamp, -9);
    EXPECT_TRUE(out.checksummed);
    EXPECT_TRUE(SaveContainer::LooksWhole(file, kKey));

    // any damaged byte of the body is refused: length word, checksum or nothing else
    for (size_t at = 8; at < file.size(); ++at)
    {
        Bytes bad = file;
        // XXTEA mixes the whole message as one block, so one flipped bit spreads over the plain
        // body. Which check trips first depends on the position, hence the two accepted results.
        bad[at] ^= 0x01;
        const int32_t rc = SaveContainer::Decode(bad.data(), bad.size(), kKey, kCurrent, nullptr, out);
        EXPECT_TRUE(rc == kSaveChecksumMismatch || rc == kSaveDecodeFailed) << at << " gave " << rc;
        EXPECT_FALSE(SaveContainer::LooksWhole(bad, kKey));
    }
    // cut files: shorter than the header, or the header alone
    for (size_t cut : {0, 3, 7, 8, 12})
        EXPECT_EQ(SaveContainer::Decode(file.data(), cut, kKey, kCurrent, nullptr, out), kSaveDecodeFailed) << cut;

    // Valid JSON is not enough: the root has to be an object. An array and a text that does not
    // parse give the same result.
    EXPECT_EQ(SaveContainer::Encode("[1,2]", kCurrent, 0, 0, kKey, file), kSaveSerializeFailed);
    EXPECT_EQ(SaveContainer::Encode("{broken", kCurrent, 0, 0, kKey, file), kSaveSerializeFailed);
}

TEST(SaveContainer, PayloadsNestedDeeperThanTheLimitAreNotWritten)
{
    // The object is the first level and the arrays add depth - 1 more: nested(3) is {"a":[[]]}. A
    // depth below 2 would leave "a" without a value.
    auto nested = [](size_t depth) { return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; };
    Bytes file;
    DecodedSave out;
    const std::string deepest = nested(SaveContainer::kMaxPayloadDepth);
    ASSERT_EQ(SaveContainer::Encode(deepest, kCurrent, 0, 0, kKey, file), kSaveOk);
    ASSERT_EQ(SaveContainer::Decode(file.data(), file.size(), kKey, kCurrent, nullptr, out), kSaveOk) << out.message;
    EXPECT_EQ(out.payload, deepest);
    // The first value is one level past the limit; the second is deep enough to threaten the stack
    // of a recursive parser or writer, so it must be refused before either runs.
    for (size_t depth : {SaveContainer::kMaxPayloadDepth + 1, size_t(100000)})
    {
        std::string message;
        EXPECT_EQ(SaveContainer::Encode(nested(depth), kCurrent, 0, 0, kKey, file, &message), kSaveSerializeFailed) << depth;
        EXPECT_NE(message.find("nested"), std::string::npos) << message;
    }
}

TEST(SaveContainer, CompactWriterMatchesTheLibraryAndCountsOnlyBrackets)
{
    // Mixes the cases a hand-written writer can get wrong: empty containers, escapes, a negative
    // fraction, brackets inside a string, and the key order b before a, which ordered_json keeps.
    const Json value = Json::parse(R"({"b":[1,-2.5,true,null,"x\u00e9\n",{},[]],"a":{"k":"[{"},"e":[[{"z":0}]]})");
    // The arguments ask the library for no indentation and for ASCII-only output, the form
    // WriteCompact has to match byte for byte.
    EXPECT_EQ(SaveContainer::WriteCompact(value), value.dump(-1, ' ', true));
    EXPECT_EQ(SaveContainer::WriteCompact(Json(3)), "3");
    struct Case
    {
        const char* text;
        size_t depth;
    };
    // Depth is the deepest point, not the number of brackets: the third text reaches 4 inside "b",
    // and the later "c" only reaches 2. In the fourth, the escaped quote does not end the string,
    // so its brackets do not count. In the last, the backslash is itself escaped, so the string
    // does end and the inner array counts.
    const Case cases[] = {
        {"7", 0}, {"[]", 1}, {R"({"a":[{"b":[]}],"c":[]})", 4}, {R"(["[[[\"{{"])", 1}, {R"(["\\",[]])", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveContainer::NestingDepth(c.text), c.depth) << c.text;
}
