// ZavelEngine.Display: the managed list of output displays, rebuilt by the engine when the set of
// displays changes (RecreateDisplayList), and the display-list-changed callback it raises the
// frame after (FireDisplaysUpdated).
#pragma once

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
struct Display : System::Object
{
    VANTIX_OBJECT(Display);
    VANTIX_FIELD(intptr_t, nativeDisplay, Vantix::kFieldPrivate) = 0; // the engine's handle; 0 for the default display

    Display() = default;
    explicit Display(intptr_t handle) : nativeDisplay(handle) {}
    intptr_t NativeDisplay() const { return nativeDisplay; }

    // The current displays: one default display until the engine reports any.
    static Vantix::ArrayRef<Vantix::Ref<Display>>& displays();
    static Vantix::Ref<Display>& main();
    static Vantix::DelegateRef<void()>& onDisplaysUpdated();

    // Called by the engine: one display per handle, in order; the first becomes the main display.
    static void RecreateDisplayList(Vantix::ArrayRef<intptr_t> handles);
    static void FireDisplaysUpdated();
};
} // namespace ZavelEngine
