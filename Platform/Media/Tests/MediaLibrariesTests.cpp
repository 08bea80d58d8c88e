/*
 * Checks that FFmpeg is loaded on demand and that a failed load is reported cleanly. The first
 * test looks at the process's own memory map before and after a movie is written; the second gives
 * the loader lists of library files with one wrong entry each, then a correct list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/Media/MediaLibraries.h"
#include "Platform/Media/MovieFile.h"
#include "Platform/Media/Tests/TestClip.h"

namespace
{
// Searches the list of files Linux has mapped into this process. It matches part of a line, so a
// name without its version is enough.
bool IsMapped(const char* name)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// Builds a versioned file name: SONAME(avutil, 9) gives "libavutil.so.9".
#define SONAME(lib, MAJOR) "lib" #lib ".so." AV_STRINGIFY(MAJOR)
// Indexed by the kLib constants, so the entries must keep their order.
const char* const kDebian[media::kMediaLibraryCount] = {SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
                                                        SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                                                        SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
} // namespace

// A fresh process (the death test runs this test alone in a new copy of the binary): FFmpeg is
// mapped only once a movie is used, and a movie object alone does not load it.
TEST(MediaLibraries, AreMappedAtTheFirstMovieNotAtStart)
{
    // This style runs the binary again. A plain fork would inherit any libraries that earlier
    // tests had already loaded, and the first check would fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = !IsMapped("libavcodec") && !IsMapped("libavformat") && !media::AreMediaLibrariesLoaded();
            {
                media::MovieFile unopened;
                ok = ok && !IsMapped("libavcodec");
            }
            media_test::TempFolder folder;
            std::string error;
            ok = ok && media::WriteMovie(folder.File("clip.mkv"), media_test::ClipSpec(media::MovieWriteSpec::kFFV1), error);
            ok = ok && IsMapped("libavcodec") && IsMapped("libavformat") && media::AreMediaLibrariesLoaded();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MediaLibraries, AMissingLibraryOrFunctionIsNamedAndNoFunctionIsHandedOut)
{
    struct Case
    {
        int replaced;
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {media::kLibAvcodec, "libavcodec.so.1",
         "movies and capture need FFmpeg's libavcodec.so.1 (Debian package libavcodec" AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR) ")"},
        // A library of the wrong kind in a slot: its first missing function is named.
        {media::kLibAvformat, kDebian[media::kLibAvutil], SONAME(avutil, LIBAVUTIL_VERSION_MAJOR) " has no function av_find_best_stream"},
    };
    for (const Case& c : cases)
    {
        const char* files[media::kMediaLibraryCount];
        for (int i = 0; i < media::kMediaLibraryCount; ++i)
            files[i] = i == c.replaced ? c.file : kDebian[i];
        media::MediaLibraries out;
        const std::string error = media::LoadMediaLibrariesFrom(files, out);
        // Position 0 means the message starts with the expected text; more may follow it.
        EXPECT_EQ(0u, error.find(c.expected)) << error;
        // In both cases the libavutil slot itself is correct, yet its function must stay null: a
        // failed load hands out no partly filled table.
        EXPECT_EQ(nullptr, out.av_strerror) << c.file;
    }
    media::MediaLibraries out;
    // An empty string means success.
    EXPECT_EQ("", media::LoadMediaLibrariesFrom(kDebian, out));
    EXPECT_NE(nullptr, out.avio_open);
}
