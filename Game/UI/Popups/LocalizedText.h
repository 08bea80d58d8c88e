// A fixed caption of a popup (a button's label, a heading): its text comes from the language
// tables by key each time the object is enabled, so the prefab holds keys, not words.
#pragma once

#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct LocalizedText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocalizedText);
    // The text written; the object's own text component when unset.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, text);
    VANTIX_FIELD(Vantix::StringRef, key);

    void OnEnable();
};
} // namespace Game
