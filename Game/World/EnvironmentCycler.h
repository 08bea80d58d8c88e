// The look of the city cycles through presets: ambient light, fog colour and distances, an
// optional blend of a renderer's materials and an optional dressing in front of the camera, each
// change a four-second transition. A message on the bus advances to the next preset.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine
{
struct Material;
struct Renderer;
struct Transform;
} // namespace ZavelEngine

namespace Game
{
using Vantix::Ref;

struct EnvironmentPreset : System::Object
{
    VANTIX_OBJECT(EnvironmentPreset);
    VANTIX_FIELD(int32_t, id) = 0;
    VANTIX_FIELD(Ref<ZavelEngine::Material>, material);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, dressing);
    VANTIX_FIELD(ZavelEngine::Color, ambient);
    VANTIX_FIELD(ZavelEngine::Color, fogColor);
    VANTIX_FIELD(float, fogStart) = 0.0f;
    VANTIX_FIELD(float, fogEnd) = 0.0f;
};

struct EnvironmentCycler : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EnvironmentCycler);
    VANTIX_FIELD(Ref<ZavelEngine::Renderer>, target);
    VANTIX_FIELD(Vantix::ListRef<Ref<EnvironmentPreset>>, presets);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, container, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, index, Vantix::kFieldNotSerialized) = -1;

    static constexpr float kTransitionSeconds = 4.0f;

    EnvironmentCycler();
    void Start();
    void OnNextEnvironment();
    bool TryGetPreset(int32_t id, Ref<EnvironmentPreset>& preset);
    void Apply(Ref<EnvironmentPreset> preset);

    // The share of a transition that began at `start` and lasts `duration` reached at `now`;
    // 1 (the end value exactly) once the end has come.
    static float Progress(float start, float duration, float now);

private:
    Vantix::Ref<Vantix::Iterator> ColorTransition(int32_t setting, ZavelEngine::Color from, ZavelEngine::Color to, float duration);
    Vantix::Ref<Vantix::Iterator> FloatTransition(int32_t setting, float from, float to, float duration);
    Vantix::Ref<Vantix::Iterator> MaterialTransition(Ref<ZavelEngine::Renderer> renderer, Ref<ZavelEngine::Material> material, float duration);
};
} // namespace Game
