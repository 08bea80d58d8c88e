#include "Runtime/Objects/ObjectModule.h"

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Objects/Transform.h"

void QueueObjectModelClassRegistrations()
{
    ClassRegistry::QueueRegistration(GameObject::kClassID, &GameObject::RegisterClass, &GameObject::InitializeClass, nullptr, &GameObject::CleanupClass);
    ClassRegistry::QueueRegistration(Component::kClassID, &Component::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Behaviour::kClassID, &Behaviour::RegisterClass, &Behaviour::InitializeClass, nullptr, &Behaviour::CleanupClass);
    ClassRegistry::QueueRegistration(LevelGameManager::kClassID, &LevelGameManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Transform::kClassID, &Transform::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(GlobalGameManager::kClassID, &GlobalGameManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(GameManager::kClassID, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(EditorExtension::kClassID, &EditorExtension::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(TagManager::kClassID, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(NamedObject::kClassID, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(RectTransform::kClassID, &RectTransform::RegisterClass, &RectTransform::InitializeClass, nullptr, nullptr);
    ClassRegistry::QueueRegistration(DelayedCallManager::kClassID, &DelayedCallManager::RegisterClass, nullptr, nullptr, nullptr);
}

void RegisterQueuedClassesWithoutGraphics()
{
    ClassRegistry::RegisterAllQueued();
    MessageHandler::Create();
    GetManagerRegistry().InitializeClassIDs();
    ClassRegistry::CallInitCallbacks();
}

void CompleteClassRegistrationWithGraphics()
{
    ClassRegistry::CallPostInitCallbacks();
    GetMessageHandler().Finalize();
}

void RegisterQueuedObjectModelClasses()
{
    RegisterQueuedClassesWithoutGraphics();
    CompleteClassRegistrationWithGraphics();
}
