#include "Runtime/Core/Authorization/UserAuthorizationDialog.h"

namespace
{
    UserAuthorizationDialogHook g_Hook;
    DestroyGameObjectImmediateFn g_Destroy = nullptr;
}

UserAuthorizationDialogHook& GetUserAuthorizationDialogHook()
{
    return g_Hook;
}

void SetUserAuthorizationDestroyFunction(DestroyGameObjectImmediateFn fn)
{
    g_Destroy = fn;
}

int32_t GetUserAuthorizationDialog(UserAuthorizationDialogHook& hook)
{
    if (hook.requestFlag != 0)
        return hook.dialogInstanceID;
    if (hook.dialogInstanceID != 0)
    {
        if (g_Destroy != nullptr)
            g_Destroy(hook.dialogInstanceID);
        hook.dialogInstanceID = 0;
    }
    return 0;
}

void ResetUserAuthorizationDialogHook()
{
    g_Hook = UserAuthorizationDialogHook();
    g_Destroy = nullptr;
}
