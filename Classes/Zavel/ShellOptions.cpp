#include "Classes/Zavel/ShellOptions.h"

#include "Platform/UIKit/DeviceProfile.h"

#include <cerrno>
#include <cstdlib>

namespace
{
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high)
        return false;
    out = v;
    return true;
}
}

bool ParseShellOptions(int argc, const char* const* argv, ShellOptions& out, std::string& error)
{
    out = ShellOptions();
    out.engineArguments.push_back(argc > 0 && argv[0] != nullptr ? argv[0] : "zavel");
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i] != nullptr ? argv[i] : "";
        auto value = [&](std::string& v) -> bool {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
            {
                error = "option " + arg + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        int64_t n = 0;
        if (arg == "--help" || arg == "-h")
        {
            out.help = true;
            return true;
        }
        if (arg == "--headless")
            out.headless = true;
        else if (arg == "--fixed-time")
            out.fixedTime = true;
        else if (arg == "--batchmode")
            out.batchMode = true;
        else if (arg == "--frames")
        {
            if (!value(v))
                return false;
            if (!ParseInteger(v, 0, INT64_MAX, n))
            {
                error = "--frames needs a whole number of frames, not \"" + v + "\"";
                return false;
            }
            out.frames = n;
        }
        else if (arg == "--seed")
        {
            if (!value(v))
                return false;
            if (!ParseInteger(v, 0, UINT32_MAX, n))
            {
                error = "--seed needs a number from 0 to 4294967295, not \"" + v + "\"";
                return false;
            }
            out.hasSeed = true;
            out.seed = (uint32_t)n;
        }
        else if (arg == "--size")
        {
            // The headless screen in pixels, "1280x720"; the device profile reads it.
            int w = 0, h = 0;
            if (!value(v))
                return false;
            if (!ParseScreenSize(v, w, h))
            {
                error = "--size needs WIDTHxHEIGHT, 16 to 8192 pixels each, not \"" + v + "\"";
                return false;
            }
            out.engineArguments.push_back("-size");
            out.engineArguments.push_back(v);
            continue;
        }
        else if (arg == "--input")
        {
            // Shell-only: the engine never sees the script's path.
            if (!value(v))
                return false;
            if (v.empty())
            {
                error = "--input needs a non-empty value";
                return false;
            }
            out.inputScript = v;
            continue;
        }
        else if (arg == "--device-api")
        {
            // The graphics device: OpenGL ES (the default) or Vulkan, which falls back to
            // OpenGL ES with a message where the machine has no Vulkan device.
            if (!value(v))
                return false;
            if (v != "gles" && v != "vulkan")
            {
                error = "--device-api needs gles or vulkan, not \"" + v + "\"";
                return false;
            }
            out.engineArguments.push_back(arg.substr(1));
            out.engineArguments.push_back(v);
            continue;
        }
        else if (arg == "--screenshot" || arg == "--device" || arg == "--data")
        {
            if (!value(v))
                return false;
            if (v.empty())
            {
                error = arg + " needs a non-empty value";
                return false;
            }
            (arg == "--screenshot" ? out.screenshot : arg == "--device" ? out.device : out.dataFolder) = v;
            out.engineArguments.push_back(arg.substr(1));
            out.engineArguments.push_back(v);
            continue;
        }
        else if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-')
        {
            // The engine's own options take one dash: a misspelt shell option must not pass
            // silently as one of them.
            error = "unknown option " + arg + " (the engine's own options take one dash, as in -" + arg.substr(2) + ")";
            return false;
        }
        // Everything reaches the engine; "--name" in the engine's "-name" form.
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-')
            out.engineArguments.push_back(arg.substr(1));
        else
            out.engineArguments.push_back(arg);
        if ((arg == "--frames" || arg == "--seed") && !v.empty())
            out.engineArguments.push_back(v);
    }
    if (out.frames == 0 && !out.screenshot.empty())
    {
        error = "--screenshot needs at least one frame (--frames 0 renders none)";
        return false;
    }
    return true;
}

ShellOptions& GetShellOptions()
{
    static ShellOptions s_Options;
    return s_Options;
}
