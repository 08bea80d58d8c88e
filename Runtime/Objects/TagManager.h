// TagManager (78): names of game-object tags, the 32 layers and the sorting layers. Global
// manager in slot 2. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/GameManager.h"

// One sorting layer. Its place in the manager's list gives its order, and uniqueID 0 marks the
// default layer.
struct SortingLayerEntry
{
    std::string name;
    uint32_t uniqueID = 0;

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Align();
        transfer.Transfer(uniqueID, "uniqueID");
    }
};

class TagManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(TagManager, GlobalGameManager, 78)
public:
    static constexpr int kLayerCount = 32;
    // User tags occupy 20000 to 30000 inclusive when collected for writing. Built-in tags have ids
    // below that and are not written.
    static constexpr int kFirstUserTag = 20000;
    static constexpr int kLastUserTag = 30000;
    // Layers 0 to 7 are built in; reading takes names only from layer 8 on.
    static constexpr int kFirstUserLayer = 8;

    explicit TagManager(MemLabelId label);

    void SetDefaultValues() override;
    bool IsMarkedClass() const override { return true; }

    void RegisterTag(int id, const std::string& name);
    void RegisterLayer(int index, const std::string& name);
    int StringToTag(const std::string& name) const;
    const std::string& TagToString(int id) const;
    int NameToLayer(const std::string& name) const;
    const std::string& LayerToName(int index) const;
    uint32_t SortingLayerNameToUniqueID(const std::string& name) const;
    int SortingLayerUniqueIDToIndex(uint32_t uniqueID) const;
    bool IsSortingLayerUniqueIDValid(uint32_t uniqueID) const;
    void EnsureDefaultSortingLayer();
    const std::vector<SortingLayerEntry>& GetSortingLayers() const { return m_SortingLayers; }
    int GetDefaultSortingLayerIndex() const { return m_DefaultSortingLayerIndex; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    void ApplyReadTags(const std::vector<std::string>& tags);
    void ApplyReadLayers(const std::vector<std::string>& layers);
    void ApplyReadSortingLayers();
    std::vector<std::string> CollectUserTags() const;

    std::map<std::string, int> m_TagIDsByName;
    std::map<int, std::string> m_TagNamesByID;
    std::map<std::string, int> m_LayerIndicesByName;
    std::string m_LayerNames[kLayerCount];
    std::vector<SortingLayerEntry> m_SortingLayers;
    // Position of the entry with uniqueID 0, subtracted from list positions to give relative
    // indices. It must be updated whenever that entry moves.
    int m_DefaultSortingLayerIndex = 0;
};

TagManager* GetTagManager();

// Serves both reading and writing, so the order of the transfers is the stored layout. Tags,
// layers and sorting layers are each applied right after they are read.
template<class TransferFunction> void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Clears old names and restores the built-in ones before user names are registered, since
    // registration does not overwrite.
    if (transfer.IsReading())
        SetDefaultValues();

    std::vector<std::string> tags;
    if (!transfer.IsReading())
        tags = CollectUserTags();
    transfer.Transfer(tags, "tags", 0x800);
    if (transfer.IsReading())
        ApplyReadTags(tags);

    bool oldLayerLayout = false;
    // Transfer types without StoredVersionAtMost skip this check at compile time and use the
    // current layout.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        oldLayerLayout = transfer.IsReading() && transfer.StoredVersionAtMost(1);
    if (oldLayerLayout)
    {
        char name[32];
        for (int i = 0; i < kLayerCount; ++i)
        {
            std::string value;
            // Version 1 stored each layer as its own string, named from "Builtin Layer 0" to "User
            // Layer 31". The built-in ones are transferred too but their values are dropped.
            snprintf(name, sizeof(name), i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", i);
            transfer.Transfer(value, name);
            if (i >= kFirstUserLayer && !value.empty())
                RegisterLayer(i, value);
        }
    }
    else
    {
        // When writing, this carries all 32 names, built-in ones and empty slots included, so a
        // name's position is its layer index.
        std::vector<std::string> layers(m_LayerNames, m_LayerNames + kLayerCount);
        transfer.Transfer(layers, "layers", 0x800);
        if (transfer.IsReading())
            ApplyReadLayers(layers);
    }

    transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    if (transfer.IsReading())
        ApplyReadSortingLayers();
}
