#include "Managed/ZavelEngine/IMGUI/GUI.h"

#include <string>

#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
const int32_t kRepaint = 7;
const int32_t kMouseDown = 0;
const int32_t kFocusPassive = 2;
// The box's control-id hint: a fixed number, so its ids stay stable between passes.
const int32_t kBoxHint = 0x426f78; // "Box"

void CheckOnGUI()
{
    if (VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GUIUtility::Internal_GetGUIDepth()")() <= 0)
        Throw<System::ArgumentException>("You can only call GUI functions from inside OnGUI.");
}

void* StylePtr(const Ref<GUIStyle>& style)
{
    return style->m_Ptr; // a null style raises NullReferenceException here
}

int32_t CurrentType()
{
    Ref<Event> e = Event::get_current();
    return e.Get() != nullptr ? e->get_type() : -1;
}
} // namespace

void GUI::Label(Rect position, StringRef text, Ref<GUIStyle> style) { Label(position, GUIContent::Temp(text), style); }

void GUI::Label(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    VANTIX_ICALL(void (*)(Rect*, RtObject*, void*), "ZavelEngine.GUI::INTERNAL_CALL_DoLabel(ZavelEngine.Rect&,ZavelEngine.GUIContent,System.IntPtr)")(
        &position, reinterpret_cast<RtObject*>(content.Get()), StylePtr(style));
}

bool GUI::Button(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    return VANTIX_ICALL(int32_t (*)(Rect*, RtObject*, void*),
                        "ZavelEngine.GUI::INTERNAL_CALL_DoButton(ZavelEngine.Rect&,ZavelEngine.GUIContent,System.IntPtr)")(
               &position, reinterpret_cast<RtObject*>(content.Get()), StylePtr(style)) != 0;
}

void GUI::Box(Rect position, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    CheckOnGUI();
    const int32_t id = VANTIX_ICALL(int32_t (*)(int32_t, int32_t), "ZavelEngine.GUIUtility::GetControlID(System.Int32,ZavelEngine.FocusType)")(
        kBoxHint, kFocusPassive);
    if (CurrentType() == kRepaint)
        VANTIX_ICALL(void (*)(void*, Rect*, RtObject*, int32_t, int32_t),
                     "ZavelEngine.GUIStyle::INTERNAL_CALL_Internal_Draw2(System.IntPtr,ZavelEngine.Rect&,ZavelEngine.GUIContent,System.Int32,System.Boolean)")(
            StylePtr(style), &position, reinterpret_cast<RtObject*>(content.Get()), id, 0);
}

void GUI::set_changed(bool value) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.GUI::set_changed(System.Boolean)")(value ? 1 : 0); }

namespace
{
Ref<System::Object> s_Skin; // a static: the collector sees it
} // namespace

Ref<System::Object> GUI::get_skin() { return s_Skin; }
void GUI::set_skin(Ref<System::Object> value) { s_Skin = value; }

Rect GUI::ModalWindow(int32_t id, Rect clientRect, WindowFunction func, StringRef title, Ref<GUIStyle> style)
{
    CheckOnGUI();
    Rect result;
    VANTIX_ICALL(void (*)(int32_t, Rect*, RtObject*, RtObject*, RtObject*, RtObject*, Rect*),
                 "ZavelEngine.GUI::INTERNAL_CALL_DoModalWindow(System.Int32,ZavelEngine.Rect&,ZavelEngine.GUI/WindowFunction,"
                 "ZavelEngine.GUIContent,ZavelEngine.GUIStyle,ZavelEngine.GUISkin,ZavelEngine.Rect&)")(
        id, &clientRect, reinterpret_cast<RtObject*>(func.Get()), reinterpret_cast<RtObject*>(GUIContent::Temp(title).Get()),
        reinterpret_cast<RtObject*>(style.Get()), reinterpret_cast<RtObject*>(s_Skin.Get()), &result);
    return result;
}

void GUI::CallWindowDelegate(WindowFunction func, int32_t id, Ref<System::Object> windowSkin, int32_t forceRect, float width,
                             float height, Ref<GUIStyle> style)
{
    GUILayoutUtility::SelectIDList(id, true);
    Ref<System::Object> kept = s_Skin;
    const bool layout = CurrentType() == 8;
    if (layout)
    {
        GUILayoutOptions options;
        if (forceRect != 0)
        {
            options = System::Array<Ref<GUILayoutOption>>::New(2);
            (*options)[0] = GUILayoutOption::Float(GUILayoutOption::kFixedWidth, width);
            (*options)[1] = GUILayoutOption::Float(GUILayoutOption::kFixedHeight, height);
        }
        GUILayoutUtility::BeginWindow(id, style.Get() != nullptr ? style : GUIStyle::none(), options);
    }
    s_Skin = windowSkin;
    try
    {
        if (func.Get() != nullptr)
            func->Invoke(id);
        if (layout)
            GUILayoutUtility::Layout();
    }
    catch (...)
    {
        // The caller's skin comes back whatever the window function did.
        s_Skin = kept;
        throw;
    }
    s_Skin = kept;
}

StringRef GUI::PasswordMaskText(StringRef password, char16_t mask)
{
    const int32_t type = CurrentType();
    if (type != kRepaint && type != kMouseDown)
        return password;
    const std::u16string masked(size_t(password->length), mask);
    return System::String::FromUTF16(masked.data(), int32_t(masked.size()));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(GUI, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUI", kTypePublic)
{
    VANTIX_METHOD(CallWindowDelegate);
}

void RegisterZavelEngineGUIClasses() { RegisterManagedClass<GUI>(); }
