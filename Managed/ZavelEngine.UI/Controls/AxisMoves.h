// Navigation moves for a selectable that picks a value along one axis (the slider and the
// scrollbar): a move along its axis steps the value unless a neighbour lies that way, and
// navigation in all directions finds no neighbour along that axis, so the keys keep stepping.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Selectable.h"

namespace ZavelEngine::UI::inline Controls
{
struct AxisMoves
{
    // +1 towards higher values, -1 towards lower ones, 0 for a move across the axis (0 x, 1 y).
    static float Sign(NavigationDirection direction, int32_t axis, bool reversed)
    {
        float sign = 0.0f;
        if (axis == 0)
            sign = direction == NavigationDirection::Right ? 1.0f : direction == NavigationDirection::Left ? -1.0f : 0.0f;
        else
            sign = direction == NavigationDirection::Up ? 1.0f : direction == NavigationDirection::Down ? -1.0f : 0.0f;
        return reversed ? -sign : sign;
    }

    // The neighbour the selectable's own search finds (`search`), or none when the control
    // navigates in all directions and `searchAxis` is its own.
    template<class Search> static Ref<Selectable> Neighbour(Selectable& control, int32_t axis, int32_t searchAxis, Search search)
    {
        if (control.GetNavigation().GetMode() == NavigationMode::AllDirections && axis == searchAxis)
            return nullptr;
        return search();
    }

    // Steps the value by `step(sign)` for a move along the axis with no neighbour that way;
    // otherwise (also when the control cannot take input) the selectable's own navigation.
    template<class Step> static void Receive(Selectable& control, Ref<AxisData> data, int32_t axis, bool reversed, Step step)
    {
        const NavigationDirection direction = data->GetDirection();
        if (!control.IsActiveAndEnabled() || !control.CanInteract())
        {
            control.Selectable::ReceiveMoveImpl(data);
            return;
        }
        if (direction == NavigationDirection::None)
            return;
        const float sign = Sign(direction, axis, reversed);
        if (sign != 0.0f && NeighbourIn(control, direction).Get() == nullptr)
            step(sign);
        else
            control.Selectable::ReceiveMoveImpl(data);
    }

private:
    static Ref<Selectable> NeighbourIn(Selectable& control, NavigationDirection direction)
    {
        switch (direction)
        {
        case NavigationDirection::Left: return control.NeighbourLeft();
        case NavigationDirection::Right: return control.NeighbourRight();
        case NavigationDirection::Up: return control.NeighbourUp();
        case NavigationDirection::Down: return control.NeighbourDown();
        default: return nullptr;
        }
    }
};
} // namespace ZavelEngine::UI::Controls
