/*
 * Runs colour and float tweens as coroutines on a host component. A tween value holds the end
 * points and the listeners, and its Step publishes the value for a fraction of the way.
 * TweenRunner keeps at most one routine: Start stops the previous one, then lets TweenRoutine call
 * Step until the duration has passed.
 */
#include "Managed/ZavelEngine.UI/Animation/TweenValues.h"

#include "Managed/ZavelEngine.UI/Core/UICollections.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixCoroutine.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
void ColorTweenValue::Step(float fraction) const
{
    if (m_Target.Get() == nullptr)
        return;
    Color c = Color::Lerp(m_StartColor, m_TargetColor, fraction);
    // Channels outside the mode keep their start value, so an alpha tween publishes the start
    // colour with only its alpha changing.
    if (m_TweenMode == ColorTweenChannels::RGB)
        c.a = m_StartColor.a;
    else if (m_TweenMode == ColorTweenChannels::Alpha)
    {
        c.r = m_StartColor.r;
        c.g = m_StartColor.g;
        c.b = m_StartColor.b;
    }
    m_Target->Invoke(c);
}

void ColorTweenValue::AddChangedListener(DelegateRef<void(Color)> callback)
{
    // The event is created with the first listener; until then Step has nothing to call and
    // returns.
    if (m_Target.Get() == nullptr)
        m_Target = New<ChangedEvent>();
    m_Target->AddListener(callback);
}

void FloatTweenValue::Step(float fraction) const
{
    if (m_Target.Get() == nullptr)
        return;
    m_Target->Invoke(Mathf::Lerp(m_StartValue, m_TargetValue, fraction));
}

void FloatTweenValue::AddChangedListener(DelegateRef<void(float)> callback)
{
    if (m_Target.Get() == nullptr)
        m_Target = New<ChangedEvent>();
    m_Target->AddListener(callback);
}

namespace
{
// The tween's coroutine: steps by elapsed frame time over the duration, then once with 1, so
// the last value published is exactly the target.
template<class V>
Ref<Iterator> TweenRoutine(V value)
{
    // The value is a by-value parameter, so the coroutine has its own copy after the caller's has
    // gone.
    if (!value.HasTarget())
        co_return;
    float elapsed = 0.0f;
    // A duration of 0 skips the loop, and with it the division, and goes straight to the target.
    // With 0.5 s and frames of 0.2 s the fractions are 0.4, 0.8 and 1, the last clamped from 1.2.
    while (elapsed < value.duration())
    {
        elapsed += value.ignoreTimeScale() ? Time::get_unscaledDeltaTime() : Time::get_deltaTime();
        value.Step(Mathf::Clamp01(elapsed / value.duration()));
        co_yield nullptr;
    }
    value.Step(1.0f);
}
} // namespace

template<class V>
void TweenRunner::Start(V value)
{
    if (!IsAlive(host))
    {
        Debug::LogWarning(Str("Coroutine container not configured... did you forget to call Init?"));
        return;
    }
    // Stopped before the check for an inactive host, so an older tween cannot overwrite the final
    // value published there.
    Stop();
    // An inactive object cannot run coroutines, so the target is published at once.
    if (!host->get_gameObject()->get_activeInHierarchy())
    {
        value.Step(1.0f);
        return;
    }
    Ref<Iterator> routine = TweenRoutine(value);
    running = Ref<System::Object>(reinterpret_cast<System::Object*>(routine.Get()));
    host->StartCoroutine(running);
}

void TweenRunner::Run(ColorTweenValue value) { Start(value); }
void TweenRunner::Run(FloatTweenValue value) { Start(value); }

void TweenRunner::Stop()
{
    // A dead host cannot be asked to stop anything; the reference is dropped in either case.
    if (running.Get() != nullptr && IsAlive(host))
        host->StopCoroutine(running);
    running = nullptr;
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE_STRUCT(ColorTweenValue, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ColorTweenValue") {}
VANTIX_DEFINE_STRUCT(FloatTweenValue, "ZavelEngine.UI.dll", "ZavelEngine.UI", "FloatTweenValue") {}
VANTIX_DEFINE(TweenRunner, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "TweenRunner", kTypePublic) {}
