// Uri: parsing, canonical form, resolution against a base, relative references, data escaping.
#include <functional>
#include <string>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixUri.h"

using namespace Vantix;

namespace
{
// Turns a null string into visible text, so a missing part fails the comparison with a readable
// message instead of raising on the dereference.
std::string U(const StringRef& s) { return s.Get() ? s->ToUTF8() : "<null>"; }
} // namespace

TEST_F(VantixTest, UriParsesIntoCanonicalParts)
{
    // Scheme and host are lowered while the user part keeps its case. Port 80 is the http default
    // and drops out of the text, and /a/./b/../c shrinks to /a/c.
    Ref<Uri> u = New<Uri>(Str("HTTP://User@Api.Example.COM:80/a/./b/../c%7e d?q=1 2#Frag"));
    EXPECT_EQ(U(u->Scheme()), "http");
    EXPECT_EQ(U(u->Host()), "api.example.com");
    EXPECT_EQ(u->Port(), 80);
    EXPECT_TRUE(u->IsDefaultPort());
    EXPECT_EQ(U(u->AbsolutePath()), "/a/c%7E%20d");
    EXPECT_EQ(U(u->Query()), "?q=1%202");
    EXPECT_EQ(U(u->Fragment()), "#Frag");
    EXPECT_EQ(U(u->AbsoluteUri()), "http://User@api.example.com/a/c%7E%20d?q=1%202#Frag");
    // ToString is the readable form: %7E and %20 come out as a tilde and a space, where
    // AbsoluteUri keeps the escapes with upper-case hex digits.
    EXPECT_EQ(U(u->ToString()), "http://User@api.example.com/a/c~ d?q=1 2#Frag");
    EXPECT_EQ(U(New<Uri>(Str("https://example.com"))->AbsoluteUri()), "https://example.com/");
    EXPECT_EQ(New<Uri>(Str("https://example.com:8443/x"))->Port(), 8443);
    EXPECT_EQ(U(New<Uri>(Str("https://example.com:8443/x"))->Authority()), "example.com:8443");
    EXPECT_EQ(U(New<Uri>(Str("http://[::1]:8080/"))->Host()), "[::1]");
    EXPECT_EQ(U(New<Uri>(Str("mailto:someone@example.com"))->AbsoluteUri()), "mailto:someone@example.com");
    // An absolute path is a file URI on this platform.
    Ref<Uri> f = New<Uri>(Str("/home/cab driver/save#1.dat"));
    EXPECT_TRUE(f->IsFile());
    // In a plain path, # belongs to the file name, so it is escaped to %23 and does not start a
    // fragment; LocalPath gives the original text back.
    EXPECT_EQ(U(f->AbsoluteUri()), "file:///home/cab%20driver/save%231.dat");
    EXPECT_EQ(U(f->LocalPath()), "/home/cab driver/save#1.dat");
    // Equality disregards the case of scheme and host, an explicit default port and the fragment.
    EXPECT_TRUE(New<Uri>(Str("http://a/b"))->Equals(New<Uri>(Str("HTTP://A:80/b#x"))));

    struct Bad
    {
        const char* text;
    };
    // Each text goes through both ways of creating a Uri: TryCreate must return false and leave
    // out null, the constructor must raise UriFormatException. Among them are a port above 65535,
    // a port with a letter and an unclosed IPv6 bracket.
    const Bad bad[] = {{""}, {"   "}, {"no scheme here"}, {"relative/path"}, {"http://"}, {"http://exa mple.com/"},
                       {"http://example.com:99999/"}, {"http://example.com:8a/"}, {"http://[::1/"}, {"http:noslashes"}};
    for (const Bad& b : bad)
    {
        Ref<Uri> out;
        EXPECT_FALSE(Uri::TryCreate(Str(b.text), UriKind::Absolute, out)) << b.text;
        EXPECT_EQ(out.Get(), nullptr);
        bool raised = false;
        try
        {
            New<Uri>(Str(b.text));
        }
        catch (const ManagedException& e)
        {
            raised = e.Is<System::UriFormatException>();
        }
        EXPECT_TRUE(raised) << b.text;
    }
    // Text that fails as an absolute URI is accepted once the kind allows relative ones. It has no
    // host, so asking for one raises InvalidOperationException.
    Ref<Uri> rel = New<Uri>(Str("b/c?x"), UriKind::RelativeOrAbsolute);
    EXPECT_FALSE(rel->IsAbsoluteUri());
    EXPECT_EQ(U(rel->ToString()), "b/c?x");
    bool raised = false;
    try
    {
        rel->Host();
    }
    catch (const ManagedException& e)
    {
        raised = e.Is<System::InvalidOperationException>();
    }
    EXPECT_TRUE(raised);
}

// The reference resolution examples of RFC 3986, section 5.4.
TEST_F(VantixTest, UriResolvesReferencesAgainstABase)
{
    // Resolution drops what follows the last slash, here d;p, before it appends the reference.
    // Thus ../g goes from /b/c/ up to /b/ and gives /b/g. An empty reference or a bare fragment
    // keeps the base's path and query.
    Ref<Uri> base = New<Uri>(Str("http://a/b/c/d;p?q"));
    const char* cases[][2] = {
        {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},             {"//g", "http://g/"},            {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},      {"#s", "http://a/b/c/d;p?q#s"},  {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},        {"", "http://a/b/c/d;p?q"},      {".", "http://a/b/c/"},
        {"..", "http://a/b/"},            {"../g", "http://a/b/g"},        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},     {"/./g", "http://a/g"},          {"g.", "http://a/b/c/g."},
        {"./../g", "http://a/b/g"},       {"g;x=1/../y", "http://a/b/c/y"}, {"https://other/x", "https://other/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U(New<Uri>(base, Str(c[0]))->AbsoluteUri()), c[1]) << c[0];
    // The overload taking a relative Uri must resolve like the one taking text.
    EXPECT_EQ(U(New<Uri>(base, New<Uri>(Str("../g"), UriKind::Relative))->AbsoluteUri()), "http://a/b/g");
}

TEST_F(VantixTest, UriMakesRelativeReferencesAndEscapesData)
{
    // How the game makes a path relative to a folder.
    auto relative = [](const char* from, const char* to) {
        // The reference is unescaped at the end, so the expected values are plain paths, with a
        // space in "city 1.json" and not %20.
        return U(Uri::UnescapeDataString(New<Uri>(Str(from))->MakeRelativeUri(New<Uri>(Str(to)))->ToString()));
    };
    EXPECT_EQ(relative("/data/game/", "/data/game/levels/city 1.json"), "levels/city 1.json");
    // The trailing slash makes ui a folder, so one step up is needed before levels.
    EXPECT_EQ(relative("/data/game/ui/", "/data/game/levels/a.json"), "../levels/a.json");
    EXPECT_EQ(relative("/data/game/", "/data/game/"), "");
    // Without a trailing slash c counts as a file in /b/. The target is that folder itself,
    // written "./" because an empty reference would mean /b/c.
    EXPECT_EQ(relative("http://a/b/c", "http://a/b/"), "./");
    EXPECT_EQ(relative("http://a/x/y", "https://a/x/z"), "https://a/x/z"); // another scheme: the URI itself

    // Escaping works on UTF-8 bytes, so one accented letter becomes %C3%A9. The marks ~ _ . - are
    // unreserved and stay.
    EXPECT_EQ(U(Uri::EscapeDataString(Str("a b&c=d/\xC3\xA9~_.-"))), "a%20b%26c%3Dd%2F%C3%A9~_.-");
    EXPECT_EQ(U(Uri::UnescapeDataString(Str("a%20b%26c%3Dd%2F%C3%A9"))), "a b&c=d/\xC3\xA9");
    // Escapes that are not UTF-8 (or not escapes at all) stay as written.
    EXPECT_EQ(U(Uri::UnescapeDataString(Str("%C3%28 %FF 100% %4"))), "%C3( %FF 100% %4");
    // Text full of percent signs must survive too, which works only if escaping encodes the
    // percent sign itself.
    for (const char* s : {"plain", "x y z", "\xE2\x82\xAC 5", "%%%", ""})
        EXPECT_EQ(U(Uri::UnescapeDataString(Uri::EscapeDataString(Str(s)))), s);
    bool raised = false;
    try
    {
        // A null string raises, unlike the empty string, which goes through the loop above
        // unchanged.
        Uri::EscapeDataString(StringRef());
    }
    catch (const ManagedException& e)
    {
        raised = e.Is<System::ArgumentNullException>();
    }
    EXPECT_TRUE(raised);
}
