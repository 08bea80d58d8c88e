// When a script behaviour's lifecycle and per-frame methods run: Awake, OnEnable, Start (and its
// alias Main), Update, LateUpdate, FixedUpdate, OnDisable, OnDestroy, Reset and the render and GUI
// calls. The CodeBehaviour overrides of the object, component and behaviour hooks live in
// ScriptBehaviourLifecycle.cpp; these are the entry points other modules call. Main thread only.
#pragma once

class CodeBehaviour;
class Object;

namespace ScriptCalls
{
void CallAwake(CodeBehaviour& behaviour);
void CallStart(CodeBehaviour& behaviour);
// The delayed-call form of CallStart.
void CallStartDelayed(Object* behaviour, void* userData);
// Slot 0, 1 or 2 (Update, LateUpdate, FixedUpdate).
void CallUpdateMethod(CodeBehaviour& behaviour, int slot);
// For each camera rendering (the camera registry's list).
void CallOnRenderObject(CodeBehaviour& behaviour);
// CallOnRenderObject for every behaviour in the render-object list: those with the method that
// joined their managers (enabled and active), in the order they joined.
void CallOnRenderObjectOfListed();
// The image filter a camera calls with its two render textures.
void RenderImageFilter(CodeBehaviour& behaviour, Object* source, Object* destination);
void AddToManagerLists(CodeBehaviour& behaviour);
void RemoveFromManagerLists(CodeBehaviour& behaviour);
// Called by the unused-asset collection before it destroys a behaviour; false when the managed
// instance was destroyed by the calls it made.
bool WillUnloadScriptableObject(CodeBehaviour& behaviour);
// True while the managed instance still points to this behaviour.
bool IsInstanceAlive(const CodeBehaviour& behaviour);
}
