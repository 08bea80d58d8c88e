/*
 * Passes the script-side keyboard calls on to the engine's internal calls, which are looked up by
 * name, turning bools into 32-bit integers and strings into raw object pointers on the way. Every
 * Open overload ends in Create, which makes the managed object and has the engine configure it.
 * The per-object queries and setters then pass that object back, while the area and hide-input
 * calls pass none. Destroy and Finalize both release the record through the same engine call, and
 * both do nothing while m_Ptr is null. Platform support is decided here without the engine's
 * keyboard calls, from a test override or else the platform code.
 */
#include "Managed/ZavelEngine/IMGUI/TouchScreenKeyboard.h"

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Returns a reference so that get_isSupported reads the same variable that ForceSupportedForTests
// writes. A negative value means no override.
int32_t& ForcedSupport()
{
    static int32_t s_Forced = -1;
    return s_Forced;
}
// TouchScreenKeyboard_InternalConstructorHelperArguments: the engine reads it by address.
struct InternalConstructorHelperArguments
{
    // Order and width are fixed by the engine's reading. Create fills the fields by position and
    // they share one type, so swapping two of them would still compile but exchange their
    // meanings.
    uint32_t keyboardType;
    uint32_t autocorrection;
    uint32_t multiline;
    uint32_t secure;
    uint32_t alert;
};
// Only changes the pointer type to the one the internal calls take. A null string stays null,
// which is why callers here wrap the argument in OrEmpty first.
RtObject* Raw(StringRef s) { return reinterpret_cast<RtObject*>(s.Get()); }
StringRef OrEmpty(StringRef s) { return s.Get() != nullptr ? s : Str(""); }
} // namespace

Ref<TouchScreenKeyboard> TouchScreenKeyboard::Create(StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                                     bool multiline, bool secure, bool alert, StringRef textPlaceholder)
{
    Ref<TouchScreenKeyboard> keyboard = New<TouchScreenKeyboard>();
    // The block lives on this stack frame, so its address is good only until the call below
    // returns.
    InternalConstructorHelperArguments args{static_cast<uint32_t>(keyboardType), autocorrection ? 1u : 0u, multiline ? 1u : 0u,
                                            secure ? 1u : 0u, alert ? 1u : 0u};
    VANTIX_ICALL(void (*)(RtObject*, InternalConstructorHelperArguments*, RtObject*, RtObject*),
                 "ZavelEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper")(
        keyboard.Get(), &args, Raw(OrEmpty(text)), Raw(OrEmpty(textPlaceholder)));
    return keyboard;
}

Ref<TouchScreenKeyboard> TouchScreenKeyboard::Open(StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                                   bool multiline, bool secure, bool alert, StringRef textPlaceholder)
{
    return Create(text, keyboardType, autocorrection, multiline, secure, alert, textPlaceholder);
}
Ref<TouchScreenKeyboard> TouchScreenKeyboard::Open(StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                                   bool multiline, bool secure)
{
    // Leaves out the alert and the placeholder: they become false and an empty string.
    return Open(text, keyboardType, autocorrection, multiline, secure, false, Str(""));
}
Ref<TouchScreenKeyboard> TouchScreenKeyboard::Open(StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                                   bool multiline)
{
    return Open(text, keyboardType, autocorrection, multiline, false, false, Str(""));
}

bool TouchScreenKeyboard::get_isSupported()
{
    // Any value from 0 up overrides the platform: 0 answers false and 1 answers true. With -1 the
    // test fails and the platform code decides.
    if (ForcedSupport() >= 0)
        return ForcedSupport() != 0;
    return IsTouchKeyboardPlatform(Application::get_platform());
}

bool TouchScreenKeyboard::IsTouchKeyboardPlatform(int32_t platform)
{
    switch (platform)
    {
        // Codes that are not listed answer false, so 8 gives true and 9 gives false. A new touch
        // platform has to be added here.
        case 8: case 11: case 21: case 22: case 23: case 26: case 30: case 31: return true;
        default: return false;
    }
}

void TouchScreenKeyboard::ForceSupportedForTests(int32_t state) { ForcedSupport() = state; }

void TouchScreenKeyboard::Destroy()
{
    if (m_Ptr != nullptr)
        VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.TouchScreenKeyboard::Destroy")(this);
}

void TouchScreenKeyboard::Finalize()
{
    // The same guard as in Destroy, but a call that cannot be found is passed over quietly here.
    if (m_Ptr == nullptr)
        return;
    // Looked up, not raised for: a finaliser may run after the engine's calls are gone.
    if (const void* destroy = LookupInternalCall("ZavelEngine.TouchScreenKeyboard::Destroy"))
        reinterpret_cast<void (*)(RtObject*)>(const_cast<void*>(destroy))(this);
}

StringRef TouchScreenKeyboard::get_text()
{
    return StringRef(reinterpret_cast<System::String*>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.TouchScreenKeyboard::get_text")(this)));
}
void TouchScreenKeyboard::set_text(StringRef value)
{
    // A null value is sent as an empty string, so set_text with null empties the text.
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.TouchScreenKeyboard::set_text")(this, Raw(OrEmpty(value)));
}
void TouchScreenKeyboard::set_hideInput(bool value)
{
    // Takes no object, so the setting is not tied to one keyboard instance.
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.TouchScreenKeyboard::set_hideInput")(value ? 1 : 0);
}
Rect TouchScreenKeyboard::get_area()
{
    Rect area;
    // The engine writes the rectangle through the pointer instead of returning it.
    VANTIX_ICALL(void (*)(Rect*), "ZavelEngine.TouchScreenKeyboard::INTERNAL_get_area")(&area);
    return area;
}
// The engine answers with a 32-bit integer, and any value other than 0 counts as true.
bool TouchScreenKeyboard::get_active() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.TouchScreenKeyboard::get_active")(this) != 0; }
void TouchScreenKeyboard::set_active(bool value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.TouchScreenKeyboard::set_active")(this, value ? 1 : 0);
}
bool TouchScreenKeyboard::get_done() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.TouchScreenKeyboard::get_done")(this) != 0; }
bool TouchScreenKeyboard::get_wasCanceled()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.TouchScreenKeyboard::get_wasCanceled")(this) != 0;
}
} // namespace ZavelEngine

VANTIX_DEFINE(ZavelEngine::TouchScreenKeyboard, System::Object, "ZavelEngine.dll", "ZavelEngine", "TouchScreenKeyboard",
              kTypePublic | kTypeSealed)
{
}
