// CodeBehaviour (class 114): the component that hosts a managed script object. Its managed instance
// is the object's cached scripting object; the instance is created (or connected) whenever the
// script reference changes, and the script's own fields follow "m_Script" and "m_Name" in every
// transfer pass. A ScriptableObject asset is a CodeBehaviour without a game object.
//
// Threads: behaviours are produced and read on the loading thread as well as on the main thread,
// so RebuildCodeInstance and the transfer bodies run on both (the thread is attached to the
// runtime). Connecting the instance takes the object-registry lock.
#pragma once

#include <string>

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptingTypes.h"

struct CodeScriptCache;
struct CodeBehaviourGUIState;
class CodeBehaviour;
class CodeBehaviourAudioFilter; // the audio module's, see CodeBehaviourAudioHooks

// What the audio module does for script behaviours: it installs these at its registration, so
// the bridge reaches audio without depending on it. Without them behaviours have no audio side.
// Main thread.
struct CodeBehaviourAudioHooks
{
    // Enabled (bypass false): the script's filter runs, made first when the script has one.
    // Disabled (bypass true): an existing filter is bypassed.
    void (*setFilterBypass)(CodeBehaviour& behaviour, bool bypass) = nullptr;
    // The behaviour goes away: the filter and whatever else the module attached go first.
    void (*deleteFilter)(CodeBehaviour& behaviour) = nullptr;
};
void SetCodeBehaviourAudioHooks(const CodeBehaviourAudioHooks& hooks);
const CodeBehaviourAudioHooks& GetCodeBehaviourAudioHooks();

// What the immediate-mode GUI module does for behaviours whose script has "OnGUI": it installs
// these at its registration. Without them "OnGUI" has no caller. Main thread.
struct CodeBehaviourGUIHooks
{
    // The behaviour joins its managers: store its display mask and join the GUI listeners.
    void (*addListener)(CodeBehaviour& behaviour) = nullptr;
    // The behaviour goes away: its GUI state (m_GUIState) is freed.
    void (*deleteState)(CodeBehaviour& behaviour) = nullptr;
    // The module's OnGUI pass of one behaviour (its GUI state made on demand); true when the
    // pass used the current event.
    bool (*onGUI)(CodeBehaviour& behaviour, int displayIndex, int layoutFlag, int skinMode, ScriptingMethod method) = nullptr;
};
void SetCodeBehaviourGUIHooks(const CodeBehaviourGUIHooks& hooks);
const CodeBehaviourGUIHooks& GetCodeBehaviourGUIHooks();

// What the camera module does for behaviours whose script has "OnRenderImage": it installs these
// at its registration. The behaviour joins its managers: its filter joins the camera of its game
// object; it leaves them: the filter goes. Without them scripts filter no image. Main thread.
struct CodeBehaviourCameraHooks
{
    void (*addImageFilter)(CodeBehaviour& behaviour) = nullptr;
    void (*removeImageFilter)(CodeBehaviour& behaviour) = nullptr;
};
void SetCodeBehaviourCameraHooks(const CodeBehaviourCameraHooks& hooks);
const CodeBehaviourCameraHooks& GetCodeBehaviourCameraHooks();

// Head (and link) of the behaviour's list of running coroutines: circular, empty when the head
// points to itself.
struct CoroutineListNode
{
    CoroutineListNode* prev;
    CoroutineListNode* next;
    CoroutineListNode() : prev(this), next(this) {}
    bool Empty() const { return next == this; }
};

class CodeBehaviour : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(CodeBehaviour, Behaviour, 114)
public:
    explicit CodeBehaviour(MemLabelId label);
    ~CodeBehaviour() override;

    // Object and component operations.
    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void ResetWithOwner() override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool IsScriptObject() const override { return true; }
    uint32_t GetSupportedMessages() override;
    void WillDestroyComponent() override;
    void Deactivate(int operation) override;
    bool IsDestructionBegun() const override { return m_IsDestroying; }

    // The script's audio filter (a script with "OnAudioFilterRead" processes audio itself),
    // through the audio module's hooks.
    void SetAudioFilterBypass(bool bypass);
    void DeleteAudioFilter();
    // On joining the managers: the script's image filter joins its camera and its audio filter runs.
    void EnableRenderAndAudioHooks();

    // Behaviour operations.
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    // One OnGUI pass, called by the GUI module for each of its listeners with its own pass
    // arguments; Start runs first when it has not. False without OnGUI or without the module.
    virtual bool DoGUI(int layoutFlag, int skinMode, int displayIndex);

    // The managed instance and its class.
    ScriptingObjectPtr GetInstance() const { return static_cast<ScriptingObjectPtr>(GetCachedScriptingObject()); }
    ScriptingClassPtr GetClass() const;
    int GetScriptType() const;
    CodeScriptCache* GetScriptCache() const { return m_ScriptCache; }
    // The method table (null while the behaviour has no usable script).
    const ScriptingMethod* GetMethods() const { return m_Methods; }
    ScriptingMethod GetMethod(int slot) const { return m_Methods != nullptr ? m_Methods[slot] : nullptr; }
    // True when the behaviour receives no script calls (a state-machine behaviour asset that is not
    // shared between animators).
    bool IsExcludedInstance() const;

    PPtr<CodeScript> GetScriptReference() const { return m_Script; }
    CodeScript* GetScript() const;
    void SetScript(PPtr<CodeScript> script, ScriptingObjectPtr instance = nullptr);
    void SetScriptingClass(ScriptingClassPtr klass, ScriptingObjectPtr instance = nullptr);
    void CopyScriptFrom(const CodeBehaviour& other);
    void RebuildCodeInstanceWithManagers(ScriptingClassPtr klass, ScriptingObjectPtr instance);
    void RebuildCodeInstance(ScriptingClassPtr klass, ScriptingObjectPtr instance, CodeScript* script);
    void ReleaseCodeInstance();
    void CheckMissingScript();
    // Before its data is read from a file: the stored script reference, and the instance of its class.
    void PrepareForLoad(PPtr<CodeScript> script, CodeScript* scriptObject);

    std::string GetScriptClassName() const;
    std::string GetScriptFullClassName() const;
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

private:
    // What every per-frame call reads comes first, in the cache line of the object's own header
    // fields (wrapper, flags, game object): a frame over many behaviours misses less.
    const ScriptingMethod* m_Methods = nullptr;
    CodeScriptCache* m_ScriptCache = nullptr;

public:
    // Lifecycle state (read and written by the lifecycle calls).
    bool m_DidAwake = false;
    bool m_DidStart = false;
    bool m_UseGUILayout = true;
    bool m_IsDestroying = false;
    int32_t m_GUITargetMask = 1;
    CoroutineListNode m_Coroutines;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    BehaviourListNode m_GUINode;
    BehaviourListNode m_RenderObjectNode;
    CodeBehaviourGUIState* m_GUIState = nullptr;
    // Attached by the audio module while the script has a filter; its hooks own it.
    CodeBehaviourAudioFilter* m_AudioFilter = nullptr;

private:
    PPtr<CodeScript> m_Script;
    std::string m_Name;
};

// Resets and (when asked) activates a script object created from code.
void ResetAndActivateScriptObject(Object* object, bool activate);
// The managed wrapper of a referenced object for the script-field serialization; with transfer
// option 0x800000 (reading on the loading thread) live objects are found without loading.
ScriptingObjectPtr GetScriptingObjectForTransfer(InstanceID instanceID, int transferOptions);
// The component types a class requires (the managed array), null when unknown.
ScriptingObjectPtr InvokeGetRequiredComponents(ScriptingClassPtr klass);
