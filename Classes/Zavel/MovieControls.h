// The playback controls drawn over a full-screen movie, as its control style asks: none; the
// embedded style's bottom bar (play/pause and the seek bar); or the full-screen style's bar with
// a Done button above it. They are worked by touches and the mouse (positions in the target's
// pixels, top row first) and by keys: space toggles play, the arrows step through the movie,
// Return and Escape are Done. A tap on the movie outside the controls shows or hides them.
//
// The controls only decide; the playback acts on what they answer. Drawing uses clears of
// scissored rectangles, so it needs nothing but the device. Main thread.
#pragma once


class GfxDevice;

// The platform's control styles.
enum
{
    kMovieControlNone = 0,
    kMovieControlEmbedded = 1,
    kMovieControlFullscreen = 2,
    kMovieControlDefault = 3, // the full-screen style
};

// What the player asked for through the controls.
struct MovieControlAction
{
    enum Kind
    {
        kNothing,
        kTogglePlay,
        kSeek, // to `seconds`
        kDone,
    } kind = kNothing;
    double seconds = 0;
    // The controls took the input; it must not reach anything under them.
    bool taken = false;
};

struct MovieRect
{
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// The rectangles of the controls in target pixels, top row first.
struct MovieControlsLayout
{
    bool hasDone = false;
    MovieRect topBar, doneButton;
    MovieRect bottomBar, playButton, seekTrack, seekKnob;
};

class MovieControls
{
public:
    explicit MovieControls(int controlMode) : m_Mode(controlMode) {}

    bool HasControls() const { return m_Mode != kMovieControlNone; }
    bool IsVisible() const { return HasControls() && m_Visible; }
    void SetVisible(bool visible) { m_Visible = visible; }
    bool IsScrubbing() const { return m_Scrubbing; }

    // The layout for a target, with the knob where `position` of `duration` seconds puts it.
    MovieControlsLayout Layout(int targetWidth, int targetHeight, double position, double duration) const;

    // A press, a move of a held press and its release at target pixel (x, y). `cancelOnTouch`:
    // a press that ends on the movie away from the controls cancels it (kDone, not taken).
    MovieControlAction Press(int x, int y, int targetWidth, int targetHeight, double position, double duration);
    MovieControlAction Move(int x, int y, int targetWidth, int targetHeight, double duration);
    MovieControlAction Release(int x, int y, int targetWidth, int targetHeight, double duration, bool cancelOnTouch);
    // A key went down (SDL key symbol).
    MovieControlAction Key(int sdlKey, double position, double duration);

    // Draws the visible controls onto the device's current target. `playing` picks the pause
    // or the play symbol.
    void Draw(GfxDevice& device, int targetWidth, int targetHeight, double position, double duration, bool playing) const;

private:
    double SeekSeconds(int x, const MovieControlsLayout& layout, double duration) const;

    int m_Mode;
    bool m_Visible = true;
    bool m_Scrubbing = false;
    // Where the held press began: 0 nothing, 1 play, 2 seek, 3 done, 4 the movie itself.
    int m_PressedOn = 0;
};
