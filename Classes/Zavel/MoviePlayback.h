// The entry point that plays a movie over the game on this machine: a VideoPlayback (the engine
// paused for its length, cancel-on-touch) around a VideoPlayer reading a local movie file into
// textures. The movie starts on the next run-loop pass; from then on a display link of its own
// advances it each frame, and it finishes at the movie's end, on an error, on a cancelling touch,
// on its Done control or when stopped. The control style's controls (MovieControls.h) are drawn
// over the frame and worked by touches, the mouse and keys. One playback at a time. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes/Zavel/MovieControls.h"
#include "Classes/Zavel/MovieSound.h"
#include "Classes/Zavel/VideoPlayer.h"

class DisplayLink;
class GfxDevice;
class MovieVideoSource;

// Where a movie frame lands on a target: the part of the frame shown (pixels, top row first) and
// the target rectangle it fills (pixels, bottom row first, as viewports are). Aspect fill crops
// the frame to cover the target; every other mode fits it whole, centred, with bars.
struct MovieFrameLayout
{
    int srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    int dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;
};
// False (nothing to draw) when a size is not positive.
bool LayoutMovieFrame(int frameWidth, int frameHeight, int targetWidth, int targetHeight, int scalingMode,
                      MovieFrameLayout& layout);

class MoviePlayback final : public VideoPlayerDelegate
{
public:
    // Pauses the engine and schedules the movie; false (nothing started) while another plays.
    // `clock` gives the movie's seconds (a steady clock when empty); `controlMode` is the
    // platform's control style (kMovieControlNone ... kMovieControlDefault).
    static bool Play(const std::string& url, int scalingMode, bool cancelOnTouch,
                     std::function<double()> clock = {}, int controlMode = kMovieControlNone);
    // The playback running now, or null (a finished one is gone on the next run-loop pass).
    static MoviePlayback* Current();
    // Finishes the current playback, if any.
    static void StopCurrent();
    // A touch or a mouse press reached the shell (`phase` as a touch's: 0 began, 1 moved, 3
    // ended, 4 cancelled) at (u, v), the fraction of the screen across and down. True when the
    // playback takes it from the game: its controls were worked, or it cancels on touch (an
    // ended touch away from the controls finishes it).
    static bool CatchTouch(int phase, double u, double v);
    // A key went down (SDL key symbol); true when the controls took it.
    static bool CatchKey(int sdlKey);

    ~MoviePlayback() override;

    // One frame: loads the movie on the first, then takes the frame due now and notices the end.
    void Update();
    // A touch ended over the movie.
    void OnTouchEnded() { m_Playback.OnTouchEnded(); if (m_Playback.IsFinished()) Finish(); }
    void Finish();
    // The controls' answers: play or pause, and a seek (the frame there shows even while paused).
    void TogglePlay();
    void SeekTo(double seconds);
    // The movie's time now, in seconds.
    double GetPosition() const;
    const MovieControls& GetControls() const { return m_Controls; }

    // Draws the current frame onto the device's current target of the given pixel size: the
    // target is cleared to black, then the frame is laid out by the scaling mode, then the
    // visible controls go over it. False (target left as it was) without a frame or on a device
    // that cannot blit.
    bool DrawFrame(GfxDevice& device, int targetWidth, int targetHeight) const;

    // The texture of the frame on screen (the engine's texture id), or 0.
    uintptr_t GetFrameTexture() const { return m_Texture; }
    bool IsFinished() const { return m_Finished; }
    int GetScalingMode() const { return m_Playback.GetScalingMode(); }
    const VideoPlayer& GetPlayer() const { return m_Player; }
    VideoPlayer& GetPlayer() { return m_Player; }
    // The movie's sound is playing (false for a silent movie or without audio output).
    bool HasSound() const { return m_Sound.IsStarted(); }
    // The last error the player reported ("" when none).
    const std::string& GetError() const { return m_Error; }

private:
    MoviePlayback(const std::string& url, int scalingMode, bool cancelOnTouch, std::function<double()> clock, int controlMode);
    bool Apply(const MovieControlAction& action);
    bool CatchPointer(int phase, double u, double v);
    void TargetSize(int& width, int& height) const;
    void Load();
    void OnPlayerReady() override;
    void OnPlayerDidFinishPlayingVideo() override { Finish(); }
    void OnPlayerError(const std::string* error) override;

    VideoPlayback m_Playback;
    VideoPlayer m_Player{this};
    std::function<double()> m_Clock;
    MovieVideoSource* m_Source = nullptr; // the player's
    std::unique_ptr<DisplayLink> m_Link;
    MovieSound m_Sound;
    MovieControls m_Controls;
    // The size of the target the movie was last drawn on (pixels); the controls are laid out on it.
    mutable int m_TargetWidth = 0, m_TargetHeight = 0;
    uintptr_t m_Texture = 0;
    bool m_Loaded = false, m_Finished = false;
    std::string m_Error;
};
