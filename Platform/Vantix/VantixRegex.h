// System.Text.RegularExpressions on PCRE2 (16-bit code units, the units our strings hold, so
// every index and length is in UTF-16 units as the managed one gives them).
//
// Differences from the managed engine worth knowing: patterns are PCRE2's dialect (named groups
// "(?<name>...)" and the common syntax agree); groups are numbered in order of their opening
// parenthesis, named ones included (the managed engine numbers named groups after the unnamed);
// "." matches a whole surrogate pair; RightToLeft and ECMAScript are refused. A match that runs
// past PCRE2's backtracking limits raises RegexMatchTimeoutException.
#pragma once

#include "Platform/Vantix/VantixCollections.h"

namespace System::Text::RegularExpressions
{
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

enum RegexOptions : int32_t
{
    None = 0,
    IgnoreCase = 1,
    Multiline = 2,
    ExplicitCapture = 4,
    Compiled = 8, // accepted; patterns are always compiled
    Singleline = 16,
    IgnorePatternWhitespace = 32,
    RightToLeft = 64,
    ECMAScript = 256,
    CultureInvariant = 512, // accepted; matching is culture-invariant
};

struct Regex;

// One captured group of a match: where it is in the input and its text.
struct Group : System::Object
{
    VANTIX_OBJECT(Group);
    VANTIX_FIELD(StringRef, _text, kFieldPrivate); // the whole input
    VANTIX_FIELD(StringRef, _value, kFieldPrivate); // made on first use
    VANTIX_FIELD(StringRef, _name, kFieldPrivate);
    VANTIX_FIELD(int32_t, _index, kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, _length, kFieldPrivate) = 0;
    VANTIX_FIELD(bool, _success, kFieldPrivate) = false;

    bool Success() const { return _success; }
    int32_t Index() const { return _index; }
    int32_t Length() const { return _length; }
    StringRef Name() const { return _name; }
    StringRef Value(); // the empty string for a group that did not take part
    StringRef ToString() { return Value(); }
};

// m.Groups[i] / m.Groups["name"]: a view over a match's groups. A group number or name that the
// pattern does not have gives a failed, empty group, as the managed collection does.
class GroupCollection
{
public:
    GroupCollection(ArrayRef<Ref<Group>> groups, Ref<Regex> regex) : m_Groups(groups), m_Regex(regex) {}
    int32_t Count() const { return m_Groups.Get() ? m_Groups->Length() : 0; }
    Ref<Group> operator[](int32_t i) const;
    Ref<Group> operator[](const char* name) const;
    Ref<Group> operator[](const StringRef& name) const;

private:
    ArrayRef<Ref<Group>> m_Groups;
    Ref<Regex> m_Regex;
};

struct Match : Group
{
    VANTIX_OBJECT(Match);
    VANTIX_FIELD(Ref<Regex>, _regex, kFieldPrivate);
    VANTIX_FIELD(ArrayRef<Ref<Group>>, _groups, kFieldPrivate); // group 0 is the match itself
    VANTIX_FIELD(int32_t, _textpos, kFieldPrivate) = 0;         // where NextMatch starts

    GroupCollection Groups() const { return GroupCollection(_groups, _regex); }
    Ref<Match> NextMatch();
    static Ref<Match> Empty();
};

// Inside Regex, "Match" names the member function.
using MatchRef = Ref<Match>;

struct Regex : System::Object
{
    VANTIX_OBJECT(Regex);
    VANTIX_FIELD(StringRef, _pattern, kFieldPrivate);
    // pcre2_code_16 in collector memory: it goes with the last Regex pointing to it. Kept alive
    // by the conservative scan of this object (an IntPtr field, not a managed reference).
    VANTIX_FIELD(void*, _code, kFieldPrivate) = nullptr;
    VANTIX_FIELD(int32_t, _options, kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, _groupCount, kFieldPrivate) = 0; // capturing groups, group 0 not counted
    VANTIX_FIELD(ArrayRef<StringRef>, _groupNames, kFieldPrivate); // by number; null for unnamed

    Regex() {}
    // ArgumentNullException for a null pattern, ArgumentException for one that does not parse,
    // ArgumentOutOfRangeException for options outside the enumeration, NotSupportedException
    // for RightToLeft and ECMAScript.
    explicit Regex(const StringRef& pattern, int32_t options = None);

    StringRef ToString() const { return _pattern; }
    int32_t Options() const { return _options; }
    bool IsMatch(const StringRef& input) { return IsMatch(input, 0); }
    bool IsMatch(const StringRef& input, int32_t startat);
    MatchRef Match(const StringRef& input) { return Match(input, 0); }
    MatchRef Match(const StringRef& input, int32_t startat);
    // Every match, left to right; after an empty match the search resumes one unit further.
    Vantix::ListRef<MatchRef> Matches(const StringRef& input);
    // Replacement patterns: $1, ${name}, $$, $&, $`, $', $+, $_. count < 0: all.
    StringRef Replace(const StringRef& input, const StringRef& replacement, int32_t count = -1);
    template<class F>
    StringRef Replace(const StringRef& input, F evaluator, int32_t count = -1); // evaluator(MatchRef) -> StringRef
    // The pieces between matches, with the text of captured groups between them.
    ArrayRef<StringRef> Split(const StringRef& input);
    ArrayRef<StringRef> GetGroupNames() const;
    int32_t GroupNumberFromName(const StringRef& name) const; // -1 when none

    // Static forms, over a small cache of compiled patterns.
    static Ref<Regex> Cached(const StringRef& pattern, int32_t options);
    static bool IsMatch(const StringRef& input, const StringRef& pattern, int32_t options = None)
    {
        return Cached(pattern, options)->IsMatch(input);
    }
    static MatchRef Match(const StringRef& input, const StringRef& pattern, int32_t options = None)
    {
        return Cached(pattern, options)->Match(input);
    }
    static StringRef Replace(const StringRef& input, const StringRef& pattern, const StringRef& replacement,
                             int32_t options = None)
    {
        return Cached(pattern, options)->Replace(input, replacement);
    }
    static ArrayRef<StringRef> Split(const StringRef& input, const StringRef& pattern, int32_t options = None)
    {
        return Cached(pattern, options)->Split(input);
    }
    // Escapes \ * + ? | { [ ( ) ^ $ . # and white space so the text matches itself.
    static StringRef Escape(const StringRef& text);

    // Internal: the match at or after `start` (failed match when none).
    MatchRef Run(const StringRef& input, int32_t start);
    StringRef Substitute(const MatchRef& m, const StringRef& replacement);
};
template<class F>
StringRef Regex::Replace(const StringRef& input, F evaluator, int32_t count)
{
    if (input.Get() == nullptr)
        Vantix::ThrowArgumentNull("input");
    std::u16string out;
    int32_t last = 0;
    int32_t done = 0;
    for (MatchRef m = Run(input, 0); m->Success() && (count < 0 || done < count); m = m->NextMatch(), ++done)
    {
        out.append(input->chars + last, static_cast<size_t>(m->Index() - last));
        StringRef r = evaluator(m);
        if (r.Get() != nullptr)
            out.append(r->View());
        last = m->Index() + m->Length();
    }
    if (done == 0)
        return input;
    out.append(input->chars + last, static_cast<size_t>(input->length - last));
    return String::FromUTF16(out.data(), static_cast<int32_t>(out.size()));
}
} // namespace System::Text::RegularExpressions

namespace Vantix
{
using System::Text::RegularExpressions::Regex;
}
