// Runs of the player on the game's content for the play-through tests (recorded and replayed
// sessions, the monkey, damaged runs, old saves): the content built once per test program into a
// scratch folder, each run in a home folder of its own on the fixed clock, and the saved state
// read back through the game's own save reader.
#pragma once

#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "Game/Persistence/SaveFileStore.h"
#include "TestSupport/RunCommand.h"

namespace PlayThrough
{
// A small screen: the software rasteriser costs less, and the game lays out on any screen.
constexpr int kWidth = 160, kHeight = 90;

// The built content (Content/Game) every run of this program plays; built at the first call and
// shared by the cases (the player writes nothing into it). Empty, with a failure added to the
// test, when the builder fails.
const std::filesystem::path& Content();

// The project `project` (the game's by default; empty: the sources' own project.json) of the
// content sources in `sources` built into `folder`: for a case that plays changed sources or a
// small project of its own.
CommandResult BuildContent(const std::filesystem::path& sources, const std::filesystem::path& folder,
                           const std::string& project = "Game/project.json");

// A copy of the game's content sources in `folder`, without the tutorial's flow machine when
// `tutorial` is false: its first notice opens over the city a few seconds into a new game, over
// what a case looks at, and takes the first click.
void CopyContent(const std::filesystem::path& folder, bool tutorial);

// How many times `what` stands in `text`.
int CountOf(const std::string& text, const std::string& what);

struct PlayerRun
{
    int status = -1;    // -1 when the player died of a signal
    std::string output; // standard output and error
};

// The player in `home` (its HOME: the documents and configuration folders are under it), headless
// on `kWidth` x `kHeight`, with `options` as given (the fixed clock, seed and frames included).
PlayerRun Play(const std::filesystem::path& home, const std::string& options);

// The game's saves in a home folder.
std::filesystem::path StatePath(const std::filesystem::path& home);
std::filesystem::path UsagePath(const std::filesystem::path& home);

// The saved player state's payload, of the current data version (the game writes no other); a
// failure is added to the test and `ok` is false when the file does not load.
struct SavedState
{
    bool ok = false;
    int32_t storedVersion = 0;
    nlohmann::json payload;
    std::string message;
};
SavedState ReadState(const std::filesystem::path& savePath);

std::string ReadBytes(const std::filesystem::path& path);

// The pixel of a PNG file (a player's screenshot) at a fraction of its width and height, or false.
bool PixelAt(const std::string& path, double fx, double fy, uint8_t rgb[3]);

// The members of two saved payloads that differ, as "key: a | b" lines (empty when they agree).
std::string PayloadDifferences(const nlohmann::json& a, const nlohmann::json& b);

// How many times the most repeated line of a log stands in it, and that line; lines that only
// tell timings differ run to run and are left out.
std::pair<int, std::string> MostRepeatedLine(const std::string& log);

// A case with a scratch folder of its own (m_Dir, made in SetUp and removed in TearDown, or kept
// and named when ZAVEL_KEEP_PLAY is set) that plays the game's content (m_Data, chosen by Build).
class ContentCase : public ::testing::Test
{
protected:
    // `name` tells the scratch folder apart (zavel-NAME-XXXXXX in the temporary folder).
    explicit ContentCase(const char* name) : m_Name(name) {}
    void SetUp() override;
    void TearDown() override;
    // The game's content: the program's one build of Content/ unless the case changed the sources
    // (`content`, built into the scratch folder).
    CommandResult Build(const std::string& content = std::string());
    // The player on m_Data, headless on the fixed clock and seed 7, for `frames` frames on a screen
    // of `size` ("WxH"), with `options` after. Its HOME (where the game saves) and configuration
    // folder (the user id) are under `home`, so that the user's own stay out of it.
    CommandResult PlayIn(const std::filesystem::path& home, int frames, const std::string& size, const std::string& options) const;

    std::filesystem::path m_Dir, m_Data;

private:
    std::string m_Name;
};

// A content case that plays in its scratch folder as the home and rewrites the game's save there
// between runs, under the key of the game's settings.
class SavedGameCase : public ContentCase
{
protected:
    explicit SavedGameCase(const char* name) : ContentCase(name) {}
    void SetUp() override;
    std::filesystem::path StatePath() const { return PlayThrough::StatePath(m_Dir); }
    // The saved state of the current data version; false when it does not load.
    bool ReadState(nlohmann::json& state, Game::DecodedSave& saved) const;
    // The state written back under the stamps it was read with.
    void WriteState(const nlohmann::json& state, const Game::DecodedSave& saved) const;

    Game::PersistenceKeys m_Keys;
};

// A scratch folder, removed with the object.
class ScratchFolder
{
public:
    explicit ScratchFolder(const char* name);
    ~ScratchFolder();
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};
} // namespace PlayThrough
#endif
