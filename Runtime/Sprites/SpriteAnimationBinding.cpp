/*
 * Connects the animation module to sprite renderers through one shared binding object.
 * ParseAttribute and Bind settle what a curve drives, and the object-reference getter and setter
 * then pass instance ids to and from the renderer.
 */
#include "Runtime/Sprites/SpriteAnimationBinding.h"

#include <new>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Sprites/SpriteRenderer.h"

namespace
{
// Non-null exactly while the binding is registered; this guards against registering or freeing
// twice.
SpriteRendererAnimationBinding* s_Binding = nullptr;

// Gives null for a null target or another class, which both callers test for.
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

// targetWord is unused here, as the accessors work from target.object alone. The returned class is
// that of the referenced object, not of the renderer.
int32_t SpriteRendererAnimationBinding::Bind(Component&, const GenericBinding&, intptr_t& targetWord) const
{
    targetWord = 0;
    return Sprite::kClassID;
}

void RegisterSpriteAnimationBinding()
{
    IAnimation* animation = GetIAnimation();
    // Without a module nothing is allocated, so a later call can still register.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    void* memory = MemAlloc(sizeof(SpriteRendererAnimationBinding), 16, kMemAnimation, 0, __FILE__, __LINE__);
    s_Binding = new (memory) SpriteRendererAnimationBinding();
    animation->RegisterAnimationBinding(SpriteRenderer::kClassID, kSpriteRendererSpriteBinding, s_Binding);
}

void CleanupSpriteAnimationBinding()
{
    if (s_Binding == nullptr)
        return;
    // Withdrawn first, so that a module outliving the class never calls the freed binding.
    if (IAnimation* animation = GetIAnimation())
        animation->RegisterAnimationBinding(SpriteRenderer::kClassID, kSpriteRendererSpriteBinding, nullptr);
    // The object was placed in MemAlloc memory, so it is destroyed by hand and freed under the
    // same label.
    s_Binding->~SpriteRendererAnimationBinding();
    MemFree(s_Binding, kMemAnimation);
    s_Binding = nullptr;
}
