// The internal calls of the managed GUI classes Event, GUI, GUILayoutUtility, GUISettings,
// GUIStyleState, GUIStyle and GUIUtility. Event, GUIStyle and GUIStyleState wrappers keep their
// native record in their handle field; a null wrapper or record raises NullReferenceException
// "GetRef". Main thread, except the two loading-thread getters marked below.
#include <cstddef>
#include <new>
#include <unordered_set>

#include "Platform/Vantix/VantixString.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Utilities/Clipboard.h"
#include "Platform/UIKit/Keyboard.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIWindows.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
using Scripting::kDisposedGetRef;

// [SECTION] Records passed by reference
struct DrawArguments
{
    // A raw native pointer taken over from the managed side; StylePtr turns a null here into the
    // "GetRef" exception before anything is drawn.
    GUIStyle* target;
    // x, y, width, height, in the order RectArg reads them. The array is part of the record, so
    // RectArg's null case cannot arise for it.
    float position[4];
    // Flags travel as 32-bit integers, and the drawing calls treat a value other than 0 as true.
    int32_t isHover, isActive, on, hasKeyboardFocus;
};
// The record is filled outside this code and read here by address, so a shifted field would be
// misread without a warning. With an 8-byte pointer the four floats take bytes 8 to 23, the flags
// start at 24, and the fourth flag is at 24 + 3 * 4 = 36.
static_assert(offsetof(DrawArguments, position) == 8 && offsetof(DrawArguments, isHover) == 24 &&
              offsetof(DrawArguments, hasKeyboardFocus) == 36, "Internal_DrawArguments layout");

// The larger record for text with a selection. It starts like DrawArguments (target, then
// position), but the flags come after the selection range and the two colours, so the two records
// are not interchangeable.
struct DrawWithTextSelectionArguments
{
    GUIStyle* target;
    float position[4];
    // The two ends of the selection as text positions, handed on in this order without being
    // sorted or clamped here.
    int32_t firstPos, lastPos;
    float cursorColor[4];
    float selectionColor[4];
    // The four flags of DrawArguments in the same order, plus one that says whether the selection
    // is drawn as an input composition.
    int32_t isHover, isActive, on, hasKeyboardFocus, drawSelectionAsComposition;
};
// The offsets add up from the fields: position ends at 24, the two integers end at 32, each colour
// takes 16 bytes (32 to 48, 48 to 64), and the fifth flag is at 64 + 4 * 4 = 80. A field added or
// reordered here must change on the managed side too.
static_assert(offsetof(DrawWithTextSelectionArguments, firstPos) == 24 &&
              offsetof(DrawWithTextSelectionArguments, cursorColor) == 32 &&
              offsetof(DrawWithTextSelectionArguments, selectionColor) == 48 &&
              offsetof(DrawWithTextSelectionArguments, isHover) == 64 &&
              offsetof(DrawWithTextSelectionArguments, drawSelectionAsComposition) == 80,
              "Internal_DrawWithTextSelectionArguments layout");

// [SECTION] Conversions
GUIRectf RectArg(const float* r) { return r != nullptr ? GUIRectf(r[0], r[1], r[2], r[3]) : GUIRectf(); }
// Writes a rectangle to four consecutive floats, the reverse of RectArg. A null destination is
// ignored, so a caller without interest in the result is accepted.
void StoreRect(float* out, const GUIRectf& r)
{
    if (out == nullptr)
        return;
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.width;
    out[3] = r.height;
}
// Takes r, g, b, a from four consecutive floats; as with RectArg, null gives the
// default-constructed value instead of an exception.
ColorRGBAf ColorArg(const float* c) { return c != nullptr ? ColorRGBAf(c[0], c[1], c[2], c[3]) : ColorRGBAf(); }

// Copies the characters out of the managed string, so the result does not depend on that object
// staying alive. Null becomes an empty string, which makes null and empty text the same to the
// native side.
std::u16string ToUTF16(RtObject* s)
{
    if (s == nullptr)
        return std::u16string();
    return std::u16string(reinterpret_cast<System::String*>(s)->View());
}

// Reads a reference field by name through its offset from the start of the object. Despite the
// name it does not check the field's type: ContentArg uses it for the image as well as for the two
// strings. A class without such a field gives null, the same as a field that holds null.
RtObject* StringField(RtObject* object, ScriptingClassPtr klass, const char* name)
{
    ScriptingFieldPtr field = Scripting::GetFieldByName(klass, name);
    // The field's bytes are read as an object reference, so only reference-typed fields may be
    // asked for.
    return field != nullptr ? *reinterpret_cast<RtObject**>(reinterpret_cast<char*>(object) + Scripting::GetFieldOffset(field)) : nullptr;
}

// A managed GUIContent into one of the reused buffers.
NativeGUIContent& ContentArg(RtObject* content, NativeGUIContent& buffer)
{
    // The buffer is emptied before the null test, because it still holds the content of an earlier
    // call; otherwise a null content would show that call's text.
    buffer.text.clear();
    buffer.tooltip.clear();
    // 0 means no image, and it stays 0 when m_Image is null.
    buffer.image = 0;
    if (content == nullptr)
    {
        // A null content is reported but does not raise: the control is still handled, with empty
        // text and no image.
        WarningString("GUIContent is null. Use GUIContent.none.");
        return buffer;
    }
    // The class comes from the object itself, and the fields are looked up by name on each call.
    ScriptingClassPtr klass = Scripting::GetObjectClass(content);
    buffer.text = ToUTF16(StringField(content, klass, "m_Text"));
    buffer.tooltip = ToUTF16(StringField(content, klass, "m_Tooltip"));
    if (RtObject* image = StringField(content, klass, "m_Image"))
        buffer.image = Scripting::GetInstanceIDFromWrapper(image);
    return buffer;
}

// Shared by nearly all calls below. The reference from ContentArg is good only until the next
// ContentArg on the same buffer, so one call must not hold two contents from it, and it must stay
// on the main thread.
NativeGUIContent s_Content;
// Used only by Internal_DrawPrefixLabel, so that drawing a prefix label leaves the text in
// s_Content as it was.
NativeGUIContent s_PrefixContent;

// The three helpers below go from wrapper to record with one check for both a null wrapper and a
// cleared handle. The reference is borrowed: it ends when the matching Cleanup frees the record.
GuiInputEvent& EventOf(RtObject* self) { return *Scripting::HandleToNative<GuiInputEvent>(self, kDisposedGetRef); }
GUIStyle& StyleOf(RtObject* self) { return *Scripting::HandleToNative<GUIStyle>(self, kDisposedGetRef); }
GUIStyleState& StateOf(RtObject* self) { return *Scripting::HandleToNative<GUIStyleState>(self, kDisposedGetRef); }
// For calls that get the native style pointer itself instead of the wrapper. Only null can be
// recognised here, so the managed caller must keep the style alive for the whole call. The
// dereference below relies on the raise not returning, as do the other checks of this kind.
GUIStyle& StylePtr(intptr_t style)
{
    if (style == 0)
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    return *reinterpret_cast<GUIStyle*>(style);
}

// Null becomes 0, which ManagedObjectFor turns back into null, so an unset texture or font
// survives a set and a get unchanged.
int32_t InstanceIDOf(RtObject* wrapper) { return wrapper != nullptr ? Scripting::GetInstanceIDFromWrapper(wrapper) : 0; }

// Turns a stored instance ID back into a managed object. An ID whose object is not found gives
// null, just like 0, so the managed side cannot tell an unset reference from one that no longer
// resolves.
RtObject* ManagedObjectFor(int32_t instanceID, bool loadingThread)
{
    if (instanceID == 0)
        return nullptr;
    // On the loading thread only objects already known may be used: nothing is loaded from there.
    Object* object = loadingThread ? Object::FindByInstanceID(instanceID, true) : Object::FindOrLoadByInstanceID(instanceID);
    // The wrapper is created on first demand, so an object that scripts have not touched yet can
    // be returned too.
    return object != nullptr ? Scripting::GetOrCreateScriptingObject(object) : nullptr;
}

// The way to the GUI state of the current display for the calls below. It raises a managed
// exception when the module is not running, so the callers can use the reference without a test of
// their own.
DisplayGUIContext& Context()
{
    if (!IMGUI::IsInitialized())
        Scripting::RaiseInvalidOperationException("The immediate-mode GUI is not running.");
    return IMGUI::GetCurrentDisplayGUIContext();
}

// The records Event.Init made: Cleanup frees only these, so a pointer from elsewhere (or one
// freed already) is never passed to the allocator. Main thread (finalisers run there too).
std::unordered_set<GuiInputEvent*>& OwnedEvents()
{
    // Created on first use, so it does not depend on the order in which static objects of
    // different source files are initialised.
    static std::unordered_set<GuiInputEvent*> s_Owned;
    return s_Owned;
}

// [SECTION] Event
void Icall_Event_Init(RtObject* self, int32_t displayIndex)
{
    if (self == nullptr)
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    // Memory and construction are separate steps, so Cleanup must undo both: run the destructor by
    // hand, then free under the same memory label.
    GuiInputEvent* event = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GuiInputEvent))) GuiInputEvent(displayIndex);
    // The record has to be in the set before a wrapper refers to it; a record missing from the set
    // would be skipped by Cleanup and never freed.
    OwnedEvents().insert(event);
    Scripting::SetHandle(self, event);
}

void Icall_Event_Cleanup(RtObject* self)
{
    if (self == nullptr)
        return;
    // The handle is read directly and not through EventOf, since an already cleaned-up wrapper
    // must be passed over quietly here, not raise.
    auto* event = static_cast<GuiInputEvent*>(*reinterpret_cast<void**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset));
    if (event == nullptr)
        return;
    // Cleared before the ownership test, so the wrapper lets go even of a record it does not own,
    // and a second Cleanup stops at the null test above.
    Scripting::SetHandle(self, nullptr);
    // erase returns the number of entries removed: 1 for a record from Init, which is then
    // destroyed, and 0 for one that is not ours to free.
    if (OwnedEvents().erase(event) == 0)
        return;
    // A context still pointing at this record gets a private one again.
    if (IMGUI::IsInitialized())
        IMGUI::ForgetNativeEvent(event);
    // This must come after ForgetNativeEvent, or the context would be left with a pointer to freed
    // memory.
    event->~GuiInputEvent();
    ZAVEL_FREE(kMemEditorGui, event);
}

// The type exactly as stored in the record; get_type below may report another one, because it asks
// the module to filter it.
int32_t Icall_Event_get_rawType(RtObject* self) { return EventOf(self).type; }
int32_t Icall_Event_get_type(RtObject* self)
{
    const GuiInputEvent& e = EventOf(self);
    // Without the module there is no GUI state to filter against, so the stored type is returned.
    return IMGUI::IsInitialized() ? IMGUI::GetFilteredEventType(e) : e.type;
}
// Writes the stored type that get_rawType returns; a later get_type still passes it through the
// filter.
void Icall_Event_set_type(RtObject* self, int32_t type) { EventOf(self).type = type; }
void Icall_Event_Internal_GetMousePosition(RtObject* self, float* out)
{
    const GuiInputEvent& e = EventOf(self);
    out[0] = e.position.x;
    out[1] = e.position.y;
}
int32_t Icall_Event_get_modifiers(RtObject* self) { return EventOf(self).modifiers; }
void Icall_Event_set_modifiers(RtObject* self, int32_t value) { EventOf(self).modifiers = value; }
int32_t Icall_Event_get_clickCount(RtObject* self) { return EventOf(self).clickCount; }
// The managed char crosses as its 16-bit value, so a character outside the basic plane does not
// fit into one event.
uint16_t Icall_Event_get_character(RtObject* self) { return EventOf(self).character; }
void Icall_Event_set_character(RtObject* self, uint16_t value) { EventOf(self).character = value; }
ScriptingStringPtr Icall_Event_get_commandName(RtObject* self) { return Scripting::NewString(EventOf(self).commandName.c_str()); }
int32_t Icall_Event_get_keyCode(RtObject* self) { return EventOf(self).keyCode; }
// Only the low 16 bits are kept: 0x10001 would be stored as 1.
void Icall_Event_set_keyCode(RtObject* self, int32_t value) { EventOf(self).keyCode = uint16_t(value); }
void Icall_Event_set_displayIndex(RtObject* self, int32_t value) { EventOf(self).displayIndex = value; }
// Marks the event as consumed by overwriting its type. The former type is lost, while position,
// key and the other fields stay readable.
void Icall_Event_Use(RtObject* self) { EventOf(self).type = kGUIUsed; }

void Icall_Event_Internal_SetNativeEvent(intptr_t pointer)
{
    if (pointer == 0)
        Scripting::RaiseArgumentNullException("ptr");
    // Called only for its check: it raises when the module is not running, before a pointer is
    // installed. The returned context is not needed.
    Context();
    // The context goes on pointing at this record, so it has to outlive its use there. For records
    // made by Init, Cleanup takes care of that through ForgetNativeEvent.
    IMGUI::InstallNativeEvent(reinterpret_cast<GuiInputEvent*>(pointer));
}

int32_t Icall_Event_PopEvent(RtObject* outEvent)
{
    // The wrapper is resolved before the queue is touched, so a null or disposed one raises
    // without an event being taken out and lost.
    GuiInputEvent& target = EventOf(outEvent);
    return Scripting::BoolResult(GetGUIEventManager().PopFront(target));
}

// [SECTION] GUI, GUILayoutUtility, GUISettings
void Icall_GUI_set_changed(int32_t value) { Context().changed = value != 0 ? 1 : 0; }

void Icall_GUI_DoLabel(float* position, RtObject* content, intptr_t style)
{
    // Bound in a statement of its own so that a null style raises first. C++ does not fix the
    // order in which the arguments of the next call are evaluated.
    GUIStyle& s = StylePtr(style);
    DoGUILabel(Context(), RectArg(position), ContentArg(content, s_Content), s);
}

int32_t Icall_GUI_DoButton(float* position, RtObject* content, intptr_t style)
{
    // Same order as in DoLabel: the style is checked before the content is read into the shared
    // buffer.
    GUIStyle& s = StylePtr(style);
    return Scripting::BoolResult(DoGUIButton(Context(), RectArg(position), ContentArg(content, s_Content), s));
}

// Unlike DoLabel and DoButton, this takes style and skin as managed objects and passes them on
// unread, so a null style does not raise in this function.
void Icall_GUI_DoModalWindow(int32_t id, float* clientRect, RtObject* function, RtObject* title, RtObject* style, RtObject* skin,
                             float* out)
{
    // A reference into s_Content, not a copy: it holds only until another call reads a content
    // into that buffer.
    const NativeGUIContent& t = ContentArg(title, s_Content);
    StoreRect(out, GUIWindowSet::ShowWindow(Context(), id, RectArg(clientRect), function, t, style, skin, true, true));
}

void Icall_GUILayoutUtility_GetWindowRect(int32_t id, float* out) { StoreRect(out, GUIWindowSet::GetWindowRect(Context(), id)); }
// A null rect moves the window to the default-constructed rectangle, as RectArg does not raise.
void Icall_GUILayoutUtility_MoveWindow(int32_t id, float* rect) { GUIWindowSet::MoveWindow(Context(), id, RectArg(rect)); }
// A constant: the call takes no settings object, so a value set on a particular skin has no
// influence here.
float Icall_GUISettings_GetCursorFlashSpeed() { return 2.0f; }

// [SECTION] GUIUtility
float Icall_GUIUtility_GetPixelsPerPoint() { return Context().pixelsPerPoint; }
int32_t Icall_GUIUtility_GetControlID(int32_t hint, int32_t focusType) { return IMGUI::GetControlID(Context(), hint, focusType, nullptr); }
// The hot control is reached through the registry the context points to, while keyboardControl
// below is a field of the context itself. Contexts that point to the same registry therefore see
// one hot control but keep separate keyboard controls.
int32_t Icall_GUIUtility_GetHotControl() { return Context().registry->hotControl; }
void Icall_GUIUtility_SetHotControl(int32_t id) { Context().registry->hotControl = id; }
int32_t Icall_GUIUtility_get_keyboardControl() { return Context().keyboardControl; }
void Icall_GUIUtility_set_keyboardControl(int32_t id) { Context().keyboardControl = id; }
// The GUI's copy buffer is the engine's own clipboard text: copy and paste stay inside the
// program and never reach the desktop's clipboard.
ScriptingStringPtr Icall_GUIUtility_get_systemCopyBuffer() { return Scripting::NewString(GetClipboardText().c_str()); }
// Null empties the buffer instead of raising; other text is stored as UTF-8.
void Icall_GUIUtility_set_systemCopyBuffer(RtObject* text)
{
    SetClipboardText(text != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(text)) : std::string());
}
// Null without a shipped skin: the managed side then builds the default skin in code (asked
// every pass, so a missing file is not an error to log).
RtObject* Icall_GUIUtility_GetDefaultSkin(int32_t)
{
    // The requested skin kind is ignored, so each value gets the same skin. An ID of 0 means that
    // the resource was not found, and the load below is then skipped.
    const InstanceID id = GetBuiltinResourceManager().Find(CodeBehaviour::kClassID, "GameSkin/GameSkin.guiskin");
    Object* skin = id != 0 ? Object::FindOrLoadByInstanceID(id) : nullptr;
    return skin != nullptr ? Scripting::GetOrCreateScriptingObject(skin) : nullptr;
}

// [SECTION] GUIClip
// Groups and scroll views: a clip region in the parent's local coordinates.
void Icall_GUIClip_Push(float* rect, float* scrollOffset, float* renderOffset, int32_t)
{
    // The fourth argument is unused. A null rect is accepted through RectArg, but both offsets are
    // read directly and must point to two floats each. Every Push needs a Pop, as the regions
    // nest.
    DisplayGUIContext& c = Context();
    c.clip.Push(c.Event(), RectArg(rect), Vector2f(scrollOffset[0], scrollOffset[1]), Vector2f(renderOffset[0], renderOffset[1]));
}
void Icall_GUIClip_Pop()
{
    // Takes the current event as Push does, because the clip stack works on the event together
    // with its regions.
    DisplayGUIContext& c = Context();
    c.clip.Pop(c.Event());
}
void Icall_GUIClip_GetVisibleRect(float* out) { StoreRect(out, Context().clip.GetVisibleRect()); }
void Icall_Event_GetDelta(RtObject* self, float* out)
{
    // Reads the delta field as stored, without going through the context, so it works on a record
    // that is not the current event.
    const GuiInputEvent& e = EventOf(self);
    out[0] = e.delta.x;
    out[1] = e.delta.y;
}
int32_t Icall_GUI_GetEnabled() { return Context().enabled; }
int32_t Icall_GUI_GetChanged() { return Context().changed; }
// The default skin makes its textures only where they can be uploaded.
int32_t Icall_GUIUtility_HasGraphicsDevice() { return IsGfxDevice() ? 1 : 0; }
// Has no native effect: the depth reported by GetGUIDepth and the rest of the context stay as they
// were.
void Icall_GUIUtility_ExitGUI() {}
// Without the module no GUI pass is running.
int32_t Icall_GUIUtility_GetGUIDepth() { return IMGUI::IsInitialized() ? Context().guiDepth : 0; }
void Icall_GUIUtility_set_textFieldInput(int32_t value)
{
    // Without an input manager the request is dropped quietly, as there is nothing to tell.
    if (InputManager* input = GetInputManager())
        input->SetTextFieldInput(value != 0);
}
// Asks for the display the GUI is working on. It does not go through Context(), so the "not
// running" exception is not raised by this function itself.
float Icall_GUIStyle_GetCursorFlashOffset() { return IMGUI::GetGUICursorFlashTime(IMGUI::GetGUIDisplay()); }

// [SECTION] GUIStyleState
void Icall_GUIStyleState_Init(RtObject* self)
{
    if (self == nullptr)
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    // The wrapper owns this record until Cleanup, which has to free it under the same memory
    // label.
    Scripting::SetHandle(self, new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GUIStyleState))) GUIStyleState());
}
void Icall_GUIStyleState_Cleanup(RtObject* self)
{
    if (self == nullptr)
        return;
    // Read directly, as StateOf would raise for a wrapper that has been cleaned up before.
    void* record = *reinterpret_cast<void**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
    if (record == nullptr)
        return;
    // No destructor runs here, unlike in FreeStyle, so GUIStyleState must not gain members that
    // need one. There is no ownership set as for events either: the handle has to come from Init.
    // A pointer from GUIStyle.GetStyleStatePtr lies inside a style and must not be freed here.
    ZAVEL_FREE(kMemEditorGui, record);
    // With the handle at null, a second Cleanup returns early and later property calls raise
    // instead of reading freed memory.
    Scripting::SetHandle(self, nullptr);
}
// The texture is kept as an instance ID and not as a pointer, so the getter looks it up again each
// time and loads it if needed.
void Icall_GUIStyleState_SetBackground(RtObject* self, RtObject* texture) { StateOf(self).background = InstanceIDOf(texture); }
RtObject* Icall_GUIStyleState_GetBackground(RtObject* self) { return ManagedObjectFor(StateOf(self).background, false); }
RtObject* Icall_GUIStyleState_GetBackgroundFromDeserialization(RtObject* self)
{
    // The loading-thread form: it differs from GetBackgroundInternal only in that a texture not
    // yet known gives null instead of being loaded.
    return ManagedObjectFor(StateOf(self).background, true);
}
// A null colour stores the default-constructed one.
void Icall_GUIStyleState_set_textColor(RtObject* self, float* color) { StateOf(self).textColor = ColorArg(color); }
void Icall_GUIStyleState_get_textColor(RtObject* self, float* out)
{
    const ColorRGBAf& c = StateOf(self).textColor;
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// [SECTION] GUIStyle record
void Icall_GUIStyle_Init(RtObject* self)
{
    // Checked before the allocation, so a null wrapper does not leave a record behind.
    if (self == nullptr)
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    Scripting::SetHandle(self, new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GUIStyle))) GUIStyle());
}

// The counterpart of the allocation in Init and InitCopy. The destructor has to run before the
// memory is returned, since the style owns members of its own such as its name.
void FreeStyle(GUIStyle* style)
{
    style->~GUIStyle();
    ZAVEL_FREE(kMemEditorGui, style);
}

void Icall_GUIStyle_InitCopy(RtObject* self, RtObject* other)
{
    if (self == nullptr)
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    GUIStyle* copy = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(GUIStyle))) GUIStyle();
    // Read by hand and not through StyleOf, which would raise straight away while the new record
    // is still held by nobody. This way it can be freed first.
    GUIStyle* source = other != nullptr ? static_cast<GUIStyle*>(*reinterpret_cast<void**>(reinterpret_cast<char*>(other) +
                                                                                             Scripting::kHandleOffset))
                                        : nullptr;
    if (source == nullptr)
    {
        // Must come before the raise, because the lines after it are not reached.
        FreeStyle(copy);
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    }
    GUIStyle::Copy(*copy, *source);
    // The handle is set last, so a failed copy leaves the wrapper's handle as it was.
    Scripting::SetHandle(self, copy);
}

void Icall_GUIStyle_Cleanup(RtObject* self)
{
    if (self == nullptr)
        return;
    auto* style = static_cast<GUIStyle*>(*reinterpret_cast<void**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset));
    if (style == nullptr)
        return;
    // Pointers handed out by GetStyleStatePtr and GetRectOffsetPtr lie inside this record and end
    // with it.
    FreeStyle(style);
    Scripting::SetHandle(self, nullptr);
}

ScriptingStringPtr Icall_GUIStyle_get_name(RtObject* self) { return Scripting::NewString(StyleOf(self).name.c_str()); }
void Icall_GUIStyle_set_name(RtObject* self, RtObject* name)
{
    GUIStyle& style = StyleOf(self);
    // Null is stored as an empty name, so get_name never sees the difference.
    style.name = name != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(name)) : std::string();
}

// Raises for a negative index or one at or past count, otherwise returns the index so that it can
// be used inside a subscript. With a count of 4, index 3 passes, while 4 and -1 raise.
int CheckedIndex(int32_t index, int count)
{
    if (index < 0 || index >= count)
        Scripting::RaiseIndexOutOfRangeException("Index %d is out of range.", index);
    return index;
}

// Returns the address of a state inside the style, not a copy: writing through it changes the
// style. It stays valid only as long as the style's record, and the receiver must not free it.
intptr_t Icall_GUIStyle_GetStyleStatePtr(RtObject* self, int32_t index)
{
    return reinterpret_cast<intptr_t>(&StyleOf(self).states[CheckedIndex(index, kStyleStateCount)]);
}
void Icall_GUIStyle_AssignStyleState(RtObject* self, int32_t index, intptr_t state)
{
    GUIStyle& style = StyleOf(self);
    if (state == 0)
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    // Copied by value, so the style keeps no link to the source record, and later changes to that
    // one do not show here.
    style.states[CheckedIndex(index, kStyleStateCount)] = *reinterpret_cast<const GUIStyleState*>(state);
}
// Like GetStyleStatePtr, a borrowed address inside the style, here of one of its edge offsets.
intptr_t Icall_GUIStyle_GetRectOffsetPtr(RtObject* self, int32_t index)
{
    return reinterpret_cast<intptr_t>(&StyleOf(self).offsets[CheckedIndex(index, kStyleOffsetCount)]);
}
void Icall_GUIStyle_AssignRectOffset(RtObject* self, int32_t index, intptr_t offset)
{
    GUIStyle& style = StyleOf(self);
    if (offset == 0)
        Scripting::RaiseNullExceptionFormat("%s", kDisposedGetRef);
    // Copied by value as in AssignStyleState; the caller still owns the record it passed in.
    style.offsets[CheckedIndex(index, kStyleOffsetCount)] = *reinterpret_cast<const RectOffset*>(offset);
}
void Icall_GUIStyle_SetFontInternal(RtObject* self, RtObject* font) { StyleOf(self).font = InstanceIDOf(font); }
RtObject* Icall_GUIStyle_GetFontInternal(RtObject* self) { return ManagedObjectFor(StyleOf(self).font, false); }
// For use while loading: a font that is not yet known gives null, whereas GetFontInternal would
// load it.
RtObject* Icall_GUIStyle_GetFontInternalDuringLoadingThread(RtObject* self) { return ManagedObjectFor(StyleOf(self).font, true); }
// Null passes 0, the ID that stands for no object.
void Icall_GUIStyle_SetDefaultFont(RtObject* font) { SetGUIDefaultFont(InstanceIDOf(font)); }

// Each use generates a getter and a setter named after the field, so the argument must be spelled
// exactly like the member of GUIStyle. Values are stored as passed.
#define STYLE_INT_FIELD(field)                                                                                       \
    int32_t Icall_GUIStyle_get_##field(RtObject* self) { return StyleOf(self).field; }                               \
    void Icall_GUIStyle_set_##field(RtObject* self, int32_t value) { StyleOf(self).field = value; }
// The setter reduces the integer to true or false, so a 2 passed in does not come back as 2.
#define STYLE_BOOL_FIELD(field)                                                                                      \
    int32_t Icall_GUIStyle_get_##field(RtObject* self) { return Scripting::BoolResult(StyleOf(self).field); }        \
    void Icall_GUIStyle_set_##field(RtObject* self, int32_t value) { StyleOf(self).field = value != 0; }
#define STYLE_FLOAT_FIELD(field)                                                                                     \
    float Icall_GUIStyle_get_##field(RtObject* self) { return StyleOf(self).field; }                                 \
    void Icall_GUIStyle_set_##field(RtObject* self, float value) { StyleOf(self).field = value; }
// A new property needs a line here and two entries in the table of RegisterIMGUIInternalCalls;
// without these the generated functions are not registered.
STYLE_INT_FIELD(imagePosition)
STYLE_INT_FIELD(alignment)
STYLE_BOOL_FIELD(wordWrap)
STYLE_INT_FIELD(clipping)
STYLE_FLOAT_FIELD(fixedWidth)
STYLE_FLOAT_FIELD(fixedHeight)
STYLE_BOOL_FIELD(stretchWidth)
STYLE_BOOL_FIELD(stretchHeight)
STYLE_INT_FIELD(fontSize)
STYLE_INT_FIELD(fontStyle)
STYLE_BOOL_FIELD(richText)
#undef STYLE_INT_FIELD
#undef STYLE_BOOL_FIELD
#undef STYLE_FLOAT_FIELD

void Icall_GUIStyle_get_contentOffset(RtObject* self, float* out)
{
    out[0] = StyleOf(self).contentOffset.x;
    out[1] = StyleOf(self).contentOffset.y;
}
// Reads two consecutive floats directly; unlike rectangles and colours, a null pointer is not
// accepted.
void Icall_GUIStyle_set_contentOffset(RtObject* self, float* value) { StyleOf(self).contentOffset = Vector2f(value[0], value[1]); }
void Icall_GUIStyle_get_clipOffset(RtObject* self, float* out)
{
    out[0] = StyleOf(self).clipOffset.x;
    out[1] = StyleOf(self).clipOffset.y;
}
void Icall_GUIStyle_set_clipOffset(RtObject* self, float* value) { StyleOf(self).clipOffset = Vector2f(value[0], value[1]); }

// [SECTION] GUIStyle drawing and measuring
void Icall_GUIStyle_Internal_Draw(RtObject* content, DrawArguments* args)
{
    // The record itself is dereferenced without a test, so args must not be null; only the style
    // inside it is checked.
    GUIStyle& s = StylePtr(reinterpret_cast<intptr_t>(args->target));
    s.Draw(Context(), RectArg(args->position), ContentArg(content, s_Content), args->isHover != 0, args->isActive != 0,
           args->on != 0, args->hasKeyboardFocus != 0);
}

void Icall_GUIStyle_Internal_Draw2(intptr_t style, float* position, RtObject* content, int32_t controlID, int32_t on)
{
    // Takes a control ID in place of the hover, active and focus flags of Internal_Draw, and
    // leaves the visual state to DrawWithControlID.
    StylePtr(style).DrawWithControlID(Context(), RectArg(position), ContentArg(content, s_Content), controlID, on != 0);
}

void Icall_GUIStyle_Internal_DrawPrefixLabel(intptr_t style, float* position, RtObject* content, int32_t controlID, int32_t on)
{
    // Same drawing as Internal_Draw2, but through the second buffer, so s_Content is not
    // overwritten.
    StylePtr(style).DrawWithControlID(Context(), RectArg(position), ContentArg(content, s_PrefixContent), controlID, on != 0);
}

void Icall_GUIStyle_Internal_DrawCursor(intptr_t style, float* position, RtObject* content, int32_t index, float* color)
{
    StylePtr(style).DrawCursor(Context(), RectArg(position), ContentArg(content, s_Content), index, ColorArg(color));
}

void Icall_GUIStyle_Internal_DrawWithTextSelection(RtObject* content, DrawWithTextSelectionArguments* a)
{
    GUIStyle& s = StylePtr(reinterpret_cast<intptr_t>(a->target));
    // The native order differs from the record's: all five flags come first, then the selection
    // range, then the colours. Many of these are of the same type, so a swap would still compile.
    s.DrawWithTextSelection(Context(), RectArg(a->position), ContentArg(content, s_Content), a->isHover != 0, a->isActive != 0,
                            a->on != 0, a->hasKeyboardFocus != 0, a->drawSelectionAsComposition != 0, a->firstPos, a->lastPos,
                            ColorArg(a->cursorColor), ColorArg(a->selectionColor));
}

// Depends on the style alone: no content is read and Context() is not asked for.
float Icall_GUIStyle_Internal_GetLineHeight(intptr_t style) { return StylePtr(style).GetLineHeight(); }

void Icall_GUIStyle_Internal_CalcSize(intptr_t style, RtObject* content, float* out)
{
    // Measured into a local first, so out is written only after the call has returned; an
    // exception leaves it untouched.
    const Vector2f size = StylePtr(style).CalcSize(Context(), ContentArg(content, s_Content));
    out[0] = size.x;
    out[1] = size.y;
}

void Icall_GUIStyle_Internal_CalcSizeWithConstraints(intptr_t style, RtObject* content, float* maxSize, float* out)
{
    // maxSize holds the width limit followed by the height limit and is read directly, so it must
    // not be null.
    const Vector2f size =
        StylePtr(style).CalcSizeWithConstraints(Context(), ContentArg(content, s_Content), Vector2f(maxSize[0], maxSize[1]));
    out[0] = size.x;
    out[1] = size.y;
}

float Icall_GUIStyle_Internal_CalcHeight(intptr_t style, RtObject* content, float width)
{
    return StylePtr(style).CalcHeight(Context(), ContentArg(content, s_Content), width);
}

void Icall_GUIStyle_Internal_CalcMinMaxWidth(intptr_t style, RtObject* content, float* minWidth, float* maxWidth)
{
    // The two results are written straight through references to the caller's floats, so neither
    // pointer may be null.
    StylePtr(style).CalcMinMaxWidth(Context(), ContentArg(content, s_Content), *minWidth, *maxWidth);
}

void Icall_GUIStyle_Internal_GetCursorPixelPosition(intptr_t style, float* position, RtObject* content, int32_t index, float* out)
{
    // From a character index to a point; GetCursorStringIndex below goes the other way. Both need
    // the same rectangle and content to agree with each other.
    const Vector2f p = StylePtr(style).GetCursorPixelPosition(Context(), RectArg(position), ContentArg(content, s_Content), index);
    out[0] = p.x;
    out[1] = p.y;
}

int32_t Icall_GUIStyle_Internal_GetCursorStringIndex(intptr_t style, float* position, RtObject* content, float* point)
{
    return StylePtr(style).GetCursorStringIndex(Context(), RectArg(position), ContentArg(content, s_Content),
                                                Vector2f(point[0], point[1]));
}

int32_t Icall_GUIStyle_Internal_GetNumCharactersThatFitWithinWidth(intptr_t style, RtObject* text, float width)
{
    // Takes a plain string and not a GUIContent, so s_Content stays untouched, and null counts as
    // empty text.
    return StylePtr(style).GetNumCharactersThatFitWithinWidth(ToUTF16(text), width);
}
} // namespace

// For native code that holds a managed style, such as the ones passed to DoModalWindow. It returns
// null both for a null object and for a cleared handle instead of raising, so the caller has to
// test the result. The record still belongs to the wrapper.
GUIStyle* GetNativeStyleOfManaged(ScriptingObjectPtr style)
{
    if (style == nullptr)
        return nullptr;
    return static_cast<GUIStyle*>(*reinterpret_cast<void**>(reinterpret_cast<char*>(style) + Scripting::kHandleOffset));
}

// The on-screen keyboard's area (the keyboard with the input shown over the game), in screen
// pixels from the top-left corner: the keyboard's engine-view points scaled to the screen. All 0
// while it is down.
void Icall_TouchScreenKeyboard_INTERNAL_get_area(float* out)
{
    const KeyboardRect a = KeyboardGetArea();
    // Start at 0 so that a view size that is not filled in fails the tests below and no division
    // by zero can happen.
    double width = 0, height = 0;
    KeyboardGetHostView(width, height);
    const ScreenManager* screen = GetScreenManagerPtr();
    // Pixels per view point, worked out for each axis on its own. With a view 400 points wide on a
    // screen of 1200 pixels sx is 3, so a keyboard at x = 10 with width 400 is reported at x = 30
    // with width 1200. Without a screen or a view size the factor is 1 and the points pass
    // unchanged.
    const double sx = screen != nullptr && width > 0 ? screen->GetWidth() / width : 1.0;
    const double sy = screen != nullptr && height > 0 ? screen->GetHeight() / height : 1.0;
    StoreRect(out, GUIRectf(float(a.x * sx), float(a.y * sy), float(a.width * sx), float(a.height * sy)));
}

// The cast drops the function's signature, so the compiler cannot compare it with the managed
// declaration. Changing a parameter or return type above needs the same change there.
#define ICALL(name, fn) {name, reinterpret_cast<const void*>(&fn)}

// Makes the functions above reachable from managed code by name. It must run before the first
// managed call to one of them.
void RegisterIMGUIInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The names must match the managed declarations exactly, and some differ from the function
    // beside them, such as Internal_GetMouseDelta for Icall_Event_GetDelta. The array lives only
    // for this call, but the names are string literals and the functions are static code, so the
    // pointers passed on stay valid.
    const Entry entries[] = {
        ICALL("ZavelEngine.Event::Init", Icall_Event_Init),
        ICALL("ZavelEngine.TouchScreenKeyboard::INTERNAL_get_area", Icall_TouchScreenKeyboard_INTERNAL_get_area),
        ICALL("ZavelEngine.Event::Cleanup", Icall_Event_Cleanup),
        ICALL("ZavelEngine.Event::get_rawType", Icall_Event_get_rawType),
        ICALL("ZavelEngine.Event::get_type", Icall_Event_get_type),
        ICALL("ZavelEngine.Event::set_type", Icall_Event_set_type),
        ICALL("ZavelEngine.Event::Internal_GetMousePosition", Icall_Event_Internal_GetMousePosition),
        ICALL("ZavelEngine.Event::get_modifiers", Icall_Event_get_modifiers),
        ICALL("ZavelEngine.Event::set_modifiers", Icall_Event_set_modifiers),
        ICALL("ZavelEngine.Event::get_clickCount", Icall_Event_get_clickCount),
        ICALL("ZavelEngine.Event::get_character", Icall_Event_get_character),
        ICALL("ZavelEngine.Event::set_character", Icall_Event_set_character),
        ICALL("ZavelEngine.Event::get_commandName", Icall_Event_get_commandName),
        ICALL("ZavelEngine.Event::get_keyCode", Icall_Event_get_keyCode),
        ICALL("ZavelEngine.Event::set_keyCode", Icall_Event_set_keyCode),
        ICALL("ZavelEngine.Event::Internal_SetNativeEvent", Icall_Event_Internal_SetNativeEvent),
        ICALL("ZavelEngine.Event::set_displayIndex", Icall_Event_set_displayIndex),
        ICALL("ZavelEngine.Event::Use", Icall_Event_Use),
        ICALL("ZavelEngine.Event::PopEvent", Icall_Event_PopEvent),
        ICALL("ZavelEngine.GUI::set_changed", Icall_GUI_set_changed),
        ICALL("ZavelEngine.GUI::INTERNAL_CALL_DoLabel", Icall_GUI_DoLabel),
        ICALL("ZavelEngine.GUI::INTERNAL_CALL_DoButton", Icall_GUI_DoButton),
        ICALL("ZavelEngine.GUI::INTERNAL_CALL_DoModalWindow", Icall_GUI_DoModalWindow),
        ICALL("ZavelEngine.GUILayoutUtility::INTERNAL_CALL_Internal_GetWindowRect", Icall_GUILayoutUtility_GetWindowRect),
        ICALL("ZavelEngine.GUILayoutUtility::INTERNAL_CALL_Internal_MoveWindow", Icall_GUILayoutUtility_MoveWindow),
        ICALL("ZavelEngine.GUISettings::Internal_GetCursorFlashSpeed", Icall_GUISettings_GetCursorFlashSpeed),
        ICALL("ZavelEngine.GUIUtility::Internal_GetPixelsPerPoint", Icall_GUIUtility_GetPixelsPerPoint),
        ICALL("ZavelEngine.GUIUtility::GetControlID", Icall_GUIUtility_GetControlID),
        ICALL("ZavelEngine.GUIUtility::Internal_GetHotControl", Icall_GUIUtility_GetHotControl),
        ICALL("ZavelEngine.GUIUtility::Internal_SetHotControl", Icall_GUIUtility_SetHotControl),
        ICALL("ZavelEngine.GUIUtility::get_keyboardControl", Icall_GUIUtility_get_keyboardControl),
        ICALL("ZavelEngine.GUIUtility::set_keyboardControl", Icall_GUIUtility_set_keyboardControl),
        ICALL("ZavelEngine.GUIUtility::get_systemCopyBuffer", Icall_GUIUtility_get_systemCopyBuffer),
        ICALL("ZavelEngine.GUIUtility::set_systemCopyBuffer", Icall_GUIUtility_set_systemCopyBuffer),
        ICALL("ZavelEngine.GUIUtility::Internal_GetDefaultSkin", Icall_GUIUtility_GetDefaultSkin),
        ICALL("ZavelEngine.GUIClip::INTERNAL_CALL_Push", Icall_GUIClip_Push),
        ICALL("ZavelEngine.GUIClip::Pop", Icall_GUIClip_Pop),
        ICALL("ZavelEngine.GUIClip::INTERNAL_get_visibleRect", Icall_GUIClip_GetVisibleRect),
        ICALL("ZavelEngine.Event::Internal_GetMouseDelta", Icall_Event_GetDelta),
        ICALL("ZavelEngine.GUI::get_enabled", Icall_GUI_GetEnabled),
        ICALL("ZavelEngine.GUI::get_changed", Icall_GUI_GetChanged),
        ICALL("ZavelEngine.GUIUtility::Internal_HasGraphicsDevice", Icall_GUIUtility_HasGraphicsDevice),
        ICALL("ZavelEngine.GUIUtility::Internal_ExitGUI", Icall_GUIUtility_ExitGUI),
        ICALL("ZavelEngine.GUIUtility::Internal_GetGUIDepth", Icall_GUIUtility_GetGUIDepth),
        ICALL("ZavelEngine.GUIUtility::set_textFieldInput", Icall_GUIUtility_set_textFieldInput),
        ICALL("ZavelEngine.GUIStyleState::Init", Icall_GUIStyleState_Init),
        ICALL("ZavelEngine.GUIStyleState::Cleanup", Icall_GUIStyleState_Cleanup),
        ICALL("ZavelEngine.GUIStyleState::SetBackgroundInternal", Icall_GUIStyleState_SetBackground),
        ICALL("ZavelEngine.GUIStyleState::GetBackgroundInternal", Icall_GUIStyleState_GetBackground),
        ICALL("ZavelEngine.GUIStyleState::GetBackgroundInternalFromDeserialization", Icall_GUIStyleState_GetBackgroundFromDeserialization),
        ICALL("ZavelEngine.GUIStyleState::INTERNAL_set_textColor", Icall_GUIStyleState_set_textColor),
        ICALL("ZavelEngine.GUIStyleState::INTERNAL_get_textColor", Icall_GUIStyleState_get_textColor),
        ICALL("ZavelEngine.GUIStyle::Init", Icall_GUIStyle_Init),
        ICALL("ZavelEngine.GUIStyle::InitCopy", Icall_GUIStyle_InitCopy),
        ICALL("ZavelEngine.GUIStyle::Cleanup", Icall_GUIStyle_Cleanup),
        ICALL("ZavelEngine.GUIStyle::get_name", Icall_GUIStyle_get_name),
        ICALL("ZavelEngine.GUIStyle::set_name", Icall_GUIStyle_set_name),
        ICALL("ZavelEngine.GUIStyle::GetStyleStatePtr", Icall_GUIStyle_GetStyleStatePtr),
        ICALL("ZavelEngine.GUIStyle::AssignStyleState", Icall_GUIStyle_AssignStyleState),
        ICALL("ZavelEngine.GUIStyle::GetRectOffsetPtr", Icall_GUIStyle_GetRectOffsetPtr),
        ICALL("ZavelEngine.GUIStyle::AssignRectOffset", Icall_GUIStyle_AssignRectOffset),
        ICALL("ZavelEngine.GUIStyle::SetFontInternal", Icall_GUIStyle_SetFontInternal),
        ICALL("ZavelEngine.GUIStyle::GetFontInternal", Icall_GUIStyle_GetFontInternal),
        ICALL("ZavelEngine.GUIStyle::GetFontInternalDuringLoadingThread", Icall_GUIStyle_GetFontInternalDuringLoadingThread),
        ICALL("ZavelEngine.GUIStyle::SetDefaultFont", Icall_GUIStyle_SetDefaultFont),
        ICALL("ZavelEngine.GUIStyle::get_imagePosition", Icall_GUIStyle_get_imagePosition),
        ICALL("ZavelEngine.GUIStyle::set_imagePosition", Icall_GUIStyle_set_imagePosition),
        ICALL("ZavelEngine.GUIStyle::get_alignment", Icall_GUIStyle_get_alignment),
        ICALL("ZavelEngine.GUIStyle::set_alignment", Icall_GUIStyle_set_alignment),
        ICALL("ZavelEngine.GUIStyle::get_wordWrap", Icall_GUIStyle_get_wordWrap),
        ICALL("ZavelEngine.GUIStyle::set_wordWrap", Icall_GUIStyle_set_wordWrap),
        ICALL("ZavelEngine.GUIStyle::get_clipping", Icall_GUIStyle_get_clipping),
        ICALL("ZavelEngine.GUIStyle::set_clipping", Icall_GUIStyle_set_clipping),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_get_contentOffset", Icall_GUIStyle_get_contentOffset),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_set_contentOffset", Icall_GUIStyle_set_contentOffset),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_get_Internal_clipOffset", Icall_GUIStyle_get_clipOffset),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_set_Internal_clipOffset", Icall_GUIStyle_set_clipOffset),
        ICALL("ZavelEngine.GUIStyle::get_fixedWidth", Icall_GUIStyle_get_fixedWidth),
        ICALL("ZavelEngine.GUIStyle::set_fixedWidth", Icall_GUIStyle_set_fixedWidth),
        ICALL("ZavelEngine.GUIStyle::get_fixedHeight", Icall_GUIStyle_get_fixedHeight),
        ICALL("ZavelEngine.GUIStyle::set_fixedHeight", Icall_GUIStyle_set_fixedHeight),
        ICALL("ZavelEngine.GUIStyle::get_stretchWidth", Icall_GUIStyle_get_stretchWidth),
        ICALL("ZavelEngine.GUIStyle::set_stretchWidth", Icall_GUIStyle_set_stretchWidth),
        ICALL("ZavelEngine.GUIStyle::get_stretchHeight", Icall_GUIStyle_get_stretchHeight),
        ICALL("ZavelEngine.GUIStyle::set_stretchHeight", Icall_GUIStyle_set_stretchHeight),
        ICALL("ZavelEngine.GUIStyle::get_fontSize", Icall_GUIStyle_get_fontSize),
        ICALL("ZavelEngine.GUIStyle::set_fontSize", Icall_GUIStyle_set_fontSize),
        ICALL("ZavelEngine.GUIStyle::get_fontStyle", Icall_GUIStyle_get_fontStyle),
        ICALL("ZavelEngine.GUIStyle::set_fontStyle", Icall_GUIStyle_set_fontStyle),
        ICALL("ZavelEngine.GUIStyle::get_richText", Icall_GUIStyle_get_richText),
        ICALL("ZavelEngine.GUIStyle::set_richText", Icall_GUIStyle_set_richText),
        ICALL("ZavelEngine.GUIStyle::Internal_Draw", Icall_GUIStyle_Internal_Draw),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2", Icall_GUIStyle_Internal_Draw2),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_DrawPrefixLabel", Icall_GUIStyle_Internal_DrawPrefixLabel),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_DrawCursor", Icall_GUIStyle_Internal_DrawCursor),
        ICALL("ZavelEngine.GUIStyle::Internal_DrawWithTextSelection", Icall_GUIStyle_Internal_DrawWithTextSelection),
        ICALL("ZavelEngine.GUIStyle::Internal_GetCursorFlashOffset", Icall_GUIStyle_GetCursorFlashOffset),
        ICALL("ZavelEngine.GUIStyle::Internal_GetLineHeight", Icall_GUIStyle_Internal_GetLineHeight),
        ICALL("ZavelEngine.GUIStyle::Internal_CalcSize", Icall_GUIStyle_Internal_CalcSize),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_CalcSizeWithConstraints", Icall_GUIStyle_Internal_CalcSizeWithConstraints),
        ICALL("ZavelEngine.GUIStyle::Internal_CalcHeight", Icall_GUIStyle_Internal_CalcHeight),
        ICALL("ZavelEngine.GUIStyle::Internal_CalcMinMaxWidth", Icall_GUIStyle_Internal_CalcMinMaxWidth),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorPixelPosition", Icall_GUIStyle_Internal_GetCursorPixelPosition),
        ICALL("ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_GetCursorStringIndex", Icall_GUIStyle_Internal_GetCursorStringIndex),
        ICALL("ZavelEngine.GUIStyle::Internal_GetNumCharactersThatFitWithinWidth",
              Icall_GUIStyle_Internal_GetNumCharactersThatFitWithinWidth),
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
