// Fixture of the game framework tests that need no engine objects: the managed runtime with the
// engine API and game classes, a recorder of what the game writes to the log, and clean
// singleton slots before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"

namespace GameTest
{
struct LogLine
{
    ZavelEngine::LogType type;
    std::string text;
};

// What the game logged since the fixture started.
std::vector<LogLine>& Lines();
int CountLines(const std::string& part);

// Builds the master data of a test from JSON texts: folder -> (name -> text).
struct DocumentSet
{
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> folders;
    DocumentSet& Add(const std::string& folder, const std::string& name, const std::string& json);
};
Vantix::Ref<System::Object> MakeSource(const DocumentSet& docs); // a Game::MasterDataSource
// A minimal valid set: every common table present, folders empty.
DocumentSet MinimalDocuments(int environmentKind = 0);
// The repository's own data set (Content/Game/MasterData).
std::string ContentFolder();

// Points the engine's persistent data folder (where the game saves) at a new scratch folder for
// its lifetime, and removes it afterwards: tests never touch the user's saves.
class ScratchDataFolder
{
public:
    ScratchDataFolder();
    ~ScratchDataFolder();
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path, m_Previous;
};

// Every game singleton cleared, the developer console's log handler unhooked first: the engine's
// list of log handlers outlives the case, and a console left on it would hear every later log.
void ResetSingletons();

class GameFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};
} // namespace GameTest
