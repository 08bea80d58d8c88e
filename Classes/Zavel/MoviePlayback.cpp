/*
 * Runs one movie from request to removal, with the single instance held in a static slot. Play
 * fills the slot and leaves Load to the next run-loop pass; Load hands a source to the player,
 * steps the player through its ready callbacks and starts the display link, whose ticks call
 * Update. Input passes through m_Controls and comes back as actions for Apply. Every ending goes
 * through Finish, which stops things at once but leaves deletion to a later pass, so callbacks
 * still on the stack keep a live object.
 */
#include "Classes/Zavel/MoviePlayback.h"

#include "Classes/Zavel/MovieTextureCache.h"
#include "Classes/Zavel/MovieVideoSource.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIViews.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

#include <algorithm>
#include <cmath>

namespace
{
std::unique_ptr<MoviePlayback>& CurrentSlot()
{
    static std::unique_ptr<MoviePlayback> s_Current;
    return s_Current;
}
}

bool MoviePlayback::Play(const std::string& url, int scalingMode, bool cancelOnTouch, std::function<double()> clock,
                         int controlMode)
{
    std::unique_ptr<MoviePlayback>& slot = CurrentSlot();
    // A finished playback may still sit in the slot awaiting removal; it does not block a new one,
    // and the reset below destroys it.
    if (slot && !slot->IsFinished())
        return false;
    slot.reset(new MoviePlayback(MovieUrlFromPath(url), scalingMode, cancelOnTouch, std::move(clock), controlMode));
    MoviePlayback* playback = slot.get();
    UIApplication::Shared().PerformOnNextPass([playback] {
        // The pointer is compared before it is used, because the playback may have been replaced
        // or deleted before this pass runs.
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

bool MoviePlayback::CatchTouch(int phase, double u, double v)
{
    MoviePlayback* playback = CurrentSlot().get();
    return playback != nullptr && !playback->IsFinished() && playback->CatchPointer(phase, u, v);
}

bool MoviePlayback::CatchKey(int sdlKey)
{
    MoviePlayback* playback = CurrentSlot().get();
    if (playback == nullptr || playback->IsFinished())
        return false;
    return playback->Apply(playback->m_Controls.Key(sdlKey, playback->GetPosition(), playback->m_Player.GetDurationSeconds()));
}

void MoviePlayback::TargetSize(int& width, int& height) const
{
    // The size last drawn is preferred, since that is where the user sees the controls.
    width = m_TargetWidth;
    height = m_TargetHeight;
    if (width > 0 && height > 0)
        return;
    // Not drawn yet: the screen in pixels, turned the way a movie plays.
    const UIScreen& screen = UIScreen::MainScreen();
    const double w = screen.bounds.size.width * screen.scale, h = screen.bounds.size.height * screen.scale;
    width = std::max(1, int(std::max(w, h)));
    height = std::max(1, int(std::min(w, h)));
}

bool MoviePlayback::CatchPointer(int phase, double u, double v)
{
    int width = 0, height = 0;
    TargetSize(width, height);
    // Fractions become pixels of that target: u = 0.5 on a width of 1280 gives x = 640.
    const int x = int(std::floor(std::clamp(u, 0.0, 1.0) * width)), y = int(std::floor(std::clamp(v, 0.0, 1.0) * height));
    const double duration = m_Player.GetDurationSeconds();
    const bool cancelOnTouch = m_Playback.HasCancelView();
    MovieControlAction action;
    switch (phase)
    {
        case UITouch::kBegan: action = m_Controls.Press(x, y, width, height, GetPosition(), duration); break;
        case UITouch::kMoved: action = m_Controls.Move(x, y, width, height, duration); break;
        case UITouch::kEnded: action = m_Controls.Release(x, y, width, height, duration, cancelOnTouch); break;
        case UITouch::kCancelled: action = m_Controls.Release(-1, -1, width, height, duration, false); break;
        default: break;
    }
    // An untaken kDone is a touch on the movie itself, and goes through m_Playback, which decides
    // whether it ends. The Done button's kDone is taken, so it falls through to Apply and finishes
    // directly.
    if (action.kind == MovieControlAction::kDone && !action.taken && cancelOnTouch)
    {
        OnTouchEnded();
        return true;
    }
    // A cancel-on-touch playback swallows every touch, as its cancel view does.
    return Apply(action) || cancelOnTouch;
}

bool MoviePlayback::Apply(const MovieControlAction& action)
{
    switch (action.kind)
    {
        case MovieControlAction::kTogglePlay: TogglePlay(); break;
        case MovieControlAction::kSeek: SeekTo(action.seconds); break;
        case MovieControlAction::kDone: Finish(); break;
        default: break;
    }
    return action.taken;
}

void MoviePlayback::TogglePlay()
{
    if (m_Finished)
        return;
    if (m_Player.IsPlaying())
        m_Player.Pause();
    else
    {
        // Play at the end starts the movie again.
        if (m_Player.GetDurationSeconds() > 0 && GetPosition() >= m_Player.GetDurationSeconds())
            SeekTo(0.0);
        m_Player.Resume();
    }
    // The sound pauses and resumes with the picture, not a frame later.
    if (m_Source != nullptr)
        m_Sound.Update(GetPosition(), m_Player.IsPlaying(), m_Source->GetAudioVolume());
}

void MoviePlayback::SeekTo(double seconds)
{
    if (m_Finished || !m_Player.ReadyToPlay() || !std::isfinite(seconds))
        return;
    const double duration = m_Player.GetDurationSeconds();
    // The inner max keeps the upper bound from falling below the lower one, which clamp does not
    // allow.
    const double target = std::clamp(seconds, 0.0, std::max(duration, 0.0));
    // Counted in millionths of a second: 2.5 seconds becomes 2500000 over 1000000.
    m_Player.SeekToTimestamp(MediaTime::Make(int64_t(std::llround(target * 1e6)), 1000000));
    // The frame at the new time, even while paused.
    m_Texture = m_Player.CurFrameTexture();
    // Follows the position the source reports after the seek, not the requested one, to stay with
    // the picture.
    m_Sound.Seek(GetPosition());
}

double MoviePlayback::GetPosition() const { return m_Source != nullptr ? m_Source->GetCurrentTime().Seconds() : 0.0; }

MoviePlayback::MoviePlayback(const std::string& url, int scalingMode, bool cancelOnTouch, std::function<double()> clock,
                             int controlMode)
    : m_Playback(url, scalingMode, cancelOnTouch), m_Clock(std::move(clock)), m_Controls(controlMode)
{
}

MoviePlayback::~MoviePlayback()
{
    // The link's callback holds a bare pointer to this object, so it is cut off before the player
    // is unloaded.
    if (m_Link)
        m_Link->Invalidate();
    m_Player.UnloadPlayer();
}

void MoviePlayback::Load()
{
    if (m_Loaded || m_Finished)
        return;
    // Set before any work, so a later call from Update or the scheduled pass cannot load twice.
    m_Loaded = true;
    InstallGfxVideoTextureCache();
    auto source = std::make_unique<MovieVideoSource>(m_Playback.GetUrl(), m_Clock);
    // Taken before the move below gives ownership to the player; this pointer must not be used
    // once the player has dropped the source.
    m_Source = source.get();
    m_Player.LoadVideo(m_Playback.GetUrl(), std::move(source));
    // The file opened at once: the asset's keys and the item are known now.
    m_Player.OnAssetLoaded();
    // Each player step can report an error or fail to start, which ends in Finish, so m_Finished
    // is checked again after both. A finished playback gets no display link.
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
    // Longer side as width: bounds of 375 x 667 points become 667 x 375.
    const double screenW = std::max(bounds.size.width, bounds.size.height);
    const double screenH = std::min(bounds.size.width, bounds.size.height);
    m_Playback.OnNaturalSize(width, height, screenW, screenH);
    if (!m_Player.PlayToTexture())
    {
        // The player may already have reported the failure and finished this playback on its way
        // out.
        if (!m_Finished)
            Finish();
        return;
    }
    // A movie without sound, or a game without audio output, plays silent.
    std::string ignored;
    if (m_Source != nullptr)
        m_Sound.Start(m_Source->GetPath(), m_Source->GetAudioVolume(), ignored);
}

void MoviePlayback::OnPlayerError(const std::string* error)
{
    // Stored before finishing, so GetError has the text as soon as IsFinished is true. A null
    // error gets a general message.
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
    // Checked before the end of the movie, so an error wins when both show up in the same frame.
    if (const std::string& cut = m_Source->GetReadError(); !cut.empty())
    {
        // A damaged or cut movie is a failure, not a normal end.
        const std::string error = cut;
        OnPlayerError(&error);
        return;
    }
    m_Sound.Update(m_Source->GetCurrentTime().Seconds(), m_Player.IsPlaying(), m_Source->GetAudioVolume());
    if (m_Source->TakeReachedEnd())
        m_Player.OnItemDidReachEnd();
}

void MoviePlayback::Finish()
{
    if (m_Finished)
        return;
    // Set first, so any call that comes back here while the rest shuts down returns at once.
    m_Finished = true;
    if (m_Link)
        m_Link->SetPaused(true);
    m_Texture = 0;
    m_Sound.Stop();
    m_Playback.Finish();
    // The player may be inside a call of ours: it is dropped on the next pass, with us.
    MoviePlayback* self = this;
    UIApplication::Shared().PerformOnNextPass([self] {
        // Compares addresses without touching the object, so a playback that Play has put in the
        // slot meanwhile is left alone.
        if (CurrentSlot().get() == self)
            CurrentSlot().reset();
    });
}

bool LayoutMovieFrame(int frameWidth, int frameHeight, int targetWidth, int targetHeight, int scalingMode,
                      MovieFrameLayout& layout)
{
    layout = MovieFrameLayout();
    if (frameWidth <= 0 || frameHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return false;
    const double sx = double(targetWidth) / frameWidth, sy = double(targetHeight) / frameHeight;
    if (scalingMode == kMovieScalingAspectFill)
    {
        // The larger scale covers the target and the excess is cropped evenly: 1920 x 1080 on 1024
        // x 768 scales by 0.711, showing 1440 x 1080 from srcX 240.
        const double scale = std::max(sx, sy);
        layout.srcWidth = std::clamp(int(std::lround(targetWidth / scale)), 1, frameWidth);
        layout.srcHeight = std::clamp(int(std::lround(targetHeight / scale)), 1, frameHeight);
        layout.srcX = (frameWidth - layout.srcWidth) / 2;
        layout.srcY = (frameHeight - layout.srcHeight) / 2;
        layout.dstWidth = targetWidth;
        layout.dstHeight = targetHeight;
        return true;
    }
    // The smaller scale fits the whole frame: 1920 x 1080 on 1024 x 768 becomes 1024 x 576 with
    // dstY 96. The clamps keep a very thin frame at least one pixel thick.
    const double scale = std::min(sx, sy);
    layout.srcWidth = frameWidth;
    layout.srcHeight = frameHeight;
    layout.dstWidth = std::clamp(int(std::lround(frameWidth * scale)), 1, targetWidth);
    layout.dstHeight = std::clamp(int(std::lround(frameHeight * scale)), 1, targetHeight);
    layout.dstX = (targetWidth - layout.dstWidth) / 2;
    layout.dstY = (targetHeight - layout.dstHeight) / 2;
    return true;
}

bool MoviePlayback::DrawFrame(GfxDevice& device, int targetWidth, int targetHeight) const
{
    GfxDeviceGLES* gles = dynamic_cast<GfxDeviceGLES*>(&device);
    double width = 0, height = 0;
    m_Player.GetVideoSize(width, height);
    MovieFrameLayout layout;
    if (gles == nullptr || m_Texture == 0 ||
        !LayoutMovieFrame(int(width), int(height), targetWidth, targetHeight, m_Playback.GetScalingMode(), layout))
        return false;
    const float black[4] = {0, 0, 0, 1};
    // A scissor left on would limit the clear and leave old pixels in the bars.
    device.DisableScissor();
    device.SetViewport(RectInt{0, 0, targetWidth, targetHeight});
    device.Clear(kGfxClearColor, black, 1.0f, 0);
    // The frame's top row is its first: the blit reads it upside down onto the viewport.
    const RectInt viewport{layout.dstX, layout.dstY, layout.dstWidth, layout.dstHeight};
    // Starts at the region's lower edge with a negative height: for srcY 0 and 1080 rows it reads
    // from 1080 back to 0.
    if (!gles->BlitTextureRegion(int(m_Texture), int(width), int(height), layout.srcX, layout.srcY + layout.srcHeight,
                                 layout.srcWidth, -layout.srcHeight, viewport))
        return false;
    // Remembered for TargetSize, so the next touch is tested against the layout drawn here. The
    // fields are mutable because drawing is const.
    m_TargetWidth = targetWidth;
    m_TargetHeight = targetHeight;
    device.SetViewport(RectInt{0, 0, targetWidth, targetHeight});
    m_Controls.Draw(device, targetWidth, targetHeight, GetPosition(), m_Player.GetDurationSeconds(), m_Player.IsPlaying());
    return true;
}
