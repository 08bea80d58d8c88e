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

// Writes down the camera messages its object receives and, on a camera, the camera events and
// its image filter's call; logs what one whole player frame brought.
struct CameraEventProbe : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CameraEventProbe);
    using CameraEvent = ZavelEngine::Camera::CameraEventCallback;
    VANTIX_FIELD(int32_t, m_Frames, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Vantix::StringRef, m_Seen, Vantix::kFieldPrivate);
    VANTIX_FIELD(CameraEvent, m_OnPreCull, Vantix::kFieldPrivate);
    VANTIX_FIELD(CameraEvent, m_OnPreRender, Vantix::kFieldPrivate);
    VANTIX_FIELD(CameraEvent, m_OnPostRender, Vantix::kFieldPrivate);

    void Start();
    void Update();
    void OnDestroy();
    void OnPreCull() { Note("OnPreCull"); }
    void OnPreRender() { Note("OnPreRender"); }
    void OnPostRender() { Note("OnPostRender"); }
    void OnRenderObject() { Note("OnRenderObject"); }
    void OnWillRenderObject();
    void OnRenderImage(Vantix::Ref<ZavelEngine::RenderTexture> source, Vantix::Ref<ZavelEngine::RenderTexture> destination);

private:
    void Note(const char* what);
};
} // namespace Game
