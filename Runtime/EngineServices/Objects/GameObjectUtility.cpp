/*
 * Decides which components may sit together on a game object, and creates, checks and finds
 * components by those rules. The rule tables are filled on first use and shared by adding and
 * removing. An add first walks the requirements recursively into an ordered list, and creation
 * starts only once that whole walk has succeeded. Requirements precede the class that needs them,
 * so the requested component is made last and is the one returned. Creating a component can run
 * script code, so objects are looked up again by instance id before they are used further.
 */
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"

#include <cstdarg>
#include <cstring>
#include <algorithm>
#include <map>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/EngineServices/Objects/GarbageCollector.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"

namespace
{
constexpr int kTransformID = 4;
constexpr int kCodeBehaviourID = 114;
constexpr int kRectTransformID = 224;
constexpr int kCameraID = 20;
constexpr int kMainCameraTag = 5;

// =====================================================================================
// [SECTION] Requirement tables
// =====================================================================================
struct RequirementTables
{
    // Keyed by class id: the classes that have to be present beside it. Lookups go through
    // operator[], so asking about a class without rules adds an empty set for it.
    std::map<int, std::set<int>> required;
    // An entry counts in one direction: it is read when the key class is being added.
    std::map<int, std::set<int>> conflicting;
    // Unlike the two maps, this set is not extended to derived classes, so each class that may
    // repeat has to be listed itself.
    std::set<int> allowMultiple;
    bool filled = false;
};
RequirementTables* s_Tables = nullptr;

// Created on first request, so rules can be registered before InitComponentRequirements has run.
// After cleanup, the next call starts again with an empty, unfilled set of tables.
RequirementTables& Tables()
{
    if (s_Tables == nullptr)
        s_Tables = new RequirementTables();
    return *s_Tables;
}

// Stores a rule for a class and for the classes derived from it, so that a lookup needs no walk up
// the base classes. For {25, 4}, the id 4 goes into the set of 25 and into the set of each class
// derived from 25. Classes registered after this call do not receive the rule. The second class is
// stored as given; the checks made when adding accept or reject its derived classes through
// IsDerivedFrom.
void InsertForDerived(std::map<int, std::set<int>>& map, int classID, int other)
{
    map[classID].insert(other);
    if (ClassRegistry::FindClass(classID) == nullptr)
        return;
    dynamic_array<int> derived(kMemTempAlloc);
    ClassRegistry::FindAllDerivedClasses(classID, derived, false);
    for (int d : derived)
        map[d].insert(other);
}

void ConflictingForGameObject(int classID, dynamic_array<int>& out)
{
    for (int c : FindConflictingComponentClasses(classID))
        out.push_back(c);
}

bool RemovalCheck(Component& c, std::string* error) { return CanRemoveComponent(c, error); }

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

const char* ClassName(int classID)
{
    const char* n = ClassRegistry::ClassNameForID(classID);
    return n ? n : "";
}
}

void RegisterRequiredComponent(int classID, int requiredClassID) { InsertForDerived(Tables().required, classID, requiredClassID); }
void RegisterConflictingComponents(int classID, int conflictingClassID)
{
    InsertForDerived(Tables().conflicting, classID, conflictingClassID);
}

// Fills the tables and installs the two hooks once; later calls return at the flag. The lookups
// below call it themselves, so they do not depend on the order of start-up.
void InitComponentRequirements()
{
    RequirementTables& t = Tables();
    if (t.filled)
        return;
    t.filled = true;
    // The game object's own conflict test reads the same table.
    SetConflictingClassesFunction(&ConflictingForGameObject);
    SetComponentRemovalCheck(&RemovalCheck);

    auto req = [](std::initializer_list<std::pair<int, int>> pairs) {
        for (auto [a, b] : pairs)
            RegisterRequiredComponent(a, b);
    };
    auto con = [](std::initializer_list<std::pair<int, int>> pairs) {
        for (auto [a, b] : pairs)
            RegisterConflictingComponents(a, b);
    };
    auto multi = [&t](std::initializer_list<int> ids) { t.allowMultiple.insert(ids); };

    // A pair reads as the class, then what it needs: {20, 4} puts a transform beside every camera.
    req({{25, 4}, {33, 4}, {12, 4}, {15, 4}, {76, 4}, {198, 4}, {199, 4}, {20, 4}, {108, 4}});
    // Conflicts are written both ways here because the table is asked about the class being added:
    // {33, 102} stops 33 from joining 102, and {102, 33} stops 102 from joining 33.
    con({{33, 102}, {102, 33}});
    req({{212, 4}});
    con({{33, 212}, {23, 212}, {212, 33}, {212, 23}});
    req({{54, 4}});
    con({{54, 50}, {54, 53}, {54, 230}, {56, 50}, {56, 53}, {56, 230}, {57, 50}, {57, 53}, {57, 230}, {75, 50}, {75, 53}, {75, 230}});
    req({{50, 4}, {53, 4}, {230, 4}});
    multi({231, 232, 255, 256, 233, 254, 257, 234, 235, 247});
    req({{230, 50}, {247, 50}});
    // The pair {248, 248} sets a class against itself. The first one still passes, since a class
    // is compared with the classes under way before it joins them.
    con({{50, 54}, {50, 56}, {50, 57}, {50, 75}, {53, 54}, {53, 56}, {53, 57}, {53, 75}, {230, 54}, {230, 56}, {230, 57}, {230, 75},
         {246, 54}, {246, 56}, {246, 57}, {248, 54}, {248, 56}, {248, 248}});
    req({{133, 4}, {82, 4}, {81, 4}, {167, 4}, {169, 180}, {168, 180}, {170, 180}, {164, 180}, {165, 180}, {166, 180}, {102, 4},
         {102, 23}, {56, 4}, {57, 54}, {75, 54}, {124, 20}, {92, 20}, {122, 4}, {223, 224}, {183, 4}, {183, 137}});
    multi({59, 138, 144, 153, 145, 82, 191, 45, 114, 148, 65, 135, 136, 64, 58, 61, 68, 60});
}

// The hooks are withdrawn before the tables are deleted, because a call through either of them
// would build and fill new ones. Tables that hold just registered rules and were never filled have
// no hooks to withdraw.
void CleanupComponentRequirements()
{
    if (s_Tables && s_Tables->filled)
    {
        SetConflictingClassesFunction(nullptr);
        SetComponentRemovalCheck(nullptr);
    }
    delete s_Tables;
    s_Tables = nullptr;
}

// The reference points into the table itself, so it must not be kept past
// CleanupComponentRequirements.
const std::set<int>& FindRequiredComponentClasses(int classID)
{
    InitComponentRequirements();
    return Tables().required[classID];
}

const std::set<int>& FindConflictingComponentClasses(int classID)
{
    InitComponentRequirements();
    return Tables().conflicting[classID];
}

bool DoesComponentAllowMultipleInclusion(int classID)
{
    InitComponentRequirements();
    return Tables().allowMultiple.count(classID) != 0;
}

// =====================================================================================
// [SECTION] Scripts
// =====================================================================================
namespace
{
// A missing scripting manager and a null class both give null, which spares the callers these
// tests.
CodeScript* FindScriptForClass(ScriptingClassPtr klass)
{
    ScriptingManager* m = GetScriptingManagerPtr();
    return m != nullptr && klass != nullptr ? m->FindScriptByClass(klass) : nullptr;
}

// All script components share one class id, so a script's managed class has to come from the
// component; for an engine component the id is enough.
ScriptingClassPtr ManagedClassOfComponent(Component& c)
{
    if (c.GetDynamicClassID() == kCodeBehaviourID)
        return static_cast<CodeBehaviour&>(c).GetClass();
    ScriptingManager* m = GetScriptingManagerPtr();
    return m ? m->GetManagedClassForClassID(c.GetDynamicClassID()) : nullptr;
}

// Passes the class to a managed helper as its system type and returns the answer. An exception is
// received in a local and not reported; the callers read a null result as a class without that
// attribute.
ScriptingObjectPtr InvokeAttributeHelper(ScriptingMethod method, ScriptingClassPtr klass)
{
    if (method == nullptr || klass == nullptr)
        return nullptr;
    ScriptingInvocation inv(method);
    inv.arguments.AddObject(Scripting::GetSystemTypeObject(klass));
    ScriptingExceptionPtr exception = nullptr;
    return inv.Invoke(&exception);
}

// Gives a format string with one %s for the script's name. The caller deals with statuses 0 and -3
// before it comes here, and editor scripts too.
const char* ScriptRefusal(int status)
{
    switch (status)
    {
    case -5: return "Can't add script behaviour %s. The script can't be an interface!";
    case -4: return "Can't add script behaviour %s. The script class can't be abstract!";
    case -1: return "Script %s has not finished compilation yet. Please wait until compilation of the script has finished and try again.";
    case -6: return "Can't add script behaviour %s. Generic CodeBehaviours are not supported!";
    default: return "Can't add script behaviour %s. The script needs to derive from CodeBehaviour!";
    }
}

// A class under way also counts when it derives from the one asked about, just as a component on
// the game object does.
bool InProgressHas(const ComponentAddList& list, int classID)
{
    for (const ComponentToAdd& e : list)
        if (ClassRegistry::IsDerivedFrom(e.classID, classID))
            return true;
    return false;
}

// Steps 10-12 of the rule check: the script's own status and its attributes.
bool CollectScriptRules(GameObject& go, ScriptingClassPtr klass, ComponentAddList& toAdd, ComponentAddList& inProgress,
                        std::string* error)
{
    // A class without a script record is refused, which is why AddComponentByManagedTypeWithRules
    // creates a missing record before it starts the check.
    CodeScript* script = FindScriptForClass(klass);
    if (script == nullptr)
    {
        SetError(error, "Can't add script behaviour because the script class is unknown.");
        return false;
    }
    int status = script->GetScriptType();
    // A record made at run time for a class has no name of its own: the message names the class.
    const char* scriptName = script->GetName()[0] != 0 ? script->GetName() : script->GetScriptClassName().c_str();
    // Any status but 0 refuses the script. The order picks the message: a file name mismatch is
    // reported even for an editor script, and the remaining statuses get their text from
    // ScriptRefusal.
    if (status != 0)
    {
        if (status == -3)
            SetError(error, FormatLogString("Can't add script behaviour %s. The scripts file name does not match the name of the class defined in the script!", scriptName));
        else if (script->IsEditorScript())
            SetError(error, FormatLogString("Can't add script behaviour %s because it is an editor script. To attach a script it needs to be outside the 'Editor' folder.", scriptName));
        else
            SetError(error, FormatLogString(ScriptRefusal(status), scriptName));
        return false;
    }

    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    // When the helper names a type, the game object may not already hold a script of that type or
    // of one derived from it. If it names A and the object holds B, derived from A, the longer
    // message mentions both; if the object holds A itself, the short one is enough.
    if (ScriptingObjectPtr parentType = InvokeAttributeHelper(common.getParentTypeDisallowingMultipleInclusion, klass))
    {
        ScriptingClassPtr d = Scripting::ClassFromSystemType(parentType);
        for (int i = 0; d && i < go.GetComponentCount(); ++i)
        {
            if (go.GetComponentClassIDAtIndex(i) != kCodeBehaviourID)
                continue;
            ScriptingClassPtr e = static_cast<CodeBehaviour&>(go.GetComponentAtIndex(i)).GetClass();
            if (e == nullptr || !Scripting::HasParentClass(e, d))
                continue;
            const char* sName = Scripting::GetClassName(klass);
            if (e == d)
                SetError(error, FormatLogString("Can't add '%s' to %s because a '%s' is already added to the game object!", sName, go.GetName(),
                                                Scripting::GetClassName(e)));
            else
                SetError(error, FormatLogString("Can't add '%s' to %s because a '%s' is already added to the game object!\nA GameObject can "
                                                "only contain one '%s' component.",
                                                sName, go.GetName(), Scripting::GetClassName(e), Scripting::GetClassName(d)));
            return false;
        }
    }

    // The types the script's attributes ask for. Each one is looked for among the classes under
    // way, then on the game object, and a derived class satisfies it. What is still missing is
    // collected through the same recursive check, so it lands in the list ahead of the script.
    ScriptingArrayPtr required = reinterpret_cast<ScriptingArrayPtr>(InvokeAttributeHelper(common.getRequiredComponents, klass));
    size_t count = required ? Scripting::GetArrayLengthNoCheck(required) : 0;
    for (size_t k = 0; k < count; ++k)
    {
        ScriptingObjectPtr type = Scripting::GetArrayElementRef(required, k);
        ScriptingClassPtr h = type ? Scripting::ClassFromSystemType(type) : nullptr;
        if (h == nullptr)
            continue;
        bool satisfied = false;
        ScriptingManager* manager = GetScriptingManagerPtr();
        for (const ComponentToAdd& e : inProgress)
        {
            // A planned script carries its managed class with it; a planned engine component has
            // just its class id, which the manager translates.
            ScriptingClassPtr c = e.klass ? e.klass : (manager ? manager->GetManagedClassForClassID(e.classID) : nullptr);
            satisfied = satisfied || (c && Scripting::HasParentClass(c, h));
        }
        for (int i = 0; !satisfied && i < go.GetComponentCount(); ++i)
        {
            ScriptingClassPtr c = ManagedClassOfComponent(go.GetComponentAtIndex(i));
            satisfied = c && Scripting::HasParentClass(c, h);
        }
        if (satisfied)
            continue;
        // A matching name alone does not make the type an engine class: the namespace must fit
        // too, so a script class that shares a short name with an engine component goes on to the
        // script lookup. A type that is neither is passed over without an error.
        int classID = -1;
        ScriptingClassPtr scriptClass = nullptr;
        const char* ns = Scripting::GetClassNamespace(h);
        int engineID = ClassRegistry::FindClassIDByCString(Scripting::GetClassName(h));
        if (ns && strcasecmp(ns, "ZavelEngine") == 0 && engineID >= 0 && ClassRegistry::IsDerivedFrom(engineID, Component::kClassID))
            classID = engineID;
        else if (CodeScript* s = FindScriptForClass(h))
        {
            classID = kCodeBehaviourID;
            scriptClass = s->GetClass();
        }
        else
            continue;
        // One requirement that cannot be met refuses the whole script. The lists may be partly
        // filled by then, and AddComponentAndRequirements drops them unused.
        if (!CheckRequiredClassNotAbstract(go, classID, error) || !CollectComponentsToAdd(go, classID, scriptClass, toAdd, inProgress, error))
            return false;
    }
    toAdd.push_back(ComponentToAdd{kCodeBehaviourID, klass});
    return true;
}
}

// =====================================================================================
// [SECTION] The rule check
// =====================================================================================
bool CheckRequiredClassNotAbstract(GameObject& go, int classID, std::string* error)
{
    // An abstract class cannot be created on demand, so the message lists derived classes that
    // could be added by hand, in the form 'X' or 'Y'. Sorting by class id gives the message a
    // fixed order.
    const ClassInfo* info = ClassRegistry::FindClass(classID);
    if (info == nullptr || !info->isAbstract)
        return true;
    dynamic_array<int> derived(kMemTempAlloc);
    ClassRegistry::FindAllDerivedClasses(classID, derived, true);
    std::sort(derived.begin(), derived.end());
    std::string list;
    for (int d : derived)
    {
        if (!list.empty())
            list += " or ";
        list += std::string("'") + ClassName(d) + "'";
    }
    SetError(error, FormatLogString("Adding component failed. Add required component of type %s to the game object '%s' first.", list.c_str(),
                                    go.GetName()));
    return false;
}

// Tests one class, collects what it needs, then appends the class itself. The two lists differ in
// order: inProgress records a class when its check has passed, toAdd when its requirements are
// complete. For 124, which needs 20, which needs 4, on a game object with none of them, inProgress
// becomes 124, 20, 4 and toAdd becomes 4, 20, 124, the order in which they can be created.
bool CollectComponentsToAdd(GameObject& go, int classID, ScriptingClassPtr klass, ComponentAddList& toAdd, ComponentAddList& inProgress,
                            std::string* error)
{
    InitComponentRequirements();
    const char* name = ClassName(classID);
    if (go.IsDestroying())
    {
        SetError(error, "Can't add component to object that is being destroyed.");
        return false;
    }
    if (!ClassRegistry::IsDerivedFrom(classID, Component::kClassID))
    {
        SetError(error, FormatLogString("Can't add component because '%s' is not derived from Component.", name));
        return false;
    }
    const std::set<int>& conflicting = FindConflictingComponentClasses(classID);
    if (Component* existing = go.FindConflictingComponent(classID))
    {
        SetError(error, FormatLogString("Can't add component '%s' to %s because it conflicts with the existing '%s' derived component!", name,
                                        go.GetName(), ClassName(existing->GetDynamicClassID())));
        return false;
    }
    // Two classes planned in the same call can conflict although neither is on the game object
    // yet, so the pending ones are tested as well.
    for (const ComponentToAdd& e : inProgress)
        for (int x : conflicting)
            if (ClassRegistry::IsDerivedFrom(e.classID, x))
            {
                SetError(error, FormatLogString("Can't add component '%s' to %s because it conflicts with the '%s' derived component!", name,
                                                go.GetName(), ClassName(x)));
                return false;
            }
    // A component of a derived class counts as a duplicate too. Scripts pass this test because
    // their shared class id is in the list of repeatable classes; CollectScriptRules applies their
    // own rule against duplicates.
    if (go.GetComponentDerivedFrom(classID) != nullptr && !DoesComponentAllowMultipleInclusion(classID))
    {
        SetError(error, FormatLogString("Can't add component '%s' to %s because such a component is already added to the game object!", name,
                                        go.GetName()));
        return false;
    }
    // Both bits have to be set; either one alone does not block the add.
    constexpr uint32_t kGeneratedPrefab = (1u << 20) | (1u << 17);
    if ((go.GetFlagWord() & kGeneratedPrefab) == kGeneratedPrefab)
    {
        SetError(error, FormatLogString("Can't add component '%s' to %s because the game object is a generated prefab and can only be "
                                        "modified through an AssetPostprocessor.",
                                        name, go.GetName()));
        return false;
    }
    const ClassInfo* info = ClassRegistry::FindClass(classID);
    if (info && info->isAbstract)
    {
        SetError(error, FormatLogString("Cannot add component of type '%s' because it is abstract. Add component of type that is derived "
                                        "from '%s' instead.",
                                        name, name));
        return false;
    }

    // Entered before the recursion, so that requirements that lead back here come to an end: a
    // class that needs this one finds it under way and does not start it again.
    inProgress.push_back(ComponentToAdd{classID, klass});
    // A copy: the recursion below can create table entries, which may move the set.
    std::set<int> required = FindRequiredComponentClasses(classID);
    for (int r : required)
    {
        // An existing component of a derived class fulfils the requirement, so a game object with
        // a rect transform is not given a plain transform as well.
        if (go.GetComponentDerivedFrom(r) != nullptr || InProgressHas(inProgress, r))
            continue;
        if (!CheckRequiredClassNotAbstract(go, r, error) || !CollectComponentsToAdd(go, r, nullptr, toAdd, inProgress, error))
            return false;
    }
    // An engine component is complete at this point. A script still has its status and attributes
    // to pass, and CollectScriptRules appends it afterwards.
    if (classID != kCodeBehaviourID)
    {
        toAdd.push_back(ComponentToAdd{classID, klass});
        return true;
    }
    return CollectScriptRules(go, klass, toAdd, inProgress, error);
}

// =====================================================================================
// [SECTION] Adding
// =====================================================================================
namespace
{
// The game object keeps one transform, first in its list. A new plain Transform wins over the
// transform already there (the later one wins); a RectTransform always wins over a Transform.
void EnsureSingleTransform(GameObject& go, bool newIsTransform)
{
    // The duplicate is resolved first, then the remaining transform is moved to the front if it is
    // not there already. The others keep their order: 33, 23, 4 becomes 4, 33, 23. The loop has to
    // stop after the move, since the list has changed under it.
    go.EnsureUniqueTransform(newIsTransform, true);
    dynamic_array<ComponentPair>& list = go.GetComponentContainerInternal();
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].classID == kTransformID || list[i].classID == kRectTransformID)
        {
            ComponentPair p = list[i];
            list.erase(list.begin() + i);
            list.insert(list.begin(), p);
            break;
        }
}
}

// Creates, attaches and activates one component; of the rules, only the one against a second plain
// Transform is tested here. Script code and message handlers may run on the way and destroy the
// new component, so after such steps it is looked up by its id, and null is returned if it is
// gone. The raw pointer is just compared there, not followed.
Component* AddComponentUnchecked(GameObject& go, int classID, ScriptingClassPtr klass, std::string* error)
{
    CodeScript* script = klass != nullptr ? FindScriptForClass(klass) : nullptr;
    if (classID == kTransformID && go.GetComponentByExactClassID(kTransformID) != nullptr)
    {
        SetError(error, FormatLogString("Can't add a %s component because one is already added.", ClassName(kTransformID)));
        return nullptr;
    }
    Object* created = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    if (created == nullptr || !created->IsDerivedFrom(Component::kClassID))
    {
        // Nothing else holds an object that turned out not to be a component, so it is freed on
        // the spot.
        if (created)
            Object::DestroyAndFree(created);
        SetError(error, FormatLogString("Can't add component because the component '%s' can't be produced.", ClassName(classID)));
        return nullptr;
    }
    Component* component = static_cast<Component*>(created);
    // Read while the component is known to exist; the later lookups depend on it.
    InstanceID id = component->GetInstanceID();
    component->SetDefaultValues();
    go.AttachComponent(*component);
    if (classID == kCodeBehaviourID)
    {
        CodeBehaviour* b = static_cast<CodeBehaviour*>(component);
        // A class with a script record is bound through the record's id; without one the managed
        // class is set directly.
        if (script)
            b->SetScript(PPtr<CodeScript>(script->GetInstanceID()));
        else
            b->SetScriptingClass(klass);
        if (Object::FindLiveObjectLocked(id) != component) // its own script destroyed it
            return nullptr;
    }
    // The defaults are applied again now that the component has its owner and, for a script, its
    // class. ResetWithOwner has to come after AttachComponent for the same reason.
    component->SetDefaultValues();
    component->ResetWithOwner();
    if (classID == kTransformID || classID == kRectTransformID)
    {
        EnsureSingleTransform(go, classID == kTransformID);
        // Merged into the transform already there (a second RectTransform): nothing new to announce.
        if (Object::FindLiveObjectLocked(id) != component)
            return nullptr;
    }
    // Sent before PostLoadActivate, so a handler finds the component attached but not yet
    // activated by this function.
    MessageData data = MessageData::ForObject(component, Component::kClassID);
    go.DispatchMessage(kOnDidAddComponent, data);
    if (Object::FindLiveObjectLocked(id) != component)
        return nullptr;
    component->PostLoadActivate(4);
    return component;
}

// The check runs to its end before anything is created, so a refused add leaves the game object as
// it was. After that the list is worked off in order, and the result of its last entry, the
// requested component, is returned.
Component* AddComponentAndRequirements(GameObject& go, int classID, ScriptingClassPtr klass, std::string* error)
{
    ComponentAddList toAdd, inProgress;
    if (!CollectComponentsToAdd(go, classID, klass, toAdd, inProgress, error) || toAdd.empty())
        return nullptr;
    Component* last = nullptr;
    for (const ComponentToAdd& e : toAdd)
    {
        std::string local;
        // An entry that fails does not stop those after it. Its text is appended to the caller's
        // error, which can therefore hold a message even when a component is returned.
        last = AddComponentUnchecked(go, e.classID, e.klass, &local);
        if (!local.empty() && error)
            *error += local;
    }
    return last;
}

// Engine classes are tried before scripts, and the engine namespace is optional:
// "ZavelEngine.Camera" and "Camera" lead to the same lookup. A null name is treated as an empty
// one.
Component* AddComponentByName(GameObject& go, const char* name, std::string* error)
{
    if (name == nullptr)
        name = "";
    if (strncmp(name, "ZavelEngine.", 12) == 0)
        name += 12;
    int classID = ClassRegistry::FindClassIDByCString(name);
    if (classID >= 0 && ClassRegistry::IsDerivedFrom(classID, Component::kClassID))
        return AddComponentAndRequirements(go, classID, nullptr, error);
    ScriptingManager* manager = GetScriptingManagerPtr();
    if (CodeScript* script = manager ? manager->FindScriptByClassName(name) : nullptr)
        return AddComponentAndRequirements(go, kCodeBehaviourID, script->GetClass(), error);
    // Reached when no script has the name either. A negative id means that no engine class has it;
    // otherwise an engine class was found that is not a component.
    if (classID < 0)
        SetError(error, FormatLogString("Can't add component because class '%s' doesn't exist!", name));
    else
        SetError(error, FormatLogString("Can't add component because '%s' is not derived from Component.", name));
    return nullptr;
}

// A null entry ends the list even if more names follow. A name that fails is logged against the
// game object, and the next one is still tried.
void AddComponentsByName(GameObject& go, const std::vector<const char*>& names)
{
    for (const char* name : names)
    {
        if (name == nullptr)
            break;
        std::string error;
        if (AddComponentByName(go, name, &error) == nullptr)
            ReportLogMessage(error.c_str(), 0, __FILE__, __LINE__, kLogModeError, go.GetInstanceID());
    }
}

// Returns the managed object of the new component, or null after logging the reason. Types derived
// from the script base class take the script path; others are matched to an engine class by their
// short name.
ScriptingObjectPtr AddComponentByManagedTypeWithRules(GameObject& go, ScriptingObjectPtr systemType)
{
    ScriptingClassPtr klass = systemType ? Scripting::ClassFromSystemType(systemType) : nullptr;
    if (klass == nullptr)
    {
        ReportLogMessage("AddComponent asking for invalid type", 0, __FILE__, __LINE__, kLogModeScriptingWarning, 0);
        return nullptr;
    }
    InstanceID goID = go.GetInstanceID();
    std::string error;
    Component* component = nullptr;
    ScriptingClassPtr behaviourClass = GetCommonScriptingClasses().codeBehaviour;
    if (behaviourClass && Scripting::HasParentClass(klass, behaviourClass))
    {
        if (FindScriptForClass(klass) == nullptr)
            CodeScript::CreateForClass(klass);
        component = AddComponentAndRequirements(go, kCodeBehaviourID, klass, &error);
    }
    else
    {
        const char* name = Scripting::GetClassName(klass);
        int classID = ClassRegistry::FindClassIDByCString(name);
        // Only an unknown name ends here with a warning. A known class that is not a component
        // goes on and is refused by the rule check, with its own message.
        if (classID < 0)
        {
            ReportLogMessage(FormatLogString("AddComponent asking for \"%s\" which is not a Zavel engine type.", name).c_str(), 0, __FILE__,
                             __LINE__, kLogModeScriptingWarning, 0);
            return nullptr;
        }
        component = AddComponentAndRequirements(go, classID, nullptr, &error);
    }
    if (component)
        return Scripting::GetOrCreateScriptingObject(component);
    // Adding may have run script code that destroyed the game object, so its id is attached to the
    // log entry only while it is still alive.
    ReportLogMessage(error.c_str(), 0, __FILE__, __LINE__, kLogModeLog, Object::FindLiveObjectLocked(goID) ? goID : 0);
    return nullptr;
}

// The bindings' AddComponent and game-object creation follow the full rules in the program, not
// only the Transform rule.
void InstallGameObjectRules()
{
    SetAddComponentByManagedTypeFunction(&AddComponentByManagedTypeWithRules);
    ScriptBindings::SetCreateGameObjectFunction(&CreateGameObjectForScripting);
}

// =====================================================================================
// [SECTION] Creation
// =====================================================================================
namespace
{
// The shared path of the creation functions. The hide flags, defaults and name are in place before
// the object is activated, and the components come last, so with `activate` set they join an
// object that has already been through Activate. Without setHideFlags the flags stay as creation
// left them.
GameObject* NewGameObject(const char* name, bool setHideFlags, int hideFlags, bool activate, const std::vector<const char*>& components)
{
    Object* o = ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    GameObject* go = static_cast<GameObject*>(o);
    if (setHideFlags)
        go->SetHideFlags(hideFlags);
    go->SetDefaultValues();
    go->SetName(name ? name : "");
    go->PostLoadActivate(4);
    if (activate)
        go->Activate();
    AddComponentsByName(*go, components);
    return go;
}

// Reads names up to the first null, so the argument list has to end with a null of type const
// char*. A null first name gives an empty list. The strings are not copied and must stay valid
// until the components have been added.
std::vector<const char*> CollectNames(const char* first, va_list args)
{
    std::vector<const char*> names;
    for (const char* n = first; n != nullptr; n = va_arg(args, const char*))
        names.push_back(n);
    return names;
}
}

GameObject* CreateGameObject(const char* name, const char* firstComponent, ...)
{
    va_list args;
    va_start(args, firstComponent);
    std::vector<const char*> names = CollectNames(firstComponent, args);
    va_end(args);
    return NewGameObject(name, false, 0, true, names);
}

GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, int hideFlags, const char* firstComponent, ...)
{
    va_list args;
    va_start(args, firstComponent);
    std::vector<const char*> names = CollectNames(firstComponent, args);
    va_end(args);
    return NewGameObject(name, true, hideFlags, activate, names);
}

GameObject* CreateGameObjectWithComponents(const char* name, const std::vector<const char*>& components)
{
    return NewGameObject(name, false, 0, true, components);
}

GameObject* CreateGameObjectForScripting(const char* name)
{
    // The transform is asked for by name because creation adds no component by itself. The cast
    // gives the terminator the pointer type that va_arg reads.
    return CreateGameObject(name ? name : "New Game Object", "Transform", (const char*)nullptr);
}


// =====================================================================================
// [SECTION] Removal
// =====================================================================================
bool CanRemoveComponent(Component& x, std::string* error)
{
    GameObject* go = x.GetGameObjectPtr();
    // A component without an owner, or one its owner does not list, is refused without a message.
    if (go == nullptr || go->GetComponentIndex(&x) < 0)
        return false;
    int k = x.GetDynamicClassID();
    // The exact class id is compared, so a rect transform goes on to the dependency test below.
    if (k == kTransformID)
    {
        SetError(error, FormatLogString("Can't destroy Transform component of '%s'. If you want to destroy the game object, please call "
                                        "'Destroy' on the game object instead. Destroying the transform component is not allowed.",
                                        go->GetName()));
        return false;
    }
    ScriptingClassPtr xScript = k == kCodeBehaviourID ? static_cast<CodeBehaviour&>(x).GetClass() : nullptr;
    std::string dependents;
    int sameKind = 0;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Component& c = go->GetComponentAtIndex(i);
        int cid = c.GetDynamicClassID();
        // The other direction of the requirement table: a component on the game object whose set
        // contains k depends on the one to be removed. With 57 present, which needs 54, the game
        // object's single 54 has to stay.
        if (FindRequiredComponentClasses(cid).count(k) != 0)
        {
            if (!dependents.empty())
                dependents += ", ";
            dependents += ClassName(cid);
        }
        // The count includes the component itself, so 1 means that it is the last of its kind and
        // 2 that another remains to serve the dependents. Scripts count as the same kind only when
        // their managed class is the same.
        if (cid == k && (k != kCodeBehaviourID || (xScript != nullptr && static_cast<CodeBehaviour&>(c).GetClass() == xScript)))
            ++sameKind;
    }
    if (!dependents.empty() && sameKind <= 1)
    {
        std::string display = k == kCodeBehaviourID ? static_cast<CodeBehaviour&>(x).GetScriptClassName() + " (Script)" : ClassName(k);
        SetError(error, FormatLogString("Can't remove %s because %s depends on it", display.c_str(), dependents.c_str()));
        return false;
    }
    // Success also clears a text that an earlier check left in the caller's string.
    SetError(error, "");
    return true;
}

// =====================================================================================
// [SECTION] Queries
// =====================================================================================


Component* FindMainCamera()
{
    // The list is a ring that ends at its own head. A disabled camera does not end the search, so
    // a later object with the same tag can still supply one; a camera that is not a Behaviour has
    // no enabled state and is accepted as it is.
    GameObjectListNode& head = GetActiveGameObjectLists().tagged;
    for (GameObjectListNode* n = head.next; n != &head; n = n->next)
    {
        if (n->owner == nullptr || n->owner->GetTag() != kMainCameraTag)
            continue;
        Component* camera = n->owner->GetComponentByExactClassID(kCameraID);
        if (camera && (!camera->IsDerivedFrom(Behaviour::kClassID) || static_cast<Behaviour*>(camera)->GetEnabled()))
            return camera;
    }
    return nullptr;
}


// Accepts a game object or a component and builds the path from the bottom up: for C under B under
// A it grows from "C" to "B/C" to "A/B/C". Null, other kinds of object and objects without a
// transform give an empty string.
std::string GetHierarchyPath(Object* object)
{
    GameObject* go = nullptr;
    if (object && object->IsDerivedFrom(GameObject::kClassID))
        go = static_cast<GameObject*>(object);
    else if (object && object->IsDerivedFrom(Component::kClassID))
        go = static_cast<Component*>(object)->GetGameObjectPtr();
    Transform* t = go ? go->GetTransformPtr() : nullptr;
    if (t == nullptr)
        return std::string();
    std::string path = t->GetGameObject().GetName();
    for (Transform* p = t->GetParent(); p != nullptr; p = p->GetParent())
        path = std::string(p->GetGameObject().GetName()) + "/" + path;
    return path;
}

std::string GetHierarchyPathMessage(Object* object)
{
    std::string path = GetHierarchyPath(object);
    return path.empty() ? path : "Scene hierarchy path \"" + path + "\"";
}

// An engine class is found by its id, derived classes included. Scripts share one id, so they are
// told apart by the class of their managed instance; one without an instance is passed over, and a
// null script finds nothing.
Component* GetComponentOfClassOrScript(GameObject& go, int classID, CodeScript* script)
{
    if (classID != kCodeBehaviourID)
        return go.GetComponentDerivedFrom(classID);
    if (script == nullptr)
        return nullptr;
    ScriptingClassPtr klass = script->GetClass();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        if (go.GetComponentClassIDAtIndex(i) != kCodeBehaviourID)
            continue;
        CodeBehaviour& b = static_cast<CodeBehaviour&>(go.GetComponentAtIndex(i));
        ScriptingObjectPtr instance = b.GetInstance();
        if (instance && klass && Scripting::HasParentClass(Scripting::GetObjectClass(instance), klass))
            return &b;
    }
    return nullptr;
}

// The search starts at the game object itself, and the nearest match on the way up wins. A
// component of a derived class does not count here.
Component* GetComponentInParentsExact(GameObject& go, int classID)
{
    for (Transform* t = go.GetTransformPtr(); t != nullptr; t = t->GetParent())
        if (GameObject* g = t->GetGameObjectPtr())
            if (Component* c = g->GetComponentByExactClassID(classID))
                return c;
    return nullptr;
}

// Goes depth first: a game object's own components come before those of its children, and derived
// classes are included. Results are appended, so what `out` already holds stays.
void CollectComponentsInHierarchy(GameObject& go, int classID, std::vector<Component*>& out)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (ClassRegistry::IsDerivedFrom(go.GetComponentClassIDAtIndex(i), classID))
            out.push_back(&go.GetComponentAtIndex(i));
    if (Transform* t = go.GetTransformPtr())
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                CollectComponentsInHierarchy(*child, classID, out);
}

// The ids are gathered before the first message, so handlers may create or destroy objects during
// the loop; each one is looked up and tested for activity again when its turn comes. The same data
// object is passed each time, unlike in SendMessageToEveryActiveGameObject, which hands out
// copies.
void SendMessageToAllActiveGameObjects(const NativeMessage& message, MessageData& data)
{
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    Object::FindAllInstanceIDsOfClass(GameObject::kClassID, ids, false);
    for (InstanceID id : ids)
    {
        Object* o = Object::FindLiveObjectLocked(id);
        if (o && o->IsDerivedFrom(GameObject::kClassID) && static_cast<GameObject*>(o)->IsActiveInHierarchy())
            static_cast<GameObject*>(o)->DispatchMessage(message, data);
    }
}

bool HasPendingScreenshot() { return false; }
void CapturePendingScreenshot() {}

void InitializeObjectServices()
{
    InitComponentRequirements();
    InitializeBatchDelete();
    InstallUnusedAssetCollection();
}

// Takes the services down in the opposite order to their set-up, so the component rules are still
// there while batch deletion is cleaned up.
void CleanupObjectServices()
{
    CleanupBatchDelete();
    CleanupComponentRequirements();
}
