// Shader (class 48): a shader's source text, the compiled sub-programs stored with it and the
// shaders it depends on; once activated, the runtime shader built from them. Shaders that cannot
// run share the error shader's runtime (the default runtime) instead of owning one.
//
// Process-wide: the error and clear shaders (loaded from the built-in resources on first
// request) and two pending lists through which pass application asks, at a frame boundary, for a
// runtime to be pruned or replaced by the default runtime. Main thread, except the stored-form
// read, which may run on the loading thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Objects/PPtr.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/ShaderSubProgramBlob.h"

namespace Quarnelle { class RuntimeShader; struct RuntimePass; }

class Shader : public TextAsset
{
    ZAVEL_DECLARE_OBJECT_CLASS(Shader, TextAsset, 48)
public:
    // A shader made for loading (creation mode 1) is parsed once its data is read; any other
    // starts out on the default runtime, ready to draw.
    explicit Shader(MemLabelId label, int creationMode = kCreateObjectDefault);
    ~Shader() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void PostLoadThreaded() override;
    const char* GetName() const override { return m_ParsedName.c_str(); }
    bool SetScript(const std::string& text, bool flag) override;
    void SetScriptText(const std::string& text) override { SetScript(text, false); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The runtime: owned, the default runtime, or null between load and activation.
    Quarnelle::RuntimeShader* GetRuntime() const { return m_Runtime; }
    bool IsSupported() const { return m_Runtime != nullptr && m_Runtime != s_DefaultRuntime; }
    bool NeedsParse() const { return m_NeedsParse; }
    const std::string& GetParsedName() const { return m_ParsedName; }
    void ParseIfNeeded();

    // The first pass (subshaders, then passes, in order) whose light mode is "ShadowCaster",
    // found after each parse; null when none.
    Quarnelle::RuntimePass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    int GetShadowCasterPassIndex() const { return m_ShadowCasterPassIndex; }
    // Index of the first subshader whose tag maps the name id to the value id, or -1.
    int FindSubShaderWithTag(int tagNameID, int tagValueID) const;
    // The pass a subshader casts shadows with: its own shadow-caster pass, else the shader-wide
    // one (which may lie in another subshader); null when the subshader casts no shadows.
    Quarnelle::RuntimePass* GetShadowCasterPassToUse(int subShaderIndex, int& passIndex) const;
    int GetActiveSubShaderIndex() const;
    // The shader's own LOD limit (-1: the global one applies); subshaders are chosen again.
    void SetMaximumLOD(int lod);
    int GetMaximumLOD() const;
    // Sets the limit every shader without its own follows and chooses their subshaders again.
    static void SetGlobalMaximumLOD(int lod);
    static int GetGlobalMaximumLOD();
    // With a "DisableBatching" tag of "LodFading", only while the LOD fades (value not zero).
    bool IsBatchingDisabled(float lodFade) const;

    // The shader a "Dependency" line names, found among the dependencies (baked) or by the
    // script mapper; null when there is no such line or no such shader.
    Shader* GetDependency(const std::string& name);

    const std::vector<PPtr<Shader>>& GetDependencies() const { return m_Dependencies; }
    void SetDependencies(const std::vector<PPtr<Shader>>& d) { m_Dependencies = d; }
    bool IsBaked() const { return m_IsBaked; }
    // Entries of the decompressed sub-program blob; the blob lives until the next parse.
    bool GetSubProgramBlobEntry(size_t index, const uint8_t*& data, size_t& size) const;
    size_t GetSubProgramBlobEntryCount() const { return m_SubProgramBlob.GetEntryCount(); }

    static Shader* GetErrorShader();
    static Shader* GetClearShader();
    static Quarnelle::RuntimeShader* GetDefaultRuntime() { return s_DefaultRuntime; }

    // Asked by pass application; acted on by ProcessPendingRuntimeChanges.
    static void QueueForDefaultRuntime(Shader* shader);
    static void QueueForRebuild(Shader* shader);
    // A pass of this runtime's shader fell back to the error shader: rebuild it when variants
    // failed during the choice, else put it on the default runtime.
    static void NotePassFailure(Quarnelle::RuntimeShader* runtime, bool restarted);
    static size_t GetPendingCount();
    // Once per frame: prunes the subshaders of queued rebuilds (a shader left without any joins
    // the invalid list) and puts every invalid shader on the default runtime.
    static void ProcessPendingRuntimeChanges();
    // Shutdown: destroys the default runtime; no shader keeps a pointer to it.
    static void ReleaseDefaultRuntime();

    // Device program kind for program texts without one and the platform filter of the parse.
    static void SetParseTarget(int rendererKind, const std::vector<std::string>& platformNames, int textProgramType);

private:
    void Parse();
    // After a parse: the runtime picks its subshaders and the shadow-caster pass is found.
    void PostParse();
    void DestroyOwnedRuntime();
    void FindShadowCasterPass();

    Quarnelle::RuntimeShader* m_Runtime = nullptr;
    Quarnelle::RuntimePass* m_ShadowCasterPass = nullptr;
    int m_ShadowCasterPassIndex = 0;
    std::string m_ParsedName;
    Shaders::ShaderSubProgramBlob m_SubProgramBlob;
    std::vector<PPtr<Shader>> m_Dependencies;
    bool m_IsBaked = false;
    bool m_NeedsParse = false;
    // Set while this shader's runtime is built: lookups from other shaders (a fallback cycle)
    // see it without a runtime instead of parsing it again.
    bool m_Parsing = false;

    static Quarnelle::RuntimeShader* s_DefaultRuntime;
};

// The shader classes in the engine's class registration list.
void QueueShadersClassRegistrations();
