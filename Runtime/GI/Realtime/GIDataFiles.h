// The precomputed GI data of a scene: per system and per probe set, small files in the scene's
// GI folder named by the object's 128-bit hash and a kind extension, read through the solver
// kit's readers over a windowed file stream, and kept in the runtime manager's store until no
// loaded scene asks for them. Main thread only; the kit's workers only read loaded objects.
//
// Every count, length and index of a file is checked by its reader before use; a file that
// does not pass is refused with an error naming it and nothing of it is kept.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/GISolver/GISolver.h"
#include "Runtime/Core/Hash/Hash128.h"

class FileAccessor;
class BuildSettings;
struct RuntimeScene;

// [SECTION] Names
// "<first two hex digits>/<32 hex digits>.<extension>".
std::string GetGIFileName(const Hash128& hash, const char* extension);
const char* GetSolverSuffix(int solverType);
// The GI folder of a scene file: "<folder>/GI/<scene name without extension>".
std::string GetGIFolderForScene(const std::string& scenePath);
// The path a scene's GI folder follows: a scene from the build's list goes by its listed path
// (empty when the list has no such index or there is no list), any other by its own.
std::string GetScenePathForGI(const RuntimeScene& scene, const BuildSettings* build);

// [SECTION] Stream
// The kit's stream over an open file, through a 4096-byte window aligned to file offsets.
class ZavelGeoStream final : public GISolver::IGeoStream
{
public:
    explicit ZavelGeoStream(FileAccessor& file) : m_File(file) {}
    size_t Write(const void* source, size_t elementSize, size_t count) override;
    size_t Read(void* destination, size_t elementSize, size_t count) override;
    uint64_t GetPosition() override { return m_Position; }
    bool SetPosition(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    bool IsEof() override { return false; }
    bool IsOk() override { return m_Ok; }

    enum { kWindowSize = 4096 };

private:
    bool FlushWindow();
    FileAccessor& m_File;
    bool m_Ok = true;
    uint64_t m_Position = 0;
    uint64_t m_WindowStart = 0;
    uint64_t m_WindowUsed = 0;
    uint8_t m_Window[kWindowSize];
};

// [SECTION] Objects read by the kit's plain readers
using GISolver::ProbeSetPositions;
using GISolver::ReadProbeSetPositions;
using GISolver::ReadTexelIdMap;
using GISolver::TexelIdMap;

// [SECTION] Loaded data
struct RadiosityData
{
    GISolver::InputWorkspace* inputWorkspace = nullptr;
    GISolver::VisibilityData* visibilityData = nullptr;
    GISolver::RadSystemCore* systemCore = nullptr;
    GISolver::ClusterAlbedoWorkspaceMaterialData* materialData = nullptr;
    GISolver::GeoRGBXTexture* rgbxTexture = nullptr;
    TexelIdMap* texelIdMap = nullptr;
    uint8_t* albedoTextureData = nullptr;
    uint8_t* emissiveTextureData = nullptr;
    GISolver::DynamicMaterialWorkspace* dynamicMaterialWorkspace = nullptr;
    void* albedoBuffer = nullptr;   // a GISolver::AlbedoBuffer
    void* emissiveBuffer = nullptr; // a GISolver::EmissiveBuffer

    void Release();
    bool AllocateUpdateBuffers();
    bool GetAlbedoTextureSize(int& width, int& height) const;
    uint8_t* GetAlbedoTextureData() { return albedoTextureData || AllocateUpdateBuffers() ? albedoTextureData : nullptr; }
    uint8_t* GetEmissiveTextureData() { return emissiveTextureData || AllocateUpdateBuffers() ? emissiveTextureData : nullptr; }
    GISolver::DynamicMaterialWorkspace* GetDynamicMaterialWorkspace()
    {
        return dynamicMaterialWorkspace || AllocateUpdateBuffers() ? dynamicMaterialWorkspace : nullptr;
    }
    GISolver::AlbedoBuffer* GetAlbedoBuffer()
    {
        return static_cast<GISolver::AlbedoBuffer*>(albedoBuffer || AllocateUpdateBuffers() ? albedoBuffer : nullptr);
    }
    GISolver::EmissiveBuffer* GetEmissiveBuffer()
    {
        return static_cast<GISolver::EmissiveBuffer*>(emissiveBuffer || AllocateUpdateBuffers() ? emissiveBuffer : nullptr);
    }
};

struct ProbeSetData
{
    GISolver::RadProbeSetCore* core = nullptr;
    ProbeSetPositions* positions = nullptr;
    void Release();
};

// Hashes kept sorted lazily, with a cached content hash to compare two sets cheaply.
class SortedHashSet
{
public:
    void Add(const Hash128& hash);
    bool Remove(const Hash128& hash);
    bool Contains(const Hash128& hash);
    void Clear();
    void SortAndUnique();
    const std::vector<Hash128>& GetSorted();
    // Counts distinct hashes (sorts first, so duplicates added since collapse).
    size_t Size() { SortAndUnique(); return m_Hashes.size(); }
    const Hash128& GetContentHash();
    void Append(const std::vector<Hash128>& sorted);

private:
    std::vector<Hash128> m_Hashes;
    bool m_Sorted = true;
    bool m_ContentHashValid = false;
    Hash128 m_ContentHash;
};
// Hashes only in `requested` go to onlyRequested, only in `loaded` to onlyLoaded.
void DiffHashSets(SortedHashSet& loaded, SortedHashSet& requested, std::vector<Hash128>& onlyRequested,
                  std::vector<Hash128>& onlyLoaded);

class RadiosityDataStore
{
public:
    ~RadiosityDataStore();
    bool LoadInputWorkspace(const std::string& folder, const Hash128& hash);
    bool LoadVisibility(const std::string& folder, const Hash128& hash);
    bool LoadMaterialData(const std::string& folder, const Hash128& hash);
    bool LoadSystemCore(const std::string& folder, const Hash128& hash);
    bool LoadProbeSet(const std::string& folder, const Hash128& hash);
    // Once a system's four files are loaded: they must describe the same points (the core, the
    // visibility's square of weights and the material data against the input workspace). A
    // system whose files disagree is reported naming the file and unloaded; one not wholly
    // loaded passes (its failed load was reported).
    bool CheckSystemFiles(const Hash128& hash);
    void UnloadSystem(const Hash128& hash);
    void UnloadProbeSet(const Hash128& hash);
    void UnloadAll();
    void CommitAdded();
    void UnloadSystemsNotIn(SortedHashSet& requested);
    void UnloadProbeSetsNotIn(SortedHashSet& requested);
    RadiosityData* FindSystem(const Hash128& hash);
    ProbeSetData* FindProbeSet(const Hash128& hash);
    SortedHashSet& GetLoadedSystems() { return m_LoadedSystems; }
    SortedHashSet& GetLoadedProbeSets() { return m_LoadedProbeSets; }
    size_t GetSystemCount() const { return m_Systems.size(); }
    size_t GetProbeSetCount() const { return m_ProbeSets.size(); }

private:
    SortedHashSet m_LoadedSystems, m_AddedSystems;
    std::map<Hash128, RadiosityData> m_Systems;
    SortedHashSet m_LoadedProbeSets, m_AddedProbeSets;
    std::map<Hash128, ProbeSetData> m_ProbeSets;
};

// Opens <folder>/<relative name> for reading (with the archive fallback); reports and fails when
// no attempt opens it.
bool OpenGIFile(FileAccessor& file, const std::string& folder, const std::string& relativeName);
