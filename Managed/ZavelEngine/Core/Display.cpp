/*
 * Keeps the list of displays, the main display and one callback in function-local statics, each
 * handed out by reference so that callers can replace it. RecreateDisplayList swaps in a new array
 * and then the main display, and FireDisplaysUpdated invokes the callback if one is set.
 */
#include "Managed/ZavelEngine/Core/Display.h"

#include "Platform/Vantix/VantixException.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::Display, System::Object, "ZavelEngine.dll", "ZavelEngine", "Display", kTypePublic)
{
    VANTIX_METHOD(RecreateDisplayList);
    VANTIX_METHOD(FireDisplaysUpdated);
}

namespace ZavelEngine
{
ArrayRef<Ref<Display>>& Display::displays()
{
    // Static storage is scanned: the array and its displays live with the program.
    static ArrayRef<Ref<Display>> s_Displays = [] {
        ArrayRef<Ref<Display>> a = System::Array<Ref<Display>>::New(1);
        (*a)[0] = New<Display>();
        return a;
    }();
    return s_Displays;
}

Ref<Display>& Display::main()
{
    // Evaluated on the first call alone; a later list reaches the main display through the
    // assignment in RecreateDisplayList.
    static Ref<Display> s_Main = (*displays())[0];
    return s_Main;
}

DelegateRef<void()>& Display::onDisplaysUpdated()
{
    static DelegateRef<void()> s_Callback;
    return s_Callback;
}

void Display::RecreateDisplayList(ArrayRef<intptr_t> handles)
{
    if (handles.Get() == nullptr)
        ThrowArgumentNull("nativeDisplay");
    ArrayRef<Ref<Display>> list = System::Array<Ref<Display>>::New(handles->Length());
    for (int32_t i = 0; i < handles->Length(); ++i)
        (*list)[i] = New<Display>((*handles)[i]);
    // Code that still holds the earlier array keeps the old displays.
    displays() = list;
    main() = (*list)[0]; // an empty list raises here, after the array was replaced
}

void Display::FireDisplaysUpdated()
{
    if (DelegateRef<void()> callback = onDisplaysUpdated(); callback.Get() != nullptr)
        callback->Invoke();
}
} // namespace ZavelEngine
