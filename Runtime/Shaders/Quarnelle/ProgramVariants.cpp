/*
 * Chooses, for a requested keyword set, the compiled variant that shares the most keywords with
 * it, and turns property-driven state values into the ranges the device state takes. A request is
 * tried against the last answer, then the map, then a scored scan of the variants; a device
 * program is created when its variant is first chosen. Remembered answers are raw pointers into
 * the variant list, so MarkUnsupported and RemoveVariants clear both memories. They also move the
 * pass change count, which recorded pass applications carry.
 */
#include "Runtime/Shaders/Quarnelle/ProgramVariants.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"

#include <algorithm>
#include <cmath>
#include <climits>

#include "Runtime/Core/Hash/MurmurHash.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace Quarnelle
{
SubProgram::~SubProgram()
{
    // A recorded pass application keeps raw pointers to this object's parameter record and draw
    // channels, so its end has to move the count.
    NotePassChange();
    if (gpuParams != nullptr)
        static_cast<GpuProgramParameters*>(gpuParams)->Release();
}

void Program::AddSubProgram(std::unique_ptr<SubProgram> sp)
{
    m_HasVariants = true;
    NotePassChange();
    // A variant already known to fail leaves just its keywords behind, so that
    // RemoveUnsupportedVariants can drop the same set from the other stages.
    if (sp->gpuCreated && !sp->gpuSupported)
    {
        m_Unsupported.push_back(sp->keywords);
        return;
    }
    m_SubPrograms.push_back(std::move(sp));
}

int Program::Score(const ShaderKeywordSet& v, const ShaderKeywordSet& r)
{
    // With v = {A, B} and r = {A, C}, match is 1 and extra is 1, giving 1 - 16 = -15. A variant
    // without keywords scores 0 and wins over it.
    int match = 0, extra = 0;
    for (int w = 0; w < 2; ++w)
    {
        match += __builtin_popcountll(v.words[w] & r.words[w]);
        extra += __builtin_popcountll(v.words[w] & ~r.words[w]);
    }
    return match - 16 * extra;
}

bool Program::IsUnsupported(const ShaderKeywordSet& k) const
{
    return std::find(m_Unsupported.begin(), m_Unsupported.end(), k) != m_Unsupported.end();
}

int Program::FindBestVariant(const ShaderKeywordSet& requested) const
{
    int best = -1;
    int bestScore = INT_MIN;
    for (size_t i = 0; i < m_SubPrograms.size(); ++i)
    {
        const ShaderKeywordSet& k = m_SubPrograms[i]->keywords;
        if (IsUnsupported(k))
            continue;
        int s = Score(k, requested);
        // The strict comparison keeps the earliest variant on a tie, so list order matters.
        // Starting from INT_MIN lets a negative score win when nothing better is eligible.
        if (s > bestScore)
        {
            bestScore = s;
            best = int(i);
        }
    }
    return best;
}

SubProgram* Program::GetMatchingSubProgram(const ShaderKeywordSet& requested, const GpuProgramCreator& create,
                                           ShaderKeywordSet& matched, int& status)
{
    status = kMatchOK;
    matched = requested;
    if (m_SubPrograms.empty())
        return nullptr;
    // A remembered null counts as an answer too: status stays kMatchOK and matched stays the
    // request.
    if (m_HasLast && m_LastRequest == requested)
    {
        if (m_LastAnswer != nullptr)
            matched = m_LastAnswer->keywords;
        return m_LastAnswer;
    }
    auto it = m_Cache.find(requested);
    if (it != m_Cache.end())
    {
        m_LastRequest = requested;
        m_LastAnswer = it->second;
        m_HasLast = true;
        if (it->second != nullptr)
            matched = it->second->keywords;
        return it->second;
    }
    SubProgram* result = nullptr;
    int best = FindBestVariant(requested);
    if (best >= 0)
    {
        result = m_SubPrograms[size_t(best)].get();
        matched = result->keywords;
        // Creation is tried once per variant; an empty creator counts the variant as supported
        // without making anything.
        if (!result->gpuCreated)
        {
            result->gpuSupported = create ? create(*result) : true;
            result->gpuCreated = true;
        }
        if (!result->gpuSupported)
        {
            // The request is excluded along with the variant's own keywords. The failed variant is
            // still returned, so callers must test status before using it.
            MarkUnsupported(requested);
            MarkUnsupported(matched);
            m_HasVariants = true;
            status = kMatchFailed;
        }
    }
    // A null result is cached as well. A failed one is not, because MarkUnsupported has just
    // emptied the map and the entry would point at an excluded variant.
    if (status != kMatchFailed)
        m_Cache.emplace(requested, result);
    return result;
}

void Program::MarkUnsupported(const ShaderKeywordSet& k)
{
    NotePassChange();
    if (!IsUnsupported(k))
        m_Unsupported.push_back(k);
    // Cached answers may point at the variant just excluded.
    m_Cache.clear();
    m_HasLast = false;
}

void Program::RemoveVariants(const std::vector<ShaderKeywordSet>& keys)
{
    NotePassChange();
    for (size_t i = 0; i < m_SubPrograms.size();)
    {
        if (std::find(keys.begin(), keys.end(), m_SubPrograms[i]->keywords) != keys.end())
        {
            // The last variant fills the gap and i stays put, since the moved one has not been
            // tested yet. This changes the order that decides ties in FindBestVariant.
            m_SubPrograms[i] = std::move(m_SubPrograms.back());
            m_SubPrograms.pop_back();
        }
        else
            ++i;
    }
    m_Cache.clear();
    m_HasLast = false;
}

void Program::ForgetAnswers()
{
    NotePassChange();
    m_Cache.clear();
    m_HasLast = false;
}

bool Program::UsesShadowKeywords() const
{
    for (const auto& sp : m_SubPrograms)
        if (sp->keywords.IsEnabled(6) || sp->keywords.IsEnabled(7) || sp->keywords.IsEnabled(8))
            return true;
    return false;
}

bool Program::HoldsEveryStage() const
{
    for (const auto& sp : m_SubPrograms)
        if (sp->programType == 0 || (sp->programType >= 2 && sp->programType <= 8))
            return true;
    return false;
}

float ResolveFloat(const StateValue& v, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context)
{
    if (v.name == -1)
        return v.val;
    // The parameter lookup: a built-in id reads the device's built-in vector (its x), any other
    // the material sheet, then the context sheet.
    PropertyLocation where;
    return ResolveFloat(v.name, material, context, where);
}

namespace
{
int ClampInt(float f, int lo, int hi)
{
    // NaN compares false with both bounds and would reach the int conversion, which is undefined
    // for it. With 0 to 10, 7.9 gives 7 and 12 gives 10.
    if (std::isnan(f))
        return lo;
    if (f <= float(lo))
        return lo;
    if (f >= float(hi))
        return hi;
    return int(f);
}
} // namespace

int StateValueToInt(float f) { return std::isnan(f) ? 0 : ClampInt(f, INT_MIN, INT_MAX); }

ResolvedBlendState ResolveBlend(const PassState& s, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c)
{
    ResolvedBlendState b;
    b.srcColor = ClampInt(ResolveFloat(s.blend[PassState::kBlendSrc], m, c), 0, 10);
    b.dstColor = ClampInt(ResolveFloat(s.blend[PassState::kBlendDst], m, c), 0, 10);
    b.srcAlpha = ClampInt(ResolveFloat(s.blend[PassState::kBlendSrcAlpha], m, c), 0, 10);
    b.dstAlpha = ClampInt(ResolveFloat(s.blend[PassState::kBlendDstAlpha], m, c), 0, 10);
    b.opColor = ClampInt(ResolveFloat(s.blend[PassState::kBlendOp], m, c), 0, 35);
    b.opAlpha = ClampInt(ResolveFloat(s.blend[PassState::kBlendOpAlpha], m, c), 0, 35);
    b.writeMask = ClampInt(ResolveFloat(s.blend[PassState::kBlendWriteMask], m, c), 0, 15);
    b.alphaToMask = ResolveFloat(s.blend[PassState::kBlendAlphaToMask], m, c) != 0.0f;
    return b;
}

ResolvedDepthState ResolveDepth(const PassState& s, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c)
{
    ResolvedDepthState d;
    d.write = ResolveFloat(s.depth[PassState::kDepthWrite], m, c) != 0.0f;
    d.compare = ClampInt(ResolveFloat(s.depth[PassState::kDepthCompare], m, c), 0, 8);
    return d;
}

ResolvedRasterState ResolveRaster(const PassState& s, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c)
{
    ResolvedRasterState r;
    r.cull = ClampInt(ResolveFloat(s.raster[PassState::kRasterCull], m, c), 0, 2);
    r.depthBias = ClampInt(ResolveFloat(s.raster[PassState::kRasterDepthBias], m, c), INT_MIN / 2, INT_MAX / 2);
    r.slopeBias = ResolveFloat(s.raster[PassState::kRasterSlopeBias], m, c);
    return r;
}

int32_t ComputeStateKey(const std::vector<int32_t>& ids, const Shaders::ShaderPropertySheet* m, const Shaders::ShaderPropertySheet* c)
{
    // ConvertPassState stores the states of the global defaults under key 0, so a shader without
    // state properties finds them there.
    if (ids.empty())
        return 0;
    std::vector<float> values;
    values.reserve(ids.size());
    for (int32_t id : ids)
        values.push_back(ResolveFloat(StateValue{0, id}, m, c));
    return int32_t(MurmurHash2A(values.data(), unsigned(values.size() * sizeof(float)), kMurmurSeedPropertySheet));
}
} // namespace Quarnelle
