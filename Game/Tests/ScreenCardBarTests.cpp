// The sliding fill bars of the game's scenes as the content builder reads them. A sliding fill
// moves left by its own width (its rect's size, not its laid-out rect), so a fill stretched over
// its track has no width: it never slides and always looks full. Each fill keeps its track's
// width under the track's mask, which cuts what slid out.
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const fs::path kGame = fs::path(ZAVEL_SOURCE_DIR) / "Content" / "Game";

const json kNone = json::array();
const json& Components(const json& object) { return object.contains("components") ? object["components"] : kNone; }

const json* Component(const json& object, const char* type)
{
    for (const json& c : Components(object))
        if (c.value("type", "") == type)
            return &c;
    return nullptr;
}

bool LaysOutChildren(const json& object)
{
    for (const json& c : Components(object))
        if (c.value("type", "").find("LayoutGroup") != std::string::npos)
            return true;
    return false;
}

// An object's laid-out width from its anchors and size, when every ancestor's is known (a
// layout group's children are sized by the group).
std::optional<double> Width(const std::vector<const json*>& chain)
{
    std::optional<double> width;
    const json* parent = nullptr;
    for (const json* o : chain)
    {
        const json* r = Component(*o, "RectTransform");
        const bool placed = parent != nullptr && LaysOutChildren(*parent);
        parent = o;
        if (r == nullptr || placed)
        {
            width.reset();
            continue;
        }
        const double span = (*r)["anchorMax"][0].get<double>() - (*r)["anchorMin"][0].get<double>();
        const double size = (*r)["sizeDelta"][0].get<double>();
        if (span == 0)
            width = size;
        else if (width)
            width = span * *width + size;
    }
    return width;
}

struct Bar
{
    std::string where;
    const json* fill;
    const json* track;
    std::optional<double> trackWidth;
};

void FindBars(const json& o, std::vector<const json*>& chain, const std::string& file, std::vector<Bar>& out)
{
    if (!o.is_object())
        return;
    chain.push_back(&o);
    for (const json& c : Components(o))
        if (c.value("class", "") == "SlidingFillBar" && chain.size() > 1)
        {
            std::vector<const json*> up(chain.begin(), chain.end() - 1);
            out.push_back({file + ": " + o.value("name", std::string()), &o, up.back(), Width(up)});
        }
    if (o.contains("children"))
        for (const json& c : o["children"])
            FindBars(c, chain, file, out);
    chain.pop_back();
}

TEST(ScreenCardBar, EverySlidingFillKeepsItsTracksWidthUnderTheTracksMask)
{
    std::deque<json> scenes; // the bars point into them
    std::vector<Bar> bars;
    for (const char* folder : {"Prefabs", "Scenes"})
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(kGame / folder))
        {
            if (e.path().extension() != ".json")
                continue;
            const json& scene = scenes.emplace_back(json::parse(std::ifstream(e.path())));
            if (!scene.is_object() || !scene.contains("objects") || !scene["objects"].is_array())
                continue;
            for (const json& root : scene["objects"])
            {
                std::vector<const json*> chain;
                FindBars(root, chain, fs::relative(e.path(), kGame).string(), bars);
            }
        }
    int districtCards = 0, cabbieCards = 0;
    for (const Bar& bar : bars)
    {
        const json& r = *Component(*bar.fill, "RectTransform");
        districtCards += bar.where.find("Districts.json") != std::string::npos;
        cabbieCards += bar.where.find("Cabbie") != std::string::npos;
        EXPECT_EQ(r["anchorMin"][0], r["anchorMax"][0]) << bar.where << ": stretched across its track";
        const double width = r["sizeDelta"][0].get<double>();
        EXPECT_GT(width, 0) << bar.where;
        if (bar.trackWidth)
        {
            EXPECT_NEAR(width, *bar.trackWidth, 0.5) << bar.where << ": full at a fill of one, empty at zero";
        }
        EXPECT_NE(Component(*bar.track, "RectMask"), nullptr) << bar.where << ": what slides out stays visible";
    }
    EXPECT_EQ(districtCards, 1) << "the district card's bar was read";
    EXPECT_EQ(cabbieCards, 2) << "the collection's and the selection's cabbie cards were read";
}
} // namespace
