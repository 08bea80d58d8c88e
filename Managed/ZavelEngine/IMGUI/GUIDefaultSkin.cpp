// The built-in default skin, made in code: a dark, rounded look whose textures are drawn here
// pixel by pixel (nine-sliced by the styles' borders), so nothing has to be shipped for it.
#include <algorithm>
#include <cmath>

#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Built on the first call to BuiltinDefault and shared from then on: every caller gets the same
// object, so a change made to it is seen by all users of the default skin. Whether it has textures
// is settled at build time too, so a skin built without a graphics device keeps null textures
// until the reset below.
Ref<GUISkin> s_Default; // a static: the collector sees it

// The colours of one panel, filled by position in Build, so the member order matters. `fill` is
// the colour of the bottom row, and `edge` also paints a title band. CheckBox reads only `fill`
// and `edge`.
struct Look
{
    Color fill;
    Color edge;
    Color top; // fill of the upper rows (a light gradient end)
};

// A rounded rectangle of the given size: a 1-pixel edge, a vertical gradient inside, corners cut
// on a radius. `band` rows at the top use the edge colour (a window's title bar).
bool CanMakeTextures() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GUIUtility::Internal_HasGraphicsDevice()")() != 0; }

// Styles that use the result need borders at least as wide as `radius`, or the rounded corners
// fall into the stretched part. The gradient runs over the full height even with a band: for the
// window (h 32, band 18) rows 14 to 31 take the edge colour, and the last gradient row, 13, is
// only 13/31 of the way to `top`.
Ref<Texture2D> Panel(int32_t w, int32_t h, const Look& look, float radius, int32_t band = 0)
{
    // A null texture is a valid result: the styles still get their colours, offsets and sizes, so
    // the skin can be built without a graphics device.
    if (!CanMakeTextures())
        return nullptr;
    Ref<Texture2D> t = Texture2D::Create(w, h, TextureFormat::RGBA32, false);
    auto pixels = System::Array<Color>::New(w * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            // Distance outside the rounded rectangle (row 0 is the bottom of the image).
            const float cx = std::clamp(float(x) + 0.5f, radius, float(w) - radius);
            // The nearest point of the inner rectangle on which the corner circles are centred.
            // Both sizes must be at least twice the radius, because std::clamp needs its low bound
            // not above its high one.
            const float cy = std::clamp(float(y) + 0.5f, radius, float(h) - radius);
            // Negative inside, positive outside. With w = h = 12 and radius 3, pixel (0, 0) gives
            // hypot(2.5, 2.5) - 3 = 0.54 and is clear, (0, 6) gives 2.5 - 3 = -0.5 and is edge,
            // (1, 6) gives -1.5 and is filled. In the middle the value is -radius, so a radius
            // below 1 would turn the whole panel into edge.
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - radius;
            Color c;
            const float v = h > 1 ? float(y) / float(h - 1) : 0;
            if (d > 0)
                c = Color(0, 0, 0, 0);
            else if (d > -1.0f || (band > 0 && y >= h - band))
                c = look.edge;
            else
                c = Color::Lerp(look.fill, look.top, v);
            (*pixels)[y * w + x] = c;
        }
    t->SetPixels(pixels);
    t->Apply(false);
    return t;
}

// A check box of 14 points and a wide clear part on the right, so a border of 14 on the left
// keeps the box whole and the stretched rest stays empty (no filtered edge smeared across it).
Ref<Texture2D> CheckBox(const Look& look, bool checked)
{
    if (!CanMakeTextures())
        return nullptr;
    const int32_t w = 64, h = 14;
    Ref<Texture2D> t = Texture2D::Create(w, h, TextureFormat::RGBA32, false);
    auto pixels = System::Array<Color>::New(w * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            // Columns 14 to 63 keep this clear colour; only the first 14 hold the box.
            Color c(0, 0, 0, 0);
            if (x < 14)
            {
                const bool edge = x == 0 || y == 0 || x == 13 || y == 13;
                c = edge ? look.edge : look.fill;
                // The tick: a short and a long stroke.
                if (checked && x >= 3 && x <= 10)
                {
                    const int32_t line = x <= 5 ? 7 - (5 - x) : 4 + (x - 5);
                    if (y >= line - 1 && y <= line + 1 && y > 1 && y < 12)
                        c = Color(0.85f, 0.95f, 1, 1);
                }
            }
            (*pixels)[y * w + x] = c;
        }
    t->SetPixels(pixels);
    t->Apply(false);
    return t;
}

// The setters called on the result change the skin's own style; Build never stores a style back.
Ref<GUIStyle> Style(Ref<GUISkin> skin, int32_t slot) { return skin->GetSlot(slot); }

// Spreads four textures over the eight states. Focus looks like hover, and a pressed control uses
// `active` whether it is on or off, so this suits only controls whose on state need not show while
// pressed.
void States(Ref<GUIStyle> s, Ref<Texture2D> normal, Ref<Texture2D> hover, Ref<Texture2D> active, Ref<Texture2D> on,
            Color text = Color(0.9f, 0.9f, 0.9f, 1), Color hoverText = Color(1, 1, 1, 1))
{
    s->SetState(GUIStyle::kNormal, normal, text);
    s->SetState(GUIStyle::kHover, hover, hoverText);
    s->SetState(GUIStyle::kActive, active, hoverText);
    s->SetState(GUIStyle::kFocused, hover, hoverText);
    s->SetState(GUIStyle::kOnNormal, on, text);
    s->SetState(GUIStyle::kOnHover, on, hoverText);
    s->SetState(GUIStyle::kOnActive, active, hoverText);
    s->SetState(GUIStyle::kOnFocused, on, hoverText);
}

// Works in three steps: colours, then textures, then one block per style, reusing `s`. Textures
// are shared between styles, so changing `track` or `thumb` alters both the sliders and the scroll
// bars.
void Build(Ref<GUISkin> skin)
{
    const Look box{Color(0.12f, 0.12f, 0.14f, 0.75f), Color(0.45f, 0.45f, 0.5f, 0.9f), Color(0.18f, 0.18f, 0.2f, 0.75f)};
    const Look button{Color(0.22f, 0.22f, 0.25f, 1), Color(0.05f, 0.05f, 0.06f, 1), Color(0.34f, 0.34f, 0.38f, 1)};
    const Look buttonHover{Color(0.28f, 0.28f, 0.32f, 1), Color(0.05f, 0.05f, 0.06f, 1), Color(0.42f, 0.42f, 0.47f, 1)};
    const Look buttonActive{Color(0.14f, 0.14f, 0.16f, 1), Color(0.05f, 0.05f, 0.06f, 1), Color(0.2f, 0.2f, 0.23f, 1)};
    const Look buttonOn{Color(0.2f, 0.3f, 0.45f, 1), Color(0.05f, 0.05f, 0.08f, 1), Color(0.3f, 0.42f, 0.6f, 1)};
    const Look field{Color(0.06f, 0.06f, 0.07f, 1), Color(0.35f, 0.35f, 0.4f, 1), Color(0.08f, 0.08f, 0.09f, 1)};
    const Look fieldFocus{Color(0.06f, 0.06f, 0.07f, 1), Color(0.45f, 0.6f, 0.9f, 1), Color(0.08f, 0.08f, 0.09f, 1)};
    const Look window{Color(0.16f, 0.16f, 0.18f, 0.95f), Color(0.3f, 0.3f, 0.36f, 1), Color(0.2f, 0.2f, 0.23f, 0.95f)};
    const Look track{Color(0.08f, 0.08f, 0.09f, 0.9f), Color(0.3f, 0.3f, 0.33f, 1), Color(0.1f, 0.1f, 0.11f, 0.9f)};
    const Look thumb{Color(0.45f, 0.45f, 0.5f, 1), Color(0.1f, 0.1f, 0.12f, 1), Color(0.6f, 0.6f, 0.66f, 1)};
    const Look thumbActive{Color(0.55f, 0.65f, 0.85f, 1), Color(0.1f, 0.1f, 0.12f, 1), Color(0.7f, 0.78f, 0.95f, 1)};

    Ref<Texture2D> boxTex = Panel(12, 12, box, 3);
    Ref<Texture2D> buttonTex = Panel(12, 16, button, 3), buttonHoverTex = Panel(12, 16, buttonHover, 3);
    Ref<Texture2D> buttonActiveTex = Panel(12, 16, buttonActive, 3), buttonOnTex = Panel(12, 16, buttonOn, 3);
    Ref<Texture2D> fieldTex = Panel(8, 8, field, 2), fieldFocusTex = Panel(8, 8, fieldFocus, 2);
    Ref<Texture2D> windowTex = Panel(24, 32, window, 4, 18);
    Ref<Texture2D> trackTex = Panel(8, 8, track, 3);
    Ref<Texture2D> thumbTex = Panel(10, 12, thumb, 3), thumbActiveTex = Panel(10, 12, thumbActive, 3);
    Ref<Texture2D> checkOff = CheckBox(field, false), checkOn = CheckBox(field, true);
    Ref<Texture2D> checkHover = CheckBox(fieldFocus, false), checkOnHover = CheckBox(fieldFocus, true);

    Ref<GUIStyle> s = Style(skin, GUISkin::kBox);
    States(s, boxTex, boxTex, boxTex, boxTex);
    s->SetOffset(GUIStyle::kBorder, 4, 4, 4, 4);
    s->SetOffset(GUIStyle::kPadding, 4, 4, 4, 4);
    s->SetOffset(GUIStyle::kMargin, 4, 4, 4, 4);
    s->set_alignment(1); // upper centre

    s = Style(skin, GUISkin::kButton);
    States(s, buttonTex, buttonHoverTex, buttonActiveTex, buttonOnTex);
    s->SetOffset(GUIStyle::kBorder, 4, 4, 4, 4);
    s->SetOffset(GUIStyle::kPadding, 6, 6, 3, 3);
    s->SetOffset(GUIStyle::kMargin, 4, 4, 4, 4);
    s->set_alignment(4); // middle centre
    s->set_clipping(1);

    s = Style(skin, GUISkin::kToggle);
    // Set one by one instead of through States, whose single pressed texture would make the tick
    // vanish while a checked toggle is held down.
    s->SetState(GUIStyle::kNormal, checkOff, Color(0.9f, 0.9f, 0.9f, 1));
    s->SetState(GUIStyle::kHover, checkHover, Color(1, 1, 1, 1));
    s->SetState(GUIStyle::kActive, checkHover, Color(1, 1, 1, 1));
    s->SetState(GUIStyle::kFocused, checkHover, Color(1, 1, 1, 1));
    s->SetState(GUIStyle::kOnNormal, checkOn, Color(0.9f, 0.9f, 0.9f, 1));
    s->SetState(GUIStyle::kOnHover, checkOnHover, Color(1, 1, 1, 1));
    s->SetState(GUIStyle::kOnActive, checkOnHover, Color(1, 1, 1, 1));
    s->SetState(GUIStyle::kOnFocused, checkOnHover, Color(1, 1, 1, 1));
    // The top border equals the texture's and the style's height of 14, so the box is not
    // stretched vertically either.
    s->SetOffset(GUIStyle::kBorder, 14, 0, 14, 0);
    // Text starts 3 points after the 14-point box.
    s->SetOffset(GUIStyle::kPadding, 17, 0, 0, 0);
    s->SetOffset(GUIStyle::kMargin, 4, 4, 4, 4);
    s->set_fixedHeight(14);
    s->set_alignment(3); // middle left

    s = Style(skin, GUISkin::kLabel);
    s->SetState(GUIStyle::kNormal, nullptr, Color(0.9f, 0.9f, 0.9f, 1));
    s->SetOffset(GUIStyle::kPadding, 3, 3, 3, 3);
    s->SetOffset(GUIStyle::kMargin, 4, 4, 4, 4);
    s->set_wordWrap(true);

    // Both text controls look the same; only the area wraps its lines.
    for (int32_t slot : {GUISkin::kTextField, GUISkin::kTextArea})
    {
        s = Style(skin, slot);
        States(s, fieldTex, fieldFocusTex, fieldFocusTex, fieldTex, Color(0.8f, 0.8f, 0.8f, 1), Color(1, 1, 1, 1));
        s->SetOffset(GUIStyle::kBorder, 3, 3, 3, 3);
        s->SetOffset(GUIStyle::kPadding, 3, 3, 3, 3);
        s->SetOffset(GUIStyle::kMargin, 4, 4, 4, 4);
        s->set_clipping(1);
        s->set_wordWrap(slot == GUISkin::kTextArea);
    }

    s = Style(skin, GUISkin::kWindow);
    States(s, windowTex, windowTex, windowTex, windowTex, Color(1, 1, 1, 1), Color(1, 1, 1, 1));
    // The top border of 20 holds the 18 band rows and 2 more, so the title bar keeps its height
    // however tall the window is.
    s->SetOffset(GUIStyle::kBorder, 8, 8, 20, 8);
    s->SetOffset(GUIStyle::kPadding, 8, 8, 22, 8);
    s->SetOffset(GUIStyle::kMargin, 0, 0, 0, 0);
    s->set_alignment(1);
    // The top padding of 22 puts the contents below the band; 22 - 19 = 3 starts the title 3
    // points under the window's top edge.
    s->set_contentOffset(Vector2(0, -19)); // the title sits in the top band

    s = Style(skin, GUISkin::kHorizontalSlider);
    States(s, trackTex, trackTex, trackTex, trackTex);
    s->SetOffset(GUIStyle::kBorder, 3, 3, 3, 3);
    s->SetOffset(GUIStyle::kPadding, -1, -1, 0, 0);
    s->SetOffset(GUIStyle::kMargin, 4, 4, 4, 4);
    // Negative overflow shrinks the drawn track inside the control: 12 - 4 - 3 leaves 5 points,
    // thinner than the 12-point thumb.
    s->SetOffset(GUIStyle::kOverflow, 0, 0, -4, -3);
    s->set_fixedHeight(12);
    s = Style(skin, GUISkin::kHorizontalSliderThumb);
    States(s, thumbTex, thumbActiveTex, thumbActiveTex, thumbTex);
    s->SetOffset(GUIStyle::kBorder, 3, 3, 3, 3);
    s->SetOffset(GUIStyle::kPadding, 5, 5, 0, 0);
    s->set_fixedWidth(10);
    s->set_fixedHeight(12);

    s = Style(skin, GUISkin::kVerticalSlider);
    States(s, trackTex, trackTex, trackTex, trackTex);
    s->SetOffset(GUIStyle::kBorder, 3, 3, 3, 3);
    s->SetOffset(GUIStyle::kMargin, 4, 4, 4, 4);
    // The same thin track turned upright, now narrowed from the left and right.
    s->SetOffset(GUIStyle::kOverflow, -4, -3, 0, 0);
    s->set_fixedWidth(12);
    // Upright controls swap the layout's stretching: the width stays fixed and the height may
    // grow.
    s->set_stretchWidth(false);
    s->set_stretchHeight(true);
    s = Style(skin, GUISkin::kVerticalSliderThumb);
    States(s, thumbTex, thumbActiveTex, thumbActiveTex, thumbTex);
    s->SetOffset(GUIStyle::kBorder, 3, 3, 3, 3);
    s->SetOffset(GUIStyle::kPadding, 0, 0, 5, 5);
    s->set_fixedWidth(12);
    s->set_fixedHeight(10);

    s = Style(skin, GUISkin::kHorizontalScrollbar);
    States(s, trackTex, trackTex, trackTex, trackTex);
    s->SetOffset(GUIStyle::kBorder, 3, 3, 3, 3);
    s->SetOffset(GUIStyle::kMargin, 4, 4, 1, 4);
    s->set_fixedHeight(15);
    s = Style(skin, GUISkin::kHorizontalScrollbarThumb);
    States(s, thumbTex, thumbActiveTex, thumbActiveTex, thumbTex);
    s->SetOffset(GUIStyle::kBorder, 4, 4, 4, 4);
    s->SetOffset(GUIStyle::kPadding, 6, 6, 0, 0);
    s->SetOffset(GUIStyle::kMargin, 1, 1, 1, 1);
    // 13 plus the 1-point margins fills the bar's 15. No width is fixed, unlike the slider
    // thumb's, since this thumb's length follows the visible share of the range.
    s->set_fixedHeight(13);

    s = Style(skin, GUISkin::kVerticalScrollbar);
    States(s, trackTex, trackTex, trackTex, trackTex);
    s->SetOffset(GUIStyle::kBorder, 3, 3, 3, 3);
    s->SetOffset(GUIStyle::kMargin, 1, 4, 4, 4);
    s->set_fixedWidth(15);
    s->set_stretchWidth(false);
    s->set_stretchHeight(true);
    s = Style(skin, GUISkin::kVerticalScrollbarThumb);
    States(s, thumbTex, thumbActiveTex, thumbActiveTex, thumbTex);
    s->SetOffset(GUIStyle::kBorder, 4, 4, 4, 4);
    s->SetOffset(GUIStyle::kPadding, 0, 0, 6, 6);
    s->SetOffset(GUIStyle::kMargin, 1, 1, 1, 1);
    s->set_fixedWidth(13);
    s->set_stretchHeight(true);

    // The scroll bars' step buttons keep a fixed size of 0: this skin has none.

    s = Style(skin, GUISkin::kScrollView);
    s->SetOffset(GUIStyle::kMargin, 0, 0, 0, 0);
    // Comes last, once every style above has its values.
    skin->Apply();
}
} // namespace

Ref<GUISkin> GUISkin::BuiltinDefault()
{
    if (s_Default.Get() == nullptr)
    {
        // Stored before Build runs, so the static already holds the skin while its textures are
        // allocated, and a nested call would get this same skin rather than start another.
        s_Default = GUISkin::Create();
        Build(s_Default);
    }
    return s_Default;
}

// Drops only this reference: code that still holds the old skin keeps it, and the next
// BuiltinDefault call builds a new one, testing for a graphics device again.
void ResetBuiltinGUISkinForTests() { s_Default = nullptr; }
} // namespace ZavelEngine
