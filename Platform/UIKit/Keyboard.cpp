#include "Platform/UIKit/Keyboard.h"

namespace
{
struct KeyboardState
{
    KeyboardConfiguration configuration;
    std::string text;
    bool active = false;
    bool done = false;
    bool canceled = false;
    bool inputHidden = false;
};

KeyboardState& State()
{
    static KeyboardState s_State;
    return s_State;
}
}

void KeyboardSetup(const KeyboardConfiguration& configuration)
{
    State().configuration = configuration;
    State().text = configuration.text;
    State().done = false;
    State().canceled = false;
}

void KeyboardShow()
{
    State().active = true;
    State().done = false;
    State().canceled = false;
}

void KeyboardHide() { State().active = false; }
bool KeyboardIsActive() { return State().active; }
bool KeyboardIsDone() { return State().done; }
bool KeyboardWasCanceled() { return State().canceled; }
void KeyboardSetInputHidden(bool hidden) { State().inputHidden = hidden; }
bool KeyboardIsInputHidden() { return State().inputHidden; }
std::string KeyboardGetText() { return State().text; }
void KeyboardSetText(const std::string& text) { State().text = text; }
const KeyboardConfiguration& KeyboardGetConfiguration() { return State().configuration; }

void TypeKeyboardText(const std::string& text)
{
    if (State().active)
        State().text += text;
}

void SubmitKeyboard()
{
    if (!State().active)
        return;
    State().active = false;
    State().done = true;
}

void CancelKeyboard()
{
    if (!State().active)
        return;
    State().active = false;
    State().done = true;
    State().canceled = true;
}

void ResetKeyboardForTests() { State() = KeyboardState(); }
