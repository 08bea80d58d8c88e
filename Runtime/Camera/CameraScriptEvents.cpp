// Scripts' share of each camera's frame: the managed camera events (Camera.onPreCull,
// onPreRender, onPostRender, raised through the class's Fire methods) and OnRenderObject of
// every active script that has one, after the camera rendered.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptBehaviourLifecycle.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

void InstallCameraScriptEvents();

namespace
{
void Fire(ScriptingMethod method, Camera& camera)
{
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.arguments.AddObject(Scripting::GetOrCreateScriptingObject(&camera));
    invocation.InvokeIgnoringException();
}

void PreCull(Camera& camera) { Fire(GetCommonScriptingClasses().cameraFireOnPreCull, camera); }
void PreRender(Camera* camera)
{
    if (camera != nullptr)
        Fire(GetCommonScriptingClasses().cameraFireOnPreRender, *camera);
}
// Called once the camera drew: its post-render event, then the scripts' OnRenderObject.
void AfterRender(Camera& camera)
{
    Fire(GetCommonScriptingClasses().cameraFireOnPostRender, camera);
    dynamic_array<InstanceID> scripts(kMemDynamicArray);
    Object::FindAllInstanceIDsOfClass(CodeBehaviour::kClassID, scripts, true);
    for (InstanceID id : scripts)
        if (auto* behaviour = static_cast<CodeBehaviour*>(Object::FindLiveObjectLocked(id)))
            ScriptCalls::CallOnRenderObject(*behaviour);
}
} // namespace

void InstallCameraScriptEvents()
{
    CameraRegistry& registry = GetCameraRegistry();
    registry.SetPreCullCallback(&PreCull);
    registry.SetRenderObjectCallback(&AfterRender);
    CallbackArray& render = GetEngineCallbacks()[kCallbackCameraRender];
    if (!render.ContainsTyped(&PreRender))
        render.RegisterTyped(&PreRender);
}

void RegisterCameraScriptEventsModule() { GlobalCallbacks::Get().initialize.Register(&InstallCameraScriptEvents); }
