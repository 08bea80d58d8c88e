// Full-screen movie playback over the game and the asset player behind it, which can also hand
// the frames of a local movie to the engine as textures.
//
// This machine has no movie player or decoder: the platform's player, asset and reader are one
// interface (VideoSource) that the program may implement; what is built here is what the shell
// decides on top of it: readiness, frame stepping, the pause of the engine while a movie plays,
// cancel-on-touch, the aspect-fill choice and the error reports. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes/Zavel/CMVideoSampling.h"
#include "Classes/Zavel/MediaTime.h"

// Whether a video of w x h shown aspect-fit on a W x H screen differs from aspect-fill only by
// rounding, so filling loses nothing.
bool CheckScalingModeAspectFill(double videoWidth, double videoHeight, double screenWidth, double screenHeight);
// Frames can be read into textures from local files only.
bool CanPlayToTexture(const std::string& url);

// The platform's player for one URL: its asset, item, clock and frame reader.
class VideoSource
{
public:
    virtual ~VideoSource() = default;
    // After the asset's keys loaded: a failed key's error, or empty.
    virtual std::string GetLoadError() const = 0;
    virtual bool IsPlayable() const = 0;
    virtual void GetNaturalSize(double& width, double& height) const = 0;
    virtual MediaTime GetDuration() const = 0;
    virtual MediaTime GetCurrentTime() const = 0;
    virtual float GetRate() const = 0;
    virtual void SetRate(float rate) = 0;
    virtual void Seek(const MediaTime& time) = 0;
    // The frame reader over zero to the duration, 32-bit BGRA; false with the reason.
    virtual bool StartReading(std::string& error) = 0;
    virtual bool IsReading() const = 0;
    // The next frame (owned by the caller until released through its image); false at the end.
    virtual bool CopyNextSample(VideoSampleBuffer& sample) = 0;
    virtual void CancelReading() = 0;
    virtual void SetAudioVolume(float volume) = 0;
};

class VideoPlayerDelegate
{
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void OnPlayerReady() = 0;
    virtual void OnPlayerDidFinishPlayingVideo() = 0;
    // Null when the failure has no error object.
    virtual void OnPlayerError(const std::string* error) = 0;
};

class VideoPlayer
{
public:
    explicit VideoPlayer(VideoPlayerDelegate* delegate) : m_Delegate(delegate) {}
    ~VideoPlayer() { UnloadPlayer(); }
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Starts loading; false when no asset can be made (no source). The platform then calls
    // OnAssetLoaded, OnItemStatus and OnItemDidReachEnd.
    bool LoadVideo(const std::string& url, std::unique_ptr<VideoSource> source);
    void OnAssetLoaded();
    // 1 ready, 2 failed (with the item's error).
    void OnItemStatus(int status, const std::string& error = std::string());
    void OnItemDidReachEnd();
    // The audio route changed (headphones pulled): a stopped texture video resumes once.
    static void OnAudioRouteChanged();

    bool PlayToView();
    bool PlayToTexture();
    bool PlayVideoPlayer();
    // The texture of the frame due now, or 0.
    uintptr_t CurFrameTexture();

    bool IsPlaying() const;
    void Pause();
    void Resume();
    void Rewind() { SeekTo(0.0f); }
    void SeekTo(float seconds);
    void SeekToTimestamp(const MediaTime& time);
    bool SetAudioVolume(float volume);
    void UnloadPlayer();

    bool ReadyToPlay() const { return m_PlayerReady; }
    void GetVideoSize(double& width, double& height) const
    {
        width = m_VideoWidth;
        height = m_VideoHeight;
    }
    MediaTime GetDuration() const { return m_Duration; }
    double GetDurationSeconds() const { return m_Duration.IsValid() ? m_Duration.Seconds() : 0.0; }
    // Frames read from the source so far (diagnostics, tests).
    int GetFramesRead() const { return m_FramesRead; }

private:
    bool Play(bool (VideoPlayer::*prepare)());
    bool PrepareView() { return true; }
    bool PrepareReader();
    void ReleaseSample();
    void DropTextureData();
    void ReportError(const std::string& error, const char* category);
    void ReportErrorWithString(const char* text, const char* category);
    void CheckReady();

    VideoPlayerDelegate* m_Delegate;
    std::unique_ptr<VideoSource> m_Source;
    std::string m_Url;
    bool m_Reading = false;
    VideoSampleBuffer m_Sample;
    bool m_HasSample = false;
    CMVideoSampling m_Sampling = {};
    bool m_SamplingReady = false;
    uintptr_t m_LastTexture = 0;
    MediaTime m_Duration = MediaTime::Zero();
    MediaTime m_CurTime = MediaTime::Zero();
    MediaTime m_CurFrameTimestamp = MediaTime::Zero();
    MediaTime m_LastFrameTimestamp = MediaTime::Zero();
    double m_VideoWidth = 0, m_VideoHeight = 0;
    bool m_PlayerReady = false, m_AssetReady = false, m_ItemReady = false;
    int m_FramesRead = 0;
};

// What pauses the engine while a movie plays (the engine's entry points by default).
struct VideoEngineControl
{
    void (*setPaused)(int paused) = nullptr;
    bool (*isPaused)() = nullptr;
};
void SetVideoEngineControl(const VideoEngineControl& control);

// The platform's scaling modes and video gravities.
enum
{
    kMovieScalingAspectFit = 1,
    kMovieScalingAspectFill = 2,
};
extern const char* const kVideoGravityAspect;
extern const char* const kVideoGravityAspectFill;

// One movie over the game, from its start to its finish: the engine pauses at the start and
// resumes at the finish if it is still paused; a finish can come from the end of the movie, an
// error, a touch (cancel-on-touch) or the owner, and only the first does anything.
class VideoPlayback
{
public:
    // Pauses the engine and keeps the settings; the movie starts on the next run-loop turn.
    VideoPlayback(const std::string& url, int scalingMode, bool cancelOnTouch);
    ~VideoPlayback() { Finish(); }
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    // The movie's natural size became known: a near-exact fit on the screen becomes a fill.
    void OnNaturalSize(double width, double height, double screenWidth, double screenHeight);
    // The source or media types became known; 0 (unknown) means nothing can play.
    void OnSourceType(int type);
    void OnMediaTypes(int types);
    // A touch that ends over the cancel view.
    void OnTouchEnded();
    void Finish();

    bool IsFinished() const { return m_Finished; }
    int GetScalingMode() const { return m_ScalingMode; }
    bool HasCancelView() const { return m_CancelOnTouch && !m_Finished; }
    const std::string& GetUrl() const { return m_Url; }

private:
    std::string m_Url;
    int m_ScalingMode;
    bool m_CancelOnTouch;
    bool m_Finished = false;
};
