#include "Game/Diagnostics/PerformanceOverlay.h"

#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/SaveManager.h"
#include "Game/Core/WorkerThread.h"
#include "Game/Persistence/SaveRequests.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Services/ResidentMemory.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
void PerformanceOverlay::Awake()
{
    ComponentSingleton<PerformanceOverlay>::Construct(this);
    m_FrameTimes = System::Array<float>::New(kFrames);
    m_Wake = Vantix::New<Vantix::AutoResetEvent>(false);
    __atomic_store_n(&m_Running, true, __ATOMIC_SEQ_CST);
    m_Thread = WorkerThread::Start(Ref<System::Object>(this), kThreadName, [this]() { SampleLoop(); });
}

void PerformanceOverlay::Update() { RecordFrame(ZavelEngine::Time::get_unscaledDeltaTime()); }

void PerformanceOverlay::RecordFrame(float seconds)
{
    m_RingPosition = (m_RingPosition + 1) % kFrames;
    (*m_FrameTimes)[m_RingPosition] = seconds;
    double sum = 0.0;
    for (int32_t i = 0; i < kFrames; ++i)
        sum += (*m_FrameTimes)[i];
    m_AverageFrameTime = static_cast<float>(sum / kFrames);
}

void PerformanceOverlay::OnDestroy()
{
    if (!__atomic_exchange_n(&m_Running, false, __ATOMIC_SEQ_CST))
        return;
    m_Wake->Set();
    WorkerThread::Join(m_Thread);
    if (ComponentSingleton<PerformanceOverlay>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<PerformanceOverlay>::ClearInstance();
}

void PerformanceOverlay::SampleLoop()
{
    while (__atomic_load_n(&m_Running, __ATOMIC_SEQ_CST))
    {
        int64_t bytes = -1;
        if (!TrySampleMemory(bytes))
            bytes = -1;
        __atomic_store_n(&m_MemorySample, bytes, __ATOMIC_SEQ_CST);
        m_Wake->WaitOne(kSampleMilliseconds);
    }
}

int64_t PerformanceOverlay::GetResidentMemory() { return GetResidentMemoryBytes(); }

bool PerformanceOverlay::TrySampleMemory(int64_t& bytes)
{
    bytes = GetResidentMemory();
    return bytes >= 0;
}

StringRef PerformanceOverlay::FormatBytes(int64_t bytes)
{
    if (bytes > 1048576)
        return Vantix::Str((std::to_string(bytes / 1048576) + " MB").c_str());
    if (bytes > 1024)
        return Vantix::Str((std::to_string(bytes / 1024) + " KB").c_str());
    return Vantix::Str((std::to_string(bytes) + " B").c_str());
}

StringRef PerformanceOverlay::MemoryText(int64_t sample) { return sample < 0 ? Vantix::Str("") : FormatBytes(sample); }

ZavelEngine::Color PerformanceOverlay::FrameTimeColour(float milliseconds)
{
    if (milliseconds >= 66.666664f)
        return ZavelEngine::Color::GetRed();
    if (milliseconds >= 41.666668f)
        return ZavelEngine::Color::GetYellow();
    return ZavelEngine::Color::GetGreen();
}

ZavelEngine::Color PerformanceOverlay::MemoryColour(int64_t sample)
{
    if (sample > 469762047)
        return ZavelEngine::Color::GetRed();
    if (sample > 234881023)
        return ZavelEngine::Color::GetYellow();
    return ZavelEngine::Color::GetGreen();
}

StringRef PerformanceOverlay::RowText(int32_t row)
{
    switch (row)
    {
    case 0: return Vantix::Format("{0:F1} ms ({1:F1} fps)", FrameTimeMilliseconds(), FramesPerSecond());
    case 1:
    {
        const int64_t sample = ReadMemorySample();
        if (sample < 0)
            return nullptr;
        return Vantix::Format("{0} used of {1} MB", MemoryText(sample), ZavelEngine::SystemInfo::get_systemMemorySize());
    }
    case 2:
    {
        int64_t saved = 0;
        if (Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance(); queue.Get() != nullptr)
            saved += queue->TotalKnownSize();
        if (Ref<SaveManager> files = Singleton<SaveManager>::GetInstance(); files.Get() != nullptr)
            saved += files->GetTotalRecordedBytes();
        return saved > 0 ? Vantix::Format("Saves: {0}", FormatBytes(saved)) : StringRef();
    }
    case 3: return Vantix::Format("Screen {0} x {1}", ZavelEngine::Screen::get_width(), ZavelEngine::Screen::get_height());
    default: return nullptr;
    }
}

void PerformanceOverlay::EnsureStyles()
{
    if (m_Styles.Get() != nullptr)
        return;
    // One translucent pixel behind every row.
    Ref<ZavelEngine::Texture2D> background = ZavelEngine::Texture2D::Create(1, 1, ZavelEngine::TextureFormat::RGBA32, false);
    background->SetPixel(0, 0, backgroundColour);
    background->Apply(false);
    m_Styles = System::Array<Ref<ZavelEngine::GUIStyle>>::New(4);
    for (int32_t i = 0; i < 4; ++i)
    {
        Ref<ZavelEngine::GUIStyle> style = ZavelEngine::GUIStyle::Create();
        style->set_alignment(0); // upper left
        style->SetState(ZavelEngine::GUIStyle::kNormal, background, ZavelEngine::Color::GetWhite());
        (*m_Styles)[i] = style;
    }
}

void PerformanceOverlay::OnGUI()
{
    if (!visible)
        return;
    EnsureStyles();
    const int32_t w = ZavelEngine::Screen::get_width(), h = ZavelEngine::Screen::get_height();
    const int32_t rowHeight = h / 50;
    for (int32_t row = 0; row < 4; ++row)
    {
        StringRef text = RowText(row);
        if (text.Get() == nullptr)
            continue;
        Ref<ZavelEngine::GUIStyle> style = (*m_Styles)[row];
        style->set_fontSize(rowHeight);
        style->SetState(ZavelEngine::GUIStyle::kNormal, style->GetStateBackground(ZavelEngine::GUIStyle::kNormal), RowColour(row));
        ZavelEngine::GUI::Label(ZavelEngine::Rect(kScreenX, kScreenY + float(row * rowHeight), float(w / 4), float(rowHeight)), text, style);
    }
}

ZavelEngine::Color PerformanceOverlay::RowColour(int32_t row)
{
    return row == 0 ? FrameTimeColour(FrameTimeMilliseconds()) : MemoryColour(ReadMemorySample());
}
} // namespace Game

VANTIX_DEFINE(Game::PerformanceOverlay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PerformanceOverlay", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDestroy);
    VANTIX_METHOD(OnGUI);
    VANTIX_PROPERTY(Visible);
}
