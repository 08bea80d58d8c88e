// The hook the GUI event dispatch asks whether a user-authorization dialog is showing. Nothing in
// this player raises such a request, so the answer is always "none". Main thread only.
#pragma once

#include <cstdint>

struct UserAuthorizationDialogHook
{
    int32_t requestFlag = 0;        // nothing in the player sets it
    int32_t dialogInstanceID = 0;   // the dialog's game object, 0 for none
};

UserAuthorizationDialogHook& GetUserAuthorizationDialogHook();

// The object model installs this: destroy the game object with this instance id immediately
// when the id resolves to a live one. The core cannot reach game objects itself.
typedef void (*DestroyGameObjectImmediateFn)(int32_t instanceID);
void SetUserAuthorizationDestroyFunction(DestroyGameObjectImmediateFn fn);

// The instance id of the showing dialog's game object, or 0. With no request pending, a left-over
// dialog object is destroyed and 0 is returned.
int32_t GetUserAuthorizationDialog(UserAuthorizationDialogHook& hook);

// Back to the start state (tests).
void ResetUserAuthorizationDialogHook();
