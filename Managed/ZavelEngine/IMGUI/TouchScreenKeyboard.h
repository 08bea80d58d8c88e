// ZavelEngine.TouchScreenKeyboard: the platform's on-screen keyboard for one text entry. Each
// object owns one engine keyboard record (its first field); there is one platform keyboard, so
// every query answers for it, and an object whose record is gone answers neutrally. The UI
// system's input field and the immediate-mode text fields' touch path open it.
#pragma once

#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::Ref;

// The platform's keyboard kinds in its own order; other values are not valid.
enum class TouchScreenKeyboardType : int32_t
{
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
};

struct TouchScreenKeyboard : System::Object
{
    VANTIX_OBJECT(TouchScreenKeyboard);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr; // the engine's keyboard record: the first field

    // The constructor: configures the shared platform keyboard with all seven values.
    static Ref<TouchScreenKeyboard> Create(Vantix::StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                           bool multiline, bool secure, bool alert, Vantix::StringRef textPlaceholder);
    static Ref<TouchScreenKeyboard> Open(Vantix::StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                         bool multiline, bool secure, bool alert, Vantix::StringRef textPlaceholder);
    static Ref<TouchScreenKeyboard> Open(Vantix::StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                         bool multiline, bool secure);
    static Ref<TouchScreenKeyboard> Open(Vantix::StringRef text, TouchScreenKeyboardType keyboardType, bool autocorrection,
                                         bool multiline);

    // True on the platforms with a touch keyboard (this system's platform code 8 among them).
    static bool get_isSupported();
    // Whether an application platform code is one with a touch keyboard.
    static bool IsTouchKeyboardPlatform(int32_t platform);
    // Tests may force the answer: 1 yes, 0 no, -1 the platform decides.
    static void ForceSupportedForTests(int32_t state);

    // Frees the record; the keyboard itself stays as it is. Nothing once freed.
    void Destroy();
    void Finalize();
    Vantix::StringRef get_text();
    void set_text(Vantix::StringRef value);
    static void set_hideInput(bool value);
    // What the keyboard covers now (with its input), in screen pixels from the top-left corner;
    // all 0 while it is down.
    static Rect get_area();
    bool get_active();
    void set_active(bool value);
    bool get_done();
    bool get_wasCanceled();
};
} // namespace ZavelEngine
