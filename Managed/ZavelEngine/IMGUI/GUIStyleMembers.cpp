// The style's look, drawing and text geometry, each a call into the GUI module's style record.
#include <cmath>
#include <string>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Casts a managed object to the runtime's object pointer and drops const. Null stays null. Since
// it accepts any pointer, the compiler won't object to a native record such as m_Ptr, so pass
// managed objects only.
RtObject* Obj(const void* o) { return reinterpret_cast<RtObject*>(const_cast<void*>(o)); }

// Passed by address to Internal_Draw, which reads it as raw memory, so the order and width of the
// fields are a contract with the native side. The flags are int32_t rather than bool for the same
// reason.
struct DrawArguments
{
    void* target;
    Rect position;
    int32_t isHover, isActive, on, hasKeyboardFocus;
};

// Same contract as DrawArguments, for Internal_DrawWithTextSelection. Adding, moving or narrowing
// a field here shifts all that follow it for the native reader.
struct DrawWithTextSelectionArguments
{
    void* target;
    Rect position;
    int32_t firstPos, lastPos;
    Color cursorColor;
    Color selectionColor;
    int32_t isHover, isActive, on, hasKeyboardFocus, drawSelectionAsComposition;
};

// Answers false without a current event, so the Draw overloads quietly do nothing outside event
// handling. DrawCursor and DrawWithTextSelection read the event directly instead and raise.
bool IsRepaint()
{
    Ref<Event> e = Event::get_current();
    return e.Get() != nullptr && e->get_type() == 7;
}

// Cursor and selection drawing need a current skin: without one this raises
// NullReferenceException, as it does without a current event.
Ref<GUISettings> CurrentSettings() { return GUISkin::current()->get_settings(); }

// The cursor is shown in the first half of each flash cycle, always with speed 0.
Color CursorColor()
{
    Ref<GUISettings> settings = CurrentSettings();
    // Never negative when it comes from the skin itself: GUISettings swaps a negative stored speed
    // for the engine's own value.
    const float speed = settings->get_cursorFlashSpeed();
    // Time since the flash offset, not since startup, so the cycle starts again whenever the
    // native side moves that offset.
    const float t = Time::get_realtimeSinceStartup() - VANTIX_ICALL(float (*)(), "ZavelEngine.GUIStyle::Internal_GetCursorFlashOffset()")();
    // With speed 1 and t 3.25 the remainder is 0.25, below 0.5, so the cursor shows; at t 3.75 it
    // is hidden. The test for 0 must come first: fmod by 0 gives NaN, which fails the comparison
    // and would hide the cursor for good.
    const bool visible = speed == 0 || std::fmod(t, speed) / speed < 0.5f;
    // A hidden cursor is a fully transparent colour, not a skipped call, so callers draw in the
    // same way in both halves of the cycle.
    return visible ? settings->get_cursorColor() : Color(0, 0, 0, 0);
}

// A wrapper over one state slot of a style; the background is read at once, as the wrapper keeps it.
Ref<GUIStyleState> StateWrapper(GUIStyle* style, int32_t state, bool fromDeserialization)
{
    // No Init here, unlike GUIStyleState::Create: the wrapper gets no record of its own and points
    // into the style's.
    Ref<GUIStyleState> s = New<GUIStyleState>();
    s->m_Ptr = reinterpret_cast<void*>(
        VANTIX_ICALL(intptr_t (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::GetStyleStatePtr(System.Int32)")(Obj(style), state));
    // Marks the slot as borrowed. Finalize sees a source style and leaves the record alone;
    // without this line, collecting the wrapper would clean up memory that belongs to the style.
    s->m_SourceStyle = style;
    // Both calls receive only the wrapper, so m_Ptr has to be set before this point. The
    // deserialization variant is chosen when InternalOnAfterDeserialize builds the wrappers.
    RtObject* background =
        fromDeserialization
            ? VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GUIStyleState::GetBackgroundInternalFromDeserialization()")(Obj(s.Get()))
            : VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GUIStyleState::GetBackgroundInternal()")(Obj(s.Get()));
    s->m_Background = Ref<System::Object>(reinterpret_cast<System::Object*>(background));
    return s;
}

// Returns a reference to the style's own field, so assigning to the result replaces the kept
// wrapper. The fields are typed as plain objects, hence the As casts in the callers.
Ref<System::Object>& CachedState(GUIStyle& style, int32_t state)
{
    // The position in this list is the state number shared with the native calls: 0 is normal, 3
    // focused, 4 the first of the "on" states, 7 the last. Reordering it would pair wrappers with
    // the wrong native slots.
    Ref<System::Object>* slots[8] = {&style.m_Normal,   &style.m_Hover,   &style.m_Active,   &style.m_Focused,
                                    &style.m_OnNormal, &style.m_OnHover, &style.m_OnActive, &style.m_OnFocused};
    // Raises for -1 or 8 rather than reading past the list.
    if (state < 0 || state >= 8)
        Vantix::ThrowIndexOutOfRange();
    return *slots[state];
}
} // namespace

// Builds a new wrapper on each call and does not store it in the style. GetStateWrapper is the one
// that keeps and reuses them.
Ref<GUIStyleState> GUIStyleState::Of(Ref<GUIStyle> style, int32_t state, bool fromDeserialization)
{
    return StateWrapper(style.Get(), state, fromDeserialization);
}

// Makes a free-standing state with its own native record from Init. Its source style stays null,
// which is what lets Finalize release the record.
Ref<GUIStyleState> GUIStyleState::Create()
{
    Ref<GUIStyleState> s = New<GUIStyleState>();
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIStyleState::Init()")(Obj(s.Get()));
    return s;
}

void GUIStyleState::Finalize()
{
    // Nothing to release when Init never ran, and nothing to release here when the record is a
    // slot inside a style.
    if (m_Ptr == nullptr || m_SourceStyle.Get() != nullptr)
        return;
    // Looked up, not raised for: a finaliser may run after the module's calls are gone.
    if (const void* cleanup = LookupInternalCall("ZavelEngine.GUIStyleState::Cleanup"))
        reinterpret_cast<void (*)(RtObject*)>(const_cast<void*>(cleanup))(Obj(this));
}

// Creates the wrapper on first use and hands back the same one afterwards, so changes made through
// it reach the style's slot. The index check in CachedState runs before anything is built.
Ref<GUIStyleState> GUIStyle::GetStateWrapper(int32_t state)
{
    Ref<System::Object>& cached = CachedState(*this, state);
    if (cached.Get() == nullptr)
        cached = StateWrapper(this, state, false).As<System::Object>();
    return cached.As<GUIStyleState>();
}

// Copies the native record behind the value into the style's slot. The style does not adopt the
// wrapper passed in, so later calls to GetStateWrapper still return its own.
void GUIStyle::AssignState(int32_t state, Ref<GUIStyleState> value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t, intptr_t), "ZavelEngine.GUIStyle::AssignStyleState(System.Int32,System.IntPtr)")(
        Obj(this), state, reinterpret_cast<intptr_t>(value.Get() != nullptr ? value->m_Ptr : nullptr));
    // The kept wrapper still points at the slot; only its cached background follows the copy.
    Ref<System::Object>& cached = CachedState(*this, state);
    if (cached.Get() != nullptr)
        cached.As<GUIStyleState>()->m_Background = value->m_Background;
}

Ref<System::Object> GUIStyleState::get_background()
{
    // Asks the native record each time instead of returning m_Background, so the answer follows
    // changes made on the native side.
    return Ref<System::Object>(reinterpret_cast<System::Object*>(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GUIStyleState::GetBackgroundInternal()")(Obj(this))));
}

void GUIStyleState::set_background(Ref<System::Object> texture)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.GUIStyleState::SetBackgroundInternal(ZavelEngine.Texture2D)")(Obj(this),
                                                                                                                           Obj(texture.Get()));
    // Keeps the managed reference in step with the native one just written.
    m_Background = texture;
}

Color GUIStyleState::get_textColor()
{
    Color c;
    VANTIX_ICALL(void (*)(RtObject*, Color*), "ZavelEngine.GUIStyleState::INTERNAL_get_textColor(ZavelEngine.Color&)")(Obj(this), &c);
    return c;
}

void GUIStyleState::set_textColor(Color value)
{
    // The colour travels by address in both directions; here it is the address of the by-value
    // parameter, so the caller's colour can't be altered.
    VANTIX_ICALL(void (*)(RtObject*, Color*), "ZavelEngine.GUIStyleState::INTERNAL_set_textColor(ZavelEngine.Color&)")(Obj(this), &value);
}

// Gives an independent style: later changes to the copy go to its own native record.
Ref<GUIStyle> GUIStyle::Copy(Ref<GUIStyle> other)
{
    Ref<GUIStyle> style = New<GUIStyle>();
    // The constructor's default record gives way to the copy.
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIStyle::Cleanup()")(Obj(style.Get()));
    // Has to follow Cleanup. The other way round, the cleanup would act on the record just copied.
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.GUIStyle::InitCopy(ZavelEngine.GUIStyle)")(Obj(style.Get()), Obj(other.Get()));
    return style;
}

StringRef GUIStyle::get_name()
{
    return StringRef(reinterpret_cast<System::String*>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GUIStyle::get_name()")(Obj(this))));
}

void GUIStyle::set_name(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.GUIStyle::set_name(System.String)")(Obj(this), Obj(value.Get()));
}

// Writes through the kept wrapper, so background and text colour land in the style's own slot and
// the wrapper's cached background is updated as well.
void GUIStyle::SetState(int32_t state, Ref<System::Object> background, const Color& textColor)
{
    Ref<GUIStyleState> s = GetStateWrapper(state);
    s->set_background(background);
    s->set_textColor(textColor);
}

Ref<System::Object> GUIStyle::GetStateBackground(int32_t state)
{
    return GetStateWrapper(state)->get_background();
}

Color GUIStyle::GetStateTextColor(int32_t state)
{
    return GetStateWrapper(state)->get_textColor();
}

StyleOffset GUIStyle::GetOffsetRecord(int32_t offset)
{
    // The native call returns a pointer to four consecutive ints in the order left, right, top,
    // bottom. The values are copied out, so changing the returned StyleOffset does not change the
    // style; SetOffset does that.
    auto* native = reinterpret_cast<const int32_t*>(
        VANTIX_ICALL(intptr_t (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::GetRectOffsetPtr(System.Int32)")(Obj(this), offset));
    StyleOffset o;
    o.left = native[0];
    o.right = native[1];
    o.top = native[2];
    o.bottom = native[3];
    return o;
}

void GUIStyle::SetOffset(int32_t offset, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    // Same order as GetOffsetRecord reads: left and right come before top and bottom. The array
    // lives on the stack, so it is valid only for the duration of the call.
    const int32_t record[4] = {left, right, top, bottom};
    VANTIX_ICALL(void (*)(RtObject*, int32_t, const void*), "ZavelEngine.GUIStyle::AssignRectOffset(System.Int32,System.IntPtr)")(
        Obj(this), offset, record);
}

Ref<System::Object> GUIStyle::get_font()
{
    // Reads the font from the native record, not from m_FontInternal.
    return Ref<System::Object>(
        reinterpret_cast<System::Object*>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GUIStyle::GetFontInternal()")(Obj(this))));
}

void GUIStyle::set_font(Ref<System::Object> font)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.GUIStyle::SetFontInternal(ZavelEngine.Font)")(Obj(this), Obj(font.Get()));
    // The field holds a managed reference beside the native one. InternalOnAfterDeserialize
    // refills it after loading.
    m_FontInternal = font;
}

void GUIStyle::SetDefaultFont(Ref<System::Object> font)
{
    // Static: this sets the font for the whole GUI module, not for one style. GUISkin makes the
    // same native call when a skin becomes current.
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIStyle::SetDefaultFont(ZavelEngine.Font)")(Obj(font.Get()));
}

int32_t GUIStyle::get_imagePosition() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_imagePosition()")(Obj(this)); }
int32_t GUIStyle::get_clipping() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_clipping()")(Obj(this)); }
int32_t GUIStyle::get_fontSize() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_fontSize()")(Obj(this)); }
int32_t GUIStyle::get_fontStyle() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_fontStyle()")(Obj(this)); }
void GUIStyle::set_fontStyle(int32_t v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_fontStyle(ZavelEngine.FontStyle)")(Obj(this), v);
}
// Booleans cross the native boundary as int32_t, so any nonzero result counts as true and the
// setter sends exactly 1 or 0.
bool GUIStyle::get_richText() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_richText()")(Obj(this)) != 0; }
void GUIStyle::set_richText(bool v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_richText(System.Boolean)")(Obj(this), v ? 1 : 0);
}

Vector2 GUIStyle::get_Internal_clipOffset()
{
    Vector2 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.GUIStyle::INTERNAL_get_Internal_clipOffset(ZavelEngine.Vector2&)")(Obj(this), &v);
    return v;
}

int32_t GUIStyle::GetNumCharactersThatFitWithinWidth(StringRef text, float width)
{
    // Calls whose signature begins with System.IntPtr take the native record, m_Ptr, while the
    // others take the wrapper through Obj(this). Mixing them up still compiles, as the parameter
    // is a void pointer, but hands over the wrong address.
    return VANTIX_ICALL(int32_t (*)(void*, RtObject*, float),
                        "ZavelEngine.GUIStyle::Internal_GetNumCharactersThatFitWithinWidth(System.IntPtr,System.String,System.Single)")(
        m_Ptr, Obj(text.Get()), width);
}

Vector2 GUIStyle::CalcSizeWithConstraints(Ref<GUIContent> content, Vector2 constraints)
{
    Vector2 out;
    // Two Vector2 pointers in a row: the limits go in first and the result comes out second.
    // Swapping them compiles without a complaint.
    VANTIX_ICALL(void (*)(void*, RtObject*, Vector2*, Vector2*),
                 "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_CalcSizeWithConstraints(System.IntPtr,ZavelEngine.GUIContent,ZavelEngine.Vector2&,ZavelEngine.Vector2&)")(
        m_Ptr, Obj(content.Get()), &constraints, &out);
    return out;
}

// Never answers null for want of a skin: it logs an error and returns the shared error style. With
// a skin, GetStyle handles unknown names in a similar way, with a warning.
Ref<GUIStyle> GUIStyle::FromName(StringRef name)
{
    Ref<GUISkin> skin = GUISkin::current();
    if (skin.Get() == nullptr)
    {
        Debug::LogError(Str("Unable to use a named GUIStyle without a current skin. Most likely you need to move your GUIStyle "
                            "initialization code to OnGUI")
                            .As<System::Object>());
        return GUISkin::get_error();
    }
    return skin->GetStyle(name);
}

StringRef GUIStyle::ToString()
{
    StringRef name = get_name();
    // A style named box gives GUIStyle 'box'; a null name gives an empty pair of quotes.
    return Str(("GUIStyle '" + (name.Get() != nullptr ? name->ToUTF8() : std::string()) + "'").c_str());
}

// Rebuilds the managed side after loading, through the native getters meant for that stage. All
// eight wrappers are replaced even if some exist, so a wrapper fetched earlier is no longer the
// one the style keeps.
void GUIStyle::InternalOnAfterDeserialize()
{
    m_FontInternal = Ref<System::Object>(reinterpret_cast<System::Object*>(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GUIStyle::GetFontInternalDuringLoadingThread()")(Obj(this))));
    for (int32_t state = 0; state < 8; ++state)
        CachedState(*this, state) = StateWrapper(this, state, true).As<System::Object>();
}

int32_t GUIStyle::get_alignment() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_alignment()")(Obj(this)); }
void GUIStyle::set_alignment(int32_t v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_alignment(ZavelEngine.TextAnchor)")(Obj(this), v);
}
bool GUIStyle::get_wordWrap() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_wordWrap()")(Obj(this)) != 0; }
void GUIStyle::set_wordWrap(bool v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_wordWrap(System.Boolean)")(Obj(this), v ? 1 : 0);
}
void GUIStyle::set_clipping(int32_t v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_clipping(ZavelEngine.TextClipping)")(Obj(this), v);
}
void GUIStyle::set_imagePosition(int32_t v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_imagePosition(ZavelEngine.ImagePosition)")(Obj(this), v);
}
void GUIStyle::set_fontSize(int32_t v) { VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_fontSize(System.Int32)")(Obj(this), v); }

Vector2 GUIStyle::get_contentOffset()
{
    Vector2 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.GUIStyle::INTERNAL_get_contentOffset(ZavelEngine.Vector2&)")(Obj(this), &v);
    return v;
}
void GUIStyle::set_contentOffset(Vector2 value)
{
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.GUIStyle::INTERNAL_set_contentOffset(ZavelEngine.Vector2&)")(Obj(this), &value);
}
void GUIStyle::set_Internal_clipOffset(Vector2 value)
{
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.GUIStyle::INTERNAL_set_Internal_clipOffset(ZavelEngine.Vector2&)")(Obj(this),
                                                                                                                                &value);
}

float GUIStyle::get_lineHeight()
{
    const float h = VANTIX_ICALL(float (*)(void*), "ZavelEngine.GUIStyle::Internal_GetLineHeight(System.IntPtr)")(m_Ptr);
    // For example 12.5 becomes 12 and 13.5 becomes 14.
    return std::nearbyint(h); // halves to even under the default rounding mode
}

void GUIStyle::Draw(Rect position, Ref<GUIContent> content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
{
    if (!IsRepaint())
        return;
    // Filled by position, so the four flags must stay in the order of the struct: hover, active,
    // on, focus. Each bool widens to 1 or 0.
    DrawArguments args{m_Ptr, position, isHover, isActive, on, hasKeyboardFocus};
    VANTIX_ICALL(void (*)(RtObject*, DrawArguments*),
                 "ZavelEngine.GUIStyle::Internal_Draw(ZavelEngine.GUIContent,ZavelEngine.Internal_DrawArguments&)")(Obj(content.Get()), &args);
}

void GUIStyle::Draw(Rect position, Ref<GUIContent> content, int32_t controlID, bool on)
{
    // Tested before the event, so a null content is reported on every event and not just on a
    // repaint.
    if (content.Get() == nullptr)
    {
        Debug::LogError(Str("Style.Draw may not be called with GUIContent that is null.").As<System::Object>());
        return;
    }
    if (!IsRepaint())
        return;
    // This overload sends the control ID and leaves hover, active and focus for the native side to
    // work out; the other overload has the caller state them.
    VANTIX_ICALL(void (*)(void*, Rect*, RtObject*, int32_t, int32_t),
                 "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2(System.IntPtr,ZavelEngine.Rect&,ZavelEngine.GUIContent,System.Int32,System.Boolean)")(
        m_Ptr, &position, Obj(content.Get()), controlID, on ? 1 : 0);
}

// Takes the native record directly and is not tied to a GUIStyle object. It tests neither the
// event nor the content, so that is up to the caller.
void GUIStyle::Internal_DrawPrefixLabel(void* style, Rect position, Ref<GUIContent> content, int32_t controlID, bool on)
{
    VANTIX_ICALL(void (*)(void*, Rect*, RtObject*, int32_t, int32_t),
                 "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_DrawPrefixLabel(System.IntPtr,ZavelEngine.Rect&,ZavelEngine.GUIContent,System.Int32,System.Boolean)")(
        style, &position, Obj(content.Get()), controlID, on ? 1 : 0);
}

// The unnamed integer is accepted but not used; the cursor's place comes from the character index
// alone.
void GUIStyle::DrawCursor(Rect position, Ref<GUIContent> content, int32_t, int32_t character)
{
    if (Event::get_current()->get_type() != 7)
        return;
    Color color = CursorColor();
    VANTIX_ICALL(void (*)(void*, Rect*, RtObject*, int32_t, Color*),
                 "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_DrawCursor(System.IntPtr,ZavelEngine.Rect&,ZavelEngine.GUIContent,System.Int32,ZavelEngine.Color&)")(
        m_Ptr, &position, Obj(content.Get()), character, &color);
}

void GUIStyle::DrawWithTextSelection(Rect position, Ref<GUIContent> content, int32_t controlID, int32_t first, int32_t last,
                                     bool drawSelectionAsComposition)
{
    // The native side draws whatever the event; only a repaint may draw.
    Ref<Event> e = Event::get_current();
    if (e->get_type() != 7)
        return;
    // Value-initialised, so everything starts at zero before the fields are filled in one by one.
    DrawWithTextSelectionArguments a{};
    a.target = m_Ptr;
    a.position = position;
    a.firstPos = first;
    a.lastPos = last;
    a.cursorColor = CursorColor();
    a.selectionColor = CurrentSettings()->get_selectionColor();
    // Hover is worked out here from the event's mouse position, since the native call gets no
    // event.
    a.isHover = position.ContainsVector2(e->get_mousePosition()) ? 1 : 0;
    a.isActive = controlID == GUIUtility::get_hotControl() ? 1 : 0;
    a.on = 0;
    // Two conditions must hold: the control has the keyboard, and showKeyboardFocus is on. Turning
    // the latter off draws the text as unfocused without moving the focus.
    a.hasKeyboardFocus = controlID == GUIUtility::get_keyboardControl() && showKeyboardFocus ? 1 : 0;
    a.drawSelectionAsComposition = drawSelectionAsComposition ? 1 : 0;
    VANTIX_ICALL(void (*)(RtObject*, DrawWithTextSelectionArguments*),
                 "ZavelEngine.GUIStyle::Internal_DrawWithTextSelection(ZavelEngine.GUIContent,ZavelEngine.Internal_DrawWithTextSelectionArguments&)")(
        Obj(content.Get()), &a);
}

// Maps a character index to a point; GetCursorStringIndex goes the other way. Neither tests the
// event, so both also work outside a repaint, such as while handling a mouse click.
Vector2 GUIStyle::GetCursorPixelPosition(Rect position, Ref<GUIContent> content, int32_t cursorStringIndex)
{
    Vector2 out;
    VANTIX_ICALL(void (*)(void*, Rect*, RtObject*, int32_t, Vector2*),
                 "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorPixelPosition(System.IntPtr,ZavelEngine.Rect&,ZavelEngine.GUIContent,System.Int32,ZavelEngine.Vector2&)")(
        m_Ptr, &position, Obj(content.Get()), cursorStringIndex, &out);
    return out;
}

int32_t GUIStyle::GetCursorStringIndex(Rect position, Ref<GUIContent> content, Vector2 cursorPixelPosition)
{
    return VANTIX_ICALL(int32_t (*)(void*, Rect*, RtObject*, Vector2*),
                        "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorStringIndex(System.IntPtr,ZavelEngine.Rect&,ZavelEngine.GUIContent,ZavelEngine.Vector2&)")(
        m_Ptr, &position, Obj(content.Get()), &cursorPixelPosition);
}

Vector2 GUIStyle::CalcSize(Ref<GUIContent> content)
{
    // Filled in by the native call through its address.
    Vector2 out;
    VANTIX_ICALL(void (*)(void*, RtObject*, Vector2*),
                 "ZavelEngine.GUIStyle::Internal_CalcSize(System.IntPtr,ZavelEngine.GUIContent,ZavelEngine.Vector2&)")(m_Ptr, Obj(content.Get()),
                                                                                                                     &out);
    return out;
}

// Turns the size of the content into the size of the whole control. Each axis is handled on its
// own, and a fixed size of 0 means not fixed.
Vector2 GUIStyle::CalcScreenSize(Vector2 contentSize)
{
    const StyleOffset p = get_padding();
    const float fw = get_fixedWidth(), fh = get_fixedHeight();
    // Content 40.2 wide with padding 3 and 3 gives 46.2, rounded up to 47 so the text isn't cut
    // off by a fraction of a unit. With a fixed width of 100 the result is 100, and neither
    // padding nor rounding applies.
    return Vector2(fw != 0 ? fw : std::ceil(contentSize.x + float(p.left) + float(p.right)),
                   fh != 0 ? fh : std::ceil(contentSize.y + float(p.top) + float(p.bottom)));
}
} // namespace ZavelEngine
