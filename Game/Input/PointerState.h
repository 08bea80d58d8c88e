// The pointer as the game's screens read it: one sample a frame of whether the screen is held,
// with press and release edges between two samples; and the receiver of the native audio status,
// which announces each change of status on the message bus.
#pragma once

#include <cstdint>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixEnum.h"

namespace Game
{
using Vantix::StringRef;

struct PointerState : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PointerState);
    VANTIX_FIELD(bool, m_Previous, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_Current, Vantix::kFieldPrivate) = false;

    PointerState();

    void Update() { Refresh(); }
    // Samples whether a finger is on the screen or the left mouse button is held.
    void Refresh();
    // Takes one sample; the edges compare it with the one before.
    void Record(bool down);
    bool WasPressedThisFrame() const { return m_Current && !m_Previous; }
    bool WasReleasedThisFrame() const { return m_Previous && !m_Current; }
    bool IsDown() const { return m_Current; }
};

// The audio states the bus carries: 0 lets the music play, 1 and 2 pause it.
enum class AudioState : int32_t
{
    Normal,
    Interrupted,
    Ducked,
};

struct AudioStatusReceiver : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AudioStatusReceiver);
    VANTIX_FIELD(int32_t, m_LastStatus, Vantix::kFieldPrivate) = 0;

    static constexpr const char* kStatusMessage = "OnAudioStatusChanged";

    AudioStatusReceiver();

    // Called by the native side by message with the status as decimal text.
    void OnStatus(StringRef text);
    static bool IsSupported() { return false; }
    int32_t GetLastStatus() const { return m_LastStatus; }
};
} // namespace Game

VANTIX_ENUM(Game::AudioState, "Assembly-CSharp.dll", "Game", "AudioState", Normal, Interrupted, Ducked);
