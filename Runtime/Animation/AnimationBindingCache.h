// The animation binding cache: turns a clip's GenericBinding plus the transform its path leads to
// into a CurveTarget (a native float or bool field, a GameObject's active state, a script field
// or a custom binding of another module), and reads and writes values through targets.
// Main thread only: created by the clip class's initialisation, destroyed by its clean-up.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"

struct GenericBinding;
class Object;
class TypeTree;
namespace Zavel { class Component; class GameObject; }
class Transform;
using Zavel::Component;
using Zavel::GameObject;
class IAnimationBinding;

enum CurveTargetKind : int32_t
{
    kTargetUnbound = 0,
    kTargetPosition = 1,
    kTargetRotation = 2,
    kTargetScale = 3,
    kTargetEulerRotation = 4,
    kTargetFloat = 5,
    kTargetBool = 6,
    kTargetGameObjectActive = 7,
    kTargetScriptObjectReference = 9,
    kFirstCustomTarget = 20,
    kCustomBindingSlotCount = 26,
};

// The script behaviour class, and the custom kind of its enabled flag (the animation module's
// scripting part serves it).
constexpr int kScriptBehaviourClassID = 114;
constexpr int kScriptBehaviourEnabledCustomKind = 24;

// Value-type codes of a successful binding (object references give the referenced class id).
enum
{
    kBindTypeBool = 100001,
    kBindTypeFloat = 100002,
    kBindFailed = -1,
};

// All zero is the unbound state; consumers skip kind 0.
struct CurveTarget
{
    void* target = nullptr; // field address, or the custom binding's opaque word
    int32_t kind = kTargetUnbound;
    IAnimationBinding* binding = nullptr;
    Object* object = nullptr;
};

// A property handled by another module for one custom kind (blend shapes, materials, lights ...).
class IAnimationBinding
{
public:
    virtual float GetFloatValue(const CurveTarget& target) const = 0;
    virtual void SetFloatValue(const CurveTarget& target, float value) const = 0;
    virtual void SetObjectReferenceValue(const CurveTarget& target, int32_t instanceID) const = 0;
    virtual int32_t GetObjectReferenceValue(const CurveTarget& target) const = 0;
    // Recognises one of its attribute names and stores the attribute value into the binding.
    virtual bool ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const = 0;
    // -1 when the binding cannot be served; else the value-type code, with the target word set.
    virtual int32_t Bind(Component& component, const GenericBinding& binding, intptr_t& targetWord) const = 0;
    // Translation between a serialized property path of the target ("m_Field.Array.data[3]") and
    // the curve attribute that animates it, both ways; empty where the binding has no such path.
    virtual std::string SerializedPropertyPathToCurveAttribute(Object& target, const std::string& propertyPath) const
    {
        (void)target;
        (void)propertyPath;
        return std::string();
    }
    virtual std::string CurveAttributeToSerializedPath(const CurveTarget& bound) const
    {
        (void)bound;
        return std::string();
    }

protected:
    ~IAnimationBinding() = default;
};

// Script behaviours (class 114) are reached through the scripting bridge, which installs these
// when it starts. Until then script fields and script custom bindings stay unbound.
struct AnimationScriptBindingHooks
{
    // The GameObject's behaviour running the script with that instance id, or null.
    Component* (*findBehaviour)(GameObject& go, int32_t scriptInstanceID) = nullptr;
    // Binds a field of the behaviour's managed instance (float, bool or object reference).
    int32_t (*bindScriptField)(Component& behaviour, const GenericBinding& binding, bool objectReference, CurveTarget& out) = nullptr;
    int32_t (*getObjectReference)(const CurveTarget& target) = nullptr;
    bool (*setObjectReference)(const CurveTarget& target, int32_t instanceID) = nullptr;
};
void SetAnimationScriptBindingHooks(const AnimationScriptBindingHooks& hooks);

// One animatable field of a class, sorted by attribute hash.
struct PropertyTableEntry
{
    uint32_t attributeHash;
    int32_t offset;
    int32_t kind;
    int32_t referenceClassId;
};

struct PropertyTable
{
    const void* scriptClass; // null for native classes
    int32_t classID;
    uint32_t count;
    PropertyTableEntry* entries;
};

class AnimationBindingCache
{
public:
    static AnimationBindingCache* Get();
    static void Create();
    static void Destroy();

    // A later registration for the same kind replaces the earlier one.
    void RegisterCustomBinding(int classID, int customKind, IAnimationBinding* binding);
    IAnimationBinding* GetCustomBinding(int customKind) const;

    int32_t BindFloatCurve(const GenericBinding& binding, Transform& transform, CurveTarget& out);
    int32_t BindObjectReferenceCurve(const GenericBinding& binding, Transform& transform, CurveTarget& out);

    // The table of a native class, built from the first component met; null when the class has
    // no serialized layout.
    const PropertyTable* GetNativeTable(Component& component);
    uint32_t GetIsActiveHash() const { return m_IsActiveHash; }

    // Script tables, one per managed class, searched by that class; the flush callback drops them
    // all (the next binding of a script builds its table again).
    const PropertyTable* FindScriptTable(const void* scriptClass) const;
    void AddScriptTable(PropertyTable* table);
    void FlushScriptTables();
    size_t GetScriptTableCount() const { return m_ScriptTables.size(); }

private:
    AnimationBindingCache();
    ~AnimationBindingCache();
    Component* FindComponent(GameObject& go, const GenericBinding& binding) const;
    int32_t BindCustom(const GenericBinding& binding, GameObject& go, CurveTarget& out) const;

    IAnimationBinding* m_CustomBindings[kCustomBindingSlotCount];
    dynamic_array<PropertyTable*> m_NativeTables;
    dynamic_array<PropertyTable*> m_ScriptTables;
    uint32_t m_IsActiveHash;
};

// Attribute match in a table: fills out (object, target, kind) and returns the value-type code.
int32_t MatchPropertyTable(const PropertyTable& table, uint32_t attributeHash, bool objectReference, Object* owner,
                           void* base, CurveTarget& out);
// Builds the table of an object's serialized layout (block of label Animation); null on failure.
PropertyTable* BuildNativePropertyTable(Object& object);
// The engine class id of a script's top-level reference field of that name (-1 when the field is
// missing or not of a class type) and its offset in the managed instance.
typedef int32_t (*ScriptReferenceFieldFunction)(const void* scriptClass, const char* fieldName, int32_t& managedOffset);
// The table of a serialized layout: with no script class the fields of the native object, else
// the fields of the script's managed instance (offsets with the top bit set in the tree).
PropertyTable* BuildPropertyTableFromTree(const TypeTree& tree, int32_t classID, const void* scriptClass,
                                          ScriptReferenceFieldFunction referenceField);
void DestroyPropertyTable(PropertyTable* table);

float GetFloatValue(const CurveTarget& target);
// True when the stored value changed.
bool SetFloatValue(const CurveTarget& target, float value);
int32_t GetObjectReferenceValue(const CurveTarget& target);
bool SetObjectReferenceValue(const CurveTarget& target, int32_t instanceID);

// Hash steps of paths ("/") and field paths ("."): the separator only after a first name.
// Type-tree type names: null equals only null; two names in the common-string buffer are equal
// only as the same entry; otherwise byte comparison.
bool TypeNameEquals(const char* typeName, const char* name);
uint32_t AppendNameToHash(uint32_t runningRegister, const char* name, char separator);
inline uint32_t FinishNameHash(uint32_t runningRegister) { return ~runningRegister; }
