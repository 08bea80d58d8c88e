// The scene's shared asset references: the sprites and the label font and material of the
// collectible popup, and one asset of the game world. Placed once in a scene and found on first
// use; the references are read only.
#pragma once

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"

namespace Game
{
using Vantix::Ref;

struct SceneReferences : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SceneReferences);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, raysSprite);
    VANTIX_FIELD(Ref<TextKit::KitFontAsset>, labelFont);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, labelMaterial);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, iconSprite3);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, iconSprite1);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, iconSprite2);
    VANTIX_FIELD(Ref<ZavelEngine::Object>, worldAsset);

    // The scene's one instance, searched for on first use; InvalidOperationException when no
    // scene holds one.
    static Ref<SceneReferences> Get() { return LazyComponentSingleton<SceneReferences>::GetInstance(); }

    Ref<ZavelEngine::Sprite> GetRaysSprite() const { return raysSprite; }
    Ref<TextKit::KitFontAsset> GetLabelFont() const { return labelFont; }
    Ref<ZavelEngine::Material> GetLabelMaterial() const { return labelMaterial; }
    Ref<ZavelEngine::Sprite> GetIconSprite3() const { return iconSprite3; }
    Ref<ZavelEngine::Sprite> GetIconSprite1() const { return iconSprite1; }
    Ref<ZavelEngine::Sprite> GetIconSprite2() const { return iconSprite2; }
    Ref<ZavelEngine::Object> GetWorldAsset() const { return worldAsset; }
};
} // namespace Game
