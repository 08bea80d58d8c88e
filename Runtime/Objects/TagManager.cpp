/*
 * Keeps tag, layer and sorting layer names and answers lookups in both directions.
 * SetDefaultValues clears the tables and registers the built-in names; a read then adds the user
 * entries through the ApplyRead methods, so the defaults must come first. Registration keeps the
 * first entry on a clash and logs a message. Failed lookups give -1, an empty string or the
 * default sorting layer, depending on the method.
 */
#include "Runtime/Objects/TagManager.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(TagManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TagManager)

namespace
{
// Gives failed lookups something that outlives the call, because the name getters return
// references.
const std::string& EmptyString()
{
    static const std::string s_Empty;
    return s_Empty;
}
}

TagManager* GetTagManager() { return static_cast<TagManager*>(GetManagerRegistry().Get(kTagManagerSlot)); }

TagManager::TagManager(MemLabelId label) : GlobalGameManager(label) {}

void TagManager::SetDefaultValues()
{
    m_TagIDsByName.clear();
    m_TagNamesByID.clear();
    m_LayerIndicesByName.clear();
    for (std::string& n : m_LayerNames)
        n.clear();
    RegisterTag(0, "Untagged");
    RegisterTag(1, "Respawn");
    RegisterTag(2, "Finish");
    RegisterTag(3, "EditorOnly");
    RegisterTag(5, "MainCamera");
    RegisterTag(7, "GameController");
    RegisterTag(6, "Player");
    RegisterLayer(0, "Default");
    RegisterLayer(1, "TransparentFX");
    RegisterLayer(2, "Ignore Raycast");
    RegisterLayer(4, "Water");
    RegisterLayer(5, "UI");
    m_SortingLayers.clear();
    m_SortingLayers.push_back(SortingLayerEntry{"Default", 0});
    m_DefaultSortingLayerIndex = 0;
}

// The two maps are filled independently and neither overwrites. If a user tag "Player" arrives
// with id 20000, the name still resolves to 6, while 20000 also maps to "Player".
void TagManager::RegisterTag(int id, const std::string& name)
{
    if (!m_TagIDsByName.insert(std::make_pair(name, id)).second && !name.empty())
        ReportLogMessage(("Default GameObject Tag: " + name + " already registered").c_str(), 0, "", 0, kLogModeLog, GetInstanceID());
    if (!m_TagNamesByID.insert(std::make_pair(id, name)).second)
        ReportLogMessage(("Default GameObject Tag for name: " + name + " already registered").c_str(), 0, "", 0, kLogModeLog, GetInstanceID());
}

void TagManager::RegisterLayer(int index, const std::string& name)
{
    if (index < 0 || index >= kLayerCount)
        return;
    // Unnamed layers all share the empty name, so a repeat of it is not reported.
    if (!m_LayerIndicesByName.insert(std::make_pair(name, index)).second && !name.empty())
        ReportLogMessage(("Default GameObject BitMask: " + name + " already registered").c_str(), 0, "", 0, kLogModeLog, GetInstanceID());
    // An occupied slot keeps its name, which is why the names are cleared before defaults are
    // registered.
    if (!m_LayerNames[index].empty())
        ReportLogMessage(("Default GameObject BitMask for name: " + name + " already registered").c_str(), 0, "", 0, kLogModeLog, GetInstanceID());
    else
        m_LayerNames[index] = name;
}

int TagManager::StringToTag(const std::string& name) const
{
    auto it = m_TagIDsByName.find(name);
    return it == m_TagIDsByName.end() ? -1 : it->second;
}

const std::string& TagManager::TagToString(int id) const
{
    auto it = m_TagNamesByID.find(id);
    return it == m_TagNamesByID.end() ? EmptyString() : it->second;
}

int TagManager::NameToLayer(const std::string& name) const
{
    auto it = m_LayerIndicesByName.find(name);
    return it == m_LayerIndicesByName.end() ? -1 : it->second;
}

const std::string& TagManager::LayerToName(int index) const
{
    if (index < 0 || index >= kLayerCount)
    {
        ReportLogMessage("Layer index out of bounds", 0, "", 0, kLogModeError, GetInstanceID());
        return EmptyString();
    }
    return m_LayerNames[index];
}

// Returns 0, the default layer's id, for an empty or unknown name, so callers cannot tell those
// from the default layer.
uint32_t TagManager::SortingLayerNameToUniqueID(const std::string& name) const
{
    if (name.empty())
        return 0;
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.name == name)
            return e.uniqueID;
    return 0;
}

int TagManager::SortingLayerUniqueIDToIndex(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return 0;
    // Indices are relative to the default layer. With Back, Default, Front the default index is 1,
    // so Back gives -1 and Front gives 1. An unknown id gives 0, like the default itself.
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
        if (m_SortingLayers[i].uniqueID == uniqueID)
            return (int)i - m_DefaultSortingLayerIndex;
    return 0;
}

bool TagManager::IsSortingLayerUniqueIDValid(uint32_t uniqueID) const
{
    if (uniqueID == 0)
        return true;
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.uniqueID == uniqueID)
            return true;
    return false;
}

void TagManager::EnsureDefaultSortingLayer()
{
    for (const SortingLayerEntry& e : m_SortingLayers)
        if (e.uniqueID == 0)
            return;
    // Inserting at the front shifts the other entries, so the default index has to be found again
    // afterwards.
    m_SortingLayers.insert(m_SortingLayers.begin(), SortingLayerEntry{"Default", 0});
}

std::vector<std::string> TagManager::CollectUserTags() const
{
    std::vector<std::string> tags;
    // The map is ordered by id, so the walk starts at the first user tag and stops after the last
    // allowed id, leaving out the built-in tags.
    for (auto it = m_TagNamesByID.lower_bound(kFirstUserTag); it != m_TagNamesByID.end() && it->first <= kLastUserTag; ++it)
        tags.push_back(it->second);
    return tags;
}

void TagManager::ApplyReadTags(const std::vector<std::string>& tags)
{
    int next = kFirstUserTag;
    for (const std::string& name : tags)
    {
        if (name.empty())
            continue;
        // The id advances only for non-empty names: "Enemy", "", "Boss" become 20000 and 20001.
        RegisterTag(next++, name);
    }
}

void TagManager::ApplyReadLayers(const std::vector<std::string>& layers)
{
    // Entries past the 32nd are ignored, a shorter list leaves the remaining layers unnamed, and
    // stored names for layers 0 to 7 never replace the built-in ones.
    size_t count = layers.size() < (size_t)kLayerCount ? layers.size() : (size_t)kLayerCount;
    for (size_t i = kFirstUserLayer; i < count; ++i)
        RegisterLayer((int)i, layers[i]);
}

void TagManager::ApplyReadSortingLayers()
{
    EnsureDefaultSortingLayer();
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        if (m_SortingLayers[i].uniqueID == 0)
        {
            m_DefaultSortingLayerIndex = (int)i;
            break;
        }
    }
}
