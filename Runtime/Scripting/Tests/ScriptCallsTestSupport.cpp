#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace Vantix;

VANTIX_DEFINE(CallsTest::WaitForSeconds, System::Object, "ZavelEngine.dll", "ZavelEngine", "WaitForSeconds", kTypePublic) {}
VANTIX_DEFINE(CallsTest::WaitForFixedUpdate, System::Object, "ZavelEngine.dll", "ZavelEngine", "WaitForFixedUpdate", kTypePublic) {}
VANTIX_DEFINE(CallsTest::WaitForEndOfFrame, System::Object, "ZavelEngine.dll", "ZavelEngine", "WaitForEndOfFrame", kTypePublic) {}
VANTIX_DEFINE(CallsTest::Coroutine, System::Object, "ZavelEngine.dll", "ZavelEngine", "Coroutine", kTypePublic) {}
VANTIX_DEFINE(CallsTest::AsyncOperation, System::Object, "ZavelEngine.dll", "ZavelEngine", "AsyncOperation", kTypePublic) {}
VANTIX_DEFINE(CallsTest::WWW, System::Object, "ZavelEngine.dll", "ZavelEngine", "WWW", kTypePublic) {}
VANTIX_DEFINE(CallsTest::SetupCoroutine, System::Object, "ZavelEngine.dll", "ZavelEngine", "SetupCoroutine", kTypePublic)
{
    VANTIX_METHOD(InvokeMember);
}

namespace CallsTest
{
// The managed Coroutine's finalizer reaches the engine through its internal call.
void Coroutine::Finalize()
{
    VANTIX_ICALL(void (*)(void*), "ZavelEngine.Coroutine::ReleaseCoroutine(IntPtr)")(m_Ptr);
}

// Enough of the managed helper for the tests: the one-parameter method of that name is called,
// an int value converted for a bool parameter.
Ref<System::Object> SetupCoroutine::InvokeMember(Ref<System::Object> target, Ref<System::String> name, Ref<System::Object> value)
{
    std::string text = Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(name.Get()));
    // Noted before the look-up, so the call shows in the log even when no method matches.
    Note("InvokeMember:" + text);
    RtClass* klass = rt_object_get_class(reinterpret_cast<RtObject*>(target.Get()));
    RtMethod* method = nullptr;
    // The search starts at the target's own class and moves up through the parents, so the most
    // derived one-parameter method wins.
    for (RtClass* k = klass; k != nullptr && method == nullptr; k = rt_class_get_parent(k))
        method = rt_class_get_method_from_name(k, text.c_str(), 1);
    if (method == nullptr)
        return nullptr;
    RtObject* boxed = reinterpret_cast<RtObject*>(value.Get());
    bool flag = false;
    void* args[1] = {rt_object_unbox(boxed)};
    if (rt_type_get_type(rt_method_get_param_type(method, 0)) == kElemBoolean)
    {
        // The whole int is compared with zero: 256 gives true, though its lowest byte alone is 0.
        // The flag is declared outside this block because args points at it during the invoke.
        flag = *static_cast<int32_t*>(rt_object_unbox(boxed)) != 0;
        args[0] = &flag;
    }
    RtObject* exc = nullptr;
    rt_api_runtime_invoke(method, target.Get(), args, &exc);
    return nullptr;
}

Ref<WaitForSeconds> Seconds(float s)
{
    Ref<WaitForSeconds> w = New<WaitForSeconds>();
    w->m_Seconds = s;
    return w;
}

std::vector<std::string>& Log()
{
    // One list for the whole process, created on first use, so entries would carry over between
    // tests if the fixture did not clear it.
    static std::vector<std::string> s_Log;
    return s_Log;
}
void Note(const std::string& entry) { Log().push_back(entry); }
} // namespace CallsTest

void ScriptCallsFixture::SetUp()
{
    // The stand-ins exist before the common class table is built for this test.
    ClassOf<CallsTest::WaitForSeconds>();
    ClassOf<CallsTest::WaitForFixedUpdate>();
    ClassOf<CallsTest::WaitForEndOfFrame>();
    ClassOf<CallsTest::Coroutine>();
    ClassOf<CallsTest::AsyncOperation>();
    ClassOf<CallsTest::WWW>();
    ClassOf<CallsTest::SetupCoroutine>();
    ScriptingFixture::SetUp();
    RegisterScriptCoroutineInternalCalls();
    CallsTest::Log().clear();
    m_Time = 0;
    m_FrameCount = 0;
    SetManualDelayedCallTime(0, 0);
}

// Walks ids rather than pointers, so an object the test has already destroyed is simply not found
// and is skipped.
void ScriptCallsFixture::TearDown()
{
    // Behaviours leave their managers and coroutines before the objects go.
    for (InstanceID id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
            if (o->GetCachedClassID() == CodeBehaviour::kClassID)
                ScriptCalls::StopAllCoroutines(*static_cast<CodeBehaviour*>(o));
    if (Object* m = GetManagerRegistry().Get(kDelayedCallManagerSlot))
        Object::DestroyAndFree(m);
    ScriptingFixture::TearDown();
    // Counted after the base teardown, so a coroutine that outlived its behaviour fails the test.
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
    SetManualDelayedCallTime(0, 0);
    CallsTest::Log().clear();
}

GameObject* ScriptCallsFixture::MakeGameObject(const char* name, GameObject* parent, bool active)
{
    GameObject* go = Make<GameObject>(name);
    Transform* t = Make<Transform>();
    go->AddComponentInternal(*t);
    if (parent != nullptr)
    {
        Transform* p = parent->GetTransformPtr();
        // The link is kept on both sides: the parent's child list and the child's parent pointer
        // must change together.
        p->GetChildrenInternal().push_back(t);
        t->SetParentInternal(p);
    }
    // Set before activation, so an object made inactive is already inactive when it is activated.
    go->SetSelfActiveInternal(active);
    go->PostLoadActivate(3);
    return go;
}

CodeBehaviour* ScriptCallsFixture::AddBehaviour(GameObject* go, ScriptingClassPtr klass, bool enabled)
{
    CodeBehaviour* b = Make<CodeBehaviour>();
    // Disabled before it is attached, so activation already sees the behaviour as disabled.
    if (!enabled)
        b->SetEnabled(false);
    b->SetScriptingClass(klass, nullptr);
    if (go != nullptr)
        go->AttachComponent(*b);
    else
        b->PostLoadActivate(4);
    return b;
}

void ScriptCallsFixture::Frame(float dt)
{
    m_Time += dt;
    ++m_FrameCount;
    // The clock moves before any manager runs, so the whole frame sees one time and one frame
    // count.
    SetManualDelayedCallTime(m_Time, m_FrameCount);
    DelayedCallManager& calls = GetDelayedCallManager();
    calls.Update(kRunStartupFrame);
    // One fixed step per frame whatever dt is: Frame(1.0f) runs it once, just as Frame(0.1f) does.
    GetFixedBehaviourManager().Update();
    calls.Update(kRunFixedFrameRate);
    GetBehaviourManager().Update();
    calls.Update(kRunDynamicFrameRate);
    GetLateBehaviourManager().Update();
    // Dynamic-rate calls get a second pass after LateUpdate, ahead of the end-of-frame calls.
    calls.Update(kRunDynamicFrameRate);
    calls.Update(kEndOfFrame);
}

std::vector<std::string> ScriptCallsFixture::TakeLog()
{
    std::vector<std::string> out;
    // Swapping leaves the shared log empty, so a second take returns just what was noted since the
    // first.
    out.swap(CallsTest::Log());
    return out;
}
