/*
 * Turns tag text into small integers and back through one map, shared by the calls under one lock.
 * Lookups create the map on demand, so Create need not come first. After Destroy the next lookup
 * starts again from the fixed tags, so ids of other tags do not carry over.
 */
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"

#include <map>
#include <mutex>
#include <strings.h>

namespace Quarnelle
{
namespace
{
struct CaseLess
{
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

const char* const kFixedTags[] = {"LIGHTMODE", "SHADOWCASTER", "SHADOWCOLLECTOR", "Vertex", "VertexLM",
                                  "VertexLMRGBM", "true", "QUEUE", "REQUIREOPTIONS",
                                  "FORCENOSHADOWCASTING", "IGNOREPROJECTOR", "SHADOWSUPPORT"};

// Tags are registered by parses and by material reads on the loading thread. Leaf lock.
std::mutex s_Mutex;
std::map<std::string, int, CaseLess>* s_Tags = nullptr;

void CreateLocked()
{
    if (s_Tags != nullptr)
        return;
    s_Tags = new std::map<std::string, int, CaseLess>();
    // The id is the map's size before the insert, so the array order fixes the ids: LIGHTMODE gets
    // 0 and QUEUE gets 7.
    for (const char* t : kFixedTags)
        s_Tags->emplace(t, int(s_Tags->size()));
}
} // namespace

void TagRegistry::Create()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    CreateLocked();
}

void TagRegistry::Destroy()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    delete s_Tags;
    s_Tags = nullptr;
}

int TagRegistry::GetID(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    CreateLocked();
    auto it = s_Tags->find(text);
    if (it != s_Tags->end())
        return it->second;
    int id = int(s_Tags->size());
    s_Tags->emplace(text, id);
    return id;
}

std::string TagRegistry::GetName(int id)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    CreateLocked();
    // The map is ordered by text, so an id is found by a scan; the spelling returned is the one
    // registered first.
    for (const auto& kv : *s_Tags)
        if (kv.second == id)
            return kv.first;
    return "<unknown tag>";
}
} // namespace Quarnelle
