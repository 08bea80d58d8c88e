// Scripts' share of each camera's frame: the managed camera events (Camera.onPreCull,
// onPreRender, onPostRender, raised through the class's Fire methods), the image filters of the
// camera's enabled scripts with OnRenderImage (brought up to date before each cull) and
// OnRenderObject of the scripts listed for it (enabled and active), after the camera rendered.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptBehaviourLifecycle.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

#include <cstdint>
#include <vector>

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

// A script filter is known by its instance id: a script destroyed meanwhile is skipped.
void RunScriptFilter(void* object, RenderTexture* source, RenderTexture* destination)
{
    Object* o = Object::FindLiveObjectLocked(static_cast<InstanceID>(reinterpret_cast<intptr_t>(object)));
    if (o != nullptr && o->IsDerivedFrom(CodeBehaviour::kClassID))
        ScriptCalls::RenderImageFilter(*static_cast<CodeBehaviour*>(o), source, destination);
}

// The filter record of a script with OnRenderImage; each attribute counts only when the common
// class table knows its class.
ImageFilterEntry ScriptFilterEntry(CodeBehaviour& script, int componentPosition)
{
    ScriptingMethod method = script.GetMethod(kScriptSlotRenderImage);
    ImageFilterEntry e;
    e.object = reinterpret_cast<void*>(static_cast<intptr_t>(script.GetInstanceID()));
    e.callback = &RunScriptFilter;
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    e.afterOpaque = common.imageEffectOpaque != nullptr && Scripting::MethodHasAttribute(method, common.imageEffectOpaque);
    e.transformsToLDR =
        common.imageEffectTransformsToLDR != nullptr && Scripting::MethodHasAttribute(method, common.imageEffectTransformsToLDR);
    e.componentPosition = componentPosition;
    return e;
}

Camera* CameraOf(CodeBehaviour& script, int* scriptPosition)
{
    GameObject* go = script.GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    Camera* camera = nullptr;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component& c = go->GetComponentAtIndex(i);
        if (&c == &script)
            *scriptPosition = i;
        else if (camera == nullptr && c.IsDerivedFrom(Camera::kClassID))
            camera = static_cast<Camera*>(&c);
    }
    return camera;
}

// The script joined its managers: its filter joins the camera's chain at once (the pre-cull
// update then finds the chain as it wants it).
void AddScriptFilter(CodeBehaviour& script)
{
    int position = -1;
    if (Camera* camera = CameraOf(script, &position))
    {
        const ImageFilterEntry e = ScriptFilterEntry(script, position);
        camera->RemoveImageFilter(e.object, &RunScriptFilter);
        camera->AddImageFilter(e);
    }
}

void RemoveScriptFilter(CodeBehaviour& script)
{
    int position = -1;
    if (Camera* camera = CameraOf(script, &position))
        camera->RemoveImageFilter(reinterpret_cast<void*>(static_cast<intptr_t>(script.GetInstanceID())), &RunScriptFilter);
}

// The camera's script filters become those of its game object's enabled scripts, in component
// order; the list is rebuilt only when that set changed.
void SyncScriptFilters(Camera& camera)
{
    ImageFilters& filters = camera.GetImageFilters();
    std::vector<ImageFilterEntry> wanted;
    GameObject* go = camera.GetGameObjectPtr();
    if (go != nullptr && go->IsActiveInHierarchy())
        for (int i = 0; i < go->GetComponentCount(); ++i)
        {
            Component& c = go->GetComponentAtIndex(i);
            if (!c.IsDerivedFrom(CodeBehaviour::kClassID))
                continue;
            auto& script = static_cast<CodeBehaviour&>(c);
            if (script.GetMethod(kScriptSlotRenderImage) == nullptr || !script.GetEnabled())
                continue;
            wanted.push_back(ScriptFilterEntry(script, i));
        }
    std::vector<const ImageFilterEntry*> current;
    for (const std::vector<ImageFilterEntry>* list : {&filters.GetOpaqueFilters(), &filters.GetFinalFilters()})
        for (const ImageFilterEntry& e : *list)
            if (e.callback == &RunScriptFilter)
                current.push_back(&e);
    bool same = current.size() == wanted.size();
    for (size_t i = 0; same && i < wanted.size(); ++i)
    {
        bool found = false;
        for (const ImageFilterEntry* e : current)
            found = found || (e->object == wanted[i].object && e->afterOpaque == wanted[i].afterOpaque &&
                              e->transformsToLDR == wanted[i].transformsToLDR && e->componentPosition == wanted[i].componentPosition);
        same = found;
    }
    if (same)
        return;
    std::vector<void*> stale;
    for (const ImageFilterEntry* e : current)
        stale.push_back(e->object);
    for (void* object : stale)
        filters.RemoveImageFilter(object, &RunScriptFilter);
    for (const ImageFilterEntry& e : wanted)
        filters.AddImageFilter(e);
}

void PreCull(Camera& camera)
{
    SyncScriptFilters(camera);
    Fire(GetCommonScriptingClasses().cameraFireOnPreCull, camera);
}
void PreRender(Camera& camera) { Fire(GetCommonScriptingClasses().cameraFireOnPreRender, camera); }
// Called once the camera drew, whatever shader it drew with.
void PostRender(Camera& camera) { Fire(GetCommonScriptingClasses().cameraFireOnPostRender, camera); }
// Then, without a replacement shader, the scripts' OnRenderObject.
void AfterRender(Camera&) { ScriptCalls::CallOnRenderObjectOfListed(); }
} // namespace

void InstallCameraScriptEvents()
{
    CameraRegistry& registry = GetCameraRegistry();
    registry.SetPreCullCallback(&PreCull);
    registry.SetRenderObjectCallback(&AfterRender);
    registry.SetPostRenderCallback(&PostRender);
    registry.SetPreRenderCallback(&PreRender);
    CodeBehaviourCameraHooks hooks;
    hooks.addImageFilter = &AddScriptFilter;
    hooks.removeImageFilter = &RemoveScriptFilter;
    SetCodeBehaviourCameraHooks(hooks);
}

namespace
{
void Nothing() {}
void RemoveCameraScriptEvents()
{
    CameraRegistry& registry = GetCameraRegistry();
    registry.SetPreCullCallback(nullptr);
    registry.SetRenderObjectCallback(nullptr);
    registry.SetPostRenderCallback(nullptr);
    registry.SetPreRenderCallback(nullptr);
    SetCodeBehaviourCameraHooks(CodeBehaviourCameraHooks());
}
} // namespace

// One entry in each start-up list, as every module has.
void RegisterCameraScriptEventsModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InstallCameraScriptEvents);
    callbacks.second.Register(&Nothing);
    callbacks.cleanup.Register(&RemoveCameraScriptEvents);
}
