// Scene culling of one camera's renderer lists (CameraCulling.cpp). Exposed for tests and for
// renders that fill the lists themselves.
#pragma once

#include <string>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"

class BaseRenderer;
class Camera;
struct CullResults;

// The engine callback lists kCallbackRendererEmit + type (type 0..10, the renderer type codes)
// receive each culled view's visible renderers of that type: (BaseRenderer* const*, int, Camera*).
enum { kVisibleRendererTypeCount = 11 };

// The job records of one camera's scene culling: one per renderer list, alive until the scene
// culling fence completes.
struct SceneCullingData
{
    struct ListJob
    {
        const CullingList* list = nullptr;
        const CullingParameters* params = nullptr;
        int32_t* output = nullptr;
        JobRange ranges[kMaxJobRanges];
        int rangeCount = 0;
        int kept[kMaxJobRanges] = {};
        int total = 0;
    };
    ListJob lists[kCullListCount];
};
// Schedules, after `waitFor`, the range jobs of every non-empty list (ranges of at least 256
// nodes; a combine step per list packs the kept indices in order) into one fence.
void ScheduleSceneCullingJobs(JobFence& sceneCullingFence, const JobFence& waitFor, CullResults& results, SceneCullingData& data);
// Waits for them and trims each list's visible indices to what was kept.
void CompleteSceneCullingJobs(JobFence& sceneCullingFence, CullResults& results, const SceneCullingData& data);
// Both: each list's visible indices, ascending.
void CullSceneLists(CullResults& results);
// The above, then the scene's visibility, the visible renderers, "OnWillRenderObject" and, with
// shadow culling, the lighting hooks.
void CompleteSceneCulling(Camera* camera, CullResults& results);
// Sends "OnWillRenderObject" to the game object of each renderer, in order, with the renderer
// scene locked against changes from the handlers.
void SendWillRenderObject(const dynamic_array<BaseRenderer*>& renderers);
// The interned id of a replacement tag name.
int GetReplacementTagID(const std::string& tag);
