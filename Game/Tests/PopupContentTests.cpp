// The popup scenes as the content builder reads them (Content/Game/Prefabs/UI/Popups and the
// start-up notice) against the code and the flow data they name: the builder checks every field
// and reference, but not the names a button calls or the triggers it fires, nor that the flow
// shows scenes the build holds. A misspelt method leaves a button dead; a trigger no state takes
// leaves a popup open for good.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Tests/ScreenTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const fs::path kGame = fs::path(ZAVEL_SOURCE_DIR) / "Content" / "Game";

json Read(const fs::path& path) { return json::parse(std::ifstream(path)); }

std::vector<fs::path> PopupScenes()
{
    std::vector<fs::path> out = {kGame / "Prefabs/UI/Main/Notice.json"};
    for (const fs::directory_entry& e : fs::directory_iterator(kGame / "Prefabs/UI/Popups"))
        if (e.path().extension() == ".json")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Every object of a scene by its path of names, with its components.
void Objects(const json& o, const std::string& parent, std::vector<std::pair<std::string, const json*>>& out)
{
    const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
    out.emplace_back(path, &o);
    if (o.contains("children"))
        for (const json& c : o["children"])
            Objects(c, path, out);
}

// The triggers some transition of the game's flow machines takes.
std::set<std::string> TakenTriggers()
{
    std::set<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(kGame / "MasterData/flowMachineDefinitions"))
    {
        const json m = Read(e.path());
        auto add = [&out](const json& transitions) {
            for (const json& t : transitions)
                if (t.contains("trigger"))
                    out.insert(t["trigger"].get<std::string>());
        };
        for (const auto& [name, state] : m["states"].items())
            add(state["transitions"]);
        if (m.contains("transitionGroups"))
            for (const auto& [name, group] : m["transitionGroups"].items())
                add(group);
    }
    return out;
}

class PopupContentTest : public ScreenTest::ScreenFixture
{
};

TEST_F(PopupContentTest, EveryButtonCallsAMethodItsComponentHasAndFiresATriggerTheFlowTakes)
{
    const std::set<std::string> triggers = TakenTriggers();
    int calls = 0;
    for (const fs::path& file : PopupScenes())
    {
        const json scene = Read(file);
        std::vector<std::pair<std::string, const json*>> objects;
        for (const json& root : scene["objects"])
            Objects(root, "", objects);
        for (const auto& [path, object] : objects)
            for (const json& component : (*object)["components"])
            {
                if (component.value("type", "") != "Button" || !component.contains("onClick"))
                    continue;
                for (const json& call : component["onClick"]["persistentGroup"]["entries"])
                {
                    ++calls;
                    const std::string where = file.filename().string() + ": " + path + " calls " + call.dump();
                    const std::string target = call["instance"]["object"], cls = call["instance"].value("component", "");
                    const json* holder = nullptr;
                    for (const auto& [p, o] : objects)
                        holder = p == target ? o : holder;
                    ASSERT_NE(holder, nullptr) << where;
                    bool present = false;
                    for (const json& c : (*holder)["components"])
                        present = present || c.value("class", c.value("type", "")) == cls;
                    EXPECT_TRUE(present) << where << ": no " << cls << " on " << target;
                    Vantix::RtClass* klass = Vantix::FindClassAnywhere("Game", cls.c_str());
                    ASSERT_NE(klass, nullptr) << where;
                    const bool withString = call.value("mode", "") == "string";
                    EXPECT_NE(Vantix::FindMethod(klass, call["methodName"].get<std::string>().c_str(), withString ? 1 : 0), nullptr)
                        << where << ": " << cls << " lists no such method";
                    if (cls == "FlowTrigger")
                    {
                        EXPECT_TRUE(triggers.count(call["arguments"]["stringArgument"].get<std::string>())) << where << ": no state takes it";
                    }
                }
            }
    }
    EXPECT_GT(calls, 30) << "the scenes were read";
}

TEST_F(PopupContentTest, TheFlowShowsOnlyScenesTheBuildHoldsAndEveryPopupSceneIsShown)
{
    const json settings = Read(kGame / "MasterData/Common/flowSettings.json");
    const json project = Read(kGame / "project.json");
    std::set<std::string> built, shown;
    for (const json& s : project["scenes"])
        built.insert(fs::path(s.get<std::string>()).stem().string());
    for (const auto& [key, scene] : settings["scenes"].items())
        EXPECT_TRUE(built.count(fs::path(scene["scenePath"].get<std::string>()).stem().string())) << key << " is not in the build";
    for (const fs::directory_entry& e : fs::directory_iterator(kGame / "MasterData/flowMachineDefinitions"))
    {
        const json m = Read(e.path());
        for (const auto& [name, state] : m["states"].items())
            for (const json& key : state["sceneKeys"])
            {
                EXPECT_TRUE(settings["scenes"].contains(key.get<std::string>())) << e.path().filename() << "/" << name << ": " << key;
                if (settings["scenes"].contains(key.get<std::string>()))
                    shown.insert(fs::path(settings["scenes"][key.get<std::string>()]["scenePath"].get<std::string>()).stem().string());
            }
    }
    for (const fs::path& file : PopupScenes())
        EXPECT_TRUE(shown.count(file.stem().string())) << file.filename() << " is shown by no state";
}

// Once every card is revealed the opening screen hides its scratching panel and shows the finished
// one: a card inside the hidden panel would vanish just as it shows what the trunk gave.
TEST_F(PopupContentTest, TheTrunkOpeningScreenKeepsItsCardsInSightWhenFinished)
{
    const json scene = Read(kGame / "Prefabs/UI/Popups/TrunkOpening.json");
    std::vector<std::pair<std::string, const json*>> objects;
    for (const json& root : scene["objects"])
        Objects(root, "", objects);
    const json* fields = nullptr;
    for (const auto& [path, object] : objects)
        for (const json& component : (*object)["components"])
            if (component.value("class", "") == "TrunkOpeningScreen")
                fields = &component["fields"];
    ASSERT_NE(fields, nullptr);
    const std::string hidden = (*fields)["scratchingPanel"]["object"].get<std::string>() + "/";
    ASSERT_FALSE((*fields)["cards"].empty());
    for (const json& card : (*fields)["cards"])
    {
        const std::string at = card["object"].get<std::string>();
        EXPECT_NE(at.rfind(hidden, 0), 0u) << at << " is hidden with " << hidden;
    }
}
} // namespace
