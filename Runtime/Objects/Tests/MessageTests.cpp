#include "Runtime/Objects/Tests/ObjectTestSupport.h"

namespace
{
class MessageTest : public ObjectModelTest {};

TEST_F(MessageTest, IDsFollowNameOrder)
{
    MessageHandler& h = GetMessageHandler();
    EXPECT_EQ(kForceRecreateCollider.id, 0);
    EXPECT_EQ(kOnAnimatorIK.id, 1);
    EXPECT_EQ(kOnWillRenderObject.id, 69);
    // Ids are positions in the sorted names, so a name comes before its longer forms:
    // OnCollisionEnter is 17 and OnCollisionEnter2D 18. With 70 messages the last id is 69.
    EXPECT_EQ(kOnCollisionEnter.id, 17);
    EXPECT_EQ(kOnCollisionEnter2D.id, 18);
    EXPECT_EQ(kOnTriggerStay2D.id, 67);
    EXPECT_EQ(kOnDestroyedComponent.id, -1);
    EXPECT_EQ(h.GetMessageCount(), 70);
    EXPECT_STREQ(h.MessageName(59), "OnTransformChanged");
    EXPECT_EQ(h.MessageParameterKind(59), kMessageInt);
    EXPECT_STREQ(h.MessageName(500), "");
}

// A private handler with classes of its own: kind checks, inheritance and the script forwarder.
struct Received
{
    // A static, since handlers are plain functions with nowhere to keep state; the prefixes h, o
    // and f tell which of them was called.
    static std::vector<std::string>& Log() { static std::vector<std::string> s; return s; }
};
void Handle(void*, int id, MessageData&) { Received::Log().push_back(std::string("h:") + GetMessageHandler().MessageName(id)); }
void HandleOther(void*, int id, MessageData&) { Received::Log().push_back(std::string("o:") + GetMessageHandler().MessageName(id)); }
void Forward(void* receiver, int id, MessageData&)
{
    (void)receiver;
    Received::Log().push_back(std::string("f:") + GetMessageHandler().MessageName(id));
}
bool WillHandle(void*, int, MessageData&) { return true; }

TEST_F(MessageTest, HandlerKindsInheritanceAndForwarders)
{
    MessageHandler h;
    h.AssignMessageIDs();
    // The message's own kind, 56, and 0 for no parameter are both accepted; kMessageInt, 100000,
    // differs from 56, so Finalize logs it and drops the handler.
    MessageHandler::SetHandler(*h.RegistrationTable(MeshFilter::kClassID), kOnTriggerEnter.id, &Handle, 56);
    MessageHandler::SetHandler(*h.RegistrationTable(MeshFilter::kClassID), kOnTriggerExit.id, &Handle, 0);
    MessageHandler::SetHandler(*h.RegistrationTable(MeshFilter::kClassID), kOnTriggerStay.id, &Handle, kMessageInt);
    MessageHandler::SetHandler(*h.RegistrationTable(Renderer::kClassID), kOnBecameVisible.id, &Handle, 0);
    MessageHandler::SetHandler(*h.RegistrationTable(Renderer::kClassID), kOnBecameInvisible.id, &Handle, 0);
    // MeshRenderer derives from Renderer: its own handler wins for OnBecameInvisible, while
    // OnBecameVisible comes down from the base.
    MessageHandler::SetHandler(*h.RegistrationTable(MeshRenderer::kClassID), kOnBecameInvisible.id, &HandleOther, 0);
    h.RegistrationTable(GameObject::kClassID)->scriptForwarder = &Forward;
    h.RegistrationTable(GameObject::kClassID)->willHandle = &WillHandle;

    LogCapture log;
    h.Finalize();
    std::string out = log.Take();
    EXPECT_EQ(CountOccurrences(out, "The message: OnTriggerStay in the class with classID: 33 uses a parameter type that is different from the message's parameter type: 100000 != 56."), 1);

    EXPECT_TRUE(h.HasHandler(33, kOnTriggerEnter.id));
    EXPECT_TRUE(h.HasHandler(33, kOnTriggerExit.id));
    EXPECT_FALSE(h.HasHandler(33, kOnTriggerStay.id));
    EXPECT_TRUE(h.HasHandler(23, kOnBecameVisible.id));   // inherited from Renderer
    EXPECT_TRUE(h.HasHandler(1, kOnApplicationPause.id)); // forwarder, option 1
    EXPECT_FALSE(h.HasHandler(1, kOnTransformChanged.id));
    EXPECT_FALSE(h.HasHandler(2, kOnBecameVisible.id));

    Received::Log().clear();
    MessageData d;
    h.HandleMessage(23, nullptr, kOnBecameVisible.id, d);
    h.HandleMessage(23, nullptr, kOnBecameInvisible.id, d);
    h.HandleMessage(1, nullptr, kOnApplicationPause.id, d);
    EXPECT_EQ(Received::Log(), (std::vector<std::string>{"h:OnBecameVisible", "o:OnBecameInvisible", "f:OnApplicationPause"}));
    EXPECT_TRUE(h.WillHandle(1, nullptr, kOnApplicationPause));
    // Registrations after Finalize have no effect.
    EXPECT_EQ(h.RegistrationTable(33), nullptr);
}

TEST_F(MessageTest, ConflictingDefinitionsAreReportedAndTheFirstStays)
{
    // Each duplicate differs from the real message in one field, the kind or the options, so each
    // yields one report. They are static because the list links to them by address.
    static NativeMessage duplicateKind = {"OnBecameVisible", nullptr, -1, kMessageInt, 1};
    static NativeMessage duplicateOptions = {"OnBecameVisible", nullptr, -1, 0, 0};
    NativeMessageList::Link(&duplicateKind);
    NativeMessageList::Link(&duplicateOptions);
    LogCapture log;
    auto byName = MessageHandler::CollectMessagesByName(false);
    std::string out = log.Take();
    // The list is global: it is reset, and the ids assigned again, so that later tests see the
    // normal numbering.
    NativeMessageList::ResetForTests();
    GetMessageHandler().AssignMessageIDs();
    EXPECT_EQ(CountOccurrences(out, "There are conflicting definitions of the message: OnBecameVisible."), 1);
    EXPECT_EQ(CountOccurrences(out, "There are conflicting options of the message: OnBecameVisible"), 1);
    EXPECT_EQ(byName["OnBecameVisible"], &kOnBecameVisible);
    EXPECT_EQ(kOnBecameVisible.id, 8);
}

TEST_F(MessageTest, GameObjectDispatchReachesOnlyHandlingComponents)
{
    GameObject* go = MakeGameObject("g");
    MeshFilter* mf = Make<MeshFilter>();
    go->AddComponentInternal(*mf);
    go->DispatchMessage(kOnBecameVisible); // nobody handles it
    EXPECT_TRUE(Hooks().entries.empty());
    MessageData d = MessageData::Int(5);
    // This message carries an int, which RecordMessage appends as ":5". It goes straight to one
    // component, the next one through the game object.
    mf->DispatchMessageToSelf(kOnTransformChanged, d);
    go->DispatchMessage(kOnLayersChanged);
    EXPECT_EQ(Hooks().entries, (std::vector<std::string>{"OnTransformChanged:g:5", "OnLayersChanged:g"}));
    EXPECT_TRUE(go->WillHandleMessage(kOnLayersChanged));
    EXPECT_FALSE(go->WillHandleMessage(kOnBecameVisible));
}
}
