/*
 * Moves the scene's lighting, fog, materials and camera dressing from one preset to the next.
 * Start places a container in front of the main camera and picks a random position in the list;
 * each OnNextEnvironment steps that position and hands the preset to Apply. Apply swaps the
 * dressing at once and starts one coroutine per value, which share Progress for their timing and
 * write the exact end value last.
 */
#include "Game/World/EnvironmentCycler.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
namespace
{
// Tells a shared transition which render setting to write: the first two go with WriteColor, the
// last two with WriteFloat. Each writer treats a value other than its first as its second, so the
// kinds must not be mixed.
enum Setting : int32_t
{
    kAmbient,
    kFogColor,
    kFogStart,
    kFogEnd,
};

void WriteColor(int32_t setting, ZavelEngine::Color c)
{
    if (setting == kAmbient)
        ZavelEngine::RenderSettings::set_ambientLight(c);
    else
        ZavelEngine::RenderSettings::set_fogColor(c);
}

void WriteFloat(int32_t setting, float v)
{
    if (setting == kFogStart)
        ZavelEngine::RenderSettings::set_fogStartDistance(v);
    else
        ZavelEngine::RenderSettings::set_fogEndDistance(v);
}
} // namespace

EnvironmentCycler::EnvironmentCycler() { presets = Vantix::New<Vantix::List<Ref<EnvironmentPreset>>>(); }

void EnvironmentCycler::Start()
{
    Ref<ZavelEngine::GameObject> holder = ZavelEngine::GameObject::Create();
    container = holder->get_transform();
    container->SetParent(get_transform(), true);
    Ref<ZavelEngine::Camera> camera = ZavelEngine::Camera::get_main();
    // The screen's centre, 3 units beyond the near plane: a 1920 by 1080 view with a near plane of
    // 0.3 gives the point (960, 540, 3.3). The camera is read only here, so later camera moves
    // reach the container only through its parent.
    container->set_position(camera->ScreenToWorldPoint(ZavelEngine::Vector3(static_cast<float>(camera->get_pixelWidth() / 2),
                                                                            static_cast<float>(camera->get_pixelHeight() / 2),
                                                                            camera->get_nearClipPlane() + 3.0f)));
    container->set_rotation(camera->get_transform()->get_rotation());
    // Only the position is drawn and nothing is applied, so the first message shows the preset
    // after it: with 5 presets and a draw of 4, that is preset 0.
    index = ZavelEngine::Random::RandomRangeInt(0, presets->Count());
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
}

void EnvironmentCycler::OnNextEnvironment()
{
    if (presets->Count() == 0)
        return;
    // Adding the count before the second remainder keeps the result in range even for a negative
    // index. With 3 presets, 2 wraps to 0, and the initial -1 also leads to 0.
    index = ((index + 1) % presets->Count() + presets->Count()) % presets->Count();
    Apply(presets->At(index));
}

// The first preset with the id wins; when there is none, `preset` is left untouched.
bool EnvironmentCycler::TryGetPreset(int32_t id, Ref<EnvironmentPreset>& preset)
{
    for (Ref<EnvironmentPreset> p : *presets)
        if (p->id == id)
        {
            preset = p;
            return true;
        }
    return false;
}

float EnvironmentCycler::Progress(float start, float duration, float now)
{
    // A zero or negative duration counts as finished, which also keeps the division below from
    // dividing by zero. With start 10 and duration 4, time 11 gives 0.25 and time 14 gives 1.
    if (now >= start + duration || !(duration > 0.0f))
        return 1.0f;
    return (now - start) / duration;
}

void EnvironmentCycler::Apply(Ref<EnvironmentPreset> preset)
{
    if (ZavelEngine::Object::OperatorBool(preset->material) && ZavelEngine::Object::OperatorBool(target))
        StartCoroutine(MaterialTransition(target, preset->material, kTransitionSeconds));
    if (ZavelEngine::Object::OperatorBool(container))
    {
        // Destroy takes effect only at the end of the frame, so the child count and indexes hold
        // still during the loop. The new dressing is added afterwards and so is not caught by it.
        for (int32_t i = 0; i < container->get_childCount(); ++i)
            ZavelEngine::Object::Destroy(container->GetChild(i)->get_gameObject(), 0.0f);
        if (ZavelEngine::Object::OperatorBool(preset->dressing))
        {
            Ref<ZavelEngine::GameObject> made = ScenePlacement::InstantiateInScene(ScenePlacement::SceneOf(get_gameObject()), preset->dressing->get_gameObject());
            made->get_transform()->SetParent(container, false);
        }
    }
    // The current settings are read here as starting values, so each change sets out from what is
    // on screen.
    StartCoroutine(ColorTransition(kAmbient, ZavelEngine::RenderSettings::get_ambientLight(), preset->ambient, kTransitionSeconds));
    StartCoroutine(ColorTransition(kFogColor, ZavelEngine::RenderSettings::get_fogColor(), preset->fogColor, kTransitionSeconds));
    StartCoroutine(FloatTransition(kFogStart, ZavelEngine::RenderSettings::get_fogStartDistance(), preset->fogStart, kTransitionSeconds));
    StartCoroutine(FloatTransition(kFogEnd, ZavelEngine::RenderSettings::get_fogEndDistance(), preset->fogEnd, kTransitionSeconds));
}

Vantix::Ref<Vantix::Iterator> EnvironmentCycler::ColorTransition(int32_t setting, ZavelEngine::Color from, ZavelEngine::Color to, float duration)
{
    const float start = ZavelEngine::Time::get_time();
    for (float t; (t = Progress(start, duration, ZavelEngine::Time::get_time())) < 1.0f;)
    {
        WriteColor(setting, ZavelEngine::Color::Lerp(from, to, t));
        co_yield nullptr;
    }
    WriteColor(setting, to);
}

Vantix::Ref<Vantix::Iterator> EnvironmentCycler::FloatTransition(int32_t setting, float from, float to, float duration)
{
    const float start = ZavelEngine::Time::get_time();
    for (float t; (t = Progress(start, duration, ZavelEngine::Time::get_time())) < 1.0f;)
    {
        WriteFloat(setting, from + t * (to - from));
        co_yield nullptr;
    }
    WriteFloat(setting, to);
}

Vantix::Ref<Vantix::Iterator> EnvironmentCycler::MaterialTransition(Ref<ZavelEngine::Renderer> renderer, Ref<ZavelEngine::Material> material,
                                                                    float duration)
{
    const float start = ZavelEngine::Time::get_time();
    for (float t; (t = Progress(start, duration, ZavelEngine::Time::get_time())) < 1.0f;)
    {
        for (Ref<ZavelEngine::Material> slot : *renderer->get_materials())
            slot->Lerp(slot, material, t);
        co_yield nullptr;
    }
    // The blend only altered the slots' own materials; now every slot gets the preset's material
    // itself. The array is a copy, so it has to be set back on the renderer to count.
    Vantix::ArrayRef<Ref<ZavelEngine::Material>> slots = renderer->get_materials();
    for (int32_t i = 0; i < slots->Length(); ++i)
        (*slots)[i] = material;
    renderer->set_materials(slots);
}
} // namespace Game

VANTIX_DEFINE(Game::EnvironmentPreset, System::Object, "Assembly-CSharp.dll", "Game", "EnvironmentPreset", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::EnvironmentCycler, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EnvironmentCycler", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(OnNextEnvironment);
}
