// The input members beyond the three the mouse messages need: thin wrappers over the engine's
// internal calls, resolved by name on first use.
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace ZavelEngine
{
bool Input::GetMouseButtonUp(int32_t button)
{
    // The call is typed as returning a 32-bit integer, so the bool comes from comparing with 0.
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Input::GetMouseButtonUp(System.Int32)")(button) != 0;
}

bool Input::GetKeyUpInt(int32_t key) { return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Input::GetKeyUpInt(System.Int32)")(key) != 0; }

float Input::GetAxisRaw(Vantix::StringRef axis)
{
    // The string object is passed as it is. Unlike the keyboard's text, a null name is not
    // replaced by an empty one.
    return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.Input::GetAxisRaw(System.String)")(reinterpret_cast<RtObject*>(axis.Get()));
}

bool Input::GetButtonDown(Vantix::StringRef button)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Input::GetButtonDown(System.String)")(reinterpret_cast<RtObject*>(button.Get())) != 0;
}

Vector2 Input::get_mouseScrollDelta()
{
    Vector2 v;
    VANTIX_ICALL(void (*)(Vector2*), "ZavelEngine.Input::INTERNAL_get_mouseScrollDelta(ZavelEngine.Vector2&)")(&v);
    return v;
}

bool Input::get_mousePresent() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Input::get_mousePresent()")() != 0; }
int32_t Input::get_touchCount() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Input::get_touchCount()")(); }

// The whole record comes back by value, so Touch must keep the size and layout the engine uses.
// The static_assert on 68 bytes guards the size but not the field order.
Touch Input::GetTouch(int32_t index) { return VANTIX_ICALL(Touch (*)(int32_t), "ZavelEngine.Input::GetTouch(System.Int32)")(index); }

Vantix::ArrayRef<Touch> Input::get_touches()
{
    // One count sets both the array length and the loop bound, so the two cannot disagree. With 2
    // touches the loop fetches indices 0 and 1, and with none the result is an empty array. Each
    // call allocates a new array, so a caller that reads touches often in a frame should keep the
    // result.
    const int32_t count = get_touchCount();
    Vantix::ArrayRef<Touch> touches = System::Array<Touch>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*touches)[i] = GetTouch(i);
    return touches;
}

void Input::set_multiTouchEnabled(bool value)
{
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Input::set_multiTouchEnabled(System.Boolean)")(value ? 1 : 0);
}

void Input::set_imeCompositionMode(IMECompositionMode value)
{
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Input::set_imeCompositionMode(ZavelEngine.IMECompositionMode)")(int32_t(value));
}

Vantix::StringRef Input::get_compositionString()
{
    return Vantix::StringRef(reinterpret_cast<System::String*>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Input::get_compositionString()")()));
}

void Input::set_compositionCursorPos(Vector2 value)
{
    // The pointer refers to this function's own copy of the value and is valid only during the
    // call.
    VANTIX_ICALL(void (*)(Vector2*), "ZavelEngine.Input::INTERNAL_set_compositionCursorPos(ZavelEngine.Vector2&)")(&value);
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE_STRUCT(Touch, "ZavelEngine.dll", "ZavelEngine", "Touch") {}
