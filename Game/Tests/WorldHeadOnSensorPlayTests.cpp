// A cab's head-on sensor on the engine's physics, in the player: a road scene with one traffic
// lane and a cab standing by it as the city's cabs do (a body the physics moves, the sensor's
// trigger box 4 m ahead of it). The lane's kinematic car is moved by its driver; whether it stops
// comes from the trigger reports and the sensor's own box and angle test, read from the city
// record's last line.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
json Obj(const std::string& name, json position, json components, json children = json::array(), double yaw = 0, bool active = true)
{
    json o{{"name", name}, {"position", position}, {"rotation", {0, yaw, 0}}, {"components", components}};
    if (!active)
        o["active"] = false;
    if (!children.empty())
        o["children"] = children;
    return o;
}

json Script(const std::string& cls, json fields) { return {{"type", "Script"}, {"class", cls}, {"fields", fields}}; }
json Ref(const std::string& path) { return {{"object", path}}; }

struct Road
{
    const char* name;
    double cabYaw;       // the cab's heading; the lane runs along +x from x = -20 to 20
    double cabZ;         // its side offset from the lane's middle
    int yielded, arrived; // of the one car the lane sends
};

// The car comes at the cab, drives the way the cab faces, or passes it head-on in the next lane
// with its box in the sensor's box but its front beside it.
const Road kRoads[] = {
    {"a car driven at the sensor stops in front of it", -90, 0, 1, 0},
    {"a car driving away through the sensor passes", 90, 0, 0, 1},
    {"a car passing beside the sensor is not stopped", -90, 2.0, 0, 1},
};

json RoadScene(const Road& road)
{
    json car = Obj("Traffic Car", {0, 0, 0},
                   json::array({json{{"type", "Rigidbody"}, {"mass", 1000}, {"useGravity", false}, {"isKinematic", true}},
                                json{{"type", "BoxCollider"}, {"center", {0, 0.7, 0}}, {"size", {1.8, 1.4, 3.8}}},
                                Script("TrafficDriver", {{"cruiseSpeed", 6.0}}),
                                Script("TrafficCar", {{"driver", Ref("Traffic/Templates/Traffic Car")}})}),
                   json::array(), 0, false);
    car["tag"] = "Traffic"; // as the city's template: the sensor knows traffic by its tag
    json lane = Obj("Lane", {-20, 0, 0},
                    json::array({Script("TrafficSpawner", {{"prefabs", json::array({Ref("Traffic/Templates/Traffic Car")})}, {"spawnPoint", Ref("Traffic/Lane")},
                                                           {"pathPoints", json::array({Ref("Traffic/Lane/End")})}, {"maxCars", 1}, {"intervalBase", 0.5},
                                                           {"intervalSpread", 0.0}})}),
                    json::array({Obj("End", {0, 0, 40}, json::array())}), 90);
    // The sensor sits 4 m ahead of its cab, at x = 4 whichever way the cab faces.
    const double yaw = road.cabYaw * M_PI / 180.0;
    json cab = Obj("Cab", {4 - 4 * std::sin(yaw), 0, road.cabZ},
                   json::array({json{{"type", "Rigidbody"}, {"mass", 0.05}, {"useGravity", false}, {"constraints", {"positionY", "rotationX", "rotationZ"}}}}),
                   json::array({Obj("Head-On Sensor", {0, 0.8, 4},
                                    json::array({json{{"type", "BoxCollider"}, {"size", {2.5, 2, 4}}, {"isTrigger", true}},
                                                 Script("HeadOnSensor", {{"angleThreshold", 30.0}})}))}),
                   road.cabYaw);
    // Lists are spelled json::array: a braced list of one json would be that json itself to clang.
    json traffic = Obj("Traffic", {0, 0, 0}, json::array(), json::array({Obj("Templates", {0, 0, 0}, json::array(), json::array({car})), lane, cab}));
    json world = Obj("World", {0, 0, 0}, json::array({Script("CityWorld", {{"traffic", Ref("Traffic")}})}));
    json camera = Obj("Camera", {0, 30, -20}, json::array({json{{"type", "Camera"}}}));
    return {{"objects", json::array({camera, world, traffic})}};
}

class HeadOnSensorPlayTest : public PlayThrough::ContentCase
{
protected:
    HeadOnSensorPlayTest() : ContentCase("road") {}
    void SetUp() override
    {
        ContentCase::SetUp();
        if (HasFatalFailure())
            return;
        m_Data = m_Dir / "data";
        fs::create_directories(m_Dir / "content" / "Scenes");
    }
};

TEST_F(HeadOnSensorPlayTest, OncomingTrafficStopsInFrontOfACabAndOtherTrafficDrivesOn)
{
    for (const Road& road : kRoads)
    {
        SCOPED_TRACE(road.name);
        const fs::path content = m_Dir / "content";
        std::ofstream(content / "Scenes" / "Road.json") << RoadScene(road).dump(1);
        std::ofstream(content / "project.json")
            << json{{"player", {{"companyName", "Zavel"}, {"productName", "Road"}, {"bundleIdentifier", "com.zavel.road"}, {"bundleVersion", "0.1"}}},
                    {"time", {{"fixedDeltaTime", 0.02}, {"maximumDeltaTime", 0.3333333}, {"timeScale", 1}}},
                    {"tags", {"Cab", "Traffic"}},
                    {"scenes", {"Scenes/Road.json"}}}
                   .dump(1);
        const CommandResult build = PlayThrough::BuildContent(content, m_Data, "");
        ASSERT_EQ(build.status, 0) << build.output;
        // 10 s: the car is out after 0.5 s and needs under 7 s for the lane.
        const CommandResult run = PlayIn(m_Dir, 600, "64x36", "");
        ASSERT_EQ(run.status, 0) << run.output;
        const size_t at = run.output.find("City traffic: ");
        ASSERT_NE(at, std::string::npos) << run.output;
        int sent = 0, arrived = 0, yielded = 0;
        ASSERT_EQ(sscanf(run.output.c_str() + at, "City traffic: %d cars sent, %d arrived, %d yielded", &sent, &arrived, &yielded), 3)
            << run.output.substr(at, 100);
        // A car that arrived is followed by the next one, still on the road at the end.
        EXPECT_EQ(sent, 1 + road.arrived);
        EXPECT_EQ(yielded, road.yielded);
        EXPECT_EQ(arrived, road.arrived);
    }
}
} // namespace
#endif
