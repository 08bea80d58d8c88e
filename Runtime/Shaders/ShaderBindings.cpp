// The managed Shader and Material calls: each unwraps its arguments and calls the engine
// object's operation of the same name.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// A null managed string comes out as an empty one. A caller that must tell the two apart has to
// test for null before calling, as ShaderPropertyToID does.
std::string Text(RtObject* s) { return s != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)) : std::string(); }
// Scripts pass the same few name strings every frame: the last ones seen on this thread keep their
// id. An entry is taken only when its text matches too (after a collection, a string's memory may
// hold another string).
FastPropertyName Name(RtObject* s)
{
    // A null name is looked up as the empty text and skips the cache, since the code below reads
    // the string's own characters. ShaderPropertyToID treats null differently and answers -1.
    if (s == nullptr)
        return ShaderPropertyID("");
    struct Entry
    {
        // The address serves only as a key and is never followed, so it does no harm once the
        // string is gone. The text beside it is a copy of its own.
        const void* string = nullptr;
        std::u16string text;
        FastPropertyName id;
    };
    constexpr size_t kEntries = 8;
    // One table and one cursor for each thread, so neither the search nor the replacement needs a
    // lock.
    thread_local Entry s_Recent[kEntries];
    thread_local size_t s_Next = 0;
    auto* str = reinterpret_cast<RtString*>(s);
    // Views the managed string's UTF-16 characters in place: a hit costs no conversion to UTF-8
    // and no allocation.
    const std::u16string_view text(reinterpret_cast<const char16_t*>(rt_string_chars(str)), size_t(rt_string_length(str)));
    // Unused slots hold a null address and s is not null here, so they can't match. Two string
    // objects with equal text take a slot each, both with the same id.
    for (const Entry& e : s_Recent)
        if (e.string == s && e.text == text)
            return e.id;
    // Slots are replaced in turn, however recently they were hit: after slot 7 the cursor goes to
    // (7 + 1) % 8 = 0, so a ninth new string takes the place of the first.
    Entry& e = s_Recent[s_Next];
    s_Next = (s_Next + 1) % kEntries;
    e.string = s;
    e.text.assign(text);
    e.id = ShaderPropertyID(Text(s).c_str());
    return e.id;
}
// Dereferences the result without a test, so a missing material has to be dealt with inside
// ScriptingObjectToNative. Arguments that may be null go through NativeOf instead.
Material& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Material>(self); }
// Null stays null, so a getter with nothing to return gives the script a null reference rather
// than a wrapper around nothing.
RtObject* WrapperOf(Object* o) { return o != nullptr ? Scripting::GetOrCreateScriptingObject(o) : nullptr; }
// Gives null in three cases: no wrapper, a wrapper without a native object, and an object of
// another class. The class test has to come before the static_cast, which checks nothing itself;
// it also accepts classes derived from T.
template<class T> T* NativeOf(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    return o != nullptr && o->IsDerivedFrom(T::kClassID) ? static_cast<T*>(o) : nullptr;
}

// A null name has no id: -1. Any other text, the empty one included, is registered.
int32_t ShaderPropertyToID(RtObject* name)
{
    if (name == nullptr)
        return -1;
    // The bare index goes out to the script, which passes it back to the functions ending in ByID,
    // where Id wraps it again.
    return ShaderPropertyID(Text(name).c_str()).index;
}
void Shader_set_maximumLOD(RtObject* self, int32_t lod) { Scripting::ScriptingObjectToNative<Shader>(self)->SetMaximumLOD(lod); }
int32_t Shader_get_maximumLOD(RtObject* self) { return Scripting::ScriptingObjectToNative<Shader>(self)->GetMaximumLOD(); }
void Shader_set_globalMaximumLOD(int32_t lod) { Shader::SetGlobalMaximumLOD(lod); }
int32_t Shader_get_globalMaximumLOD() { return Shader::GetGlobalMaximumLOD(); }
// False for a shader on the default runtime and also for one that has no runtime yet, between load
// and activation.
int32_t Shader_get_isSupported(RtObject* self) { return Scripting::BoolResult(Scripting::ScriptingObjectToNative<Shader>(self)->IsSupported()); }

RtObject* Material_get_shader(RtObject* self) { return WrapperOf(Self(self).GetShader()); }
// Null, a destroyed shader or an object of another class reaches SetShader as null. Creating a
// material with such an argument raises an exception instead.
void Material_set_shader(RtObject* self, RtObject* shader) { Self(self).SetShader(NativeOf<Shader>(shader)); }
void Material_SetFloat(RtObject* self, RtObject* name, float value) { Self(self).SetFloat(Name(name), value); }
float Material_GetFloat(RtObject* self, RtObject* name) { return Self(self).GetFloat(Name(name)); }
int32_t Material_HasProperty(RtObject* self, RtObject* name) { return Scripting::BoolResult(Self(self).HasProperty(Name(name))); }
void Material_SetColor(RtObject* self, RtObject* name, const float* colour)
{
    // The colour arrives as a pointer to four floats, stored in the order given as x, y, z and w;
    // Material_GetColor writes them back in the same order.
    Self(self).SetColor(Name(name), Shaders::Vector4f{colour[0], colour[1], colour[2], colour[3]});
}
void Material_GetColor(RtObject* self, RtObject* name, float* out)
{
    const Shaders::Vector4f c = Self(self).GetColor(Name(name));
    out[0] = c.x, out[1] = c.y, out[2] = c.z, out[3] = c.w;
}
// The forms by property id (Shader.PropertyToID): -1, the id of no name, reaches nothing.
FastPropertyName Id(int32_t id)
{
    // Wraps the number without looking it up or checking it, so the callers below test for -1
    // themselves.
    FastPropertyName name;
    name.index = id;
    return name;
}
void Material_SetFloatByID(RtObject* self, int32_t id, float value)
{
    if (id != -1)
        Self(self).SetFloat(Id(id), value);
}
// With -1 the material isn't unwrapped at all, and the answer is 0.
float Material_GetFloatByID(RtObject* self, int32_t id) { return id != -1 ? Self(self).GetFloat(Id(id)) : 0.0f; }
// The test for -1 comes first and && stops there, so the id of no name answers false without a
// lookup.
int32_t Material_HasPropertyByID(RtObject* self, int32_t id) { return Scripting::BoolResult(id != -1 && Self(self).HasProperty(Id(id))); }
void Material_SetTextureByID(RtObject* self, int32_t id, RtObject* texture)
{
    // Only the id is filtered. A null texture, or an object that is no Texture, is still passed on
    // as null.
    if (id != -1)
        Self(self).SetTexture(Id(id), NativeOf<Texture>(texture));
}
// Vectors share the colours' storage: the values pass as they are.
void Material_SetVectorByID(RtObject* self, int32_t id, const float* v)
{
    if (id != -1)
        Self(self).SetColor(Id(id), Shaders::Vector4f{v[0], v[1], v[2], v[3]});
}
void Material_GetVectorByID(RtObject* self, int32_t id, float* out)
{
    // The result is written in either case: for -1 the caller's four floats become zero instead of
    // keeping what they held before.
    const Shaders::Vector4f v = id != -1 ? Self(self).GetColor(Id(id)) : Shaders::Vector4f{0, 0, 0, 0};
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w;
}
RtObject* Material_GetTextureByID(RtObject* self, int32_t id) { return id != -1 ? WrapperOf(Self(self).GetTexture(Id(id))) : nullptr; }
void Material_SetMatrixByID(RtObject* self, int32_t id, const float* matrix)
{
    if (id != -1)
        Self(self).SetMatrix(Id(id), matrix);
}
void Material_SetMatrix(RtObject* self, RtObject* name, const float* matrix) { Self(self).SetMatrix(Name(name), matrix); }
void Material_SetTexture(RtObject* self, RtObject* name, RtObject* texture) { Self(self).SetTexture(Name(name), NativeOf<Texture>(texture)); }
RtObject* Material_GetTexture(RtObject* self, RtObject* name) { return WrapperOf(Self(self).GetTexture(Name(name))); }
// The managed argument asks whether fallbacks are searched: the opposite of "active only".
RtObject* Material_GetTag(RtObject* self, RtObject* tag, int32_t searchFallbacks, RtObject* defaultValue)
{
    // The flag is inverted on the way: searchFallbacks true becomes false for "active only". A
    // null default value goes in as an empty string, so the script can't get its null back through
    // it.
    const std::string value = Self(self).GetTag(Text(tag), !Scripting::BoolArg(searchFallbacks), Text(defaultValue));
    return reinterpret_cast<RtObject*>(Scripting::NewString(value.c_str()));
}
void Material_Lerp(RtObject* self, RtObject* start, RtObject* end, float t)
{
    Material* from = NativeOf<Material>(start);
    Material* to = NativeOf<Material>(end);
    // Both ends are checked before the target is unwrapped or changed. The dereferences below rely
    // on RaiseNullException not returning.
    if (from == nullptr || to == nullptr)
        Scripting::RaiseNullException();
    Self(self).Lerp(*from, *to, t);
}
int32_t Material_get_passCount(RtObject* self) { return Self(self).GetPassCount(); }
int32_t Material_get_renderQueue(RtObject* self) { return Self(self).GetActualRenderQueue(); }
// Not the plain counterpart of the getter above: this sets the custom queue, while the getter asks
// for the actual one.
void Material_set_renderQueue(RtObject* self, int32_t queue) { Self(self).SetCustomRenderQueue(queue); }
void Material_Internal_CreateWithShader(RtObject* self, RtObject* shader)
{
    // The shader is unwrapped as a self is: null or destroyed raises an empty NullReferenceException.
    Shader* native = NativeOf<Shader>(shader);
    // Checked before anything is created, so a refused call leaves no native material behind.
    if (native == nullptr)
        Scripting::RaiseNullException();
    // The wrapper has no native object yet, which is why self isn't unwrapped here but connected
    // to the new material. If creation gives null, the wrapper stays unconnected.
    Material* m = Material::CreateMaterial(native, 0);
    if (m != nullptr)
        Scripting::ConnectWrapperToObject(self, m);
}
void Material_Internal_CreateWithMaterial(RtObject* self, RtObject* source)
{
    // The source is unwrapped as a self is: null or destroyed raises an empty NullReferenceException.
    Material* from = NativeOf<Material>(source);
    if (from == nullptr)
        Scripting::RaiseNullException();
    // As with a shader, the wrapper is connected only when a copy was really made.
    if (Material* m = Material::CreateMaterialCopy(*from, 0))
        Scripting::ConnectWrapperToObject(self, m);
}
// Global keywords and colours: what every pass sees unless its material says otherwise.
void Shader_EnableKeyword(RtObject* name) { Shaders::GetDefaultPassContext().keywords.Enable(ShaderKeywordMap::GetOrCreate(Text(name).c_str())); }
// Disabling a name not seen before registers it as well, so it takes one of the limited keyword
// numbers. With the table full, GetOrCreate hands on -1.
void Shader_DisableKeyword(RtObject* name) { Shaders::GetDefaultPassContext().keywords.Disable(ShaderKeywordMap::GetOrCreate(Text(name).c_str())); }
void Shader_INTERNAL_CALL_SetGlobalColor(int32_t nameID, const float* rgba)
{
    FastPropertyName name;
    name.index = nameID;
    // Written to the default pass context, not to a material, so one call reaches every pass that
    // reads its properties from there.
    Shaders::GetDefaultPassContext().properties.SetVector(name, Shaders::Vector4f{rgba[0], rgba[1], rgba[2], rgba[3]}, false);
}
void Material_EnableKeyword(RtObject* self, RtObject* name) { Self(self).EnableKeyword(Text(name)); }
void Material_DisableKeyword(RtObject* self, RtObject* name) { Self(self).DisableKeyword(Text(name)); }
RtObject* Material_get_shaderKeywords(RtObject* self)
{
    const std::vector<std::string> names = Self(self).GetShaderKeywords();
    // Looked up on the first call only and kept for the rest of the process; later calls reuse the
    // class pointer.
    static ScriptingClassPtr const s_String = Scripting::ClassFromName(Scripting::GetCoreLibraryImage(), "System", "String");
    ScriptingArrayPtr array = Scripting::NewArray(s_String, sizeof(void*), intptr_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        Scripting::SetArrayElementRef(array, i, reinterpret_cast<ScriptingObjectPtr>(Scripting::NewString(names[i].c_str())));
    return reinterpret_cast<RtObject*>(array);
}
void Material_set_shaderKeywords(RtObject* self, RtObject* keywords)
{
    std::vector<std::string> names;
    if (keywords != nullptr)
    {
        auto* array = reinterpret_cast<ScriptingArrayPtr>(keywords);
        // The length call does no null check of its own and depends on the test above. Null
        // elements are skipped: an array of "A", null and "B" gives two names.
        for (size_t i = 0; i < Scripting::GetArrayLengthNoCheck(array); ++i)
            if (RtObject* s = Scripting::GetArrayElementRef(array, i))
                names.push_back(Text(s));
    }
    // Outside the null test on purpose of the flow: a null array arrives here as an empty list,
    // just like an array without elements.
    Self(self).SetShaderKeywords(names);
}
} // namespace

// Ties each managed method name to its function above. The casts to const void* drop the parameter
// lists, so the compiler can't notice a mismatch: whoever changes a signature here must change the
// managed declaration with it, and a new function stays unreachable for scripts until it has a row
// in the table.
void RegisterShadersInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // The names with INTERNAL_CALL_ belong to functions that take colours, vectors or matrices
    // through a float pointer. The part after the colons need not equal the C++ name: SetFloatImpl
    // leads to Material_SetFloatByID.
    const Entry entries[] = {
        {"ZavelEngine.Shader::EnableKeyword", reinterpret_cast<const void*>(&Shader_EnableKeyword)},
        {"ZavelEngine.Shader::DisableKeyword", reinterpret_cast<const void*>(&Shader_DisableKeyword)},
        {"ZavelEngine.Shader::INTERNAL_CALL_SetGlobalColor", reinterpret_cast<const void*>(&Shader_INTERNAL_CALL_SetGlobalColor)},
        {"ZavelEngine.Shader::PropertyToID", reinterpret_cast<const void*>(&ShaderPropertyToID)},
        {"ZavelEngine.Shader::set_maximumLOD", reinterpret_cast<const void*>(&Shader_set_maximumLOD)},
        {"ZavelEngine.Shader::get_maximumLOD", reinterpret_cast<const void*>(&Shader_get_maximumLOD)},
        {"ZavelEngine.Shader::set_globalMaximumLOD", reinterpret_cast<const void*>(&Shader_set_globalMaximumLOD)},
        {"ZavelEngine.Shader::get_globalMaximumLOD", reinterpret_cast<const void*>(&Shader_get_globalMaximumLOD)},
        {"ZavelEngine.Shader::get_isSupported", reinterpret_cast<const void*>(&Shader_get_isSupported)},
        {"ZavelEngine.Material::get_shader", reinterpret_cast<const void*>(&Material_get_shader)},
        {"ZavelEngine.Material::set_shader", reinterpret_cast<const void*>(&Material_set_shader)},
        {"ZavelEngine.Material::INTERNAL_CALL_SetColor", reinterpret_cast<const void*>(&Material_SetColor)},
        {"ZavelEngine.Material::INTERNAL_CALL_GetColor", reinterpret_cast<const void*>(&Material_GetColor)},
        {"ZavelEngine.Material::SetTexture", reinterpret_cast<const void*>(&Material_SetTexture)},
        {"ZavelEngine.Material::GetTexture", reinterpret_cast<const void*>(&Material_GetTexture)},
        {"ZavelEngine.Material::INTERNAL_CALL_SetMatrix", reinterpret_cast<const void*>(&Material_SetMatrix)},
        {"ZavelEngine.Material::SetFloat", reinterpret_cast<const void*>(&Material_SetFloat)},
        {"ZavelEngine.Material::GetFloat", reinterpret_cast<const void*>(&Material_GetFloat)},
        {"ZavelEngine.Material::HasProperty", reinterpret_cast<const void*>(&Material_HasProperty)},
        {"ZavelEngine.Material::GetTag", reinterpret_cast<const void*>(&Material_GetTag)},
        {"ZavelEngine.Material::Lerp", reinterpret_cast<const void*>(&Material_Lerp)},
        {"ZavelEngine.Material::get_passCount", reinterpret_cast<const void*>(&Material_get_passCount)},
        {"ZavelEngine.Material::get_renderQueue", reinterpret_cast<const void*>(&Material_get_renderQueue)},
        {"ZavelEngine.Material::set_renderQueue", reinterpret_cast<const void*>(&Material_set_renderQueue)},
        {"ZavelEngine.Material::Internal_CreateWithShader", reinterpret_cast<const void*>(&Material_Internal_CreateWithShader)},
        {"ZavelEngine.Material::Internal_CreateWithMaterial", reinterpret_cast<const void*>(&Material_Internal_CreateWithMaterial)},
        {"ZavelEngine.Material::EnableKeyword", reinterpret_cast<const void*>(&Material_EnableKeyword)},
        {"ZavelEngine.Material::DisableKeyword", reinterpret_cast<const void*>(&Material_DisableKeyword)},
        {"ZavelEngine.Material::get_shaderKeywords", reinterpret_cast<const void*>(&Material_get_shaderKeywords)},
        {"ZavelEngine.Material::set_shaderKeywords", reinterpret_cast<const void*>(&Material_set_shaderKeywords)},
        // The forms by property id: names of their own (a registered name carries no parameter list).
        {"ZavelEngine.Material::SetFloatImpl", reinterpret_cast<const void*>(&Material_SetFloatByID)},
        {"ZavelEngine.Material::GetFloatImpl", reinterpret_cast<const void*>(&Material_GetFloatByID)},
        {"ZavelEngine.Material::HasPropertyImpl", reinterpret_cast<const void*>(&Material_HasPropertyByID)},
        {"ZavelEngine.Material::SetTextureImpl", reinterpret_cast<const void*>(&Material_SetTextureByID)},
        {"ZavelEngine.Material::GetTextureImpl", reinterpret_cast<const void*>(&Material_GetTextureByID)},
        {"ZavelEngine.Material::INTERNAL_CALL_SetMatrixImpl", reinterpret_cast<const void*>(&Material_SetMatrixByID)},
        {"ZavelEngine.Material::INTERNAL_CALL_SetVectorImpl", reinterpret_cast<const void*>(&Material_SetVectorByID)},
        {"ZavelEngine.Material::INTERNAL_CALL_GetVectorImpl", reinterpret_cast<const void*>(&Material_GetVectorByID)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
