/*
 * Locates, reads and keeps the precomputed GI files of scenes. Names come from a hash and a kind
 * extension, folders from the scene path, and LoadGIFile runs a kit reader over a windowed stream
 * on the opened file. The store keeps the resulting objects in maps by hash. LoadSystemCore and
 * LoadProbeSet also note the hash as added, CommitAdded moves it to the loaded set, and the NotIn
 * methods unload what a request no longer names. CheckSystemFiles belongs after the four loads of
 * a system, because it passes a system that is still incomplete.
 */
#include "Runtime/GI/Realtime/GIDataFiles.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Loading/SceneManager.h"

// =====================================================================================
// [SECTION] Names
// =====================================================================================
std::string GetGIFileName(const Hash128& hash, const char* extension)
{
    const std::string hex = hash.ToString();
    return AppendPathExtension(JoinPath(hex.substr(0, 2), hex), extension);
}

// Types 5 and -1 share a suffix. WithSuffix passes -1, so the solver-specific files loaded here
// end in "neo", as in "iws.neo".
const char* GetSolverSuffix(int solverType)
{
    switch (solverType)
    {
        case 0: return "ref";
        case 1: return "sse";
        case 3: return "ps3";
        case 5:
        case -1: return "neo";
        default: return "nil";
    }
}

std::string GetGIFolderForScene(const std::string& scenePath)
{
    // "Maps/Town.scene" gives "Maps/GI/Town".
    return JoinPath(JoinPath(RemoveLastPathComponent(scenePath), "GI"), RemoveFileExtension(ExtractFileName(scenePath)));
}

std::string GetScenePathForGI(const RuntimeScene& scene, const BuildSettings* build)
{
    if (scene.buildIndex == -1)
        return scene.path;
    return build != nullptr ? build->GetScenePathAt(scene.buildIndex) : std::string();
}

// =====================================================================================
// [SECTION] Stream
// =====================================================================================
size_t ZavelGeoStream::Read(void* destination, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    // The division detects a product that would wrap around before it is computed; such a request
    // fails without touching the file or the position.
    if (count > SIZE_MAX / size)
    {
        m_Ok = false;
        return 0;
    }
    const uint64_t n = uint64_t(size) * count;
    // Written with subtractions so that a huge position cannot overflow; the two earlier tests
    // keep both differences from going below zero. With a full window at 4096, position 8000 and
    // 100 bytes, 3904 <= 3996 is a hit; for 200 bytes the limit is 3896 and it is a miss.
    const bool inWindow = m_Position >= m_WindowStart && n <= m_WindowUsed && m_Position - m_WindowStart <= m_WindowUsed - n;
    if (!inWindow)
    {
        // Rounds down to a window boundary: position 5000 gives 4096. The window is refilled only
        // if the request also ends inside that block, here at or before 8192.
        const uint64_t a = m_Position / kWindowSize * kWindowSize;
        if (m_Position + n <= a + kWindowSize)
        {
            uint64_t read = 0;
            if (!m_File.ReadAt(a, kWindowSize, m_Window, &read))
            {
                // The failed read may have overwritten part of the buffer, so its old contents
                // must not be served again.
                m_WindowUsed = 0;
                m_Ok = false;
                return 0;
            }
            m_WindowStart = a;
            // Near the end of the file this can be less than a full window, which is why the range
            // is tested again below. A request past the valid bytes then goes to the direct read,
            // which detects the shortage.
            m_WindowUsed = read;
        }
    }
    if (m_Position >= m_WindowStart && n <= m_WindowUsed && m_Position - m_WindowStart <= m_WindowUsed - n)
        std::memcpy(destination, m_Window + (m_Position - m_WindowStart), size_t(n));
    else
    {
        // Straddles a window boundary or is larger than the window: straight from the file.
        uint64_t read = 0;
        if (!m_File.ReadAt(m_Position, n, destination, &read) || read < n)
        {
            m_Ok = false;
            // Reports whole elements only: 10 bytes read of 4-byte elements count as 2. The
            // position stays where it was, so a failed read does not advance the stream.
            return size_t(read / size);
        }
    }
    m_Position += n;
    return count;
}

// Writes the used bytes at the window's own offset. A short write counts as a failure, and the
// window is emptied either way, so the same bytes are not written twice.
bool ZavelGeoStream::FlushWindow()
{
    if (m_WindowUsed == 0)
        return true;
    uint64_t written = 0;
    const bool ok = m_File.WriteAt(m_WindowStart, m_WindowUsed, m_Window, &written) && written == m_WindowUsed;
    m_WindowUsed = 0;
    return ok;
}

size_t ZavelGeoStream::Write(const void* source, size_t size, size_t count)
{
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return 0;
    const uint64_t n = uint64_t(size) * count;
    // A write may overwrite buffered bytes or continue right after them, but not leave a gap,
    // because the flush writes the window as one run. With 100 bytes used from offset 0, a write
    // at 200 fails the last test and starts a new window.
    auto fitsWindow = [&] {
        return m_Position >= m_WindowStart && m_Position + n <= m_WindowStart + kWindowSize && m_Position <= m_WindowStart + m_WindowUsed;
    };
    if (!fitsWindow())
    {
        if (!FlushWindow())
        {
            m_Ok = false;
            return 0;
        }
        // A window used for writing begins at the position itself, not at a multiple of 4096 as in
        // Read.
        m_WindowStart = m_Position;
        // Blocks larger than the window bypass it. The earlier bytes were flushed just above, so
        // they reach the file first.
        if (n > kWindowSize)
        {
            uint64_t written = 0;
            if (!m_File.WriteAt(m_Position, n, source, &written) || written != n)
            {
                m_Ok = false;
                return 0;
            }
            m_Position += n;
            return count;
        }
    }
    std::memcpy(m_Window + (m_Position - m_WindowStart), source, size_t(n));
    // Stepping back to overwrite must not shorten the window: with 300 bytes used, 50 bytes
    // written at offset 100 end at 150 and the count stays 300.
    m_WindowUsed = std::max(m_WindowUsed, m_Position + n - m_WindowStart);
    m_Position += n;
    return count;
}

// =====================================================================================
// [SECTION] Loaded data
// =====================================================================================
void RadiosityData::Release()
{
    // Each pointer is given back the way it was obtained: kit objects through Release, blocks from
    // GISolver::Allocate through Free, and the texel map, made with new, through delete. Clearing
    // the pointers lets the accessors see that nothing is there.
    GISolver::Release(inputWorkspace);
    inputWorkspace = nullptr;
    GISolver::Release(visibilityData);
    visibilityData = nullptr;
    GISolver::Release(systemCore);
    systemCore = nullptr;
    GISolver::Release(materialData);
    materialData = nullptr;
    if (rgbxTexture)
        rgbxTexture->Release();
    rgbxTexture = nullptr;
    delete texelIdMap;
    texelIdMap = nullptr;
    GISolver::Free(dynamicMaterialWorkspace);
    dynamicMaterialWorkspace = nullptr;
    for (void** p : {&albedoBuffer, &emissiveBuffer})
    {
        GISolver::Free(*p);
        *p = nullptr;
    }
    GISolver::Free(albedoTextureData);
    albedoTextureData = nullptr;
    GISolver::Free(emissiveTextureData);
    emissiveTextureData = nullptr;
}

// The size comes from the system core, so it is unavailable until LoadSystemCore has succeeded;
// width and height are then left untouched.
bool RadiosityData::GetAlbedoTextureSize(int& width, int& height) const
{
    return systemCore != nullptr && GISolver::GetTextureSize(*systemCore, 1, width, height);
}

// Runs on demand from the accessors in RadiosityData when the buffer they want is missing. It
// needs the core, the material data and the input workspace, since the sizes are calculated from
// them.
bool RadiosityData::AllocateUpdateBuffers()
{
    if (!systemCore || !materialData || !inputWorkspace)
        return false;
    // Each made once, in kit memory, through the kit's own constructors.
    if (!dynamicMaterialWorkspace)
    {
        void* memory = GISolver::Allocate(GISolver::CalcDynamicMaterialWorkspaceSize(*materialData, *systemCore));
        dynamicMaterialWorkspace = memory ? GISolver::CreateDynamicMaterialWorkspace(*materialData, *systemCore, memory) : nullptr;
        // The workspace is built inside the block, so if construction fails the block has no other
        // owner and is freed here.
        if (!dynamicMaterialWorkspace)
            GISolver::Free(memory);
    }
    if (!albedoBuffer)
    {
        albedoBuffer = GISolver::Allocate(GISolver::CalcAlbedoBufferSize(*inputWorkspace));
        GISolver::CreateAlbedoBuffer(*inputWorkspace, albedoBuffer);
    }
    if (!emissiveBuffer)
    {
        emissiveBuffer = GISolver::Allocate(GISolver::CalcEmissiveBufferSize(*inputWorkspace));
        GISolver::CreateEmissiveBuffer(*inputWorkspace, emissiveBuffer);
    }
    int width = 0, height = 0;
    GISolver::GetTextureSize(*systemCore, 1, width, height);
    // Unlike the three buffers above, the two pixel arrays are remade on each call, so pointers to
    // them obtained earlier become stale.
    GISolver::Free(albedoTextureData);
    GISolver::Free(emissiveTextureData);
    // Four bytes per texel, so 64 x 32 takes 8192 bytes. Both arrays start zeroed.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    albedoTextureData = static_cast<uint8_t*>(GISolver::Allocate(bytes));
    emissiveTextureData = static_cast<uint8_t*>(GISolver::Allocate(bytes));
    if (albedoTextureData)
        std::memset(albedoTextureData, 0, bytes);
    if (emissiveTextureData)
        std::memset(emissiveTextureData, 0, bytes);
    // On a partial failure the parts that were made stay in the struct, and Release frees them
    // later.
    return dynamicMaterialWorkspace && albedoBuffer && emissiveBuffer && albedoTextureData && emissiveTextureData;
}

void ProbeSetData::Release()
{
    GISolver::Release(core);
    core = nullptr;
    delete positions;
    positions = nullptr;
}

// =====================================================================================
// [SECTION] Hash sets
// =====================================================================================
void SortedHashSet::Add(const Hash128& hash)
{
    // Duplicates are accepted here and collapse at the next sort, so adding many hashes costs one
    // sort rather than one per call.
    m_Hashes.push_back(hash);
    m_Sorted = false;
    m_ContentHashValid = false;
}

// Establishes ascending order without duplicates, which the binary searches and the merge in
// DiffHashSets depend on. The content hash needs no reset, since each method that changes the set
// already clears it.
void SortedHashSet::SortAndUnique()
{
    if (m_Sorted)
        return;
    std::sort(m_Hashes.begin(), m_Hashes.end());
    m_Hashes.erase(std::unique(m_Hashes.begin(), m_Hashes.end()), m_Hashes.end());
    m_Sorted = true;
}

const std::vector<Hash128>& SortedHashSet::GetSorted()
{
    SortAndUnique();
    return m_Hashes;
}

bool SortedHashSet::Contains(const Hash128& hash)
{
    SortAndUnique();
    return std::binary_search(m_Hashes.begin(), m_Hashes.end(), hash);
}

// Fills the hole with the last hash instead of shifting the tail: removing 3 from {1, 3, 5, 7}
// leaves {1, 7, 5}. That breaks the order, so the set is marked unsorted and the next lookup sorts
// again.
bool SortedHashSet::Remove(const Hash128& hash)
{
    SortAndUnique();
    auto it = std::lower_bound(m_Hashes.begin(), m_Hashes.end(), hash);
    if (it == m_Hashes.end() || *it != hash)
        return false;
    *it = m_Hashes.back();
    m_Hashes.pop_back();
    m_Sorted = false;
    m_ContentHashValid = false;
    return true;
}

void SortedHashSet::Clear()
{
    // Swapping with an empty vector also gives up the capacity, which clear() would keep.
    std::vector<Hash128>().swap(m_Hashes);
    m_Sorted = true;
    m_ContentHashValid = false;
}

// The result is marked unsorted even for sorted input, because the two runs can interleave or
// overlap. The argument must not be this set's own vector, which insert does not allow.
void SortedHashSet::Append(const std::vector<Hash128>& sorted)
{
    m_Hashes.insert(m_Hashes.end(), sorted.begin(), sorted.end());
    m_Sorted = false;
    m_ContentHashValid = false;
}

// Recomputed only after a change. The returned reference is to the member, so it shows a new value
// once the set changes and is hashed again.
const Hash128& SortedHashSet::GetContentHash()
{
    if (!m_ContentHashValid)
    {
        SortAndUnique();
        // Chained key by key, so the value is the same however the keys were stored.
        m_ContentHash = Hash128();
        for (const Hash128& key : m_Hashes)
            m_ContentHash.Append(&key, sizeof(key));
        m_ContentHashValid = true;
    }
    return m_ContentHash;
}

void DiffHashSets(SortedHashSet& loaded, SortedHashSet& requested, std::vector<Hash128>& onlyRequested,
                  std::vector<Hash128>& onlyLoaded)
{
    onlyRequested.clear();
    onlyLoaded.clear();
    // Equal content hashes stand for equal sets, so the usual unchanged case ends without a merge
    // and with both outputs empty.
    if (loaded.GetContentHash() == requested.GetContentHash())
        return;
    const std::vector<Hash128>& a = loaded.GetSorted();
    const std::vector<Hash128>& b = requested.GetSorted();
    // Walks both sorted lists in step. For loaded {1, 3} and requested {3, 4}, 1 goes to
    // onlyLoaded, the two 3s are passed together, and 4 goes to onlyRequested once the loaded list
    // has run out.
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size())
    {
        if (j == b.size() || (i < a.size() && a[i] < b[j]))
            onlyLoaded.push_back(a[i++]);
        else if (i == a.size() || b[j] < a[i])
            onlyRequested.push_back(b[j++]);
        else
            ++i, ++j;
    }
}

// =====================================================================================
// [SECTION] Files
// =====================================================================================
bool OpenGIFile(FileAccessor& file, const std::string& folder, const std::string& relativeName)
{
    auto absolute = [](const std::string& path) { return IsAbsoluteFilePath(path.c_str()) ? path : GetAbsoluteFilePath(path.c_str()); };
    if (file.OpenPath(absolute(JoinPath(folder, relativeName)).c_str(), kFileModeRead, 3))
        return true;
    // Inside an archive a second place is tried: for the folder "archive:/a/GI/Town" two
    // components are dropped and the file is sought under "archive:/a/Lightmaps". The error is
    // reported only when both attempts fail.
    if (folder.rfind("archive:/", 0) == 0)
    {
        const std::string fallback = JoinPath(JoinPath(RemoveLastPathComponent(RemoveLastPathComponent(folder)), "Lightmaps"), relativeName);
        if (file.OpenPath(absolute(fallback).c_str(), kFileModeRead, 3))
            return true;
    }
    ErrorStringMsg("Failed opening GI file: '%s'.\n", relativeName.c_str());
    return false;
}

namespace
{
// Opens the file of the kind, runs the reader over it and closes it; reports a refused file.
template<class Reader> bool LoadGIFile(const std::string& folder, const Hash128& hash, const std::string& extension, Reader reader)
{
    // The same relative name serves for opening and for the error text. A file that cannot be
    // opened is already reported by OpenGIFile, so only a reader's refusal is reported here.
    const std::string name = GetGIFileName(hash, extension.c_str());
    FileAccessor file;
    if (!OpenGIFile(file, folder, name))
        return false;
    ZavelGeoStream stream(file);
    const bool ok = reader(stream);
    file.Close();
    if (!ok)
        ErrorStringMsg("Failed reading from: '%s'.\n", name.c_str());
    return ok;
}

std::string WithSuffix(const char* base) { return std::string(base) + "." + GetSolverSuffix(-1); }
}

// Whatever is still loaded goes with the store, so a manager torn down early leaks nothing.
RadiosityDataStore::~RadiosityDataStore() { UnloadAll(); }

// Reads into a local first, so a failed load neither creates a map entry nor disturbs an object
// loaded earlier; a successful reload releases the old one. LoadVisibility and LoadMaterialData
// follow the same pattern. None of the three marks the system as added.
bool RadiosityDataStore::LoadInputWorkspace(const std::string& folder, const Hash128& hash)
{
    GISolver::InputWorkspace* w = nullptr;
    if (!LoadGIFile(folder, hash, WithSuffix("iws"), [&](GISolver::IGeoStream& s) { return (w = GISolver::ReadInputWorkspace(s, ~0u)) != nullptr; }))
        return false;
    RadiosityData& d = m_Systems[hash];
    GISolver::Release(d.inputWorkspace);
    d.inputWorkspace = w;
    return true;
}

bool RadiosityDataStore::LoadVisibility(const std::string& folder, const Hash128& hash)
{
    GISolver::VisibilityData* v = nullptr;
    if (!LoadGIFile(folder, hash, "vis", [&](GISolver::IGeoStream& s) { return (v = GISolver::ReadVisibilityData(s)) != nullptr; }))
        return false;
    RadiosityData& d = m_Systems[hash];
    GISolver::Release(d.visibilityData);
    d.visibilityData = v;
    return true;
}

bool RadiosityDataStore::LoadMaterialData(const std::string& folder, const Hash128& hash)
{
    GISolver::ClusterAlbedoWorkspaceMaterialData* m = nullptr;
    if (!LoadGIFile(folder, hash, "caw",
                    [&](GISolver::IGeoStream& s) { return (m = GISolver::ReadClusterAlbedoWorkspaceMaterialData(s)) != nullptr; }))
        return false;
    RadiosityData& d = m_Systems[hash];
    GISolver::Release(d.materialData);
    d.materialData = m;
    return true;
}

// Loads the core together with its rgb and ecm files, and only when all three succeed is the
// system noted as added. If a companion file fails the whole entry goes, including the workspace,
// visibility and material data that other calls put there.
bool RadiosityDataStore::LoadSystemCore(const std::string& folder, const Hash128& hash)
{
    GISolver::RadSystemCore* core = nullptr;
    if (!LoadGIFile(folder, hash, WithSuffix("rsc"), [&](GISolver::IGeoStream& s) { return (core = GISolver::ReadRadSystemCore(s, 4)) != nullptr; }))
        return false;
    RadiosityData& d = m_Systems[hash];
    GISolver::Release(d.systemCore);
    d.systemCore = core;

    GISolver::GeoRGBXTexture* rgbx = GISolver::GeoRGBXTexture::Create();
    const bool rgbOk = LoadGIFile(folder, hash, "rgb", [&](GISolver::IGeoStream& s) { return rgbx->Read(s, -1); });
    TexelIdMap* ids = nullptr;
    bool ecmOk = false;
    // Skipped after a failed rgb file, so the failure is reported just once.
    if (rgbOk)
    {
        ids = new TexelIdMap();
        ecmOk = LoadGIFile(folder, hash, "ecm", [&](GISolver::IGeoStream& s) { return ReadTexelIdMap(s, *ids); });
    }
    if (!rgbOk || !ecmOk)
    {
        // The texture and the map are still owned by this function and must be freed by hand.
        // UnloadSystem then erases the entry d refers to, so d cannot be used afterwards.
        rgbx->Release();
        delete ids;
        UnloadSystem(hash);
        return false;
    }
    if (d.rgbxTexture)
        d.rgbxTexture->Release();
    d.rgbxTexture = rgbx;
    delete d.texelIdMap;
    d.texelIdMap = ids;
    m_AddedSystems.Add(hash);
    return true;
}

bool RadiosityDataStore::CheckSystemFiles(const Hash128& hash)
{
    RadiosityData* d = FindSystem(hash);
    if (d == nullptr || !d->inputWorkspace || !d->visibilityData || !d->systemCore || !d->materialData)
        return true;
    // The input workspace is the reference. For 100 points the visibility must hold 100 x 100
    // floats, 40000 bytes. Only the first mismatch found is reported.
    const uint64_t points = d->inputWorkspace->pointCount;
    std::string file;
    uint64_t found = 0, expected = points;
    if (d->systemCore->pointCount != points)
        file = WithSuffix("rsc"), found = d->systemCore->pointCount;
    else if (uint64_t(d->visibilityData->length) != points * points * sizeof(float))
        file = "vis", found = uint64_t(d->visibilityData->length), expected = points * points * sizeof(float);
    else if (d->materialData->pointCount != points)
        file = "caw", found = d->materialData->pointCount;
    if (file.empty())
        return true;
    ErrorStringMsg("GI file '%s' does not match '%s': %llu where %llu are needed; the system is not loaded.\n",
                   GetGIFileName(hash, file.c_str()).c_str(), GetGIFileName(hash, WithSuffix("iws").c_str()).c_str(),
                   (unsigned long long)found, (unsigned long long)expected);
    UnloadSystem(hash);
    return false;
}

// Stores the core first and then its positions. If the positions cannot be read or their count
// differs from the core's, the whole set is unloaded, so a set noted as added has both parts.
bool RadiosityDataStore::LoadProbeSet(const std::string& folder, const Hash128& hash)
{
    GISolver::RadProbeSetCore* core = nullptr;
    if (!LoadGIFile(folder, hash, WithSuffix("rpc"), [&](GISolver::IGeoStream& s) { return (core = GISolver::ReadRadProbeSetCore(s, ~0u)) != nullptr; }))
        return false;
    ProbeSetData& d = m_ProbeSets[hash];
    GISolver::Release(d.core);
    d.core = core;
    ProbeSetPositions* positions = new ProbeSetPositions();
    if (!LoadGIFile(folder, hash, "pos", [&](GISolver::IGeoStream& s) { return ReadProbeSetPositions(s, *positions); }))
    {
        delete positions;
        UnloadProbeSet(hash);
        return false;
    }
    // The positions must be the core's probes.
    if (positions->Count() != core->probeCount)
    {
        ErrorStringMsg("Failed reading from: '%s'.\n", GetGIFileName(hash, "pos").c_str());
        delete positions;
        UnloadProbeSet(hash);
        return false;
    }
    delete d.positions;
    d.positions = positions;
    m_AddedProbeSets.Add(hash);
    return true;
}

// Release must come before erase, because RadiosityData has no destructor to free what it points
// to. The hash is dropped from both sets as it may be committed or still pending; an unknown hash
// changes nothing. Pass a hash stored outside those sets, since Remove overwrites their elements.
void RadiosityDataStore::UnloadSystem(const Hash128& hash)
{
    auto it = m_Systems.find(hash);
    if (it != m_Systems.end())
    {
        it->second.Release();
        m_Systems.erase(it);
    }
    m_LoadedSystems.Remove(hash);
    m_AddedSystems.Remove(hash);
}

void RadiosityDataStore::UnloadProbeSet(const Hash128& hash)
{
    auto it = m_ProbeSets.find(hash);
    if (it != m_ProbeSets.end())
    {
        it->second.Release();
        m_ProbeSets.erase(it);
    }
    m_LoadedProbeSets.Remove(hash);
    m_AddedProbeSets.Remove(hash);
}

// Leaves the store empty and usable again; the destructor relies on it to free the objects.
void RadiosityDataStore::UnloadAll()
{
    for (auto& entry : m_Systems)
        entry.second.Release();
    m_Systems.clear();
    for (auto& entry : m_ProbeSets)
        entry.second.Release();
    m_ProbeSets.clear();
    m_LoadedSystems.Clear();
    m_AddedSystems.Clear();
    m_LoadedProbeSets.Clear();
    m_AddedProbeSets.Clear();
}

// Hashes join the loaded sets only here. Until then the NotIn methods do not see new systems or
// probe sets and so cannot unload them.
void RadiosityDataStore::CommitAdded()
{
    m_LoadedSystems.Append(m_AddedSystems.GetSorted());
    m_LoadedProbeSets.Append(m_AddedProbeSets.GetSorted());
    m_AddedSystems.Clear();
    m_AddedProbeSets.Clear();
}

// The difference is a copy, so the loaded set can shrink while the loop runs. The request is not
// const because comparing may sort it.
void RadiosityDataStore::UnloadSystemsNotIn(SortedHashSet& requested)
{
    std::vector<Hash128> onlyRequested, onlyLoaded;
    DiffHashSets(m_LoadedSystems, requested, onlyRequested, onlyLoaded);
    for (const Hash128& h : onlyLoaded)
        UnloadSystem(h);
}

void RadiosityDataStore::UnloadProbeSetsNotIn(SortedHashSet& requested)
{
    std::vector<Hash128> onlyRequested, onlyLoaded;
    DiffHashSets(m_LoadedProbeSets, requested, onlyRequested, onlyLoaded);
    for (const Hash128& h : onlyLoaded)
        UnloadProbeSet(h);
}

// The pointer leads into a std::map, so loading other systems does not move it; it ends when this
// system is unloaded.
RadiosityData* RadiosityDataStore::FindSystem(const Hash128& hash)
{
    auto it = m_Systems.find(hash);
    return it == m_Systems.end() ? nullptr : &it->second;
}

ProbeSetData* RadiosityDataStore::FindProbeSet(const Hash128& hash)
{
    auto it = m_ProbeSets.find(hash);
    return it == m_ProbeSets.end() ? nullptr : &it->second;
}
