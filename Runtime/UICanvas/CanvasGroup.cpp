/*
 * Stores a group's alpha and input switches and tells the hierarchy below when they may have
 * changed. The setters, activation, loading and parent or children changes all end in Notify,
 * which broadcasts only while the game object is active in the hierarchy. The group never touches
 * a renderer itself; what follows is up to the receivers of the message.
 */
#include "Runtime/UICanvas/CanvasGroup.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"

namespace UI
{
ZAVEL_IMPLEMENT_CLASS(CanvasGroup)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CanvasGroup)

namespace
{
// NaN fails the first comparison and becomes 0; 1.5 gives 1 and -2 gives 0.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
void HandleHierarchyChange(void* receiver, int, MessageData&) { static_cast<CanvasGroup*>(receiver)->Notify(); }
} // namespace

void CanvasGroup::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformParentChanged, &HandleHierarchyChange, kOnTransformParentChanged.parameterKind);
    RegisterMessageHandler(kClassID, kOnTransformChildrenChanged, &HandleHierarchyChange, kOnTransformChildrenChanged.parameterKind);
}

void CanvasGroup::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_Alpha = 1.0f;
    m_Interactable = true;
    m_BlocksRaycasts = true;
    m_IgnoreParentGroups = false;
}

void CanvasGroup::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // The broadcast is left out only when bits 0x1 and 0x4 are both set; either one alone still
    // notifies.
    if ((mode & 0x5) != 0x5)
        Notify();
}

void CanvasGroup::CheckConsistency()
{
    Super::CheckConsistency();
    m_Alpha = Clamp01(m_Alpha);
}

void CanvasGroup::Notify()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    if (Transform* t = go->GetTransformPtr())
    {
        MessageData data;
        t->BroadcastMessageToHierarchy(kOnCanvasGroupChanged, data);
    }
}

void CanvasGroup::SetAlpha(float value)
{
    // The raw input is compared, so SetAlpha(2) on a stored 1 broadcasts and stores 1 again.
    if (value == m_Alpha)
        return;
    m_Alpha = Clamp01(value);
    Notify();
}

void CanvasGroup::SetInteractable(bool value)
{
    if (value == m_Interactable)
        return;
    m_Interactable = value;
    Notify();
}

void CanvasGroup::SetBlocksRaycasts(bool value)
{
    if (value == m_BlocksRaycasts)
        return;
    m_BlocksRaycasts = value;
    Notify();
}
} // namespace UI
