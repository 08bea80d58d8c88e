// Procedural materials and their textures: a material names a graph of a package, holds the
// graph's inputs and one texture per generated output, and hands generation requests to the
// generation system (SubstanceSystem), which packs, generates and integrates snapshots of its
// state.
//
// The engine registers neither class, so materials and textures are made by code: each has an
// id of its own, looked up on the main thread while work for it is queued (a destroyed one is
// skipped).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Shaders/Procedural/ProceduralCache.h"
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"
#include "Runtime/Shaders/Procedural/SubstanceKit.h"

namespace Procedural
{
// A package's graphs and the linked binaries kept per prototype. Shared by the materials of the
// package and the generation thread.
class SubstancePackageData
{
public:
    std::vector<KitGraph> graphs;
    const KitGraph* FindGraph(const std::string& prototypeName) const;
    // One binary per prototype: a second save is refused with a warning.
    bool SaveLinkedData(const std::string& prototypeName, const std::vector<uint8_t>& bytes);
    bool HasLinkedData(const std::string& prototypeName) const;
    std::vector<uint8_t> GetLinkedData(const std::string& prototypeName) const;

private:
    mutable std::mutex m_Lock;
    std::map<std::string, std::vector<uint8_t>> m_Linked;
};

// What packing made: the linked handle and how many materials still wait for their first results.
struct SubstanceData
{
    std::unique_ptr<KitHandle> handle;
    std::atomic<int> pending{0};
    int activeLevel = 0;
    int idleLevel = 4;
    void RemovePending() { pending.fetch_sub(1); }
};

struct ProceduralOutputRecord
{
    int32_t texture = 0;
    int32_t type = 0;
    int32_t textureFlags = 0;
    int32_t alphaSource = 0;
    uint32_t shuffleSourceUid = 0;
    int32_t textureFormat = 4;
    int32_t formatOption = 0;
    bool alphaFromGrayscale = true;
    bool alphaInverted = false;
    int32_t mipmaps = 0;
    uint32_t linkedUid = 0;
    uint32_t packageUid = 0;
    uint32_t linkedAlphaSourceUid = 0;
    uint32_t packageAlphaSourceUid = 0;
    int32_t textureState = 0;
    bool hasContent = false;
    int32_t usageMode = 0;
};

// Engine texture format asked for by a texture's format option: 0 PVRTC 4-bit with alpha (33),
// 2 without (32), anything else RGBA32 (4).
int GetOutputTextureFormat(int formatOption);
// Memory budget of a level: 0 64 MiB, 1 128 MiB, 2 256 MiB, 3 none (0), any other 1 byte.
uint64_t GetSubstanceMemoryBudgetBytes(int level);

// The generation state; a request works on a copy (a snapshot).
struct ProceduralMaterialData
{
    int32_t ownerID = 0;
    std::shared_ptr<SubstanceData> substanceData;
    std::shared_ptr<SubstancePackageData> packageData;
    std::string prototypeName;
    uint32_t flags = 0;
    std::vector<SubstanceInput> inputs;
    std::vector<ProceduralOutputRecord> outputs;
    uint8_t hash[16] = {};
    int loadingBehaviour = 1;

    KitHandle* GetEngineHandle() const { return substanceData ? substanceData->handle.get() : nullptr; }
};

// Description of stored pixels: the full mip chain of that size and engine format.
struct TextureParameters
{
    int32_t width = 0, height = 0, mipLevels = 0, textureFormat = 62;
};

class ProceduralTexture
{
public:
    explicit ProceduralTexture(int32_t materialID = 0);
    ~ProceduralTexture();
    ProceduralTexture(const ProceduralTexture&) = delete;
    ProceduralTexture& operator=(const ProceduralTexture&) = delete;

    int32_t GetID() const { return m_ID; }
    static ProceduralTexture* Find(int32_t id);

    // Generated pixels arrive on the main thread; the texture then holds them (state 4). A
    // readable material's RGBA32 outputs are also kept as stored pixels (top level only).
    void UploadGeneratedOutput(const GeneratedImage& image, bool readable = false);
    // Shows the stored pixels (state 3) when there are some and nothing generated is shown yet,
    // else, with nothing shown, a 1x1 opaque blue placeholder (state 1).
    void Activate();
    // Only the mip levels the stored bytes hold whole are shown; bytes too short for the top
    // level are refused with an error and the placeholder is shown.
    bool UploadStoredPixels();
    void UploadPlaceholderPixel();
    void ReleaseDeviceTexture();
    TextureParameters GetUploadedDescription() const { return m_Uploaded; }
    const GeneratedImage& GetPixels() const { return m_Pixels; }
    int GetUploadCount() const { return m_Uploads; }

    int32_t materialID = 0;
    ProceduralOutputRecord record;
    std::vector<uint8_t> bakedData;
    TextureParameters bakedParameters{0, 0, 0, 62};

private:
    int32_t m_ID;
    TextureParameters m_Uploaded{0, 0, 0, 62};
    GeneratedImage m_Pixels;
    int m_Uploads = 0;
};

class SubstanceSystem;

class ProceduralMaterial
{
public:
    explicit ProceduralMaterial(const std::string& name);
    ~ProceduralMaterial();
    ProceduralMaterial(const ProceduralMaterial&) = delete;
    ProceduralMaterial& operator=(const ProceduralMaterial&) = delete;

    int32_t GetID() const { return m_ID; }
    const std::string& GetName() const { return m_Name; }
    static ProceduralMaterial* Find(int32_t id);

    // Resolves the package and textures into the data and asks for generation by the loading
    // behaviour; a material without textures, or without its package (behaviour 3 aside), fails.
    void Activate();
    void RequestGeneration();
    // False, with an error, when the material was frozen.
    bool CheckNotFrozen(const char* operation) const;
    void SetInputByName(const std::string& name, const SubstanceValue& value);
    void SetInputValue(SubstanceInput& input, const SubstanceValue& value);
    void UpdateAnimation(float time);
    // Results of a request come back: the snapshot replaces the data, but values set while the
    // request ran are kept.
    void IntegrateSnapshot(const ProceduralMaterialData& snapshot);
    void ReleaseGenerationResources();
    KitHandle* GetEngineHandle() const { return data.GetEngineHandle(); }
    void TakeSnapshot(ProceduralMaterialData& snapshot) const;

    ProceduralMaterialData data;
    std::shared_ptr<SubstancePackageData> package; // the package object; null when missing
    std::vector<int32_t> textures;                 // one ProceduralTexture id per output
    int pendingGenerationCount = 0;
    int animationUpdateRate = 42;
    float lastAnimationTime = 0;

private:
    void LinkToPackageAndTextures();
    int32_t m_ID;
    std::string m_Name;
};
} // namespace Procedural
