#include "Runtime/Graphics/RenderLoopHooks.h"

namespace
{
    RenderLoopHooks s_Hooks;
}

RenderLoopHooks& GetRenderLoopHooks() { return s_Hooks; }
void ResetRenderLoopHooks() { s_Hooks = RenderLoopHooks(); }
