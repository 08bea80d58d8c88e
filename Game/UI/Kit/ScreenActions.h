// One-operation components, like the scene ones, that switch a setting of a game screen: the
// district list's hide-incomes switch.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Game/UI/Screens/DistrictCard.h" // the list's fields' classes, complete where they are described
#include "Game/UI/Screens/DistrictListScreen.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
struct ListSwitchOnAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ListSwitchOnAction);
    VANTIX_FIELD(Ref<DistrictListScreen>, list);
    void Act();
};

struct ListSwitchOffAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ListSwitchOffAction);
    VANTIX_FIELD(Ref<DistrictListScreen>, list);
    void Act();
};
} // namespace Game
