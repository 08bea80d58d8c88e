#include "Platform/UIKit/UserDefaults.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Folders.h"
#include "Platform/UIKit/MainBundle.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace
{
constexpr size_t kMaxStoreBytes = 64u << 20;

struct Store
{
    Mutex mutex;
    bool loaded = false;
    bool dirty = false;
    std::string path;
    std::map<std::string, UserDefaults::Value> values;
};

Store& TheStore()
{
    static Store s_Store;
    return s_Store;
}

// The bundle identifier names a folder: keep it one plain path component.
std::string DomainFolderName()
{
    std::string id = GetMainBundleIdentifier();
    std::string out;
    for (char c : id)
        out += (c == '/' || c == '\\' || (unsigned char)c < 0x20) ? '_' : c;
    if (out.empty() || out == "." || out == "..")
        out = "player";
    return out;
}

std::string ComputeStorePath()
{
    std::string config = GetUserConfigFolder();
    return config.empty() ? std::string() : config + "/zavel/" + DomainFolderName() + "/preferences.json";
}

bool ParseValues(const std::string& text, std::map<std::string, UserDefaults::Value>& out)
{
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("values") || !doc["values"].is_object())
        return false;
    for (auto& [key, entry] : doc["values"].items())
    {
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string() || !entry.contains("value"))
            return false;
        const std::string type = entry["type"].get<std::string>();
        const nlohmann::json& raw = entry["value"];
        UserDefaults::Value v;
        if (type == "string" && raw.is_string())
        {
            v.isString = true;
            v.text = raw.get<std::string>();
        }
        else if ((type == "q" || type == "c") && raw.is_number_integer())
        {
            v.typeCode = type[0];
            v.integer = raw.get<int64_t>();
        }
        else if ((type == "d" || type == "f") && raw.is_number())
        {
            v.typeCode = type[0];
            v.real = raw.get<double>();
        }
        else
            return false;
        out[key] = v;
    }
    return true;
}

// Caller holds the mutex.
void LoadLocked(Store& s)
{
    if (s.loaded)
        return;
    s.loaded = true;
    s.path = ComputeStorePath();
    std::string text;
    if (s.path.empty() || !ReadSmallFile(s.path, text, kMaxStoreBytes))
        return;
    std::map<std::string, UserDefaults::Value> values;
    if (ParseValues(text, values))
    {
        s.values = std::move(values);
        return;
    }
    // Keep the unreadable file for the user instead of overwriting it at the next write.
    std::string aside = s.path + ".corrupt";
    rename(s.path.c_str(), aside.c_str());
    std::string message = "Preferences file " + s.path + " is malformed; moved to " + aside + " and starting empty";
    ErrorString(message.c_str());
}

void Put(const std::string& key, const UserDefaults::Value& v)
{
    Store& s = TheStore();
    Mutex::AutoLock lock(s.mutex);
    LoadLocked(s);
    s.values[key] = v;
    s.dirty = true;
}
}

namespace UserDefaults
{
bool Get(const std::string& key, Value& out)
{
    Store& s = TheStore();
    Mutex::AutoLock lock(s.mutex);
    LoadLocked(s);
    auto it = s.values.find(key);
    if (it == s.values.end())
        return false;
    out = it->second;
    return true;
}

void SetInteger(const std::string& key, int64_t value)
{
    Value v;
    v.typeCode = 'q';
    v.integer = value;
    Put(key, v);
}

void SetFloat(const std::string& key, float value)
{
    Value v;
    v.typeCode = 'f';
    v.real = value;
    Put(key, v);
}

void SetDouble(const std::string& key, double value)
{
    Value v;
    v.typeCode = 'd';
    v.real = value;
    Put(key, v);
}

void SetBool(const std::string& key, bool value)
{
    Value v;
    v.typeCode = 'c';
    v.integer = value ? 1 : 0;
    Put(key, v);
}

void SetString(const std::string& key, const std::string& value)
{
    Value v;
    v.isString = true;
    v.text = value;
    Put(key, v);
}

void Remove(const std::string& key)
{
    Store& s = TheStore();
    Mutex::AutoLock lock(s.mutex);
    LoadLocked(s);
    s.dirty = s.values.erase(key) > 0 || s.dirty;
}

void RemoveAll()
{
    Store& s = TheStore();
    Mutex::AutoLock lock(s.mutex);
    LoadLocked(s);
    s.dirty = s.dirty || !s.values.empty();
    s.values.clear();
}

bool Synchronize()
{
    Store& s = TheStore();
    Mutex::AutoLock lock(s.mutex);
    LoadLocked(s);
    if (!s.dirty)
        return true;
    if (s.path.empty())
        return false;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const auto& [key, v] : s.values)
    {
        nlohmann::ordered_json entry;
        if (v.isString)
        {
            entry["type"] = "string";
            entry["value"] = v.text;
        }
        else
        {
            entry["type"] = std::string(1, v.typeCode);
            if (v.typeCode == 'd' || v.typeCode == 'f')
                entry["value"] = v.real;
            else
                entry["value"] = v.integer;
        }
        values[key] = std::move(entry);
    }
    nlohmann::ordered_json doc;
    doc["version"] = 1;
    doc["values"] = std::move(values);
    std::string folder = s.path.substr(0, s.path.find_last_of('/'));
    // Invalid UTF-8 in a key or value is written replaced rather than failing the whole write.
    std::string text = doc.dump(1, '\t', false, nlohmann::ordered_json::error_handler_t::replace);
    if (!CreateFolderWithParents(folder) || !WriteFileAtomically(s.path, text))
    {
        std::string message = "Could not write preferences to " + s.path;
        ErrorString(message.c_str());
        return false;
    }
    s.dirty = false;
    return true;
}

std::string GetStorePath()
{
    Store& s = TheStore();
    Mutex::AutoLock lock(s.mutex);
    LoadLocked(s);
    return s.path;
}

void ResetForTests()
{
    Store& s = TheStore();
    Mutex::AutoLock lock(s.mutex);
    s.loaded = false;
    s.dirty = false;
    s.path.clear();
    s.values.clear();
}
}
