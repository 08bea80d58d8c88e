#include "Game/Diagnostics/StatsOverlay.h"

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
StatsOverlay::StatsOverlay() { ComponentSingleton<StatsOverlay>::Construct(this); }

void StatsOverlay::OnDestroy()
{
    if (ComponentSingleton<StatsOverlay>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<StatsOverlay>::ClearInstance();
}

void StatsOverlay::OnGUI()
{
    if (!visible)
        return;
    // Top right, under the status bar: a box with the rows in the skin's label style.
    const float rowHeight = 22, width = 220;
    const float x = float(ZavelEngine::Screen::get_width()) - width - 10, y = 40;
    ZavelEngine::GUI::Box(ZavelEngine::Rect(x, y, width, rowHeight * kRowCount + 8), Vantix::Str(""));
    for (int32_t row = 0; row < kRowCount; ++row)
        ZavelEngine::GUI::Label(ZavelEngine::Rect(x + 6, y + 4 + rowHeight * float(row), width - 12, rowHeight), RowText(row));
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
    VANTIX_METHOD(OnGUI);
    VANTIX_PROPERTY(Visible);
}
