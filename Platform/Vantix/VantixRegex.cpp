// Regex, Match and Group over PCRE2's 16-bit library.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "Platform/Vantix/VantixRegex.h"

#include <pcre2.h>

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace System::Text::RegularExpressions
{
using namespace Vantix;

using MatchT = Match; // inside Regex, "Match" names the member function

namespace
{
pcre2_code* CodeOf(const Regex* r) { return static_cast<pcre2_code*>(r->_code); }

// PCRE2 allocates from the collector: a compiled pattern holds no managed references, and it
// goes with the last Regex that points to it (no finalizer, nothing left for leak checkers).
// Match data and the matcher's working memory come from the pattern's allocator too.
void* CollectorAlloc(PCRE2_SIZE size, void*) { return AllocCollectorMemory(size, CollectorMemory::CollectedUnscanned); }
// PCRE2 calls this for the blocks it releases itself, such as the match data that Run frees. The
// compiled pattern is never passed to pcre2_code_free here.
void CollectorFree(void* p, void*) { FreeCollectorMemory(p); }
// Shared by every compile. C++ initialises function statics once even when threads race, and
// s_General has to come first because s_Compile takes its allocator from it. A pattern compiled
// with this context keeps the same allocator for its later match data.
pcre2_compile_context* CompileContext()
{
    // Static storage is scanned, so the contexts stay while the process runs.
    static pcre2_general_context* s_General = pcre2_general_context_create(&CollectorAlloc, &CollectorFree, nullptr);
    static pcre2_compile_context* s_Compile = pcre2_compile_context_create(s_General);
    return s_Compile;
}

// Group is built by setting its fields one by one. A group that took no part in a match still gets
// an object, with success false and a zero range, so callers can read it without a null check.
Ref<Group> NewGroup(const StringRef& text, int32_t index, int32_t length, bool success, const StringRef& name)
{
    Ref<Group> g = New<Group>();
    g->_text = text;
    g->_index = index;
    g->_length = length;
    g->_success = success;
    g->_name = name;
    return g;
}

// The name of an unnamed group is its number in decimal, so group 2 is called "2". Group 0, the
// whole match, is "0".
StringRef NumberName(int32_t i) { return String::New(std::to_string(i).c_str()); }

// Turns a negative PCRE2 result other than "no match" into a managed exception. The three resource
// limits become RegexMatchTimeoutException, so a pattern that backtracks too much looks like a
// timeout to the caller; everything else becomes InvalidOperationException.
[[noreturn]] void ThrowMatchError(int rc)
{
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, 256);
    StringRef text = String::FromUTF16(reinterpret_cast<const char16_t*>(buf), static_cast<int32_t>(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(buf))));
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
        ThrowFormat(ClassOf<RegexMatchTimeoutException>(), "The regular expression gave up: %s", text->ToUTF8().c_str());
    ThrowFormat(ClassOf<System::InvalidOperationException>(), "Regular expression matching failed: %s", text->ToUTF8().c_str());
}
} // namespace

// ---- Group and Match -------------------------------------------------------------------------------

StringRef Group::Value()
{
    // The substring is cut on the first call and kept in _value, so matches whose text is never
    // read cost no string. A group that did not take part yields the empty string, not null.
    if (_value.Get() == nullptr)
        _value = _success && _text.Get() ? _text->Substring(_index, _length) : String::Empty();
    return _value;
}

// An index outside the array, or a collection with no array at all (a failed match has no
// _groups), gives a fresh failed group instead of an exception.
Ref<Group> GroupCollection::operator[](int32_t i) const
{
    if (m_Groups.Get() != nullptr && i >= 0 && i < m_Groups->Length())
        return m_Groups->Data()[i];
    return NewGroup(nullptr, 0, 0, false, NumberName(i));
}

// Looks the name up through the Regex. Without a Regex, or with an unknown name, the result is a
// failed group that carries the requested name. A null name raises ArgumentNullException from
// GroupNumberFromName, but only when there is a Regex to ask.
Ref<Group> GroupCollection::operator[](const StringRef& name) const
{
    const int32_t i = m_Regex.Get() ? m_Regex->GroupNumberFromName(name) : -1;
    if (i < 0)
        return NewGroup(nullptr, 0, 0, false, name);
    return (*this)[i];
}

Ref<Group> GroupCollection::operator[](const char* name) const { return (*this)[Str(name)]; }

// Searches the same text again from _textpos, which Run set when it built this match. Calling it
// on a failed match returns another failed match, so a loop that tests Success() ends cleanly.
Ref<Match> Match::NextMatch()
{
    if (!_success || _regex.Get() == nullptr)
        return Empty();
    return _regex->Run(_text, _textpos);
}

// The failed match: _success, _regex and _groups are not set here, and the text is empty. Code
// that reads _groups directly has to check for success first.
Ref<Match> Match::Empty()
{
    Ref<Match> m = New<Match>();
    m->_text = String::Empty();
    m->_name = NumberName(0);
    return m;
}

// ---- Regex -----------------------------------------------------------------------------------------

Regex::Regex(const StringRef& pattern, int32_t options)
{
    if (pattern.Get() == nullptr)
        ThrowArgumentNull("pattern");
    // Every accepted option. Compiled and CultureInvariant pass this check but set no PCRE2 flag
    // below; they only stay visible in _options.
    constexpr int32_t kKnown = IgnoreCase | Multiline | ExplicitCapture | Compiled | Singleline | IgnorePatternWhitespace |
                               RightToLeft | ECMAScript | CultureInvariant;
    if ((options & ~kKnown) != 0)
        ThrowArgumentOutOfRange("options");
    if ((options & (RightToLeft | ECMAScript)) != 0)
        Throw<System::NotSupportedException>("RightToLeft and ECMAScript regular expressions are not supported.");
    // Invalid UTF-16 in a subject (a lone surrogate) can never match instead of failing the call.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options & IgnoreCase)
        flags |= PCRE2_CASELESS;
    if (options & Multiline)
        flags |= PCRE2_MULTILINE;
    if (options & Singleline)
        flags |= PCRE2_DOTALL;
    if (options & IgnorePatternWhitespace)
        flags |= PCRE2_EXTENDED;
    if (options & ExplicitCapture)
        flags |= PCRE2_NO_AUTO_CAPTURE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The pattern is passed with its length, so a zero character inside it does not end it.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern->chars), static_cast<PCRE2_SIZE>(pattern->length),
                                     flags, &error, &offset, CompileContext());
    // Raised before the fields are assigned, so _code never holds a failed compile. The offset
    // counts UTF-16 units into the pattern, not characters.
    if (code == nullptr)
    {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(error, buf, 256);
        std::string msg;
        Utf16ToUtf8(reinterpret_cast<const char16_t*>(buf), std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(buf)), msg);
        ThrowFormat(ClassOf<System::ArgumentException>(), "parsing \"%s\" - %s at offset %zu.", pattern->ToUTF8().c_str(),
                    msg.c_str(), static_cast<size_t>(offset));
    }
    _pattern = pattern;
    _options = options;
    _code = code;
    uint32_t captures = 0, nameCount = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &nameCount);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    _groupCount = static_cast<int32_t>(captures);
    // One slot per capture group plus slot 0 for the whole match. A slot left null marks an
    // unnamed group, and the readers put the number in its place. For "(a)(?<y>b)" the array is
    // null, null, "y". With ExplicitCapture the plain parentheses do not capture, so it is null,
    // "y".
    _groupNames = System::Array<StringRef>::New(static_cast<int64_t>(captures) + 1);
    for (uint32_t i = 0; i < nameCount && table != nullptr; ++i)
    {
        // Each entry: the group number in the first unit, then the zero-terminated name.
        const PCRE2_UCHAR* e = table + static_cast<size_t>(i) * entrySize;
        const uint32_t n = e[0];
        if (n <= captures)
            _groupNames->Data()[n] = String::FromUTF16(reinterpret_cast<const char16_t*>(e + 1),
                                                       static_cast<int32_t>(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(e + 1))));
    }
}

// Linear search by group number. An unnamed group answers to its decimal number, a named group
// only to its name: for "(a)(?<y>b)", "1" gives 1, "y" gives 2 and "2" gives -1.
int32_t Regex::GroupNumberFromName(const StringRef& name) const
{
    if (name.Get() == nullptr)
        ThrowArgumentNull("name");
    for (int32_t i = 0; _groupNames.Get() && i < _groupNames->Length(); ++i)
    {
        const String* n = _groupNames->Data()[i].Get();
        if (n ? String::Equals(n, name.Get()) : String::Equals(NumberName(i).Get(), name.Get()))
            return i;
    }
    return -1;
}

// Returns a new array with the null slots filled in, so the caller may change it without touching
// _groupNames. "(a)(?<y>b)" gives "0", "1", "y".
ArrayRef<StringRef> Regex::GetGroupNames() const
{
    ArrayRef<StringRef> a = System::Array<StringRef>::New(static_cast<int64_t>(_groupCount) + 1);
    for (int32_t i = 0; i <= _groupCount; ++i)
    {
        StringRef n = _groupNames.Get() ? _groupNames->Data()[i] : StringRef();
        a->Data()[i] = n.Get() ? n : NumberName(i);
    }
    return a;
}

// The one place that calls the matcher; IsMatch, Match, Matches and NextMatch all come through
// here. A miss returns the failed match, while PCRE2 errors and bad arguments raise.
MatchRef Regex::Run(const StringRef& input, int32_t start)
{
    if (input.Get() == nullptr)
        ThrowArgumentNull("input");
    // A start equal to the length is valid, because a pattern such as "a*" can still match the
    // empty string at the very end.
    if (start < 0 || start > input->length)
        ThrowArgumentOutOfRange("startat", "Start index cannot be less than 0 or greater than input length.");
    if (_code == nullptr)
        Throw<System::InvalidOperationException>("The regular expression was not constructed.");
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(CodeOf(this), nullptr);
    if (md == nullptr)
        Throw<System::OutOfMemoryException>("Out of memory.");
    // The whole input is passed with a start offset, not a substring. Anchors and lookbehinds
    // therefore still see the text before start, and the offsets that come back are relative to
    // the full input.
    const int rc = pcre2_match(CodeOf(this), reinterpret_cast<PCRE2_SPTR>(input->chars), static_cast<PCRE2_SIZE>(input->length),
                               static_cast<PCRE2_SIZE>(start), 0, md, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
    {
        pcre2_match_data_free(md);
        return MatchT::Empty();
    }
    if (rc < 0)
    {
        // Must be freed first, since ThrowMatchError does not return.
        pcre2_match_data_free(md);
        ThrowMatchError(rc);
    }
    // Copy the offsets out before anything can raise (the match data is native memory).
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    const uint32_t pairs = pcre2_get_ovector_count(md);
    std::vector<PCRE2_SIZE> offsets(ov, ov + 2 * static_cast<size_t>(pairs));
    pcre2_match_data_free(md);

    Ref<MatchT> m = New<MatchT>();
    m->_regex = Ref<Regex>(this);
    m->_text = input;
    m->_success = true;
    m->_index = static_cast<int32_t>(offsets[0]);
    m->_length = static_cast<int32_t>(offsets[1] - offsets[0]);
    m->_name = NumberName(0);
    // After an empty match the next search starts one unit further on.
    m->_textpos = m->_length == 0 ? m->_index + 1 : m->_index + m->_length;
    m->_groups = System::Array<Ref<Group>>::New(static_cast<int64_t>(_groupCount) + 1);
    // Group 0 is the match object itself, not a copy, so its value and range are those of the
    // match.
    m->_groups->Data()[0] = Ref<Group>(m.Get());
    for (int32_t i = 1; i <= _groupCount; ++i)
    {
        StringRef name = _groupNames->Data()[i].Get() ? _groupNames->Data()[i] : NumberName(i);
        // PCRE2 marks a group that took no part with PCRE2_UNSET, for instance group 1 when
        // "(a)|b" matches "b". Its offsets must not be used as numbers. A group that matched the
        // empty string is set and counts as a success.
        const bool set = static_cast<uint32_t>(i) < pairs && offsets[2 * i] != PCRE2_UNSET;
        m->_groups->Data()[i] = set ? NewGroup(input, static_cast<int32_t>(offsets[2 * i]),
                                               static_cast<int32_t>(offsets[2 * i + 1] - offsets[2 * i]), true, name)
                                    : NewGroup(input, 0, 0, false, name);
    }
    return m;
}

// Does the full work of Run, including building the Match and its groups, and raises the same
// exceptions.
bool Regex::IsMatch(const StringRef& input, int32_t startat) { return Run(input, startat)->Success(); }
MatchRef Regex::Match(const StringRef& input, int32_t startat) { return Run(input, startat); }

ListRef<MatchRef> Regex::Matches(const StringRef& input)
{
    ListRef<MatchRef> list = New<List<MatchRef>>();
    // An empty match at the end puts _textpos one past the input, a start Run would reject, so the
    // loop ends there. "a*" on "baa" gives an empty match at 0, "aa" at 1 and an empty match at 3;
    // then _textpos is 4, above the length 3. A null input is raised by the first Run, before
    // input->length is read.
    for (MatchRef m = Run(input, 0); m->Success(); m = m->_textpos > input->length ? MatchT::Empty() : m->NextMatch())
        list->Add(m);
    return list;
}

// Expands the $ codes of a replacement for one match. The match must be a successful one from this
// Regex, because _groups is indexed up to _groupCount. Anything that is not a valid code is copied
// as written.
StringRef Regex::Substitute(const MatchRef& m, const StringRef& replacement)
{
    const std::u16string_view r = replacement->View();
    const std::u16string_view text = m->_text->View();
    std::u16string out;
    // Appends the text of group i. A group that did not take part adds nothing.
    auto group = [&](int32_t i) {
        if (i >= 0 && i <= _groupCount)
        {
            Ref<Group> g = m->_groups->Data()[i];
            if (g->_success)
                out.append(text.substr(static_cast<size_t>(g->_index), static_cast<size_t>(g->_length)));
        }
    };
    for (size_t i = 0; i < r.size(); ++i)
    {
        // A $ at the very end has nothing to introduce and is copied like any other character.
        if (r[i] != u'$' || i + 1 >= r.size())
        {
            out.push_back(r[i]);
            continue;
        }
        const char16_t c = r[i + 1];
        if (c == u'$')
        {
            out.push_back(u'$');
            ++i;
        }
        else if (c == u'&')
        {
            group(0);
            ++i;
        }
        else if (c == u'`')
        {
            out.append(text.substr(0, static_cast<size_t>(m->_index)));
            ++i;
        }
        else if (c == u'\'')
        {
            out.append(text.substr(static_cast<size_t>(m->_index + m->_length)));
            ++i;
        }
        else if (c == u'_')
        {
            out.append(text);
            ++i;
        }
        else if (c == u'+')
        {
            // The group with the highest number, even if it took no part and so adds nothing. In a
            // pattern without groups that is group 0, the whole match.
            group(_groupCount);
            ++i;
        }
        else if (c >= u'0' && c <= u'9')
        {
            // The longest run of digits that names a group.
            size_t j = i + 1;
            int32_t n = -1, best = -1;
            size_t bestEnd = i + 1;
            int64_t v = 0;
            // With 3 groups, "$12" accepts 1, then reads 12, which is too large, and stops: group
            // 1 is inserted and the 2 is copied as text. Stopping once v exceeds _groupCount also
            // keeps a long run of digits from overflowing v.
            for (; j < r.size() && r[j] >= u'0' && r[j] <= u'9' && v <= _groupCount; ++j)
            {
                v = v * 10 + (r[j] - u'0');
                if (v <= _groupCount)
                {
                    best = static_cast<int32_t>(v);
                    bestEnd = j + 1;
                }
            }
            (void)n;
            // No group fits, as with "$9" and 3 groups. Only the $ is written and i stays on it,
            // so the digits follow as ordinary text in the next rounds.
            if (best < 0)
            {
                out.push_back(u'$');
                continue;
            }
            group(best);
            // Points at the last digit used, since the loop's own ++i then moves past it.
            i = bestEnd - 1;
        }
        else if (c == u'{')
        {
            const size_t close = r.find(u'}', i + 2);
            // Without a closing brace the $ is plain text, and the rest is read again as ordinary
            // characters.
            if (close == std::u16string_view::npos)
            {
                out.push_back(u'$');
                continue;
            }
            StringRef name = String::FromUTF16(r.data() + i + 2, static_cast<int32_t>(close - i - 2));
            // Numbers work here too, through the unnamed groups: "${0}" is the whole match. The
            // braces also separate a group from digits that follow, as in "${1}2".
            const int32_t g = GroupNumberFromName(name);
            if (g < 0)
            {
                out.append(r.substr(i, close - i + 1)); // an unknown group stays as written
            }
            else
                group(g);
            i = close;
        }
        else
            out.push_back(u'$');
    }
    return String::FromUTF16(out.data(), static_cast<int32_t>(out.size()));
}

StringRef Regex::Replace(const StringRef& input, const StringRef& replacement, int32_t count)
{
    // Checked before the search, so a null replacement raises even when nothing matches. The
    // overload taking a callback does the replacing and calls Substitute for each match.
    if (replacement.Get() == nullptr)
        ThrowArgumentNull("replacement");
    return Replace(input, [&](const MatchRef& m) { return Substitute(m, replacement); }, count);
}

// Returns the pieces between matches, with the captured groups of each separator placed between
// them: "a-b" split by "(-)" gives "a", "-", "b", and by "-" just "a", "b". Input without a match
// comes back as a single piece. Separators at either end leave an empty piece there.
ArrayRef<StringRef> Regex::Split(const StringRef& input)
{
    if (input.Get() == nullptr)
        ThrowArgumentNull("input");
    ListRef<StringRef> parts = New<List<StringRef>>();
    int32_t last = 0;
    for (MatchRef m : *Matches(input))
    {
        parts->Add(input->Substring(last, m->_index - last));
        for (int32_t i = 1; i <= _groupCount; ++i)
            if (m->_groups->Data()[i]->_success)
                parts->Add(m->_groups->Data()[i]->Value());
        last = m->_index + m->_length;
    }
    parts->Add(input->Substring(last));
    return parts->ToArray();
}

// Pattern and options together form the key, since the same pattern compiles differently under
// other options.
Ref<Regex> Regex::Cached(const StringRef& pattern, int32_t options)
{
    if (pattern.Get() == nullptr)
        ThrowArgumentNull("pattern");
    // Static storage: the collector scans it. Guarded because any thread may call the statics.
    static std::mutex s_Lock;
    static Ref<Regex> s_Cache[16];
    static int s_Next = 0;
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        for (const Ref<Regex>& r : s_Cache)
            if (r.Get() && r->_options == options && String::Equals(r->_pattern.Get(), pattern.Get()))
                return r;
    }
    // Compiled outside the lock, so a slow pattern does not hold up other threads, and one that
    // raises leaves the cache unchanged. Two threads that miss together may each store their own
    // copy; both are usable, at the price of a slot.
    Ref<Regex> r = New<Regex>(pattern, options);
    std::lock_guard<std::mutex> lock(s_Lock);
    // The slots are reused in order of insertion, not of use: the 17th new entry replaces the
    // first. A Regex still held elsewhere stays valid after it is replaced.
    s_Cache[s_Next] = r;
    s_Next = (s_Next + 1) % 16;
    return r;
}

StringRef Regex::Escape(const StringRef& text)
{
    if (text.Get() == nullptr)
        ThrowArgumentNull("str");
    std::u16string out;
    for (char16_t c : text->View())
    {
        switch (c)
        {
            case u'\\': case u'*': case u'+': case u'?': case u'|': case u'{': case u'[': case u'(': case u')':
            case u'^': case u'$': case u'.': case u'#': case u' ':
                out.push_back(u'\\');
                out.push_back(c);
                break;
            case u'\t': out.append(u"\\t"); break;
            case u'\n': out.append(u"\\n"); break;
            case u'\r': out.append(u"\\r"); break;
            case u'\f': out.append(u"\\f"); break;
            default: out.push_back(c);
        }
    }
    return String::FromUTF16(out.data(), static_cast<int32_t>(out.size()));
}
} // namespace System::Text::RegularExpressions

VANTIX_DEFINE(System::Text::RegularExpressions::Group, System::Object, "System.dll", "System.Text.RegularExpressions", "Group",
              Vantix::kTypePublic)
{
    b.Method<&VantixSelf::Value>("get_Value");
}
// Group is given as the base, as in the C++ types, which is what lets a Match stand as its own
// group 0.
VANTIX_DEFINE(System::Text::RegularExpressions::Match, System::Text::RegularExpressions::Group, "System.dll",
              "System.Text.RegularExpressions", "Match", Vantix::kTypePublic)
{
    VANTIX_METHOD(NextMatch);
}
// The body is empty: Regex registers its class here, but no methods.
VANTIX_DEFINE(System::Text::RegularExpressions::Regex, System::Object, "System.dll", "System.Text.RegularExpressions", "Regex",
              Vantix::kTypePublic)
{
}
