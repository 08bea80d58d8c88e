// Regular expressions: matching, groups, replacement patterns, splitting, errors.
#include <functional>
#include <string>
#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRegex.h"

using namespace Vantix;
using namespace System::Text::RegularExpressions;

namespace
{
// Exercises the regular expression classes through matching, replacing, splitting, escaping and
// failing calls. Managed results go through U, which turns them into UTF-8 text that can be
// compared with plain literals. Raises runs a callable and is true only when a managed exception
// of type E leaves it; a managed exception of another type and a normal return both give false.
// The tests build their own patterns and share no state, so their order does not matter.
template<class E>
bool Raises(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return e.Is<E>();
    }
    return false;
}
// A null reference becomes "<null>", which keeps it apart from an empty string in a failed
// comparison.
std::string U(const StringRef& s) { return s.Get() ? s->ToUTF8() : "<null>"; }
} // namespace

TEST_F(VantixTest, RegexMatchesAndGroups)
{
    // A bare host name, as the web request's URL normalisation recognises one.
    Ref<Regex> host = New<Regex>(Str("^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+(:\\d+)?(/.*)?$"), IgnoreCase);
    struct Case
    {
        const char* text;
        bool match;
    };
    // "localhost" fails because the pattern needs at least one dot followed by a label, and
    // "-bad.com" because a label must start with a letter or digit. The capital E in the second
    // case passes only through IgnoreCase.
    const Case cases[] = {{"example.com", true}, {"api.Example.com:8080/v1?q=1", true}, {"localhost", false},
                          {"http://example.com", false}, {"/relative/path", false}, {"-bad.com", false}};
    for (const Case& c : cases)
        EXPECT_EQ(host->IsMatch(Str(c.text)), c.match) << c.text;

    Ref<Regex> r = New<Regex>(Str("(?<key>\\w+)=(?<value>[^;]*)"));
    // Holds three matches: "a=1" at 0, "fare=12.50" at 5 and "x=" at 16. The value group stops at
    // each semicolon.
    Ref<Match> m = r->Match(Str("a=1; fare=12.50;x="));
    ASSERT_TRUE(m->Success());
    EXPECT_EQ(m->Index(), 0);
    EXPECT_EQ(U(m->Groups()["key"]->Value()), "a");
    m = m->NextMatch();
    EXPECT_EQ(U(m->Value()), "fare=12.50");
    EXPECT_EQ(m->Index(), 5);
    EXPECT_EQ(U(m->Groups()[2]->Value()), "12.50");
    // The whole match counts as group 0, so two named groups make three.
    EXPECT_EQ(m->Groups().Count(), 3);
    // An unknown group name or number yields a group that did not succeed, not a null or an
    // exception.
    EXPECT_FALSE(m->Groups()["missing"]->Success());
    EXPECT_FALSE(m->Groups()[7]->Success());
    m = m->NextMatch();
    EXPECT_TRUE(m->Groups()["value"]->Success()); // took part, empty
    EXPECT_EQ(m->Groups()["value"]->Length(), 0);
    // Running past the last match returns an unsuccessful Match, so callers can loop on Success().
    EXPECT_FALSE(m->NextMatch()->Success());
    EXPECT_EQ(r->GroupNumberFromName(Str("value")), 2);
    EXPECT_EQ(U(r->GetGroupNames()->Data()[1]), "key");

    // Indexes are UTF-16 units; letters beyond ASCII are word characters and fold case.
    Ref<Match> u = Regex::Match(Str("\xF0\x9F\x9A\x95 caf\xC3\xA9 CAF\xC3\x89"), Str("caf\xC3\xA9\\b"), IgnoreCase);
    // The emoji takes units 0 and 1 and the space unit 2, so the first word starts at 3. Four
    // letters and a space later the second starts at 8.
    EXPECT_EQ(u->Index(), 3);
    EXPECT_EQ(u->NextMatch()->Index(), 8);
    // A lone surrogate in the input does not fail the call.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_TRUE(Regex::IsMatch(String::FromUTF16(lone, 3), Str("b")));

    // Empty matches advance by one unit.
    std::vector<int32_t> at;
    for (const Ref<Match>& e : *New<Regex>(Str("a*"))->Matches(Str("baaa")))
        at.push_back(e->Index() * 10 + e->Length());
    // Each entry is index times ten plus length: an empty match before the b gives 0, "aaa" at 1
    // gives 13, and the empty match at the end gives 40.
    EXPECT_EQ(at, (std::vector<int32_t>{0, 13, 40}));
    EXPECT_TRUE(Regex::IsMatch(Str("Line1\nline2"), Str("^line2$"), Multiline));
    EXPECT_FALSE(Regex::IsMatch(Str("a\nb"), Str("a.b")));
    EXPECT_TRUE(Regex::IsMatch(Str("a\nb"), Str("a.b"), Singleline));
    // The last argument is where the search starts: from 1 the b is still ahead, while the a at 0
    // is already behind.
    EXPECT_TRUE(New<Regex>(Str("b"))->IsMatch(Str("abc"), 1));
    EXPECT_FALSE(New<Regex>(Str("a"))->IsMatch(Str("abc"), 1));
}

TEST_F(VantixTest, RegexReplaceSplitAndEscape)
{
    Ref<Regex> r = New<Regex>(Str("(\\d+)-(?<b>\\d+)"));
    struct Case
    {
        const char* replacement;
        const char* expected;
    };
    // References to groups that do not exist, and a lone dollar, stay in the output as written.
    // The text before a match comes from the input, not from the result so far: the second match
    // yields "x 12-34 y " with its original digits.
    const Case cases[] = {
        {"$2/$1", "x 34/12 y 6/5"},       {"${b}:$0", "x 34:12-34 y 6:5-6"}, {"[$&]", "x [12-34] y [5-6]"},
        {"$$1", "x $1 y $1"},            {"$9", "x $9 y $9"},                {"${nope}", "x ${nope} y ${nope}"},
        {"<$`>", "x <x > y <x 12-34 y >"}, {"$+", "x 34 y 6"},              {"$", "x $ y $"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(r->Replace(Str("x 12-34 y 5-6"), Str(c.replacement))), c.expected) << c.replacement;
    // The count of 1 stops after the first match and leaves the rest of the input as it was.
    EXPECT_EQ(U(r->Replace(Str("1-2 3-4"), Str("#"), 1)), "# 3-4");
    EXPECT_EQ(U(r->Replace(Str("1-2 3-4"), [](const Ref<Match>& m) { return Str(std::to_string(m->Length()).c_str()); })), "3 3");
    StringRef same = Str("no digits");
    EXPECT_EQ(r->Replace(same, Str("#")).Get(), same.Get()); // no match: the input itself

    auto split = [](const char* in, const char* pattern) {
        std::vector<std::string> v;
        for (const StringRef& s : *Regex::Split(Str(in), Str(pattern)))
            v.push_back(U(s));
        return v;
    };
    EXPECT_EQ(split("a, b,c", ",\\s*"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(split("a1b22c", "(\\d+)"), (std::vector<std::string>{"a", "1", "b", "22", "c"})); // captures kept
    EXPECT_EQ(split("abc", "x"), (std::vector<std::string>{"abc"}));

    StringRef special = Str("1+1=2? (a.b) [c] {d} $5 ^x | y # z\\");
    EXPECT_TRUE(Regex::IsMatch(special, Regex::Escape(special)));
    EXPECT_EQ(U(Regex::Escape(Str("a b\t"))), "a\\ b\\t");

    // Errors.
    EXPECT_TRUE(Raises<System::ArgumentException>([] { New<Regex>(Str("(unclosed")); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { New<Regex>(StringRef()); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { Regex::IsMatch(StringRef(), Str("a")); }));
    // Start 4 lies beyond the end of a string of three units.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([] { New<Regex>(Str("a"))->Match(Str("abc"), 4); }));
    EXPECT_TRUE(Raises<System::NotSupportedException>([] { New<Regex>(Str("a"), RightToLeft); }));
    // An undefined option bit is an argument error, unlike RightToLeft above, which is recognised
    // but not supported.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([] { New<Regex>(Str("a"), 1 << 20); }));
    // Catastrophic backtracking gives up with the timeout exception instead of hanging.
    std::string evil(40, 'a');
    // The closing ! keeps $ from matching, so a backtracking matcher would go through every way of
    // dividing forty letters between the nested repeats, about 2^39 of them.
    evil += "!";
    EXPECT_TRUE(Raises<RegexMatchTimeoutException>([&] { Regex::IsMatch(Str(evil.c_str()), Str("^(a+)+$")); }));
}
