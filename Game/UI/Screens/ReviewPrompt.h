// Whether the game may ask the player for a store review, and the prompt's two answers: later
// records the time, rate records the version as reviewed and opens the store's review address.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct ReviewPrompt : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ReviewPrompt);

    static constexpr const char* kReviewTrigger = "openReviewPrompt";

    // Single use: the request is taken whatever the answer.
    static bool ShouldShow();
    void Open();
    void Later();
    void Rate();
    // The review address for an operating-system major version (-1: unknown).
    static StringRef AddressFor(int32_t osMajor);
};
} // namespace Game
