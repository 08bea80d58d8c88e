// The small records the UI animates with (a colour fade, a float fade) and the runner that steps
// one of them over frames from a coroutine on a host component. A record only computes the value
// for a fraction and raises its changed event; the runner keeps the elapsed time.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Managed/ZavelEngine/Math/Color.h"

namespace ZavelEngine::UI
{
// Which channels of a colour tween move: all, red-green-blue only, or alpha only.
enum class ColorTweenChannels : int32_t
{
    All = 0,
    RGB = 1,
    Alpha = 2,
};

struct ColorTweenValue
{
    VANTIX_STRUCT(ColorTweenValue);
    using ChangedEvent = Events::SerializedEventT<Color>;
    VANTIX_FIELD(Ref<ChangedEvent>, m_Target); // shared by every copy made after a listener was added
    VANTIX_FIELD(Color, m_StartColor);
    VANTIX_FIELD(Color, m_TargetColor);
    VANTIX_FIELD(ColorTweenChannels, m_TweenMode) = ColorTweenChannels::All;
    VANTIX_FIELD(float, m_Duration) = 0;
    VANTIX_FIELD(bool, m_IgnoreTimeScale) = false;

    Color GetStartColor() const { return m_StartColor; }
    void SetStartColor(Color c) { m_StartColor = c; }
    Color GetTargetColor() const { return m_TargetColor; }
    void SetTargetColor(Color c) { m_TargetColor = c; }
    ColorTweenChannels GetChannels() const { return m_TweenMode; }
    void SetChannels(ColorTweenChannels c) { m_TweenMode = c; }
    float GetDuration() const { return m_Duration; }
    void SetDuration(float d) { m_Duration = d; }
    bool GetIgnoreTimeScale() const { return m_IgnoreTimeScale; }
    void SetIgnoreTimeScale(bool v) { m_IgnoreTimeScale = v; }
    // The plain pair of the same two fields.
    float duration() const { return m_Duration; }
    bool ignoreTimeScale() const { return m_IgnoreTimeScale; }

    void Step(float fraction) const;
    void AddChangedListener(Vantix::DelegateRef<void(Color)> callback);
    bool HasTarget() const { return m_Target.Get() != nullptr; }
};

struct FloatTweenValue
{
    VANTIX_STRUCT(FloatTweenValue);
    using ChangedEvent = Events::SerializedEventT<float>;
    VANTIX_FIELD(Ref<ChangedEvent>, m_Target);
    VANTIX_FIELD(float, m_StartValue) = 0;
    VANTIX_FIELD(float, m_TargetValue) = 0;
    VANTIX_FIELD(float, m_Duration) = 0;
    VANTIX_FIELD(bool, m_IgnoreTimeScale) = false;

    float GetStartValue() const { return m_StartValue; }
    void SetStartValue(float v) { m_StartValue = v; }
    float GetTargetValue() const { return m_TargetValue; }
    void SetTargetValue(float v) { m_TargetValue = v; }
    float GetDuration() const { return m_Duration; }
    void SetDuration(float d) { m_Duration = d; }
    bool GetIgnoreTimeScale() const { return m_IgnoreTimeScale; }
    void SetIgnoreTimeScale(bool v) { m_IgnoreTimeScale = v; }
    float duration() const { return m_Duration; }
    bool ignoreTimeScale() const { return m_IgnoreTimeScale; }

    void Step(float fraction) const;
    void AddChangedListener(Vantix::DelegateRef<void(float)> callback);
    bool HasTarget() const { return m_Target.Get() != nullptr; }
};

// Runs one tween at a time on its host: starting another stops the running one. A host whose
// object is inactive gets the end value at once.
struct TweenRunner : System::Object
{
    VANTIX_OBJECT(TweenRunner);
    VANTIX_FIELD(Ref<CodeBehaviour>, host, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, running, Vantix::kFieldPrivate);

    void Bind(Ref<CodeBehaviour> coroutineHost) { host = coroutineHost; }
    void Run(ColorTweenValue value);
    void Run(FloatTweenValue value);
    void Stop();

private:
    template<class V>
    void Start(V value);
};
} // namespace ZavelEngine::UI

VANTIX_ENUM(ZavelEngine::UI::ColorTweenChannels, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ColorTweenChannels", All, RGB, Alpha);
