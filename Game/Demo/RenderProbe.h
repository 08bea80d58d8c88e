// A behaviour that proves the managed rendering calls in the running player: it builds a quad
// from code, draws it with a material whose colour and texture it changes, renders its own
// camera into a render texture, reads the pixels back and logs the middle one of each step
// ("<prefix> <step> <r> <g> <b>", 0 to 255). Its culling group logs the quad becoming visible.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
struct RenderProbe : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RenderProbe);
    VANTIX_FIELD(int32_t, m_Frames, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CullingGroup>, m_Group, Vantix::kFieldPrivate);

    void Update();
    void OnDestroy();

private:
    void Probe();
};
} // namespace Game
