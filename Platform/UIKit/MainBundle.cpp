/*
 * Finds the application's folder and serves entries of its property list out of one process-wide
 * state. The string getters go through the dictionary, which in turn asks for the path, so the
 * first lookup settles the folder and then parses the file. The parsed dictionary is kept until a
 * lookup finds that the path has changed.
 */
#include "Platform/UIKit/MainBundle.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/Folders.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace
{
struct BundleState
{
    Mutex mutex;
    std::string path;
    std::string infoPath; // the bundle path `info` was read for
    PlistPtr info;
};

BundleState& State()
{
    static BundleState s_State;
    return s_State;
}

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // readlink adds no terminator, so the string is built from the returned length; an error or an
    // empty result falls back to the current directory.
    if (n <= 0)
        return ".";
    std::string path(buffer, (size_t)n);
    size_t slash = path.find_last_of('/');
    // "/opt/app/game" gives "/opt/app", while "/game" gives "/" rather than an empty string.
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}
}

void SetMainBundlePath(const std::string& path)
{
    Mutex::AutoLock lock(State().mutex);
    State().path = path;
}

std::string GetMainBundlePath()
{
    Mutex::AutoLock lock(State().mutex);
    if (State().path.empty())
        State().path = ExecutableFolder();
    return State().path;
}

std::string GetMainBundleResourcePath(const std::string& name, const std::string& type)
{
    std::string path = GetMainBundlePath() + "/" + name + (type.empty() ? "" : "." + type);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

PlistPtr GetMainBundleInfoDictionary()
{
    // Fetched before locking, because the getter takes the same mutex itself.
    std::string bundle = GetMainBundlePath();
    Mutex::AutoLock lock(State().mutex);
    if (State().info && State().infoPath == bundle)
        return State().info;
    PlistPtr info;
    std::string text;
    if (ReadSmallFile(bundle + "/Info.plist", text, 1u << 20))
    {
        std::string error;
        info = ParseXmlPropertyList(text, &error);
        if (!info || info->kind != PlistKind::kDictionary)
        {
            std::string message = "Info.plist of the bundle is not readable: " + (error.empty() ? std::string("not a dictionary") : error);
            ErrorString(message.c_str());
            info = nullptr;
        }
    }
    // A failed read is cached as an empty dictionary too, so it is not retried or reported again
    // for this path, and callers may dereference the result without a null check.
    State().info = info ? info : PlistValue::MakeDictionary();
    State().infoPath = bundle;
    return State().info;
}

std::string GetMainBundleInfoString(const char* key)
{
    PlistPtr value = GetMainBundleInfoDictionary()->Find(key);
    return value && value->kind == PlistKind::kString ? value->text : std::string();
}

std::string GetMainBundleIdentifier() { return GetMainBundleInfoString("CFBundleIdentifier"); }

void ResetMainBundleForTests()
{
    Mutex::AutoLock lock(State().mutex);
    State().path.clear();
    State().infoPath.clear();
    State().info = nullptr;
}
