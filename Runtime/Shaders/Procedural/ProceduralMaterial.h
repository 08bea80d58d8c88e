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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Shaders/Procedural/ProceduralCache.h"
#include "Runtime/Shaders/Procedural/ProceduralInputs.h"
#include "Runtime/Shaders/Procedural/SubstanceKit.h"

namespace Shaders { class Material; }

namespace Procedural
{
class SubstanceSystem;
struct GenerationWork;
struct ProceduralMaterialData;

// Linked binaries kept per prototype name, for materials packed alone again and again.
class SubstanceLinkedDataStore
{
public:
    // A second save for a name is refused with a warning.
    bool Save(const std::string& prototypeName, const std::vector<uint8_t>& bytes);
    bool Has(const std::string& prototypeName) const;
    std::vector<uint8_t> Get(const std::string& prototypeName) const;

private:
    mutable std::mutex m_Lock;
    std::map<std::string, std::vector<uint8_t>> m_Linked;
};

// A package's graphs (its assembly) and store. Shared by the materials of the package and the
// generation thread.
class SubstancePackageData
{
public:
    std::vector<KitGraph> graphs;
    SubstanceLinkedDataStore linkedStore;
    const KitGraph* FindGraph(const std::string& prototypeName) const;
    // Marks of one packing pass (generation thread).
    bool pushed = false;
    std::vector<std::string> pushedPrototypes;
};

// What packing made, shared by the materials of the pass: the linked binary, the handle opened on
// it and how many materials still wait for their first results.
struct SubstanceData
{
    SubstanceData() = default;
    SubstanceData(const SubstanceData&) = delete;
    SubstanceData& operator=(const SubstanceData&) = delete;
    // The generation system forgets the data and releases its handle (SubstanceSystem.cpp).
    ~SubstanceData();

    std::vector<uint8_t> linkedBytes;
    bool bytesNotOwned = false; // the bytes are the package store's copy
    std::unique_ptr<KitHandle> handle;
    std::atomic<int> pending{0};
    int activeLevel = 0;
    int idleLevel = 4;
    // Makes a copy of the linked binary the data's own. When it cannot be allocated: reported,
    // the packed materials marked failed, false (the caller then drops the data).
    bool CopyLinkedBytes(const std::vector<uint8_t>& bytes, const std::vector<ProceduralMaterialData*>& packed);
    void AddPending() { pending.fetch_add(1); }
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

    // The texture's own record and whether it holds pixels; without a texture every field is 0
    // except alphaFromGrayscale.
    void InitFromTexture(const class ProceduralTexture* texture);
    void SetLinkedUid(uint32_t uid) { linkedUid = uid; }
};

// One image input: the texture it reads and, once the generation system fetched them, its pixels.
struct SubstanceImageInput
{
    int32_t texture = 0;
    GeneratedImage decoded;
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
    std::string m_PrototypeName;
    uint32_t m_Flags = 0;
    std::vector<SubstanceInput> m_Inputs;
    std::vector<ProceduralOutputRecord> outputs;
    std::vector<SubstanceImageInput> imageInputs;
    uint8_t m_Hash[16] = {};
    int m_LoadingBehavior = 1;

    KitHandle* GetEngineHandle() const { return substanceData ? substanceData->handle.get() : nullptr; }
    void SetPackageData(std::shared_ptr<SubstancePackageData> package) { packageData = std::move(package); }
    void ReleaseReferences()
    {
        substanceData.reset();
        packageData.reset();
    }
    void ReleaseImageInputData()
    {
        for (SubstanceImageInput& i : imageInputs)
            i.decoded = GeneratedImage();
    }
    // Every output record takes what its texture holds now.
    void RefreshOutputsFromTextures();

    // Generation thread: serves the request from the cache or pushes what changed and computes
    // the wanted outputs into generated (by texture id); false when nothing needed computing.
    // The outputs land in the system's table of generated outputs. outputCache: the caching
    // system's cache taken with the request (null: no output cache); the caller keeps it alive.
    bool Generate(SubstanceSystem& system, Cache* outputCache);
    void ApplyInputs(int pass, struct GenerationWork& work, SubstanceSystem& system);
    void ApplyOutputs(int pass, struct GenerationWork& work);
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
    // Shows the stored pixels again after a release. They are dropped once shown, so then the
    // texture's object reads itself from its file again (reloadFromFile), which shows them;
    // nothing without stored pixels.
    void CreateDeviceTexture();
    void ResetUploadedDescription() { m_Uploaded = TextureParameters{0, 0, 0, 62}; }
    TextureParameters GetUploadedDescription() const { return m_Uploaded; }
    // The material's record comes in; the texture keeps its own flags and state.
    void CopyOutputRecord(ProceduralOutputRecord& materialRecord);
    void SetMaterialIfUnset(int32_t material)
    {
        if (materialID == 0)
            materialID = material;
    }
    const GeneratedImage& GetPixels() const { return m_Pixels; }
    int GetUploadCount() const { return m_Uploads; }

    // The device texture showing the pixels; 0 before the first upload (or without a device).
    int GetTextureID() const { return m_TextureID; }
    int GetPixelWidth() const { return m_Uploaded.width; }
    int GetPixelHeight() const { return m_Uploaded.height; }
    int GetMipLevelCount() const { return m_Uploaded.mipLevels; }
    bool HasMipLevels() const { return m_Uploaded.mipLevels != 1; }
    // The shown top level as RGBA32 into width x height pixels (scaled by nearest texel when the
    // size differs); false, with an error, when the texture holds no readable pixels.
    bool CopyPixelsToImage(uint8_t* rgba, int width, int height) const;
    // The kept top level (a readable material's raw output) as RGBA32 into destination, which
    // holds the level's width x height colours; false, with a warning, unless the output is raw
    // and its material readable.
    bool GetPixels32(uint32_t* destination) const;
    // Texture properties of the drawing material that show the texture this one replaced now
    // show this one.
    void RebindMaterialProperties(Shaders::Material& material);
    // Engine texture format of a generator pixel format (an unknown one is reported, RGBA32).
    static int TextureFormatOfGeneratedOutput(int generatorFormat);

    int32_t materialID = 0;
    ProceduralOutputRecord record;
    std::vector<uint8_t> m_BakedData;
    TextureParameters m_BakedParameters{0, 0, 0, 62};
    // Device texture of the texture this one was made to replace (material properties show it
    // until RebindMaterialProperties).
    int32_t m_ReplacedTextureID = 0;
    // The texture's colour-space word (1 sRGB): uploads decode from sRGB only when the active
    // colour space is linear and this is set.
    int32_t colorSpace = 0;
    // Re-reads the stored pixels from the file the texture's object came from; installed by that
    // object (none for a texture made in code, which then has nothing to show again).
    std::function<void()> reloadFromFile;
    // Instance id of the texture's engine object (0 for one made in code); reports name it.
    int32_t ownerInstanceID = 0;

private:
    // Uploads a mip chain to the device texture: in place when the description is unchanged,
    // else the old one goes first.
    void UploadToDevice(const uint8_t* data, size_t size, const TextureParameters& description);

    int32_t m_ID;
    int32_t m_TextureID = 0;
    TextureParameters m_OnDevice{0, 0, 0, 62}; // what the device texture holds (the placeholder too)
    TextureParameters m_Uploaded{0, 0, 0, 62};
    GeneratedImage m_Pixels;
    int m_Uploads = 0;
};

class SubstanceSystem;
class ProceduralMaterial;

// A new texture for a material's output, made from an old one (its record and stored pixels):
// the generation side of a new texture object when the material has createTextureObject, else
// one the material owns.
ProceduralTexture* CreateProceduralTexture(const ProceduralTexture& old, ProceduralMaterial& material);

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
    void LinkToPackageAndTextures();
    void ResolveAlphaSources();
    // New textures for every output, regenerated with every input pushed.
    void RecreateTextures();
    // A copy sharing the textures until its first generation request recreates them; null,
    // with an error, for a frozen material.
    std::unique_ptr<ProceduralMaterial> Clone() const;
    // After a texture reload: every live material's textures are released (unload) and shown
    // or generated again (load). A material with a texture holding neither stored nor generated
    // pixels is not regenerated.
    static void ReloadAll(bool unload, bool load);
    // The stored form of the procedural fields (the material's own come first in a file).
    // References are written with file 0 and the object's id as path: these objects are not
    // kept in files of their own. Reading marks every input dirty and the material as needing
    // all outputs; an empty prototype name becomes the material's name.
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Makes the engine texture object for an output made anew from old and returns its
    // generation side (null: the material keeps a texture of its own). Installed by the
    // material's engine object.
    std::function<ProceduralTexture*(const ProceduralTexture& old)> createTextureObject;

    // Textures made for this material by RecreateTextures when it has no engine object.
    void AdoptTexture(std::unique_ptr<ProceduralTexture> texture) { m_OwnedTextures.push_back(std::move(texture)); }

    ProceduralMaterialData data;
    std::shared_ptr<SubstancePackageData> m_SubstancePackage; // the package; null when missing
    std::vector<int32_t> m_Textures;                           // one ProceduralTexture id per output
    int pendingGenerationCount = 0;
    // Whether an input texture still exists; unset: every id is taken as it is.
    std::function<bool(int32_t textureID)> textureExists;
    // The drawing state whose texture properties show this material's outputs; null when the
    // material does not draw. Textures made anew re-bind its properties on their first upload.
    Shaders::Material* drawingMaterial = nullptr;
    int32_t m_Width = 9, m_Height = 9;
    bool m_GenerateMipmaps = true;
    int m_AnimationUpdateRate = 42;
    float lastAnimationTime = 0;
    // The generation system's load counter when the material was made (0 without a system).
    int32_t loadCounterAtCreation = 0;

private:
    std::vector<std::unique_ptr<ProceduralTexture>> m_OwnedTextures;
    int32_t m_ID;
    std::string m_Name;
};
} // namespace Procedural
