// Scene culling of one camera's renderer lists (CameraCulling.cpp). Exposed for tests and for
// renders that fill the lists themselves.
#pragma once

#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

class BaseRenderer;
class Camera;
struct CullResults;

// The engine callback lists kCallbackRendererEmit + type (type 0..10, the renderer type codes)
// receive each culled view's visible renderers of that type: (BaseRenderer* const*, int, Camera*).
enum { kVisibleRendererTypeCount = 11 };

// Runs the range jobs over results.lists and leaves each list's visible indices, ascending.
void CullSceneLists(CullResults& results);
// The above, then the scene's visibility, the visible renderers, "OnWillRenderObject" and, with
// shadow culling, the lighting hooks.
void CompleteSceneCulling(Camera* camera, CullResults& results);
// Sends "OnWillRenderObject" to the game object of each renderer, in order, with the renderer
// scene locked against changes from the handlers.
void SendWillRenderObject(const dynamic_array<BaseRenderer*>& renderers);
// The interned id of a replacement tag name.
int GetReplacementTagID(const std::string& tag);
