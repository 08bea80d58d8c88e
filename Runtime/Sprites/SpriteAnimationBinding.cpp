#include "Runtime/Sprites/SpriteAnimationBinding.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Sprites/SpriteRenderer.h"

namespace
{
SpriteRendererAnimationBinding* s_Binding = nullptr;

SpriteRenderer* RendererOf(const CurveTarget& target) { return dynamic_cast<SpriteRenderer*>(target.object); }
} // namespace

void SpriteRendererAnimationBinding::SetObjectReferenceValue(const CurveTarget& target, int32_t instanceID) const
{
    if (SpriteRenderer* r = RendererOf(target))
        r->SetSprite(instanceID);
}

int32_t SpriteRendererAnimationBinding::GetObjectReferenceValue(const CurveTarget& target) const
{
    SpriteRenderer* r = RendererOf(target);
    return r ? r->GetSpriteID() : 0;
}

bool SpriteRendererAnimationBinding::ParseAttribute(const std::string& attribute, bool isObjectReference, GenericBinding& binding) const
{
    if (!isObjectReference || attribute != "m_Sprite")
        return false;
    binding.attribute = 0;
    return true;
}

int32_t SpriteRendererAnimationBinding::Bind(Component&, const GenericBinding&, intptr_t& targetWord) const
{
    targetWord = 0;
    return Sprite::kClassID;
}

void RegisterSpriteAnimationBinding()
{
    IAnimation* animation = GetIAnimation();
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = new SpriteRendererAnimationBinding();
    animation->RegisterAnimationBinding(SpriteRenderer::kClassID, kSpriteRendererSpriteBinding, s_Binding);
}

void CleanupSpriteAnimationBinding()
{
    delete s_Binding;
    s_Binding = nullptr;
}
