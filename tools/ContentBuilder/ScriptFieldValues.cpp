/*
 * Writes JSON values from a content source straight into the memory of a managed script instance.
 * SetScriptFieldValues matches each key to a serialized field, StoreValue works out that field's
 * address and class, and StoreAt picks the way to write it from the field's kind. Arrays, lists
 * and nested values come back to StoreAt for their parts, so values can nest. Object references
 * are resolved by the caller's finder, and s_Referenced carries the caller's callback down to
 * reference fields for the length of one call. The first SourceError ends the work and its text is
 * returned.
 */
#include "tools/ContentBuilder/ScriptFieldValues.h"

#include <cstdint>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"
#include "Runtime/Scripting/Serialization/ScriptFieldForms.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"
#include "tools/ContentBuilder/ContentSources.h"
#include "tools/ContentBuilder/SourceNode.h"

namespace
{
using Vantix::RtClass;
using Vantix::RtField;

// The fields the serializer writes for the class, by name: the top-level commands of its
// description pass (the children of a nested class follow their owner and are skipped).
std::vector<std::string> SerializedFieldNames(RtClass* klass)
{
    // Stays empty when no cache or no command list is available, and then no key matches a field
    // of the class.
    std::vector<std::string> names;
    bool errorReported = false;
    SerializationCommandCache* cache = BuildSerializationCommandCache(klass, errorReported);
    if (cache == nullptr)
        return names;
    if (const SerializationCommandList* list = FindSerializationCommandList(cache, kVisitorTypeTree))
        for (size_t i = 0; i < list->commands.size(); ++i)
        {
            const SerializationCommandArgs& args = list->commands[i].args;
            if (args.fieldName != nullptr)
                names.push_back(args.fieldName);
            // Jumps over the nested commands, and the loop's own increment moves on to the next
            // owner: a command at 2 with 3 children sets i to 5, and the loop continues at 6.
            i += size_t(args.childCount > 0 ? args.childCount : 0);
        }
    // The names were copied into strings above, so the result does not depend on the cache after
    // this.
    DestroySerializationCommandCache(cache);
    return names;
}

// The builder runs on one thread; set while one behaviour's fields are being given.
const std::function<void(Object*)>* s_Referenced = nullptr;

// Copies bytes instead of assigning through a cast pointer, so T needs no particular alignment at
// `at`. The caller must choose a T of exactly the field's width, or neighbouring fields are
// overwritten.
template<class T> void Store(uint8_t* at, T value) { std::memcpy(at, &value, sizeof(T)); }

// Takes the allowed range from T itself, so a uint8_t accepts 0 to 255. The reader works in
// int64_t, so for uint64_t the upper bound is cut to INT64_MAX; converting its real maximum would
// give -1.
template<class T> void StoreInteger(uint8_t* at, const SourceNode& n)
{
    Store<T>(at, T(n.Integer(int64_t(std::numeric_limits<T>::min()),
                             std::numeric_limits<T>::max() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(std::numeric_limits<T>::max()))));
}

std::string TypeName(RtClass* klass) { return std::string(rt_class_get_namespace(klass)) + "." + rt_class_get_name(klass); }

// The object that fills a reference field of `fieldClass`: an asset as it is, a scene object as
// itself, or as its first component that fits.
RtObject* ReferenceFor(Object& target, RtClass* fieldClass, const SourceNode& n)
{
    // The object itself is tried before its components, so a field of a game object's own class
    // gets the object and a field of a component class gets the first component that fits, in
    // component order.
    RtObject* wrapper = Scripting::GetOrCreateScriptingObject(&target);
    if (wrapper != nullptr && rt_class_is_subclass_of(rt_object_get_class(wrapper), fieldClass, 1))
        return wrapper;
    if (GameObject* go = dynamic_cast<GameObject*>(&target))
        for (int i = 0; i < go->GetComponentCount(); ++i)
        {
            RtObject* c = Scripting::GetOrCreateScriptingObject(&go->GetComponentAtIndex(i));
            if (c != nullptr && rt_class_is_subclass_of(rt_object_get_class(c), fieldClass, 1))
                return c;
        }
    // The message names the class that was found, or just "an object" when there is no wrapper,
    // and adds "and has none" for a game object because its components were searched too.
    n.Fail("names " + std::string(wrapper != nullptr ? TypeName(rt_object_get_class(wrapper)) : "an object") +
           ", which is not a " + TypeName(fieldClass) + (dynamic_cast<GameObject*>(&target) ? " and has none" : ""));
}

// Whole-number fields whose values have names in the readable forms (a text's font settings).
struct NamedIntegerField
{
    const char* field;
    std::initializer_list<const char*> names;
};
// The position in each list is the number stored, so the order must not change: "middleCenter" is
// stored as 4 and "boldAndItalic" as 3.
const NamedIntegerField kNamedIntegerFields[] = {
    {"m_Alignment", {"upperLeft", "upperCenter", "upperRight", "middleLeft", "middleCenter", "middleRight", "lowerLeft", "lowerCenter", "lowerRight"}},
    {"m_ChildAlignment", {"upperLeft", "upperCenter", "upperRight", "middleLeft", "middleCenter", "middleRight", "lowerLeft", "lowerCenter", "lowerRight"}},
    {"m_FontStyle", {"normal", "bold", "italic", "boldAndItalic"}},
    {"m_HorizontalOverflow", {"wrap", "overflow"}},
    {"m_VerticalOverflow", {"truncate", "overflow"}},
};

// An enumerator by its name, or with its first letter lower case ("sliced" for Sliced).
int64_t EnumValue(RtClass* klass, const SourceNode& n)
{
    const std::string text = n.String();
    std::string list;
    for (const auto& [name, value] : klass->enumValues)
    {
        std::string lower = name;
        if (!lower.empty())
            lower[0] = char(std::tolower(static_cast<unsigned char>(lower[0])));
        // Only the first letter is relaxed: for UpperLeft both "UpperLeft" and "upperLeft" match,
        // but "upperleft" does not.
        if (text == name || text == lower)
            return value;
        list += (list.empty() ? "\"" : ", \"") + lower + "\"";
    }
    n.Fail("expected one of " + list);
}

// The field a readable key names in `klass`: the serialized field of that name, or of the name
// with "m_" and a capital ("color" for m_Color); `aliasOf` maps a few keys whose plain form
// would clash with a form's own ("imageType" for an image's m_Type).
RtField* FieldForKey(RtClass* klass, const std::vector<std::string>& serialized, const std::string& key)
{
    static const std::pair<const char*, const char*> kAliases[] = {{"imageType", "m_Type"}, {"uvRect", "m_UVRect"}};
    std::vector<std::string> candidates = {key};
    if (!key.empty())
    {
        candidates.push_back("m_" + std::string(1, char(std::toupper(static_cast<unsigned char>(key[0])))) + key.substr(1));
        candidates.push_back("m_" + key);
    }
    for (const auto& [alias, field] : kAliases)
        if (key == alias)
            candidates.push_back(field);
    for (const std::string& c : candidates)
        for (const std::string& s : serialized)
            if (s == c)
                return rt_class_get_field_from_name(klass, c.c_str());
    return nullptr;
}

void StoreValue(RtObject* instance, RtField* field, const SourceNode& n, const ScriptFieldReferenceFinder& find);
void StoreAt(uint8_t* at, RtClass* klass, int kind, const char* fieldName, const SourceNode& n, const ScriptFieldReferenceFinder& find);

// The serialized fields of a nested value (a struct in place, or a class object, made when the
// field holds none) from an object of readable keys.
void StoreNested(uint8_t* at, RtClass* klass, bool valueType, const SourceNode& n, const ScriptFieldReferenceFinder& find)
{
    RtObject* target = nullptr;
    // Taking the header off here lets StoreValue add the offset in the same way for both cases: a
    // first field at offset 16 lands on at - 16 + 16, which is `at` again.
    if (valueType)
        // A struct's field offsets count the 16-byte header a boxed copy would have.
        target = reinterpret_cast<RtObject*>(at - 16);
    else
    {
        // An object already in the field is filled in place, so values set by its constructor or
        // by an earlier key survive. A new one is made and initialised only for an empty field.
        target = *reinterpret_cast<RtObject**>(at);
        if (target == nullptr)
        {
            target = rt_api_object_new(klass);
            rt_runtime_object_init(target);
            *reinterpret_cast<RtObject**>(at) = target;
        }
    }
    const std::vector<std::string> serialized = SerializedFieldNames(klass);
    for (auto it = n.Value().begin(); it != n.Value().end(); ++it)
    {
        const SourceNode value = n.At(it.key());
        RtField* field = FieldForKey(klass, serialized, it.key());
        if (field == nullptr)
            value.Fail(TypeName(klass) + " has no serialized field of this name");
        // The value may itself be a nested object, in which case StoreAt returns to this function
        // one level down.
        StoreValue(target, field, value, find);
    }
}

// A rect offset's sides live in its native record, not in managed fields.
void StoreRectOffset(uint8_t* at, RtClass* klass, const SourceNode& n)
{
    RtObject* target = *reinterpret_cast<RtObject**>(at);
    if (target == nullptr)
    {
        target = rt_api_object_new(klass);
        rt_runtime_object_init(target);
        *reinterpret_cast<RtObject**>(at) = target;
    }
    ScriptRectOffset sides;
    // The current sides are read first so that a partial value changes only what it names:
    // {"left": 4} keeps right, top and bottom.
    CopyRectOffsetFromManaged(target, sides);
    for (auto it = n.Value().begin(); it != n.Value().end(); ++it)
    {
        const SourceNode value = n.At(it.key());
        int32_t* side = it.key() == "left"    ? &sides.left
                        : it.key() == "right"  ? &sides.right
                        : it.key() == "top"    ? &sides.top
                        : it.key() == "bottom" ? &sides.bottom
                                               : nullptr;
        if (side == nullptr)
            value.Fail("a rect offset has the sides \"left\", \"right\", \"top\" and \"bottom\"");
        *side = int32_t(value.Integer(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    // Written back once, after all keys have been accepted, so an unknown side leaves the record's
    // sides as they were.
    CopyRectOffsetToManaged(sides, target);
}

// The offset counts from the start of the object, header included, so `instance` must be the
// object's own address and not that of its first field.
void StoreValue(RtObject* instance, RtField* field, const SourceNode& n, const ScriptFieldReferenceFinder& find)
{
    StoreAt(reinterpret_cast<uint8_t*>(instance) + rt_field_get_offset(field), rt_class_from_type(rt_field_get_type(field)),
            rt_type_get_type(rt_field_get_type(field)), rt_field_get_name(field), n, find);
}

// An array of the element class from a list of values, each stored as a field of that class is.
RtObject* NewArray(RtClass* element, const SourceNode& n, const ScriptFieldReferenceFinder& find)
{
    if (!n.Value().is_array())
        n.Fail("expected a list for an array of " + TypeName(element));
    RtArray* array = rt_array_new_of_element_class(element, intptr_t(n.Size()));
    // The stride comes from the one-dimensional array class of the element: with 4-byte elements,
    // item 3 is stored 12 bytes after item 0.
    const int32_t size = rt_class_array_element_size(rt_array_class_get(element, 1));
    const int kind = rt_type_get_type(rt_class_get_type(element));
    // Elements carry an empty field name, so the named whole-number fields never match inside an
    // array and such elements need plain numbers.
    for (size_t i = 0; i < n.Size(); ++i)
        StoreAt(reinterpret_cast<uint8_t*>(rt_array_addr_with_size(array, size, i)), element, kind, "", n.Item(i), find);
    return reinterpret_cast<RtObject*>(array);
}

// Compares the generic definition, not the closed type, so a list of any element class matches. A
// class that merely derives from List does not.
bool IsList(RtClass* klass)
{
    RtClass* definition = rt_class_is_inflated(klass) ? rt_class_get_generic_definition(klass) : nullptr;
    return definition != nullptr && std::strcmp(rt_class_get_name(definition), "List`1") == 0 &&
           std::strcmp(rt_class_get_namespace(definition), "System.Collections.Generic") == 0;
}

// A reference for a field that may hold any object: {"object": path, "component": class name}
// picks that component of the object (an event listener's target); without "component" the
// object itself.
RtObject* AnyObjectReference(const SourceNode& n, const ScriptFieldReferenceFinder& find)
{
    Object* target = find(n);
    if (!n.Has("component"))
        return Scripting::GetOrCreateScriptingObject(target);
    const std::string wanted = n.At("component").String();
    if (GameObject* go = dynamic_cast<GameObject*>(target))
        for (int i = 0; i < go->GetComponentCount(); ++i)
            if (RtObject* c = Scripting::GetOrCreateScriptingObject(&go->GetComponentAtIndex(i)))
            {
                RtClass* k = rt_object_get_class(c);
                // Accepts the short class name or the one with its namespace, which tells apart
                // two classes of the same name.
                if (wanted == rt_class_get_name(k) || wanted == TypeName(k))
                    return c;
            }
    n.At("component").Fail("the object has no component of this class");
}

// Writes one value at `at` by the field's kind and class. The order of the tests matters: enums
// become whole numbers first, engine value types are caught before the general nested case, and
// engine objects are kept out of that case so that they are referenced, not built. `fieldName`
// serves only the named whole-number fields.
void StoreAt(uint8_t* at, RtClass* klass, int kind, const char* fieldName, const SourceNode& n, const ScriptFieldReferenceFinder& find)
{
    const ScriptFieldClasses& classes = *GetScriptFieldClasses();
    if (kind == Vantix::kElemValueType && rt_class_is_enum(klass))
    {
        const int size = rt_class_value_size(klass);
        if (n.Value().is_string() || n.Value().is_array())
        {
            // A name, or a list of names of a set of flags.
            int64_t value = 0;
            if (n.Value().is_string())
                value = EnumValue(klass, n);
            else
                for (size_t i = 0; i < n.Size(); ++i)
                    value |= EnumValue(klass, n.Item(i));
            // Writes exactly the width of the enum's underlying type, so the fields beside a small
            // enum stay intact.
            switch (size)
            {
            case 1: Store<uint8_t>(at, uint8_t(value)); return;
            case 2: Store<uint16_t>(at, uint16_t(value)); return;
            case 8: Store<int64_t>(at, value); return;
            default: Store<int32_t>(at, int32_t(value)); return;
            }
        }
        // An enum given as a number goes on as a whole number of the same width and gets that
        // type's range check; a one-byte enum takes 0 to 255.
        kind = size == 8 ? Vantix::kElemI8 : size == 2 ? Vantix::kElemI2 : size == 1 ? Vantix::kElemU1 : Vantix::kElemI4;
    }
    // Enum names have returned already, so a string that arrives here belongs to a plain int
    // field. If the field is not in the table, the string goes on to the whole-number reader.
    if (kind == Vantix::kElemI4 && n.Value().is_string())
        for (const NamedIntegerField& named : kNamedIntegerFields)
            if (std::strcmp(fieldName, named.field) == 0)
            {
                Store<int32_t>(at, int32_t(n.Choice(named.names)));
                return;
            }
    switch (kind)
    {
    case Vantix::kElemBoolean: Store<uint8_t>(at, n.Bool() ? 1 : 0); return;
    case Vantix::kElemI1: StoreInteger<int8_t>(at, n); return;
    case Vantix::kElemU1: StoreInteger<uint8_t>(at, n); return;
    case Vantix::kElemI2: StoreInteger<int16_t>(at, n); return;
    case Vantix::kElemU2: StoreInteger<uint16_t>(at, n); return;
    case Vantix::kElemI4: StoreInteger<int32_t>(at, n); return;
    case Vantix::kElemU4: StoreInteger<uint32_t>(at, n); return;
    case Vantix::kElemI8: StoreInteger<int64_t>(at, n); return;
    case Vantix::kElemU8: StoreInteger<uint64_t>(at, n); return;
    case Vantix::kElemR4: Store<float>(at, n.Float()); return;
    case Vantix::kElemR8: Store<double>(at, double(n.Float())); return;
    case Vantix::kElemString:
    {
        // JSON null stores a null reference, which differs from "", stored as a real string of
        // length 0.
        const std::string text = n.Value().is_null() ? std::string() : n.Text();
        *reinterpret_cast<RtObject**>(at) = n.Value().is_null() ? nullptr : reinterpret_cast<RtObject*>(rt_string_new(text.c_str()));
        return;
    }
    default: break;
    }
    // Engine value types: their floats in order.
    const std::pair<RtClass*, size_t> vectors[] = {{classes.vector2, 2}, {classes.vector3, 3}, {classes.vector4, 4},
                                                   {classes.quaternion, 4}, {classes.color, 4}, {classes.rect, 4}};
    // The components are written as consecutive floats, so the three numbers of a vector3 go to
    // byte offsets 0, 4 and 8. The count must match exactly: a colour needs all four.
    for (const auto& v : vectors)
        if (v.first != nullptr && klass == v.first)
        {
            if (!n.Value().is_array() || n.Value().size() != v.second)
                n.Fail("expected " + std::to_string(v.second) + " numbers for a " + TypeName(klass));
            for (size_t i = 0; i < v.second; ++i)
                Store<float>(at + i * sizeof(float), n.Item(i).Float());
            return;
        }
    if (kind == Vantix::kElemSzArray)
    {
        *reinterpret_cast<RtObject**>(at) = n.Value().is_null() ? nullptr : NewArray(rt_class_get_element_class(klass), n, find);
        return;
    }
    // Fills the list's private fields directly: the backing array goes to _items and the count to
    // _size. Both must agree, since elements beyond _size do not count as part of the list.
    if (IsList(klass) && n.Value().is_array())
    {
        RtObject* list = rt_api_object_new(klass);
        rt_runtime_object_init(list);
        RtField* items = rt_class_get_field_from_name(klass, "_items");
        RtField* size = rt_class_get_field_from_name(klass, "_size");
        RtClass* arrayClass = rt_class_from_type(rt_field_get_type(items));
        *reinterpret_cast<RtObject**>(reinterpret_cast<uint8_t*>(list) + rt_field_get_offset(items)) =
            NewArray(rt_class_get_element_class(arrayClass), n, find);
        Store<int32_t>(reinterpret_cast<uint8_t*>(list) + rt_field_get_offset(size), int32_t(n.Size()));
        *reinterpret_cast<RtObject**>(at) = list;
        return;
    }
    // A field declared as plain object gives no class to check against, so the "object" key is
    // what marks the value as a reference.
    if (kind == Vantix::kElemObject && n.Value().is_object() && n.Has("object"))
    {
        *reinterpret_cast<RtObject**>(at) = AnyObjectReference(n, find);
        return;
    }
    // Must come before the nested case, which would look for the sides among the serialized
    // managed fields.
    if (classes.rectOffset != nullptr && klass == classes.rectOffset && n.Value().is_object())
    {
        StoreRectOffset(at, klass, n);
        return;
    }
    // Derived engine classes count too. Their fields hold references to existing objects, so an
    // object value here is a reference to look up and not a set of fields to fill.
    const bool engineObject = kind == Vantix::kElemClass && classes.object != nullptr && rt_class_is_subclass_of(klass, classes.object, 0);
    if (!engineObject && (kind == Vantix::kElemClass || kind == Vantix::kElemValueType) && n.Value().is_object())
    {
        StoreNested(at, klass, kind == Vantix::kElemValueType, n, find);
        return;
    }
    if (engineObject)
    {
        RtObject* value = nullptr;
        if (!n.Value().is_null())
        {
            if (!n.Value().is_object())
                n.Fail("expected a reference for a " + TypeName(klass) + " (such as {\"object\": \"Name\"}) or null");
            if (n.Has("component"))
            {
                value = AnyObjectReference(n, find);
                // The component was picked by name alone, so its class is compared with the
                // field's here. ReferenceFor does that check itself in the other branch.
                if (!rt_class_is_subclass_of(rt_object_get_class(value), klass, 1))
                    n.At("component").Fail("is not a " + TypeName(klass));
            }
            else
                value = ReferenceFor(*find(n), klass, n);
            // Tells the caller which native object this field now points to. A null reference
            // skips this, and an empty callback is allowed.
            if (s_Referenced != nullptr && *s_Referenced)
                if (Object* native = Scripting::GetCachedPtrFromWrapper(value))
                    (*s_Referenced)(native);
        }
        *reinterpret_cast<RtObject**>(at) = value;
        return;
    }
    // Reached when the kind has no way to be written or the JSON has the wrong shape for it, such
    // as a number for a nested class field.
    n.Fail("a field of type " + TypeName(klass) + " cannot be given a value in a source");
}
} // namespace

// Fields are written one after another, so when one fails the ones before it keep their new values
// and the rest are not tried.
std::string SetScriptFieldValues(CodeBehaviour& behaviour, const ComponentSource& source, const ScriptFieldReferenceFinder& find,
                                 const std::function<void(Object* referenced)>& referenced)
{
    // Clears the pointer on each way out, early returns and exceptions included, because it refers
    // to the caller's function and must not outlive this call.
    struct Scope
    {
        explicit Scope(const std::function<void(Object*)>* f) { s_Referenced = f; }
        ~Scope() { s_Referenced = nullptr; }
    } scope(&referenced);
    RtObject* instance = behaviour.GetInstance();
    RtClass* klass = behaviour.GetClass();
    // Having nothing to set, or no live instance to set it on, counts as success.
    if (source.fields.empty() || instance == nullptr || klass == nullptr)
        return std::string();
    const std::vector<std::string> serialized = SerializedFieldNames(klass);
    // A UI component's fields stand in its form itself; a script's under "fields".
    const std::string fieldsPath = source.kind == ComponentSource::kScript ? source.path + ".fields" : source.path;
    for (const ScriptFieldSource& f : source.fields)
    {
        // Each value is kept as JSON text in the source and parsed here. The node's path ends in
        // the field name, so errors point at the key the author wrote.
        const nlohmann::json value = nlohmann::json::parse(f.value);
        const SourceNode n(value, source.file, fieldsPath + "." + f.name);
        try
        {
            RtField* field = FieldForKey(klass, serialized, f.name);
            // A key of a nested settings value may stand at the top (a text's "fontSize").
            RtField* owner = nullptr;
            // Runs only if the class has no such field itself, so an own field wins over a nested
            // one. It ends at the first nested match, in serialized order.
            for (size_t i = 0; field == nullptr && i < serialized.size(); ++i)
            {
                RtField* candidate = rt_class_get_field_from_name(klass, serialized[i].c_str());
                RtClass* nested = candidate != nullptr ? rt_class_from_type(rt_field_get_type(candidate)) : nullptr;
                // Limits the search to fields that hold class objects from the component's own
                // namespace, and leaves out strings, which are class objects too but have no
                // settings inside.
                if (nested == nullptr || rt_type_get_type(rt_field_get_type(candidate)) != Vantix::kElemClass ||
                    std::string(rt_class_get_namespace(nested)) != rt_class_get_namespace(klass) || std::strcmp(rt_class_get_name(nested), "String") == 0)
                    continue;
                if (RtField* inner = FieldForKey(nested, SerializedFieldNames(nested), f.name))
                    owner = candidate, field = inner;
            }
            if (field == nullptr)
                n.Fail(TypeName(klass) + " has no serialized field of this name");
            if (owner != nullptr)
            {
                // Rebuilds the value as an object with one key so that StoreNested can place it:
                // "fontSize" with 14 becomes {"fontSize": 14}. The node gets the path without the
                // field name, because looking up the key adds it.
                const nlohmann::json wrapped = {{f.name, value}};
                // Passes the slot that holds the settings object, with valueType false, so an
                // empty slot gets a new object and an existing one keeps its other settings.
                StoreNested(reinterpret_cast<uint8_t*>(instance) + rt_field_get_offset(owner),
                            rt_class_from_type(rt_field_get_type(owner)), false, SourceNode(wrapped, source.file, fieldsPath), find);
                continue;
            }
            StoreValue(instance, field, n, find);
        }
        catch (const SourceError& e)
        {
            return e.text;
        }
    }
    return std::string();
}
