// Stand-in for the on-screen keyboard: the state the engine reads and sets. The shell (or a
// test) types into it and closes it with TypeKeyboardText / SubmitKeyboard / CancelKeyboard.
// Main thread.
#pragma once

#include <string>

struct KeyboardConfiguration
{
    int keyboardType = 0;
    std::string text;
    bool autocorrection = false;
    bool multiline = false;
    bool secure = false;
    bool alert = false;
    std::string placeholder;
};

void KeyboardSetup(const KeyboardConfiguration& configuration);
void KeyboardShow();
void KeyboardHide();
bool KeyboardIsActive();
bool KeyboardIsDone();
bool KeyboardWasCanceled();
void KeyboardSetInputHidden(bool hidden);
bool KeyboardIsInputHidden();
std::string KeyboardGetText();
void KeyboardSetText(const std::string& text);
const KeyboardConfiguration& KeyboardGetConfiguration();

// The user's side.
void TypeKeyboardText(const std::string& text);
void SubmitKeyboard();
void CancelKeyboard();

void ResetKeyboardForTests();
