/*
 * Keeps the one process-wide hook table, handed out by reference and emptied by assigning a
 * default-constructed one, and compares reflection values.
 */
#include "Runtime/Graphics/RenderLoopHooks.h"

namespace
{
    RenderLoopHooks s_Hooks;
}

RenderLoopHooks& GetRenderLoopHooks() { return s_Hooks; }
void ResetRenderLoopHooks() { s_Hooks = RenderLoopHooks(); }

// Floats are compared exactly: the default reflection's infinite extents still match themselves,
// while a NaN matches nothing.
bool operator==(const ForwardReflectionProbe& a, const ForwardReflectionProbe& b)
{
    return a.center == b.center && a.extents == b.extents && a.textureID == b.textureID && a.hdrDecode[0] == b.hdrDecode[0] &&
           a.hdrDecode[1] == b.hdrDecode[1] && a.hdrDecode[2] == b.hdrDecode[2] && a.hdrDecode[3] == b.hdrDecode[3] &&
           a.position == b.position && a.boxProjection == b.boxProjection;
}

bool operator==(const ForwardReflectionBlend& a, const ForwardReflectionBlend& b)
{
    return a.weight == b.weight && a.probes[0] == b.probes[0] && a.probes[1] == b.probes[1];
}
