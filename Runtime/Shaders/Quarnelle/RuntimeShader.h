// The executable form of a parsed shader: subshaders of passes, each pass with its render state
// and one variant set per stage, and the default property values. Applying a pass picks the
// variants for the active keywords, creates their device programs on first use and hands the
// programs, values and states to the graphics device.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Shaders/Quarnelle/ParserTypes.h"
#include "Runtime/Shaders/Quarnelle/ProgramVariants.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

class GfxDevice;
class GpuProgram;
class GpuProgramParameters;
struct BuiltinParamValues;
struct GraphicsCapabilities;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;
struct DeviceStencilState;

namespace Quarnelle
{
class ShaderErrors;

// Device state objects for one state key (the hash of the property values a pass's render state
// reads); the device owns the objects.
struct DeviceStateSet
{
    int32_t key = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceStencilState* stencil = nullptr;
};

enum RuntimePassType { kRuntimePassNormal = 0, kRuntimePassGrab = 2 };

// Rendering path of each light mode: 0 vertex lit, 1 vertex lit with lightmaps, 2 forward,
// 3 pre-pass, 4 deferred, 5 none.
int LightModePath(int lightMode);

// Pass flags. Bit 0: the draw-call batcher may merge the pass's consecutive draws into one
// multi-draw; a pass tagged "DisableBatching" = "True" draws each object on its own.
enum RuntimePassFlags : uint32_t { kPassFlagAllowsBatching = 1 };

// A pass may be shared by several subshaders (fallback copies, UsePass): whoever holds the last
// reference destroys it, and with it its device programs.
struct RuntimePass
{
    ~RuntimePass();

    PassState state;
    TagMap tags;
    // Property ids the pass's programs and stencil reference read.
    std::vector<int32_t> usedProperties;
    std::unique_ptr<Program> programs[kShaderStageTypeCount];
    bool broken = false;
    int type = kRuntimePassNormal;
    uint32_t flags = kPassFlagAllowsBatching;
    std::string name; // upper case; empty when unnamed
    // Grab passes: the texture's property name id, -1 for "_GrabTexture" grabbed every time.
    int32_t grabTextureName = -1;
    int lightMode = 0;
    bool lightModeKnown = false;
    // The "REQUIREOPTIONS" tag names soft vegetation; taken with the light mode.
    bool softVegetation = false;
    // Property ids the render state reads; with keyPerApply some is not a float of the shader's
    // defaults, so the key is recomputed at each application.
    std::vector<int32_t> stateProperties;
    bool keyPerApply = false;
    std::vector<DeviceStateSet> deviceStates;
    // The device the programs and states were made on, and its serial: the address alone may
    // name a later device.
    GfxDevice* device = nullptr;
    uint64_t deviceSerial = 0;
};

// Whether the device can blend as the pass asks (colour factors, separate alpha, subtract,
// min/max, logical and advanced operations); false for a broken pass. Passes are checked when a
// shader is built, against the current device unless it is the null device.
bool IsSupportedByDevice(const RuntimePass& pass, const GraphicsCapabilities& caps);
// Whether the pass asks for soft vegetation: its stored flag once its light mode was taken,
// else read from its tags.
bool PassRequiresSoftVegetation(const RuntimePass& pass);

struct RuntimeSubShader
{
    std::vector<std::shared_ptr<RuntimePass>> passes;
    TagMap tags;
    int lod = 0;
    int pathMask = 0;
    bool hasForwardAdd = false;
    bool forwardAddShadows = false;
    bool hasPathPasses = false;
    bool castsShadows = true;
    int shadowCasterPass = -1;
    int queue = -1; // own "Queue" tag, -1 without a parsable one

    void UpdateFlags();
    // Drops unsupported passes (a rendering path is kept or dropped whole); false when the
    // subshader cannot run at all.
    bool RemoveUnsupportedPasses(const std::string& shaderName);
    int FindShadowCasterPass() const;
    // Shares the passes; flags other than shadow casting are recomputed by UpdateFlags.
    void CopyFrom(const RuntimeSubShader& other);
};

// Queue value of a tag text: a queue name, optionally followed by a signed offset
// ("Geometry+1" 2001); false for anything else, a plain number included.
bool ParseQueue(const std::string& text, int& queue);

// Finds another shader by name for fallbacks, UsePass and dependencies: false when there is no
// such shader; runtime is null when it has none (not supported, or being built).
using ShaderLookup = std::function<bool(const std::string& name, class RuntimeShader*& runtime)>;

// What a build needs beyond the parse: how program text without a type is typed, other shaders,
// the shader's stored compiled sub-programs (entries named by index from the text) and the
// device's program types.
struct BuildOptions
{
    int textProgramType = 0;
    const ShaderLookup* lookup = nullptr;
    // Entry i of the stored sub-program data; empty or false when there is none.
    std::function<bool(size_t index, const uint8_t*& data, size_t& size)> binaryEntry;
    // False for program types the device cannot run; empty: every type runs.
    std::function<bool(int programType)> isProgramTypeUsable;
    int instanceID = 0; // of the shader asset, for its error reports
    // A build left without subshaders hands its empty runtime back (no warning) instead of none.
    bool keepEmpty = false;
};

// Engine start-up and shutdown of the shader language, run by the static initialisation
// registry: the keyword system and the tag registry exist before the first parse.
void InitRuntime(void* = nullptr);
void CleanupRuntime(void* = nullptr);

struct ParseOptions;
// The shader asset's parse and build: earlier parses' records are dropped, the text is parsed
// (parsed receives the result, which the caller owns) and, when it holds no error, built. A
// runtime without subshaders is none, with a warning naming why, unless the text said
// "Fallback Off": then it is returned empty for the asset to report. persistent: the shader was
// read from a file (it picks the warning).
std::unique_ptr<RuntimeShader> ParseAndBuildShader(const char* text, size_t length, const ParseOptions& parse, const BuildOptions& build,
                                                   bool persistent, std::unique_ptr<ParserShader>& parsed, ShaderErrors& errors,
                                                   std::string* shaderParsedName = nullptr);

// Whether the current device can run programs of a type (true without a device).
bool IsGpuProgramTypeUsable(int programType);
void ResetChannelAssigns(ChannelAssigns& channels);
// A record's bindings as the device takes them (slot by target); empty when it binds nothing.
ChannelAssignment ToDrawChannels(const ChannelAssigns& channels);
// A record's parameters as the device's parameter table holds them: its own values, then each
// constant buffer (size rounded up to 16 bytes, declared to the device) with its values, then
// textures and buffers. The caller owns the result (Release).
GpuProgramParameters* CreateRecordParameters(const ParserSubProgram& record);
// One list of value parameters: vectors first, then matrices (4 columns); constantBuffer -1 for
// the loose list.
void AddParserParameters(GpuProgramParameters& params, const std::vector<ParserParameter>& vectors,
                         const std::vector<ParserParameter>& matrices, int constantBuffer);

// The runtime sub-program of a parsed one: a stored entry's record is loaded first. Null for a
// type the device cannot run (silently) or for missing or unreadable stored data (reported).
std::unique_ptr<SubProgram> CreateRuntimeSubProgram(const ParserSubProgram& record, const BuildOptions& options,
                                                    const std::string& shaderName);

// Shader creation from a parse, step by step. BuildRuntimeShader never answers null: a shader
// left without subshaders is the caller's to refuse.
std::unique_ptr<class RuntimeShader> BuildRuntimeShader(const ParserShader& parsed, ShaderErrors& errors, const BuildOptions& options);
// Null when a UsePass of the subshader adds no pass (the whole subshader is dropped).
std::unique_ptr<RuntimeSubShader> BuildSubShader(const ParserSubShader& parsed, ShaderErrors& errors, const BuildOptions& options,
                                                 const std::string& shaderName);
// Null when the pass is skipped (a deferred pass on a device without deferred shading).
std::shared_ptr<RuntimePass> BuildPass(const ParserPass& parsed, const BuildOptions& options, const std::string& shaderName);
std::shared_ptr<RuntimePass> BuildGrabPass(const ParserGrabPass& parsed);
// The parsed state block in the runtime order (stencil sets reordered, Offset 1, 1 of a shadow
// caster zeroed); a property-driven stencil reference joins usedProperties. Creates the pass's
// key-0 device states from the global defaults when a device exists.
void ConvertPassState(const ParserState& parsed, RuntimePass& pass, std::vector<int32_t>& usedProperties);
// One stage's variants, their device programs made on first use. Native shadow-map variants are
// left out where the device lacks them.
std::unique_ptr<Program> BuildProgram(const std::vector<std::unique_ptr<ParserSubProgram>>& list, int stage, int32_t gpuProgramId,
                                      std::vector<int32_t>& usedProperties, const BuildOptions& options, const std::string& shaderName);
// Stores a usable program in its stage slot; an unusable one breaks the pass.
void AddProgram(RuntimePass& pass, int stage, std::unique_ptr<Program> program);

class RuntimeShader
{
public:
    RuntimeShader() : m_Defaults(kMemShader) {}
    ~RuntimeShader();
    RuntimeShader(const RuntimeShader&) = delete;
    RuntimeShader& operator=(const RuntimeShader&) = delete;

    // Null when nothing of the parse can run (every subshader empty); the reason is in errors.
    // Program text written in the shader text carries no type: it gets textProgramType. Without
    // a lookup, fallbacks and UsePass find nothing.
    static std::unique_ptr<RuntimeShader> Build(const ParserShader& parsed, ShaderErrors& errors, int textProgramType = 0,
                                                const ShaderLookup* lookup = nullptr);
    static std::unique_ptr<RuntimeShader> Build(const ParserShader& parsed, ShaderErrors& errors, const BuildOptions& options);

    const std::string& GetName() const { return m_Name; }
    const std::string& GetFallbackName() const { return m_FallbackName; }
    const std::string& GetCustomEditor() const { return m_CustomEditor; }
    const Shaders::ShaderPropertySheet& GetDefaultProperties() const { return m_Defaults; }
    size_t GetSubShaderCount() const { return m_SubShaders.size(); }
    RuntimeSubShader& GetSubShader(size_t i) { return *m_SubShaders[i]; }
    const RuntimeSubShader& GetSubShader(size_t i) const { return *m_SubShaders[i]; }
    // Passes of the active subshader.
    int GetPassCount() const { return m_SubShaders.empty() ? 0 : int(GetActiveSubShader().passes.size()); }
    // The shader name a "Dependency" line of the text gives for name; null when none.
    const std::string* FindDependency(const std::string& name) const;
    // Drops, last to first, the subshaders that cannot run; selection must run again after.
    void RemoveUnsupportedSubShaders();

    // Subshader choice: the first with passes and a LOD within the limit, per rendering path.
    void SelectSubShaders();
    int GetActiveSubShaderIndex() const { return m_ActiveSubShader; }
    const RuntimeSubShader& GetActiveSubShader() const { return *m_SubShaders[size_t(m_ActiveSubShader)]; }
    RuntimeSubShader& GetActiveSubShader() { return *m_SubShaders[size_t(m_ActiveSubShader)]; }
    int GetPathSubShader(int path) const { return path >= 0 && path < 5 ? m_PathSubShader[path] : -1; }
    // -1: the global maximum applies. Selects again when the value changes.
    void SetMaximumLOD(int lod);
    int GetMaximumLOD() const { return m_MaximumLOD; }
    int GetQueue() const { return m_Queue; }
    bool IgnoresProjector() const { return m_IgnoreProjector; }
    // 0 batching allowed, 1 "DisableBatching" "true", 2 "LodFading".
    int GetDisableBatching() const { return m_DisableBatching; }
    bool HasPathPasses() const { return m_HasPathPasses; }
    // Value id of a tag: of the active subshader, or of the first subshader that has it; -1.
    int GetTag(int key, bool activeOnly) const;
    int GetSubShaderQueue(int index) const;
    const std::vector<int32_t>& GetStateProperties() const { return m_StateProperties; }
    // Creates the device states of the key for every pass.
    void PrewarmStates(int32_t key, const Shaders::ShaderPropertySheet& material, const Shaders::ShaderPropertySheet& context,
                       GfxDevice& device);

    // The limit every shader without its own follows. Shaders are made on the loading thread
    // too, so it is atomic.
    static void SetGlobalMaximumLOD(int lod) { s_GlobalMaximumLOD.store(lod, std::memory_order_relaxed); }
    static int GetGlobalMaximumLOD() { return s_GlobalMaximumLOD.load(std::memory_order_relaxed); }
    // Lifts the limit the first time it is called after start-up (graphics start-up and shaders
    // made before the default runtime exists call it); later calls keep what was set since.
    // ClearCurrentShaderName arms it again.
    static void ResetGlobalMaximumLOD();

    // Device programs made by ApplyPass are destroyed through this device.
    void SetDevice(GfxDevice* device);
    GfxDevice* GetDevice() const { return m_Device; }

private:
    friend std::unique_ptr<RuntimeShader> BuildRuntimeShader(const ParserShader&, ShaderErrors&, const BuildOptions&);
    void ResolveFallback(const ShaderLookup* lookup);
    void FinishCreation(const ShaderLookup* lookup);

    std::string m_Name;
    std::string m_FallbackName;
    std::string m_CustomEditor;
    std::vector<std::unique_ptr<RuntimeSubShader>> m_SubShaders;
    Shaders::ShaderPropertySheet m_Defaults;
    std::vector<std::pair<std::string, std::string>> m_Dependencies;
    std::vector<int32_t> m_StateProperties;
    int m_PathSubShader[5] = {-1, -1, -1, -1, -1};
    int m_ActiveSubShader = 0;
    int m_Queue = 2000;
    int m_MaximumLOD = -1;
    bool m_IgnoreProjector = false;
    int m_DisableBatching = 0;
    bool m_HasPathPasses = false;
    GfxDevice* m_Device = nullptr;
    uint64_t m_DeviceSerial = 0;

    static std::atomic<int> s_GlobalMaximumLOD;
};

// Light-mode index of a pass (0 "ALWAYS" .. 11 "META") from its LIGHTMODE tag; 0 without one or
// for an unknown name.
int GetPassLightMode(const RuntimePass& pass);

// Creates the device programs the keywords select for one pass of any subshader, without
// drawing; false when a stage has none that runs.
bool PrepareVariant(RuntimeShader& shader, size_t subShader, size_t pass, const ShaderKeywordSet& keywords, GfxDevice& device);

// Stage selection for one pass: each stage's variant for the requested keywords, its device
// program made on first use; a variant that cannot run is excluded and the choice starts again
// (restarts counts them; after ten the pass fails). True when the pass can draw: a vertex
// program, or a fragment program holding both stages.
bool SelectSubPrograms(RuntimePass& pass, const ShaderKeywordSet& requested, GfxDevice& device, SubProgram* (&chosen)[kShaderStageTypeCount],
                       int& restarts);

// Removes from every program of the pass the variants some program found it cannot run (their
// device programs are destroyed); a program left with none breaks the pass.
void RemoveUnsupportedVariants(RuntimePass& pass, GfxDevice& device);
// Without a device nothing was created on one: the variants are only dropped.
void RemoveUnsupportedVariants(RuntimePass& pass, GfxDevice* device);

// A hash of what a pass draws with for these keywords and values: the pass, the keywords and
// the parameter values its chosen variants read. Materials keep it for their shadow-caster pass
// so casters drawing alike can share a batch.
int32_t ComputeVariantParameterHash(RuntimePass& pass, const ShaderKeywordSet& keywords, const Shaders::ShaderPropertySheet& material,
                                    const Shaders::ShaderPropertySheet& context, GfxDevice& device);

// Where a looked-up value came from: index is the sheet offset, the built-in table index, or the
// property id of a sheet's texture entry.
enum PropertyLocationSource
{
    kPropertyLocationMaterial = 0,
    kPropertyLocationContext = 1,
    kPropertyLocationBuiltin = 2,
    kPropertyLocationNone = 3, // id -1
    kPropertyLocationNotFound = 4,
};
struct PropertyLocation
{
    int source = kPropertyLocationNotFound;
    int32_t index = -1;
};

// Value lookups of program parameters: id -1 answers the default (0, zero vector, identity,
// texture 0); a built-in id reads the current device's built-in tables; any other id the
// material sheet, then the context sheet. A texture counts only when set and of the requested
// dimension (kTexDimAny: any); an unset one falls to the built-in texture its declaration names.
float ResolveFloat(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context, PropertyLocation& where);
Shaders::Vector4f ResolveVector(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context,
                                PropertyLocation& where);
void ResolveMatrix(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context, float out[16],
                   PropertyLocation& where);
int ResolveTexture(int32_t id, int dimension, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context,
                   PropertyLocation& where);
// The record a texture property's declaration stores as its default: no texture, the declared
// dimension and the id of the default texture name ("white", "bump" ...).
Shaders::TexEnv MakeTextureDefault(int dimension, const std::string& defaultTextureName);
// The texture an entry binds for a requested dimension (5: any): its own when it holds one of
// that dimension, else the built-in texture its default name registers (where then says so);
// false when neither.
bool MakeTextureBinding(const Shaders::TexEnv& entry, int dimension, int& textureID, PropertyLocation& where);
int ResolveBuffer(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context,
                  PropertyLocation& where);

// Pass count of a shader that may be missing: 0 then.
int GetPassCount(const RuntimeShader* shader);

// What one application of a pass of the active subshader handed the device, kept by the caller
// (a material keeps one per pass) so that the next application of that pass hands it again
// without choosing the variant or looking parameters up by name. It holds while no pass or
// program changed anywhere (PassChangeCount) and the device, the requested keywords, the state
// key, the stencil flag, both sheets' identities and layouts and the name registry are the ones
// it was made with. A change of sheet values alone copies the slots the sheets answered again
// from where they were found; the built-in values are copied on every use. The caller keeps a
// record to one thread.
struct PassReplay
{
    struct SheetCopy
    {
        uint32_t at;     // byte offset in values
        uint32_t floats; // floats copied
        int32_t from;    // byte offset in the sheet
        uint32_t sheet;  // 0 material, 1 context
    };
    struct BuiltinCopy
    {
        uint32_t at;
        uint32_t floats;
        const float* from; // in the device's built-in tables
    };
    struct TextureSlot
    {
        int32_t nameID, dimension;
        uint32_t at;
    };

    bool valid = false;
    const RuntimeShader* shader = nullptr;
    RuntimePass* pass = nullptr;
    int passIndex = -1;
    uint64_t passChanges = 0;
    const GfxDevice* device = nullptr;
    uint64_t deviceSerial = 0;
    ShaderKeywordSet requested;
    GpuProgram* program = nullptr;
    // The vertex channels of the program (its sub-program's; lives while passChanges holds).
    const ChannelAssignment* channels = nullptr;
    GpuProgramParameters* params = nullptr;
    uint64_t layout = 0;
    uint64_t material = 0, materialChanges = 0, materialLayout = 0;
    uint64_t context = 0, contextChanges = 0, contextLayout = 0;
    uint32_t generation = 0;
    int32_t stateKey = 0;
    bool keyPerApply = false;
    bool setStencil = false;
    int stencilRef = 0;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceRasterState* raster = nullptr;
    const DeviceStencilState* stencil = nullptr;
    std::vector<uint8_t> values;
    std::vector<SheetCopy> sheetCopies;
    std::vector<BuiltinCopy> builtinCopies;
    // Textures the sheets answered with their own (a value change makes the next use a full
    // application), and the rest, resolved again on every use as their built-ins may move.
    std::vector<TextureSlot> sheetTextures;
    std::vector<TextureSlot> otherTextures;
};

// A record's sheets changed values but not names: the slots they answered are copied again from
// where they were found (and the stencil reference read again). False, the record left as it
// was, when that does not hold (a layout moved, a texture of theirs, another state key).
bool PatchPassReplay(PassReplay& replay, const Shaders::ShaderPropertySheet& material, const Shaders::ShaderPropertySheet& context);
// The record's textures that are not the sheets' own, resolved again.
void RefillPassReplayTextures(PassReplay& replay, const Shaders::ShaderPropertySheet& material,
                              const Shaders::ShaderPropertySheet& context, GfxDevice& device);

// Applies pass i of the active subshader and answers the vertex channels draws with it bind
// (the chosen vertex program's; a grab pass answers an empty set). A missing or unusable shader
// draws with the error shader's first pass; without either, nothing is set, the cause is
// reported once and the result is null. The keywords are the context's plus the material's; the state key picks the
// pass's device states (a material's key over the shader's state properties). With replay, a
// successful application of the shader's own pass is recorded there (else it is made invalid).
const ChannelAssignment* ApplyPass(RuntimeShader* shader, RuntimeShader* errorShader, int pass, const Shaders::ShaderPropertySheet& material,
                                   const ShaderKeywordSet& materialKeywords, const Shaders::ShaderPassContext& context, GfxDevice& device,
                                   int32_t stateKey = 0, PassReplay* replay = nullptr);

// Applies pass i of any subshader (replacement rendering draws a subshader chosen by tag, not
// the active one). Errors as ApplyPass. stateKey: the material's key over this shader's state
// properties; null when the material belongs to another shader, and the key is worked out here.
const ChannelAssignment* ApplySubShaderPass(RuntimeShader* shader, RuntimeShader* errorShader, int subShader, int pass,
                                            const Shaders::ShaderPropertySheet& material, const ShaderKeywordSet& materialKeywords,
                                            const Shaders::ShaderPassContext& context, GfxDevice& device,
                                            const int32_t* stateKey = nullptr);

// Told when a pass of a shader has no program that runs and the error shader draws instead;
// restarted when variants failed on the device during the choice. The shader asset installs it.
using PassFailureHook = void (*)(RuntimeShader* shader, bool restarted);
void SetPassFailureHook(PassFailureHook hook);
PassFailureHook GetPassFailureHook();

// Device states of a key for one pass, made on first use (the first entry when the device cannot
// make them).
const DeviceStateSet& GetDeviceStates(RuntimePass& pass, int32_t key, const Shaders::ShaderPropertySheet* material,
                                      const Shaders::ShaderPropertySheet* context, GfxDevice& device);

// The per-frame built-in values every shader sees: time (t seconds), sine, cosine and pi-wrapped
// time, the delta times (each clamped to 0.005..0.2) and the colour-space constants.
void UpdateTimeValues(BuiltinParamValues& values, float t, float deltaTime, float smoothDeltaTime, bool linear);

// Grab passes copy what the camera has drawn into a temporary texture. The camera side installs
// the provider; without one, grab passes draw nothing.
class GrabTextureProvider
{
public:
    virtual ~GrabTextureProvider() = default;
    // A temporary texture of the current target's size holding a copy of it; 0 when there is no
    // camera or no texture.
    virtual int GrabCurrentTarget(int& width, int& height) = 0;
    virtual void ReleaseTexture(int textureID) = 0;
};
void SetGrabTextureProvider(GrabTextureProvider* provider);
// End of a camera frame: every grab texture goes back to the provider.
void ReleaseGrabTextures();
// Shutdown step of the shader asset: the next start-up's first ResetGlobalMaximumLOD lifts the
// limit again. The name of the shader being processed lives in each parse, so there is no
// process-wide name to empty.
void ClearCurrentShaderName();
} // namespace Quarnelle
