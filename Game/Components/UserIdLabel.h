// Shows the player's id (for support requests) in the kit text on its object when the game starts.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct UserIdLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(UserIdLabel);
    static constexpr const char* kLabelKey = "user_id.label";
    static constexpr const char* kIdToken = "{id}";
    // Only while playing. No kit text on the object or no localisation: NullReferenceException.
    void Start();
};
} // namespace Game
