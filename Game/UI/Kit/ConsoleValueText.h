// A text that shows one of the developer console's values: the text it starts with is a template
// whose token is replaced by the console property of the given name, as a number in the given
// format when asked.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
using Vantix::StringRef;

struct ConsoleValueText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConsoleValueText);
    VANTIX_FIELD(StringRef, propertyName);
    VANTIX_FIELD(StringRef, token) = Vantix::Str("{value}");
    VANTIX_FIELD(bool, formatNumber) = false;
    VANTIX_FIELD(StringRef, numberFormat) = Vantix::Str("F2");
    VANTIX_FIELD(StringRef, textTemplate, Vantix::kFieldNotSerialized);

    void Start();
    // Message receiver: the console's values changed.
    void RefreshRequest() { Refresh(); }
    void Refresh();
    // The console property's value as text; a name the console has no property of raises
    // NullReferenceException.
    StringRef GetValueText(StringRef name);
    StringRef Format(StringRef text);
};
} // namespace Game
