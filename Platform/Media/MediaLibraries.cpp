#include "Platform/Media/MediaLibraries.h"

#include <dlfcn.h>

extern "C" {
#include <libavutil/macros.h>
}

#include <atomic>
#include <mutex>

namespace media
{
namespace
{
// The sonames of the major versions the headers were written for: a library of another major
// version has another layout of its structures and must not be used.
const char* const kSonames[kMediaLibraryCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};
// Debian's package of each library.
const char* const kPackages[kMediaLibraryCount] = {
    "libavutil" AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample" AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale" AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libavcodec" AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat" AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

struct Loaded
{
    std::once_flag once;
    MediaLibraries functions;
    std::string error;
    std::atomic<bool> ok{false};
};
Loaded& State()
{
    static Loaded s_State;
    return s_State;
}
} // namespace

std::string LoadMediaLibrariesFrom(const char* const (&files)[kMediaLibraryCount], MediaLibraries& out)
{
    void* handles[kMediaLibraryCount] = {};
    // On failure the libraries already opened stay mapped: some (OpenMP, libunistring) do not
    // free what their start-up allocated when unloaded, and the answer is kept for the process.
    auto fail = [&](const std::string& why) {
        out = MediaLibraries();
        return why;
    };
    for (int i = 0; i < kMediaLibraryCount; ++i)
    {
        handles[i] = dlopen(files[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr)
        {
            const char* why = dlerror();
            return fail(std::string("movies and capture need FFmpeg's ") + files[i] + " (Debian package " + kPackages[i] +
                        "): " + (why ? why : "not found"));
        }
    }
#define ZAVEL_MEDIA_RESOLVE(library, name)                                                          \
    out.name = reinterpret_cast<decltype(out.name)>(dlsym(handles[library], #name));                \
    if (out.name == nullptr)                                                                        \
        return fail(std::string(files[library]) + " has no function " #name);
    ZAVEL_MEDIA_FUNCTIONS(ZAVEL_MEDIA_RESOLVE)
#undef ZAVEL_MEDIA_RESOLVE
    return std::string();
}

const MediaLibraries* LoadMediaLibraries(std::string* error)
{
    Loaded& s = State();
    std::call_once(s.once, [&s] {
        s.error = LoadMediaLibrariesFrom(kSonames, s.functions);
        // FFmpeg's own chatter (format notes, deprecation hints) stays out of the game's log;
        // errors reach the caller as text.
        if (s.error.empty())
            s.functions.av_log_set_level(AV_LOG_FATAL);
        s.ok.store(s.error.empty());
    });
    if (!s.ok && error != nullptr)
        *error = s.error;
    return s.ok ? &s.functions : nullptr;
}

bool AreMediaLibrariesLoaded()
{
    return State().ok.load();
}

const MediaLibraries& Av() { return State().functions; }
} // namespace media
