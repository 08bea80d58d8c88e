// The GUI module's side of the scripting bridge: how script behaviours listen and run "OnGUI",
// the managed GUI methods the native side calls back, and the module's start-up entries.
#include <new>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/IIMGUI.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/IMGUI/KeyboardOverlay.h"
#include "Platform/UIKit/Keyboard.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptBehaviourLifecycle.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

// A script behaviour's GUI state: its control ids, made on its first GUI call.
struct CodeBehaviourGUIState
{
    // Lives as long as the behaviour's state, so control ids stay the same from one event to the
    // next.
    ControlIdList idList;
};

namespace
{
const char* const kAssembly = "ZavelEngine.dll";
const char* const kNamespace = "ZavelEngine";

// [SECTION] Managed callees, looked up once by name and kept until the module shuts down.
struct ManagedGUIMethods
{
    // Set on the first lookup even if some methods are missing. Those stay null and are not
    // searched for again until CleanupIMGUI resets the struct.
    bool lookedUp = false;
    ScriptingMethod makeMasterEventCurrent = nullptr;
    ScriptingMethod callWindowDelegate = nullptr;
    ScriptingMethod getTargetAttrValue = nullptr;
    ScriptingMethod endGUIFromException = nullptr;
    ScriptingMethod beginGUI = nullptr;
    ScriptingMethod endGUI = nullptr;
    ScriptingMethod setMouseMoved = nullptr;
    ScriptingClassPtr styleClass = nullptr;
};
ManagedGUIMethods s_Methods;

// Looking up on first use means that nothing is resolved until a GUI call needs it. Callers have
// to test the returned entry for null.
const ManagedGUIMethods& Methods()
{
    if (!s_Methods.lookedUp)
    {
        s_Methods.lookedUp = true;
        s_Methods.makeMasterEventCurrent = Scripting::GetOptionalMethod(kAssembly, kNamespace, "Event", "Internal_MakeMasterEventCurrent");
        s_Methods.callWindowDelegate = Scripting::GetOptionalMethod(kAssembly, kNamespace, "GUI", "CallWindowDelegate");
        s_Methods.getTargetAttrValue = Scripting::GetOptionalMethod(kAssembly, kNamespace, "GUITargetAttribute", "GetGUITargetAttrValue");
        s_Methods.endGUIFromException = Scripting::GetOptionalMethod(kAssembly, kNamespace, "GUIUtility", "EndGUIFromException");
        s_Methods.beginGUI = Scripting::GetOptionalMethod(kAssembly, kNamespace, "GUIUtility", "BeginGUI");
        s_Methods.endGUI = Scripting::GetOptionalMethod(kAssembly, kNamespace, "GUIUtility", "EndGUI");
        s_Methods.setMouseMoved = Scripting::GetOptionalMethod(kAssembly, kNamespace, "SendMouseEvents", "SetMouseMoved");
        s_Methods.styleClass = Scripting::FindClassInAssemblies(kAssembly, kNamespace, "GUIStyle");
    }
    return s_Methods;
}

// Like the other notifications here, it does nothing when the method is missing and lets no
// managed exception reach the dispatch.
void ManagedMakeMasterEventCurrent(int displayIndex)
{
    if (ScriptingMethod m = Methods().makeMasterEventCurrent)
    {
        ScriptingInvocation call(m);
        call.arguments.AddInt(displayIndex);
        call.InvokeIgnoringException();
    }
}

void ManagedBeginGUI(int skinMode, int instanceID, int layoutFlag)
{
    if (ScriptingMethod m = Methods().beginGUI)
    {
        ScriptingInvocation call(m);
        // The order here is skin mode, instance id, layout flag, whereas the listener's call takes
        // the layout flag before the skin mode.
        call.arguments.AddInt(skinMode);
        call.arguments.AddInt(instanceID);
        call.arguments.AddInt(layoutFlag);
        call.InvokeIgnoringException();
    }
}

void ManagedEndGUI(int layoutFlag)
{
    if (ScriptingMethod m = Methods().endGUI)
    {
        ScriptingInvocation call(m);
        call.arguments.AddInt(layoutFlag);
        call.InvokeIgnoringException();
    }
}

// Asks the managed side whether the exception was the GUI's own exit. A missing method or an
// exception raised by the question itself counts as no, so RunGUIPass then logs the original one.
bool ManagedEndGUIFromException(ScriptingExceptionPtr exception)
{
    ScriptingMethod m = Methods().endGUIFromException;
    if (m == nullptr)
        return false;
    ScriptingInvocation call(m);
    call.arguments.AddObject(reinterpret_cast<ScriptingObjectPtr>(exception));
    ScriptingExceptionPtr raised = nullptr;
    const bool result = call.InvokeBool(&raised);
    return raised == nullptr && result;
}

void ManagedSetMouseMoved()
{
    if (ScriptingMethod m = Methods().setMouseMoved)
    {
        ScriptingInvocation call(m);
        call.InvokeIgnoringException();
    }
}

// Returns a bit mask of displays. A missing class or method, an exception and the value -1 all
// give 1, which is bit 0 and so display 0 alone.
int32_t ManagedGetTargetDisplays(ScriptingClassPtr klass)
{
    ScriptingMethod m = Methods().getTargetAttrValue;
    if (klass == nullptr || m == nullptr)
        return 1;
    ScriptingInvocation call(m);
    // The managed side gets the class's type object and the method name to look at.
    call.arguments.AddObject(Scripting::GetSystemTypeObject(klass));
    call.arguments.AddString("OnGUI");
    call.logException = false;
    ScriptingExceptionPtr raised = nullptr;
    const int32_t mask = call.InvokeInt(&raised);
    // The exception is tested first because the returned number means nothing after a failed call.
    return raised != nullptr || mask == -1 ? 1 : mask;
}

void ManagedCallWindowDelegate(ScriptingObjectPtr function, int id, ScriptingObjectPtr skin, int forceRect, float width,
                               float height, ScriptingObjectPtr style, ScriptingExceptionPtr* exception)
{
    ScriptingMethod m = Methods().callWindowDelegate;
    // Returns without touching *exception, so the caller has to set it to null beforehand.
    if (m == nullptr)
        return;
    ScriptingInvocation call(m);
    call.arguments.AddObject(function);
    call.arguments.AddInt(id);
    call.arguments.AddObject(skin);
    call.arguments.AddInt(forceRect);
    call.arguments.AddFloat(width);
    call.arguments.AddFloat(height);
    call.arguments.AddObject(style);
    // Not logged here: the exception goes to the caller, who decides what to do with it.
    call.logException = false;
    call.Invoke(exception);
}

// [SECTION] Script behaviours as GUI listeners
CodeBehaviour& BehaviourOf(BehaviourListNode& node) { return *static_cast<CodeBehaviour*>(node.owner); }

// Creates the state on first use, so behaviours that never reach a GUI call carry no id list.
// DeleteBehaviourState releases it with the same memory label.
ControlIdList& IdListOf(CodeBehaviour& behaviour)
{
    if (behaviour.m_GUIState == nullptr)
        behaviour.m_GUIState = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(CodeBehaviourGUIState))) CodeBehaviourGUIState();
    return behaviour.m_GUIState->idList;
}

// Reads the mask that AddBehaviourListener stored, which avoids a managed call for each event.
int32_t ListenerMask(BehaviourListNode& node) { return BehaviourOf(node).m_GUITargetMask; }
bool ListenerUsesLayout(BehaviourListNode& node) { return BehaviourOf(node).GetUseGUILayout(); }
ControlIdList* ListenerIdList(BehaviourListNode& node) { return &IdListOf(BehaviourOf(node)); }

bool ListenerCall(BehaviourListNode& node, int layoutFlag, int skinMode, int displayIndex)
{
    // DoGUI leads back to BehaviourOnGUI through the installed hooks, and from there to DoOnGUI
    // and RunGUIPass.
    return BehaviourOf(node).DoGUI(layoutFlag, skinMode, displayIndex);
}

// The pass a behaviour's DoGUI asks for, once its Start has run.
bool BehaviourOnGUI(CodeBehaviour& behaviour, int displayIndex, int layoutFlag, int skinMode, ScriptingMethod onGUI)
{
    return IMGUI::DoOnGUI(displayIndex, IdListOf(behaviour), layoutFlag, skinMode, onGUI, behaviour.GetInstance(),
                          behaviour.GetInstanceID());
}

void AddBehaviourListener(CodeBehaviour& behaviour)
{
    // Without a module the behaviour is simply not listed.
    if (IIMGUI* module = GetIMGUI())
    {
        // The mask is set before the node joins the list, so the dispatch never sees a listed node
        // with a stale mask from here.
        behaviour.m_GUITargetMask = module->GetGUITargetDisplays(behaviour.GetClass());
        module->AddGUIListener(behaviour.m_GUINode);
    }
}

void DeleteBehaviourState(CodeBehaviour& behaviour)
{
    // Expects an existing state. The destructor is called by hand because the object was built
    // with placement new.
    behaviour.m_GUIState->~CodeBehaviourGUIState();
    ZAVEL_FREE(kMemEditorGui, behaviour.m_GUIState);
    behaviour.m_GUIState = nullptr;
}

// Carries the call's arguments through the untyped user pointer of RunGUIPass.
struct InvokeOnGUI
{
    ScriptingMethod method;
    ScriptingObjectPtr instance;
    int instanceID;
};

ScriptingExceptionPtr InvokeOnGUIBody(void* user)
{
    const InvokeOnGUI& args = *static_cast<InvokeOnGUI*>(user);
    ScriptingInvocation call(args.method);
    call.object = args.instance;
    // Names the behaviour as the context if the exception is reported.
    call.objectInstanceIDContextForException = args.instanceID;
    // Logging is left to RunGUIPass, which first has to find out whether the exception is just the
    // GUI's way out.
    call.logException = false;
    ScriptingExceptionPtr exception = nullptr;
    call.Invoke(&exception);
    return exception;
}

// [SECTION] The module object
class IMGUIModuleImpl final : public IIMGUI
{
public:
    bool DoOnGUI(int displayIndex, ControlIdList& idList, int layoutFlag, int skinMode, ScriptingMethod onGUI,
                 ScriptingObjectPtr instance, int instanceID) override
    {
        return IMGUI::DoOnGUI(displayIndex, idList, layoutFlag, skinMode, onGUI, instance, instanceID);
    }
    void AddGUIListener(BehaviourListNode& node) override { IMGUI::AddGUIListener(node); }
    ScriptingClassPtr GetGUIStyleClass() override { return Methods().styleClass; }
    int32_t GetGUITargetDisplays(ScriptingClassPtr scriptClass) override
    {
        // Goes through the installed table, so a test's getTargetDisplays applies here too.
        // Without one the answer is 1, display 0 alone.
        const GUIManagedCalls& calls = IMGUI::GetManagedCalls();
        return calls.getTargetDisplays != nullptr ? calls.getTargetDisplays(scriptClass) : 1;
    }
};

IMGUIModuleImpl* s_Module = nullptr;

void InitializeIMGUI()
{
    // The dispatch state must exist before the hooks below can bring in listeners, events or
    // repaints.
    IMGUI::Initialize();
    // The object is reused when start-up runs again without a clean-up in between.
    if (s_Module == nullptr)
        s_Module = new (ZAVEL_MALLOC(kMemEditorGui, sizeof(IMGUIModuleImpl))) IMGUIModuleImpl();
    SetIMGUI(s_Module);
    CodeBehaviourGUIHooks hooks;
    hooks.addListener = &AddBehaviourListener;
    hooks.deleteState = &DeleteBehaviourState;
    hooks.onGUI = &BehaviourOnGUI;
    SetCodeBehaviourGUIHooks(hooks);
    // From here the player loop drives the module: one input step for the whole queue and one draw
    // call per display.
    GetPlayerLoopCallbacks().Set(kLoopIMGUIInput, &IMGUI::ProcessGUIInputEvents);
    GetPlayerLoopCallbacks().SetDisplay(kLoopIMGUIDraw, &IMGUI::RepaintGUIForDisplay);
    // The platform keyboard's input is drawn with the GUI's drawing, over the main display.
    KeyboardSetDrawHook(&DrawKeyboardOverlay);
    KeyboardSetTextHitHook(&KeyboardOverlayTextOffsetAt);
    IMGUI::InstallStyleSerialization(true);
}

void IMGUISecondCallback() {}

void CleanupIMGUI()
{
    // The loop hooks go first, so no event or repaint starts while the rest is being taken down.
    GetPlayerLoopCallbacks().Set(kLoopIMGUIInput, nullptr);
    GetPlayerLoopCallbacks().SetDisplay(kLoopIMGUIDraw, nullptr);
    // Another owner's draw hook is left alone, and the text hit hook is cleared just together with
    // our own.
    if (KeyboardGetDrawHook() == &DrawKeyboardOverlay)
    {
        KeyboardSetDrawHook(nullptr);
        KeyboardSetTextHitHook(nullptr);
    }
    IMGUI::InstallStyleSerialization(false);
    // The behaviours' GUI states stay freeable after shutdown: keep deleteState.
    CodeBehaviourGUIHooks hooks;
    hooks.deleteState = &DeleteBehaviourState;
    SetCodeBehaviourGUIHooks(hooks);
    // The published pointer is cleared before the object is freed, so GetIMGUI does not return a
    // dead module.
    if (GetIMGUI() == s_Module)
        SetIMGUI(nullptr);
    if (s_Module != nullptr)
    {
        s_Module->~IMGUIModuleImpl();
        ZAVEL_FREE(kMemEditorGui, s_Module);
        s_Module = nullptr;
    }
    // Frees the contexts, unlinks the listeners and drops the control registry.
    IMGUI::Cleanup();
    // Forgets the looked-up methods, so the next start-up resolves them again instead of using old
    // pointers.
    s_Methods = ManagedGUIMethods();
}
} // namespace

namespace IMGUI
{
GUIListenerOps DefaultListenerOps()
{
    // The local starts uninitialised, so a field added to the table also needs an assignment here.
    GUIListenerOps ops;
    ops.displayMask = &ListenerMask;
    ops.useGUILayout = &ListenerUsesLayout;
    ops.idList = &ListenerIdList;
    ops.call = &ListenerCall;
    return ops;
}

GUIManagedCalls DefaultManagedCalls()
{
    // As above, each field has to be assigned; Initialize installs this table when the current one
    // is entirely null.
    GUIManagedCalls calls;
    calls.makeMasterEventCurrent = &ManagedMakeMasterEventCurrent;
    calls.beginGUI = &ManagedBeginGUI;
    calls.endGUI = &ManagedEndGUI;
    calls.endGUIFromException = &ManagedEndGUIFromException;
    calls.setMouseMoved = &ManagedSetMouseMoved;
    calls.getTargetDisplays = &ManagedGetTargetDisplays;
    calls.callWindowDelegate = &ManagedCallWindowDelegate;
    return calls;
}

bool DoOnGUI(int displayIndex, ControlIdList& idList, int layoutFlag, int skinMode, ScriptingMethod method,
             ScriptingObjectPtr instance, int instanceID)
{
    // Can live on the stack because RunGUIPass calls the body before it returns and does not keep
    // the pointer.
    InvokeOnGUI args{method, instance, instanceID};
    return RunGUIPass(displayIndex, idList, layoutFlag, skinMode, instanceID, &InvokeOnGUIBody, &args);
}
} // namespace IMGUI

void RegisterIMGUIModule()
{
    // Only registers the entries; nothing is created until the initialize callbacks run.
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InitializeIMGUI);
    callbacks.second.Register(&IMGUISecondCallback);
    callbacks.cleanup.Register(&CleanupIMGUI);
}

// Test support: the same steps the engine's start-up and shutdown run.
void InitializeIMGUIModuleForTests() { InitializeIMGUI(); }
void CleanupIMGUIModuleForTests() { CleanupIMGUI(); }
