// Level-of-detail groups: per group the data that picks a level from a camera's distance and
// field of view, per camera the current level mask and fade of every group. Culling draws a
// renderer only when its LOD mask meets its group's current mask; the render loops turn the fade
// into the shader's LOD fade value. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

// One detail level of a group, as its owner keeps it.
struct LODLevel
{
    float screenRelativeHeight = 0.0f;
    float fadeTransitionWidth = 0.0f;
    std::vector<int32_t> renderers;  // renderer instance ids
};

enum LODFadeMode { kLODFadeNone = 0, kLODFadeCrossFade = 1, kLODFadePercentage = 2 };

// What a group's owner provides.
struct LODGroupOwner
{
    std::vector<LODLevel> lods;  // at most 8
    int32_t fadeMode = kLODFadeNone;
    bool animateCrossFading = false;
    int32_t instanceID = 0;
    int32_t groupIndex = 0;  // index in the manager; 0 = none
};

// Levels whose renderer list holds the renderer, and the owner's group index.
void GetRendererLODInfo(const LODGroupOwner& owner, int32_t rendererInstanceID, int32_t& groupIndex, uint32_t& mask);
// Removes the renderer from every level (the last entry moves into its place).
void RemoveRendererFromLODGroup(LODGroupOwner& owner, int32_t rendererInstanceID);

// What a camera contributes to the choice.
struct LODCameraParameters
{
    const void* camera = nullptr;  // identity of the camera's state
    Vector3f position;
    float fieldOfView = 60.0f;     // degrees
    bool orthographic = false;
    float orthographicSize = 5.0f;
};

struct LODGroupData
{
    Vector3f worldReferencePoint;
    float worldSize = 0.0f;
    float maxDistance = 0.0f;
    int32_t lodCount = 0;
    float distances[8] = {};
    float fadeParams[8] = {};  // a fade width in distance units, or one of the marker bit patterns
    const LODGroupOwner* owner = nullptr;
    int32_t forceLODMask = 0;
};

class LODGroupManager
{
public:
    static const int kMaxLODLevels = 8;

    // Further managers (the terrain's) take the next free index; index 0 is the global one's.
    explicit LODGroupManager(bool global = false);
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    int32_t GetManagerIndex() const { return m_ManagerIndex; }
    int32_t AddGroup(const LODGroupOwner& owner, const Vector3f& referencePoint, float worldSize);
    void UpdateGroup(int32_t group, const LODGroupOwner& owner, const Vector3f& referencePoint, float worldSize);
    void Resize(size_t count);
    void Reserve(size_t count) { m_Groups.reserve(count); }
    void Clear();
    size_t GetGroupCount() const { return m_Groups.size(); }
    LODGroupData& GetGroup(int32_t group) { return m_Groups[group]; }
    void SetForceLODMask(int32_t group, int32_t mask) { m_Groups[group].forceLODMask = mask; }

    // The camera's masks (one byte per group) and fades; recomputed at most once per millisecond
    // of the real-time clock `now` (seconds).
    void ComputeForCamera(const LODCameraParameters& params, float deltaTime, double now,
                          const uint8_t*& masks, const float*& fades, size_t& count);
    void RemoveCamera(const void* camera);
    void RemoveStaleCameras(double now);
    size_t GetCameraStateCount() const { return m_Cameras.size(); }

    float m_LODBias = 1.0f;
    int32_t m_MaximumLODLevel = 0;
    float m_CrossFadeDuration = 0.5f;

private:
    struct CameraLODState
    {
        const void* camera;
        double lastUpdate;
        dynamic_array<uint8_t> masks;
        dynamic_array<float> fades;
    };
    CameraLODState* FindOrCreateState(const void* camera);

    int32_t m_ManagerIndex;
    dynamic_array<LODGroupData> m_Groups;
    std::vector<CameraLODState*> m_Cameras;
};

LODGroupManager& GetLODGroupManager();
// Manager indices in use: the length of a camera's list of managers.
int32_t GetLODGroupManagerIndexCount();
// The list of managers for a camera, indexed by manager index: the global one at 0. Further
// managers come from the terrain, which a provider may add unless flag 1 is set.
typedef void (*LODGroupManagerProvider)(const void* camera, std::vector<LODGroupManager*>& managers);
void SetLODGroupManagerProvider(LODGroupManagerProvider provider);
void GetLODGroupManagers(const void* camera, std::vector<LODGroupManager*>& managers, uint32_t flags);

// The shader fade value of a renderer with LOD mask rendererMask in a group showing groupMask
// with fade: negative for a percentage fade, positive for a cross-fade, 0 for none.
float GetLODFade(uint32_t rendererMask, uint32_t groupMask, float fade);
// Whether a renderer of the mask is drawn with its group's current mask (mask 0: not LOD-controlled).
inline bool IsLODVisible(uint32_t rendererMask, uint32_t groupMask) { return rendererMask == 0 || (rendererMask & groupMask) != 0; }
