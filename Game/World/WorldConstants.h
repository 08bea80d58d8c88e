// The world's own texts that content and code must agree on: the ids of the sound effects world
// objects play (the audio table maps each to a clip and a volume). A world class keeps its id as
// a constant that points here, so the table, the content and the code cannot drift apart.
#pragma once

namespace Game
{
namespace WorldSounds
{
// Earnable signs.
inline constexpr const char* kMarkerTriggered = "marker_triggered";
inline constexpr const char* kMarkerTriggeredInRound = "marker_triggered_round";
inline constexpr const char* kMarkerAvailable = "marker_available";
// The dispatch stand.
inline constexpr const char* kStandTriggered = "stand_triggered";
inline constexpr const char* kStandOpened = "stand_opened";
// Passengers.
inline constexpr const char* kPassengerDelivered = "passenger_delivered";
inline constexpr const char* kPassengerSpawned = "passenger_spawned";
inline constexpr const char* kPassengerTap = "passenger_tap";
inline constexpr const char* kPassengerTapInRound = "passenger_tap_round";
// Bonus pickups: one comes out, and the two sounds of a tap.
inline constexpr const char* kPickupSpawn = "pickup_spawn";
inline constexpr const char* kPickupTap = "pickup_tap";
inline constexpr const char* kPickupCollect = "pickup_collect";
// The cab's horn (one of two) and a reward goal's notice.
inline constexpr const char* kTaxiHorn1 = "taxi_horn_1";
inline constexpr const char* kTaxiHorn2 = "taxi_horn_2";
inline constexpr const char* kGoalNotice = "notice";
} // namespace WorldSounds
} // namespace Game

namespace Game
{
// The tags world triggers tell cabs and traffic cars apart by: tags of the game's project, which
// the city's cab and traffic car templates carry (their copies keep them). Comparing with a tag
// the project lacks is an error, so every tag the code compares is one of the project's.
namespace WorldTags
{
inline constexpr const char* kCab = "Cab";
inline constexpr const char* kTraffic = "Traffic";
// What the collectible popup opens for: an object with a pickup that a trigger enters.
inline constexpr const char* kCollectible = "Collectible";
// The static geometry a flow scene combines into batches once it has loaded.
inline constexpr const char* kStaticBatch = "StaticBatch";
inline constexpr const char* kAll[] = {kCab, kTraffic, kCollectible, kStaticBatch};
} // namespace WorldTags
} // namespace Game
