/*
 * Gives the IMGUI tests their shared fixture, in which plain functions stand in for the scripting
 * side. IMGUI knows a listener by its BehaviourListNode, and the callbacks turn that back into the
 * TestListener around it. On a dispatch Call writes the journal and enters RunGUIPass, which is
 * given Body to run the test's own function. SetUp installs the callbacks before
 * IMGUI::Initialize, and TearDown removes them after IMGUI::Cleanup.
 */
#include "Runtime/IMGUI/Tests/IMGUITestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Textures/Texture2D.h"

void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTextRenderingClassRegistrations();

namespace
{
bool s_Built = false;
std::mutex s_LogLock;
std::vector<std::string> s_Log;

// Locks because LogCount and SetUp touch the same list. A null message is kept as an empty string,
// and setting ZAVEL_TEST_LOG also echoes the log to stderr.
void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
    if (std::getenv("ZAVEL_TEST_LOG") != nullptr)
        std::fprintf(stderr, "log: %s\n", message ? message : "");
}

// Holds only while node is at the very start of TestListener, as the node's address is taken for
// the listener's.
TestListener& Of(BehaviourListNode& node) { return *reinterpret_cast<TestListener*>(&node); }

int32_t Mask(BehaviourListNode& node) { return Of(node).mask; }
bool UsesLayout(BehaviourListNode& node) { return Of(node).useLayout; }
ControlIdList* Ids(BehaviourListNode& node) { return &Of(node).ids; }

// Just its address is used, as a non-null mark for "an exception was thrown".
char s_FakeException;

ScriptingExceptionPtr Body(void* user)
{
    TestListener& l = *static_cast<TestListener*>(user);
    DisplayGUIContext& c = IMGUI::GetCurrentDisplayGUIContext();
    if (l.onGUI)
        l.onGUI(c);
    return l.throws ? reinterpret_cast<ScriptingExceptionPtr>(&s_FakeException) : nullptr;
}

bool Call(BehaviourListNode& node, int layoutFlag, int skinMode, int displayIndex)
{
    TestListener& l = Of(node);
    // Written before the pass runs, so the journal holds the type a listener was handed, not the
    // one it left: "directA:0:0:4" stays a key down although directA uses the event.
    if (l.journal != nullptr)
        l.journal->push_back(l.name + ":" + std::to_string(layoutFlag) + ":" + std::to_string(displayIndex) + ":" +
                             std::to_string(IMGUI::GetDisplayGUIContext(displayIndex).Event().type));
    return IMGUI::RunGUIPass(displayIndex, l.ids, layoutFlag, skinMode, 0, &Body, &l);
}

bool OwnExit(ScriptingExceptionPtr) { return true; }
} // namespace

void IMGUITest::SetUp()
{
    // Classes are registered once per process and TearDown leaves them in place, so later SetUps
    // skip this.
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        // Shaders, meshes and fonts: the GUI's own materials and the text module's layouts.
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTextRenderingClassRegistrations();
        // Registers what the calls above have queued, so it has to follow all of them.
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    SetGfxDevice(&m_Device);
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        s_Log.clear();
    }
    GUIListenerOps ops;
    ops.displayMask = &Mask;
    ops.useGUILayout = &UsesLayout;
    ops.idList = &Ids;
    ops.call = &Call;
    IMGUI::SetListenerOps(ops);
    GUIManagedCalls calls = {};
    calls.endGUIFromException = &OwnExit;
    IMGUI::SetManagedCalls(calls);
    IMGUI::Initialize();
    // After Initialize, so that this table takes the place of any that start-up installed and
    // widths do not depend on a font.
    InstallFixedAdvanceGUIText();
    GetGUIEventManager().Clear();
}

void IMGUITest::TearDown()
{
    IMGUI::Cleanup();
    ResetGUIDrawingResources(); // their programs belong to this test's device
    IMGUI::SetListenerOps(GUIListenerOps{});
    IMGUI::SetManagedCalls(GUIManagedCalls{});
    SetGUITextFunctions(nullptr);
    SetGUIDefaultFont(0);
    GetGUIEventManager().Clear();
    // The nodes given to IMGUI live inside these objects, so they are freed after its Cleanup.
    m_Listeners.clear();
    // Looked up by id, so an object that is already gone is skipped. The device is still set while
    // the rest are destroyed.
    for (int id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    SetGfxDevice(nullptr);
    ResetLogStateForTests();
}

TestListener& IMGUITest::AddListener(const std::string& name, std::function<void(DisplayGUIContext&)> onGUI)
{
    // Held by pointer so that a listener keeps its address when the vector grows. Both the
    // returned reference and the node registered below depend on that.
    m_Listeners.push_back(std::make_unique<TestListener>());
    TestListener& l = *m_Listeners.back();
    l.name = name;
    l.journal = &m_Journal;
    l.onGUI = std::move(onGUI);
    IMGUI::AddGUIListener(l.node);
    return l;
}

bool IMGUITest::LogContains(const std::string& text) const { return LogCount(text) > 0; }

// Counts messages that contain the text; one message holding it twice counts once.
int IMGUITest::LogCount(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    int n = 0;
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            ++n;
    return n;
}

Texture2D* IMGUITest::MakeTexture(int width, int height)
{
    auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(t->GetInstanceID());
    t->InitTexture(width, height, 4, 0);
    return t;
}
