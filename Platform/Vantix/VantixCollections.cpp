// Generic definitions, object equality and the non-generic collections.
#include "Platform/Vantix/VantixCollections.h"

#include "Platform/Vantix/VantixMetadata.h"

namespace Vantix
{
RtClass* ListDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "List`1", CoreClass(kCoreObject), false);
    return k;
}
RtClass* DictionaryDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "Dictionary`2", CoreClass(kCoreObject), false);
    return k;
}
RtClass* HashSetDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "HashSet`1", CoreClass(kCoreObject), false);
    return k;
}
RtClass* QueueDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "Queue`1", CoreClass(kCoreObject), false);
    return k;
}
RtClass* StackDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "Stack`1", CoreClass(kCoreObject), false);
    return k;
}

bool ObjectEquals(const RtObject* a, const RtObject* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->klass != b->klass)
        return false;
    if (a->klass == CoreClass(kCoreString))
        return String::Equals(reinterpret_cast<const String*>(a), reinterpret_cast<const String*>(b));
    if (a->klass->valueType)
        return ValueEquals(a->klass, reinterpret_cast<const char*>(a) + 16, reinterpret_cast<const char*>(b) + 16);
    return false;
}

int32_t ObjectHash(const RtObject* o)
{
    if (o == nullptr)
        return 0;
    if (o->klass == CoreClass(kCoreString))
        return reinterpret_cast<const String*>(o)->GetHashCode();
    if (o->klass->valueType)
        return ValueHash(o->klass, reinterpret_cast<const char*>(o) + 16);
    uintptr_t x = reinterpret_cast<uintptr_t>(o) >> 4;
    return static_cast<int32_t>(x ^ (x >> 32));
}

void ThrowCollectionModified()
{
    Throw<System::InvalidOperationException>("Collection was modified; enumeration operation may not execute.");
}
void ThrowKeyNotFound() { Throw<System::KeyNotFoundException>("The given key was not present in the dictionary."); }
void ThrowDuplicateKey() { Throw<System::ArgumentException>("An item with the same key has already been added."); }
} // namespace Vantix

namespace System::Collections
{
using namespace Vantix;

Generic::List<Ref<System::Object>>* ArrayList::List()
{
    if (_list.Get() == nullptr)
        _list = New<Generic::List<Ref<System::Object>>>();
    return _list.Get();
}
int32_t ArrayList::Add(Ref<System::Object> v)
{
    List()->Add(v);
    return List()->Count() - 1;
}
int32_t ArrayList::Count() { return List()->Count(); }

Generic::Dictionary<Ref<System::Object>, Ref<System::Object>>* Hashtable::Map()
{
    if (_map.Get() == nullptr)
        _map = New<Generic::Dictionary<Ref<System::Object>, Ref<System::Object>>>();
    return _map.Get();
}
Ref<System::Object> Hashtable::Get(Ref<System::Object> key)
{
    Ref<System::Object> v;
    Map()->TryGetValue(key, v);
    return v;
}
void Hashtable::Set(Ref<System::Object> key, Ref<System::Object> value) { Map()->Set(key, value); }
int32_t Hashtable::Count() { return Map()->Count(); }
} // namespace System::Collections

VANTIX_DEFINE(System::Collections::ArrayList, System::Object, "mscorlib.dll", "System.Collections", "ArrayList",
              Vantix::kTypePublic | Vantix::kTypeSerializable)
{
    b.Implements<System::Collections::IListTag>();
    VANTIX_METHOD(Add);
    b.Method<&VantixSelf::Count>("get_Count");
}
VANTIX_DEFINE(System::Collections::Hashtable, System::Object, "mscorlib.dll", "System.Collections", "Hashtable",
              Vantix::kTypePublic | Vantix::kTypeSerializable)
{
    b.Implements<System::Collections::IDictionaryTag>();
    b.Method<&VantixSelf::Get>("get_Item");
    b.Method<&VantixSelf::Set>("set_Item");
    b.Method<&VantixSelf::Count>("get_Count");
}
