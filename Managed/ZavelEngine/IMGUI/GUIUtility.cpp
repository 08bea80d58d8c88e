/*
 * Runs the bracket around a GUI pass, keeps one state object per control, and resolves style names
 * through skins. BeginGUI stores the skin mode and instance ID in statics and resets the GUI
 * state; EndGUI uses the stored ID to select the layout list again and then leaves the native GUI.
 * Code may also leave a pass by throwing from ExitGUI, in which case EndGUIFromException
 * recognises the exception and does the native exit. A skin holds fixed slots and custom styles,
 * and Apply merges both into the name table that lookups use, so it must run after either changes.
 */
#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
void ResetBuiltinGUISkinForTests();

// Set by BeginGUI and read by GetDefaultSkin to choose the native skin.
int32_t GUIUtility::s_SkinMode = 0;
int32_t GUIUtility::s_OriginalID = 0;
Vector2 GUIUtility::s_EditorScreenPointOffset;
bool GUIUtility::s_HasKeyboardFocus = false;

namespace
{
// Statics: the collector sees them.
Ref<GUIUtility::StateTable> s_StateObjects;
// Null until some skin calls MakeCurrent, so callers of current() must allow for null.
Ref<GUISkin> s_CurrentSkin;
// One error style shared by all skins, created on first request.
Ref<GUIStyle> s_ErrorStyle;
DelegateRef<void()> s_SkinChanged;

// Indexed by slot number, so the order must match the slots. The names are lower case because
// LookupKey lowers what callers ask for; a capital letter here would make the entry impossible to
// find.
const char* const kSlotNames[GUISkin::kSlotCount] = {
    "box", "button", "toggle", "label", "textfield", "textarea", "window", "horizontalslider", "horizontalsliderthumb",
    "verticalslider", "verticalsliderthumb", "horizontalscrollbar", "horizontalscrollbarthumb", "horizontalscrollbarleftbutton",
    "horizontalscrollbarrightbutton", "verticalscrollbar", "verticalscrollbarthumb", "verticalscrollbarupbutton",
    "verticalscrollbardownbutton", "scrollview",
};

// Makes lookups ignore case: "Button" and "button" give the same key. Null stays null.
StringRef LookupKey(StringRef name) { return name.Get() != nullptr ? name->ToLowerInvariant() : StringRef(); }
} // namespace

// ---- GUISettings ---------------------------------------------------------------------------

float GUISettings::get_cursorFlashSpeed() const
{
    // A negative speed means not set and defers to the engine. Zero is a real setting, kept as it
    // is, and gives a cursor that does not flash.
    if (m_CursorFlashSpeed >= 0)
        return m_CursorFlashSpeed;
    return VANTIX_ICALL(float (*)(), "ZavelEngine.GUISettings::Internal_GetCursorFlashSpeed()")();
}

// ---- GUISkin -------------------------------------------------------------------------------

Ref<GUISkin> GUISkin::Create()
{
    Ref<GUISkin> skin = New<GUISkin>();
    skin->m_Settings = New<GUISettings>();
    skin->m_Styles = System::Array<Ref<GUIStyle>>::New(kSlotCount);
    // One empty entry, which Apply skips; the array itself is not null, so Apply has nothing to
    // log.
    skin->m_CustomStyles = System::Array<Ref<GUIStyle>>::New(1);
    skin->Apply();
    return skin;
}

// An index outside the slots gives an empty string rather than an error.
const char* GUISkin::SlotName(int32_t slot) { return slot >= 0 && slot < kSlotCount ? kSlotNames[slot] : ""; }

void GUISkin::set_font(Ref<System::Object> font)
{
    m_Font = font;
    // The default font belongs to the module, so only the current skin may push it. For any other
    // skin the font is stored, and MakeCurrent sends it later.
    if (s_CurrentSkin.Get() == this)
        VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIStyle::SetDefaultFont(ZavelEngine.Font)")(reinterpret_cast<RtObject*>(font.Get()));
    Apply();
}

// A null style is allowed: Apply puts a new style in the slot. Apply also renames the given style
// to the slot's name, and this is the caller's object, not a copy.
void GUISkin::SetSlot(int32_t slot, Ref<GUIStyle> style)
{
    (*m_Styles)[slot] = style;
    Apply();
}

void GUISkin::set_customStyles(StyleArray value)
{
    m_CustomStyles = value;
    Apply();
}

// The fallback from GetStyle and from GUIStyle::FromName. Apply gives it its red look.
Ref<GUIStyle> GUISkin::get_error()
{
    if (s_ErrorStyle.Get() == nullptr)
        s_ErrorStyle = GUIStyle::Create();
    return s_ErrorStyle;
}

void GUISkin::Apply()
{
    if (m_CustomStyles.Get() == nullptr)
        Debug::Log(Str("GUISkin is missing its custom styles array").As<System::Object>());
    for (int32_t i = 0; i < kSlotCount; ++i)
        if ((*m_Styles)[i].Get() == nullptr)
            (*m_Styles)[i] = GUIStyle::Create();
    // Built anew each time, so names of styles that were replaced or removed don't linger.
    m_Styles_Table = New<StyleTable>();
    // The entry order of the built-in slots is fixed: window before text field and text area.
    static const int32_t kOrder[kSlotCount] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int32_t slot : kOrder)
    {
        Ref<GUIStyle> style = (*m_Styles)[slot];
        style->set_name(Str(kSlotNames[slot]));
        m_Styles_Table->Set(Str(kSlotNames[slot]), style);
    }
    // Custom styles go in after the slots, so one named "Button" takes over the key "button" for
    // lookups by name, while the slot itself keeps its style. Null entries are skipped.
    if (m_CustomStyles.Get() != nullptr)
        for (int32_t i = 0; i < m_CustomStyles->Length(); ++i)
            if (Ref<GUIStyle> style = (*m_CustomStyles)[i]; style.Get() != nullptr)
                m_Styles_Table->Set(LookupKey(style->get_name()), style);
    Ref<GUIStyle> error = get_error();
    error->set_stretchHeight(true);
    // No background and opaque red text, so a control drawn with a missing style stands out.
    error->SetState(GUIStyle::kNormal, nullptr, Color(1, 0, 0, 1));
}

Ref<GUIStyle> GUISkin::FindStyle(StringRef name)
{
    // The table may not exist yet on a skin that did not come from Create, so it is built on first
    // use.
    if (m_Styles_Table.Get() == nullptr)
        Apply();
    Ref<GUIStyle> found;
    if (name.Get() != nullptr && m_Styles_Table->TryGetValue(LookupKey(name), found))
        return found;
    return nullptr;
}

// Unlike FindStyle, which returns null for an unknown name, this logs a warning and returns the
// error style, so callers can use the result directly.
Ref<GUIStyle> GUISkin::GetStyle(StringRef name)
{
    if (Ref<GUIStyle> found = FindStyle(name); found.Get() != nullptr)
        return found;
    const std::string text = "Unable to find style '" + (name.Get() != nullptr ? name->ToUTF8() : std::string()) + "' in skin; event " +
                             std::to_string(Event::get_current()->get_type());
    Debug::LogWarning(Str(text.c_str()).As<System::Object>());
    return get_error();
}

void GUISkin::MakeCurrent()
{
    // Set before the callbacks run, so a subscriber that asks for current() gets the new skin.
    s_CurrentSkin = this;
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIStyle::SetDefaultFont(ZavelEngine.Font)")(reinterpret_cast<RtObject*>(m_Font.Get()));
    if (s_SkinChanged.Get() != nullptr)
        s_SkinChanged->Invoke();
}

Ref<GUISkin> GUISkin::current() { return s_CurrentSkin; }

DelegateRef<void()>& GUISkin::SkinChanged() { return s_SkinChanged; }

GUISkin::StyleTable::View<1> GUISkin::GetEnumerator()
{
    if (m_Styles_Table.Get() == nullptr)
        Apply();
    // Goes through the merged table, so a slot style whose key was taken over by a custom style is
    // not visited.
    return m_Styles_Table->Values();
}

void GUISkin::ResetForTests()
{
    s_CurrentSkin = nullptr;
    s_SkinChanged = nullptr;
    ResetBuiltinGUISkinForTests();
}

// ---- GUIUtility ----------------------------------------------------------------------------

Ref<GUIUtility::StateTable> GUIUtility::StateObjects()
{
    if (s_StateObjects.Get() == nullptr)
        s_StateObjects = New<StateTable>();
    return s_StateObjects;
}

// Returns the state object a control keeps between events, creating it on first request. The key
// is the control ID alone, so an ID holds one object at a time.
Ref<System::Object> GUIUtility::GetStateObject(Ref<System::Object> type, int32_t controlID)
{
    if (type.Get() == nullptr)
        Throw<System::NullReferenceException>("type");
    RtClass* klass = rt_class_from_system_type(reinterpret_cast<RtObject*>(type.Get()));
    if (klass == nullptr)
        Throw<System::ArgumentException>("type is not a class");
    Ref<StateTable> table = StateObjects();
    Ref<System::Object> found;
    // The class must match exactly; a derived class does not count. If ID 12 holds one type and
    // another is requested, the old object is replaced, and asking for the first type again gives
    // a fresh one.
    if (table->TryGetValue(controlID, found) && found.Get() != nullptr && found->GetClass() == klass)
        return found;
    RtObject* made = rt_api_object_new(klass);
    rt_runtime_object_init(made);
    Ref<System::Object> object(reinterpret_cast<System::Object*>(made));
    // Stored only after initialisation has returned, so if that throws, the table keeps what it
    // had.
    table->Set(controlID, object);
    return object;
}

float GUIUtility::get_pixelsPerPoint() { return VANTIX_ICALL(float (*)(), "ZavelEngine.GUIUtility::Internal_GetPixelsPerPoint()")(); }

int32_t GUIUtility::GetControlID(int32_t hint, int32_t focusType)
{
    return VANTIX_ICALL(int32_t (*)(int32_t, int32_t), "ZavelEngine.GUIUtility::GetControlID(System.Int32,ZavelEngine.FocusType)")(hint,
                                                                                                                                  focusType);
}

int32_t GUIUtility::get_hotControl() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GUIUtility::Internal_GetHotControl()")(); }
void GUIUtility::set_hotControl(int32_t id) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.GUIUtility::Internal_SetHotControl(System.Int32)")(id); }
int32_t GUIUtility::get_keyboardControl() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GUIUtility::get_keyboardControl()")(); }
void GUIUtility::set_keyboardControl(int32_t id)
{
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.GUIUtility::set_keyboardControl(System.Int32)")(id);
}

StringRef GUIUtility::get_systemCopyBuffer()
{
    return StringRef(reinterpret_cast<System::String*>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.GUIUtility::get_systemCopyBuffer()")()));
}

void GUIUtility::set_systemCopyBuffer(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIUtility::set_systemCopyBuffer(System.String)")(reinterpret_cast<RtObject*>(value.Get()));
}

void GUIUtility::set_textFieldInput(bool value)
{
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.GUIUtility::set_textFieldInput(System.Boolean)")(value ? 1 : 0);
}

Ref<GUISkin> GUIUtility::GetDefaultSkin()
{
    RtObject* shipped = VANTIX_ICALL(RtObject* (*)(int32_t), "ZavelEngine.GUIUtility::Internal_GetDefaultSkin(System.Int32)")(s_SkinMode);
    // The native skin is used only if it really is a GUISkin, which is what makes the cast below
    // valid. Null or another type falls back to the built-in skin.
    if (shipped != nullptr && IsInstanceOf(shipped, ClassOf<GUISkin>()))
        return Ref<GUISkin>(reinterpret_cast<GUISkin*>(shipped));
    return GUISkin::BuiltinDefault();
}

void GUIUtility::CheckOnGUI()
{
    // A depth of 0 or less means no GUI pass is open.
    if (VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GUIUtility::Internal_GetGUIDepth()")() <= 0)
        Throw<System::ArgumentException>("You can only call GUI functions from inside OnGUI.");
}

// Never returns. The exception unwinds the GUI code until a caller passes it to
// EndGUIFromException.
void GUIUtility::ExitGUI() { Throw<ExitGUIException>("ExitGUI"); }

void GUIUtility::BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useGUILayout)
{
    s_SkinMode = skinMode;
    // Kept for EndGUI, which is not given the ID.
    s_OriginalID = instanceID;
    GUI::set_skin(nullptr);
    GUI::set_tooltip(nullptr);
    // Without automatic layout, the layout lists are left untouched here.
    if (useGUILayout != 0)
    {
        GUILayoutUtility::SelectIDList(instanceID, false);
        GUILayoutUtility::Begin(instanceID);
    }
    // Each pass starts with the changed flag off, so it reports only edits from this pass.
    GUI::set_changed(false);
}

void GUIUtility::EndGUI(int32_t layoutType)
{
    try
    {
        Ref<Event> e = Event::get_current();
        // Sizes are computed only on the layout event. Type 1 uses the normal layout, type 2 the
        // editor window's, and any other value, such as 0, does none.
        if (e.Get() != nullptr && e->get_type() == 8)
        {
            if (layoutType == 1)
                GUILayoutUtility::Layout();
            else if (layoutType == 2)
                GUILayoutUtility::LayoutFromEditorWindow();
        }
        // Code within the pass may have selected another list, so the one for this pass is put
        // back.
        GUILayoutUtility::SelectIDList(s_OriginalID, false);
        GUIContent::ClearStaticCache();
    }
    catch (...)
    {
        // Keeps the native exit paired with the pass when layout throws, then lets the exception
        // continue. The normal exit sits after the try block, so a failure there does not run it
        // twice.
        VANTIX_ICALL(void (*)(), "ZavelEngine.GUIUtility::Internal_ExitGUI()")();
        throw;
    }
    VANTIX_ICALL(void (*)(), "ZavelEngine.GUIUtility::Internal_ExitGUI()")();
}

// True means the exception was a deliberate exit and the native GUI has been left. False means the
// exception is still the caller's to deal with, and no native exit was done here.
bool GUIUtility::EndGUIFromException(Ref<System::Object> exception)
{
    if (exception.Get() == nullptr)
        return false;
    // The exit may arrive wrapped once (an invocation that failed because the GUI was left).
    auto isExit = [](const System::Object* e) { return e != nullptr && IsInstanceOf(reinterpret_cast<RtObject*>(const_cast<System::Object*>(e)), ClassOf<ExitGUIException>()); };
    bool exit = isExit(exception.Get());
    // Looks one level down and no further: an exit wrapped twice is treated as an ordinary
    // exception.
    if (!exit && IsInstanceOf(reinterpret_cast<RtObject*>(exception.Get()), ClassOf<System::Exception>()))
        exit = isExit(exception.As<System::Exception>()->_innerException.Get());
    if (!exit)
        return false;
    VANTIX_ICALL(void (*)(), "ZavelEngine.GUIUtility::Internal_ExitGUI()")();
    return true;
}

int32_t GUITargetAttribute::GetGUITargetAttrValue(Ref<System::Object> type, StringRef methodName)
{
    if (type.Get() == nullptr)
        Throw<System::NullReferenceException>("type");
    RtClass* klass = rt_class_from_system_type(reinterpret_cast<RtObject*>(type.Get()));
    const std::string name = methodName.Get() != nullptr ? methodName->ToUTF8() : std::string();
    // The most derived method of the name decides; an override without the attribute inherits
    // it from the method it overrides, up to the one that opened the slot.
    int overriddenSlot = -1;
    // Goes from the class itself up through its parents. A null class skips the loop and gives -1.
    for (RtClass* k = klass; k != nullptr; k = k->parent)
        for (RtMethod* m : k->methods)
        {
            if (m->name != name || (m->attrs & kMethodStatic) != 0)
                continue;
            // Once an override has been seen, only the method in the same virtual slot counts;
            // another method that merely shares the name is passed over.
            if (overriddenSlot >= 0 && m->slot != overriddenSlot)
                continue;
            for (const RtAttribute& a : m->attributes)
                if (a.klass == ClassOf<GUITargetAttribute>())
                    return int32_t(std::strtol(a.text.c_str(), nullptr, 0));
            // This method overrides nothing, so there is no parent method to inherit from and the
            // search ends with -1.
            if ((m->attrs & kMethodVirtual) == 0 || (m->attrs & kMethodNewSlot) != 0 || m->slot < 0)
                return -1;
            // Say an override in slot 5 has no attribute: the search moves to the parent class and
            // takes the value from its slot 5 method, if that has one.
            overriddenSlot = m->slot;
            break;
        }
    return -1;
}

void GUIUtility::ResetForTests()
{
    s_StateObjects = nullptr;
    s_SkinMode = 0;
    s_OriginalID = 0;
    // Also drops the current skin, its change callbacks and the built-in skin.
    GUISkin::ResetForTests();
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(GUISettings, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUISettings", kTypePublic) {}
VANTIX_DEFINE(GUISkin, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUISkin", kTypePublic) {}
VANTIX_DEFINE(ExitGUIException, System::Exception, "ZavelEngine.dll", "ZavelEngine", "ExitGUIException", kTypePublic) {}
VANTIX_DEFINE(GUITargetAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "GUITargetAttribute", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(GetGUITargetAttrValue);
}
VANTIX_DEFINE(GUIStyleState, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUIStyleState", kTypePublic) {}
// The three methods listed are the ones that open and close a pass.
VANTIX_DEFINE(GUIUtility, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUIUtility", kTypePublic)
{
    VANTIX_METHOD(BeginGUI);
    VANTIX_METHOD(EndGUI);
    VANTIX_METHOD(EndGUIFromException);
}
