/*
 * Resolves animation curve bindings to a field address, a GameObject or a handler, then reads and
 * writes values through the result. A binding is routed by its custom type first and its class
 * second. Native fields are found by hashing the dotted names of a serialized layout into a sorted
 * table, which is built on first use for a class and then binary searched. The value functions
 * switch on the target's kind and hand the remaining kinds to the custom binding or the script
 * hooks. The cache is a single instance that exists between Create and Destroy, while the hooks
 * live apart from it at file scope.
 */
#include "Runtime/Animation/AnimationBindingCache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

namespace
{
constexpr int kAnimatorClassID = 95;
constexpr int kGameObjectClassID = 1;
// Class ids index the native tables directly, so only ids 0 to 326 can have one.
constexpr int kNativeTableSlots = 327;
constexpr uint32_t kNeverAnimateFlag = 0x800000;
constexpr uint32_t kBoolByteFlag = 0x100;

AnimationBindingCache* s_Instance = nullptr;
AnimationScriptBindingHooks s_ScriptHooks;

// Values within 0.001 of zero count as false: 0.0005 is false and -0.5 is true. NaN fails both
// comparisons and is false.
bool IsTrue(float v) { return v > 0.001f || v < -0.001f; }
}

// The hooks are copied and do not depend on the cache instance, so they can be set before Create
// and remain after Destroy.
void SetAnimationScriptBindingHooks(const AnimationScriptBindingHooks& hooks) { s_ScriptHooks = hooks; }

uint32_t AppendNameToHash(uint32_t runningRegister, const char* name, char separator)
{
    // The start value marks a register that has taken no name yet. Appending "m_A" and then "x"
    // with '.' feeds the bytes of "m_A.x". The result is still a running value; FinishNameHash
    // turns it into the final hash.
    if (runningRegister != korvath::NameIdStart())
        runningRegister = korvath::NameIdUpdate(runningRegister, &separator, 1);
    return korvath::NameIdUpdate(runningRegister, name, std::strlen(name));
}

bool TypeNameEquals(const char* typeName, const char* name)
{
    if (typeName == nullptr || name == nullptr)
        return typeName == name;
    const char* common = GetCommonStringsBuffer();
    const char* commonEnd = common + GetCommonStringsBufferSize();
    // std::less orders pointers into unrelated memory consistently, which the plain < operator
    // does not promise.
    auto inCommon = [&](const char* p) { return std::less_equal<const char*>()(common, p) && std::less<const char*>()(p, commonEnd); };
    if (inCommon(typeName) && inCommon(name))
        return typeName == name;
    return std::strcmp(typeName, name) == 0;
}

// [SECTION] Property tables
namespace
{
const char* CommonTypeName(const char* text)
{
    const int32_t offset = FindCommonStringOffset(text);
    // Pointing at the shared buffer lets TypeNameEquals settle most matches by address. Text not
    // found there is returned as it is and compared by its bytes.
    return offset < 0 ? text : GetCommonStringsBuffer() + (uint32_t(offset) & 0x7FFFFFFFu);
}

// 5 float, 6 boolean, 0 not animatable.
int32_t NodeValueKind(const TypeTree& tree, const TypeTreeNode& node)
{
    if ((node.m_MetaFlag & kNeverAnimateFlag) != 0)
        return 0;
    static const char* const kFloat = CommonTypeName("float");
    static const char* const kBool = CommonTypeName("bool");
    static const char* const kUInt8 = CommonTypeName("UInt8");
    const char* type = tree.GetString(node.m_TypeStrOffset);
    if (TypeNameEquals(type, kFloat))
        return kTargetFloat;
    // A plain UInt8 is not animatable; only the meta flag marks the byte as holding a boolean.
    if (TypeNameEquals(type, kBool) || (TypeNameEquals(type, kUInt8) && (node.m_MetaFlag & kBoolByteFlag) != 0))
        return kTargetBool;
    return 0;
}
} // namespace

PropertyTable* BuildPropertyTableFromTree(const TypeTree& tree, int32_t classID, const void* scriptClass,
                                          ScriptReferenceFieldFunction referenceField)
{
    dynamic_array<PropertyTableEntry> entries(kMemTempAlloc);
    // One running register per level; the root (level 0) is not part of any path.
    uint32_t registers[256];
    registers[0] = korvath::NameIdStart();
    for (size_t i = 1; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeNode& node = tree.GetNode(int32_t(i));
        // Keeps the level within the register array and ensures that level - 1 exists. Nodes below
        // a skipped deep node are deeper still, so they are skipped too.
        if (node.m_Level == 0 || node.m_Level >= 255)
            continue;
        const char* name = tree.GetString(node.m_NameStrOffset);
        // Relies on parents coming before their children. With "m_Pos" at level 1, a child "x"
        // writes level 2 as "m_Pos.x"; its sibling "y" starts from level 1 again and overwrites
        // level 2 with "m_Pos.y".
        registers[node.m_Level] = AppendNameToHash(registers[node.m_Level - 1], name, '.');
        const uint32_t hash = FinishNameHash(registers[node.m_Level]);
        const int32_t offset = tree.GetNodeDataOffset(int32_t(i));
        // An offset of -1 means none, but it has the top bit set as well, so it must be ruled out
        // before that bit is read as the managed mark.
        const bool managed = offset != -1 && (uint32_t(offset) & 0x80000000u) != 0;
        const int32_t kind = NodeValueKind(tree, node);
        if (scriptClass == nullptr)
        {
            if (offset != -1 && !managed && kind != 0)
                entries.push_back({hash, offset, kind, -1});
            continue;
        }
        // A script's table holds the fields of its managed instance only.
        if (managed && kind != 0)
        {
            // The mark is stripped to leave the offset within the managed instance: 0x80000018
            // becomes 24.
            entries.push_back({hash, int32_t(uint32_t(offset) & 0x7FFFFFFFu), kind, -1});
            continue;
        }
        // References are described from a scratch value, so their node has no offset of its own:
        // a top-level field of the script is found by name in the managed class.
        if (node.m_Level != 1 || kind != 0 || (offset != -1 && !managed) || referenceField == nullptr)
            continue;
        int32_t fieldOffset = -1;
        const int32_t referenceClassID = referenceField(scriptClass, name, fieldOffset);
        // The class id later becomes MatchPropertyTable's return value, where -1 means failure, so
        // it must not enter the table. Class 0 and the script behaviour class are refused too.
        if (referenceClassID != -1 && referenceClassID != 0 && referenceClassID != kScriptBehaviourClassID && fieldOffset != -1)
            entries.push_back({hash, fieldOffset, kTargetScriptObjectReference, referenceClassID});
    }
    // MatchPropertyTable's binary search needs this order. The sort is not stable, so if two names
    // hash alike, which entry is found is not defined.
    std::sort(entries.begin(), entries.end(),
              [](const PropertyTableEntry& a, const PropertyTableEntry& b) { return a.attributeHash < b.attributeHash; });

    // The header and entries share one block, so a single free releases both. Three 16-byte
    // entries take 32 + 48 = 80 bytes. PropertyTable must stay within the first 32 bytes, and that
    // offset keeps the entries 16-byte aligned.
    const size_t bytes = 32 + entries.size() * sizeof(PropertyTableEntry);
    void* block = ZAVEL_MALLOC_ALIGNED(kMemAnimation, bytes, 16);
    PropertyTable* table = new (block) PropertyTable();
    table->scriptClass = scriptClass;
    table->classID = classID;
    table->count = uint32_t(entries.size());
    table->entries = reinterpret_cast<PropertyTableEntry*>(static_cast<uint8_t*>(block) + 32);
    if (!entries.empty())
        std::memcpy(table->entries, entries.data(), entries.size() * sizeof(PropertyTableEntry));
    return table;
}

PropertyTable* BuildNativePropertyTable(Object& object)
{
    const int classID = object.GetDynamicClassID();
    const ClassInfo* info = ClassRegistry::FindClass(classID);
    if (info == nullptr)
        return nullptr;
    // The object describes its own layout, so a live instance is needed and not just a class id.
    // The tree can go afterwards, because the table keeps hashes and offsets but no names.
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, &object, size_t(info->size));
    object.TransferTypeTree(transfer);
    return BuildPropertyTableFromTree(tree, classID, nullptr, nullptr);
}

void DestroyPropertyTable(PropertyTable* table)
{
    // PropertyTable has no destructor work to do, and its entries lie in the same block.
    if (table)
        ZAVEL_FREE(kMemAnimation, table);
}

int32_t MatchPropertyTable(const PropertyTable& table, uint32_t attributeHash, bool objectReference, Object* owner, void* base,
                           CurveTarget& out)
{
    const PropertyTableEntry* begin = table.entries;
    const PropertyTableEntry* end = begin + table.count;
    const PropertyTableEntry* e = std::lower_bound(begin, end, attributeHash,
                                                   [](const PropertyTableEntry& a, uint32_t h) { return a.attributeHash < h; });
    if (e == end || e->attributeHash != attributeHash)
    {
        // A missing attribute changes only the kind; the type mismatch at the end resets the whole
        // target.
        out.kind = kTargetUnbound;
        return kBindFailed;
    }
    out.object = owner;
    out.target = static_cast<uint8_t*>(base) + e->offset;
    out.kind = e->kind;
    if (!objectReference && e->kind == kTargetBool)
        return kBindTypeBool;
    if (!objectReference && e->kind == kTargetFloat)
        return kBindTypeFloat;
    // For a reference the success code is the class id of the referenced type, not one of the
    // kBindType values.
    if (objectReference && e->kind == kTargetScriptObjectReference)
        return e->referenceClassId;
    // The name matched but the curve's type did not, such as a float curve on a reference field,
    // so the address filled in above must not survive.
    out = CurveTarget();
    return kBindFailed;
}

// [SECTION] The cache
AnimationBindingCache* AnimationBindingCache::Get() { return s_Instance; }

namespace
{
// Fired by the engine's second callback list: script layouts may have changed.
void FlushScriptTablesCallback()
{
    if (s_Instance)
        s_Instance->FlushScriptTables();
}
}

void AnimationBindingCache::Create()
{
    if (s_Instance)
        return;
    void* p = ZAVEL_MALLOC_ALIGNED(kMemAnimation, sizeof(AnimationBindingCache), 16);
    s_Instance = new (p) AnimationBindingCache();
    CallbackArray& flush = GetEngineCallbacks()[1];
    // The callback list outlives the cache, so this check keeps a second Create from registering
    // the callback twice.
    if (!flush.ContainsTyped(&FlushScriptTablesCallback))
        flush.RegisterTyped(&FlushScriptTablesCallback);
}

void AnimationBindingCache::Destroy()
{
    if (!s_Instance)
        return;
    // Unregistered first, so the flush callback is no longer listed while the instance is being
    // torn down.
    GetEngineCallbacks()[1].UnregisterTyped(&FlushScriptTablesCallback);
    s_Instance->~AnimationBindingCache();
    ZAVEL_FREE(kMemAnimation, s_Instance);
    s_Instance = nullptr;
}

AnimationBindingCache::AnimationBindingCache() : m_NativeTables(kMemDynamicArray), m_ScriptTables(kMemDynamicArray)
{
    for (IAnimationBinding*& b : m_CustomBindings)
        b = nullptr;
    // A null slot means the table has not been built yet.
    m_NativeTables.resize_initialized(kNativeTableSlots, nullptr);
    m_IsActiveHash = korvath::ComputeNameId("m_IsActive");
}

AnimationBindingCache::~AnimationBindingCache()
{
    FlushScriptTables();
    for (PropertyTable* t : m_NativeTables)
        DestroyPropertyTable(t);
}

const PropertyTable* AnimationBindingCache::FindScriptTable(const void* scriptClass) const
{
    // The returned table belongs to the cache and is valid only until the next flush.
    for (const PropertyTable* t : m_ScriptTables)
        if (t->scriptClass == scriptClass)
            return t;
    return nullptr;
}

void AnimationBindingCache::AddScriptTable(PropertyTable* table)
{
    // The cache takes ownership and frees the table on flush. Duplicates are not checked for: the
    // search returns the one added first.
    if (table)
        m_ScriptTables.push_back(table);
}

void AnimationBindingCache::FlushScriptTables()
{
    for (PropertyTable* t : m_ScriptTables)
        DestroyPropertyTable(t);
    m_ScriptTables.clear();
}

void AnimationBindingCache::RegisterCustomBinding(int classID, int customKind, IAnimationBinding* binding)
{
    (void)classID;
    // Kinds outside 0 to 25 are ignored. The pointer is stored but never deleted here, so the
    // binding must outlive its use.
    if (customKind >= 0 && customKind < kCustomBindingSlotCount)
        m_CustomBindings[customKind] = binding;
}

IAnimationBinding* AnimationBindingCache::GetCustomBinding(int customKind) const
{
    return customKind >= 0 && customKind < kCustomBindingSlotCount ? m_CustomBindings[customKind] : nullptr;
}

const PropertyTable* AnimationBindingCache::GetNativeTable(Component& component)
{
    // The component's actual class is used, not the binding's: a binding that names a base class
    // can land on a derived component with its own layout.
    const int classID = component.GetDynamicClassID();
    if (classID < 0 || classID >= kNativeTableSlots)
        return nullptr;
    // The first component met supplies a table shared by its whole class. A failed build leaves
    // the slot null, so the next call tries again.
    if (!m_NativeTables[size_t(classID)])
        m_NativeTables[size_t(classID)] = BuildNativePropertyTable(component);
    return m_NativeTables[size_t(classID)];
}

Component* AnimationBindingCache::FindComponent(GameObject& go, const GenericBinding& binding) const
{
    // All script behaviours share one class id, so the script's instance id has to pick the right
    // one.
    if (binding.classID == kScriptBehaviourClassID)
        return s_ScriptHooks.findBehaviour ? s_ScriptHooks.findBehaviour(go, binding.script.m_InstanceID) : nullptr;
    return go.GetComponentDerivedFrom(binding.classID);
}

int32_t AnimationBindingCache::BindCustom(const GenericBinding& binding, GameObject& go, CurveTarget& out) const
{
    Component* component = FindComponent(go, binding);
    IAnimationBinding* custom = GetCustomBinding(binding.customType);
    if (!component || !custom)
        return kBindFailed;
    intptr_t word = 0;
    // Bind writes to a local word, so a failure leaves out untouched.
    const int32_t result = custom->Bind(*component, binding, word);
    if (result == kBindFailed)
        return kBindFailed;
    out.target = reinterpret_cast<void*>(word);
    // The value functions reach the custom binding only for kinds they have no case for, so custom
    // types must stay clear of 5, 6, 7 and 9.
    out.kind = binding.customType;
    out.binding = custom;
    out.object = component;
    return result;
}

int32_t AnimationBindingCache::BindFloatCurve(const GenericBinding& binding, Transform& transform, CurveTarget& out)
{
    GameObject* go = transform.GetGameObjectPtr();
    if (!go)
        return kBindFailed;
    if (binding.customType != 0)
        return BindCustom(binding, *go, out);
    if (binding.classID == kScriptBehaviourClassID)
    {
        Component* behaviour = FindComponent(*go, binding);
        if (!behaviour || !s_ScriptHooks.bindScriptField)
        {
            out.kind = kTargetUnbound;
            return kBindFailed;
        }
        return s_ScriptHooks.bindScriptField(*behaviour, binding, false, out);
    }
    // This reports success without touching out, so the caller must pass in a reset target for it
    // to be seen as unbound.
    if (binding.classID == kAnimatorClassID)
        return kBindTypeFloat; // feeds controller parameters, never written to an object
    if (binding.classID != kGameObjectClassID)
    {
        Component* component = go->GetComponentDerivedFrom(binding.classID);
        if (!component)
            return kBindFailed;
        const PropertyTable* table = GetNativeTable(*component);
        if (!table)
            return kBindFailed;
        // The component is passed twice: as the owner, and as the base address its field offsets
        // are measured from.
        return MatchPropertyTable(*table, binding.attribute, false, component, component, out);
    }
    // The animated root's own GameObject is never switched off by a curve.
    if (binding.attribute != m_IsActiveHash || binding.path == 0)
        return kBindFailed;
    // The active state is reached through the object's methods, so target stays null.
    out = CurveTarget();
    out.kind = kTargetGameObjectActive;
    out.object = go;
    return kBindTypeBool;
}

int32_t AnimationBindingCache::BindObjectReferenceCurve(const GenericBinding& binding, Transform& transform, CurveTarget& out)
{
    GameObject* go = transform.GetGameObjectPtr();
    if (!go)
        return kBindFailed;
    if (binding.customType != 0)
        return BindCustom(binding, *go, out);
    if (binding.classID == kScriptBehaviourClassID)
    {
        Component* behaviour = FindComponent(*go, binding);
        if (!behaviour || !s_ScriptHooks.bindScriptField)
            return kBindFailed;
        return s_ScriptHooks.bindScriptField(*behaviour, binding, true, out);
    }
    // Native tables hold only float and bool entries, so a reference curve on a native class needs
    // a custom binding.
    return kBindFailed;
}

// [SECTION] Values
float GetFloatValue(const CurveTarget& t)
{
    switch (t.kind)
    {
    case kTargetFloat: return *static_cast<const float*>(t.target);
    case kTargetBool: return *static_cast<const uint8_t*>(t.target) != 0 ? 1.0f : 0.0f;
    case kTargetGameObjectActive: return static_cast<GameObject*>(t.object)->IsSelfActive() ? 1.0f : 0.0f;
    default: return t.binding ? t.binding->GetFloatValue(t) : 0.0f;
    }
}

bool SetFloatValue(const CurveTarget& t, float value)
{
    switch (t.kind)
    {
    case kTargetFloat:
    {
        float& field = *static_cast<float*>(t.target);
        // Compared before the write. NaN never equals itself, so writing NaN over NaN still
        // reports a change.
        const bool changed = field != value;
        field = value;
        return changed;
    }
    case kTargetBool:
    {
        uint8_t& field = *static_cast<uint8_t*>(t.target);
        // The byte is stored as exactly 0 or 1. A field holding 2 that is given 1.0 becomes 1 and
        // reports a change.
        const uint8_t next = IsTrue(value) ? 1 : 0;
        const bool changed = field != next;
        field = next;
        return changed;
    }
    case kTargetGameObjectActive:
        // SetActive lets the GameObject handle the switch itself. False here does not mean the
        // state stayed the same; only the direct field writes above report changes.
        static_cast<GameObject*>(t.object)->SetActive(IsTrue(value));
        return false;
    default:
        if (t.binding)
            t.binding->SetFloatValue(t, value);
        return false;
    }
}

int32_t GetObjectReferenceValue(const CurveTarget& t)
{
    // Script references are served by the hooks rather than a binding. Without a hook, or for a
    // target with no binding, the id is 0.
    if (t.kind == kTargetScriptObjectReference)
        return s_ScriptHooks.getObjectReference ? s_ScriptHooks.getObjectReference(t) : 0;
    return t.binding ? t.binding->GetObjectReferenceValue(t) : 0;
}

bool SetObjectReferenceValue(const CurveTarget& t, int32_t instanceID)
{
    if (t.kind == kTargetScriptObjectReference)
        return s_ScriptHooks.setObjectReference ? s_ScriptHooks.setObjectReference(t, instanceID) : false;
    if (t.binding)
        t.binding->SetObjectReferenceValue(t, instanceID);
    // Custom bindings return nothing from their setter, so no change is reported for them.
    return false;
}
