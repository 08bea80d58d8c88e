/*
 * Lets animation curves read and write twelve light settings through one shared binding object.
 * Bind matches a curve's attribute hash against the hashes of the known property names and stores
 * that hash in the curve's target word. GetFloatValue and SetFloatValue turn the word back into a
 * property index on each call, and writes go through whichever light methods that property needs.
 * The object is registered with the animation module on creation and has to be unregistered before
 * it is freed.
 */
#include "Runtime/Lighting/LightPropertyBinding.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Lighting/Light.h"

namespace
{
// The values index kPropertyNames and m_Hashes, so the order must match the name table. The four
// colour entries must stay consecutive in r, g, b, a order because SetFloatValue subtracts kColorR
// to find the channel.
enum LightProperty
{
    kColorR, kColorG, kColorB, kColorA, kCookieSize, kDrawHalo, kIntensity, kRange,
    kShadowStrength, kShadowBias, kShadowNormalBias, kSpotAngle, kLightPropertyCount
};

const char* const kPropertyNames[kLightPropertyCount] = {
    "m_Color.r", "m_Color.g", "m_Color.b", "m_Color.a", "m_CookieSize", "m_DrawHalo", "m_Intensity", "m_Range",
    "m_Shadows.m_Strength", "m_Shadows.m_Bias", "m_Shadows.m_NormalBias", "m_SpotAngle",
};

class LightPropertyBinding final : public IAnimationBinding
{
public:
    LightPropertyBinding()
    {
        // Names are hashed once here, with the same function ParseAttribute uses, so later
        // matching compares integers.
        for (int i = 0; i < kLightPropertyCount; ++i)
            m_Hashes[i] = korvath::ComputeNameId(kPropertyNames[i]);
    }

    float GetFloatValue(const CurveTarget& target) const override
    {
        // A missing target or an object that is not a light reads as 0, as does an unknown
        // property.
        Light* light = Target(target);
        if (!light)
            return 0.0f;
        const SharedLightData& d = light->GetLightData();
        switch (IndexOf(target))
        {
            case kColorR: return d.m_Color.r;
            case kColorG: return d.m_Color.g;
            case kColorB: return d.m_Color.b;
            case kColorA: return d.m_Color.a;
            case kCookieSize: return d.m_CookieSize;
            case kDrawHalo: return d.m_DrawHalo ? 1.0f : 0.0f;
            case kIntensity: return d.m_Intensity;
            case kRange: return d.m_Range;
            case kShadowStrength: return d.m_Shadows.m_Strength;
            case kShadowBias: return d.m_Shadows.m_Bias;
            case kShadowNormalBias: return d.m_Shadows.m_NormalBias;
            case kSpotAngle: return d.m_SpotAngle;
            default: return 0.0f;
        }
    }

    void SetFloatValue(const CurveTarget& target, float value) const override
    {
        Light* light = Target(target);
        if (!light)
            return;
        const int index = IndexOf(target);
        switch (index)
        {
            case kColorR:
            case kColorG:
            case kColorB:
            case kColorA:
            {
                // One curve drives one channel, so the colour is copied, changed in that channel
                // and set whole, which keeps the other three. For kColorB the offset is 2, which
                // reaches c.b; this relies on the four floats lying side by side.
                ColorRGBAf c = light->GetLightData().m_Color;
                (&c.r)[index - kColorR] = value;
                light->SetColor(c);
                break;
            }
            case kCookieSize:
            case kSpotAngle:
            {
                // These are written straight into the block, so the consistency check has to
                // follow, and it runs before Precalc so that Precalc sees the checked value.
                SharedLightData& d = light->GetWritableLightData();
                (index == kCookieSize ? d.m_CookieSize : d.m_SpotAngle) = value;
                light->CheckConsistency();
                light->Precalc();
                break;
            }
            case kDrawHalo:
                // Curves carry floats, so any value other than 0 switches the halo on, including
                // an interpolated 0.5.
                light->GetWritableLightData().m_DrawHalo = value != 0.0f;
                light->SetupHalo();
                break;
            case kIntensity:
                light->SetIntensity(value);
                break;
            case kRange:
                light->SetRange(value);
                break;
            // Stored as animated: the light's own consistency check clamps them later.
            case kShadowStrength: light->GetWritableLightData().m_Shadows.m_Strength = value; break;
            case kShadowBias: light->GetWritableLightData().m_Shadows.m_Bias = value; break;
            case kShadowNormalBias: light->GetWritableLightData().m_Shadows.m_NormalBias = value; break;
            default: break;
        }
    }

    // Bind refuses object-reference curves, so these two have nothing to do.
    void SetObjectReferenceValue(const CurveTarget&, int32_t) const override {}
    int32_t GetObjectReferenceValue(const CurveTarget&) const override { return 0; }

    bool ParseAttribute(const std::string& attribute, bool, GenericBinding& binding) const override
    {
        // The hash is written to the binding even when the attribute is unknown and false is
        // returned.
        binding.attribute = korvath::ComputeNameId(attribute.data(), attribute.size());
        return IndexOfHash(binding.attribute) >= 0;
    }

    int32_t Bind(Component& component, const GenericBinding& binding, intptr_t& targetWord) const override
    {
        if (binding.isPPtrCurve)
            return kBindFailed;
        const int index = IndexOfHash(binding.attribute);
        if (index < 0)
            return kBindFailed;
        // The word holds the name hash, not the index. IndexOf casts it back to 32 bits and
        // searches again, so the two casts must stay in step.
        targetWord = intptr_t(binding.attribute);
        // The halo switch is reported as a bool although its value still travels as a float.
        return index == kDrawHalo ? kBindTypeBool : kBindTypeFloat;
    }

private:
    static Light* Target(const CurveTarget& target) { return target.object ? dynamic_cast<Light*>(target.object) : nullptr; }
    // A linear search over the twelve hashes; -1 means the property is not one of them.
    int IndexOfHash(uint32_t hash) const
    {
        for (int i = 0; i < kLightPropertyCount; ++i)
            if (m_Hashes[i] == hash)
                return i;
        return -1;
    }
    int IndexOf(const CurveTarget& target) const { return IndexOfHash(uint32_t(uintptr_t(target.target))); }

    uint32_t m_Hashes[kLightPropertyCount];
};

// Main thread: created by the light class's set-up, freed by its clean-up.
LightPropertyBinding* s_Binding = nullptr;
} // namespace

void CreateLightPropertyBinding()
{
    IAnimation* animation = GetIAnimation();
    // Without an animation module nothing is created, and a repeated call keeps the existing
    // object.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    // Built in place in memory from the kMemAnimation label, so DestroyLightPropertyBinding must
    // run the destructor by hand and free with the same label.
    s_Binding = new (ZAVEL_MALLOC(kMemAnimation, sizeof(LightPropertyBinding))) LightPropertyBinding();
    animation->RegisterAnimationBinding(Light::kClassID, kLightBindingCustomKind, s_Binding);
}

void DestroyLightPropertyBinding()
{
    if (s_Binding == nullptr)
        return;
    // The registration is cleared first so that the module is not left pointing at freed memory.
    // If the module is already gone, the object is still freed.
    if (IAnimation* animation = GetIAnimation())
        animation->RegisterAnimationBinding(Light::kClassID, kLightBindingCustomKind, nullptr);
    s_Binding->~LightPropertyBinding();
    ZAVEL_FREE(kMemAnimation, s_Binding);
    // Resetting the pointer makes a second destroy harmless and lets the binding be created again.
    s_Binding = nullptr;
}

// Null before creation and after destruction; the caller does not own the result.
const IAnimationBinding* GetLightPropertyBinding()
{
    return s_Binding;
}
