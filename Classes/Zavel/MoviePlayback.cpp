#include "Classes/Zavel/MoviePlayback.h"

#include "Classes/Zavel/MovieTextureCache.h"
#include "Classes/Zavel/MovieVideoSource.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"

namespace
{
std::unique_ptr<MoviePlayback>& CurrentSlot()
{
    static std::unique_ptr<MoviePlayback> s_Current;
    return s_Current;
}
}

bool MoviePlayback::Play(const std::string& url, int scalingMode, bool cancelOnTouch, std::function<double()> clock)
{
    std::unique_ptr<MoviePlayback>& slot = CurrentSlot();
    if (slot && !slot->IsFinished())
        return false;
    slot.reset(new MoviePlayback(MovieUrlFromPath(url), scalingMode, cancelOnTouch, std::move(clock)));
    MoviePlayback* playback = slot.get();
    UIApplication::Shared().PerformOnNextPass([playback] {
        if (CurrentSlot().get() == playback && !playback->IsFinished())
            playback->Load();
    });
    return true;
}

MoviePlayback* MoviePlayback::Current() { return CurrentSlot().get(); }

void MoviePlayback::StopCurrent()
{
    if (CurrentSlot())
        CurrentSlot()->Finish();
}

MoviePlayback::MoviePlayback(const std::string& url, int scalingMode, bool cancelOnTouch, std::function<double()> clock)
    : m_Playback(url, scalingMode, cancelOnTouch), m_Clock(std::move(clock))
{
}

MoviePlayback::~MoviePlayback()
{
    if (m_Link)
        m_Link->Invalidate();
    m_Player.UnloadPlayer();
}

void MoviePlayback::Load()
{
    if (m_Loaded || m_Finished)
        return;
    m_Loaded = true;
    InstallGfxVideoTextureCache();
    auto source = std::make_unique<MovieVideoSource>(m_Playback.GetUrl(), m_Clock);
    m_Source = source.get();
    m_Player.LoadVideo(m_Playback.GetUrl(), std::move(source));
    // The file opened at once: the asset's keys and the item are known now.
    m_Player.OnAssetLoaded();
    if (!m_Finished)
        m_Player.OnItemStatus(1);
    if (m_Finished)
        return;
    m_Link.reset(new DisplayLink([this] { Update(); }));
    m_Link->SetRefreshRate(UIScreen::MainScreen().maximumFramesPerSecond);
    m_Link->AddToRunLoop(UIApplication::Shared());
}

void MoviePlayback::OnPlayerReady()
{
    double width = 0, height = 0;
    m_Player.GetVideoSize(width, height);
    // The screen is portrait in points; a movie plays in landscape.
    const CGRect bounds = UIScreen::MainScreen().bounds;
    const double screenW = std::max(bounds.size.width, bounds.size.height);
    const double screenH = std::min(bounds.size.width, bounds.size.height);
    m_Playback.OnNaturalSize(width, height, screenW, screenH);
    if (!m_Player.PlayToTexture() && !m_Finished)
        Finish();
}

void MoviePlayback::OnPlayerError(const std::string* error)
{
    m_Error = error ? *error : std::string("the movie cannot be played");
    Finish();
}

void MoviePlayback::Update()
{
    if (!m_Loaded)
        Load();
    if (m_Finished || !m_Source)
        return;
    m_Texture = m_Player.CurFrameTexture();
    if (m_Source->TakeReachedEnd())
        m_Player.OnItemDidReachEnd();
}

void MoviePlayback::Finish()
{
    if (m_Finished)
        return;
    m_Finished = true;
    if (m_Link)
        m_Link->SetPaused(true);
    m_Texture = 0;
    m_Playback.Finish();
    // The player may be inside a call of ours: it is dropped on the next pass, with us.
    MoviePlayback* self = this;
    UIApplication::Shared().PerformOnNextPass([self] {
        if (CurrentSlot().get() == self)
            CurrentSlot().reset();
    });
}
