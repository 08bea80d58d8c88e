/*
 * Shows and hides a screen without deactivating its root object. Show and Hide both go through
 * Apply, which switches the canvas group, the two behaviour lists and the extra object together,
 * while SetRootsShown picks this way or the plain active flag for each root of a scene.
 */
#include "Game/Flow/SceneRootView.h"

namespace Game
{
namespace
{
// A missing list and empty or destroyed entries are skipped, so a screen need not fill either
// list.
void Enable(const Vantix::ArrayRef<Vantix::Ref<ZavelEngine::Behaviour>>& list, bool on)
{
    if (list.Get() == nullptr)
        return;
    for (int32_t i = 0; i < list->Length(); ++i)
        if (ZavelEngine::Object::OperatorBool((*list)[i]))
            (*list)[i]->set_enabled(on);
}
} // namespace

void SceneRootView::Show() { Apply(true); }
void SceneRootView::Hide() { Apply(false); }

void SceneRootView::Apply(bool show)
{
    shown = show;
    // Looked up on first use and kept; a screen without a canvas group still switches the rest.
    if (!ZavelEngine::Object::OperatorBool(canvasGroup))
        canvasGroup = GetComponent<ZavelEngine::CanvasGroup>();
    if (ZavelEngine::Object::OperatorBool(canvasGroup))
    {
        canvasGroup->set_alpha(show ? 1.0f : 0.0f);
        // Alpha 0 alone would leave an invisible screen that still takes clicks.
        canvasGroup->set_interactable(show);
        canvasGroup->set_blocksRaycasts(show);
    }
    Enable(behaviours, show);
    Enable(effectBehaviours, show);
    if (ZavelEngine::Object::OperatorBool(extraObject))
        extraObject->SetActive(show);
}

void SceneRootView::SetRootsShown(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::GameObject>> roots, bool show)
{
    for (int32_t i = 0; roots.Get() != nullptr && i < roots->Length(); ++i)
    {
        Vantix::Ref<ZavelEngine::GameObject> root = (*roots)[i];
        if (!ZavelEngine::Object::OperatorBool(root))
            continue;
        Vantix::Ref<SceneRootView> view = root->GetComponent<SceneRootView>();
        if (ZavelEngine::Object::OperatorBool(view))
        {
            // The view is told even if it is already in that state, while a plain root is touched
            // only when its flag differs.
            if (show)
                view->Show();
            else
                view->Hide();
        }
        else if (root->get_activeSelf() != show)
            root->SetActive(show);
    }
}
} // namespace Game

VANTIX_DEFINE(Game::SceneRootView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SceneRootView", Vantix::kTypePublic)
{
    VANTIX_METHOD(Show);
    VANTIX_METHOD(Hide);
}
