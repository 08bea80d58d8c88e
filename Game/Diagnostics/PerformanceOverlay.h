// The developer overlay's figures: the average frame time over the last 15 frames, the resident
// memory sampled once a second on a thread of its own (the main thread never calls the native
// query), the size of the save files and the screen size, each row with its text and colour.
// The rows are drawn as immediate-mode GUI labels over a translucent background while `visible`
// (the console's switch, or the console view's key).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Text/GUILayoutElement.h"
#include "Platform/Vantix/VantixThreading.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct PerformanceOverlay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PerformanceOverlay);
    VANTIX_FIELD(ZavelEngine::Color, backgroundColour) = ZavelEngine::Color(0, 0, 0, 0.6f);
    VANTIX_FIELD(bool, visible) = false;
    VANTIX_FIELD(int64_t, m_MemorySample, Vantix::kFieldPrivate) = -1; // atomic
    VANTIX_FIELD(Vantix::ArrayRef<float>, m_FrameTimes, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_RingPosition, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_AverageFrameTime, Vantix::kFieldPrivate) = 0.0f;
    VANTIX_FIELD(bool, m_Running, Vantix::kFieldPrivate) = false; // atomic
    VANTIX_FIELD(Ref<Vantix::AutoResetEvent>, m_Wake, Vantix::kFieldPrivate);
    VANTIX_FIELD(void*, m_Thread, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = nullptr;
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GUIStyle>>, m_Styles, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized);

    static constexpr int32_t kFrames = 15;
    static constexpr int32_t kSampleMilliseconds = 1000;
    static constexpr const char* kThreadName = "MemorySampler";
    static constexpr float kScreenX = 262.0f, kScreenY = 84.0f;

    void Awake();   // registers the component singleton and starts the sampler
    void Update();  // the frame ring
    void OnDestroy(); // stops the sampler and waits for it
    void OnGUI();     // the rows, while visible
    void EnsureStyles();
    void RecordFrame(float seconds);
    bool get_Visible() const { return visible; }
    void set_Visible(bool v) { visible = v; }
    float FrameTimeMilliseconds() const { return m_AverageFrameTime * 1000.0f; }
    float FramesPerSecond() const { return m_AverageFrameTime > 0.0f ? 1.0f / m_AverageFrameTime : 0.0f; }
    int64_t ReadMemorySample() const { return __atomic_load_n(&m_MemorySample, __ATOMIC_SEQ_CST); }
    // The text of a row (0: frames, 1: memory, 2: save files, 3: screen); null for a row that is
    // hidden (row 1 without a sample, row 2 without saved bytes).
    StringRef RowText(int32_t row);
    ZavelEngine::Color RowColour(int32_t row);
    void SampleLoop();

    static int64_t GetResidentMemory();
    static bool TrySampleMemory(int64_t& bytes);
    static StringRef FormatBytes(int64_t bytes);
    static StringRef MemoryText(int64_t sample);
    static ZavelEngine::Color FrameTimeColour(float milliseconds);
    static ZavelEngine::Color MemoryColour(int64_t sample);
};
} // namespace Game
