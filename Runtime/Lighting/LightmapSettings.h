// The per-scene lighting manager (class 157, level manager slot 25): baked lightmaps, the baked
// light-probe asset, the GI settings and the stored mapping between the scene's renderers and
// the real-time GI solver's systems. Additive loads append a scene's lightmaps and systems and
// shift its renderers' indices; unloads cut them out and renumber the rest. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/GfxDevice/EnlightenSceneMapping.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"

class LightProbes;
class SphericalHarmonicsL2;
class Texture;
class Texture2D;
struct Vector3f;

// Renderer lightmap index word: low 16 bits baked index, high 16 bits realtime (atlas) index.
constexpr uint32_t kLightmapIndexNone = 0xFFFF;
constexpr uint32_t kLightmapIndexReserved = 0xFFFE;
constexpr uint32_t kLightmapIndexMaxReal = 0xFFFD;
constexpr int kMaxLightmaps = 65533;

// Low 32 bits a threshold, high 32 bits a signed delta: every real index at least the threshold
// moves by the delta. Threshold -1 with delta 0 renumbers nothing.
typedef uint64_t LightmapIndexRenumbering;
inline LightmapIndexRenumbering MakeRenumbering(uint32_t threshold, int32_t delta)
{
    return uint64_t(threshold) | (uint64_t(uint32_t(delta)) << 32);
}
constexpr LightmapIndexRenumbering kNoRenumbering = 0xFFFFFFFFull;
inline uint32_t RenumberingThreshold(LightmapIndexRenumbering r) { return uint32_t(r); }
inline int32_t RenumberingDelta(LightmapIndexRenumbering r) { return int32_t(uint32_t(r >> 32)); }
// One 16-bit index renumbered (reserved values never move).
uint32_t RenumberLightmapIndex(uint32_t index, LightmapIndexRenumbering renumbering);

// The stored records of the lightmap settings. The GI mapping records (SceneRange and the
// Enlighten*Information records with EnlightenSceneMapping) are the device layer's, shared with
// the renderers' GI lookups; what the lighting manager adds to them is here.
namespace Lightmapping
{
struct LightmapData
{
    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_IndirectLightmap;
    static const char* GetTypeString() { return "LightmapData"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Lightmap, "m_Lightmap");
        transfer.Transfer(m_IndirectLightmap, "m_IndirectLightmap");
    }
};

struct GISettings
{
    float m_BounceScale = 1.0f;
    float m_IndirectOutputScale = 1.0f; // also scales real-time probe lookups
    float m_AlbedoBoost = 1.0f;
    float m_TemporalCoherenceThreshold = 1.0f;
    uint32_t m_EnvironmentLightingMode = 0;
    bool m_EnableBakedLightmaps = true;
    bool m_EnableRealtimeLightmaps = true;

    void Reset() { *this = GISettings(); }
    static const char* GetTypeString() { return "GISettings"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
};

// Every index the mapping holds points inside it; the first fault is written to `why`.
bool IsValidMapping(const EnlightenSceneMapping& mapping, std::string* why = nullptr);
// Empties every array and the renderer index.
void ClearMapping(EnlightenSceneMapping& mapping);
// Index into m_Renderers of the renderer, or -1 (through the mapping's renderer index map).
int FindMappedRenderer(const EnlightenSceneMapping& mapping, InstanceID renderer);
bool MappingHasScene(const EnlightenSceneMapping& mapping, int sceneHandle);
// Appends another scene's mapping with its indices offset and records its system range.
void AppendMapping(EnlightenSceneMapping& mapping, int sceneHandle, const EnlightenSceneMapping& other);
// Cuts out a scene's systems with their renderers, atlases and terrain chunks; returns the atlas
// renumbering of what stays (none when nothing followed or the scene had no range).
LightmapIndexRenumbering RemoveMappingScene(EnlightenSceneMapping& mapping, int sceneHandle);
} // namespace Lightmapping
using Lightmapping::GISettings;
using Lightmapping::LightmapData;

// What the lighting manager needs of renderers and of the real-time GI manager, which live in
// other modules; each installs its part at start-up.
struct LightmapSettingsHooks
{
    // The lightmap index word of a renderer (false when the object is not a renderer).
    bool (*getRendererLightmapIndex)(Object& object, uint32_t& word) = nullptr;
    void (*setRendererLightmapIndex)(Object& object, uint32_t word) = nullptr;
    // Every renderer of the renderer scene.
    void (*forEachSceneRenderer)(void (*visit)(Object& renderer, void* context), void* context) = nullptr;
    // The real-time GI manager: a scene was loaded; the mapping changed under it.
    void (*loadSceneGI)(int sceneHandle) = nullptr;
    void (*resynchronizeGI)() = nullptr;
    // The built-in black texture's id (0 without one).
    int (*blackTextureID)() = nullptr;
};
void SetLightmapSettingsHooks(const LightmapSettingsHooks& hooks);
LightmapSettingsHooks& GetLightmapSettingsHooks();

class LightmapSettings : public LevelGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(LightmapSettings, LevelGameManager, 157)
public:
    struct TexturePair { int32_t lightmap = 0, indirect = 0; };
    struct TextureTriple { int32_t output = 0, directionality = 0, normal = 0; };

    explicit LightmapSettings(MemLabelId label);
    ~LightmapSettings() override;

    void PostLoadActivate(int mode) override;
    void SetDefaultValues() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    // OnSceneObjectsLoaded and OnSceneUnloading join the engine's scene callbacks (once).
    static void RegisterSceneCallbacks();
    static void CleanupClass();

    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    const EnlightenSceneMapping& GetEnlightenSceneMapping() const { return m_EnlightenSceneMapping; }
    GISettings& GetGISettings() { return m_GISettings; }
    const GISettings& GetGISettings() const { return m_GISettings; }
    LightProbes* GetLightProbes() const;
    void SetLightProbes(LightProbes* probes);
    bool HasLightProbes() const;
    bool HasLightProbeTetrahedra() const;
    void GetInterpolatedLightProbe(const Vector3f& position, int& cellHint, SphericalHarmonicsL2& out) const;
    void GetLightProbeCoefficients(int probe, SphericalHarmonicsL2& out) const;

    const dynamic_array<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    void SetLightmaps(const dynamic_array<LightmapData>& lightmaps);
    int GetLightmapsMode() const { return m_LightmapsMode; }
    void SetLightmapsMode(int mode) { m_LightmapsMode = mode; }
    int GetRuntimeCPUUsage() const { return m_RuntimeCPUUsage; }
    void SetRuntimeCPUUsage(int percent) { m_RuntimeCPUUsage = percent; }
    const dynamic_array<SceneRange>& GetLightmapSceneRanges() const { return m_LightmapSceneRanges; }

    void RebuildLightmapTextureIDs();
    const TexturePair& GetLightmapTextureIDs(uint32_t index) const
    {
        return index < m_LightmapTextureIDs.size() ? m_LightmapTextureIDs[index] : m_FallbackPair;
    }
    const TextureTriple& GetRealtimeLightmapTextureIDs(uint32_t index) const
    {
        return index < m_RealtimeTextureIDs.size() ? m_RealtimeTextureIDs[index] : m_FallbackTriple;
    }
    size_t GetLightmapTextureIDCount() const { return m_LightmapTextureIDs.size(); }
    size_t GetRealtimeTextureIDCount() const { return m_RealtimeTextureIDs.size(); }
    void SetRealtimeLightmapTextures(const TextureTriple* triples, int count);

    // False (with the error) when the total would pass kMaxLightmaps.
    bool AppendLightmaps(int sceneHandle, const dynamic_array<LightmapData>& lightmaps);
    LightmapIndexRenumbering RemoveLightmapsOfScene(int sceneHandle);
    void SetSingleSceneRanges(int sceneHandle);
    void MergeAdditiveScene(int sceneHandle, LightmapSettings* loaded, const std::vector<Object*>& loadedObjects);

    static void OnSceneObjectsLoaded(int sceneHandle, const std::vector<Object*>& loadedObjects, int loadMode);
    static void OnSceneUnloading(int sceneHandle);

private:
    dynamic_array<TexturePair> m_LightmapTextureIDs;
    dynamic_array<TextureTriple> m_RealtimeTextureIDs;
    TexturePair m_FallbackPair;
    TextureTriple m_FallbackTriple;
    PPtr<LightProbes> m_LightProbes;
    dynamic_array<LightmapData> m_Lightmaps;
    dynamic_array<SceneRange> m_LightmapSceneRanges;
    int32_t m_LightmapsMode = 1;
    GISettings m_GISettings;
    EnlightenSceneMapping m_EnlightenSceneMapping;
    int32_t m_RuntimeCPUUsage = 25;
};

LightmapSettings* GetLightmapSettings();
int GetTextureIDOrBlack(const Texture* texture);
