// Lifecycle of script behaviours: joining the update managers and the per-frame calls. Only the
// essentials so far: a behaviour joins the managers of the update methods its class defines, and
// each pass calls its method.
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// Calls one slot's method on the behaviour's managed instance; the three per-frame methods all go
// through here.
void CallMethod(CodeBehaviour& behaviour, int slot)
{
    // Method and instance are looked up afresh for each call, so nothing held from an earlier
    // frame is used.
    ScriptingMethod method = behaviour.GetMethod(slot);
    ScriptingObjectPtr instance = behaviour.GetInstance();
    // The call is dropped without a message when the class lacks the method, no managed instance
    // exists or the instance is excluded.
    if (method == nullptr || instance == nullptr || behaviour.IsExcludedInstance())
        return;
    ScriptingInvocationNoArgs invocation(method);
    invocation.object = instance;
    // Ties an exception thrown by the script to this behaviour.
    invocation.objectInstanceIDContextForException = behaviour.GetInstanceID();
    invocation.InvokeIgnoringException();
}

int ExecutionOrderOf(const CodeBehaviour& behaviour)
{
    CodeScript* script = behaviour.GetScript();
    // A behaviour without a script asset runs at order 0.
    return script != nullptr ? script->GetExecutionOrder() : 0;
}
}

void CodeBehaviour::PostLoadActivate(int mode) { Super::PostLoadActivate(mode); }
void CodeBehaviour::ResetWithOwner() {}
uint32_t CodeBehaviour::GetSupportedMessages() { return 0; }
void CodeBehaviour::WillDestroyComponent() { m_IsDestroying = true; }
void CodeBehaviour::Deactivate(int operation) { Super::Deactivate(operation); }
void CodeBehaviour::DoGUI(int) {}

void CodeBehaviour::Update() { CallMethod(*this, kScriptSlotUpdate); }
void CodeBehaviour::FixedUpdate() { CallMethod(*this, kScriptSlotFixedUpdate); }
void CodeBehaviour::LateUpdate() { CallMethod(*this, kScriptSlotLateUpdate); }

void CodeBehaviour::AddToManager()
{
    // Without a method table there is nothing to look up, so the behaviour joins no manager.
    if (m_Methods == nullptr || IsExcludedInstance())
        return;
    const int order = ExecutionOrderOf(*this);
    // Joining depends on the slot, so a class without the method costs nothing in that pass.
    if (GetMethod(kScriptSlotUpdate) != nullptr)
        GetBehaviourManager().AddBehaviour(m_UpdateNode, order);
    if (GetMethod(kScriptSlotFixedUpdate) != nullptr)
        GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, order);
    if (GetMethod(kScriptSlotLateUpdate) != nullptr)
        GetLateBehaviourManager().AddBehaviour(m_LateUpdateNode, order);
}

void CodeBehaviour::RemoveFromManager()
{
    // Takes out all three nodes without asking which of them AddToManager put in.
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
}
