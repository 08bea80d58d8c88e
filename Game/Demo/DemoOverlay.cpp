/*
 * Start connects the button and the slider to the two handlers, which then run on UI events and
 * pass the change on to the filter or the taxi. The four references may each be null: an absent
 * control is not connected, and a missing target is skipped while the log line is still written.
 */
#include "Game/Demo/DemoOverlay.h"

#include "Game/Demo/DemoConstants.h"
#include "Game/Demo/SoftFocus.h"
#include "Game/Demo/TaxiDemo.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Platform/Vantix/VantixFormat.h"

namespace ZE = ZavelEngine;

namespace Game
{
void DemoOverlay::Start()
{
    if (filterButton != nullptr)
        filterButton->GetClickEvent()->AddListener(System::Delegate<void()>::Bind<&DemoOverlay::ToggleFilter>(Vantix::Ref<DemoOverlay>(this)));
    if (speedSlider != nullptr)
    {
        // The slider takes the taxi's current speed before the listener is added, so this first
        // value does not come back through SetTaxiSpeed and log a change.
        if (taxi != nullptr)
            speedSlider->ApplyValueWith(taxi->speed, false);
        speedSlider->GetValueChangedEvent()->AddListener(
            System::Delegate<void(float)>::Bind<&DemoOverlay::SetTaxiSpeed>(Vantix::Ref<DemoOverlay>(this)));
    }
}

void DemoOverlay::ToggleFilter()
{
    // The new state is the opposite of the filter's current one; without a filter it is false, and
    // "off" is logged.
    const bool on = filter != nullptr && !filter->get_enabled();
    if (filter != nullptr)
        filter->set_enabled(on);
    ZE::Debug::Log(Vantix::Format("{0} {1}", DemoConstants::kOverlayPrefix, on ? DemoConstants::kFilterOn : DemoConstants::kFilterOff));
}

void DemoOverlay::SetTaxiSpeed(float metresPerSecond)
{
    if (taxi != nullptr)
    {
        taxi->speed = metresPerSecond;
        // A taxi on the navigation mesh drives at its agent's speed.
        if (Vantix::Ref<ZE::NavMeshAgent> agent = taxi->GetComponent<ZE::NavMeshAgent>(); agent != nullptr)
            agent->set_speed(metresPerSecond);
    }
    ZE::Debug::Log(Vantix::Format("{0} {1} {2:0.0}", DemoConstants::kOverlayPrefix, DemoConstants::kTaxiSpeed, metresPerSecond));
}
} // namespace Game

VANTIX_DEFINE(Game::DemoOverlay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DemoOverlay", Vantix::kTypePublic) {}
