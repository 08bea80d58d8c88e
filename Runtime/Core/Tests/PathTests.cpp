/*
 * Checks the path helpers as plain string functions, mostly through tables of inputs and expected
 * results. The tables centre on the edges: empty strings, doubled slashes, dots in folder names
 * and names that merely begin like a folder.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "Runtime/Core/Strings/PathNameUtility.h"

TEST(PathNameUtility, JoinPathAddsOrRemovesExactlyOneSlash)
{
    struct Case { const char* a; const char* b; const char* joined; };
    // When both sides bring a slash, one is dropped and any further ones stay: a// and /b hold
    // three and give a//b.
    const Case cases[] = {
        {"", "b", "b"}, {"a", "", "a"}, {"a/", "/b", "a/b"}, {"a//", "/b", "a//b"},
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a", "//b", "a//b"}, {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
        // Old contents must be replaced, not appended to.
        std::string out = "stale";
        JoinPathInto(c.a, c.b, out);
        EXPECT_EQ(out, c.joined);
    }
}

TEST(PathNameUtility, ExtensionsAndFileNames)
{
    struct Case { const char* path; const char* ext; const char* withoutExt; const char* name; };
    // A dot counts only in the last component, so dir.d/file has no extension; the last dot wins,
    // so a.tar.gz gives gz.
    const Case cases[] = {
        {"dir/file.txt", "txt", "dir/file", "file.txt"},
        {"dir.d/file", "", "dir.d/file", "file"},
        {"name.", "", "name", "name."},
        {".hidden", "hidden", "", ".hidden"},
        {"a.tar.gz", "gz", "a.tar", "a.tar.gz"},
        {"dir/", "", "dir/", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(RemoveFileExtension(c.path), c.withoutExt) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
    EXPECT_EQ(AppendPathExtension("a.b", "c"), "a.b.c");
    EXPECT_EQ(AppendPathExtension("a", ""), "a");
}

TEST(PathNameUtility, RemoveLastPathComponent)
{
    struct Case { const char* path; const char* parent; };
    // A trailing slash is ignored and the slashes before the removed name go too: a/b//c/ becomes
    // a/b. A root slash survives if a name follows it, but slashes alone give an empty result.
    const Case cases[] = {
        {"a/b/c", "a/b"}, {"a/b//c/", "a/b"}, {"/a", "/"}, {"//a", "/"}, {"name", ""}, {"///", ""}, {"", ""}, {"/a/b", "/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveLastPathComponent(c.path), c.parent) << c.path;
}

TEST(PathNameUtility, LeadingComponentsAndSlashes)
{
    EXPECT_EQ(StripFirstPathComponent("a/b/c"), "b/c");
    EXPECT_EQ(StripFirstPathComponent("abc"), "");
    EXPECT_EQ(StripLeadingSlash("/a"), "a");
    EXPECT_EQ(StripLeadingSlash("/"), "/");
    EXPECT_EQ(StripLeadingSlash("//a"), "//a");
    EXPECT_EQ(StripLeadingSlash("a"), "a");

    // A writable array, as the conversion works in place; it returns the address of the
    // terminator, here five characters in.
    char text[] = "a\\b\\c";
    char* end = ConvertBackslashes(text);
    EXPECT_STREQ(text, "a/b/c");
    EXPECT_EQ(end, text + 5);
}

TEST(PathNameUtility, SkipPathPrefix)
{
    const char* path = "archive://CAB-1/file";
    // With true the prefix must stand at the start; with false it may be found further in. Slashes
    // after a match are skipped too, and the last case loses its leading slash without a match.
    EXPECT_STREQ(SkipPathPrefix(path, "archive:", 8, true), "CAB-1/file");
    EXPECT_STREQ(SkipPathPrefix(path, "CAB-1", 5, true), path);
    EXPECT_STREQ(SkipPathPrefix(path, "CAB-1", 5, false), "file");
    EXPECT_STREQ(SkipPathPrefix(path, "zzz", 3, false), path);
    EXPECT_STREQ(SkipPathPrefix("/x", "q", 1, true), "x");
}

TEST(PathNameUtility, IsPathInFolderIgnoreCase)
{
    struct Case { const char* path; const char* folder; bool inside; };
    // A match must end at a slash or at the end of the path, so TexturesX is not inside textures.
    const Case cases[] = {
        {"Textures/Grass", "textures", true}, {"TexturesX", "textures", false}, {"anything", "", true},
        {"textures", "TEXTURES", true}, {"tex", "textures", false}, {"Textures/Grass", "textures/", true},
        {"\xC3\x89t\xC3\xA9/a", "\xC3\xA9t\xC3\xA9", false}, // only A-Z fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathInFolderIgnoreCase(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}
