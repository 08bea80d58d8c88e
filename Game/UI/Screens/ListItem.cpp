/*
 * Caches a list item's rect transform on first request and registers the abstract base type with
 * its Id property, so derived rows share one lookup and one identity.
 */
#include "Game/UI/Screens/ListItem.h"

#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
Ref<ZavelEngine::RectTransform> ListItem::GetRectTransform()
{
    if (!ZavelEngine::Object::OperatorBool(cachedRectTransform))
        cachedRectTransform = get_gameObject()->get_transform().As<ZavelEngine::RectTransform>();
    return cachedRectTransform;
}
} // namespace Game

VANTIX_DEFINE(Game::ListItem, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ListItem", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(Id);
}
