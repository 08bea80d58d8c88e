/*
 * Builds the game's content once into a scratch folder, runs the player program on it through the
 * shell, and reads back what a run leaves: its output, its saves and its screenshots. Content()
 * supplies the folder that Play() uses directly and that ContentCase::Build() puts into m_Data for
 * PlayIn(), so a case calls Build() before PlayIn(). Saves are opened with the key settings from
 * the source tree and only at the current data version. Failures mostly surface as test failures
 * together with an empty path, a non-zero status or a false result, which the caller still has to
 * check.
 */
#include "Game/Tests/PlayThroughSupport.h"

#ifdef ZAVEL_PLAYER_PROGRAM
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "Game/Economy/SaveMigrations.h"
#include "Game/Persistence/SaveFileStore.h"

namespace fs = std::filesystem;

namespace PlayThrough
{
namespace
{
// Empty until a build has succeeded. After that it names the "content" folder inside the scratch
// folder, which is why the cleanup removes its parent.
fs::path s_Content;

struct ContentFolder
{
    ~ContentFolder()
    {
        if (!s_Content.empty())
        {
            // The error code overload keeps a failed removal from throwing out of a destructor.
            std::error_code ec;
            fs::remove_all(s_Content.parent_path(), ec);
        }
    }
};
// Defined after s_Content on purpose: statics of one file are destroyed in reverse order, so the
// path is still alive when this destructor reads it.
ContentFolder s_Cleanup;

// Keeps the shell from splitting or expanding a path, such as one with a space in it.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }
} // namespace

ScratchFolder::ScratchFolder(const char* name)
{
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, and afterwards it holds the real folder name. On failure m_Path stays empty and the
    // destructor removes nothing.
    std::string pattern = (fs::temp_directory_path() / (std::string("zavel-") + name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_Path = pattern;
    else
        ADD_FAILURE() << "no scratch folder " << pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    if (!m_Path.empty())
        fs::remove_all(m_Path, ec);
}

const fs::path& Content()
{
    // A failed build leaves the path empty, so the next call tries again. The first build takes no
    // lock: a case that plays from several threads calls this once before it starts them.
    if (s_Content.empty())
    {
        std::string pattern = (fs::temp_directory_path() / "zavel-playthrough-content-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            ADD_FAILURE() << "no scratch folder for the content";
            return s_Content;
        }
        const fs::path folder = fs::path(pattern) / "content";
        const CommandResult build = BuildContent(fs::path(ZAVEL_SOURCE_DIR) / "Content", folder);
        if (build.status != 0)
        {
            ADD_FAILURE() << build.output;
            fs::remove_all(pattern);
            return s_Content;
        }
        // Set only after the builder reported success, so a path that is not empty stands for a
        // complete build.
        s_Content = folder;
    }
    return s_Content;
}

void ContentCase::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / ("zavel-" + m_Name + "-XXXXXX")).string();
    // The assertion leaves SetUp with m_Dir still empty; TearDown runs all the same and returns
    // early on that.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    m_Dir = pattern;
}

void ContentCase::TearDown()
{
    if (m_Dir.empty())
        return;
    // Being set is enough, whatever the value.
    if (std::getenv("ZAVEL_KEEP_PLAY") != nullptr)
    {
        printf("kept %s\n", m_Dir.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(m_Dir, ec);
}

CommandResult ContentCase::Build(const std::string& content)
{
    if (content.empty())
    {
        m_Data = Content();
        // The text is filled in on both outcomes; only the status tells a failed build from a good
        // one.
        return {m_Data.empty() ? 1 : 0, "the game's content did not build"};
    }
    m_Data = m_Dir / "data";
    return BuildContent(content, m_Data);
}

CommandResult ContentCase::PlayIn(const fs::path& home, int frames, const std::string& size, const std::string& options) const
{
    // The assignments in front of the command hold for this one process. `options` goes in
    // unquoted so that the shell splits it into separate arguments, and 2>&1 puts the error output
    // into the same text.
    return RunCommand("HOME=" + Quoted(home.string()) + " XDG_CONFIG_HOME=" + Quoted((home / "config").string()) + " " +
                      Quoted(ZAVEL_PLAYER_PROGRAM) + " --data " + Quoted(m_Data.string()) + " --headless --fixed-time --seed 7 --frames " +
                      std::to_string(frames) + " --size " + size + " " + options + " 2>&1");
}

CommandResult BuildContent(const fs::path& sources, const fs::path& folder, const std::string& project)
{
    return RunCommand(Quoted(ZAVEL_CONTENT_BUILDER) + " " + Quoted(sources.string()) + " " + Quoted(folder.string()) +
                      (project.empty() ? std::string() : " " + Quoted(project)) + " 2>&1");
}

void CopyContent(const fs::path& folder, bool tutorial)
{
    // Without an overwrite option the copy throws when a file is already there, so `folder` should
    // be new.
    fs::copy(fs::path(ZAVEL_SOURCE_DIR) / "Content", folder, fs::copy_options::recursive);
    if (tutorial)
        return;
    const fs::path flowPath = folder / "Game/MasterData/Common/flowSettings.json";
    // The temporary input stream is closed at the end of this statement, before the same file is
    // opened for writing below.
    nlohmann::json flow = nlohmann::json::parse(std::ifstream(flowPath));
    nlohmann::json machines = nlohmann::json::array();
    for (const nlohmann::json& m : flow["machineNames"])
        if (m != "tutorial")
            machines.push_back(m);
    flow["machineNames"] = machines;
    std::ofstream(flowPath) << flow.dump(1);
}

int CountOf(const std::string& text, const std::string& what)
{
    // Matches do not overlap: "aa" stands once in "aaa". `what` needs at least one character,
    // since the search moves on by its length.
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

void SavedGameCase::SetUp()
{
    ContentCase::SetUp();
    std::string error;
    ASSERT_TRUE(Game::PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", m_Keys, error))
        << error;
}

// Adds no failure to the test, so the caller checks the result. `saved` keeps the stamps that
// WriteState() needs to write the state back.
bool SavedGameCase::ReadState(nlohmann::json& state, Game::DecodedSave& saved) const
{
    if (Game::SaveFileStore::Read(StatePath().string(), m_Keys.container, Game::GameStateMigrations::kCurrentVersion, nullptr, saved) != Game::kSaveOk)
        return false;
    state = nlohmann::json::parse(saved.payload);
    return true;
}

void SavedGameCase::WriteState(const nlohmann::json& state, const Game::DecodedSave& saved) const
{
    ASSERT_EQ(Game::SaveFileStore::Write(StatePath().string(), state.dump(), Game::GameStateMigrations::kCurrentVersion, saved.firstStamp,
                                         saved.secondStamp, m_Keys.container),
              Game::kSaveOk);
}

PlayerRun Play(const fs::path& home, const std::string& options)
{
    PlayerRun run;
    const fs::path& content = Content();
    if (content.empty())
        return run;
    // One rasteriser thread: the machine's cores go to the runs beside it.
    const CommandResult r = RunCommand("HOME=" + Quoted(home.string()) + " XDG_CONFIG_HOME=" + Quoted((home / "config").string()) +
                                       " LP_NUM_THREADS=0 " + Quoted(ZAVEL_PLAYER_PROGRAM) + " --data " + Quoted(content.string()) +
                                       " --headless --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " " + options + " 2>&1");
    run.status = r.status;
    run.output = r.output;
    return run;
}

fs::path StatePath(const fs::path& home) { return home / "Documents" / "game" / "state.sav"; }
fs::path UsagePath(const fs::path& home) { return home / "Documents" / "game" / "usage.sav"; }

SavedState ReadState(const fs::path& savePath)
{
    SavedState out;
    Game::PersistenceKeys keys;
    std::string error;
    if (!Game::PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", keys, error))
    {
        ADD_FAILURE() << error;
        return out;
    }
    // Read a copy: the reader may move a left-over whole copy into place, and the caller's file
    // stays as the run left it.
    const fs::path copy = savePath.string() + ".read";
    std::error_code ec;
    // Copying refuses an existing target, so left-overs of an earlier read go first. A missing
    // save raises nothing here; it shows up as the reader's code below.
    fs::remove(copy, ec);
    fs::remove(copy.string() + ".tmp", ec);
    fs::copy_file(savePath, copy, ec);
    if (fs::exists(savePath.string() + ".tmp"))
        fs::copy_file(savePath.string() + ".tmp", copy.string() + ".tmp", ec);
    Game::DecodedSave saved;
    // Only the current version: what the game wrote itself.
    const int32_t rc = Game::SaveFileStore::Read(copy.string(), keys.container, Game::GameStateMigrations::kCurrentVersion, nullptr, saved);
    // Removed before the result is looked at, so the early return below leaves no copy behind
    // either.
    fs::remove(copy, ec);
    fs::remove(copy.string() + ".tmp", ec);
    out.message = saved.message;
    if (rc != Game::kSaveOk)
    {
        ADD_FAILURE() << savePath << " does not load: code " << rc << ": " << saved.message;
        return out;
    }
    // With exceptions off, malformed text gives a discarded value, which is no object and so ends
    // as `ok` false.
    out.payload = nlohmann::json::parse(saved.payload, nullptr, false);
    out.storedVersion = saved.storedVersion;
    out.ok = out.payload.is_object();
    if (!out.ok)
        ADD_FAILURE() << savePath << ": the payload is no object";
    return out;
}

std::string ReadBytes(const fs::path& path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool PixelAt(const std::string& path, double fx, double fy, uint8_t rgb[3])
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Asking for RGBA makes libpng convert whatever the file holds, so a pixel is always four
    // bytes below.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || image.width == 0 || image.height == 0)
        return false;
    // The clamp keeps a fraction of 1.0 inside the image: at width 160 it gives 160, cut to 159.
    // Fractions must not be negative. The middle of a 160x90 picture is x 80, y 45, at byte (45 *
    // 160 + 80) * 4 = 29120.
    const size_t x = std::min<size_t>(size_t(fx * image.width), image.width - 1);
    const size_t y = std::min<size_t>(size_t(fy * image.height), image.height - 1);
    const uint8_t* p = &pixels[(y * image.width + x) * 4];
    rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
    return true;
}

std::string PayloadDifferences(const nlohmann::json& a, const nlohmann::json& b)
{
    std::string out;
    // The diff is a JSON Patch whose paths are JSON pointers: cash "5" against "7" gives the line
    // /cash: "5" | "7". A side without that path prints as -.
    const nlohmann::json patch = nlohmann::json::diff(a, b);
    for (const nlohmann::json& change : patch)
    {
        const nlohmann::json::json_pointer at(change["path"].get<std::string>());
        out += change["path"].get<std::string>() + ": " + (a.contains(at) ? a[at].dump() : "-") + " | " + (b.contains(at) ? b[at].dump() : "-") + "\n";
    }
    return out;
}

std::pair<int, std::string> MostRepeatedLine(const std::string& log)
{
    std::map<std::string, int> counts;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.find(" ms") != std::string::npos || line.find("frames in") != std::string::npos || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        ++counts[line];
    }
    std::pair<int, std::string> most{0, ""};
    // The map is sorted and only a higher count replaces the best, so of equally frequent lines
    // the alphabetically first wins: b, a, b, a gives 2 and "a". A log with nothing to count gives
    // 0 and an empty line.
    for (const auto& [text, n] : counts)
        if (n > most.first)
            most = {n, text};
    return most;
}
} // namespace PlayThrough
#endif
