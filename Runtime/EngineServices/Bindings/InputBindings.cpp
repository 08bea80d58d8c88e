/*
 * Answers managed input queries by fetching the input manager anew on each call and turning its
 * result into plain integers, floats or managed strings. Mouse buttons have no path of their own:
 * they are checked, shifted into the key code range and asked for as keys. When there is no input
 * manager, reads give a neutral value and writes are dropped, while touch and mouse presence go to
 * free functions that do not need it. Bad indices raise managed exceptions before any lookup. The
 * registration function at the end must run before managed code can call any of this.
 */
#include "Runtime/EngineServices/Bindings/InputBindings.h"

#include <string>

#include "Runtime/Math/Vector2.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/KeyCodes.h"
#include "Runtime/EngineServices/Input/TouchInput.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
const int kMouseButtonBaseKey = 323; // mouse button b is key code 323 + b
// Valid buttons are 0 to 6, which gives key codes 323 to 329.
const int kMouseButtonCount = 7;

// Every mouse button call starts with this check, so a bad index raises even when there is no
// input manager. Without it, button -1 would be looked up as key 322, which is not a mouse button.
void CheckMouseButton(int32_t button)
{
    if (button < 0 || button >= kMouseButtonCount)
        Scripting::RaiseArgumentException("Invalid mouse button index.");
}

// Without an input manager (no global managers loaded) nothing is pressed.
bool KeyHeldOrDown(int code)
{
    InputManager* input = GetInputManager();
    return input != nullptr && input->GetKey(code);
}

// Key 0 answers false without raising, whereas a negative key or one at or past kKeyCodeCount
// raises. The range test keeps such values away from the manager's key lookup.
int32_t Icall_Input_GetKeyUpInt(int32_t key)
{
    if (key == 0)
        return 0;
    if (key < 1 || key >= kKeyCodeCount)
        Scripting::RaiseArgumentException("Invalid KeyCode enum.");
    InputManager* input = GetInputManager();
    return Scripting::BoolResult(input != nullptr && input->GetKeyUp(key));
}

int32_t Icall_Input_GetMouseButton(int32_t button)
{
    CheckMouseButton(button);
    // Button 2, for example, is looked up as key 325.
    return Scripting::BoolResult(KeyHeldOrDown(kMouseButtonBaseKey + button));
}

int32_t Icall_Input_GetMouseButtonDown(int32_t button)
{
    CheckMouseButton(button);
    InputManager* input = GetInputManager();
    return Scripting::BoolResult(input != nullptr && input->GetKeyDown(kMouseButtonBaseKey + button));
}

int32_t Icall_Input_GetMouseButtonUp(int32_t button)
{
    CheckMouseButton(button);
    InputManager* input = GetInputManager();
    return Scripting::BoolResult(input != nullptr && input->GetKeyUp(kMouseButtonBaseKey + button));
}

// The name is converted to UTF-8 for the manager's lookup, and this layer does not test whether
// such an axis exists.
float Icall_Input_GetAxisRaw(RtObject* name)
{
    InputManager* input = GetInputManager();
    if (input == nullptr)
        return 0.0f;
    return input->GetAxisRaw(Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(name)));
}

int32_t Icall_Input_GetButtonDown(RtObject* name)
{
    InputManager* input = GetInputManager();
    // The && stops early when there is no manager, so the name is then not converted at all.
    return Scripting::BoolResult(input != nullptr &&
                                 input->GetButtonDown(Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(name))));
}

// The caller must supply room for three floats: the managed vector has a z, which is set to 0
// because the manager's position has only x and y.
void Icall_Input_INTERNAL_get_mousePosition(float* out)
{
    InputManager* input = GetInputManager();
    const Vector2f p = input != nullptr ? input->GetMousePosition() : Vector2f();
    out[0] = p.x;
    out[1] = p.y;
    out[2] = 0.0f;
}

// Writes two floats only, unlike the mouse position.
void Icall_Input_INTERNAL_get_mouseScrollDelta(float* out)
{
    InputManager* input = GetInputManager();
    const Vector2f d = input != nullptr ? input->GetScrollDelta() : Vector2f();
    out[0] = d.x;
    out[1] = d.y;
}

int32_t Icall_Input_get_mousePresent() { return Scripting::BoolResult(IsMousePresent()); }
int32_t Icall_Input_get_touchCount() { return GetTouchCount(); }

ZavelTouch Icall_Input_GetTouch(int32_t index)
{
    // With two touches, indices 0 and 1 pass and 2 raises.
    if (index < 0 || index >= GetTouchCount())
        Scripting::RaiseArgumentException("Index out of bounds.");
    // The braces zero the record first, so no field is left with stray stack data if the lookup
    // fills in only some of them.
    ZavelTouch touch{};
    // The index has already passed the count test, so a failure here is reported as an engine
    // error and not as a bad argument.
    if (!GetTouch(index, touch))
        Scripting::RaiseEngineException("Internal error.");
    return touch;
}

void Icall_Input_set_multiTouchEnabled(int32_t enabled) { SetMultiTouchEnabled(Scripting::BoolArg(enabled)); }

// The mode is not checked here, and without a manager it is lost, not kept for later.
void Icall_Input_set_imeCompositionMode(int32_t mode)
{
    if (InputManager* input = GetInputManager())
        input->SetIMECompositionMode(mode);
}

ScriptingStringPtr Icall_Input_get_compositionString()
{
    InputManager* input = GetInputManager();
    // The text pointer is used within this one expression, so it stays valid until the managed
    // string has been made from it.
    return Scripting::NewString(input != nullptr ? input->GetCompositionString().c_str() : "");
}

// Reads only the first two floats of the position.
void Icall_Input_INTERNAL_set_compositionCursorPos(const float* position)
{
    if (InputManager* input = GetInputManager())
        input->SetCompositionCursorPos(Vector2f(position[0], position[1]));
}

// After the current frame the engine shuts down and asks the shell to quit.
void Icall_Application_Quit()
{
    // This only sets a flag, so the call returns to the managed caller, whose code carries on
    // running.
    if (InputManager* input = GetInputManager())
        input->SetShouldQuit(true);
}
} // namespace

void RegisterInputInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // Each function's return type and parameters must agree with the managed declaration, because
    // the casts to a plain pointer remove the type checks. GetTouch returns a whole struct by
    // value, so that record's layout matters as well.
    const Entry entries[] = {
        {"ZavelEngine.Input::GetKeyUpInt", reinterpret_cast<const void*>(&Icall_Input_GetKeyUpInt)},
        {"ZavelEngine.Input::GetMouseButton", reinterpret_cast<const void*>(&Icall_Input_GetMouseButton)},
        {"ZavelEngine.Input::GetMouseButtonDown", reinterpret_cast<const void*>(&Icall_Input_GetMouseButtonDown)},
        {"ZavelEngine.Input::GetMouseButtonUp", reinterpret_cast<const void*>(&Icall_Input_GetMouseButtonUp)},
        {"ZavelEngine.Input::GetAxisRaw", reinterpret_cast<const void*>(&Icall_Input_GetAxisRaw)},
        {"ZavelEngine.Input::GetButtonDown", reinterpret_cast<const void*>(&Icall_Input_GetButtonDown)},
        {"ZavelEngine.Input::INTERNAL_get_mousePosition", reinterpret_cast<const void*>(&Icall_Input_INTERNAL_get_mousePosition)},
        {"ZavelEngine.Input::INTERNAL_get_mouseScrollDelta", reinterpret_cast<const void*>(&Icall_Input_INTERNAL_get_mouseScrollDelta)},
        {"ZavelEngine.Input::get_mousePresent", reinterpret_cast<const void*>(&Icall_Input_get_mousePresent)},
        {"ZavelEngine.Input::get_touchCount", reinterpret_cast<const void*>(&Icall_Input_get_touchCount)},
        {"ZavelEngine.Input::GetTouch", reinterpret_cast<const void*>(&Icall_Input_GetTouch)},
        {"ZavelEngine.Input::set_multiTouchEnabled", reinterpret_cast<const void*>(&Icall_Input_set_multiTouchEnabled)},
        {"ZavelEngine.Input::set_imeCompositionMode", reinterpret_cast<const void*>(&Icall_Input_set_imeCompositionMode)},
        {"ZavelEngine.Input::get_compositionString", reinterpret_cast<const void*>(&Icall_Input_get_compositionString)},
        {"ZavelEngine.Input::INTERNAL_set_compositionCursorPos", reinterpret_cast<const void*>(&Icall_Input_INTERNAL_set_compositionCursorPos)},
        {"ZavelEngine.Application::Quit", reinterpret_cast<const void*>(&Icall_Application_Quit)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
