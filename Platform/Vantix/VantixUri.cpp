// System.Uri: parsing, canonical form, resolution, relative references and data escaping.
#include "Platform/Vantix/VantixUri.h"

#include <string>

#include "Platform/Vantix/VantixException.h"

namespace System
{
using namespace Vantix;

namespace
{
// Parsing works on UTF-8 text: every character that matters to the syntax is ASCII.
struct Parts
{
    // The query and fragment keep their leading "?" and "#", so the pieces join by plain
    // concatenation, and a bare "?" stays distinct from no query at all.
    std::string scheme, userInfo, host, path, query, fragment;
    // -1 means that no port was written; the scheme's default is worked out on reading, not stored
    // here.
    int32_t port = -1;
    bool hasUserInfo = false;
    bool hasAuthority = false;
};

// Raises UriFormatException, the one exception type TryCreate turns into a false result.
[[noreturn]] void Fail(const char* what) { ThrowFormat(ClassOf<UriFormatException>(), "Invalid URI: %s", what); }

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(unsigned char c) { return IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) || c == '-' || c == '_' || c == '.' || c == '~'; }
// Requires IsHex(c). Setting bit 0x20 folds upper case onto lower: 'F' becomes 'f', and 'f' - 'a'
// + 10 is 15.
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Takes an unsigned byte so that the shift yields 0..15 as a table index; 0xE9 is written "%E9".
void AppendEscaped(std::string& out, unsigned char c)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}
// Touches ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}
// Compares exactly, so the scheme must already be lower case. -1 stands for a scheme with no
// default here, "file" included.
int32_t DefaultPort(const std::string& scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}
// Schemes whose paths are hierarchical and get dot segments removed and "/" for an empty path.
bool IsHierarchical(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "file" || scheme == "ws" || scheme == "wss";
}

// Escapes what may not appear in a URI component (space, controls, non-ASCII, "<>\"{}|^`"),
// keeps valid %XX escapes and escapes a stray "%".
std::string EscapeComponent(const std::string& s, bool backslashToSlash)
{
    // Escaping its own output again changes nothing. The base/relative constructor depends on
    // that, since it sends stored, already escaped components through ParseAbsolute a second time.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%')
        {
            // Both hex digits must lie inside the string: "%2f" is kept as "%2F", while the "%" of
            // "100%" or "%zz" becomes "%25".
            if (i + 2 < s.size() + 0 && IsHex(s[i + 1]) && IsHex(s[i + 2]))
            {
                out += '%';
                // Hex digits are stored in upper case so that "%2f" and "%2F" compare equal in
                // Equals. Decimal digits sort below 'a' and are left alone.
                out += static_cast<char>(s[i + 1] >= 'a' ? s[i + 1] - 32 : s[i + 1]);
                out += static_cast<char>(s[i + 2] >= 'a' ? s[i + 2] - 32 : s[i + 2]);
                i += 2;
            }
            else
                AppendEscaped(out, c);
        }
        else if (c == '\\' && backslashToSlash)
            out += '/';
        else if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
                 c == '{' || c == '|' || c == '}')
            AppendEscaped(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(const std::string& in)
{
    // Each pass shortens input, moving finished segments to output. For "/a/b/../c", output grows
    // to "/a/b", the "/../" cuts it back to "/a", and "/c" is then added, giving "/a/c".
    std::string input = in, output;
    while (!input.empty())
    {
        if (input.compare(0, 3, "../") == 0)
            input.erase(0, 3);
        else if (input.compare(0, 2, "./") == 0)
            input.erase(0, 2);
        else if (input.compare(0, 3, "/./") == 0)
            input.erase(0, 2);
        else if (input == "/.")
            input = "/";
        else if (input.compare(0, 4, "/../") == 0 || input == "/..")
        {
            // The slash after ".." stays as the start of the next segment, and a final "/.." turns
            // into "/", so "/a/b/.." ends up as "/a/" rather than "/a".
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            // Drops the last output segment together with its slash. At the root there is nothing
            // left to drop, so "/../x" becomes "/x".
            const size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        }
        else if (input == "." || input == "..")
            input.clear();
        else
        {
            // The search starts at 1 because a leading "/" belongs to the segment being moved; the
            // next slash stays in input for the tests above.
            size_t next = input.find('/', 1);
            if (next == std::string::npos)
                next = input.size();
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

void SplitPathQueryFragment(const std::string& rest, Parts& p)
{
    // The fragment is cut off first because a "?" behind "#" is part of it: "a#b?c" has the path
    // "a", no query and the fragment "#b?c".
    size_t hash = rest.find('#');
    std::string beforeFragment = rest.substr(0, hash);
    if (hash != std::string::npos)
        p.fragment = rest.substr(hash);
    size_t q = beforeFragment.find('?');
    p.path = beforeFragment.substr(0, q);
    if (q != std::string::npos)
        p.query = beforeFragment.substr(q);
}

// The scheme of an absolute reference ("http" of "http://..."), empty when there is none.
std::string SchemeOf(const std::string& s)
{
    // Scans up to the first ":"; a character not allowed in a scheme ends the search, so "a/b:c"
    // has none. The result keeps the case as written, and ParseAbsolute lowers it.
    if (s.empty() || !IsAlpha(s[0]))
        return std::string();
    for (size_t i = 1; i < s.size(); ++i)
    {
        const char c = s[i];
        if (c == ':')
            return i >= 2 ? s.substr(0, i) : std::string(); // one letter would be a drive, not a scheme
        if (!(IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'))
            return std::string();
    }
    return std::string();
}

std::string Trim(const std::string& s)
{
    // Strips spaces and control characters. The unsigned casts keep UTF-8 bytes from 0x80 up from
    // looking negative and being trimmed. Blank text gives an empty string.
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= 0x20)
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 0x20)
        --b;
    return s.substr(a, b - a);
}

// Expects a freshly constructed Parts, since port and user info are written only when the text has
// them. Both branches fill in raw pieces and meet at the end, where dot segments are removed and
// the components escaped. Failures are raised through Fail.
void ParseAbsolute(const std::string& text, Parts& p)
{
    std::string s = Trim(text);
    if (s.empty())
        Fail("The URI is empty.");
    // One leading slash means a file path. Text starting with "//" goes to the other branch, where
    // it fails for want of a scheme.
    if (s[0] == '/' && (s.size() < 2 || s[1] != '/'))
    {
        // An absolute path on this platform: a file URI.
        p.scheme = "file";
        p.hasAuthority = true;
        SplitPathQueryFragment(s, p);
        // A file path keeps "?" and "#" as characters.
        p.path = s;
        p.query.clear();
        p.fragment.clear();
        // These two must be escaped here, as EscapeComponent lets them through and the canonical
        // text would then read as having a query or fragment: "/a?b" is stored as "/a%3Fb".
        std::string escaped;
        for (char c : p.path)
            if (c == '?' || c == '#')
                AppendEscaped(escaped, static_cast<unsigned char>(c));
            else
                escaped += c;
        p.path = escaped;
    }
    else
    {
        // Lowered before anything else because IsHierarchical and DefaultPort compare with
        // lower-case names.
        p.scheme = Lower(SchemeOf(s));
        if (p.scheme.empty())
            Fail("The format of the URI could not be determined.");
        std::string rest = s.substr(p.scheme.size() + 1);
        // Backslashes must be turned before the "//" test below, so that "http:\\h\x" is found to
        // have an authority.
        const bool special = IsHierarchical(p.scheme);
        if (special)
            for (char& c : rest)
                if (c == '\\')
                    c = '/';
        if (rest.compare(0, 2, "//") == 0)
        {
            p.hasAuthority = true;
            size_t end = rest.find_first_of("/?#", 2);
            if (end == std::string::npos)
                end = rest.size();
            std::string authority = rest.substr(2, end - 2);
            // What remains is empty or starts with "/", "?" or "#", ready for
            // SplitPathQueryFragment.
            rest.erase(0, end);
            // The last "@" is the separator, so in "a@b@h" the user info is "a@b" and the host
            // "h".
            const size_t at = authority.rfind('@');
            if (at != std::string::npos)
            {
                p.userInfo = authority.substr(0, at);
                p.hasUserInfo = true;
                authority.erase(0, at + 1);
            }
            std::string portText;
            if (!authority.empty() && authority[0] == '[')
            {
                // The colons inside brackets belong to the address, so the port is looked for only
                // after "]": "[::1]:8080" has close at 4 and its port text starts at 6.
                const size_t close = authority.find(']');
                if (close == std::string::npos)
                    Fail("The hostname could not be parsed.");
                p.host = authority.substr(0, close + 1);
                if (close + 1 < authority.size())
                {
                    if (authority[close + 1] != ':')
                        Fail("The hostname could not be parsed.");
                    portText = authority.substr(close + 2);
                }
                for (size_t i = 1; i < close; ++i)
                    if (!(IsHex(p.host[i]) || p.host[i] == ':' || p.host[i] == '.'))
                        Fail("The hostname could not be parsed.");
            }
            else
            {
                // Only the last colon separates a port. In "a:b:80" the host is left as "a:b" and
                // is rejected below, as ":" is not among the accepted characters.
                const size_t colon = authority.rfind(':');
                if (colon != std::string::npos)
                {
                    portText = authority.substr(colon + 1);
                    authority.erase(colon);
                }
                p.host = authority;
                // Bytes from 0x80 up are accepted, so a host with non-ASCII letters is kept as
                // UTF-8 text and not escaped.
                for (unsigned char c : p.host)
                    if (!(c >= 0x80 || IsUnreserved(c) || c == '%' || c == '!' || c == '$' || c == '&' || c == '\'' ||
                          c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '='))
                        Fail("The hostname could not be parsed.");
            }
            p.host = Lower(p.host);
            if (p.host.empty() && special && p.scheme != "file")
                Fail("The hostname could not be parsed.");
            // Checked before the digits are summed: five digits reach at most 99999, which cannot
            // overflow the int32_t below.
            if (portText.size() > 5)
                Fail("Invalid port specified.");
            if (!portText.empty())
            {
                int32_t port = 0;
                for (char c : portText)
                {
                    if (!IsDigit(c))
                        Fail("Invalid port specified.");
                    port = port * 10 + (c - '0');
                }
                if (port > 65535)
                    Fail("Invalid port specified.");
                // A written default port is stored too; Canonical, IsDefaultPort and Authority
                // treat it like an absent one.
                p.port = port;
            }
        }
        else if (special && p.scheme != "file")
            Fail("The hostname could not be parsed.");
        // Without an authority, rest is everything after the scheme: "mailto:a@b" has the path
        // "a@b".
        SplitPathQueryFragment(rest, p);
    }
    if (IsHierarchical(p.scheme) && p.hasAuthority)
    {
        // Paths without an authority, such as that of "mailto:", are left as they are.
        p.path = RemoveDotSegments(p.path);
        if (p.path.empty() || p.path[0] != '/')
            p.path.insert(0, "/");
    }
    const bool special = IsHierarchical(p.scheme);
    p.path = EscapeComponent(p.path, special);
    p.query = EscapeComponent(p.query, false);
    p.fragment = EscapeComponent(p.fragment, false);
    p.userInfo = EscapeComponent(p.userInfo, false);
}

StringRef S(const std::string& s) { return String::FromUTF8(s.data(), s.size()); }
// Null and empty both come out as "", so code that must tell them apart, as for _userInfo, tests
// the reference first.
std::string U8(const StringRef& s) { return s.Get() ? s->ToUTF8() : std::string(); }

std::string Canonical(const Uri& u)
{
    std::string s = U8(u._scheme) + ":";
    if (u._hasAuthority)
    {
        s += "//";
        if (u._userInfo.Get())
            s += U8(u._userInfo) + "@";
        s += U8(u._host);
        // A scheme without a default yields -1, which no stored port equals, so its port is
        // written whenever present.
        if (u._port >= 0 && u._port != DefaultPort(U8(u._scheme)))
            s += ":" + std::to_string(u._port);
    }
    return s + U8(u._path) + U8(u._query) + U8(u._fragment);
}

// Decodes %XX escapes into bytes; where the bytes are valid UTF-8 they become text, otherwise the
// escapes stay as written. `keep` lists ASCII characters whose escapes stay (they would change
// the meaning of the text).
std::string Unescape(const std::string& s, const char* keep)
{
    std::string out;
    size_t i = 0;
    while (i < s.size())
    {
        if (s[i] != '%' || i + 2 >= s.size() + 0 || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
        {
            out += s[i++];
            continue;
        }
        // A run of escapes: decode sequence by sequence.
        std::string bytes, raw;
        // The whole run is gathered first because one character may span several escapes. raw
        // holds three characters for each byte, so the escape of bytes[k] starts at raw[k * 3].
        size_t j = i;
        while (j + 2 < s.size() + 0 && s[j] == '%' && IsHex(s[j + 1]) && IsHex(s[j + 2]))
        {
            bytes += static_cast<char>(HexValue(s[j + 1]) * 16 + HexValue(s[j + 2]));
            raw += s.substr(j, 3);
            j += 3;
        }
        size_t k = 0;
        while (k < bytes.size())
        {
            const unsigned char b = static_cast<unsigned char>(bytes[k]);
            // The lead byte sets the sequence length; 0 marks a byte that cannot start one, such
            // as a stray continuation byte.
            size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
            // A sequence cut short by the end of the run is invalid, so a lone "%C3" stays as
            // written.
            bool valid = n > 0 && k + n <= bytes.size();
            for (size_t t = 1; valid && t < n; ++t)
                valid = (static_cast<unsigned char>(bytes[k + t]) & 0xC0) == 0x80;
            if (valid && n == 1 && keep && std::string(keep).find(static_cast<char>(b)) != std::string::npos)
                valid = false;
            if (valid && n > 1)
            {
                // Overlong forms and surrogates are not valid UTF-8.
                std::u16string u;
                Utf8ToUtf16(bytes.data() + k, n, u);
                valid = u.find(u'\uFFFD') == std::u16string::npos;
            }
            if (valid)
            {
                out.append(bytes, k, n);
                k += n;
            }
            else
            {
                // Only one byte is given up and the next is tried as a new start: "%C3%41" becomes
                // "%C3A".
                out += raw.substr(k * 3, 3);
                k += 1;
            }
        }
        // Continues behind the run, so decoded text is not decoded again: "%2541" gives "%41", not
        // "A".
        i = j;
    }
    return out;
}
} // namespace

// ---- construction ------------------------------------------------------------------------------------

static void Assign(Uri& u, const Parts& p)
{
    // Leaves _original alone; the constructors set it before parsing.
    u._scheme = S(p.scheme);
    u._userInfo = p.hasUserInfo ? S(p.userInfo) : StringRef();
    u._host = S(p.host);
    u._path = S(p.path);
    u._query = S(p.query);
    u._fragment = S(p.fragment);
    u._port = p.port;
    u._hasAuthority = p.hasAuthority;
    u._isAbsolute = true;
}

Uri::Uri(const StringRef& uriString) : Uri(uriString, UriKind::Absolute) {}

Uri::Uri(const StringRef& uriString, UriKind kind)
{
    if (uriString.Get() == nullptr)
        ThrowArgumentNull("uriString");
    // Kept untrimmed. For a relative URI this is its whole content: ToString returns it, Equals
    // compares it, and resolution against a base reads it.
    _original = uriString;
    const std::string text = uriString->ToUTF8();
    const std::string t = Trim(text);
    // Mirrors the two forms ParseAbsolute takes. Under RelativeOrAbsolute, "/x" is therefore a
    // file URI, while "a/b" and "//h/x" are relative.
    const bool looksAbsolute = !SchemeOf(t).empty() || (!t.empty() && t[0] == '/' && (t.size() < 2 || t[1] != '/'));
    if (kind == UriKind::Relative || (kind == UriKind::RelativeOrAbsolute && !looksAbsolute))
    {
        if (kind == UriKind::Relative && !SchemeOf(t).empty())
            Fail("The format of the URI could not be determined.");
        // The components stay unset, which is why the property getters call CheckAbsolute first.
        _isAbsolute = false;
        return;
    }
    if (kind != UriKind::Absolute && kind != UriKind::RelativeOrAbsolute)
        ThrowArgumentOutOfRange("uriKind");
    Parts p;
    ParseAbsolute(text, p);
    Assign(*this, p);
}

// Resolves from the text relativeUri was created with. A null relativeUri is handed on as a null
// string, so the other constructor raises the exception, after its check of baseUri.
Uri::Uri(const Ref<Uri>& baseUri, const Ref<Uri>& relativeUri)
    : Uri(baseUri, relativeUri.Get() ? relativeUri->_original : StringRef())
{
}

Uri::Uri(const Ref<Uri>& baseUri, const StringRef& relativeUri)
{
    if (baseUri.Get() == nullptr)
        ThrowArgumentNull("baseUri");
    if (relativeUri.Get() == nullptr)
        ThrowArgumentNull("relativeUri");
    if (!baseUri->_isAbsolute)
        ThrowArgumentOutOfRange("baseUri", "This operation is not supported for a relative URI.");
    _original = relativeUri;
    const std::string r = Trim(relativeUri->ToUTF8());
    Parts p;
    if (!SchemeOf(r).empty())
    {
        ParseAbsolute(r, p); // RFC 3986 5.2.2: a reference with a scheme stands alone
        Assign(*this, p);
        return;
    }
    const std::string scheme = U8(baseUri->_scheme);
    std::string target;
    // A reference starting with "//" brings its own authority and takes only the scheme from the
    // base.
    if (r.compare(0, 2, "//") == 0)
        target = scheme + ":" + r;
    else
    {
        // Every stored port is written out, even a default one; Canonical drops it again on
        // output.
        std::string authority = baseUri->_hasAuthority ? "//" : "";
        if (baseUri->_hasAuthority)
        {
            if (baseUri->_userInfo.Get())
                authority += U8(baseUri->_userInfo) + "@";
            authority += U8(baseUri->_host);
            if (baseUri->_port >= 0)
                authority += ":" + std::to_string(baseUri->_port);
        }
        Parts ref;
        SplitPathQueryFragment(r, ref);
        std::string path, query;
        if (ref.path.empty())
        {
            path = U8(baseUri->_path);
            query = r.find('?') != std::string::npos && (r.find('#') == std::string::npos || r.find('?') < r.find('#'))
                        ? ref.query
                        : U8(baseUri->_query);
        }
        else
        {
            if (ref.path[0] == '/')
                path = ref.path;
            else
            {
                // The reference replaces everything after the last slash of the base path: "/a/b"
                // with "../c" gives "/a/../c", which is reduced to "/c" below.
                const std::string basePath = U8(baseUri->_path);
                const size_t slash = basePath.rfind('/');
                path = (slash == std::string::npos ? std::string(baseUri->_hasAuthority ? "/" : "") : basePath.substr(0, slash + 1)) +
                       ref.path;
            }
            // Done here as well because ParseAbsolute removes dot segments only for hierarchical
            // schemes with an authority.
            path = RemoveDotSegments(path);
            query = ref.query;
        }
        target = scheme + ":" + authority + path + query + ref.fragment;
    }
    // Parsing the joined text applies the same checks and escaping as for a URI given whole.
    ParseAbsolute(target, p);
    Assign(*this, p);
}

bool Uri::TryCreate(const StringRef& uriString, UriKind kind, Ref<Uri>& result)
{
    // Cleared first, so the caller holds null after every failure, including an exception that is
    // passed on.
    result = nullptr;
    if (uriString.Get() == nullptr)
        return false;
    try
    {
        result = New<Uri>(uriString, kind);
        return true;
    }
    catch (const ManagedException& e)
    {
        // Only a malformed URI means false; other managed exceptions, such as the one for an
        // undefined kind, reach the caller.
        if (!e.Is<UriFormatException>())
            throw;
        return false;
    }
}

// ---- properties ------------------------------------------------------------------------------------

void Uri::CheckAbsolute() const
{
    if (!_isAbsolute)
        Throw<InvalidOperationException>("This operation is not supported for a relative URI.");
}

StringRef Uri::Scheme() const
{
    CheckAbsolute();
    return _scheme;
}
StringRef Uri::Host() const
{
    CheckAbsolute();
    return _host;
}
int32_t Uri::Port() const
{
    CheckAbsolute();
    // Gives -1 when no port was written and the scheme has no default, as for "mailto:a".
    return _port >= 0 ? _port : DefaultPort(U8(_scheme));
}
bool Uri::IsDefaultPort() const
{
    CheckAbsolute();
    return _port < 0 || _port == DefaultPort(U8(_scheme));
}
bool Uri::IsFile() const
{
    CheckAbsolute();
    return U8(_scheme) == "file";
}
StringRef Uri::Authority() const
{
    CheckAbsolute();
    std::string s = U8(_host);
    // A port that is not the default is at least 0, so -1 cannot be printed here. User info is
    // left out.
    if (!IsDefaultPort())
        s += ":" + std::to_string(_port);
    return S(s);
}
StringRef Uri::AbsolutePath() const
{
    CheckAbsolute();
    return _path;
}
StringRef Uri::PathAndQuery() const
{
    CheckAbsolute();
    return S(U8(_path) + U8(_query));
}
StringRef Uri::Query() const
{
    CheckAbsolute();
    return _query;
}
StringRef Uri::Fragment() const
{
    CheckAbsolute();
    return _fragment;
}
StringRef Uri::AbsoluteUri() const
{
    CheckAbsolute();
    return S(Canonical(*this));
}
// Decoding without a list of kept characters undoes the escapes ParseAbsolute added to a plain
// file path: "/a%3Fb" reads "/a?b" again.
StringRef Uri::LocalPath() const
{
    CheckAbsolute();
    if (U8(_scheme) != "file")
        return S(Unescape(U8(_path), nullptr));
    return S(Unescape(U8(_path), nullptr));
}
StringRef Uri::ToString() const
{
    if (!_isAbsolute)
        return _original;
    // Escapes of delimiters and of "%" stay, since decoding them would change how the text parses:
    // "%20" becomes a space, but "%2F" and "%25" remain.
    return S(Unescape(Canonical(*this), "%#?/\\:@[]!$&'()*+,;="));
}

bool Uri::Equals(const Ref<Uri>& other) const
{
    if (other.Get() == nullptr || other->_isAbsolute != _isAbsolute)
        return false;
    // Relative URIs have no components to compare, so their original texts decide.
    if (!_isAbsolute)
        return String::Equals(_original.Get(), other->_original.Get());
    // Fragments do not take part, as the managed comparison.
    Uri a = *this, b = *other.Get();
    a._fragment = b._fragment = String::Empty();
    return Canonical(a) == Canonical(b);
}

Ref<Uri> Uri::MakeRelativeUri(const Ref<Uri>& uri) const
{
    if (uri.Get() == nullptr)
        ThrowArgumentNull("uri");
    CheckAbsolute();
    uri->CheckAbsolute();
    // Nothing relative can lead to another scheme, host or port, so the argument itself is
    // returned, still absolute. Port() makes a written default match an omitted one.
    if (U8(_scheme) != U8(uri->_scheme) || U8(_host) != U8(uri->_host) || Port() != uri->Port())
        return uri;
    // The managed algorithm: up to the last "/" both paths share, one "../" for each further
    // directory of this path, then the rest of the other path.
    const std::string p1 = U8(_path), p2 = U8(uri->_path);
    // i ends at the first difference and si at the last shared slash. From "/a/b/c" to "/a/d", i
    // is 3 and si is 2; one slash remains in this path, so the result is "../d".
    size_t i = 0;
    long si = -1;
    for (; i < p1.size() && i < p2.size(); ++i)
    {
        if (p1[i] != p2[i])
            break;
        if (p1[i] == '/')
            si = static_cast<long>(i);
    }
    std::string rel;
    if (i == 0)
        rel = p2;
    else if (i == p1.size() && i == p2.size())
        rel = std::string();
    else
    {
        std::string up;
        for (size_t k = i; k < p1.size(); ++k)
            if (p1[k] == '/')
                up += "../";
        // The target is the directory holding this path, as from "/a/b" to "/a/". An empty
        // reference would mean "/a/b" itself, hence "./".
        if (up.empty() && static_cast<long>(p2.size()) - 1 == si)
            rel = "./";
        else
            rel = up + p2.substr(static_cast<size_t>(si + 1));
    }
    rel += U8(uri->_query) + U8(uri->_fragment);
    return New<Uri>(S(rel), UriKind::Relative);
}

// ---- escaping --------------------------------------------------------------------------------------

StringRef Uri::EscapeDataString(const StringRef& stringToEscape)
{
    if (stringToEscape.Get() == nullptr)
        ThrowArgumentNull("stringToEscape");
    std::string utf8 = stringToEscape->ToUTF8(); // a lone surrogate becomes U+FFFD
    std::string out;
    // Works byte by byte on UTF-8, so "é" becomes "%C3%A9". Delimiters such as "/" and "&" are
    // escaped too, which lets the result stand inside a single component.
    for (unsigned char c : utf8)
        if (IsUnreserved(c))
            out += static_cast<char>(c);
        else
            AppendEscaped(out, c);
    return S(out);
}

StringRef Uri::UnescapeDataString(const StringRef& stringToUnescape)
{
    if (stringToUnescape.Get() == nullptr)
        ThrowArgumentNull("stringToUnescape");
    // With no "%" there is nothing to decode, and the same string reference is returned. A "+" is
    // not turned into a space on either path.
    if (stringToUnescape->IndexOf(u'%') < 0)
        return stringToUnescape;
    return S(Unescape(stringToUnescape->ToUTF8(), nullptr));
}
} // namespace System

VANTIX_DEFINE(System::Uri, System::Object, "System.dll", "System", "Uri", Vantix::kTypePublic | Vantix::kTypeSerializable)
{
    // A property getter is registered under its managed accessor name with the "get_" prefix,
    // which differs from the C++ method's name.
    b.Method<&VantixSelf::AbsoluteUri>("get_AbsoluteUri");
    b.Method<&VantixSelf::ToString>("ToString");
    b.Method<&VantixSelf::EscapeDataString>("EscapeDataString");
    b.Method<&VantixSelf::UnescapeDataString>("UnescapeDataString");
}
