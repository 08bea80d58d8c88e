#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(BehaviourStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(BehaviourStandIn)
ZAVEL_IMPLEMENT_CLASS(AnimatedStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(AnimatedStandIn)
ZAVEL_IMPLEMENT_CLASS(RendererStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(RendererStandIn)
ZAVEL_IMPLEMENT_CLASS(MotionUserStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MotionUserStandIn)
ZAVEL_IMPLEMENT_CLASS(OverrideControllerStandIn)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(OverrideControllerStandIn)

std::vector<std::string>& RecordedEventCalls()
{
    static std::vector<std::string> s;
    return s;
}

std::vector<std::string>& RecordedLog()
{
    static std::vector<std::string> s;
    return s;
}

namespace
{
bool s_Built = false;

void RecordMotionMessage(void* receiver, int messageID, MessageData&)
{
    static_cast<MotionUserStandIn*>(receiver)->m_Messages.push_back(GetMessageHandler().MessageName(messageID));
}

void RecordLog(const char* message, const char*, int, bool) { RecordedLog().push_back(message); }

// What the bridge would do, reduced to a record: the event, its argument and its sender records.
void RecordEventCall(Component& behaviour, AnimationEvent& event)
{
    char text[160];
    snprintf(text, sizeof(text), "%s@%g:%s:%d:%s", event.functionName.c_str(), double(event.time),
             behaviour.GetGameObject().GetName(), event.intParameter,
             event.stateSender && event.clipSender ? "senders" : "none");
    RecordedEventCalls().push_back(text);
}
}

void MotionUserStandIn::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidModifyMotion, &RecordMotionMessage, kOnDidModifyMotion.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidDeleteMotion, &RecordMotionMessage, kOnDidDeleteMotion.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyAvatar, &RecordMotionMessage, kOnDidModifyAvatar.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyAnimatorController, &RecordMotionMessage, kOnDidModifyAnimatorController.parameterKind);
}

void AnimationClipTest::SetUp()
{
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueAnimationClasses();
        ClassRegistry::QueueRegistration(BehaviourStandIn::kClassID, &BehaviourStandIn::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(AnimatedStandIn::kClassID, &AnimatedStandIn::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(RendererStandIn::kClassID, &RendererStandIn::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(MotionUserStandIn::kClassID, &MotionUserStandIn::RegisterClass,
                                         &MotionUserStandIn::InitializeClass, nullptr, nullptr);
        ClassRegistry::QueueRegistration(OverrideControllerStandIn::kClassID, &OverrideControllerStandIn::RegisterClass, nullptr, nullptr,
                                         nullptr);
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    Object::ResetRegistryForTests();
    RecordedEventCalls().clear();
    RecordedLog().clear();
    ResetLogStateForTests();
    RegisterLogHandler(&RecordLog);
    SetAnimationEventCallFunction(&RecordEventCall);
}

void AnimationClipTest::TearDown()
{
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = created.size(); i-- > 0;)
        {
            Object* o = Object::FindLiveObjectLocked(created[i]);
            if (o == nullptr || (pass == 0) != o->IsDerivedFrom(Component::kClassID))
                continue;
            if (o->GetDynamicClassID() != Transform::kClassID)
                o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    created.clear();
    SetAnimationEventCallFunction(nullptr);
    ResetLogStateForTests();
    Object::ResetRegistryForTests();
}

Object* AnimationClipTest::MakeObject(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    created.push_back(o->GetInstanceID());
    return o;
}

GameObject* AnimationClipTest::MakeGameObject(const char* name)
{
    auto* go = static_cast<GameObject*>(MakeObject(GameObject::kClassID));
    go->SetName(name);
    auto* t = static_cast<Transform*>(MakeObject(Transform::kClassID));
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

BehaviourStandIn* AnimationClipTest::AddBehaviour(GameObject* go)
{
    auto* b = static_cast<BehaviourStandIn*>(MakeObject(BehaviourStandIn::kClassID));
    go->AttachComponent(*b);
    return b;
}
