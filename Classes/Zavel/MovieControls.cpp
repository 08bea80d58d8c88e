/*
 * Turns pointer and key input into actions for the caller to carry out, and draws the matching
 * picture. Layout derives the rectangles from the target size, the control style and the position;
 * the pointer handlers and Draw each call it afresh, so hits match the picture only if both get
 * the same size. Press records what was hit in m_PressedOn, Move and Release choose their answer
 * by that record, and Release clears it.
 */
#include "Classes/Zavel/MovieControls.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
// Kept in m_PressedOn, an int that starts at 0, so kOnNothing must stay first. kOnBar is a press
// on a bar's empty part, which is taken but asks for nothing.
enum PressedOn
{
    kOnNothing,
    kOnPlay,
    kOnSeek,
    kOnDone,
    kOnMovie,
    kOnBar,
};

// "Done" in a 5 x 7 cell font, one row per byte, bit 4 the leftmost cell.
const unsigned char kDoneGlyphs[4][7] = {
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}, // D
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}, // o
    {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}, // n
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}, // e
};
const int kGlyphAdvance = 6, kGlyphRows = 7;

const float kBarColor[4] = {0.12f, 0.12f, 0.13f, 1};
const float kSymbolColor[4] = {0.95f, 0.95f, 0.95f, 1};
const float kTrackColor[4] = {0.45f, 0.45f, 0.47f, 1};
const float kPlayedColor[4] = {0.0f, 0.48f, 1.0f, 1};

// The bars' height and the play button's side: an eighth of the shorter edge, held between 8 and
// 96 pixels. A 1280 x 720 target gives 90.
int Unit(int width, int height) { return std::clamp(std::min(width, height) / 8, 8, 96); }

// Fills a rectangle given top row first on a target whose viewport rows go bottom first.
void Fill(GfxDevice& device, int targetHeight, const MovieRect& r, const float color[4])
{
    if (r.width <= 0 || r.height <= 0)
        return;
    // Flips the rows: on a target 720 high, a bar at y 630 with height 90 gets scissor y 720 - 630
    // - 90 = 0. The scissor stays set afterwards; Draw puts the caller's back.
    device.SetScissorRect(RectInt{r.x, targetHeight - r.y - r.height, r.width, r.height});
    device.Clear(kGfxClearColor, color, 1.0f, 0);
}

// NaN needs its own test, as clamp would let it through to the rounding in Layout.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
} // namespace

MovieControlsLayout MovieControls::Layout(int width, int height, double position, double duration) const
{
    MovieControlsLayout l;
    if (width <= 0 || height <= 0)
        return l;
    const int u = Unit(width, height);
    l.hasDone = m_Mode == kMovieControlFullscreen || m_Mode == kMovieControlDefault;
    if (l.hasDone)
    {
        l.topBar = {0, 0, width, u};
        const int cell = std::max(1, u / 14);
        // Four glyph cells and a quarter unit of padding on each side. Draw repeats this cell size
        // and padding, so change them together. With u = 90 the cell is 6 and the width 4 * 6 * 6
        // + 45 = 189.
        l.doneButton = {u / 4, 0, 4 * kGlyphAdvance * cell + u / 2, u};
    }
    l.bottomBar = {0, height - u, width, u};
    l.playButton = {0, height - u, u, u};
    // The track keeps at least one pixel: at width 8, u is 8 and the left end 10, while width - u
    // / 2 is only 4, so the right end becomes 11.
    const int trackLeft = u + u / 4, trackRight = std::max(trackLeft + 1, width - u / 2);
    const int thickness = std::max(2, u / 8);
    l.seekTrack = {trackLeft, height - u / 2 - thickness / 2, trackRight - trackLeft, thickness};
    const int knob = std::max(4, u / 3);
    const double fraction = duration > 0 ? Clamp01(position / duration) : 0.0;
    const int knobCentre = trackLeft + int(std::lround(fraction * (trackRight - trackLeft)));
    l.seekKnob = {knobCentre - knob / 2, height - u / 2 - knob / 2, knob, knob};
    return l;
}

double MovieControls::SeekSeconds(int x, const MovieControlsLayout& l, double duration) const
{
    if (duration <= 0 || l.seekTrack.width <= 0)
        return 0.0;
    // The reverse of the knob placement in Layout. An x past either end clamps to the start or the
    // full duration, so a drag may leave the track.
    return Clamp01(double(x - l.seekTrack.x) / l.seekTrack.width) * duration;
}

MovieControlAction MovieControls::Press(int x, int y, int width, int height, double position, double duration)
{
    MovieControlAction a;
    // Holds unless a control is hit below, and also while the controls are hidden, so that Release
    // can show them again.
    m_PressedOn = kOnMovie;
    if (!IsVisible())
    {
        a.taken = HasControls();
        return a;
    }
    const MovieControlsLayout l = Layout(width, height, position, duration);
    a.taken = true;
    // The seek bar answers along the whole bottom bar's height, past its ends by a knob.
    const MovieRect seekArea{l.seekTrack.x - l.seekKnob.width, l.bottomBar.y, l.seekTrack.width + 2 * l.seekKnob.width,
                             l.bottomBar.height};
    // Order matters where areas overlap: at 1280 x 720 the seek area starts at 112 - 30 = 82,
    // inside the 90 pixel wide play button, and play wins there.
    if (l.hasDone && l.doneButton.Contains(x, y))
        m_PressedOn = kOnDone;
    else if (l.playButton.Contains(x, y))
        m_PressedOn = kOnPlay;
    else if (seekArea.Contains(x, y))
    {
        m_PressedOn = kOnSeek;
        m_Scrubbing = true;
        a.kind = MovieControlAction::kSeek;
        a.seconds = SeekSeconds(x, l, duration);
    }
    else if (l.bottomBar.Contains(x, y) || (l.hasDone && l.topBar.Contains(x, y)))
        m_PressedOn = kOnBar;
    return a;
}

MovieControlAction MovieControls::Move(int x, int, int width, int height, double duration)
{
    MovieControlAction a;
    if (m_PressedOn != kOnSeek)
    {
        a.taken = m_PressedOn != kOnNothing && m_PressedOn != kOnMovie;
        return a;
    }
    a.taken = true;
    a.kind = MovieControlAction::kSeek;
    // Position 0 will do: it only moves the knob, and SeekSeconds reads just the track.
    a.seconds = SeekSeconds(x, Layout(width, height, 0, duration), duration);
    return a;
}

MovieControlAction MovieControls::Release(int x, int y, int width, int height, double duration, bool cancelOnTouch)
{
    MovieControlAction a;
    const int pressedOn = m_PressedOn;
    m_PressedOn = kOnNothing;
    m_Scrubbing = false;
    const MovieControlsLayout l = Layout(width, height, 0, duration);
    switch (pressedOn)
    {
        case kOnPlay:
            a.taken = true;
            // Sliding off the button before letting go drops the action, though the input still
            // counts as taken. Done works the same way.
            if (l.playButton.Contains(x, y))
                a.kind = MovieControlAction::kTogglePlay;
            break;
        case kOnDone:
            a.taken = true;
            if (l.doneButton.Contains(x, y))
                a.kind = MovieControlAction::kDone;
            break;
        case kOnSeek:
            a.taken = true;
            a.kind = MovieControlAction::kSeek;
            a.seconds = SeekSeconds(x, l, duration);
            break;
        case kOnBar: a.taken = true; break;
        case kOnMovie:
            // Left untaken on purpose of the contract: that is how the caller tells a cancelling
            // touch from the Done button.
            if (cancelOnTouch)
                a.kind = MovieControlAction::kDone;
            else if (HasControls())
            {
                m_Visible = !m_Visible;
                a.taken = true;
            }
            break;
        default: break;
    }
    return a;
}

MovieControlAction MovieControls::Key(int key, double position, double duration)
{
    MovieControlAction a;
    if (!HasControls())
        return a;
    // Any key brings hidden controls back, and works them at once.
    m_Visible = true;
    // A tenth of the movie within limits: 20 seconds step by 2, three minutes by 5.
    const double step = std::clamp(duration / 10.0, 0.1, 5.0);
    switch (key)
    {
        case SDLK_SPACE:
        case SDLK_k: a.kind = MovieControlAction::kTogglePlay; break;
        case SDLK_LEFT:
            a.kind = MovieControlAction::kSeek;
            a.seconds = std::clamp(position - step, 0.0, std::max(duration, 0.0));
            break;
        case SDLK_RIGHT:
            a.kind = MovieControlAction::kSeek;
            a.seconds = std::clamp(position + step, 0.0, std::max(duration, 0.0));
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_ESCAPE:
            // Styles without a Done button leave these keys untaken, although the controls have
            // already been made visible.
            if (m_Mode != kMovieControlFullscreen && m_Mode != kMovieControlDefault)
                return a;
            a.kind = MovieControlAction::kDone;
            break;
        default: return a;
    }
    a.taken = true;
    return a;
}

void MovieControls::Draw(GfxDevice& device, int width, int height, double position, double duration, bool playing) const
{
    if (!IsVisible() || width <= 0 || height <= 0)
        return;
    const MovieControlsLayout l = Layout(width, height, position, duration);
    const bool scissor = device.IsScissorEnabled();
    const RectInt previousScissor = device.GetScissorRect();

    if (l.hasDone)
    {
        Fill(device, height, l.topBar, kBarColor);
        const int cell = std::max(1, l.topBar.height / 14);
        const int left = l.doneButton.x + l.topBar.height / 4, top = (l.topBar.height - kGlyphRows * cell) / 2;
        for (int g = 0; g < 4; ++g)
            for (int row = 0; row < kGlyphRows; ++row)
                for (int col = 0; col < 5; ++col)
                    if (kDoneGlyphs[g][row] & (0x10 >> col))
                        Fill(device, height, {left + (g * kGlyphAdvance + col) * cell, top + row * cell, cell, cell},
                             kPlayedColor);
    }

    Fill(device, height, l.bottomBar, kBarColor);
    const MovieRect& b = l.playButton;
    const int inset = b.width / 4, symbol = b.width - 2 * inset;
    if (playing)
    {
        // Pause: two bars.
        const int bar = std::max(1, symbol / 3);
        Fill(device, height, {b.x + inset, b.y + inset, bar, symbol}, kSymbolColor);
        Fill(device, height, {b.x + inset + symbol - bar, b.y + inset, bar, symbol}, kSymbolColor);
    }
    else
    {
        // Play: a triangle pointing right, one row of pixels at a time.
        for (int row = 0; row < symbol; ++row)
        {
            // Rows grow towards the middle: with symbol 46, row 0 gives length 0, raised to 1
            // below, and rows 22 and 23 both give 22 * 46 / 23 = 44.
            const int half = symbol / 2, fromEdge = std::min(row, symbol - 1 - row);
            const int length = half > 0 ? (fromEdge * symbol) / half : 1;
            Fill(device, height, {b.x + inset, b.y + inset + row, std::max(1, length), 1}, kSymbolColor);
        }
    }
    const int played = l.seekKnob.x + l.seekKnob.width / 2 - l.seekTrack.x;
    Fill(device, height, l.seekTrack, kTrackColor);
    Fill(device, height, {l.seekTrack.x, l.seekTrack.y, std::clamp(played, 0, l.seekTrack.width), l.seekTrack.height},
         kPlayedColor);
    Fill(device, height, l.seekKnob, kSymbolColor);

    if (scissor)
        device.SetScissorRect(previousScissor);
    else
        device.DisableScissor();
}
