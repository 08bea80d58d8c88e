/*
 * Stateless helpers that show, hide, fade or empty UI objects.
 */
#include "Game/UI/Kit/UiUtil.h"

#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"

namespace Game
{
using ZavelEngine::Object;

void UiUtil::ShowCanvasGroup(Ref<ZavelEngine::CanvasGroup> group, bool interactive)
{
    group->set_alpha(1.0f);
    // A false flag leaves the two input settings as they are rather than clearing them.
    if (interactive)
    {
        group->set_blocksRaycasts(true);
        group->set_interactable(true);
    }
}

void UiUtil::HideCanvasGroup(Ref<ZavelEngine::CanvasGroup> group)
{
    group->set_alpha(0.0f);
    group->set_blocksRaycasts(false);
    group->set_interactable(false);
}

void UiUtil::SetGraphicAlpha(Ref<ZavelEngine::UI::Graphic> graphic, float alpha)
{
    ZavelEngine::Color c = graphic->GetColor();
    // An unchanged alpha returns early, so the colour is not set for nothing.
    if (c.a == alpha)
        return;
    c.a = alpha;
    graphic->SetColor(c);
}

void UiUtil::DestroyChildren(Ref<ZavelEngine::GameObject> parent)
{
    if (!Object::OperatorBool(parent))
        return;
    // Going backwards keeps the remaining indices valid if a child leaves the list.
    for (int32_t i = parent->get_transform()->get_childCount() - 1; i >= 0; --i)
        Object::Destroy(parent->get_transform()->GetChild(i)->get_gameObject());
    // Detaching leaves the parent without children on return, whenever Destroy takes effect.
    parent->get_transform()->DetachChildren();
}
} // namespace Game

VANTIX_DEFINE(Game::UiUtil, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "UiUtil", Vantix::kTypePublic) {}
