// ResourceManager (147): the global manager that maps resource paths, as scripts name them, to
// assets, and records for each asset the assets it needs. Written by the build, read here.
// Main thread (the tables are read-only after loading).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"

struct ResourceManager_Dependency
{
    PPtr<Object> m_Object;
    std::vector<PPtr<Object>> m_Dependencies;

    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Object, "m_Object");
        transfer.Transfer(m_Dependencies, "m_Dependencies");
    }
};

class ResourceManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(ResourceManager, GlobalGameManager, 147)
public:
    // Keys compare byte-wise, the shorter first when one is a prefix; equal keys keep their order.
    typedef std::multimap<std::string, PPtr<Object>> Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    explicit ResourceManager(MemLabelId label) : GlobalGameManager(label) {}

    bool IsMarkedClass() const override { return true; }

    // Entries stored under the path with ASCII letters lowered.
    Range FindAll(const std::string& path) const;
    Range GetAll() const { return Range(m_Container.begin(), m_Container.end()); }
    // The id and, depth first, everything it needs; no duplicates.
    void CollectDependencies(InstanceID id, dynamic_array<InstanceID>& out) const;
    // Loads what the asset needs: script assets of the whole closure first, then the rest.
    void PreloadDependencies(InstanceID id) const;
    // Null when the id has no record.
    const ResourceManager_Dependency* FindDependencyRecord(InstanceID id) const;

    void AddResource(const std::string& path, PPtr<Object> asset) { m_Container.emplace(path, asset); }
    // Replaces the records and sorts them (as every read does).
    void SetDependentAssets(const std::vector<ResourceManager_Dependency>& records);

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    Container m_Container;
    std::vector<ResourceManager_Dependency> m_DependentAssets;

private:
    void PreloadDependencyClosure(InstanceID id, bool scriptsOnly) const;
    void SortDependentAssets();
};

template<class TransferFunction> void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if (transfer.IsReading())
        m_Container.clear();
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_DependentAssets, "m_DependentAssets");
    if (transfer.IsReading())
        SortDependentAssets();
}

// The manager in manager slot 12, or null.
ResourceManager* GetResourceManager();
