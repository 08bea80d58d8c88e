/*
 * Apply walks the template from its end, cutting out one bracketed token at a time, splitting it
 * into a key and arguments, and splicing the localised text in through ReplaceRange. The search
 * then continues left of the token, so brackets inside inserted text are not expanded again.
 */
#include "Game/Core/TemplateText.h"

#include <string>
#include <vector>

namespace Game
{
// A start equal to the length appends, a negative count removes nothing, and a null replacement
// just deletes. For "ab[k]cd", start 2, count 3 and "X" give "abXcd".
StringRef TextUtil::ReplaceRange(StringRef text, int32_t start, int32_t count, StringRef replacement)
{
    std::u16string s(text->View());
    if (start < 0 || start > static_cast<int32_t>(s.size()))
        Vantix::ThrowArgumentOutOfRange("start");
    const int32_t remove = std::min(count, static_cast<int32_t>(s.size()) - start);
    if (remove > 0)
        s.erase(static_cast<size_t>(start), static_cast<size_t>(remove));
    if (replacement.Get() != nullptr)
        s.insert(static_cast<size_t>(start), replacement->View());
    return System::String::FromUTF16(s.data(), static_cast<int32_t>(s.size()));
}

// With ',' as separator, "Hi [k,t,v]!" has its brackets at 3 and 9: the inner 5 characters give
// key "k" and arguments "t" and "v", 7 characters are replaced from 3, and the search resumes
// below 3.
StringRef TemplateText::Apply(Ref<Localization> loc, StringRef templateText, ArrayRef<char16_t> separators)
{
    if (System::String::IsNullOrEmpty(templateText.Get()))
        return nullptr;
    auto isSeparator = [&](char16_t c) {
        for (int32_t i = 0; separators.Get() != nullptr && i < separators->Length(); ++i)
            if ((*separators)[i] == c)
                return true;
        return false;
    };
    StringRef working = templateText;
    int64_t a = working->length;
    while (a > 0)
    {
        // Taken anew in each pass, because working is replaced at the end of the pass.
        const std::u16string_view view = working->View();
        const size_t open = view.rfind(kOpen, static_cast<size_t>(a - 1));
        if (open == std::u16string_view::npos)
            break;
        const size_t close = view.rfind(kClose, static_cast<size_t>(a - 1));
        const int64_t s = static_cast<int64_t>(open);
        const int64_t e = close == std::u16string_view::npos ? -1 : static_cast<int64_t>(close);
        // Negative when no close marker follows the open one. In "a[b", s is 1 and e is -1, so the
        // count passed on is -1 and the text stays as it is.
        const int64_t inner = e - s - 1; // both markers are one character
        StringRef replacement = System::String::Empty();
        if (inner >= 0)
        {
            std::vector<std::u16string> parts(1);
            for (char16_t c : view.substr(static_cast<size_t>(s + 1), static_cast<size_t>(inner)))
            {
                // Runs of separators collapse: "k,,v" gives "k" and "v", so an empty argument
                // cannot be passed.
                if (!isSeparator(c))
                    parts.back().push_back(c);
                else if (!parts.back().empty())
                    parts.emplace_back();
            }
            // Drops the empty part left by a trailing separator or by "[]"; a token with no parts
            // is replaced by empty text.
            if (parts.back().empty())
                parts.pop_back();
            if (!parts.empty())
            {
                ArrayRef<StringRef> args = System::Array<StringRef>::New(static_cast<int32_t>(parts.size() - 1));
                for (size_t i = 1; i < parts.size(); ++i)
                    (*args)[static_cast<int32_t>(i - 1)] = System::String::FromUTF16(parts[i].data(), static_cast<int32_t>(parts[i].size()));
                replacement = loc->GetWithReplacements(System::String::FromUTF16(parts[0].data(), static_cast<int32_t>(parts[0].size())), args);
            }
        }
        working = TextUtil::ReplaceRange(working, static_cast<int32_t>(s), static_cast<int32_t>(e - s + 1), replacement);
        a = s;
    }
    return working;
}
} // namespace Game
