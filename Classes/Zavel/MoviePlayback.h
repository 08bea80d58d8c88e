// The entry point that plays a movie over the game on this machine: a VideoPlayback (the engine
// paused for its length, cancel-on-touch) around a VideoPlayer reading a local movie file into
// textures. The movie starts on the next run-loop pass; from then on a display link of its own
// advances it each frame, and it finishes at the movie's end, on an error, on a cancelling touch
// or when stopped. One playback at a time. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes/Zavel/VideoPlayer.h"

class DisplayLink;
class MovieVideoSource;

class MoviePlayback final : public VideoPlayerDelegate
{
public:
    // Pauses the engine and schedules the movie; false (nothing started) while another plays.
    // `clock` gives the movie's seconds (a steady clock when empty).
    static bool Play(const std::string& url, int scalingMode, bool cancelOnTouch,
                     std::function<double()> clock = {});
    // The playback running now, or null (a finished one is gone on the next run-loop pass).
    static MoviePlayback* Current();
    // Finishes the current playback, if any.
    static void StopCurrent();

    ~MoviePlayback() override;

    // One frame: loads the movie on the first, then takes the frame due now and notices the end.
    void Update();
    // A touch ended over the movie.
    void OnTouchEnded() { m_Playback.OnTouchEnded(); if (m_Playback.IsFinished()) Finish(); }
    void Finish();

    // The texture of the frame on screen (the engine's texture id), or 0.
    uintptr_t GetFrameTexture() const { return m_Texture; }
    bool IsFinished() const { return m_Finished; }
    int GetScalingMode() const { return m_Playback.GetScalingMode(); }
    const VideoPlayer& GetPlayer() const { return m_Player; }
    VideoPlayer& GetPlayer() { return m_Player; }
    // The last error the player reported ("" when none).
    const std::string& GetError() const { return m_Error; }

private:
    MoviePlayback(const std::string& url, int scalingMode, bool cancelOnTouch, std::function<double()> clock);
    void Load();
    void OnPlayerReady() override;
    void OnPlayerDidFinishPlayingVideo() override { Finish(); }
    void OnPlayerError(const std::string* error) override;

    VideoPlayback m_Playback;
    VideoPlayer m_Player{this};
    std::function<double()> m_Clock;
    MovieVideoSource* m_Source = nullptr; // the player's
    std::unique_ptr<DisplayLink> m_Link;
    uintptr_t m_Texture = 0;
    bool m_Loaded = false, m_Finished = false;
    std::string m_Error;
};
