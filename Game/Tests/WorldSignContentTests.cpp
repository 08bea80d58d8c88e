// The city's earnable signs as the content builder reads them (Content/Game/Scenes/City.json,
// written by Content/Game/Art/World/make_city.py) against the code that drives them: the
// earnable sets its visibility's triggers on its animator and the marker its state's on its own,
// each trigger named after a value of the code's enumeration; an effect zone opens and closes
// its zone's animator. A trigger the controller lacks, or
// one that reaches no state, leaves the sign showing the wrong state for good.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Components/Earnable.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/World/WorldComponents.h" // every world class its fields name, complete
#include "Platform/Vantix/VantixEnum.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const json& City()
{
    static const json city = json::parse(std::ifstream(fs::path(ZAVEL_SOURCE_DIR) / "Content/Game/Scenes/City.json"));
    return city;
}

// Every object of the scene by its path of names.
void Objects(const json& o, const std::string& parent, std::vector<std::pair<std::string, const json*>>& out)
{
    const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
    out.emplace_back(path, &o);
    if (o.contains("children"))
        for (const json& c : o["children"])
            Objects(c, path, out);
}

template<class E> std::set<std::string> ValueNames()
{
    std::set<std::string> out;
    for (E v : *Vantix::Enum::GetValues<E>())
        out.insert(Vantix::Enum::ToString(v)->ToUTF8());
    return out;
}

class WorldSignContentTest : public ScreenTest::ScreenFixture
{
protected:
    // The controller the animator on the object at `path` plays; empty when it has none.
    std::string ControllerAt(const std::vector<std::pair<std::string, const json*>>& objects, const std::string& path)
    {
        for (const auto& [p, o] : objects)
            if (p == path && o->contains("components"))
                for (const json& c : (*o)["components"])
                    if (c.value("type", "") == "Animator")
                        return c["controller"];
        return "";
    }
    // Each trigger of the family is a trigger parameter of the controller and moves it, from any
    // state, into a state of its own; the controller has no other parameter.
    void ExpectFamily(const std::string& controllerName, const std::set<std::string>& family, const std::string& where)
    {
        ASSERT_TRUE(City()["animatorControllers"].contains(controllerName)) << where << ": no controller " << controllerName;
        const json& controller = City()["animatorControllers"][controllerName];
        std::set<std::string> parameters, states, targets;
        for (const json& p : controller["parameters"])
        {
            EXPECT_EQ(p["type"], "trigger") << where << ": " << p["name"];
            parameters.insert(p["name"]);
        }
        EXPECT_EQ(parameters, family) << where;
        for (const json& s : controller["states"])
            states.insert(s["name"]);
        for (const json& t : controller["anyState"])
            for (const json& c : t["conditions"])
            {
                EXPECT_TRUE(states.count(t["to"].get<std::string>())) << where;
                targets.insert(t["to"]);
                EXPECT_EQ(c["mode"], "if") << where;
            }
        EXPECT_EQ(targets.size(), family.size()) << where << ": each trigger to a state of its own";
    }
};

TEST_F(WorldSignContentTest, EachEarnablesAnimatorsTakeTheTriggersTheirCodeSets)
{
    std::vector<std::pair<std::string, const json*>> objects;
    for (const json& root : City()["objects"])
        Objects(root, "", objects);
    int earnables = 0, markers = 0, zones = 0;
    std::set<std::string> markerAnimators, earnableAnimators;
    for (const auto& [path, object] : objects)
    {
        if (!object->contains("components"))
            continue;
        for (const json& c : (*object)["components"])
        {
            if (c.value("type", "") != "Script" || !c.contains("fields"))
                continue;
            const json& fields = c["fields"];
            const std::string where = path + " " + c["class"].get<std::string>();
            if (c["class"] == "EarnableMarker")
            {
                ++markers;
                ASSERT_TRUE(fields.contains("animator")) << where;
                markerAnimators.insert(fields["animator"]["object"].get<std::string>());
                ExpectFamily(ControllerAt(objects, fields["animator"]["object"]), ValueNames<Game::MarkerState>(), where);
            }
            else if (fields.contains("marker") && fields.contains("animator"))
            {
                if (c["class"] == "EffectZone")
                {
                    ++zones;
                    ASSERT_TRUE(fields.contains("zoneAnimator")) << where;
                    ExpectFamily(ControllerAt(objects, fields["zoneAnimator"]["object"]),
                                 {Game::EffectZone::kOpenTrigger, Game::EffectZone::kCloseTrigger}, where + " zone");
                }
                ++earnables;
                earnableAnimators.insert(fields["animator"]["object"].get<std::string>());
                ExpectFamily(ControllerAt(objects, fields["animator"]["object"]), ValueNames<Game::EarnableVisibility>(), where);
            }
        }
    }
    EXPECT_GE(earnables, 6) << "the city's earnables were read";
    EXPECT_EQ(markers, earnables);
    EXPECT_GE(zones, 1);
    // One animator for both families would let the later trigger of a frame undo the earlier.
    for (const std::string& a : earnableAnimators)
        EXPECT_FALSE(markerAnimators.count(a)) << a << " plays both families";
}
} // namespace
