// Small building blocks of the game's scenes: the developer console's text on a label, a touch
// filter that accepts a UI element's touches only inside its 2D collider, a relay that holds and
// releases a screen's refresh (from animation events), and the point conversion the world
// director hands out with its reward notices.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
using Vantix::Ref;

// A world point to a world point (the curved world's bend, for one).
using PointTransform = System::Delegate<ZavelEngine::Vector3(ZavelEngine::Vector3)>;

// Shows the developer console's text while the console is enabled; otherwise the label keeps
// what it had.
struct ConsoleTextLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConsoleTextLabel);
    VANTIX_FIELD(Ref<TextKit::KitText>, label);
    void Update();
};

// Accepts a touch only where the object's 2D collider is (a round button's transparent corners
// do not take touches). The UI system's raycasters ask it, as a hit filter, for every pointer test.
struct ColliderRaycastFilter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ColliderRaycastFilter);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IRaycastHitFilter);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, rect, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Collider2D>, shape, Vantix::kFieldNotSerialized);
    void Awake();
    // The raycasters' validity test for a screen point seen by the event camera.
    bool IsRaycastLocationValid(ZavelEngine::Vector2 screenPoint, Ref<ZavelEngine::Camera> eventCamera);
    bool IsHitAtPoint(ZavelEngine::Vector2 screenPoint, Ref<ZavelEngine::Camera> eventCamera) { return IsRaycastLocationValid(screenPoint, eventCamera); }
};

// A screen that can hold its per-frame refresh.
struct IScreenHold : System::Object
{
    VANTIX_INTERFACE(IScreenHold);
    VANTIX_ABSTRACT(void, SetHold, (bool held));
};

// Raises and lowers a screen's hold flag (animation events call these by name).
struct ScreenFlagRelay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScreenFlagRelay);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, target); // an IScreenHold
    void Raise() { target.As<IScreenHold>()->SetHold(true); }
    void Lower() { target.As<IScreenHold>()->SetHold(false); }
};
} // namespace Game
