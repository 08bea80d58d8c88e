/*
 * Adapts one engine object to the interface through which the serialized-file reader works,
 * passing each step on to the object itself. It keeps only a reference, so the object must outlive
 * it. Two steps do more than forward: a script's class name comes from an installed hook, and a
 * type tree is built by emptying the tree and running the object's type-tree transfer over it.
 */
#include "Runtime/Serialization/ObjectReadTarget.h"

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Serialization/ScriptBehaviourLoadHooks.h"

int ObjectReadTarget::GetClassID() const { return m_Object.GetDynamicClassID(); }

const char* ObjectReadTarget::GetClassName() const
{
    const char* name = ClassRegistry::ClassNameForID(m_Object.GetDynamicClassID());
    return name != nullptr ? name : "Object";
}

MemLabelId ObjectReadTarget::GetMemoryLabel() const { return m_Object.GetMemoryLabel(); }
void ObjectReadTarget::BuildTypeTree(TypeTree& tree, int32_t options) { BuildTypeTreeForObject(m_Object, tree, options); }
void ObjectReadTarget::TransferRead(StreamReadTransfer& transfer) { m_Object.TransferRead(transfer); }
void ObjectReadTarget::TransferReadSwapped(SwappedStreamReadTransfer& transfer) { m_Object.TransferReadSwapped(transfer); }
void ObjectReadTarget::TransferSafeRead(SafeReadTransfer& transfer) { m_Object.TransferSafeRead(transfer); }
void ObjectReadTarget::SetDefaultValues() { m_Object.SetDefaultValues(); }
void ObjectReadTarget::SetPersistent(bool persistent) { m_Object.SetIsPersistent(persistent); }
// All six hide-flag bits (flag-word bits 14-19).
void ObjectReadTarget::SetAllHideFlags() { m_Object.SetHideFlags(0x3F); }

std::string ObjectReadTarget::GetScriptFullClassName() const
{
    const ScriptBehaviourLoadHooks& hooks = GetScriptBehaviourLoadHooks();
    // Without the hook, or for an object that is not a script behaviour, the name is empty.
    if (hooks.scriptFullClassName == nullptr || !m_Object.IsDerivedFrom(kScriptBehaviourClassID))
        return std::string();
    return hooks.scriptFullClassName(m_Object);
}

void BuildTypeTreeForObject(Object& object, TypeTree& tree, int32_t options)
{
    tree.Reset();
    const ClassInfo* info = ClassRegistry::FindClass(object.GetDynamicClassID());
    // An unregistered class has no recorded size, so that of Object is used.
    TypeTreeTransfer transfer(tree, options, &object, info != nullptr ? size_t(info->size) : sizeof(Object));
    object.TransferTypeTree(transfer);
}
