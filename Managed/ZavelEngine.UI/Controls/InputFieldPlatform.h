// The platform touch keyboard as the input field sees it: one managed object per opened keyboard
// whose first field holds the engine's keyboard record. On the phone player the typed text lives
// in the keyboard and the field copies it once a frame; where no touch keyboard exists the field
// edits in place from the GUI key events.
#pragma once

#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::Ref;

struct TouchScreenKeyboard : System::Object
{
    VANTIX_OBJECT(TouchScreenKeyboard);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // the engine's keyboard record: the first field

    // Whether the platform has a touch keyboard: the phone players (application platforms 8 and
    // 11) do. Tests may force the answer (1 yes, 0 no, -1 the platform decides).
    static bool IsSupported();
    static void ForceSupportedForTests(int32_t state);

    // Opens the keyboard with the text (alert off, no placeholder) and returns its object.
    static Ref<TouchScreenKeyboard> OpenKeyboard(Vantix::StringRef text, int32_t keyboardType, bool autocorrect, bool multiLine, bool secure);
    Vantix::StringRef get_text();
    void set_text(Vantix::StringRef value);
    bool get_active();
    void set_active(bool value);
    bool get_done();
    bool get_wasCanceled();
    static void set_hideInput(bool value);
    // Frees the engine's record; the keyboard itself stays as it is.
    void Finalize();
};
} // namespace ZavelEngine
