/*
 * Takes a video source from loading to playback and serves its current frame as a texture; a
 * separate class holds the engine paused while a movie runs. After a load, the asset and item
 * callbacks must both succeed, in either order, before any play call is accepted. Playing to a
 * texture also opens a reader, and the texture call then pulls samples to keep up with the
 * source's clock. The audio-route flag and the engine control are shared by all instances.
 */
#include "Classes/Zavel/VideoPlayer.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "Classes/Zavel/CVTextureCache.h"
#include "Runtime/Player/EngineEntryPoints.h"

const char* const kVideoGravityAspect = "AVLayerVideoGravityResizeAspect";
const char* const kVideoGravityAspectFill = "AVLayerVideoGravityResizeAspectFill";

namespace
{
// Stays set until a CurFrameTexture call finds its source at rate 0 and restarts it; that one call
// clears it for every player.
bool s_AudioRouteChanged = false;

VideoEngineControl& EngineControl()
{
    static VideoEngineControl s_Control = {&SetEnginePaused, &IsEnginePaused};
    return s_Control;
}
}

bool CheckScalingModeAspectFill(double videoWidth, double videoHeight, double screenWidth, double screenHeight)
{
    if (videoHeight <= 0 || screenHeight <= 0 || screenWidth <= 0)
        return false;
    const double v = videoWidth / videoHeight;
    const double s = screenWidth / screenHeight;
    return videoWidth == std::ceil(float(videoWidth * v / s)) && videoHeight == std::ceil(float(videoHeight * v / s));
}

bool CanPlayToTexture(const std::string& url)
{
    static const char kScheme[] = "file:";
    // sizeof counts the terminating zero, hence the - 1. The comparison ignores case in the url,
    // so "FILE:" passes too.
    if (url.size() < sizeof(kScheme) - 1)
        return false;
    for (size_t i = 0; i + 1 < sizeof(kScheme); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i])
            return false;
    return true;
}

void SetVideoEngineControl(const VideoEngineControl& control) { EngineControl() = control; }

// =====================================================================================
// [SECTION] VideoPlayer
// =====================================================================================
bool VideoPlayer::LoadVideo(const std::string& url, std::unique_ptr<VideoSource> source)
{
    // Refused before the unload, so a null source leaves the current video untouched.
    if (!source)
        return false;
    UnloadPlayer();
    m_Url = url;
    m_Source = std::move(source);
    return true;
}

void VideoPlayer::OnAssetLoaded()
{
    if (!m_Source)
        return;
    const std::string error = m_Source->GetLoadError();
    if (!error.empty())
    {
        ReportError(error, "prepareAsset");
        return;
    }
    if (!m_Source->IsPlayable())
    {
        ReportErrorWithString("Item cannot be played", "prepareAsset");
        return;
    }
    // The player takes the new item at once (or seeks the item it has back to zero).
    m_Source->Seek(MediaTime::Zero());
    m_ItemReady = true;
    CheckReady();
}

void VideoPlayer::OnItemStatus(int status, const std::string& error)
{
    if (!m_Source)
        return;
    // 1 means ready and 2 means failed; any other status changes nothing.
    if (status == 1)
    {
        m_Source->GetNaturalSize(m_VideoWidth, m_VideoHeight);
        m_Duration = m_Source->GetDuration();
        m_AssetReady = true;
        CheckReady();
    }
    else if (status == 2)
        ReportError(error, "prepareAsset");
}

void VideoPlayer::OnItemDidReachEnd()
{
    if (m_Delegate)
        m_Delegate->OnPlayerDidFinishPlayingVideo();
}

void VideoPlayer::OnAudioRouteChanged() { s_AudioRouteChanged = true; }

void VideoPlayer::CheckReady()
{
    // Called from both callbacks, so whichever comes second makes the player ready. UnloadPlayer
    // clears all three flags together with the source, so a ready player always has one.
    if (!m_ItemReady || !m_AssetReady)
        return;
    m_PlayerReady = true;
    if (m_Delegate)
        m_Delegate->OnPlayerReady();
}

bool VideoPlayer::Play(bool (VideoPlayer::*prepare)())
{
    // The preparation runs before the rate is set, so a failed one does not start the source. A
    // null `prepare` skips that step.
    if (!m_PlayerReady || (prepare && !(this->*prepare)()))
        return false;
    m_LastFrameTimestamp = MediaTime::Zero();
    m_CurFrameTimestamp = MediaTime::Zero();
    m_Source->SetRate(1.0f);
    return true;
}

bool VideoPlayer::PlayToView() { return Play(&VideoPlayer::PrepareView); }
bool VideoPlayer::PlayToTexture() { return Play(&VideoPlayer::PrepareReader); }
bool VideoPlayer::PlayVideoPlayer() { return Play(nullptr); }

bool VideoPlayer::PrepareReader()
{
    if (!CanPlayToTexture(m_Url))
    {
        ReportErrorWithString("non-file url. no video to texture.", "prepareReader");
        return false;
    }
    // A reader still open from an earlier play is cancelled before a new one starts.
    if (m_Reading)
    {
        m_Source->CancelReading();
        m_Reading = false;
    }
    std::string error;
    if (!m_Source->StartReading(error))
    {
        ReportError(error, "prepareReader");
        return false;
    }
    m_Reading = true;
    // Releases the sampling state of the previous reading before it is initialised again.
    DropTextureData();
    VideoSamplingInit(&m_Sampling);
    m_SamplingReady = true;
    return true;
}

void VideoPlayer::ReleaseSample()
{
    if (m_HasSample && m_Sample.image)
        m_Sample.image->Release();
    // Clearing the sample together with its flag makes a second call harmless: the image is
    // released once.
    m_Sample = VideoSampleBuffer();
    m_HasSample = false;
}

void VideoPlayer::DropTextureData()
{
    ReleaseSample();
    if (m_SamplingReady)
    {
        VideoSamplingRelease(&m_Sampling);
        m_SamplingReady = false;
    }
    // The handle came from the sampling state just released, so it must not be returned again.
    m_LastTexture = 0;
}

uintptr_t VideoPlayer::CurFrameTexture()
{
    if (!m_Reading || !m_Source)
        return 0;
    uintptr_t texture = m_LastTexture;
    const MediaTime now = m_Source->GetCurrentTime();
    if (s_AudioRouteChanged && m_Source->GetRate() == 0.0f)
    {
        m_Source->SetRate(1.0f);
        s_AudioRouteChanged = false;
    }
    // While the clock stands still the last texture is returned, so repeated calls at one time
    // read no further samples.
    if (CompareMediaTime(now, m_CurTime) == 0 || !m_Source->IsReading())
        return texture;
    m_CurTime = now;
    // Reads until a sample lies past the clock, releasing those skipped. With samples at 0, 1/30
    // and 2/30 and the clock at 0.05, all three are read and the last one is kept.
    while (CompareMediaTime(m_CurFrameTimestamp, m_CurTime) <= 0 && m_Source->IsReading())
    {
        ReleaseSample();
        VideoSampleBuffer next;
        if (!m_Source->CopyNextSample(next))
        {
            // With no sample to be had, the texture is dropped as well and the caller gets 0.
            DropTextureData();
            return 0;
        }
        m_Sample = next;
        m_HasSample = true;
        ++m_FramesRead;
        m_CurFrameTimestamp = MediaTime::Make(next.timeValue, next.timeScale);
    }
    // Only a sample newer than the last one shown is turned into a texture. Its size then replaces
    // the natural size reported at load.
    if (m_HasSample && CompareMediaTime(m_LastFrameTimestamp, m_CurFrameTimestamp) < 0)
    {
        m_LastFrameTimestamp = m_CurFrameTimestamp;
        size_t width = 0, height = 0;
        m_LastTexture = m_SamplingReady ? VideoSamplingSampleBuffer(&m_Sampling, m_Sample, &width, &height) : 0;
        m_VideoWidth = double(width);
        m_VideoHeight = double(height);
        texture = m_LastTexture;
    }
    return texture;
}

bool VideoPlayer::IsPlaying() const { return m_PlayerReady && m_Source && m_Source->GetRate() != 0.0f; }

void VideoPlayer::Pause()
{
    if (IsPlaying())
        m_Source->SetRate(0.0f);
}

void VideoPlayer::Resume()
{
    if (m_PlayerReady && m_Source && m_Source->GetRate() == 0.0f)
        m_Source->SetRate(1.0f);
}

void VideoPlayer::SeekTo(float seconds)
{
    if (!m_Source)
        return;
    // Whole seconds at timescale 1; a time that is no number stays at the start.
    const double whole = std::isfinite(seconds) ? std::trunc(double(seconds)) : 0.0;
    // Converting a double outside the int64_t range is undefined, so the ends are pinned first.
    // Ordinary times just lose their fraction: 2.9 seeks to 2.
    const int64_t value = whole > 9.2e18 ? INT64_MAX : whole < -9.2e18 ? INT64_MIN : int64_t(whole);
    m_Source->Seek(MediaTime::Make(value, 1));
}

void VideoPlayer::SeekToTimestamp(const MediaTime& time)
{
    if (!m_Source)
        return;
    m_Source->Seek(time);
    // Both timestamps follow the seek; after a jump back, the old later ones would hold off
    // reading and showing frames until the clock caught up.
    m_CurFrameTimestamp = time;
    m_LastFrameTimestamp = time;
}

bool VideoPlayer::SetAudioVolume(float volume)
{
    if (!m_PlayerReady)
        return false;
    m_Source->SetAudioVolume(volume);
    return true;
}

void VideoPlayer::UnloadPlayer()
{
    // Samples and textures go while the source still exists; then reading is cancelled and the
    // rate set to 0 before the source is destroyed. Also works on a player with nothing loaded.
    DropTextureData();
    if (m_Source)
    {
        if (m_Reading)
            m_Source->CancelReading();
        m_Source->SetRate(0.0f);
    }
    m_Reading = false;
    m_Source.reset();
    m_VideoWidth = m_VideoHeight = 0;
    m_Duration = MediaTime::Zero();
    m_CurTime = m_CurFrameTimestamp = m_LastFrameTimestamp = MediaTime::Zero();
    m_PlayerReady = m_AssetReady = m_ItemReady = false;
}

void VideoPlayer::ReportError(const std::string& error, const char* category)
{
    printf("[%s]Error: %s\n", category, error.c_str());
    // The delegate gets a pointer to the caller's string, which may be a local, so it must copy
    // the text to keep it. ReportErrorWithString passes null instead.
    if (m_Delegate)
        m_Delegate->OnPlayerError(&error);
}

void VideoPlayer::ReportErrorWithString(const char* text, const char* category)
{
    printf("[%s]Error: %s\n", category, text);
    if (m_Delegate)
        m_Delegate->OnPlayerError(nullptr);
}

// =====================================================================================
// [SECTION] VideoPlayback
// =====================================================================================
VideoPlayback::VideoPlayback(const std::string& url, int scalingMode, bool cancelOnTouch)
    : m_Url(url), m_ScalingMode(scalingMode), m_CancelOnTouch(cancelOnTouch)
{
    // The engine is paused from construction on; Finish is what lets it run again.
    if (EngineControl().setPaused)
        EngineControl().setPaused(1);
}

void VideoPlayback::OnNaturalSize(double width, double height, double screenWidth, double screenHeight)
{
    // Only aspect fit is switched, and only when the shapes already match; other modes stay as
    // given.
    if (m_ScalingMode == kMovieScalingAspectFit && CheckScalingModeAspectFill(width, height, screenWidth, screenHeight))
        m_ScalingMode = kMovieScalingAspectFill;
}

void VideoPlayback::OnSourceType(int type)
{
    if (type == 0)
        Finish();
}

void VideoPlayback::OnMediaTypes(int types)
{
    if (types == 0)
        Finish();
}

void VideoPlayback::OnTouchEnded()
{
    if (m_CancelOnTouch)
        Finish();
}

void VideoPlayback::Finish()
{
    // Several events can end the playback, but only the first acts; a later one could otherwise
    // undo a pause set since by someone else.
    if (m_Finished)
        return;
    m_Finished = true;
    const VideoEngineControl& engine = EngineControl();
    // An engine that something else has already resumed is left alone. Without an `isPaused`
    // function the state is unknown and nothing is resumed.
    if (engine.isPaused && engine.isPaused() && engine.setPaused)
        engine.setPaused(0);
}
