/*
 * Keeps two callback lists that one registration call fills in pairs and that run separately:
 * builders receive the caller's class table pointer, releasers take no argument, and the test
 * reset empties both lists together.
 */
#include "Runtime/Scripting/CommonClassCallbacks.h"

#include "Runtime/Core/Callbacks/CallbackArray.h"

namespace
{
// Zero-initialised globals: empty before any static constructor runs.
CallbackArray s_Builders;
CallbackArray s_Releasers;
} // namespace

namespace Scripting
{
void RegisterCommonClassCallbacks(CommonClassBuildCallback build, CommonClassReleaseCallback release)
{
    s_Builders.RegisterTyped(build);
    s_Releasers.RegisterTyped(release);
}

void RunCommonClassBuilders(void* coreClassTable) { s_Builders.Invoke<void*>(coreClassTable); }

void RunCommonClassReleasers() { s_Releasers.Invoke(); }

void ResetCommonClassCallbacksForTests()
{
    s_Builders.Clear();
    s_Releasers.Clear();
}
} // namespace Scripting
