// Passes that draw the visible objects with shaders other than the forward loop picks: the depth
// pass (every object that is not transparent, with the shadow-caster pass of its shader or of a
// replacement shader) and the replacement pass (every object with the replacement shader's
// sub-shader that matches its tag). Entries are sorted by a packed key, ties by entry order.
//
// A pass is collected and scheduled at once: its sort runs as a job and it keeps a copy of the
// global shader state (keywords and properties) of that moment; drawing waits for the sort and
// draws with the copy, so global changes made in between reach only later passes.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Core/Containers/dynamic_array.h"

class Camera;
class Shader;
struct CullResults;

// Draws every material slot of the visible renderers through their render nodes and the draw
// batcher; returns the number of draws submitted. With breakBatches every object is its own batch.
int RenderSceneDepthPass(Camera& camera, const CullResults& cull, Shader* replacement, int replacementTagID, bool breakBatches = false);
// Draws the listed slots only.
int RenderSceneDepthPass(Camera& camera, const dynamic_array<DrawCandidate>& objects, Shader* replacement, int replacementTagID,
                         bool breakBatches = false);
int RenderSceneShaderReplacement(Camera& camera, const CullResults& cull, Shader* replacement, const std::string& tag);

// The two halves of the calls above. A scheduled pass lives in temporary job memory until
// DrawScheduledScenePass draws and frees it; every scheduled pass is drawn, in the same frame.
class ScheduledScenePass;
ScheduledScenePass* ScheduleSceneDepthPass(Camera& camera, const CullResults& cull, Shader* replacement, int replacementTagID,
                                           bool breakBatches = false);
// Null when there is nothing to draw with.
ScheduledScenePass* ScheduleSceneShaderReplacement(Camera& camera, const CullResults& cull, Shader* replacement, const std::string& tag);
// Returns the number of draws submitted (0 for a null pass).
int DrawScheduledScenePass(ScheduledScenePass* pass);

// The listed slots only.
int RenderSceneShaderReplacement(Camera& camera, const dynamic_array<DrawCandidate>& objects, Shader* replacement, const std::string& tag);

// The depth pass's sort key: static-batch value, depth bucket and material bits packed so that
// one unsigned comparison orders the entries.
uint32_t DepthPassSortKey(int subShader, int staticBatchIndex, float cameraDepth, int32_t materialID);
