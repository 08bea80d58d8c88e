// Reading the content's sources: every mistake is refused with the file and the field it is in.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/ContentBuilder/ContentSources.h"

namespace
{
// A scene with one object and one component, valid as it stands. Cases about mistakes in the
// project text point at it, so the error they get can only come from the project itself.
const char* const kGoodScene = R"({"objects": [{"name": "Cam", "components": [{"type": "Camera"}]}]})";

// Runs the real parser over files held in a map instead of on disk, so a test can spell out its
// whole content folder in place. The return value is the parser's error text, empty when the
// sources were accepted; what was read is left in `out`.
std::string Parse(const std::string& project, const std::map<std::string, std::string>& files, ProjectSource* out)
{
    // The parser reaches scenes, prefabs and audio clips through this one callback, so all of them
    // live in the same map, keyed by their path relative to the content folder.
    auto read = [&](const std::string& file, std::string* text) {
        auto it = files.find(file);
        // A path absent from the map stands for an unreadable file. That is how a case provokes
        // "cannot read Scenes/Missing.json": it names a file that the map does not hold.
        if (it == files.end())
            return false;
        *text = it->second;
        return true;
    };
    return ParseProjectSources(project, read, out);
}

// For tests where only the scene text matters: the project is fixed and valid and the parsed
// result is thrown away. The map holds nothing but the scene, under the name Scenes/A.json that
// the expected errors begin with, so a scene that names an audio clip needs Parse with the clip
// added.
std::string ProjectWithScene(const std::string& scene)
{
    ProjectSource p;
    return Parse(R"({"scenes": ["Scenes/A.json"]})", {{"Scenes/A.json", scene}}, &p);
}
} // namespace

// One accepted project read from end to end. Several values are chosen to differ from their
// defaults (level 3 against 5, mouse events off against on), so a field that was silently ignored
// would show up as its default and fail.
TEST(ContentSources, ReadsTheProjectAndItsScenesWithDefaultsForWhatIsLeftOut)
{
    ProjectSource p;
    // The zeros for antiAliasing and shadowDistance are deliberate: zero is a real setting here
    // and must not be taken for a value that was left out, which reads as -1.
    const std::string project = R"({
        "player": {"productName": "Cabs", "defaultScreenOrientation": 1, "usesOnMouseEvents": false},
        "graphicsAPIs": [8],
        "graphics": {"useScreenSpaceShadows": false},
        "quality": {"level": "good", "antiAliasing": 0, "shadows": "hardOnly", "shadowDistance": 0},
        "scenes": ["Scenes/A.json"],
        "resources": [{"path": "Texts/Empty", "text": ""}]})";
    // The second root object has a child with a component of its own, so both the recursion into
    // children and the field path built along the way are covered.
    const std::string scene = R"({"objects": [
        {"name": "Cam", "position": [1, 2, 3], "components": [
            {"type": "Camera", "clearFlags": "color", "backgroundColor": [0.5, 0.25, 0, 1], "orthographic": true}]},
        {"name": "Rig", "active": false, "children": [
            {"name": "Driver", "layer": 5, "components": [{"type": "Script", "class": "Logger", "enabled": false}]}]}]})";
    // This has to be an ASSERT: the lines below index into scenes, objects and components, which
    // would be out of range after a failed parse.
    ASSERT_EQ(Parse(project, {{"Scenes/A.json", scene}}, &p), "");
    EXPECT_EQ(p.productName, "Cabs");
    // Compared with a fresh ProjectSource rather than a literal, so the check still holds when the
    // default company name changes.
    EXPECT_EQ(p.companyName, ProjectSource().companyName);
    EXPECT_EQ(p.defaultScreenOrientation, 1);
    EXPECT_FALSE(p.usesOnMouseEvents);
    EXPECT_TRUE(ProjectSource().usesOnMouseEvents) << "the engine's default when the content does not say";
    EXPECT_EQ(p.graphicsAPIs, std::vector<int32_t>{8});
    EXPECT_FALSE(p.useScreenSpaceShadows);
    EXPECT_TRUE(ProjectSource().useScreenSpaceShadows) << "what the player did before the project could say";
    // Values the project leaves out keep the level's own (-1).
    EXPECT_EQ(p.quality.level, 3);
    EXPECT_EQ(p.quality.antiAliasing, 0);
    // The shadow mode is a name in the source and a number in the result: "hardOnly" reads as 1.
    EXPECT_EQ(p.quality.shadows, 1);
    EXPECT_EQ(p.quality.shadowDistance, 0.0f);
    EXPECT_EQ(p.quality.shadowCascades, -1);
    EXPECT_EQ(ProjectSource().quality.level, 5) << "the engine's default level";
    ASSERT_EQ(p.scenes.size(), 1u);
    // The source path is turned into the path the scene has in the build: "Scenes/A.json" gains
    // the Assets/ prefix and its .json ending becomes .scene.
    EXPECT_EQ(p.scenes[0].buildPath, "Assets/Scenes/A.scene");
    ASSERT_EQ(p.scenes[0].objects.size(), 2u);
    const GameObjectSource& cam = p.scenes[0].objects[0];
    EXPECT_EQ(cam.position, (std::array<float, 3>{1, 2, 3}));
    ASSERT_EQ(cam.components.size(), 1u);
    const CameraSource& c = cam.components[0].camera;
    // The name "color" becomes the number 2. The scene mistakes test lists the four names that are
    // accepted; any other spelling, such as "colour", is refused.
    EXPECT_EQ(c.clearFlags, 2u);
    // Exact comparison is fine here because 0, 0.25, 0.5 and 1 have exact binary forms. A value
    // such as 0.1 would depend on how it was rounded on its way to float.
    EXPECT_EQ(c.backgroundColor, (std::array<float, 4>{0.5f, 0.25f, 0.0f, 1.0f}));
    EXPECT_TRUE(c.orthographic);
    // The scene leaves the mask out, and the default has all 32 bits set. The unsigned form
    // matters: 4294967295 is also the largest value a scene may write, and 4294967296 is refused
    // in the scene mistakes test.
    EXPECT_EQ(c.cullingMask, 0xFFFFFFFFu);
    const GameObjectSource& rig = p.scenes[0].objects[1];
    EXPECT_FALSE(rig.active);
    ASSERT_EQ(rig.children.size(), 1u);
    EXPECT_EQ(rig.children[0].layer, 5);
    EXPECT_EQ(rig.children[0].components[0].scriptClass, "Logger");
    EXPECT_FALSE(rig.children[0].components[0].enabled);
    // Each component remembers its place in the same "file: field path" form that the errors use,
    // so a later complaint about it can still point at the source. Indices count from 0: the
    // second root object is objects[1] and its first child children[0].
    EXPECT_EQ(rig.children[0].components[0].where, "Scenes/A.json: objects[1].children[0].components[0]");
    ASSERT_EQ(p.resources.size(), 1u);
    // An empty text is a valid resource. What gets refused, in the project mistakes test, is a
    // resource with neither a text nor a texture, or with both.
    EXPECT_EQ(p.resources[0].text, "");
}

// Each case is a project with one mistake in it or in a file it names. For the latter the error
// starts with that file and not with project.json, as in the cases on Scenes/T.json and
// Prefabs/NoMesh.json.
TEST(ContentSources, ProjectMistakesNameTheFileAndTheField)
{
    struct Case
    {
        const char* project;
        // The start of the expected error, not necessarily all of it. A case may stop early where
        // the rest is a list that can grow, as in "quality.level: expected one of".
        const char* error;
    } cases[] = {
        {"{\"scenes\": [", "project.json: not valid JSON"},
        {R"({"scenes": ["Scenes/A.json"], "x": 1e3333})", "project.json: not valid JSON"},
        {"[]", "project.json: expected an object"},
        {"{}", "project.json: scenes: missing"},
        {R"({"scenes": []})", "project.json: scenes: the build needs a first scene"},
        {R"({"scenes": ["../Elsewhere/A.json"]})", "project.json: scenes[0]: must not leave the content folder"},
        {R"({"scenes": ["/etc/A.json"]})", "project.json: scenes[0]: must be a path relative to the content folder"},
        {R"({"scenes": ["Scenes/A.txt"]})", "project.json: scenes[0]: a scene source is a .json file"},
        {R"({"scenes": ["Scenes/Missing.json"]})", "project.json: scenes[0]: cannot read Scenes/Missing.json"},
        {R"({"scenes": ["Scenes/A.json"], "player": {"companyNam": "x"}})", "project.json: player.companyNam: unknown field"},
        {R"({"scenes": ["Scenes/A.json"], "player": {"defaultScreenOrientation": 9}})",
         "project.json: player.defaultScreenOrientation: must be between 1 and 5"},
        {R"({"scenes": ["Scenes/A.json"], "graphicsAPIs": [11, 12]})", "project.json: graphicsAPIs[1]: expected a renderer code"},
        {R"({"scenes": ["Scenes/A.json"], "time": {"fixedDeltaTime": 0}})", "project.json: time.fixedDeltaTime: must be greater than 0"},
        {R"({"scenes": ["Scenes/A.json"], "time": {"timeScale": 101}})", "project.json: time.timeScale: must be between 0 and 100"},
        {R"({"scenes": ["Scenes/A.json"], "time": {"maximumDeltaTime": -1}})",
         "project.json: time.maximumDeltaTime: must be greater than 0"},
        // The quality level and the values the project sets on it.
        {R"({"scenes": ["Scenes/A.json"], "quality": {"level": "best"}})", "project.json: quality.level: expected one of"},
        {R"({"scenes": ["Scenes/A.json"], "quality": {"antiAliasing": 3}})", "project.json: quality.antiAliasing: must be 0, 2, 4 or 8"},
        {R"({"scenes": ["Scenes/A.json"], "quality": {"shadowCascades": 3}})", "project.json: quality.shadowCascades: must be 1, 2 or 4"},
        {R"({"scenes": ["Scenes/A.json"], "quality": {"shadowDistance": -1}})",
         "project.json: quality.shadowDistance: must be between 0 and 100000"},
        {R"({"scenes": ["Scenes/A.json"], "quality": {"shadowResolution": "huge"}})", "project.json: quality.shadowResolution: expected one of"},
        {R"({"scenes": ["Scenes/A.json"], "quality": {"pixelLightCount": 65}})", "project.json: quality.pixelLightCount: must be between 0 and 64"},
        {R"({"scenes": ["Scenes/A.json"], "quality": {"vSync": 1}})", "project.json: quality.vSync: unknown field"},
        {R"({"scenes": ["Scenes/A.json"], "graphics": {"useScreenSpaceShadows": 0}})", "project.json: graphics.useScreenSpaceShadows: expected"},
        {R"({"scenes": ["Scenes/A.json"], "graphics": {"softShadows": true}})", "project.json: graphics.softShadows: unknown field"},
        // The project's own tags: named, each once, none a built-in one.
        {R"({"scenes": ["Scenes/A.json"], "tags": ["Cab", ""]})", "project.json: tags[1]: must not be empty"},
        {R"({"scenes": ["Scenes/A.json"], "tags": ["Player"]})", "project.json: tags[0]: \"Player\" is a built-in tag"},
        {R"({"scenes": ["Scenes/A.json"], "tags": ["Cab", "Cab"]})", "project.json: tags[1]: \"Cab\" is listed twice"},
        {R"({"scenes": ["Scenes/T.json"], "tags": ["Cab"]})",
         "Scenes/T.json: objects[1].tag: object \"Lorry\" has the tag \"Traffic\", which is neither built in nor in the project's tags"},
        {R"({"scenes": ["Scenes/A.json"], "prefabs": [{"path": "T", "source": "Prefabs/Tagged.json"}]})",
         "Prefabs/Tagged.json: object.children[0].tag: object \"Wheel\" has the tag \"Cab\""},
        {R"({"scenes": ["Scenes/A.json"], "player": {"usesOnMouseEvents": 1}})",
         "project.json: player.usesOnMouseEvents: expected true or false"},
        {R"({"scenes": ["Scenes/A.json"], "resources": [{"path": "a", "text": "1"}, {"path": "a", "text": "2"}]})",
         "project.json: resources[1].path: another resource has this path"},
        {R"({"scenes": ["Scenes/A.json"], "resources": [{"path": "a"}]})", "project.json: resources[0]: a resource is a text or a texture"},
        {R"({"scenes": ["Scenes/A.json"], "resources": [{"path": "a", "text": "1", "texture": "a.png"}]})",
         "project.json: resources[0]: a resource is a text or a texture"},
        // Prefabs: their own file of one object, at a resource path of their own.
        {R"({"scenes": ["Scenes/A.json"], "resources": [{"path": "P", "text": ""}], "prefabs": [{"path": "P", "source": "Prefabs/P.json"}]})",
         "project.json: prefabs[0].path: another resource has this path"},
        {R"({"scenes": ["Scenes/A.json"], "prefabs": [{"path": "Q", "source": "Prefabs/Q.json"}]})",
         "project.json: prefabs[0].source: cannot read Prefabs/Q.json"},
        {R"({"scenes": ["Scenes/A.json"], "prefabs": [{"path": "Q", "source": "../Q.json"}]})",
         "project.json: prefabs[0].source: must not leave the content folder"},
        {R"({"scenes": ["Scenes/A.json"], "prefabs": [{"path": "S", "source": "Prefabs/Settings.json"}]})",
         "Prefabs/Settings.json: renderSettings: unknown field"},
        {R"({"scenes": ["Scenes/A.json"], "prefabs": [{"path": "N", "source": "Prefabs/NoObject.json"}]})",
         "Prefabs/NoObject.json: object: missing"},
        {R"({"scenes": ["Scenes/A.json"], "prefabs": [{"path": "M", "source": "Prefabs/NoMesh.json"}]})",
         "Prefabs/NoMesh.json: object.components[0].mesh: no mesh \"Box\""},
    };
    // The files the cases can reach; Scenes/Missing.json and Prefabs/Q.json are left out on
    // purpose. In Scenes/T.json the Taxi's tag is one the project lists, so the error must land on
    // objects[1], the Lorry. In Prefabs/Tagged.json the root's "Player" passes as a built-in tag
    // and the child's "Cab" is refused, as that project lists no tags.
    const std::map<std::string, std::string> files = {
        {"Scenes/A.json", kGoodScene},
        {"Prefabs/P.json", R"({"object": {"name": "P"}})"},
        {"Prefabs/Settings.json", R"({"renderSettings": {}, "object": {"name": "S"}})"},
        {"Prefabs/NoObject.json", R"({"meshes": {}})"},
        {"Prefabs/NoMesh.json", R"({"object": {"name": "M", "components": [{"type": "MeshFilter", "mesh": "Box"}]}})"},
        {"Scenes/T.json", R"({"objects": [{"name": "Taxi", "tag": "Cab"}, {"name": "Lorry", "tag": "Traffic"}]})"},
        {"Prefabs/Tagged.json", R"({"object": {"name": "Car", "tag": "Player", "children": [{"name": "Wheel", "tag": "Cab"}]}})"},
    };
    for (const Case& c : cases)
    {
        // A fresh result for each case, so nothing read by an earlier one can influence the next.
        ProjectSource p;
        const std::string error = Parse(c.project, files, &p);
        // Searching backwards from position 0 can only match at the very start, so this means "the
        // error begins with the expected text". Input that was wrongly accepted fails as well: its
        // error is empty, and rfind then gives npos instead of 0.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.project << "\n  gave: " << error;
    }
}

// The project around these scenes is valid, so every case must fail inside the scene. The field
// path goes down through children, components and named tables, as in
// "animatorControllers.C.states[0].transitions[0].to".
TEST(ContentSources, SceneMistakesNameTheFileAndTheField)
{
    struct Case
    {
        // Where a limit is tested, the value often sits right on it: a far plane of 5 with a near
        // plane of 5 shows that equal is not enough, and a field of view of 180 that the upper end
        // is excluded. A field of view of 1e300 fits a double but not a float, so it is "out of
        // range", while 1e3333 in the project test overflows even a double and makes the JSON
        // invalid.
        const char* scene;
        const char* error;
    } cases[] = {
        {"{\"objects\": [}", "Scenes/A.json: not valid JSON"},
        {R"({"objects": {}})", "Scenes/A.json: objects: expected an array"},
        {R"({"objects": [{"active": true}]})", "Scenes/A.json: objects[0].name: missing"},
        {R"({"objects": [{"name": ""}]})", "Scenes/A.json: objects[0].name: must not be empty"},
        {R"({"objects": [{"name": "A", "layer": 40}]})", "Scenes/A.json: objects[0].layer: must be between 0 and 31"},
        {R"({"objects": [{"name": "A", "tag": 3}]})", "Scenes/A.json: objects[0].tag: expected"},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})", "Scenes/A.json: objects[0].position: expected 3 numbers"},
        {R"({"objects": [{"name": "A", "scale": [1, "2", 3]}]})", "Scenes/A.json: objects[0].scale[1]: expected a number"},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Cloth"}]}]}]})",
         "Scenes/A.json: objects[0].children[0].components[0].type: unknown component type \"Cloth\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Script"}]}]})",
         "Scenes/A.json: objects[0].components[0].class: missing"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Script", "class": "X", "fov": 3}]}]})",
         "Scenes/A.json: objects[0].components[0].fov: unknown field"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "clearFlags": "colour"}]}]})",
         "Scenes/A.json: objects[0].components[0].clearFlags: expected \"skybox\", \"color\", \"depth\" or \"nothing\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "nearClipPlane": 5, "farClipPlane": 5}]}]})",
         "Scenes/A.json: objects[0].components[0].farClipPlane: must be greater than nearClipPlane"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "cullingMask": 4294967296}]}]})",
         "Scenes/A.json: objects[0].components[0].cullingMask: must be between 0 and 4294967295"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "fieldOfView": 1e300}]}]})",
         "Scenes/A.json: objects[0].components[0].fieldOfView: out of range"},
        // Values inside what the type holds but outside what a camera can use.
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "backgroundColor": [2, -1, 0, 1]}]}]})",
         "Scenes/A.json: objects[0].components[0].backgroundColor[0]: must be between 0 and 1"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "backgroundColor": [0, 0, 0, 1.5]}]}]})",
         "Scenes/A.json: objects[0].components[0].backgroundColor[3]: must be between 0 and 1"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "fieldOfView": -60}]}]})",
         "Scenes/A.json: objects[0].components[0].fieldOfView: must be greater than 0 and less than 180"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "fieldOfView": 180}]}]})",
         "Scenes/A.json: objects[0].components[0].fieldOfView: must be greater than 0 and less than 180"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "orthographic": true, "orthographicSize": 0}]}]})",
         "Scenes/A.json: objects[0].components[0].orthographicSize: must be greater than 0"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "viewport": [0, 0, 1, 0]}]}]})",
         "Scenes/A.json: objects[0].components[0].viewport: the width and the height must be greater than 0"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "stereoSeparation": -0.1}]}]})",
         "Scenes/A.json: objects[0].components[0].stereoSeparation: must not be negative"},
        // Avatars name an object of the scene, and animators an avatar of it.
        {R"({"avatars": {"Rig": {"object": "Car/Body"}}, "objects": [{"name": "Car", "children": [{"name": "Wheel"}]}]})",
         "Scenes/A.json: avatars.Rig.object: no object \"Car/Body\" in this file"},
        {R"({"avatars": {"Rig": {"object": "Car"}}, "objects": [{"name": "Car"}, {"name": "Car"}]})",
         "Scenes/A.json: avatars.Rig.object: more than one object has the path \"Car\""},
        {R"({"avatars": {"Rig": {"root": "Car"}}, "objects": []})", "Scenes/A.json: avatars.Rig.root: unknown field"},
        {R"({"animationClips": {"Spin": {"curves": [{"property": "localScale", "values": [[1, 1, 1], [2, 2, 2]]}]}},
             "animatorControllers": {"Spinner": {"states": [{"name": "Spin", "clip": "Spin"}]}},
             "objects": [{"name": "A", "components": [{"type": "Animator", "controller": "Spinner", "avatar": "Rig"}]}]})",
         "Scenes/A.json: objects[0].components[0].avatar: no avatar \"Rig\" in this scene"},
        // Human avatars name human bones by their names, each a different object below the avatar's.
        {R"({"avatars": {"Rig": {"object": "A", "human": {"Hip": "H"}}}, "objects": [{"name": "A"}]})",
         "Scenes/A.json: avatars.Rig.human.Hip: no human bone of this name"},
        {R"({"avatars": {"Rig": {"object": "A", "human": {"Hips": ""}}}, "objects": [{"name": "A"}]})",
         "Scenes/A.json: avatars.Rig.human.Hips: must not be empty"},
        {R"({"avatars": {"Rig": {"object": "A", "human": {"Hips": "H", "Spine": "H"}}}, "objects": [{"name": "A"}]})",
         "Scenes/A.json: avatars.Rig.human.Spine: another bone is this object"},
        // Humanoid clips: muscles by name, each value within the muscle's range, 2 to 4096 keys.
        {R"({"animationClips": {"Walk": {"muscles": {"Left Knee": [0, 1]}}}, "objects": []})",
         "Scenes/A.json: animationClips.Walk.muscles.Left Knee: no muscle of this name"},
        {R"({"animationClips": {"Walk": {"muscles": {"Left Upper Leg Front-Back": [0, 1.5]}}}, "objects": []})",
         "Scenes/A.json: animationClips.Walk.muscles.Left Upper Leg Front-Back[1]: must be between -1 and 1"},
        {R"({"animationClips": {"Walk": {"motion": [[0, 0, 0]]}}, "objects": []})",
         "Scenes/A.json: animationClips.Walk.motion: needs 2 to 4096 values"},
        {R"({"animationClips": {"Walk": {"body": [[0, 1], [0, 1]]}}, "objects": []})",
         "Scenes/A.json: animationClips.Walk.body[0]: expected 3 numbers"},
        {R"({"animationClips": {"Walk": {"loop": true}}, "objects": []})", "Scenes/A.json: animationClips.Walk.curves: missing"},
        // Events lie within their clip in ascending time; transitions name the controller's own
        // states and parameters and test each kind the way the state machine can.
        {R"({"animationClips": {"S": {"length": 1, "curves": [{"property": "localScale", "values": [[1, 1, 1], [2, 2, 2]]}],
             "events": [{"time": 1.5, "function": "Go"}]}}, "objects": []})",
         "Scenes/A.json: animationClips.S.events[0].time: must be between 0 and 1"},
        {R"({"animationClips": {"S": {"curves": [{"property": "localScale", "values": [[1, 1, 1], [2, 2, 2]]}],
             "events": [{"time": 0.5, "function": "Go"}, {"time": 0.2, "function": "Stop"}]}}, "objects": []})",
         "Scenes/A.json: animationClips.S.events[1].time: events come in ascending time"},
        {R"({"animationClips": {"S": {"curves": [{"property": "localScale", "values": [[1, 1, 1], [2, 2, 2]]}]}},
             "animatorControllers": {"C": {"states": [{"name": "A", "clip": "S", "transitions": [{"to": "B", "exitTime": 1}]}]}}, "objects": []})",
         "Scenes/A.json: animatorControllers.C.states[0].transitions[0].to: no state \"B\" in this controller"},
        {R"({"animationClips": {"S": {"curves": [{"property": "localScale", "values": [[1, 1, 1], [2, 2, 2]]}]}},
             "animatorControllers": {"C": {"states": [{"name": "A", "clip": "S", "transitions": [{"to": "A",
               "conditions": [{"parameter": "open", "mode": "if"}]}]}]}}, "objects": []})",
         "Scenes/A.json: animatorControllers.C.states[0].transitions[0].conditions[0].parameter: no parameter \"open\" in this controller"},
        {R"({"animationClips": {"S": {"curves": [{"property": "localScale", "values": [[1, 1, 1], [2, 2, 2]]}]}},
             "animatorControllers": {"C": {"parameters": [{"name": "open", "type": "trigger"}], "states": [{"name": "A", "clip": "S"}],
               "anyState": [{"to": "A", "conditions": [{"parameter": "open", "mode": "greater"}]}]}}, "objects": []})",
         "Scenes/A.json: animatorControllers.C.anyState[0].conditions[0].mode: does not test a parameter of this type"},
        {R"({"animationClips": {"S": {"curves": [{"property": "localScale", "values": [[1, 1, 1], [2, 2, 2]]}]}},
             "animatorControllers": {"C": {"states": [{"name": "A", "clip": "S", "transitions": [{"to": "A"}]}]}}, "objects": []})",
         "Scenes/A.json: animatorControllers.C.states[0].transitions[0]: needs conditions or an exit time"},
    };
    for (const Case& c : cases)
    {
        const std::string error = ProjectWithScene(c.scene);
        // The same starts-with check as for the projects, so an expected text may again be cut
        // short, as in "objects[0].tag: expected".
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.scene << "\n  gave: " << error;
    }
    // A hierarchy deeper than the reader takes is refused, not followed.
    std::string object = R"({"name": "N"})";
    // The nesting is built from the inside out: each pass wraps the text so far as the only child
    // of a new object. One leaf and 100 wraps give 101 levels, well past the limit of 64.
    for (int i = 0; i < 100; ++i)
        object = R"({"name": "N", "children": [)" + object + "]}";
    const std::string deep = R"({"objects": [)" + object + "]}";
    const std::string error = ProjectWithScene(deep);
    // The message is looked for anywhere in the error, since the file and the object's path come
    // before it. That way the test does not tie itself to the level at which the reader gives up.
    EXPECT_NE(error.find("children nest deeper than 64 levels"), std::string::npos) << error;
}

// Reads the real content folder from disk, so a mistake made in the repository's own sources fails
// here with its file and field.
TEST(ContentSources, TheRepositorysContentReads)
{
    ProjectSource p;
    ASSERT_EQ(ReadProjectSources(ZAVEL_CONTENT_SOURCES, &p), "");
    EXPECT_FALSE(p.scenes.empty());
    ProjectSource none;
    // When reading from disk, a missing project is reported with the folder in front of
    // project.json. Errors found through the in-memory helper begin with plain "project.json".
    EXPECT_EQ(ReadProjectSources("/nonexistent-content", &none), "/nonexistent-content/project.json: cannot be read");
}

namespace
{
// A PCM WAV file laid out by hand: the format chunk's fields as given, `dataBytes` of silence.
std::string Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes, bool withData = true)
{
    // Appends the low `bytes` bytes of a number, lowest first, as RIFF files store them. The rate
    // 22050 is 0x5622, so four bytes of it come out as 22 56 00 00.
    auto put = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    // The space in "fmt " is part of the four-character chunk name. The body starts at WAVE
    // because that is where the size in the RIFF header begins to count.
    std::string body = "WAVEfmt ";
    // The size of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. It has to
    // change if a field is added.
    put(body, 16, 4);
    put(body, format, 2);
    put(body, channels, 2);
    put(body, rate, 4);
    // Bytes per second, then bytes per frame across all channels. For 22050 Hz, 2 channels and 16
    // bits these are 88200 and 4. Both are worked out from the arguments even when those are
    // nonsense, so a case with 0 channels still gets a file whose layout is intact.
    put(body, rate * channels * bits / 8, 4);
    put(body, channels * bits / 8, 2);
    put(body, bits, 2);
    // Leaving the chunk out and writing it with a size of 0 are two different mistakes: the first
    // gives "no data chunk", the second "no samples".
    if (withData)
    {
        body += "data";
        // RIFF pads chunks of odd length with an extra byte, which is not written here, so
        // `dataBytes` should stay even.
        put(body, dataBytes, 4);
        body += std::string(dataBytes, '\0');
    }
    std::string f = "RIFF";
    // The size leaves out the eight bytes of "RIFF" and of the size itself. With 16 bytes of
    // silence the body is 52 bytes and the whole file 60.
    put(f, uint32_t(body.size()), 4);
    return f + body;
}
} // namespace

// First a clip that is accepted, then bad WAV files and bad fields, then bad clip paths, and last
// a listener with a field it does not take.
TEST(ContentSources, AudioSourcesReadTheirClipAndRefuseBadOnes)
{
    const std::string scene =
        R"({"objects": [{"name": "A", "components": [{"type": "AudioListener"},
            {"type": "AudioSource", "clip": "Sounds/A.wav", "volume": 0.5, "pitch": -1, "loop": true, "playOnAwake": true}]}]})";
    ProjectSource p;
    // The clip is 88200 bytes of silence at 88200 bytes per second, which is why its length must
    // come out as exactly one second below.
    ASSERT_EQ(Parse(R"({"scenes": ["Scenes/A.json"]})", {{"Scenes/A.json", scene}, {"Sounds/A.wav", Wav(1, 2, 22050, 16, 88200)}}, &p), "");
    const ComponentSource& c = p.scenes[0].objects[0].components[1];
    // Checked before anything in `audio` is read, as those fields only mean something for a
    // component of this kind.
    ASSERT_EQ(c.kind, ComponentSource::kAudioSource);
    EXPECT_EQ(p.scenes[0].objects[0].components[0].kind, ComponentSource::kAudioListener);
    EXPECT_EQ(c.audio.clip.channels, 2);
    EXPECT_EQ(c.audio.clip.frequency, 22050);
    EXPECT_EQ(c.audio.clip.bitsPerSample, 16);
    EXPECT_FLOAT_EQ(c.audio.clip.length, 1.0f);
    // The clip keeps the whole file, header included: 44 + 88200 = 88244 bytes, not just the
    // samples.
    EXPECT_EQ(c.audio.clip.bytes.size(), Wav(1, 2, 22050, 16, 88200).size());
    EXPECT_FLOAT_EQ(c.audio.volume, 0.5f);
    EXPECT_FLOAT_EQ(c.audio.pitch, -1.0f);
    EXPECT_TRUE(c.audio.loop);
    EXPECT_TRUE(c.audio.playOnAwake);

    // Eight mono 16-bit samples, the smallest clip the field cases need. Its header takes 44
    // bytes, and the two variants below each change one byte at a fixed offset in it, so they
    // depend on the layout that Wav writes.
    const std::string good = Wav(1, 1, 8000, 16, 16);
    // Offset 4 is the lowest byte of the RIFF size, which goes from 52 to 255. The case that uses
    // this file expects a complaint about the field clip2 and none about the clip.
    std::string odd = good;
    odd[4] = char(0xFF); // only the RIFF size is off: the reader walks chunks by their own sizes
    // Offset 40 is the lowest byte of the data chunk's size, which goes from 16 to 255 while only
    // 16 bytes follow it.
    std::string runsPast = good;
    runsPast[40] = char(0xFF); // the data chunk claims more than the file holds
    struct Case
    {
        // Spliced in right after the clip's closing quote, so it must be empty or begin with a
        // comma.
        const char* fields; // after "type" and "clip"
        // A std::string and not a char pointer, because the files contain zero bytes that would
        // end a C string early.
        std::string wav;
        // The text after "components[0].", here in full: this test compares whole messages, so a
        // reworded error has to be changed here too.
        const char* error;
    } cases[] = {
        {"", "RIFX....WAVE", "clip: Sounds/A.wav: not a WAV file (no RIFF/WAVE header)"},
        {"", Wav(3, 1, 8000, 32, 16), "clip: Sounds/A.wav: only PCM samples are played (format 3)"},
        {"", Wav(1, 0, 8000, 16, 16), "clip: Sounds/A.wav: 1 to 8 channels are played (0)"},
        {"", Wav(1, 1, 8000, 12, 16), "clip: Sounds/A.wav: 8, 16, 24 or 32-bit samples are played (12)"},
        {"", Wav(1, 1, 500, 16, 16), "clip: Sounds/A.wav: the sample rate must be between 1000 and 192000 (500)"},
        {"", Wav(1, 1, 8000, 16, 0), "clip: Sounds/A.wav: no samples"},
        {"", Wav(1, 1, 8000, 16, 0, false), "clip: Sounds/A.wav: no data chunk"},
        {"", runsPast, "clip: Sounds/A.wav: the chunk \"data\" runs past the end of the file"},
        {R"(, "volume": 1.5)", good, "volume: must be between 0 and 1"},
        {R"(, "pitch": 4)", good, "pitch: must be between -3 and 3"},
        {R"(, "loop": 1)", good, "loop: expected true or false"},
        {R"(, "spatial": 1)", good, "spatial: unknown field"},
        {R"(, "volume": 1, "clip2": "x")", odd, "clip2: unknown field"},
    };
    for (const Case& k : cases)
    {
        const std::string s = std::string(R"({"objects": [{"name": "A", "components": [{"type": "AudioSource", "clip": "Sounds/A.wav")") +
                              k.fields + "}]}]}";
        // The result goes into the same `p` as the accepted scene above. The reference `c` points
        // into it, so `c` must not be read from here on.
        const std::string error = Parse(R"({"scenes": ["Scenes/A.json"]})", {{"Scenes/A.json", s}, {"Sounds/A.wav", k.wav}}, &p);
        EXPECT_EQ(error, std::string("Scenes/A.json: objects[0].components[0].") + k.error) << k.fields;
    }
    // The clip must be there and inside the content folder.
    const char* paths[][2] = {{"Sounds/B.wav", "clip: cannot read Sounds/B.wav"},
                              {"../A.wav", "clip: must not leave the content folder"},
                              {"/A.wav", "clip: must be a path relative to the content folder"}};
    for (const auto& path : paths)
    {
        const std::string s = std::string(R"({"objects": [{"name": "A", "components": [{"type": "AudioSource", "clip": ")") + path[0] + "\"}]}]}";
        const std::string error = Parse(R"({"scenes": ["Scenes/A.json"]})", {{"Scenes/A.json", s}, {"Sounds/A.wav", good}}, &p);
        EXPECT_EQ(error, std::string("Scenes/A.json: objects[0].components[0].") + path[1]) << path[0];
    }
    // A listener takes nothing but whether it is on.
    const std::string error = ProjectWithScene(R"({"objects": [{"name": "A", "components": [{"type": "AudioListener", "volume": 1}]}]})");
    EXPECT_EQ(error, "Scenes/A.json: objects[0].components[0].volume: unknown field");
}

TEST(ContentSources, ParticleEffectsAndWindZonesReadWithTheirDefaults)
{
    ProjectSource p;
    // Covers both ways to write a value: startLifetime is a pair and startSpeed a single number.
    // Jet/Mist is not an object in this scene, and the scene must still be accepted: the reader
    // keeps such a path as text without looking the object up.
    const char* scene = R"({"objects": [{"name": "Jet", "components": [
        {"type": "ParticleSystem", "simulationSpace": "world", "startLifetime": [1, 2], "startSpeed": 3,
         "emission": {"rate": 50, "bursts": [{"time": 0.5, "count": 4}]},
         "shape": {"type": "hemisphere", "radius": 0.5},
         "collision": {"planes": ["Jet"], "bounce": [0.2, 0.4], "quality": "low"},
         "subEmitters": {"death": ["Jet/Mist"]}, "renderer": {"renderMode": "stretched"}},
        {"type": "WindZone", "mode": "spherical", "radius": 8}]}]})";
    ASSERT_EQ(Parse(R"({"scenes": ["Scenes/A.json"]})", {{"Scenes/A.json", scene}}, &p), "");
    const std::vector<ComponentSource>& cs = p.scenes[0].objects[0].components;
    ASSERT_EQ(cs.size(), 2u);
    ASSERT_EQ(cs[0].kind, ComponentSource::kParticleSystem);
    const ParticleEffectSource& s = cs[0].particles;
    EXPECT_TRUE(s.worldSpace);
    // A pair reads as a random range, here from 1 to 2, and a single number as a constant with
    // `random` off.
    EXPECT_TRUE(s.startLifetime.random);
    EXPECT_EQ(s.startLifetime.max, 2.0f);
    EXPECT_FALSE(s.startSpeed.random);
    EXPECT_EQ(s.duration, 5.0f) << "left out: the engine's default";
    ASSERT_EQ(s.bursts.size(), 1u);
    EXPECT_EQ(s.bursts[0].maxCount, 4) << "a burst without maxCount is exactly count";
    // Names become numbers in the cases below too: "hemisphere" is 2, "low" quality is 2,
    // "stretched" is 1 and the "spherical" wind mode is 1.
    EXPECT_EQ(s.shapeType, 2);
    // The scene has no separate switch for collision: giving the "collision" block is what turns
    // it on, and the planes listed in it go with type 0.
    EXPECT_TRUE(s.collision);
    EXPECT_EQ(s.collisionType, 0);
    EXPECT_EQ(s.quality, 2);
    EXPECT_EQ(s.death, std::vector<std::string>{"Jet/Mist"});
    EXPECT_EQ(s.renderMode, 1);
    ASSERT_EQ(cs[1].kind, ComponentSource::kWindZone);
    EXPECT_EQ(cs[1].windZone.mode, 1);
    EXPECT_EQ(cs[1].windZone.radius, 8.0f);
    EXPECT_EQ(cs[1].windZone.main, 1.0f);
}

// Limits are tested just past their end: five bursts where four are allowed, three sub-emitters
// where two are. A mesh shape and a mesh renderer are refused when they do not say which mesh they
// use.
TEST(ContentSources, ParticleAndWindMistakesNameTheField)
{
    struct Case
    {
        // The JSON of one component; the loop below wraps it in a scene with a single object, so
        // its path is always objects[0].components[0].
        const char* component;
        const char* error;
    } cases[] = {
        {R"({"type": "ParticleSystem", "rate": 5})", "components[0].rate: unknown field"},
        {R"({"type": "ParticleSystem", "startLifetime": [1, 2, 3]})", "components[0].startLifetime: expected 2 numbers"},
        {R"({"type": "ParticleSystem", "startSize": -1})", "components[0].startSize: must be between 0 and"},
        {R"({"type": "ParticleSystem", "simulationSpace": "screen"})", "components[0].simulationSpace: expected one of \"local\", \"world\""},
        {R"({"type": "ParticleSystem", "emission": {"bursts": [{"time": 0, "count": 1}, {"time": 0, "count": 1},
            {"time": 0, "count": 1}, {"time": 0, "count": 1}, {"time": 0, "count": 1}]}})",
         "components[0].emission.bursts: at most four bursts"},
        {R"({"type": "ParticleSystem", "shape": {"type": "mesh"}})", "components[0].shape: a mesh shape names its mesh"},
        {R"({"type": "ParticleSystem", "subEmitters": {"death": ["A", "B", "C"]}})",
         "components[0].subEmitters.death: at most two sub-emitters of each kind"},
        {R"({"type": "ParticleSystem", "collision": {"bounce": 3}})", "components[0].collision.bounce: must be between 0 and 2"},
        {R"({"type": "ParticleSystem", "renderer": {"renderMode": "mesh"}})", "components[0].renderer: mesh particles name their mesh"},
        {R"({"type": "WindZone", "mode": "gusty"})", "components[0].mode: expected one of \"directional\", \"spherical\""},
        {R"({"type": "WindZone", "radius": -2})", "components[0].radius: must be between 0 and"},
    };
    for (const Case& c : cases)
    {
        const std::string error = ProjectWithScene(std::string(R"({"objects": [{"name": "A", "components": [)") + c.component + "]}]}");
        // The expected text may stop early, as in "must be between 0 and", where the upper limit
        // is left open so that it can change without touching this test.
        EXPECT_NE(error.find(std::string("Scenes/A.json: objects[0].") + c.error), std::string::npos) << c.component << "\n  gave: " << error;
    }
}
