// A fixed caption of a screen (a title, a row's name, a button's label): the text on its object
// takes the localised text of its key when it starts, so the scenes carry keys, not words.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct LocalizedLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocalizedLabel);
    VANTIX_FIELD(Vantix::StringRef, key);
    // Without a text on the object: NullReferenceException (a scene fault).
    void Start();
};
} // namespace Game
