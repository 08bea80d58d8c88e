// Showing and hiding a panel through its canvas group: a hidden panel stays active (its scripts
// keep running) but is invisible and lets touches pass through.
#pragma once

#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixException.h"

namespace Game::CanvasGroups
{
// Alpha 1; with `interactive` also blocks raycasts and takes input. A null group raises
// NullReferenceException.
inline void Show(Vantix::Ref<ZavelEngine::CanvasGroup> group, bool interactive)
{
    Vantix::CheckNotNull(group.Get());
    group->set_alpha(1.0f);
    if (interactive)
    {
        group->set_blocksRaycasts(true);
        group->set_interactable(true);
    }
}

inline void Hide(Vantix::Ref<ZavelEngine::CanvasGroup> group)
{
    Vantix::CheckNotNull(group.Get());
    group->set_alpha(0.0f);
    group->set_blocksRaycasts(false);
    group->set_interactable(false);
}
} // namespace Game::CanvasGroups
