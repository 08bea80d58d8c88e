// Texts of the demo content that are ours to choose, shared by the game code, the content
// builder and the tests that read the player's output.
#pragma once

namespace DemoConstants
{
// Where the game's managed classes live.
inline constexpr const char* kGameAssembly = "Assembly-CSharp.dll";
inline constexpr const char* kGameNamespace = "Game";
inline constexpr const char* kEngineAssembly = "ZavelEngine.dll";

// The behaviour that reports its life cycle, one log line per step: "<prefix> <object>: <step>".
inline constexpr const char* kLifecycleLoggerClass = "LifecycleLogger";
inline constexpr const char* kLifecyclePrefix = "[lifecycle]";
inline constexpr const char* kAwake = "Awake";
inline constexpr const char* kOnEnable = "OnEnable";
inline constexpr const char* kStart = "Start";
inline constexpr const char* kFirstUpdate = "first Update";
inline constexpr const char* kOnDisable = "OnDisable";
inline constexpr const char* kOnDestroy = "OnDestroy";

// The behaviour that checks the managed rendering calls logs its read-back pixels after this.
inline constexpr const char* kRenderProbeClass = "RenderProbe";
inline constexpr const char* kRenderProbePrefix = "[render probe]";
// The behaviour that logs, once, the camera messages and events of one player frame:
// "<render probe prefix> events <object> <message> <message> ...".
inline constexpr const char* kCameraEventProbeClass = "CameraEventProbe";

// The taxi's round: the objects it looks for by name and the lines it logs.
inline constexpr const char* kPickupObject = "Pickup";
inline constexpr const char* kPassengerObject = "Passenger";
inline constexpr const char* kTaxiPrefix = "[taxi]";
inline constexpr const char* kPassengerWaiting = "a passenger is waiting";
inline constexpr const char* kArrivedAtPickup = "arrived at the pickup point";
inline constexpr const char* kPassengerIn = "the passenger got in";
inline constexpr const char* kBackAtDepot = "back at the depot";
// Logged when the taxi's audio source reports it is playing after an arrival.
inline constexpr const char* kHornSounds = "the horn sounds";

// The overlay's lines: "<prefix> image filter on|off", "<prefix> taxi speed <metres a second>".
inline constexpr const char* kDemoOverlayClass = "DemoOverlay";
inline constexpr const char* kOverlayPrefix = "[overlay]";
inline constexpr const char* kFilterOn = "image filter on";
inline constexpr const char* kFilterOff = "image filter off";
inline constexpr const char* kTaxiSpeed = "taxi speed";
} // namespace DemoConstants
