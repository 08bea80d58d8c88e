/*
 * Lets animation curves drive a renderer's material slots and its per-renderer shader values. Two
 * bindings share the work: one swaps whole materials by reference, the other reads and writes
 * single floats. Each first parses a property path into a 32-bit attribute, then Bind turns that
 * attribute into a word kept in the curve target, and the get and set calls decode that word on
 * each use. Float attributes must pass through ResolveMaterialPropertyAttribute before they are
 * read or written, because parsing stores a name hash while the accessors expect a property index.
 */
#include "Runtime/Graphics/RendererAnimationBindings.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Also serves as the "already registered" flag for both bindings.
RendererAnimationBinding* s_SlotBinding = nullptr;
RendererMaterialAnimationBinding* s_PropertyBinding = nullptr;
RendererEmissionHook s_EmissionHook = nullptr;

// A float attribute packs three fields: bits 30-31 the kind, bits 28-29 the component, bits 0-27
// the name hash or, once resolved, the property index. For example, the top digit 5 (binary 0101)
// means colour, component 1, which is green.
const uint32_t kIdMask = 0x0FFFFFFFu;
const uint32_t kColorBit = 0x40000000u;
const uint32_t kFloatBit = 0x80000000u;
const char kSlotPrefix[] = "m_Materials.Array.data[";
const char kMaterialPrefix[] = "material.";

// Gives null for a null object or one that is not a Renderer, so callers test the result.
Renderer* AsRenderer(Object* object) { return dynamic_cast<Renderer*>(object); }
int Kind(uint32_t a) { return int(a >> 30); }     // 0 vector, 1 colour, 2 float, 3 none
int ComponentIndex(uint32_t a) { return int((a >> 28) & 3); }
float Pick(const Shaders::Vector4f& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w; }
FastPropertyName IdOf(uint32_t a)
{
    FastPropertyName n;
    n.index = int32_t(a & kIdMask);
    return n;
}
} // namespace

bool ParseRendererMaterialSlotPath(const std::string& path, bool isReference, uint32_t& attribute)
{
    // Accepts "m_Materials.Array.data[3]" and yields 3: strtol starts after the bracket and stops
    // at the closing one.
    if (path.find(']') == std::string::npos || path.compare(0, sizeof(kSlotPrefix) - 1, kSlotPrefix) != 0)
        return false;
    const long index = std::strtol(path.c_str() + path.find('[') + 1, nullptr, 10);
    if (index == -1 || !isReference)
        return false;
    attribute = uint32_t(index);
    return true;
}

bool ParseRendererMaterialPropertyPath(const std::string& path, bool isReference, uint32_t& attribute)
{
    if (isReference || path.compare(0, sizeof(kMaterialPrefix) - 1, kMaterialPrefix) != 0)
        return false;
    const std::string property = path.substr(sizeof(kMaterialPrefix) - 1);
    const size_t dot = property.find('.');
    if (dot == std::string::npos)
    {
        // The returned id is dropped, since the attribute carries the name's hash and the index is
        // looked up at bind time.
        ShaderPropertyID(property.c_str());
        attribute = (FastPropertyName::NameHash(property.c_str()) & kIdMask) | kFloatBit;
        return true;
    }
    const std::string name = property.substr(0, dot);
    const std::string suffix = property.substr(dot + 1);
    // The split is at the first dot, so "material._Color.g" gives "_Color" and "g", while a longer
    // suffix such as "x.y" is refused.
    if (suffix.size() != 1)
        return false;
    uint32_t bits;
    switch (suffix[0])
    {
        case 'r': bits = kColorBit; break;
        case 'g': bits = kColorBit | 0x10000000u; break;
        case 'b': bits = kColorBit | 0x20000000u; break;
        case 'a': bits = kColorBit | 0x30000000u; break;
        case 'x': bits = 0; break;
        case 'y': bits = 0x10000000u; break;
        case 'z': bits = 0x20000000u; break;
        case 'w': bits = 0x30000000u; break;
        default: return false;
    }
    ShaderPropertyID(name.c_str());
    attribute = (FastPropertyName::NameHash(name.c_str()) & kIdMask) | bits;
    return true;
}

// Replaces the low 28 bits, hash to index, and leaves the kind and component bits as they were.
uint32_t ResolveMaterialPropertyAttribute(uint32_t attribute)
{
    FastPropertyName found;
    FastPropertyName::FindByNameHash(found, attribute & kIdMask);
    return (uint32_t(found.index) & kIdMask) | (attribute & ~kIdMask);
}

// Looks in the drawn sheet first, so an override wins over the materials; otherwise the first
// material that has the property answers. Gives 0 when nothing has it or the kind is 3.
float GetRendererMaterialFloat(Renderer& r, uint32_t a)
{
    const int kind = Kind(a);
    const FastPropertyName id = IdOf(a);
    if (Shaders::ShaderPropertySheet* sheet = r.GetCustomProperties())
    {
        // Vectors and colours share one table in the sheet, so both kinds take the same lookup.
        if (kind <= 1)
        {
            const int pos = sheet->FindPosition(Shaders::kShaderPropVector, id);
            if (pos >= 0)
                return Pick(sheet->GetVectorAt(pos), ComponentIndex(a));
        }
        else if (kind == 2)
        {
            const int pos = sheet->FindPosition(Shaders::kShaderPropFloat, id);
            if (pos >= 0)
                return sheet->GetFloatAt(pos);
        }
    }
    for (int i = 0; i < r.GetMaterialCount(); ++i)
    {
        Material* m = r.GetMaterial(i);
        if (m == nullptr || kind == 3 || !m->HasProperty(id))
            continue;
        if (kind <= 1)
        {
            const Shaders::Vector4f v = m->GetColor(id);
            return Pick(v, ComponentIndex(a));
        }
        return m->GetFloat(id);
    }
    return 0.0f;
}

void SetRendererMaterialFloat(Renderer& r, uint32_t a, float value)
{
    const int kind = Kind(a);
    const FastPropertyName id = IdOf(a);
    // Animated values stay in the renderer's animated block (drawn over its own values).
    if (kind <= 1)
        r.SetAnimatedVectorComponent(id, ComponentIndex(a), value);
    else if (kind == 2)
        r.SetAnimatedFloat(id, value);
    else
        return;

    static const FastPropertyName s_Emission = ShaderPropertyID("_EmissionColor");
    // Fetched after the write, because the first animated value changes which sheet the renderer
    // draws with.
    const Shaders::ShaderPropertySheet* sheet = r.GetCustomProperties();
    // Only a write to component 2 (b or z) reports emission, so writing r, g, b and a in turn
    // calls the hook once, with all four components as the drawn sheet holds them at that moment.
    if (ComponentIndex(a) == 2 && kind <= 1 && id == s_Emission && r.GetLightmapIndex(1) != -1 && r.GetLightmapIndex(1) <= 0xFFFD &&
        s_EmissionHook && sheet != nullptr)
    {
        const int pos = sheet->FindPosition(Shaders::kShaderPropVector, s_Emission);
        if (pos >= 0)
        {
            const Shaders::Vector4f c = sheet->GetVectorAt(pos);
            s_EmissionHook(r, c.x, c.y, c.z, c.w);
        }
    }
}

// Null turns the emission callback off.
void SetRendererEmissionHook(RendererEmissionHook hook) { s_EmissionHook = hook; }

void RendererAnimationBinding::SetObjectReferenceValue(const CurveTarget& target, int32_t instanceID) const
{
    Renderer* r = AsRenderer(target.object);
    // The target word is the slot number stored by Bind, not an address. It is checked against the
    // count on each call because the material list can change size after binding, and SetMaterial
    // itself does not check the index.
    const intptr_t index = reinterpret_cast<intptr_t>(target.target);
    if (r && index >= 0 && index < r->GetMaterialCount())
        r->SetMaterial(instanceID, int(index));
}

int32_t RendererAnimationBinding::GetObjectReferenceValue(const CurveTarget& target) const
{
    Renderer* r = AsRenderer(target.object);
    const intptr_t index = reinterpret_cast<intptr_t>(target.target);
    // 0 stands for no renderer or a slot outside the list.
    return r && index >= 0 && index < r->GetMaterialCount() ? r->GetMaterialID(int(index)) : 0;
}

bool RendererAnimationBinding::ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const
{
    uint32_t a;
    if (!ParseRendererMaterialSlotPath(attribute, isObjectReference, a))
        return false;
    binding.attribute = a;
    return true;
}

int32_t RendererAnimationBinding::Bind(Component&, const GenericBinding& binding, intptr_t& targetWord) const
{
    // The slot is stored without a range check; the get and set calls do that.
    targetWord = intptr_t(binding.attribute);
    return kMaterialClassIDForBinding;
}

float RendererMaterialAnimationBinding::GetFloatValue(const CurveTarget& target) const
{
    Renderer* r = AsRenderer(target.object);
    return r ? GetRendererMaterialFloat(*r, uint32_t(reinterpret_cast<uintptr_t>(target.target))) : 0.0f;
}

void RendererMaterialAnimationBinding::SetFloatValue(const CurveTarget& target, float value) const
{
    if (Renderer* r = AsRenderer(target.object))
        SetRendererMaterialFloat(*r, uint32_t(reinterpret_cast<uintptr_t>(target.target)), value);
}

bool RendererMaterialAnimationBinding::ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const
{
    uint32_t a;
    if (!ParseRendererMaterialPropertyPath(attribute, isObjectReference, a))
        return false;
    binding.attribute = a;
    return true;
}

int32_t RendererMaterialAnimationBinding::Bind(Component&, const GenericBinding& binding, intptr_t& targetWord) const
{
    // Resolving once here spares a hash lookup on each sample; the accessors cast the word back to
    // the same 32 bits.
    targetWord = intptr_t(uintptr_t(ResolveMaterialPropertyAttribute(binding.attribute)));
    return kBindTypeFloat;
}

void RegisterRendererAnimationBindings()
{
    IAnimation* animation = GetIAnimation();
    // Does nothing without an animation module or when the bindings already exist, so repeated
    // calls are harmless.
    if (animation == nullptr || s_SlotBinding != nullptr)
        return;
    // The module gets plain pointers; the objects are deleted by CleanupRendererAnimationBindings.
    s_SlotBinding = new RendererAnimationBinding();
    s_PropertyBinding = new RendererMaterialAnimationBinding();
    animation->RegisterAnimationBinding(Renderer::kClassID, kRendererMaterialSlotBinding, s_SlotBinding);
    animation->RegisterAnimationBinding(Renderer::kClassID, kRendererMaterialPropertyBinding, s_PropertyBinding);
}

void CleanupRendererAnimationBindings()
{
    delete s_SlotBinding;
    delete s_PropertyBinding;
    // Clearing the pointers makes a second cleanup harmless and lets
    // RegisterRendererAnimationBindings create the bindings anew.
    s_SlotBinding = nullptr;
    s_PropertyBinding = nullptr;
}
