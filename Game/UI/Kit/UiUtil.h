// Panel switching through canvas groups, graphic fades and list clearing for the game's screens.
// A hidden panel stays active (its scripts keep running) but is invisible and lets touches pass.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace ZavelEngine
{
struct CanvasGroup;
namespace UI::inline Drawing
{
struct Graphic;
}
} // namespace ZavelEngine

namespace Game
{
using Vantix::Ref;

struct UiUtil : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(UiUtil);

    // Alpha 1; with `interactive` also blocks raycasts and takes input again, else leaves those
    // two as they are (another piece of code owns them). A null group raises NullReferenceException.
    static void ShowCanvasGroup(Ref<ZavelEngine::CanvasGroup> group, bool interactive);
    static void HideCanvasGroup(Ref<ZavelEngine::CanvasGroup> group);
    // Keeps red, green and blue; the colour is written only when it changes.
    static void SetGraphicAlpha(Ref<ZavelEngine::UI::Graphic> graphic, float alpha);
    static void SetGraphicOpaque(Ref<ZavelEngine::UI::Graphic> graphic) { SetGraphicAlpha(graphic, 1.0f); }
    // Destroys every child's object from the last to the first, then detaches them all, so a list
    // rebuilt in the same frame starts from an empty parent. Null or destroyed: nothing.
    static void DestroyChildren(Ref<ZavelEngine::GameObject> parent);
};
} // namespace Game
