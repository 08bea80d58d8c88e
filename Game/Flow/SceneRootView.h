// A screen scene's root: a cached screen is hidden and shown again through it instead of
// deactivating the whole root, so its objects keep their state and wake without re-initialising.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
struct SceneRootView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SceneRootView);
    VANTIX_FIELD(bool, shown) = true;
    // Behaviours that run only while the screen shows (two lists: the screen's own and its effects').
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Behaviour>>, behaviours);
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Behaviour>>, effectBehaviours);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, extraObject);
    // The screen's canvas group; the one on the root's own object when none is set.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CanvasGroup>, canvasGroup);

    void Show();
    void Hide();
    bool IsShown() const { return shown; }

    // Shows or hides a scene's roots: a root with a view through it, any other root by its
    // active flag.
    static void SetRootsShown(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::GameObject>> roots, bool show);

private:
    void Apply(bool show);
};
} // namespace Game
