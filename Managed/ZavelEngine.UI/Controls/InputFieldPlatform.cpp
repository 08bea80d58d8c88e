/*
 * Opens the engine's touch keyboard and carries its text and state over to managed code through
 * engine calls found by name. OpenKeyboard creates the managed object and hands it to the engine's
 * constructor helper; the accessors then pass that object back, so neither text nor state is
 * cached here. The one value kept in this code is the test override, which IsSupported consults
 * before the platform.
 */
#include "Managed/ZavelEngine.UI/Controls/InputFieldPlatform.h"

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// A negative value leaves the decision to the platform, 0 forces unsupported and a positive value
// forces supported. It stays in force until it is set again.
int32_t& ForcedSupport()
{
    static int32_t s_Forced = -1;
    return s_Forced;
}
// The engine reads the arguments record by address, in this order.
struct KeyboardArguments
{
    int32_t keyboardType;
    int32_t autocorrection;
    int32_t multiline;
    int32_t secure;
    int32_t alert;
};
RtObject* Raw(StringRef s) { return reinterpret_cast<RtObject*>(s.Get()); }
} // namespace

bool TouchScreenKeyboard::IsSupported()
{
    if (ForcedSupport() >= 0)
        return ForcedSupport() != 0;
    const int32_t platform = Application::get_platform();
    return platform == 8 || platform == 11;
}

void TouchScreenKeyboard::ForceSupportedForTests(int32_t state) { ForcedSupport() = state; }

Ref<TouchScreenKeyboard> TouchScreenKeyboard::OpenKeyboard(StringRef text, int32_t keyboardType, bool autocorrect, bool multiLine, bool secure)
{
    Ref<TouchScreenKeyboard> keyboard = New<TouchScreenKeyboard>();
    KeyboardArguments args{keyboardType, autocorrect ? 1 : 0, multiLine ? 1 : 0, secure ? 1 : 0, 0};
    // A null text becomes an empty string here, while set_text passes null on as it is. The
    // arguments record lives on the stack, so its address is good only until OpenKeyboard returns.
    VANTIX_ICALL(void (*)(RtObject*, KeyboardArguments*, RtObject*, RtObject*),
                 "ZavelEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper")(
        keyboard.Get(), &args, Raw(text.Get() != nullptr ? text : Str("")), Raw(Str("")));
    return keyboard;
}

StringRef TouchScreenKeyboard::get_text()
{
    return StringRef(reinterpret_cast<System::String*>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.TouchScreenKeyboard::get_text")(this)));
}
void TouchScreenKeyboard::set_text(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.TouchScreenKeyboard::set_text")(this, Raw(value));
}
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
// The engine call receives only the flag and no keyboard object, so the setting isn't tied to one
// instance.
void TouchScreenKeyboard::set_hideInput(bool value) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.TouchScreenKeyboard::set_hideInput")(value ? 1 : 0); }

void TouchScreenKeyboard::Finalize()
{
    if (m_Ptr == nullptr)
        return;
    // Looked up, not raised for: a finaliser may run after the engine's calls are gone.
    if (const void* destroy = LookupInternalCall("ZavelEngine.TouchScreenKeyboard::Destroy"))
        reinterpret_cast<void (*)(RtObject*)>(const_cast<void*>(destroy))(this);
}
} // namespace ZavelEngine

VANTIX_DEFINE(ZavelEngine::TouchScreenKeyboard, System::Object, "ZavelEngine.dll", "ZavelEngine", "TouchScreenKeyboard", kTypePublic | kTypeSealed) {}
