// The screens' content read as the builder reads it: the screen scenes' roots with the project tag
// by which the flow tells them from the scenes' other roots, and the pictures named by master data.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/World/ImageLoader.h"

namespace
{
nlohmann::json Read(const std::string& path) { return nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/" + path)); }
} // namespace

// The flow shows a scene's root through its screen root only when the root carries the screen
// tag: every scene of the project whose root holds a screen root carries it, no other root does,
// and it is one of the project's tags (comparing with an unknown tag is an error).
TEST(GameContentScreens, EveryScreenScenesRootCarriesTheScreenTag)
{
    const nlohmann::json project = Read("Game/project.json");
    const std::vector<std::string> tags = project.value("tags", std::vector<std::string>());
    EXPECT_NE(std::find(tags.begin(), tags.end(), Game::ScreenRoot::kScreenTag), tags.end());
    int screens = 0;
    for (const nlohmann::json& file : project["scenes"])
    {
        const nlohmann::json scene = Read(file.get<std::string>());
        for (const nlohmann::json& root : scene["objects"])
        {
            bool hasScreenRoot = false;
            for (const nlohmann::json& component : root.value("components", nlohmann::json::array()))
                hasScreenRoot = hasScreenRoot || component.value("class", "") == "ScreenRoot";
            screens += hasScreenRoot ? 1 : 0;
            EXPECT_EQ(hasScreenRoot, root.value("tag", "") == Game::ScreenRoot::kScreenTag) << file << " " << root.value("name", "");
        }
    }
    EXPECT_GE(screens, 30) << "the HUD, the screens and the popups";
}

// The rewarded advertisement screen loads each art name from the image loader's art folder: every
// name of the master data's list is a texture resource there.
TEST(GameContentScreens, EveryAdvertisementArtNameIsATextureResource)
{
    const nlohmann::json project = Read("Game/project.json");
    const nlohmann::json art = Read("Game/MasterData/Common/adArtSettings.json");
    ASSERT_FALSE(art["artNames"].empty());
    for (const nlohmann::json& name : art["artNames"])
    {
        bool found = false;
        for (const nlohmann::json& resource : project["resources"])
            found = found || (resource.value("path", "") == std::string(Game::ImageLoader::kArtFolder) + name.get<std::string>() && resource.contains("texture"));
        EXPECT_TRUE(found) << name;
    }
}
