// A particle effect inside a canvas: a masked UI graphic that rebuilds its mesh every frame from
// the live particles of the particle system on its object, one quad per particle (position, size,
// rotation, colour and texture-sheet frame), so the effect is masked, sorted and clipped with the
// UI. The system keeps simulating; its own renderer gets a replacement material.
#pragma once

#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"

namespace Game
{
using Vantix::Ref;

struct UIParticleGraphic : ZavelEngine::UI::MaskedGraphic
{
    VANTIX_OBJECT(UIParticleGraphic);
    VANTIX_FIELD(Ref<ZavelEngine::Texture>, texture);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, sprite);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, spaceTransform);
    VANTIX_FIELD(Ref<ZavelEngine::ParticleSystem>, particles);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::ParticleSystem_Particle>, buffer, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::UIVertex>, quad, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector4, uvRect, Vantix::kFieldNotSerialized); // left, bottom, right, top
    VANTIX_FIELD(ZavelEngine::ParticleSystem_TextureSheetAnimationModule, sheet, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, frameCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(ZavelEngine::Vector2, tileSize, Vantix::kFieldNotSerialized);

    static constexpr const char* kShaderName = "UI/Particles";
    static constexpr const char* kMainTextureProperty = "_MainTex";

    UIParticleGraphic();
    VANTIX_OVERRIDE(Ref<ZavelEngine::Texture>, GetMainTexture, ());
    VANTIX_OVERRIDE(void, Awake, ());
    VANTIX_OVERRIDE(void, OnPopulateMesh, (Ref<ZavelEngine::UI::VertexHelper> vh));
    void Update();
    // False (and the component disables itself in Awake) without a particle system.
    bool Initialise();
    void ReplaceRendererMaterial(Ref<ZavelEngine::Renderer> renderer);
};
} // namespace Game
