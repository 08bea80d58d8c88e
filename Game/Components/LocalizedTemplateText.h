// Components that fill the text on their object from a template of localised tokens when the
// game starts: one for the UI text, two for the text kit's world and UI texts.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct LocalizedTemplateTextBase : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocalizedTemplateTextBase);
    VANTIX_FIELD(Vantix::ArrayRef<char16_t>, separators);
    VANTIX_FIELD(StringRef, templateText);
    LocalizedTemplateTextBase();
    void Start();
    // Replaces every token and writes the result to the text on this object; an empty template or
    // one without tokens writes nothing. No text component raises NullReferenceException.
    void Apply();
    VANTIX_ABSTRACT(void, WriteTarget, (StringRef text));
};

struct LocalizedTemplateText : LocalizedTemplateTextBase
{
    VANTIX_OBJECT(LocalizedTemplateText);
    VANTIX_OVERRIDE(void, WriteTarget, (StringRef text));
};

struct LocalizedTemplateKitText : LocalizedTemplateTextBase
{
    VANTIX_OBJECT(LocalizedTemplateKitText);
    VANTIX_OVERRIDE(void, WriteTarget, (StringRef text));
};

struct LocalizedTemplateKitUiText : LocalizedTemplateTextBase
{
    VANTIX_OBJECT(LocalizedTemplateKitUiText);
    VANTIX_OVERRIDE(void, WriteTarget, (StringRef text));
};
} // namespace Game
