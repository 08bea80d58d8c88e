// The readable sources of the content: "project.json" in the content folder (settings, the
// scenes in build order, resources) and one JSON file per scene. Reading checks every field;
// an error names the file and the field ("Scenes/City.json: objects[0].components[1].clearFlags:
// ...") and nothing is built from a source that fails.
#pragma once

#include "tools/ContentBuilder/AudioContent.h"
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/ContentBuilder/ParticleSources.h"
#include "tools/ContentBuilder/TerrainSources.h"
#include "tools/ContentBuilder/RenderSources.h"
#include "tools/ContentBuilder/UISources.h"

struct CameraSource
{
    // Defaults are the camera component's own.
    uint32_t clearFlags = 1; // 1 skybox, 2 solid colour, 3 depth only, 4 nothing
    std::array<float, 4> backgroundColor = {49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f};
    std::array<float, 4> viewport = {0.0f, 0.0f, 1.0f, 1.0f}; // x, y, width, height
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    float fieldOfView = 60.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f;
    float depth = 0.0f;
    uint32_t cullingMask = 0xFFFFFFFFu;
    int32_t renderingPath = -1;
    int32_t targetDisplay = 0;
    int32_t targetEye = 3;
    bool hdr = false;
    bool occlusionCulling = true;
    float stereoConvergence = 10.0f;
    float stereoSeparation = 0.022f;
    bool stereoMirrorMode = false;
};

// A sound file of the content: a PCM WAV file, kept whole (the player's sound loader reads it).
struct AudioClipSource
{
    std::string file;  // relative to the content folder
    std::string bytes; // the whole file
    int32_t channels = 0;
    int32_t frequency = 0;
    int32_t bitsPerSample = 0;
    float length = 0; // seconds
};

struct AudioSourceSource
{
    AudioClipSource clip;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = false; // sources in the content are started by their scripts unless told
    std::string output;       // "Mixer/Group" of the scene's mixers; empty: straight to the listener
};

// Empty when `bytes` are a PCM WAV file the player can play (channels, rate, sample size and
// length filled in), else why not.
std::string ReadWavHeader(const std::string& bytes, AudioClipSource* out);

// A collider: the shape's own size, where it sits on its object, whether it only reports.
struct ColliderSource
{
    std::array<float, 3> center = {0, 0, 0};
    std::array<float, 3> size = {1, 1, 1}; // box
    float radius = 0.5f;                   // sphere, capsule
    float height = 2.0f;                   // capsule, end to end along its axis
    int32_t direction = 1;                 // capsule axis: 0 x, 1 y, 2 z
    std::string mesh;                      // mesh collider: a mesh of the scene by name
    bool convex = false;                   // mesh collider
    bool isTrigger = false;
};

struct RigidbodySource
{
    float mass = 1.0f;
    float drag = 0.0f;
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    int32_t interpolation = 0;      // 0 none, 1 interpolate, 2 extrapolate
    int32_t constraints = 0;        // freeze bits: position x 2, y 4, z 8; rotation x 16, y 32, z 64
    int32_t collisionDetection = 0; // 0 discrete, 1 continuous, 2 continuous dynamic
};

// An animation clip of a scene: curves on transforms below the animator's object, each a list of
// values spread evenly over the clip's length and played linearly between them.
struct AnimationCurveSource
{
    std::string path;     // "Wheel FL": names from the animator's object down; empty for the object itself
    int32_t property = 0; // 0 localPosition, 1 localEulerAngles (degrees), 2 localScale
    std::vector<std::array<float, 3>> values; // at least two
};
struct AnimationClipSource
{
    std::string name;
    float length = 1.0f; // seconds
    bool loop = true;
    std::vector<AnimationCurveSource> curves;
    // A humanoid clip's curves, in hips heights of the body that plays it: the motion (the
    // position root motion moves the animator's object by), the body's centre, and muscles
    // (index, values from -1 to 1). Each list is spread evenly over the clip like a curve's values.
    std::vector<std::array<float, 3>> motion;
    std::vector<std::array<float, 3>> body;
    std::vector<std::pair<int32_t, std::vector<float>>> muscles;
    // Script methods called by name on the animated object's behaviours as the clip passes
    // their times, in ascending time.
    struct Event
    {
        float time = 0.0f;
        std::string function;
        std::string text; // the string argument
        float number = 0.0f;
        int32_t whole = 0;
    };
    std::vector<Event> events;
};
// An animator controller of one layer: its states each play one clip; the first is the default.
// A state leaves by the first of its transitions whose conditions all hold (and whose exit time,
// when it has one, has passed).
struct AnimatorConditionSource
{
    std::string parameter;
    int32_t mode = 1;       // korvath::ConditionMode: 1 if, 2 if not, 3 greater, 4 less, 6 equals, 7 not equal
    float threshold = 0.0f;
};
struct AnimatorTransitionSource
{
    std::string to;         // a state of the controller by name
    std::vector<AnimatorConditionSource> conditions;
    float exitTime = -1.0f; // normalized time of the state; negative: none
    float duration = 0.0f;  // seconds of cross-fade
};
struct AnimatorStateSource
{
    std::string name;
    std::string clip;   // a clip of the scene by name
    float speed = 1.0f;
    std::vector<AnimatorTransitionSource> transitions;
};
struct AnimatorParameterSource
{
    std::string name;
    int32_t type = 4; // korvath value type: 1 float, 3 int, 4 bool, 9 trigger
};
struct AnimatorControllerSource
{
    std::string name;
    std::vector<AnimatorParameterSource> parameters;
    std::vector<AnimatorStateSource> states;
    // Transitions taken from whichever state plays.
    std::vector<AnimatorTransitionSource> anyState;
};
// An avatar: the skeleton of an object's hierarchy, its rest pose as the scene places it.
struct AvatarSource
{
    std::string name;
    std::string object; // the path of names from the top ("Taxi") of the skeleton's root
    // A human avatar's bones: (human bone slot, path below the object); empty for a generic one.
    std::vector<std::pair<int32_t, std::string>> human;
};
struct AnimatorSource
{
    std::string controller; // a controller of the scene by name
    std::string avatar;     // an avatar of the scene by name; empty: none
    int32_t cullingMode = 0; // 0 always animate, 1 cull update transforms, 2 cull completely
    bool applyRootMotion = false;
};

// A navigation agent: the crowd moves its object on the navigation mesh. Defaults are the
// component's own.
struct NavMeshAgentSource
{
    float radius = 0.5f;
    float height = 2.0f;
    float baseOffset = 0.0f;
    float speed = 3.5f;           // metres a second
    float angularSpeed = 120.0f;  // degrees a second
    float acceleration = 8.0f;    // metres a second squared
    float stoppingDistance = 0.0f;
    bool autoBraking = true;
    bool autoRepath = true;
    bool autoTraverseOffMeshLink = true;
    int32_t obstacleAvoidanceType = 4; // 0 none ... 4 high quality
    int32_t avoidancePriority = 50;    // 0 most important ... 99
    uint32_t areaMask = 0xFFFFFFFFu;   // the areas it may walk
};
// A navigation obstacle: a box or capsule agents steer around, or that cuts its shape out of the
// mesh when it carves.
struct NavMeshObstacleSource
{
    int32_t shape = 1; // 0 capsule, 1 box
    std::array<float, 3> center = {0, 0, 0};
    std::array<float, 3> size = {1, 2, 1}; // box: edge lengths
    float radius = 0.5f;                   // capsule
    float height = 2.0f;                   // capsule, end to end, upright
    bool carve = false;
    bool carveOnlyStationary = true;
    float moveThreshold = 0.1f;
    float timeToStationary = 0.5f;
};

// A serialized field of a script and its value as the source gave it (JSON text): the builder
// checks it against the field's type, which only the managed class knows.
struct ScriptFieldSource
{
    std::string name;
    std::string value;
};

struct ComponentSource
{
    enum Kind
    {
        kCamera, kScript, kMeshFilter, kMeshRenderer, kLight, kAudioSource, kAudioListener,
        kBoxCollider, kSphereCollider, kCapsuleCollider, kMeshCollider, kRigidbody, kAnimator, kNavMeshAgent, kNavMeshObstacle,
        kUI, kParticleSystem, kWindZone, kTerrain
    };
    Kind kind = kScript;
    std::string where; // "Scenes/City.json: objects[0].components[1]", for later errors
    bool enabled = true;
    CameraSource camera;
    std::string scriptClass; // kScript: the managed class in the game's namespace; kUI behaviour: in the UI library's
    std::vector<ScriptFieldSource> fields;   // kScript, in source order
    std::vector<AudioClipSource> fieldClips; // kScript: the sound files its fields name
    std::string file, path;                  // the component's file and its path in the file
    ColliderSource collider;
    RigidbodySource rigidbody;
    AnimatorSource animator;
    NavMeshAgentSource agent;
    NavMeshObstacleSource obstacle;
    MeshFilterSource meshFilter;
    MeshRendererSource meshRenderer;
    LightSource light;
    ParticleEffectSource particles; // kParticleSystem
    WindZoneSource windZone;        // kWindZone
    TerrainSource terrain;          // kTerrain
    AudioSourceSource audio;
    // kUI: which UI component; a behaviour's fields are in `fields` as a script's are.
    UIComponentKind ui = UIComponentKind::kNone;
    RectTransformSource rect;
    CanvasSource canvas;
    CanvasGroupSource canvasGroup;
};

struct GameObjectSource
{
    std::string name;
    bool active = true;
    int32_t layer = 0;
    std::string tag = "Untagged"; // a built-in tag or one of the project's "tags"
    std::array<float, 3> position = {0, 0, 0};
    std::array<float, 3> rotation = {0, 0, 0}; // Euler angles in degrees, applied z, x, y
    std::array<float, 3> scale = {1, 1, 1};
    std::vector<ComponentSource> components;
    std::vector<GameObjectSource> children;
};

struct SceneSource
{
    std::string file;      // relative to the content folder
    std::string buildPath; // the name the build settings list ("Assets/Scenes/City.scene")
    std::vector<GameObjectSource> objects;
    SceneRenderSources render; // meshes, materials, render settings
    std::vector<AnimationClipSource> animationClips;
    std::vector<AnimatorControllerSource> animatorControllers;
    std::vector<AvatarSource> avatars;
    SceneUISources ui; // sprites, fonts and the textures fields name
    std::vector<AudioMixerSource> audioMixers;
};

// A prefab in the resources: one object with its components and children, and the meshes and
// materials they use, from its own file. Resources.Load gives the object by `path`.
struct PrefabSource
{
    std::string path;  // what Resources.Load is given
    SceneSource scene; // its file, its meshes and materials, and `objects` of exactly one
};

struct ResourceSource
{
    std::string path; // what Resources.Load is given
    std::string text; // a text asset
};

// A texture Resources.Load finds under its path, decoded from a PNG file.
struct TextureResourceSource
{
    std::string path;
    std::string file;
    std::string bytes;
};

// The quality level the player starts at and the project's own values for it; -1 (or a negative
// distance) keeps the engine's value of that level.
struct QualitySource
{
    int32_t level = 5; // "Fastest" 0 ... "Fantastic" 5, the engine's default
    int32_t antiAliasing = -1; // 0, 2, 4 or 8 samples of the back buffer
    int32_t shadows = -1;      // 0 none, 1 hard only, 2 hard and soft
    int32_t shadowResolution = -1; // 0 low ... 3 very high
    int32_t shadowCascades = -1;   // 1, 2 or 4
    float shadowDistance = -1.0f;
    int32_t pixelLightCount = -1;
};

struct ProjectSource
{
    std::string companyName = "DefaultCompany";
    std::string productName = "Zavel";
    std::string bundleIdentifier = "com.Company.ProductName";
    std::string bundleVersion = "1.0";
    int32_t defaultScreenOrientation = 4; // 1 portrait ... 4 landscape right, 5 auto-rotation
    bool runInBackground = false;
    // Whether the player sends the managed mouse messages (OnMouseDown ...) every frame: the
    // engine's default; content without such scripts turns it off and saves the per-frame walk.
    bool usesOnMouseEvents = true;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    float timeScale = 1.0f;
    std::vector<int32_t> graphicsAPIs = {11, 8}; // renderer codes in preference order
    // Whether the sun's shadows are collected into a screen-size texture before the lit passes
    // (on, as the player behaved before the setting was stored) or each lit pass samples the map.
    bool useScreenSpaceShadows = true;
    QualitySource quality;
    // The project's own tag names, in order: the tag manager gives them ids from its first user tag.
    std::vector<std::string> tags;
    std::vector<SceneSource> scenes;
    std::vector<ResourceSource> resources;
    std::vector<TextureResourceSource> textureResources;
    std::vector<PrefabSource> prefabs;
    // "Class.Method": static methods of the game's classes the player runs once, after the
    // first scene's objects wake up (the engine's load list), in this order.
    std::vector<std::string> loadMethods;
};

// The source object at a path of names from the top ("Taxi/Body") of `objects`, or null;
// `ambiguous` is set when two objects share the path.
const GameObjectSource* FindSourceObject(const std::vector<GameObjectSource>& objects, const std::string& path, bool* ambiguous);

// Reads <folder>/<projectFile> and every scene it names (scene paths are relative to the
// folder). Empty on success, else the error.
std::string ReadProjectSources(const std::string& folder, ProjectSource* out, const std::string& projectFile = "project.json");
// The same from the project's text; `readFile` gives the text of a file the project names
// (relative to the content folder), false when it cannot be read.
typedef std::function<bool(const std::string& file, std::string* text)> ContentFileReader;
std::string ParseProjectSources(const std::string& projectText, const ContentFileReader& readFile, ProjectSource* out,
                                const std::string& projectFile = "project.json");
