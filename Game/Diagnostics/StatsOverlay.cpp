#include "Game/Diagnostics/StatsOverlay.h"

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
StatsOverlay::StatsOverlay() { ComponentSingleton<StatsOverlay>::Construct(this); }

void StatsOverlay::OnDestroy()
{
    if (ComponentSingleton<StatsOverlay>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<StatsOverlay>::ClearInstance();
}

Vantix::StringRef StatsOverlay::RowText(int32_t row)
{
    switch (row)
    {
    case 0: return Vantix::Format("Screen {0} x {1}", ZavelEngine::Screen::get_width(), ZavelEngine::Screen::get_height());
    case 1: return Vantix::Format("System memory {0} MB", ZavelEngine::SystemInfo::get_systemMemorySize());
    default: return nullptr;
    }
}
} // namespace Game

VANTIX_DEFINE(Game::StatsOverlay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StatsOverlay", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(Visible);
}
