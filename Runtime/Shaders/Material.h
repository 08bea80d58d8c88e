// Material values bound to a runtime shader: saved values (what files keep), the built state
// shared copy-on-write with render nodes, keywords, render queue and pass application.
//
// Not yet an engine object: class registration, the stored form and shader references by
// instance id come with the shader asset. Shaders are held by pointer here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class GfxDevice;
struct ChannelAssignment;
namespace Quarnelle { class RuntimeShader; struct PassReplay; }

namespace Shaders
{
// The built state render nodes hold while they draw; a writer copies it first when shared.
class SharedMaterialData : public ThreadSharedObject
{
public:
    SharedMaterialData() : properties(kMemMaterial) {}
    SharedMaterialData(const SharedMaterialData& o)
        : ThreadSharedObject(), shader(o.shader), properties(kMemMaterial, o.properties), keywords(o.keywords),
          shadowPassHash(o.shadowPassHash), stateKey(o.stateKey), flags(o.flags)
    {
    }

    enum Flags : uint8_t { kCachesStale = 1, kPropertiesBuilt = 2, kStateHashesStale = 4 };

    Quarnelle::RuntimeShader* shader = nullptr;
    ShaderPropertySheet properties;
    ShaderKeywordSet keywords;
    int32_t shadowPassHash = 0;
    int32_t stateKey = 0;
    uint8_t flags = 0;
};

// Device state a material keeps for one pass: four blocks (each with three words of its own),
// and their use order, most recent first.
struct PerPassCacheEntry
{
    struct Slot
    {
        ThreadSharedObject* block = nullptr; // a reference, released under the GfxDevice label
        uint32_t words[3] = {};
    };
    Slot slots[4];
    uint8_t useOrder[4] = {3, 2, 1, 0};
};

// The shader every material falls back to when its own is missing; null until set.
void SetErrorShaderRuntime(Quarnelle::RuntimeShader* shader);
Quarnelle::RuntimeShader* GetErrorShaderRuntime();

// Render queue of a runtime shader: its first subshader's "Queue" tag, 2000 (Geometry) without.
int GetShaderRenderQueue(const Quarnelle::RuntimeShader* shader);

class Material
{
public:
    explicit Material(Quarnelle::RuntimeShader* shader = nullptr, const std::string& name = std::string());
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // A copy for one renderer: same shader, saved values and settings; " (Instance)" appended.
    Material* CreateInstance(int rendererID) const;
    int GetOwnerRendererID() const { return m_OwnerRendererID; }

    const std::string& GetName() const { return m_Name; }
    Quarnelle::RuntimeShader* GetShader() const;
    void SetShader(Quarnelle::RuntimeShader* shader);

    void SetFloat(FastPropertyName id, float v);
    void SetColor(FastPropertyName id, const Vector4f& c);
    void SetMatrix(FastPropertyName id, const float m[16]);
    // A 2D texture known by its device id (0 clears it).
    void SetTexture(FastPropertyName id, int textureID, int width, int height);
    void SetTextureScaleAndOffset(FastPropertyName id, float sx, float sy, float ox, float oy);
    // A texture as its owner describes it (any dimension; null: none), scale and offset kept.
    void SetTextureInfo(FastPropertyName id, const ShaderPropertySheet::TextureInfo* texture);
    // Writes straight into the built sheet (saved values applied in one pass); the state hashes
    // are worked out again before the next use.
    void EditProperties(const std::function<void(ShaderPropertySheet&)>& edit);
    // Hash of the shader-wide shadow-caster pass's variant and the values it reads for this
    // material; 0 without such a pass or without a device.
    int32_t GetShadowPassHash();
    float GetFloat(FastPropertyName id);
    Vector4f GetColor(FastPropertyName id);
    bool HasProperty(FastPropertyName id);
    // Bytes of the built values (storage and sheet object); 0 while they are not built.
    size_t GetBuiltPropertiesMemory() const;
    // The built values (built now when needed).
    const ShaderPropertySheet& GetProperties();
    // Saved values (what a file would keep), keyed by property id.
    const std::map<int32_t, float>& SavedFloats() const { return m_SavedFloats; }
    const std::map<int32_t, Vector4f>& SavedColors() const { return m_SavedColors; }

    void EnableKeyword(const char* name);
    void DisableKeyword(const char* name);
    void SetKeywordSet(const ShaderKeywordSet& set);
    const ShaderKeywordSet& GetKeywords() const { return AcquireSharedMaterialData().keywords; }
    const std::string& GetKeywordString() const { return m_KeywordString; }

    void SetCustomRenderQueue(int queue) { m_CustomRenderQueue = queue; }
    // This material's values become the blend of two materials' values (t in 0..1).
    void LerpFrom(Material& from, Material& to, float t);
    // The custom queue when set; else the shader's (or the error shader's); -1 without either.
    int GetActualRenderQueue() const;
    int GetPassCount() const;
    // Applies a pass with the material's values and keywords and answers the vertex channels a
    // draw with it binds (the chosen vertex program's; no slot set when the program does not
    // say); null without a usable shader.
    const ChannelAssignment* SetPass(int pass, const ShaderPassContext& context, GfxDevice& device);
    // Applies a pass of one subshader of a shader (this material's own or a replacement) with
    // the material's values and keywords; a null shader draws with the error shader. Answers as
    // SetPass.
    const ChannelAssignment* SetPassWithShader(Quarnelle::RuntimeShader* shader, int subShader, int pass, const ShaderPassContext& context,
                                               GfxDevice& device);
                                               
                                               // For render nodes: the built block with one more reference, released by the holder.
                                               SharedMaterialData* AcquireSharedMaterialDataForRender();
                                               int32_t GetStateKey();
                                               bool IsShared() const { return m_Shared != nullptr && m_Shared->GetRefCount() != 1; }
                                               
                                               // The built state, made empty on first use; no reference is added. Inline: every value
                                               // access and pass application asks.
                                               SharedMaterialData& AcquireSharedMaterialData() const { return m_Shared != nullptr ? *m_Shared : CreateSharedMaterialData(); }
                                               // A block others hold is copied first, so a write never reaches their state.
                                               void UnshareMaterialData()
    {
        if (m_Shared != nullptr && m_Shared->GetRefCount() != 1)
            CopySharedMaterialData();
    }
    // Builds the sheet from the saved values unless it is built already.
    void EnsurePropertiesBuilt();
    // Drops every per-pass cache (their references released); the built state is then current.
    void ClearPerPassCaches();
    std::vector<PerPassCacheEntry>& GetPerPassCaches() { return m_PerPassCaches; }

private:
    SharedMaterialData& CreateSharedMaterialData() const;
    void CopySharedMaterialData();
    void BuildProperties();
    void UpdateStateHashes();
    // Keywords or render-state values changed: hashes are worked out again before the next use.
    void MarkStateHashesStale();
    // What every pass application does: the built state brought up to date, one pass change
    // counted, then the pass applied with the material's values and keywords added to the
    // context's. Without a subshader index the shader's active one is used.
    const ChannelAssignment* ApplyPassCore(Quarnelle::RuntimeShader* shader, const int* subShader, int pass,
                                           const ShaderPassContext& context, GfxDevice& device);
    void NotePropertyChanged();
    // A float or colour changed: the state hashes go stale only when they may read it.
    void NoteValueChanged(FastPropertyName id);
    void RegenerateKeywordString();
    // The record of the last application of a pass of the shader's active subshader, kept for
    // the first thread that applies one (others apply in full); null for other threads.
    Quarnelle::PassReplay* PassReplayFor(int pass);

    std::string m_Name;
    Quarnelle::RuntimeShader* m_Shader = nullptr;
    int m_CustomRenderQueue = -1;
    int m_OwnerRendererID = 0;
    std::map<int32_t, float> m_SavedFloats;
    std::map<int32_t, Vector4f> m_SavedColors;
    std::map<int32_t, Vector4f> m_SavedScaleOffsets;
    std::string m_KeywordString;
    std::vector<PerPassCacheEntry> m_PerPassCaches;
    std::vector<Quarnelle::PassReplay> m_PassReplays;
    // The last state key whose device states were made on every pass, and for what.
    struct Prewarmed
    {
        const Quarnelle::RuntimeShader* shader = nullptr;
        int32_t key = 0;
        const GfxDevice* device = nullptr;
        uint64_t deviceSerial = 0, passChanges = 0;
    } m_Prewarmed;
    std::atomic<const void*> m_ReplayThread{nullptr};
    mutable SharedMaterialData* m_Shared = nullptr;
};
} // namespace Shaders
