// The compiled variants of one shader stage and the choice among them for a requested keyword
// set, plus the clamping of property-driven render state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/Quarnelle/ParserTypes.h"
#include "Runtime/Shaders/ShaderKeywords.h"

class GfxDevice;
namespace Shaders { class ShaderPropertySheet; }

namespace Quarnelle
{
// Counts the changes of any shader's passes, variants or device programs (built, chosen against,
// removed, made again on another device, destroyed). What a pass application handed the device
// may be handed again only while the count stands. Such changes are rare after start-up.
inline std::atomic<uint64_t> s_PassChanges{1};
inline uint64_t PassChangeCount() { return s_PassChanges.load(std::memory_order_acquire); }
inline void NotePassChange() { s_PassChanges.fetch_add(1, std::memory_order_acq_rel); }

struct SubProgram
{
    SubProgram() = default;
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;
    ~SubProgram(); // releases the parameter record (the device program goes with its pass)

    ShaderKeywordSet keywords;
    int32_t programType = 0;
    std::vector<uint8_t> code;
    std::string shaderName; // of the shader it belongs to, for the device's messages (may be empty)
    ChannelAssigns channels;
    // The channels a draw binds for this program, in the device's form: the record's bindings,
    // replaced by what the device reports when it makes the program. Empty (no slot) when
    // neither says: draws then bind what their geometry has.
    ChannelAssignment drawChannels;
    // Device program state: created on first use; unsupported ones are never chosen again.
    bool gpuCreated = false;
    bool gpuSupported = false;
    void* gpuProgram = nullptr; // the device program
    // Its parameter record: built from the stored record, replaced by the one the device reports
    // when it made the program (GLSL programs are reflected).
    void* gpuParams = nullptr;
    // Creates the device program once (the device's reflected parameters win over the stored
    // record; the source is freed once the program exists); answers whether the device runs it.
    bool EnsureGpuProgram(GfxDevice& device);
    // Destroys the device program; the next use creates it again.
    void ReleaseGpuProgram(GfxDevice& device);
};

// Creates the device program of a sub-program on first use; answers whether the device can run it.
using GpuProgramCreator = std::function<bool(SubProgram&)>;

struct KeywordSetHash
{
    size_t operator()(const ShaderKeywordSet& k) const
    {
        // Both words take part: sets differing only above keyword 63 must not share a slot.
        uint64_t h = k.words[0] * 0x9E3779B97F4A7C15ull;
        h ^= (k.words[1] + 0x7F4A7C15ull + (h << 6) + (h >> 2));
        return size_t(h ^ (h >> 29));
    }
};

class Program
{
public:
    enum Status { kMatchOK = 0, kMatchFailed = 2 };

    Program() = default;
    // stage 1-5; gpuProgramId: the pass's program id from the text (-1 none).
    Program(int stage, int32_t gpuProgramId) : m_Stage(stage), m_GpuProgramId(gpuProgramId) {}
    int GetStage() const { return m_Stage; }
    int32_t GetGpuProgramId() const { return m_GpuProgramId; }

    void AddSubProgram(std::unique_ptr<SubProgram> sp);
    bool IsUsable() const { return m_HasVariants && !m_SubPrograms.empty(); }
    size_t GetSubProgramCount() const { return m_SubPrograms.size(); }
    const SubProgram* GetSubProgram(size_t i) const { return m_SubPrograms[i].get(); }

    // Score of variant key v for request r: matching keywords count 1, extra ones cost 16.
    static int Score(const ShaderKeywordSet& v, const ShaderKeywordSet& r);
    // The first variant with the highest score among the eligible ones, or -1.
    int FindBestVariant(const ShaderKeywordSet& requested) const;
    // The variant to draw with for requested. Status kMatchFailed when the chosen variant cannot
    // run: it is excluded and the caller restarts its selection.
    SubProgram* GetMatchingSubProgram(const ShaderKeywordSet& requested, const GpuProgramCreator& create,
                                      ShaderKeywordSet& matched, int& status);
    void MarkUnsupported(const ShaderKeywordSet& k);
    const std::vector<ShaderKeywordSet>& GetUnsupportedVariants() const { return m_Unsupported; }
    void RemoveVariants(const std::vector<ShaderKeywordSet>& keys);
    // Drops the remembered answers (the variants' device programs are being made again).
    void ForgetAnswers();
    bool UsesShadowKeywords() const;
    // GL source (types 2 to 8, and untyped text, which is read as GL source) holds every stage
    // in one text: a vertex program of that kind brings its fragment stage along.
    bool HoldsEveryStage() const;

private:
    bool IsUnsupported(const ShaderKeywordSet& k) const;

    std::vector<std::unique_ptr<SubProgram>> m_SubPrograms;
    // A plain map has no reserved key, so every keyword set, the all-ones word included, is a
    // legal request.
    std::unordered_map<ShaderKeywordSet, SubProgram*, KeywordSetHash> m_Cache;
    // The cache's last answer, checked first (a pass asks with the same keywords draw after
    // draw); cleared with the cache.
    ShaderKeywordSet m_LastRequest;
    SubProgram* m_LastAnswer = nullptr;
    bool m_HasLast = false;
    std::vector<ShaderKeywordSet> m_Unsupported;
    bool m_HasVariants = false;
    int m_Stage = 0;
    int32_t m_GpuProgramId = -1;
};

// The render state of a normal pass in the order the device takes it; each value a literal or a
// property reference. Converted from the parsed state block when the pass is built.
struct PassState
{
    // Source, destination, source alpha and destination alpha factors, colour and alpha
    // operations, colour write mask, alpha-to-mask.
    StateValue blend[8] = {StateValue::Lit(1), StateValue::Lit(0), StateValue::Lit(1), StateValue::Lit(0),
                           StateValue::Lit(0), StateValue::Lit(0), StateValue::Lit(15), StateValue::Lit(0)};
    StateValue depth[2] = {StateValue::Lit(1), StateValue::Lit(4)};   // write, compare
    StateValue raster[3] = {StateValue::Lit(2), StateValue::Lit(0), StateValue::Lit(0)}; // cull, constant bias, slope bias
    StateValue stencilReadMask = StateValue::Lit(255);
    StateValue stencilWriteMask = StateValue::Lit(255);
    // General, front and back sets, each compare, pass, fail, depth-fail.
    StateValue stencil[3][4] = {{StateValue::Lit(8), {}, {}, {}}, {StateValue::Lit(8), {}, {}, {}}, {StateValue::Lit(8), {}, {}, {}}};
    StateValue stencilRef;
    int32_t gpuProgramId = -1;

    enum { kBlendSrc, kBlendDst, kBlendSrcAlpha, kBlendDstAlpha, kBlendOp, kBlendOpAlpha, kBlendWriteMask, kBlendAlphaToMask };
    enum { kDepthWrite, kDepthCompare };
    enum { kRasterCull, kRasterDepthBias, kRasterSlopeBias };
    enum { kStencilCompare, kStencilPass, kStencilFail, kStencilDepthFail };
};

// Device state values after property lookup, clamped to what the device accepts.
struct ResolvedBlendState { int srcColor = 1, dstColor = 0, srcAlpha = 1, dstAlpha = 0, opColor = 0, opAlpha = 0, writeMask = 15; bool alphaToMask = false; };
struct ResolvedDepthState { bool write = true; int compare = 4; };
struct ResolvedRasterState { int cull = 2; int depthBias = 0; float slopeBias = 0; };

// A state value's float: a literal, or the float of the property in the material sheet, then
// the context sheet; 0 when neither has it.
float ResolveFloat(const StateValue& v, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context);
// A resolved state value as an int without a range of its own (stencil masks and reference):
// truncated, NaN 0, held to the int range so that no property value converts undefined.
int StateValueToInt(float f);
ResolvedBlendState ResolveBlend(const PassState& s, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c);
ResolvedDepthState ResolveDepth(const PassState& s, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c);
ResolvedRasterState ResolveRaster(const PassState& s, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c);
// 0 for no properties; else the hash of the properties' float values in order.
int32_t ComputeStateKey(const std::vector<int32_t>& ids, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c);
} // namespace Quarnelle
