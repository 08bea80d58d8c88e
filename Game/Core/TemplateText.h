// Texts that mix fixed wording with localised phrases: "[key,arg,...]" tokens in a template
// are replaced by the localised text of the key with its arguments substituted in token/value
// pairs. Tokens are replaced from the last to the first, so earlier positions stay valid.
#pragma once

#include "Game/Core/Localization.h"

namespace Game
{
struct TextUtil
{
    // Removes min(count, length - start) characters at start, then inserts the replacement.
    static StringRef ReplaceRange(StringRef text, int32_t start, int32_t count, StringRef replacement);
};

struct TemplateText
{
    static constexpr char16_t kOpen = u'[';
    static constexpr char16_t kClose = u']';
    // The template with every token localised; null or empty templates give null (nothing to
    // write), a template without tokens gives itself.
    static StringRef Apply(Ref<Localization> loc, StringRef templateText, ArrayRef<char16_t> separators);
};
} // namespace Game
