/*
 * Turns the JSON files of the game's data folders into text resources of a project and checks the
 * master data among them. The first step appends to the project's resource list and the second
 * reads only that list, so it has to run afterwards to see those files. It then also covers
 * resources with a matching path that were in the list before.
 */
#include "tools/ContentBuilder/GameDataResources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Game/MasterData/MasterDataManager.h"
#include "tools/ContentBuilder/ContentSources.h"

namespace fs = std::filesystem;

namespace
{
// The .json files of a folder, by name so that every build lists them alike.
std::vector<fs::path> JsonFiles(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().extension() == ".json")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string AddFolder(const fs::path& folder, const std::string& resourceFolder, ProjectSource* project)
{
    for (const fs::path& file : JsonFiles(folder))
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // An empty file passes: inserting no characters sets the fail bit of `text`, not of `in`,
        // and the resource gets an empty text.
        if (!in)
            return "game data: cannot read " + file.string();
        const std::string path = resourceFolder + "/" + file.stem().string();
        // The search covers the whole project, so a path the project already lists clashes too.
        // Files added before an error stay in the list.
        for (const ResourceSource& r : project->resources)
            if (r.path == path)
                return "game data: the resource " + path + " is named twice";
        project->resources.push_back({path, text.str()});
    }
    return std::string();
}
} // namespace

std::string AddGameDataResources(const std::string& contentFolder, ProjectSource* project)
{
    const fs::path game = fs::path(contentFolder) / "Game";
    std::error_code ec;
    const fs::path masterData = game / "MasterData";
    if (fs::is_directory(masterData, ec))
    {
        std::vector<fs::path> folders;
        // Only subfolders count here; a .json file directly in MasterData is not added.
        for (const fs::directory_entry& e : fs::directory_iterator(masterData, ec))
            if (e.is_directory())
                folders.push_back(e.path());
        std::sort(folders.begin(), folders.end());
        for (const fs::path& f : folders)
            if (std::string error = AddFolder(f, "MasterData/" + f.filename().string(), project); !error.empty())
                return error;
    }
    if (fs::is_directory(game / "Localization", ec))
        return AddFolder(game / "Localization", "Localization", project);
    return std::string();
}

std::string ValidateGameData(const ProjectSource& project)
{
    const std::string prefix = "MasterData/";
    Vantix::Ref<Game::TextMasterDataSource> source = Vantix::New<Game::TextMasterDataSource>();
    bool any = false;
    for (const ResourceSource& r : project.resources)
    {
        if (r.path.rfind(prefix, 0) != 0)
            continue;
        const std::string rest = r.path.substr(prefix.size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos)
            continue;
        // "MasterData/Shop/Prices" is added as table folder "Shop" and name "Prices".
        source->Add(Vantix::Str(rest.substr(0, slash).c_str()), Vantix::Str(rest.substr(slash + 1).c_str()),
                    System::String::FromUTF8(r.text.data(), r.text.size()));
        any = true;
    }
    if (!any)
        return std::string();
    std::string error;
    for (const std::string& line : Game::MasterDataManager::Check(source))
        error += (error.empty() ? "game data: " : "\n  ") + line;
    return error;
}
