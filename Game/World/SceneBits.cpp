/*
 * Copies the developer console's log onto a label every frame while the console is enabled, and
 * answers pointer tests by turning the screen point into a world point and testing that against a
 * 2D collider. Awake looks up the two components the pointer test reads, so it has to run first;
 * until then both are null and a touch is refused.
 */
#include "Game/World/SceneBits.h"

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

namespace Game
{
namespace ZE = ZavelEngine;

void ConsoleTextLabel::Update()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    if (console.Get() != nullptr && console->isEnabled && ZE::Object::OperatorBool(label))
        label->SetText(console->GetLogText());
}

void ColliderRaycastFilter::Awake()
{
    shape = GetComponent<ZE::Collider2D>();
    // The cast gives null for a plain transform, and the pointer test then refuses every point.
    rect = get_transform().TryAs<ZE::RectTransform>();
}

bool ColliderRaycastFilter::IsRaycastLocationValid(ZE::Vector2 screenPoint, Ref<ZE::Camera> eventCamera)
{
    ZE::Vector3 world;
    if (!ZE::Object::OperatorBool(rect) || !ZE::RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, screenPoint, eventCamera, world))
        return false;
    // The collider test works in world x and y, so z is dropped.
    return ZE::Object::OperatorBool(shape) && shape->OverlapPoint(ZE::Vector2(world.x, world.y));
}
} // namespace Game

VANTIX_DEFINE(Game::ConsoleTextLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConsoleTextLabel", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::ColliderRaycastFilter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ColliderRaycastFilter", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(IsRaycastLocationValid);
}
VANTIX_DEFINE_INTERFACE(Game::IScreenHold, "Assembly-CSharp.dll", "Game", "IScreenHold") {}
VANTIX_DEFINE(Game::ScreenFlagRelay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScreenFlagRelay", Vantix::kTypePublic)
{
    VANTIX_METHOD(Raise);
    VANTIX_METHOD(Lower);
}
