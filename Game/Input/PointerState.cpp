#include "Game/Input/PointerState.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include <charconv>
#include <string>

#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
PointerState::PointerState() { ComponentSingleton<PointerState>::Construct(this); }

void PointerState::Refresh()
{
    // The player is a touch device: a finger on the screen is the pointer. A desktop window's
    // mouse makes no touches, so its left button counts too (with mouse emulation on, touches
    // hold that button as well).
    using ZavelEngine::Input;
    const bool mouse = Input::GetMouseButton(0);
    Record(Input::GetTouchSupported() ? Input::get_touchCount() > 0 || mouse : mouse);
}

void PointerState::Record(bool down)
{
    m_Previous = m_Current;
    m_Current = down;
}

namespace
{
// A whole decimal number with optional sign and surrounding blanks, as the class library's
// no-throw parse takes it.
bool TryParseInt32(StringRef text, int32_t& out)
{
    if (text.Get() == nullptr)
        return false;
    const std::string s = text->ToUTF8();
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return false;
    const size_t last = s.find_last_not_of(" \t\r\n");
    const char* begin = s.data() + first;
    const char* end = s.data() + last + 1;
    if (*begin == '+')
        ++begin;
    int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end)
        return false;
    out = v;
    return true;
}
} // namespace

AudioStatusReceiver::AudioStatusReceiver() { ComponentSingleton<AudioStatusReceiver>::Construct(this); }

void AudioStatusReceiver::OnStatus(StringRef text)
{
    int32_t value = 0;
    if (!TryParseInt32(text, value))
    {
        GameLog::Info(Vantix::Format("Audio status is not a number: {0}", text));
        value = 0;
    }
    GameLog::Info(Vantix::Format("Audio status: {0}", text));
    if (value == m_LastStatus)
        return;
    const AudioState mapped = value == 1 ? AudioState::Interrupted : value == 2 ? AudioState::Ducked : AudioState::Normal;
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(kStatusMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(mapped))));
    m_LastStatus = value;
}
} // namespace Game

VANTIX_DEFINE(Game::PointerState, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PointerState", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AudioStatusReceiver, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AudioStatusReceiver", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnStatus);
}
