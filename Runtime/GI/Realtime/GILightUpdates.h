// How the engine's lights reach the GI solver: each light is sent under a hash of its current
// state, so a change removes the old solver light and adds a new one, and unchanged lights cost
// one set comparison a frame. Also the worker count and worker settings the solver runs with.
// Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"

class SharedLightData;
class Light;
class HLRTManager;

// Solver workers for `processors` cores at `cpuUsagePercent`: int(c x u) with u in [0, 1], at
// most c; 1 when that is below 2.
int ComputeGIWorkerThreadCount(int processors, float cpuUsagePercent);

// The light's forward axis from its rotation, w 0; (0, 0, 0, 0) for point lights.
Vector4f GetLightGIDirection(int lightType, const Quaternionf& rotation);
// Colour x intensity x bounce intensity, rgb to linear whatever the project's colour space.
Vector4f GetLightGIColor(const ColorRGBAf& color, float intensity, float bounceIntensity);
// The 16-entry falloff table shared by spot and point lights.
void FillLightFalloffTable(float table[16]);

// The hash a light is known by in the solver: type, placement (quantised), range, spot angle,
// colour, intensity, bounce intensity and shadow type.
Hash128 ComputeLightHash(const SharedLightData& light, float bounceIntensity);

enum GILightKind
{
    kGILightSpot = 0,
    kGILightPoint = 1,
    kGILightDirectional = 2,
};

struct GILightRecord
{
    int32_t kind = kGILightDirectional;
    Vector4f position;     // spot and point: (x, y, z, 1)
    Vector4f direction;    // spot and directional
    Vector4f color;
    float range = 0.0f;    // spot and point
    float coneAngle = 0.0f;       // spot: full angle, radians
    float solverConeAngle = 0.0f; // spot: the solver's narrower cone, radians
    const float* falloff = nullptr; // spot and point
    Hash128 id;
};

// The solver record of a light; false (nothing to send) for a bounce intensity of 0 or a type
// the solver has no kind for.
bool MakeGILightRecord(const Hash128& id, const SharedLightData& light, const Quaternionf& rotation, float bounceIntensity,
                       const float* falloffTable, GILightRecord& out);

// The solver record of the light handed to the update manager's worker as an update-light
// command under `hash`; false (nothing sent) without a manager, for a bounce intensity of 0 or a
// type the solver has no kind for.
bool EnqueueLightUpdate(const Hash128& hash, const Light& light, HLRTManager* manager, const float* falloffTable);

// The registered lights real-time GI sees with `mask` (4 with real-time lightmaps, else 0): not
// persistent, enabled, on an active game object, and whose lightmapping value v (2 for an area
// light) has no bit outside the mask; in registry order.
std::vector<Light*> CollectGILights(int mask);
// The same lights appended to `out`; returns how many were appended. With includeAll every light
// that passes the other tests is taken, whatever its lightmapping value.
size_t CollectBakeLights(std::vector<Light*>& out, int mask);
size_t CollectLights(std::vector<Light*>& out, int mask, bool includeAll);

struct GILightEntry
{
    Hash128 hash;
    int32_t instanceID = 0;
};

// The lights the solver has, sorted by hash.
class GILightSet
{
public:
    // Makes the set equal `current`; `removed` and `added` get the differences in hash order.
    // False when nothing changed.
    bool Sync(std::vector<GILightEntry> current, std::vector<GILightEntry>& removed, std::vector<GILightEntry>& added);
    void Clear() { m_Entries.clear(); }
    size_t Size() const { return m_Entries.size(); }

private:
    std::vector<GILightEntry> m_Entries;
};

// The settings the solver's worker runs with, as one record.
struct UpdateManagerWorkerProperties
{
    int32_t updateLimit = 1;
    float indirectOutputScale = 1.0f;
    float bounceScale = 0.9f;
    float temporalCoherenceThreshold = 1.0f;
    float fifth = 0.0625f;
    float sixth = 1.0f;
    int32_t value = 0;
    uint8_t flags[4] = {0, 1, 1, 1};
    uint8_t finalFlag = 0;
};
// Brings the record to the GI settings (bounce, indirect output, temporal coherence); true when
// it must be sent again (always with `force`).
bool SyncGIWorkerProperties(UpdateManagerWorkerProperties& properties, float bounceScale, float indirectOutputScale, float temporalCoherence,
                            bool force);
