// The input field the game's code reaches until the UI library has its own: it holds its text
// within a character limit and raises its event when the text changes. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"

namespace ZavelEngine::UI
{
using Vantix::Ref;
using Vantix::StringRef;

struct InputField : CodeBehaviour
{
    VANTIX_OBJECT(InputField);
    VANTIX_FIELD(StringRef, m_Text, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_CharacterLimit, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD((Ref<Events::SerializedEventT<StringRef>>), m_OnValueChanged, Vantix::kFieldPrivate);
    InputField();
    // Never null. Text longer than a non-zero character limit is cut to the limit.
    StringRef get_text() const;
    void set_text(StringRef value);
    // 0 means unlimited; a negative limit counts as 0. Lowering it cuts the current text.
    int32_t get_characterLimit() const { return m_CharacterLimit; }
    void set_characterLimit(int32_t value);
    Ref<Events::SerializedEventT<StringRef>> get_onValueChanged() const { return m_OnValueChanged; }
};

struct ScrollRect : CodeBehaviour
{
    VANTIX_OBJECT(ScrollRect);
    static constexpr float kDefaultDecelerationRate = 0.135f;
    VANTIX_FIELD(float, m_DecelerationRate, Vantix::kFieldPrivate) = kDefaultDecelerationRate;
    float get_decelerationRate() const { return m_DecelerationRate; }
    void set_decelerationRate(float value) { m_DecelerationRate = value; }
};
} // namespace ZavelEngine::UI
