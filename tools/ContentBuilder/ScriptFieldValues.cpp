#include "tools/ContentBuilder/ScriptFieldValues.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"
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
            i += size_t(args.childCount > 0 ? args.childCount : 0);
        }
    DestroySerializationCommandCache(cache);
    return names;
}

template<class T> void Store(uint8_t* at, T value) { std::memcpy(at, &value, sizeof(T)); }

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
    n.Fail("names " + std::string(wrapper != nullptr ? TypeName(rt_object_get_class(wrapper)) : "an object") +
           ", which is not a " + TypeName(fieldClass) + (dynamic_cast<GameObject*>(&target) ? " and has none" : ""));
}

void StoreValue(RtObject* instance, RtField* field, const SourceNode& n, const ScriptFieldReferenceFinder& find)
{
    const ScriptFieldClasses& classes = *GetScriptFieldClasses();
    uint8_t* at = reinterpret_cast<uint8_t*>(instance) + rt_field_get_offset(field);
    RtClass* klass = rt_class_from_type(rt_field_get_type(field));
    int kind = rt_type_get_type(rt_field_get_type(field));
    if (kind == Vantix::kElemValueType && rt_class_is_enum(klass))
        kind = rt_class_value_size(klass) == 8 ? Vantix::kElemI8 : Vantix::kElemI4;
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
        const std::string text = n.Value().is_null() ? std::string() : n.Text();
        *reinterpret_cast<RtObject**>(at) = n.Value().is_null() ? nullptr : reinterpret_cast<RtObject*>(rt_string_new(text.c_str()));
        return;
    }
    default: break;
    }
    // Engine value types: their floats in order.
    const std::pair<RtClass*, size_t> vectors[] = {{classes.vector2, 2}, {classes.vector3, 3}, {classes.vector4, 4},
                                                   {classes.quaternion, 4}, {classes.color, 4}};
    for (const auto& v : vectors)
        if (v.first != nullptr && klass == v.first)
        {
            if (!n.Value().is_array() || n.Value().size() != v.second)
                n.Fail("expected " + std::to_string(v.second) + " numbers for a " + TypeName(klass));
            for (size_t i = 0; i < v.second; ++i)
                Store<float>(at + i * sizeof(float), n.Item(i).Float());
            return;
        }
    if (kind == Vantix::kElemClass && classes.object != nullptr && rt_class_is_subclass_of(klass, classes.object, 0))
    {
        RtObject* value = nullptr;
        if (!n.Value().is_null())
        {
            if (!n.Value().is_object())
                n.Fail("expected a reference for a " + TypeName(klass) + " (such as {\"object\": \"Name\"}) or null");
            Object* target = find(n);
            value = ReferenceFor(*target, klass, n);
        }
        *reinterpret_cast<RtObject**>(at) = value;
        return;
    }
    n.Fail("a field of type " + TypeName(klass) + " cannot be given a value in a source");
}
} // namespace

std::string SetScriptFieldValues(CodeBehaviour& behaviour, const ComponentSource& source, const ScriptFieldReferenceFinder& find)
{
    RtObject* instance = behaviour.GetInstance();
    RtClass* klass = behaviour.GetClass();
    if (source.fields.empty() || instance == nullptr || klass == nullptr)
        return std::string();
    const std::vector<std::string> serialized = SerializedFieldNames(klass);
    const std::string fieldsPath = source.path + ".fields";
    for (const ScriptFieldSource& f : source.fields)
    {
        const nlohmann::json value = nlohmann::json::parse(f.value);
        const SourceNode n(value, source.file, fieldsPath + "." + f.name);
        try
        {
            bool known = false;
            for (const std::string& s : serialized)
                known = known || s == f.name;
            RtField* field = known ? rt_class_get_field_from_name(klass, f.name.c_str()) : nullptr;
            if (field == nullptr)
                n.Fail(TypeName(klass) + " has no serialized field of this name");
            StoreValue(instance, field, n, find);
        }
        catch (const SourceError& e)
        {
            return e.text;
        }
    }
    return std::string();
}
