/*
 * Turns the command line into a ShellOptions and, beside it, the argument list the engine reads.
 * ParseShellOptions walks argv once: an accepted option either settles for itself what the engine
 * gets and continues, or falls to the shared tail that forwards it. Rules that join two options
 * are checked after the loop, so their order on the command line does not matter. ReplaySettingsOf
 * takes a recording run's settings out, and ApplyReplaySettings puts them into a replay's options,
 * after parsing, because it fills only what parsing left open.
 */
#include "Classes/Zavel/ShellOptions.h"

#include "Platform/UIKit/DeviceProfile.h"
#include "Runtime/Core/Log/LogReport.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace
{
// The whole text must be one decimal number within low and high, both included; `out` keeps its
// old value on failure.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out)
{
    // strtoll reads an empty text as 0 with `end` on the terminator, which would pass the checks
    // below as a number.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an error left by an earlier call
    // would refuse a good number.
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    // "12x" stops at the x, so *end is not the terminator. A number too large comes back clamped
    // to the largest long long, which a limit of INT64_MAX would let through: only errno tells.
    if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high)
        return false;
    out = v;
    return true;
}

// The last second of 9999-12-31 UTC.
constexpr int64_t kLatestStartTime = 253402300799;
}

// The position in this table is the value of killInSave, so the order here is part of its meaning.
const char* const kSaveWriteSteps[6] = {"opened", "half-written", "written", "flushed", "renamed", "folder-flushed"};

// Plain seconds are tried first; a date cannot be mistaken for them, since strtoll stops at its
// first dash. `unixSeconds` is written only on success.
bool ParseStartTime(const std::string& text, int64_t& unixSeconds)
{
    if (ParseInteger(text, 0, kLatestStartTime, unixSeconds))
        return true;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n is not counted among the six fields and is stored only once the Z has matched:
    // "2024-01-01T00:00:00X" still yields six, but leaves `used` at 0. Years before 1970 are
    // refused, which also keeps timegm's -1 free to mean failure.
    if (text.size() != 20 || sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute, &second, &used) != 6 ||
        used != 20 || year < 1970)
        return false;
    tm t = {};
    // tm counts years from 1900 and months from 0: January 2024 is 124 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    const time_t v = timegm(&t);
    // timegm carries overflowing fields over (February 30th is March 2nd): such a date is no date.
    tm back = {};
    // Each field must survive the trip to seconds and back. A month of 13, an hour of 24 or a
    // second of 60 rolls over into the next field and is refused here too.
    if (v == (time_t)-1 || gmtime_r(&v, &back) == nullptr || back.tm_year != year - 1900 || back.tm_mon != month - 1 || back.tm_mday != day ||
        back.tm_hour != hour || back.tm_min != minute || back.tm_sec != second)
        return false;
    unixSeconds = (int64_t)v;
    return true;
}

// The inverse of ParseStartTime's date form: 1704067200 gives "2024-01-01T00:00:00Z". Seconds
// whose year does not fit a tm come back as the plain number.
std::string FormatStartTime(int64_t unixSeconds)
{
    const time_t v = (time_t)unixSeconds;
    tm t = {};
    if (gmtime_r(&v, &t) == nullptr)
        return std::to_string(unixSeconds);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

// On false, `out` holds whatever was read before the error and must not be used. An option given
// twice keeps its last value in the fields, while engineArguments lists both.
bool ParseShellOptions(int argc, const char* const* argv, ShellOptions& out, std::string& error)
{
    out = ShellOptions();
    // The program name must stay first, as in any argv, so a name stands in when the caller passes
    // none.
    out.engineArguments.push_back(argc > 0 && argv[0] != nullptr ? argv[0] : "zavel");
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i] != nullptr ? argv[i] : "";
        // Takes the next argument whatever it looks like and moves `i` past it, so it is not read
        // again as an option. In "--frames -1" the -1 therefore reaches the range check, which
        // refuses it.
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
        // Returning here skips the checks after the loop, so "--frame-rate 30 --help" still gets
        // its help.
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
            // The upper limit makes the cast to uint32_t below lossless; `n` is 64 bits wide so
            // that the limit itself fits.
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
            out.size = v;
            // Forwarded here because the shared tail adds a value only for --frames and --seed.
            out.engineArguments.push_back("-size");
            out.engineArguments.push_back(v);
            continue;
        }
        else if (arg == "--input" || arg == "--audio-out")
        {
            // Shell-only: the engine never sees these paths.
            if (!value(v))
                return false;
            // An empty string in these fields means the option was not given, so an empty value
            // would be dropped without a word.
            if (v.empty())
            {
                error = arg + " needs a non-empty value";
                return false;
            }
            (arg == "--input" ? out.inputScript : out.audioOut) = v;
            continue;
        }
        else if (arg == "--record" || arg == "--memory-log")
        {
            // Shell-only, as --input.
            if (!value(v))
                return false;
            if (v.empty())
            {
                error = arg + " needs a non-empty value";
                return false;
            }
            if (arg == "--record")
            {
                out.record = v;
                // A recording replays only on the clock it was made on.
                out.fixedTime = true;
            }
            else
                out.memoryLog = v;
            continue;
        }
        else if (arg == "--monkey")
        {
            if (!value(v))
                return false;
            if (!ParseInteger(v, 0, UINT32_MAX, n))
            {
                error = "--monkey needs a seed from 0 to 4294967295, not \"" + v + "\"";
                return false;
            }
            // 0 is a valid seed, so a flag of its own tells whether the option was given.
            out.hasMonkey = true;
            out.monkeySeed = (uint32_t)n;
            continue;
        }
        else if (arg == "--memory-every")
        {
            if (!value(v))
                return false;
            if (!ParseInteger(v, 1, INT64_MAX, n))
            {
                error = "--memory-every needs a whole number of frames above 0, not \"" + v + "\"";
                return false;
            }
            out.memoryEvery = n;
            continue;
        }
        else if (arg == "--kill-at")
        {
            if (!value(v))
                return false;
            // "120:renamed" gives frame 120 and step 4. Without a colon, find returns npos and
            // substr(0, npos) below is the whole text.
            const size_t colon = v.find(':');
            // Forgets the step of an earlier --kill-at: after "--kill-at 5:written --kill-at 9"
            // the run stops at frame 9 with no step.
            out.killInSave = -1;
            if (colon != std::string::npos)
                for (int step = 0; step < 6; ++step)
                    if (v.compare(colon + 1, std::string::npos, kSaveWriteSteps[step]) == 0)
                        out.killInSave = step;
            // A colon demands a known step: "120:" and "120:saved" both leave killInSave at -1 and
            // are refused. ":written" fails on its empty frame number.
            if (!ParseInteger(v.substr(0, colon), 0, INT64_MAX, n) || (colon != std::string::npos && out.killInSave < 0))
            {
                // The names come from the table, so the message lists what the parser accepts.
                std::string steps;
                for (const char* step : kSaveWriteSteps)
                    steps += std::string(steps.empty() ? "" : ", ") + step;
                error = "--kill-at needs FRAME or FRAME:STEP (a step of a save's write: " + steps + "), not \"" + v + "\"";
                return false;
            }
            out.killAt = n;
            continue;
        }
        else if (arg == "--term-at")
        {
            if (!value(v))
                return false;
            if (!ParseInteger(v, 0, INT64_MAX, n))
            {
                error = "--term-at needs a whole number of frames, not \"" + v + "\"";
                return false;
            }
            out.termAt = n;
            continue;
        }
        else if (arg == "--drive")
        {
            if (!value(v))
                return false;
            // 0 is refused although driveEvery uses it for no driver: leaving the option out says
            // that.
            if (!ParseInteger(v, 1, 1000000, n))
            {
                error = "--drive needs a whole number of frames from 1 to 1000000, not \"" + v + "\"";
                return false;
            }
            out.driveEvery = n;
            continue;
        }
        else if (arg == "--frame-rate")
        {
            if (!value(v))
                return false;
            // The rate divides the frame count in the fixed clock, so it must not be 0.
            if (!ParseInteger(v, 1, 1000, n))
            {
                error = "--frame-rate needs a whole number of frames a second from 1 to 1000, not \"" + v + "\"";
                return false;
            }
            out.frameRate = n;
            continue;
        }
        else if (arg == "--start-time")
        {
            if (!value(v))
                return false;
            if (!ParseStartTime(v, n))
            {
                error = "--start-time needs Unix seconds or YYYY-MM-DDTHH:MM:SSZ, not \"" + v + "\"";
                return false;
            }
            // Second 0 is a valid start, so the flag, not the value, tells that one was given.
            out.hasStartTime = true;
            out.startTime = n;
            continue;
        }
        else if (arg == "--stack-traces")
        {
            if (!value(v))
                return false;
            // kEngine has no word here: it is what stays when the option is absent.
            if (v == "all")
                out.stackTraces = ShellStackTraces::kAll;
            else if (v == "errors")
                out.stackTraces = ShellStackTraces::kErrors;
            else if (v == "none")
                out.stackTraces = ShellStackTraces::kNone;
            else
            {
                error = "--stack-traces needs all, errors or none, not \"" + v + "\"";
                return false;
            }
            continue;
        }
        else if (arg == "--verbose")
            out.verbose = true;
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
            // Dropping one dash makes "--device-api" the engine's "-device-api"; its value follows
            // as a separate argument.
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
        // "--frames 10" becomes "-frames" and "10". The value of an engine option needs no such
        // step: in "-logFile -" the lone dash comes round the loop as an argument of its own and
        // passes unchanged.
        if ((arg == "--frames" || arg == "--seed") && !v.empty())
            out.engineArguments.push_back(v);
    }
    if (out.frames == 0 && !out.screenshot.empty())
    {
        error = "--screenshot needs at least one frame (--frames 0 renders none)";
        return false;
    }
    // With neither option given both strings are empty and equal, hence the test for a non-empty
    // record first.
    if (!out.record.empty() && out.record == out.inputScript)
    {
        error = "--record " + out.record + " would write over the --input script it replays";
        return false;
    }
    // Only a rate other than the default is held to this: "--frame-rate 60" passes on the system
    // clock. A recording has already set fixedTime, so it gets past here and meets the next check.
    if (out.frameRate != 60 && !out.fixedTime)
    {
        error = "--frame-rate needs --fixed-time (the system clock runs otherwise)";
        return false;
    }
    // A recording's head names no rate: its replay runs at 60 frames a second.
    if (out.frameRate != 60 && !out.record.empty())
    {
        error = "--record plays at 60 frames a second, not --frame-rate " + std::to_string(out.frameRate);
        return false;
    }
    // A driver decides from frames of the fixed clock: on the system clock its thinking would be
    // game time.
    if (out.driveEvery > 0 && !out.fixedTime)
    {
        error = "--drive needs --fixed-time (the system clock runs otherwise)";
        return false;
    }
    // "--record FILE --start-time 0" passes without --fixed-time, since --record turned the fixed
    // clock on.
    if (out.hasStartTime && !out.fixedTime)
    {
        error = "--start-time needs --fixed-time (the system clock runs otherwise)";
        return false;
    }
    return true;
}

void ApplyShellStackTraces(ShellStackTraces which)
{
    switch (which)
    {
        case ShellStackTraces::kEngine:
            break;
        case ShellStackTraces::kAll:
            SetStackTraceLogType(kStackTraceScriptOnly);
            break;
        case ShellStackTraces::kNone:
            SetStackTraceLogType(kStackTraceNone);
            break;
        case ShellStackTraces::kErrors:
            // The general setting goes first and the next two calls take warnings and plain
            // messages out of it; in the other order it would cover them again.
            SetStackTraceLogType(kStackTraceScriptOnly);
            SetStackTraceLogType(kLogTypeWarning, kStackTraceNone);
            SetStackTraceLogType(kLogTypeLog, kStackTraceNone);
            break;
    }
}

ReplaySettings ReplaySettingsOf(const ShellOptions& options)
{
    ReplaySettings s;
    s.hasSeed = options.hasSeed;
    s.seed = options.seed;
    s.size = options.size;
    s.device = options.device;
    // A fixed-time run that names no start still has one, the default. Writing it down ties the
    // replay to the clock that was really used.
    s.hasStartTime = options.fixedTime;
    s.startTime = options.hasStartTime ? options.startTime : kDefaultFixedStartTime;
    return s;
}

// The command line wins over the recording for each setting. Applying the same settings a second
// time takes nothing and returns an empty text, as every gap is filled by then.
std::string ApplyReplaySettings(const ReplaySettings& recorded, ShellOptions& options)
{
    std::string taken;
    auto take = [&taken](const std::string& option, const std::string& value) { taken += (taken.empty() ? "" : " ") + option + " " + value; };
    // Tested before the next line sets the flag, and written directly because the option has no
    // value for `take` to add.
    if (!options.fixedTime)
        taken = "--fixed-time";
    options.fixedTime = true;
    if (recorded.hasSeed && !options.hasSeed)
    {
        options.hasSeed = true;
        options.seed = recorded.seed;
        take("--seed", std::to_string(recorded.seed));
    }
    // An empty recorded size means the recorded run used its profile's screen, so there is nothing
    // to hand over. A size that is taken also goes to engineArguments, in the form
    // ParseShellOptions gives it.
    if (!recorded.size.empty() && options.size.empty())
    {
        options.size = recorded.size;
        options.engineArguments.push_back("-size");
        options.engineArguments.push_back(recorded.size);
        take("--size", recorded.size);
    }
    if (!recorded.device.empty() && options.device.empty())
    {
        options.device = recorded.device;
        options.engineArguments.push_back("-device");
        options.engineArguments.push_back(recorded.device);
        take("--device", recorded.device);
    }
    if (recorded.hasStartTime && !options.hasStartTime)
    {
        options.hasStartTime = true;
        options.startTime = recorded.startTime;
        // Reported as a date that ParseStartTime reads back, so the returned text can be typed as
        // options.
        take("--start-time", FormatStartTime(recorded.startTime));
    }
    return taken;
}

// Built with the defaults on the first call and kept until the process ends, so the reference
// stays valid. Callers share this one object, and nothing here guards writes to it from several
// threads.
ShellOptions& GetShellOptions()
{
    static ShellOptions s_Options;
    return s_Options;
}
