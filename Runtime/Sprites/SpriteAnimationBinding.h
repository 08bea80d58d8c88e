// Animation clips swap a sprite renderer's sprite through an object-reference curve on
// "m_Sprite". Registered with the animation module when there is one; cleanup frees it.
#pragma once

#include <string>

#include "Runtime/Animation/AnimationBindingCache.h"

enum
{
    kSpriteRendererSpriteBinding = 23,
};

class SpriteRendererAnimationBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const CurveTarget&) const override { return 0.0f; }
    void SetFloatValue(const CurveTarget&, float) const override {}
    void SetObjectReferenceValue(const CurveTarget& target, int32_t instanceID) const override;
    int32_t GetObjectReferenceValue(const CurveTarget& target) const override;
    bool ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const override;
    int32_t Bind(Component& component, const GenericBinding& binding, intptr_t& targetWord) const override;
};

void RegisterSpriteAnimationBinding();
void CleanupSpriteAnimationBinding();
