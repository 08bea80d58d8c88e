/*
 * Keeps one wind-zone record in the shared list while the component is active and refreshes it
 * when the transform changes. Activation fills the record and then lists it; deactivation, cleanup
 * and destruction all go through Unlist. The list holds a raw pointer to m_Zone, so the record has
 * to leave it before the component's memory goes.
 */
#include "Runtime/Graphics/WindZoneComponent.h"

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"

ZAVEL_IMPLEMENT_CLASS(WindZoneComponent)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(WindZoneComponent)

void QueueWindZoneClassRegistrations()
{
    ClassRegistry::QueueRegistration(WindZoneComponent::kClassID, &WindZoneComponent::RegisterClass, &WindZoneComponent::InitializeClass,
                                     nullptr, nullptr);
}

namespace
{
void HandleTransformChanged(void* receiver, int, MessageData&) { static_cast<WindZoneComponent*>(receiver)->SyncWithTransform(); }
} // namespace

void WindZoneComponent::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, kOnTransformChanged.parameterKind);
}

WindZoneComponent::~WindZoneComponent() { Unlist(); }

void WindZoneComponent::Unlist()
{
    // Deactivate, CleanupBeforeDelete and the destructor can all reach this for the same zone; the
    // flag lets just the first one remove it.
    if (m_Listed)
        RemoveWindZone(&m_Zone);
    m_Listed = false;
}

void WindZoneComponent::SyncWithTransform()
{
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    // Without a transform the record keeps its last position and axis.
    if (t == nullptr)
        return;
    Matrix4x4f m;
    t->GetLocalToWorldMatrix(m);
    m_Zone.position = m.GetPosition();
    m_Zone.forward = m.GetAxisZ();
}

void WindZoneComponent::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    SyncWithTransform();
    // A second activation refreshes the record but must not list it twice.
    if (!m_Listed)
        AddWindZone(&m_Zone);
    m_Listed = true;
}

void WindZoneComponent::Deactivate(int operation)
{
    Super::Deactivate(operation);
    Unlist();
}

void WindZoneComponent::CleanupBeforeDelete()
{
    Unlist();
    Super::CleanupBeforeDelete();
}
