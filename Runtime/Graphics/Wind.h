// Wind for vegetation and effects: two-dimensional Perlin noise, wind-zone forces on a box, and
// the per-tree wind simulation that turns a tree's wind parameters, a direction and a strength
// into the fifteen shader vectors the tree shaders read. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct AABB;
namespace Shaders { class ShaderPropertySheet; }

// Gradient noise, about -1 to 1; symmetric in the sign of each input, 0 on integer lattice points.
float PerlinNoise(float x, float y);
// The script-facing form, about 0 to 1.
inline float PerlinNoiseScript(float x, float y) { return (PerlinNoise(x, y) + 0.69f) / 1.483f; }

// ---------------------------------------------------------------------------------------------
// Wind zones

struct WindZone
{
    enum Mode { kDirectional = 0, kSpherical = 1 };

    Vector3f position;
    Vector3f forward = Vector3f(0, 0, 1);  // the owner's forward axis in world space
    int32_t mode = kDirectional;
    float radius = 20.0f;
    float windMain = 1.0f;
    float windTurbulence = 1.0f;
    float windPulseMagnitude = 0.5f;
    float windPulseFrequency = 0.01f;

    // Direction and main strength on the box; false when the box is out of reach.
    bool GetDirection(const AABB& box, Vector3f& direction, float& strength) const;
    // (force, turbulence) at time t (seconds).
    Vector4f ComputeForce(const AABB& box, double time) const;
};

// The registered zones (no component fills the list here; owners add and remove records).
void AddWindZone(WindZone* zone);
void RemoveWindZone(WindZone* zone);
const dynamic_array<WindZone*>& GetWindZones();
// Sum of every zone's force on the box at the time manager's time.
Vector4f ComputeWindForce(const AABB& box);
Vector4f ComputeWindForce(const AABB& box, double time);

// ---------------------------------------------------------------------------------------------
// Tree wind

enum TreeWindOutput
{
    kWindVector, kWindGlobal, kWindBranch, kWindBranchTwitch, kWindBranchWhip, kWindBranchAnchor,
    kWindBranchAdherences, kWindTurbulences, kWindLeaf1Ripple, kWindLeaf1Tumble, kWindLeaf1Twitch,
    kWindLeaf2Ripple, kWindLeaf2Tumble, kWindLeaf2Twitch, kWindFrondRipple, kTreeWindOutputCount
};

// The tree's wind parameters, copied byte for byte from its wind data (1376 bytes of floats and
// a few flag bytes), read by byte offset.
struct TreeWindParams
{
    static const int kSize = 1376;
    uint8_t bytes[kSize];

    TreeWindParams();  // the defaults
    float F(int offset) const { float v; std::memcpy(&v, bytes + offset, 4); return v; }
    void SetF(int offset, float v) { std::memcpy(bytes + offset, &v, 4); }
    // The 10-sample curve at offset, sampled at s in [0, 1].
    float C(int offset, float s) const;
};

struct TreeWindState
{
    TreeWindParams params;
    float strength = 0.0f;
    Vector3f direction = Vector3f(1, 0, 0);
    double lastUpdate = -1.0;
    bool gusting = false;
    float gust = 0.0f;
    double gustTarget = 0.0, gustRiseEnd = 0.0, gustEnd = 0.0, gustStart = 0.0, gustStartValue = 1.0, gustFallStart = 0.0;
    float targetStrength = 0.0f;
    double strengthStart = 0.0, strengthEnd = 0.0;
    float strengthStartValue = 0.0f;
    Vector3f targetDirection = Vector3f(1, 0, 0), middleDirection = Vector3f(1, 0, 0), startDirection = Vector3f(1, 0, 0);
    double directionStart = 0.0, directionEnd = 0.0;
    float offsets[2] = {0, 0};
    float oscillationDelta[10] = {};
    float oscillationPhase[10] = {};
    Vector4f outputs[kTreeWindOutputCount];

    bool HasTransition(double now) const;
};

namespace TreeWind
{
void SetDirectionAndStrength(TreeWindState& state, const Vector4f& directionAndStrength);
void Advance(TreeWindState& state, bool enabled, double now);
// Per-instance phases that replace ten output components, in this order: "_VL_WindGlobal".x,
// "_VL_WindBranch".x and .z, "_VL_WindLeaf1Ripple".x, "_VL_WindLeaf1Tumble".x,
// "_VL_WindLeaf1Twitch".z, "_VL_WindLeaf2Ripple".x, "_VL_WindLeaf2Tumble".x,
// "_VL_WindLeaf2Twitch".z, "_VL_WindFrondRipple".x.
struct InstancePhases { float values[10]; };
// Writes the outputs (null state: zeroes them unless the sheet already is the zero sheet) and
// recomputes the sheet's hash.
void SetShaderProperties(Shaders::ShaderPropertySheet& sheet, bool reduced, const TreeWindState* state, const InstancePhases* phases);
// The property name of an output ("_VL_WindVector" ...).
const char* GetOutputName(int output);
// Restarts the gust random numbers (tests).
void ResetRandom();
} // namespace TreeWind

// One global wind per wind asset plus local copies for trees whose offset differs; advanced once
// per frame by Update for the winds trees used.
class PoolAllocator;

class TreeWindManager
{
public:
    struct LocalWind;
    // The caller's 16-byte key: its wind offset direction (and a spare float).
    struct Key { Vector3f offset; float spare = 0.0f; };

    TreeWindManager();
    ~TreeWindManager();
    TreeWindManager(const TreeWindManager&) = delete;
    TreeWindManager& operator=(const TreeWindManager&) = delete;
    void AddGlobalWind(TreeWindState* state, bool* dirty);
    void RemoveGlobalWind(TreeWindState* state);
    // The wind the caller's tree uses this frame: its local block (created, kept or dropped as
    // its offset requires; *slot holds the caller's block between calls) or null for the global.
    TreeWindState* GetLocalWind(const Key& key, LocalWind** slot, TreeWindState* global, double now);
    void Update(double now);
    size_t GetLocalWindCount() const { return m_Locals.size(); }
    // Sum over the directional zones of direction x main strength.
    static Vector3f ComputeZoneDirection();

private:
    struct Global { TreeWindState* state; bool* dirty; };
    void FreeLocal(LocalWind* local);
    dynamic_array<Global> m_Globals;
    dynamic_array<LocalWind*> m_Locals;  // sorted by address
    PoolAllocator* m_LocalPool;          // "VorlindeLocalWind": fixed 1904-byte blocks
    Vector3f m_ZoneDirection;
    double m_ZoneDirectionTime = -1.0;
};
TreeWindManager& GetTreeWindManager();
// The per-frame player-loop hook: advances the winds at the time manager's time.
void UpdateTreeWinds();
