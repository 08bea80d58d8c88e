// The sprite module's entries in the engine's start-up lists: the Sprite and SpriteRenderer
// classes, and the RectTransform hook that sizes a rect transform from its sprite renderer.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Sprites/Sprite.h"
#include "Runtime/Sprites/SpriteRenderer.h"
#include "Runtime/Textures/Texture.h"

// Defined beside SetRectTransformHooks: the hooks other modules installed, kept when ours joins.
const RectTransformHooks& GetRectTransformHooks();

void QueueSpritesClassRegistrations()
{
    ClassRegistry::QueueRegistration(Sprite::kClassID, &Sprite::RegisterClass, nullptr, nullptr, nullptr);
}

// The renderer base class is queued by its own list (queueing it twice is an error).
void QueueSpriteRendererClassRegistrations()
{
    ClassRegistry::QueueRegistration(SpriteRenderer::kClassID, &SpriteRenderer::RegisterClass, &SpriteRenderer::InitializeClass, nullptr,
                                     &SpriteRenderer::CleanupClass);
}

namespace
{
bool SpriteRendererSprite(Component* component, float& rectWidth, float& rectHeight, float& pixelsPerUnit, float& boundsMinX,
                          float& boundsMinY)
{
    auto* renderer = dynamic_cast<SpriteRenderer*>(component);
    Sprite* sprite = renderer ? renderer->GetSprite() : nullptr;
    if (sprite == nullptr)
        return false;
    rectWidth = sprite->GetRect().width;
    rectHeight = sprite->GetRect().height;
    pixelsPerUnit = sprite->GetPixelsToUnits();
    Vector3f centre, extents;
    sprite->GetBounds(Vector2f(0, 0), false, false, centre, extents);
    boundsMinX = centre.x - extents.x;
    boundsMinY = centre.y - extents.y;
    return true;
}

void InitializeSprites()
{
    RectTransformHooks hooks = GetRectTransformHooks();
    hooks.getSpriteRendererSprite = &SpriteRendererSprite;
    SetRectTransformHooks(hooks);
    SetTexturesReloadedCallback(&Sprite::RefreshAllUVs);
}

// Every module takes one entry in each start-up list.
void SpritesSecondCallback() {}

void CleanupSprites()
{
    RectTransformHooks hooks = GetRectTransformHooks();
    if (hooks.getSpriteRendererSprite == &SpriteRendererSprite)
        hooks.getSpriteRendererSprite = nullptr;
    SetRectTransformHooks(hooks);
    if (GetTexturesReloadedCallback() == &Sprite::RefreshAllUVs)
        SetTexturesReloadedCallback(nullptr);
}
} // namespace

void RegisterSpritesModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InitializeSprites);
    callbacks.second.Register(&SpritesSecondCallback);
    callbacks.cleanup.Register(&CleanupSprites);
}

// Test support: the same steps the engine's start-up and shutdown run.
void InitializeSpritesModuleForTests() { InitializeSprites(); }
void CleanupSpritesModuleForTests() { CleanupSprites(); }
