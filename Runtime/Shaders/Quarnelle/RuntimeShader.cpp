/*
 * Turns parsed shaders into runtime ones and applies their passes to the graphics device. Building
 * converts states and programs, appends the fallback's subshaders, drops what the device cannot
 * run and then selects a subshader for each rendering path. Applying a pass picks variants by
 * keywords, makes device programs and state objects on first use, and fills the value buffer from
 * the material sheet, the context sheet and the device's built-ins. Passes are shared between
 * shaders, so device objects belong to the pass and are given up when it moves to another device.
 * A successful application can be recorded in a PassReplay, which structural changes outdate
 * through the pass change count.
 */
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Runtime/Core/Hash/MurmurHash.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"

namespace Quarnelle
{
// The first entry of that name wins. The pointer leads into the shader's own dependency list, so
// it must not be kept beyond the shader.
const std::string* RuntimeShader::FindDependency(const std::string& name) const
{
    for (const auto& d : m_Dependencies)
        if (d.first == name)
            return &d.second;
    return nullptr;
}

// The largest int means no limit. SelectSubShaders reads the limit for shaders whose own maximum
// is -1.
std::atomic<int> RuntimeShader::s_GlobalMaximumLOD{2147483647};

namespace
{
// Lets one ResetGlobalMaximumLOD call through after each arming: the exchange takes the flag, so
// later callers leave a newly set limit alone until ClearCurrentShaderName arms it again.
std::atomic<bool> s_GlobalLODResetArmed{true};
}

void RuntimeShader::ResetGlobalMaximumLOD()
{
    if (s_GlobalLODResetArmed.exchange(false))
        SetGlobalMaximumLOD(2147483647);
}

void ClearCurrentShaderName() { s_GlobalLODResetArmed.store(true); }

namespace
{
PassFailureHook s_PassFailureHook = nullptr;
}

// A null hook turns the notification off; ApplyRuntimePass tests for it before calling.
void SetPassFailureHook(PassFailureHook hook) { s_PassFailureHook = hook; }
PassFailureHook GetPassFailureHook() { return s_PassFailureHook; }

namespace
{
// This table and the path table below share their index: "FORWARDADD" is 5, and entry 5 there is
// path 2. A new light mode needs an entry in both, and the loops and range checks that use 12 have
// to grow with them.
const char* const kLightModes[] = {"ALWAYS", "VERTEX", "VERTEXLM", "VERTEXLMRGBM", "FORWARDBASE", "FORWARDADD",
                                   "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED", "META"};
const int kLightModePaths[] = {5, 0, 1, 1, 2, 2, 3, 3, 5, 5, 4, 5};
const int kKeywordShadowsNative = 11; // "SHADOWS_NATIVE" among the built-in keywords
// These ids are compared directly with the keys and values of tag maps, so they have to agree with
// the ids the tag registry gives the names.
enum FixedTag { kTagLightMode = 0, kTagShadowCaster = 1, kTagVertex = 3, kTagVertexLM = 4, kTagVertexLMRGBM = 5, kTagTrue = 6,
                kTagQueue = 7, kTagRequireOptions = 8, kTagForceNoShadowCasting = 9, kTagIgnoreProjector = 10,
                kTagShadowSupport = 11 };

// Leaves out modes 0, 8, 9 and 11, whose table entry is 5. That is no rendering path:
// SelectSubShaders walks paths 0 to 4.
bool IsPathLightMode(int lightMode) { return (lightMode >= 1 && lightMode <= 7) || lightMode == 10; }

bool TagsAskForSoftVegetation(const TagMap& tags)
{
    auto it = tags.find(kTagRequireOptions);
    if (it == tags.end())
        return false;
    // The value is searched rather than compared, so an option is found inside a longer list. Just
    // ASCII letters are raised.
    std::string value = TagRegistry::GetName(it->second);
    for (char& c : value)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return value.find("SOFTVEGETATION") != std::string::npos;
}

// Light mode index from the pass's tag; an unknown name is reported (once: passes shared by
// fallbacks are checked again) and counts as "ALWAYS".
int UpdateLightMode(RuntimePass& pass)
{
    if (pass.lightModeKnown)
        return pass.lightMode;
    // Set before the lookup, so that an unknown name is also remembered as mode 0 and its error is
    // not reported again for a shared pass. The vegetation answer is fixed at the same moment,
    // which is why PassRequiresSoftVegetation relies on it once this flag is set.
    pass.lightModeKnown = true;
    pass.softVegetation = TagsAskForSoftVegetation(pass.tags);
    auto it = pass.tags.find(kTagLightMode);
    pass.lightMode = 0;
    if (it == pass.tags.end())
        return 0;
    const std::string value = TagRegistry::GetName(it->second);
    for (int i = 0; i < 12; ++i)
        if (strcasecmp(value.c_str(), kLightModes[i]) == 0)
            return pass.lightMode = i;
    ReportLogMessage(("Invalid lightMode: " + value).c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
    return 0;
}

// The capabilities passes are checked against: those of the current device, unless there is none
// or it is the null device, which runs everything.
const GraphicsCapabilities* DeviceCapsForChecks()
{
    if (!IsGfxDevice() || GetGfxDevice().GetRenderer() == kGfxRendererNull)
        return nullptr;
    return &GetGraphicsCaps();
}

bool IsPassSupported(const RuntimePass& pass, const std::string& shaderName)
{
    // Null capabilities skip the device checks, but the stage checks further down still run, so a
    // pass without a vertex stage is refused even on the null device.
    const GraphicsCapabilities* caps = DeviceCapsForChecks();
    if (pass.type == kRuntimePassGrab)
        return !caps || (caps->supportsRenderTextures && caps->npotRenderTextureSupport > 0);
    if (pass.type != kRuntimePassNormal || pass.broken)
        return false;
    // A pass needs both stages of its own: nothing else draws it.
    if (!pass.programs[kShaderVertex])
    {
        PrintfConsole("WARNING: Shader Unsupported: '%s' - Pass '%s' has no vertex shader\n", shaderName.c_str(), pass.name.c_str());
        return false;
    }
    if (!pass.programs[kShaderFragment] && !pass.programs[kShaderVertex]->HoldsEveryStage())
    {
        PrintfConsole("WARNING: Shader Unsupported: '%s' - Pass '%s' has no fragment shader\n", shaderName.c_str(), pass.name.c_str());
        return false;
    }
    return !caps || IsSupportedByDevice(pass, *caps);
}
} // namespace

bool IsSupportedByDevice(const RuntimePass& pass, const GraphicsCapabilities& caps)
{
    if (pass.broken)
        return false;
    // The blend state of the global defaults, as the pass's first device states are made.
    const Shaders::ShaderPropertySheet& g = Shaders::GetDefaultPassContext().properties;
    // Both sheets are the global defaults, so a factor or operation driven by a property is judged
    // by its default value and not by what a material sets later.
    const ResolvedBlendState b = ResolveBlend(pass.state, &g, &g);
    auto subtract = [](int op) { return op == 1 || op == 2; };
    auto minMax = [](int op) { return op == 3 || op == 4; };
    if ((b.srcColor == 3 || b.srcColor == 6 || b.dstColor == 2 || b.dstColor == 4) && !caps.hasBlendColorFactors)
        return false;
    // Without separate alpha blending the alpha triple has to equal the colour triple. Factors 1,
    // 0 with alpha factors 1, 0 and equal operations pass; an alpha source of 0 there is refused.
    if (!caps.hasSeparateAlphaBlend && (b.srcAlpha != b.srcColor || b.dstAlpha != b.dstColor || b.opAlpha != b.opColor))
        return false;
    if ((subtract(b.opColor) || subtract(b.opAlpha)) && !caps.hasBlendSubtract)
        return false;
    if ((minMax(b.opColor) || minMax(b.opAlpha)) && !caps.hasBlendMinMax)
        return false;
    if (b.opColor >= 5 && b.opColor <= 20 && !caps.hasBlendLogicOps)
        return false;
    // Operations from 21 up need the same operation for colour and alpha: colour 21 with alpha 0
    // is refused even where the device supports them.
    if (b.opColor >= 21 && (!caps.hasBlendAdvanced || b.opAlpha != b.opColor))
        return false;
    // Catches the opposite mismatch, such as colour 0 with alpha 21, which the test above does not
    // see because it starts from the colour operation.
    if (b.opAlpha >= 21 && b.opAlpha != b.opColor)
        return false;
    return true;
}

bool PassRequiresSoftVegetation(const RuntimePass& pass)
{
    return pass.lightModeKnown ? pass.softVegetation : TagsAskForSoftVegetation(pass.tags);
}

// Anything outside the table gives 5, the same answer as for modes that belong to no rendering
// path.
int LightModePath(int lightMode) { return lightMode >= 0 && lightMode < 12 ? kLightModePaths[lightMode] : 5; }

namespace
{
// Render queue names, matched in this order on the upper-cased value.
const struct { const char* name; int queue; } QueueNames[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000}};
} // namespace

bool ParseQueue(const std::string& text, int& queue)
{
    // "Transparent+100" is raised to upper case, matches a name, and its rest "+100" gives 3000 +
    // 100 = 3100; "Geometry-10" gives 1990. Text after a name that does not start a number, as in
    // "GeometryX", matches nothing. On false, queue is left as it was, and the callers depend on
    // that to keep their default.
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    for (const auto& q : QueueNames)
    {
        const size_t n = std::strlen(q.name);
        if (upper.compare(0, n, q.name) != 0)
            continue;
        if (upper.size() == n)
        {
            queue = q.queue;
            return true;
        }
        const char* rest = upper.c_str() + n;
        char* end = nullptr;
        const long offset = std::strtol(rest, &end, 10);
        if (end != rest)
        {
            // strtol returns the limits of long for huge numbers. Clamping before the conversion
            // to int keeps the sum within range: the largest result is 4000 + 1000000.
            queue = q.queue + int(std::clamp(offset, -1000000L, 1000000L));
            return true;
        }
    }
    return false;
}

int RuntimeSubShader::FindShadowCasterPass() const
{
    // Goes by the tag rather than by the pass's lightMode, so it does not depend on
    // UpdateLightMode having run. The first match wins.
    for (size_t p = 0; p < passes.size(); ++p)
    {
        auto it = passes[p]->tags.find(kTagLightMode);
        if (it != passes[p]->tags.end() && strcasecmp(TagRegistry::GetName(it->second).c_str(), "SHADOWCASTER") == 0)
            return int(p);
    }
    return -1;
}

void RuntimeSubShader::UpdateFlags()
{
    // The flags are rebuilt from nothing because a change of the maximum LOD selects again. The
    // loop reads the light modes that RemoveUnsupportedPasses resolved, so that has to come first.
    pathMask = 0;
    hasForwardAdd = forwardAddShadows = hasPathPasses = false;
    bool hasAlways = false;
    for (const auto& pass : passes)
    {
        if (IsPathLightMode(pass->lightMode))
            pathMask |= 1 << LightModePath(pass->lightMode);
        // 13 is bits 0, 2 and 3, so paths 1 and 4 do not count here. A "FORWARDBASE" pass has path
        // 2 and sets bit value 4, and 4 & 13 is not zero.
        hasPathPasses = hasPathPasses || (pathMask & 13) != 0;
        if (pass->lightMode == 0)
            hasAlways = true;
        if (pass->lightMode == 5)
        {
            hasForwardAdd = true;
            // The presence of the tag is enough, whatever its value; otherwise one shadow keyword
            // in a variant of one stage decides it.
            bool shadows = pass->tags.count(kTagShadowSupport) != 0;
            for (const auto& program : pass->programs)
                shadows = shadows || (program && program->UsesShadowKeywords());
            forwardAddShadows = forwardAddShadows || shadows;
        }
    }
    // A subshader with nothing but untagged or "ALWAYS" passes serves paths 0 and 2 (bits 1 + 4).
    // hasPathPasses was settled in the loop and stays false.
    if (pathMask == 0 && hasAlways)
        pathMask = 5;
    shadowCasterPass = FindShadowCasterPass();
    auto force = tags.find(kTagForceNoShadowCasting);
    // castsShadows is only turned off here, so a value carried over by CopyFrom is kept when the
    // tag is absent.
    if (force != tags.end() && force->second == kTagTrue)
        castsShadows = false;
    // -1 means no queue of its own, for which GetSubShaderQueue answers with the shader's. A value
    // that ParseQueue refuses is reported and also leaves -1.
    queue = -1;
    auto q = tags.find(kTagQueue);
    if (q != tags.end())
    {
        const std::string value = TagRegistry::GetName(q->second);
        if (!ParseQueue(value, queue))
            ReportLogMessage(("Undefined Queue: '" + value + "'").c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
    }
}

bool RuntimeSubShader::RemoveUnsupportedPasses(const std::string& shaderName)
{
    NotePassChange();
    int removedPaths = 0;
    bool removed = false;
    // The light modes of all passes are resolved before one is dropped, because the path removal
    // further down reads them from the passes that remain.
    for (auto& pass : passes)
        UpdateLightMode(*pass);
    for (size_t i = 0; i < passes.size();)
    {
        RuntimePass& pass = *passes[i];
        if (IsPassSupported(pass, shaderName))
        {
            ++i;
            continue;
        }
        auto it = pass.tags.find(kTagLightMode);
        // The loss of an untagged or vertex-lit pass gives up the whole subshader. Earlier passes
        // may already have been erased by then, so the caller has to discard the subshader on
        // false.
        if (it == pass.tags.end() || it->second == kTagVertex || it->second == kTagVertexLM || it->second == kTagVertexLMRGBM)
            return false;
        removedPaths |= 1 << LightModePath(pass.lightMode);
        // This drops the subshader's own reference; another shader that shares the pass keeps it.
        // i is not advanced, since the next pass has moved into its place.
        passes.erase(passes.begin() + std::ptrdiff_t(i));
        removed = true;
    }
    // A path is kept whole or not at all. If a "FORWARDADD" pass was dropped, bit 2 is set and the
    // "FORWARDBASE" passes go too, because both modes map to path 2.
    if (removedPaths != 0)
        std::erase_if(passes, [&](const std::shared_ptr<RuntimePass>& p) { return (removedPaths & (1 << LightModePath(p->lightMode))) != 0; });
    // Erasing shifted the positions, so a known index is searched again. An index of -1 is left
    // for UpdateFlags to work out.
    if (removed && shadowCasterPass != -1)
        shadowCasterPass = FindShadowCasterPass();
    if (passes.empty())
    {
        PrintfConsole("WARNING: Shader Unsupported: '%s' - All passes removed\n", shaderName.c_str());
        return false;
    }
    return true;
}

void RuntimeSubShader::CopyFrom(const RuntimeSubShader& other)
{
    NotePassChange();
    // The pointers are copied, not the passes: both shaders then share device programs, device
    // states and excluded variants.
    passes = other.passes;
    tags = other.tags;
    lod = other.lod;
    castsShadows = other.castsShadows;
    shadowCasterPass = other.shadowCasterPass;
    // The derived flags are reset rather than copied, as SelectSubShaders recomputes them for the
    // shader that takes the copy.
    pathMask = 0;
    hasForwardAdd = forwardAddShadows = hasPathPasses = false;
    queue = -1;
}

void RuntimeShader::RemoveUnsupportedSubShaders()
{
    NotePassChange();
    // Counting down means an erase moves only subshaders that were already checked.
    for (size_t i = m_SubShaders.size(); i-- > 0;)
        if (!m_SubShaders[i]->RemoveUnsupportedPasses(m_Name))
            m_SubShaders.erase(m_SubShaders.begin() + std::ptrdiff_t(i));
    m_ActiveSubShader = 0;
}

void RuntimeShader::SelectSubShaders()
{
    NotePassChange();
    m_HasPathPasses = false;
    for (auto& sub : m_SubShaders)
    {
        sub->UpdateFlags();
        m_HasPathPasses = m_HasPathPasses || sub->hasPathPasses;
    }
    // A shader's own limit replaces the global one, even when it is higher. With a limit of 200, a
    // subshader of LOD 300 is passed over.
    const int limit = m_MaximumLOD == -1 ? GetGlobalMaximumLOD() : m_MaximumLOD;
    auto qualifies = [&](const RuntimeSubShader& sub) { return !sub.passes.empty() && sub.lod <= limit; };
    int active = -1;
    for (int p = 0; p < 5; ++p)
    {
        m_PathSubShader[p] = -1;
        for (size_t i = 0; i < m_SubShaders.size(); ++i)
        {
            if (!qualifies(*m_SubShaders[i]))
                continue;
            // The first qualifying subshader becomes the active one whatever paths it serves. It
            // is found during path 0, before the inner loop can leave early.
            if (active < 0)
                active = int(i);
            if (m_SubShaders[i]->pathMask & (1 << p))
            {
                m_PathSubShader[p] = int(i);
                break;
            }
        }
        // A path gives way when a lower path is served by an earlier subshader, which the shader
        // lists as the better choice. With path 0 in subshader 0 and path 2 in subshader 1, path 2
        // becomes -1; with both in subshader 0 it stays. Path 1 is exempt, and lower paths already
        // given up are -1 and do not count.
        if (p != 1 && m_PathSubShader[p] != -1)
            for (int q = 0; q < p; ++q)
                if (m_PathSubShader[q] != -1 && m_PathSubShader[q] < m_PathSubShader[p])
                {
                    m_PathSubShader[p] = -1;
                    break;
                }
    }
    // When the LOD limit leaves nothing, the first subshader is still the active one, so
    // GetActiveSubShader has an element to return unless the list is empty. That case returns
    // below before tags are read.
    m_ActiveSubShader = active < 0 ? 0 : active;
    m_Queue = 2000;
    m_IgnoreProjector = false;
    m_DisableBatching = 0;
    if (m_SubShaders.empty())
        return;
    const TagMap& tags = GetActiveSubShader().tags;
    auto q = tags.find(kTagQueue);
    if (q != tags.end())
    {
        const std::string value = TagRegistry::GetName(q->second);
        // ParseQueue does not write on failure, so an undefined name leaves the 2000 set above.
        if (!ParseQueue(value, m_Queue))
            ReportLogMessage(("Undefined Queue: '" + value + "'").c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
    }
    auto ip = tags.find(kTagIgnoreProjector);
    m_IgnoreProjector = ip != tags.end() && ip->second == kTagTrue;
    static const int disableBatchingID = TagRegistry::GetID("DisableBatching");
    static const int trueID = TagRegistry::GetID("true");
    static const int lodFadingID = TagRegistry::GetID("LodFading");
    auto db = tags.find(disableBatchingID);
    // 1 stands for "true" and 2 for "LodFading"; any other value counts like a missing tag.
    if (db != tags.end())
        m_DisableBatching = db->second == trueID ? 1 : db->second == lodFadingID ? 2 : 0;
}

void RuntimeShader::SetMaximumLOD(int lod)
{
    // Selecting again moves the pass change count and so outdates recorded applications; an
    // unchanged limit must not cost that.
    if (lod == m_MaximumLOD)
        return;
    m_MaximumLOD = lod;
    SelectSubShaders();
}

int RuntimeShader::GetTag(int key, bool activeOnly) const
{
    if (m_SubShaders.empty())
        return -1;
    if (activeOnly)
    {
        auto it = GetActiveSubShader().tags.find(key);
        return it != GetActiveSubShader().tags.end() ? it->second : -1;
    }
    // Subshaders are searched in list order without regard to LOD, so the answer may come from one
    // that is not active. -1 means that none has the key.
    for (const auto& sub : m_SubShaders)
        if (auto it = sub->tags.find(key); it != sub->tags.end())
            return it->second;
    return -1;
}

int RuntimeShader::GetSubShaderQueue(int index) const
{
    // Both a bad index and a subshader without a queue of its own fall back to the queue of the
    // active subshader.
    if (index < 0 || size_t(index) >= m_SubShaders.size() || m_SubShaders[size_t(index)]->queue == -1)
        return m_Queue;
    return m_SubShaders[size_t(index)]->queue;
}

namespace
{
const BuiltinParamValues* DeviceBuiltins()
{
    // There may be no device yet. The built-in lookups then answer zero, identity or no texture
    // instead of touching a device.
    const GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr ? &device->GetBuiltinParamValues() : nullptr;
}

// Steps 1 and 2 of every lookup: no property, or a built-in; true when they answered.
bool LookupSpecial(int32_t id, uint32_t builtinKind, PropertyLocation& where)
{
    if (id == -1)
    {
        where = {kPropertyLocationNone, -1};
        return true;
    }
    // Ordinary property ids have no kind bits, so a builtinKind of 0 would match them. The second
    // test prevents that; ResolveBuffer passes 0 to say it has no built-ins.
    if ((uint32_t(id) & FastPropertyName::kKindMask) == builtinKind && builtinKind != 0)
    {
        where = {kPropertyLocationBuiltin, int32_t(uint32_t(id) & FastPropertyName::kIndexMask)};
        return true;
    }
    return false;
}

// The sheet entry of a kind: material first, then context; where is set when found.
int FindOffset(int kind, int32_t id, const Shaders::ShaderPropertySheet* (&sheets)[2], PropertyLocation& where)
{
    FastPropertyName n;
    n.index = id;
    for (int i = 0; i < 2; ++i)
        if (sheets[i] != nullptr)
        {
            // An offset of 0 is a valid place, so absence is tested by sign. The returned index is
            // the one callers use on the same sheets array, and where carries the offset within
            // it.
            const int offset = sheets[i]->FindPropertyOffset(kind, n);
            if (offset >= 0)
            {
                where = {i == 0 ? kPropertyLocationMaterial : kPropertyLocationContext, offset};
                return i;
            }
        }
    where = {kPropertyLocationNotFound, -1};
    return -1;
}
} // namespace

float ResolveFloat(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context, PropertyLocation& where)
{
    if (LookupSpecial(id, FastPropertyName::kBuiltinVector, where))
    {
        const BuiltinParamValues* b = DeviceBuiltins();
        // where stays a built-in location even when there is no device or the index is past the
        // table; the value is 0 then. So where tells what kind of id it was, not that a value
        // existed.
        return where.source == kPropertyLocationBuiltin && b != nullptr && where.index < kBuiltinVectorCount ? b->vectors[where.index][0] : 0.0f;
    }
    const Shaders::ShaderPropertySheet* sheets[2] = {material, context};
    const int at = FindOffset(Shaders::kShaderPropFloat, id, sheets, where);
    return at < 0 ? 0.0f : sheets[at]->GetFloatData(where.index)[0];
}

Shaders::Vector4f ResolveVector(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context,
                                PropertyLocation& where)
{
    if (LookupSpecial(id, FastPropertyName::kBuiltinVector, where))
    {
        const BuiltinParamValues* b = DeviceBuiltins();
        if (where.source != kPropertyLocationBuiltin || b == nullptr || where.index >= kBuiltinVectorCount)
            return Shaders::Vector4f{};
        const float* v = b->vectors[where.index];
        return Shaders::Vector4f{v[0], v[1], v[2], v[3]};
    }
    const Shaders::ShaderPropertySheet* sheets[2] = {material, context};
    // Looks for the vector kind alone. A property stored as a float or a matrix is not found here;
    // SheetSource::GetFloats tries the kinds one after another.
    const int at = FindOffset(Shaders::kShaderPropVector, id, sheets, where);
    if (at < 0)
        return Shaders::Vector4f{};
    const float* v = sheets[at]->GetFloatData(where.index);
    return Shaders::Vector4f{v[0], v[1], v[2], v[3]};
}

void ResolveMatrix(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context, float out[16],
                   PropertyLocation& where)
{
    static const Matrix4x4f kIdentity;
    // Identity goes in first, so each way out that finds no matrix leaves a usable one in out. A
    // caller has to look at where to tell a found identity from this default.
    std::memcpy(out, kIdentity.GetPtr(), 64);
    if (LookupSpecial(id, FastPropertyName::kBuiltinMatrix, where))
    {
        const BuiltinParamValues* b = DeviceBuiltins();
        if (where.source == kPropertyLocationBuiltin && b != nullptr && where.index < kBuiltinMatrixCount)
            std::memcpy(out, b->matrices[where.index].GetPtr(), 64);
        return;
    }
    const Shaders::ShaderPropertySheet* sheets[2] = {material, context};
    const int at = FindOffset(Shaders::kShaderPropMatrix, id, sheets, where);
    if (at >= 0)
        std::memcpy(out, sheets[at]->GetFloatData(where.index), 64);
}

namespace
{
// A built-in texture of the device's table, when it has one of the dimension.
bool BuiltinTexture(uint32_t index, int dimension, int& textureID)
{
    const BuiltinParamValues* b = DeviceBuiltins();
    if (b == nullptr || index >= uint32_t(kBuiltinTextureCount))
        return false;
    const BuiltinParamValues::TextureRecord& t = b->textures[index];
    // A texture id of 0 marks an empty record. The dimensions agree when they are equal or when
    // either side accepts any. On false, textureID is not written, so the caller's 0 stands.
    if (t.textureID == 0 || (dimension != Shaders::kTexDimAny && t.dimension != Shaders::kTexDimAny && t.dimension != dimension))
        return false;
    textureID = t.textureID;
    return true;
}

// The built-in table index of a texture name id ("white" and the like), or -1.
int BuiltinTextureIndex(int32_t nameID)
{
    if (nameID == -1)
        return -1;
    // The id may already carry the built-in kind, in which case its low bits are the index;
    // otherwise it is a plain name id and the table is searched by name.
    if ((uint32_t(nameID) & FastPropertyName::kKindMask) == FastPropertyName::kBuiltinTexture)
        return int(uint32_t(nameID) & FastPropertyName::kIndexMask);
    FastPropertyName n;
    n.index = nameID;
    int index = -1;
    return FindBuiltinTexture(FastPropertyName::LookupName(n), index) ? index : -1;
}
} // namespace

int ResolveTexture(int32_t id, int dimension, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context,
                   PropertyLocation& where)
{
    int textureID = 0;
    if (LookupSpecial(id, FastPropertyName::kBuiltinTexture, where))
    {
        // For an id of -1 the source is none, and the result stays 0 without a table lookup.
        if (where.source == kPropertyLocationBuiltin)
            BuiltinTexture(uint32_t(where.index), dimension, textureID);
        return textureID;
    }
    FastPropertyName n;
    n.index = id;
    const Shaders::ShaderPropertySheet* sheets[2] = {material, context};
    for (int i = 0; i < 2; ++i)
    {
        const Shaders::TexEnv* t = sheets[i] != nullptr ? sheets[i]->GetTexEnv(n) : nullptr;
        if (t == nullptr)
            continue;
        where = {i == 0 ? kPropertyLocationMaterial : kPropertyLocationContext, id};
        // An entry that has neither a fitting texture nor a fitting default does not end the
        // search, so the context sheet can still answer for it. When the default is used, where is
        // changed from the sheet to the built-in table.
        if (MakeTextureBinding(*t, dimension, textureID, where))
            return textureID;
    }
    where = {kPropertyLocationNotFound, -1};
    return 0;
}

Shaders::TexEnv MakeTextureDefault(int dimension, const std::string& defaultTextureName)
{
    Shaders::TexEnv record;
    record.expectedDimension = dimension;
    // The default is kept as a name id and turned into a built-in texture at binding time, so a
    // record can be made before there is a device.
    record.defaultTexture = ShaderPropertyID(defaultTextureName.c_str()).index;
    return record;
}

bool MakeTextureBinding(const Shaders::TexEnv& entry, int dimension, int& textureID, PropertyLocation& where)
{
    // The dimension has to match unless the caller takes any. A 2D texture set for a slot of
    // another dimension is passed over here, and the default below gets its chance.
    if (entry.textureID != 0 && (dimension == Shaders::kTexDimAny || entry.dimension == dimension))
    {
        textureID = entry.textureID;
        return true;
    }
    // No texture set: the built-in one the declaration names ("white" and the like), not
    // texture 0, which samples black.
    const int builtin = BuiltinTextureIndex(entry.defaultTexture);
    if (builtin >= 0 && BuiltinTexture(uint32_t(builtin), dimension, textureID))
    {
        where = {kPropertyLocationBuiltin, builtin};
        return true;
    }
    return false;
}

int ResolveBuffer(int32_t id, const Shaders::ShaderPropertySheet* material, const Shaders::ShaderPropertySheet* context,
                  PropertyLocation& where)
{
    (void)material;
    (void)context;
    // Property sheets hold no buffers yet: only the no-property answer differs from not found.
    if (!LookupSpecial(id, 0, where))
        where = {kPropertyLocationNotFound, -1};
    return 0;
}

namespace
{
// The device names parameters with ids of its own; the sheets use property name ids. This
// source translates by name and looks in the material sheet, then the context sheet.
class SheetSource : public ShaderPropertySource
{
public:
    // Both sheets are held by reference, so they have to outlive the source; its users make it on
    // the stack for one application or hash.
    SheetSource(const Shaders::ShaderPropertySheet& material, const Shaders::ShaderPropertySheet& context) : m_Material(material), m_Context(context) {}

    int GetFloats(int nameID, float out[16]) const override
    {
        // A name is looked up as a vector, a float, then a matrix, material sheet before context
        // sheet for each kind; built-in names are the device's (another source).
        const int32_t id = Translate(nameID).index;
        // Turns away built-in ids. The -1 of an unknown name has all bits set and leaves here too,
        // which is why ResolveVector and the calls after it see only ordinary ids.
        if ((uint32_t(id) & FastPropertyName::kKindMask) != 0)
            return 0;
        PropertyLocation where;
        const Shaders::Vector4f v = ResolveVector(id, &m_Material, &m_Context, where);
        if (where.source != kPropertyLocationNotFound && where.source != kPropertyLocationNone)
        {
            out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w;
            return 4;
        }
        const float f = ResolveFloat(id, &m_Material, &m_Context, where);
        if (where.source != kPropertyLocationNotFound && where.source != kPropertyLocationNone)
        {
            out[0] = f;
            // A float fills a slot of four: 0.5 becomes 0.5, 0, 0, 0. Locate reports one float for
            // the same property, so a later patch rewrites the first value and the zeros stand.
            out[1] = out[2] = out[3] = 0;
            return 4;
        }
        // out holds identity even when nothing was found. The returned count of 0 is what tells
        // the caller to go on to another source.
        ResolveMatrix(id, &m_Material, &m_Context, out, where);
        return where.source != kPropertyLocationNotFound && where.source != kPropertyLocationNone ? 16 : 0;
    }

    bool GetTexture(int nameID, int dimension, int& textureID) const override
    {
        PropertyLocation where;
        const int id = ResolveTexture(Translate(nameID).index, dimension, &m_Material, &m_Context, where);
        // On false textureID is left as the caller had it.
        if (id == 0)
            return false;
        textureID = id;
        return true;
    }

    // Where GetFloats finds its answer, in its order: sheet (0 material, 1 context), byte offset
    // and float count (4, 1 or 16); false when it finds none.
    bool Locate(int nameID, uint32_t& sheet, int32_t& offset, uint32_t& floats) const
    {
        const int32_t id = Translate(nameID).index;
        if (id == -1 || (uint32_t(id) & FastPropertyName::kKindMask) != 0)
            return false;
        FastPropertyName n;
        n.index = id;
        const Shaders::ShaderPropertySheet* sheets[2] = {&m_Material, &m_Context};
        // The order must stay that of GetFloats, kind first and then material before context. If a
        // name is a vector in the context and a float in the material, both have to pick the
        // vector; otherwise a patched recording would copy another property than the one first
        // written.
        static constexpr struct { int kind; uint32_t floats; } kOrder[3] = {
            {Shaders::kShaderPropVector, 4}, {Shaders::kShaderPropFloat, 1}, {Shaders::kShaderPropMatrix, 16}};
        for (const auto& k : kOrder)
            for (uint32_t i = 0; i < 2; ++i)
            {
                const int at = sheets[i]->FindPropertyOffset(k.kind, n);
                if (at >= 0)
                {
                    sheet = i;
                    offset = at;
                    floats = k.floats;
                    return true;
                }
            }
        return false;
    }

    // Whether a texture the sheets answered is their own, not the built-in texture an entry
    // without one names as its default.
    bool TextureIsTheSheets(int nameID, int dimension) const
    {
        PropertyLocation where;
        const int id = ResolveTexture(Translate(nameID).index, dimension, &m_Material, &m_Context, where);
        // Asked again after a texture was found, because a default texture belongs to the device's
        // table and its id can change there without a change of the sheets.
        return id != 0 && (where.source == kPropertyLocationMaterial || where.source == kPropertyLocationContext);
    }

private:
    // Device name ids are dense and never reused, and a property id holds until the name
    // registry is made again: each device id is looked up by name once per registry and thread.
    static FastPropertyName Translate(int deviceID)
    {
        // One table for each thread, so a lookup that hits takes no lock.
        thread_local std::vector<int32_t> cache;
        thread_local uint32_t generation = 0;
        const uint32_t now = FastPropertyName::RegistryGeneration();
        // Property ids of an older name registry mean nothing in the new one, so the whole table
        // is dropped at once.
        if (generation != now)
        {
            cache.clear();
            generation = now;
        }
        // Bounds the table at 65536 entries. Ids past that, and negative ones, are still
        // translated, by name on each call.
        const bool cacheable = deviceID >= 0 && deviceID < kTranslateCacheLimit;
        if (cacheable && size_t(deviceID) < cache.size() && cache[size_t(deviceID)] != -1)
            return FastPropertyName{cache[size_t(deviceID)]};
        const FastPropertyName id = ShaderPropertyID(GetShaderPropertyName(deviceID));
        // A failed translation is not stored, so the name is tried again next time and is found
        // once it has been registered.
        if (cacheable && id.IsValid())
        {
            // Gaps are filled with -1, which reads as not looked up yet: storing id 9 in a table
            // of 4 grows it to 10 and leaves entries 4 to 8 at -1.
            if (cache.size() <= size_t(deviceID))
                cache.resize(size_t(deviceID) + 1, -1);
            cache[size_t(deviceID)] = id.index;
        }
        return id;
    }
    static constexpr int kTranslateCacheLimit = 1 << 16;
    const Shaders::ShaderPropertySheet& m_Material;
    const Shaders::ShaderPropertySheet& m_Context;
};

// Value buffers kept between applications of passes, per thread as the one buffer before was. A
// buffer is named by the parameters' layout stamp, both sheets' identities and change counts and
// the name registry's generation (the device-to-sheet name translation depends on it); only those
// can change what the sheets answer. The built-in values have no change count (the render loop,
// lighting and others write them in place), so the slots the built-ins answer are copied from them
// again on every use. Whether the built-ins have a float is fixed by its name, so a float slot
// nobody answered stays zero.
class KeptValueBuffers
{
public:
    // Returns a reference into an entry or the scratch buffer. It holds until a later call writes
    // the same one, so the bytes have to be handed over before asking again.
    const std::vector<uint8_t>& Get(const GpuProgramParameters& params, const SheetSource& source, const Shaders::ShaderPropertySheet& material,
                                    const Shaders::ShaderPropertySheet& context, const BuiltinParamSource& builtins)
    {
        // Neither source answers buffer slots today; a layout with them is written afresh each
        // time rather than trusting that.
        for (const GpuProgramParameters::BufferParameter& b : params.GetBufferParams())
            if (b.nameID >= 0)
            {
                params.WriteValueBuffer(source, &builtins, m_Scratch);
                return m_Scratch;
            }
        const uint32_t generation = FastPropertyName::RegistryGeneration();
        // Each key has one possible place among 64. Two keys that meet there overwrite each other,
        // which costs a full write each time but gives no wrong bytes, because the whole key is
        // compared before reuse.
        Entry& e = m_Entries[Slot(params.GetLayoutStamp(), material.GetIdentity(), context.GetIdentity())];
        if (e.layout == params.GetLayoutStamp() && e.material == material.GetIdentity() && e.materialChanges == material.GetChangeCount() &&
            e.context == context.GetIdentity() && e.contextChanges == context.GetChangeCount() && e.generation == generation)
        {
            // On a hit the sheet values are current, as the change counts in the key prove; the
            // listed slots are the ones that can still differ.
            for (const GpuProgramParameters::ValuePatch& p : e.refill)
                Refill(p, source, builtins, e.bytes.data() + p.offset);
            return e.bytes;
        }
        params.WriteValueBuffer(source, &builtins, e.bytes, &m_Patches);
        // Read after the write: it prepares the parameters, which may take a new stamp.
        e.layout = params.GetLayoutStamp();
        e.material = material.GetIdentity();
        e.materialChanges = material.GetChangeCount();
        e.context = context.GetIdentity();
        e.contextChanges = context.GetChangeCount();
        e.generation = generation;
        // The refill list belongs to the bytes just written and is rebuilt with them, while
        // m_Patches is a work list shared by all entries.
        e.refill.clear();
        for (const GpuProgramParameters::ValuePatch& p : m_Patches)
            if (NeedsRefill(p, source))
                e.refill.push_back(p);
        return e.bytes;
    }

private:
    static constexpr int kEntryBits = 6;
    struct Entry
    {
        uint64_t layout = 0; // stamps start at 1: 0 is an empty entry
        uint64_t material = 0, materialChanges = 0, context = 0, contextChanges = 0;
        uint32_t generation = 0;
        std::vector<uint8_t> bytes;
        std::vector<GpuProgramParameters::ValuePatch> refill;
    };
    static size_t Slot(uint64_t layout, uint64_t material, uint64_t context)
    {
        // Each number is spread by a different odd factor, so that swapping the two sheet
        // identities does not simply give the same place. The top 6 bits are taken, a shift by 58,
        // which gives 0 to 63.
        const uint64_t h = layout * 0x9E3779B97F4A7C15ull ^ material * 0xC2B2AE3D27D4EB4Full ^ context * 0x165667B19E3779F9ull;
        return size_t(h >> (64 - kEntryBits));
    }
    static bool NeedsRefill(const GpuProgramParameters::ValuePatch& p, const SheetSource& source)
    {
        // Float slots from the sheets are left out, since a change there makes a new key; those
        // from the built-ins change without notice.
        if (p.floatCount > 0)
            return p.answeredBy == GpuProgramParameters::kAnsweredByBuiltins;
        // A built-in texture's answer depends on its current dimension, not only its name.
        return p.answeredBy != GpuProgramParameters::kAnsweredByPrimary || !source.TextureIsTheSheets(p.nameID, p.dimension);
    }
    // A slot the built-ins answer, as WriteValueBuffer fills it: floats from the built-ins (zero
    // past what they have), textures resolved again in full.
    static void Refill(const GpuProgramParameters::ValuePatch& p, const SheetSource& source, const BuiltinParamSource& builtins, uint8_t* at)
    {
        if (p.floatCount == 0)
        {
            // The patch is filled into a local buffer and four bytes are copied out, which is the
            // room a texture slot has; the bytes after it belong to the next slot.
            uint8_t bytes[64];
            GpuProgramParameters::FillValuePatch(p, source, &builtins, bytes);
            std::memcpy(at, bytes, 4);
            return;
        }
        // Starting from zeros gives the parts the built-ins do not write the same value as a fresh
        // buffer would have.
        float values[16] = {};
        builtins.GetFloats(p.nameID, values);
        // Fixed sizes, so the copies are plain moves.
        if (p.floatCount > 4)
            std::memcpy(at, values, 64);
        else
            std::memcpy(at, values, 16);
    }

    // Entries are reused in place, so their byte vectors keep their storage from one write to the
    // next.
    Entry m_Entries[size_t(1) << kEntryBits];
    std::vector<GpuProgramParameters::ValuePatch> m_Patches;
    std::vector<uint8_t> m_Scratch;
};

// Writes the value buffer into the record and notes where each slot came from. False when a
// slot cannot be followed (the record is then not used).
bool RecordValues(PassReplay& r, const GpuProgramParameters& params, const SheetSource& source, const BuiltinParamSource& builtins,
                  const BuiltinParamValues& builtinValues)
{
    thread_local std::vector<GpuProgramParameters::ValuePatch> patches;
    // Filling the buffer comes first because it also yields the patch list and may give the
    // parameters a new layout stamp, which is read on the next line.
    params.WriteValueBuffer(source, &builtins, r.values, &patches);
    r.layout = params.GetLayoutStamp();
    // A record is reused for many applications, so the lists of the former one have to go before
    // new slots are added.
    r.sheetCopies.clear();
    r.builtinCopies.clear();
    r.sheetTextures.clear();
    r.otherTextures.clear();
    for (const GpuProgramParameters::ValuePatch& p : patches)
    {
        const uint32_t slotFloats = p.floatCount > 4 ? 16 : 4;
        if (p.floatCount == 0)
        {
            const PassReplay::TextureSlot t{p.nameID, p.dimension, p.offset};
            // The split matters later: PatchPassReplay refuses a record with sheet textures, while
            // the other textures can be resolved again by RefillPassReplayTextures.
            if (p.answeredBy == GpuProgramParameters::kAnsweredByPrimary && source.TextureIsTheSheets(p.nameID, p.dimension))
                r.sheetTextures.push_back(t);
            else
                r.otherTextures.push_back(t);
        }
        else if (p.answeredBy == GpuProgramParameters::kAnsweredByPrimary)
        {
            PassReplay::SheetCopy c{p.offset, 0, 0, 0};
            // On false the record is left half filled. Its valid flag was cleared before and is
            // not set, and the caller takes its bytes from the kept buffers instead.
            if (!source.Locate(p.nameID, c.sheet, c.from, c.floats))
                return false;
            // Copies no more than the property has and no more than the slot holds. A matrix read
            // into a four-float slot gives 4, a vector read into a sixteen-float slot also 4, and
            // a float 1. The result is 1, 4 or 16, the three sizes PatchPassReplay copies.
            c.floats = std::min(c.floats, slotFloats);
            r.sheetCopies.push_back(c);
        }
        else if (p.answeredBy == GpuProgramParameters::kAnsweredByBuiltins)
        {
            // The table entry BuiltinParamSource reads for the name (vector before matrix).
            const char* name = GetShaderPropertyName(p.nameID);
            int index = -1;
            // Keeps the address in the device's table rather than the value, so a replay can read
            // what is current. Such an address holds no longer than the device, whose serial goes
            // into the record.
            if (FindBuiltinVector(name, index) && index >= 0 && index < kBuiltinVectorCount)
                r.builtinCopies.push_back({p.offset, std::min(4u, slotFloats), builtinValues.vectors[index]});
            else if (FindBuiltinMatrix(name, index) && index >= 0 && index < kBuiltinMatrixCount)
                r.builtinCopies.push_back({p.offset, std::min(16u, slotFloats), builtinValues.matrices[index].GetPtr()});
            else
                return false;
        }
        // A slot nobody answered stays zero: whether the built-ins have a value is fixed by its
        // name, and the sheets gain one only with a new property (a layout change).
    }
    return true;
}

void RefillTextures(std::vector<uint8_t>& values, const std::vector<PassReplay::TextureSlot>& slots, const SheetSource& source,
                    const BuiltinParamSource& builtins)
{
    // Works on a recorded buffer in place: each slot was listed with its byte position when the
    // record was written, and four bytes are replaced there.
    for (const PassReplay::TextureSlot& t : slots)
    {
        GpuProgramParameters::ValuePatch p{t.nameID, 0, t.dimension, t.at, GpuProgramParameters::kAnsweredByNone};
        uint8_t bytes[64];
        GpuProgramParameters::FillValuePatch(p, source, &builtins, bytes);
        std::memcpy(values.data() + t.at, bytes, 4);
    }
}

// Programs and states belong to the device that made them. A pass applied on another device
// gives them up (through their maker while it lives: a destroyed device took its programs with
// it, and deleting them now would reach into the current device's context) and makes them again
// on this one, so no device is ever handed a program of another.
void MovePassToDevice(RuntimePass& pass, GfxDevice& device)
{
    // The address alone is not enough, because a new device may be allocated where a destroyed one
    // was; the serial tells them apart.
    if (pass.device == &device && pass.deviceSerial == device.GetSerial())
        return;
    NotePassChange();
    // Found by serial, so a destroyed maker gives null instead of a dangling pointer, and the
    // programs are then just forgotten.
    GfxDevice* maker = FindLiveGfxDevice(pass.deviceSerial);
    for (auto& program : pass.programs)
        if (program)
        {
            for (size_t i = 0; i < program->GetSubProgramCount(); ++i)
            {
                SubProgram* sp = const_cast<SubProgram*>(program->GetSubProgram(i));
                if (sp->gpuProgram != nullptr && maker != nullptr)
                    maker->DestroyGpuProgram(static_cast<GpuProgram*>(sp->gpuProgram));
                // Clearing the created flag is what makes GetMatchingSubProgram build the program
                // again. The remembered answers have to go as well: they return before that test
                // and would hand out a variant without a program. Source and parameter record stay
                // with the variant.
                sp->gpuProgram = nullptr;
                sp->gpuCreated = false;
                sp->gpuSupported = false;
            }
            // Its answers were made with the other device's programs.
            program->ForgetAnswers();
        }
    // State objects are looked up by key alone, so those of the former device must be gone before
    // the new one asks for the same key.
    pass.deviceStates.clear();
    pass.device = &device;
    pass.deviceSerial = device.GetSerial();
}

void ReleaseGpu(GfxDevice* device, RuntimePass& pass)
{
    NotePassChange();
    for (auto& program : pass.programs)
        if (program)
            for (size_t i = 0; i < program->GetSubProgramCount(); ++i)
            {
                // The pass owns its programs, but the accessor returns them as const; the cast
                // gives back the write access that releasing needs.
                SubProgram* sp = const_cast<SubProgram*>(program->GetSubProgram(i));
                if (sp->gpuProgram != nullptr && device != nullptr)
                    device->DestroyGpuProgram(static_cast<GpuProgram*>(sp->gpuProgram));
                if (sp->gpuParams != nullptr)
                    static_cast<GpuProgramParameters*>(sp->gpuParams)->Release();
                // Clearing the parameter pointer keeps the destructor of SubProgram, which runs
                // after this, from releasing the same record a second time.
                sp->gpuProgram = sp->gpuParams = nullptr;
            }
}

GfxBlendState ToDevice(const ResolvedBlendState& b)
{
    GfxBlendState d;
    // The narrowing below loses nothing, because ResolveBlend has clamped the write mask to 15,
    // the factors to 10 and the operations to 35.
    d.renderTargetWriteMask = uint32_t(b.writeMask);
    d.srcBlend = uint8_t(b.srcColor);
    d.dstBlend = uint8_t(b.dstColor);
    d.srcBlendAlpha = uint8_t(b.srcAlpha);
    d.dstBlendAlpha = uint8_t(b.dstAlpha);
    d.blendOp = uint8_t(b.opColor);
    d.blendOpAlpha = uint8_t(b.opAlpha);
    d.alphaToMask = b.alphaToMask ? 1 : 0;
    return d;
}
} // namespace

// The body runs before the program members are destroyed, which is the last moment their device
// programs can be reached. The device is found by serial, since the stored pointer may be older
// than the device's end.
RuntimePass::~RuntimePass() { ReleaseGpu(FindLiveGfxDevice(deviceSerial), *this); }

void RuntimeShader::SetDevice(GfxDevice* device)
{
    // The serial is taken now, while the device is known to live, so that a later lookup need not
    // touch the pointer.
    m_Device = device;
    m_DeviceSerial = device != nullptr ? device->GetSerial() : 0;
}

RuntimeShader::~RuntimeShader()
{
    NotePassChange();
    // Passes made before a device was known are released through the shader's device.
    for (auto& sub : m_SubShaders)
        for (auto& pass : sub->passes)
            if (pass.use_count() == 1 && pass->device == nullptr)
            {
                // A use count of 1 means this shader is the last owner and the pass is destroyed
                // with the members that follow. A shared pass is left alone for its remaining
                // owner. Without a serial of its own such a pass would find no device to release
                // through.
                pass->device = m_Device;
                pass->deviceSerial = m_DeviceSerial;
            }
}

namespace
{
// The 27 render-state values a property may drive.
template<class F> void ForEachStateValue(PassState& s, F&& f)
{
    // The stencil reference is left out on purpose of the key: it goes to the device as a separate
    // argument on each application, so it does not select a state object.
    for (StateValue& v : s.blend)
        f(v);
    for (StateValue& v : s.depth)
        f(v);
    for (StateValue& v : s.raster)
        f(v);
    f(s.stencilReadMask);
    f(s.stencilWriteMask);
    for (auto& set : s.stencil)
        for (StateValue& v : set)
            f(v);
}

void AddUsedProperty(std::vector<int32_t>& used, int32_t id)
{
    // Ids keep the order in which they were first seen. ComputeStateKey hashes values in list
    // order, so that order is part of the key and must not be changed between two keys that are
    // compared.
    if (std::find(used.begin(), used.end(), id) == used.end())
        used.push_back(id);
}

// The property ids a sub-program's parameters read, for the pass's used-property list.
void AddRecordProperties(const ParserSubProgram& record, std::vector<int32_t>& used)
{
    // Names of constant buffers are not added, only their members, next to the loose parameters,
    // textures and buffers.
    auto add = [&used](const std::string& name) { AddUsedProperty(used, ShaderPropertyID(name.c_str()).index); };
    for (const ParserParameter& p : record.vectors)
        add(p.name);
    for (const ParserParameter& p : record.matrices)
        add(p.name);
    for (const ParserConstantBuffer& cb : record.constantBuffers)
    {
        for (const ParserParameter& p : cb.vectors)
            add(p.name);
        for (const ParserParameter& p : cb.matrices)
            add(p.name);
    }
    for (const ParserSubProgram::Texture& t : record.textures)
        add(t.name);
    for (const ParserSubProgram::Buffer& b : record.buffers)
        add(b.name);
}

// The device shaders are built against; none before graphics start-up.
GfxDevice* BuildDevice() { return IsGfxDevice() ? &GetGfxDevice() : nullptr; }

// Builds every stage's program of a normal pass and stores the usable ones.
void BuildPassPrograms(const ParserPass& pp, RuntimePass& pass, const BuildOptions& options, const std::string& shaderName)
{
    // Stage numbers start at 1. A stage the pass does not have is skipped, but one whose variants
    // were all left out still reaches AddProgram, which marks the pass broken.
    for (int stage = 1; stage < kShaderStageTypeCount; ++stage)
        if (!pp.programs[stage].empty())
            AddProgram(pass, stage, BuildProgram(pp.programs[stage], stage, pass.state.gpuProgramId, pass.usedProperties, options, shaderName));
    // The device is the one ConvertPassState moved the pass to, or null when there was none;
    // without one the variants are removed but no device program is destroyed.
    RemoveUnsupportedVariants(pass, pass.device);
}

// The passes a UsePass text names; false when it names none (the subshader is then dropped).
bool AddUsedPasses(const std::string& text, RuntimeSubShader& sub, const ShaderLookup* lookup, ShaderErrors& errors)
{
    NotePassChange();
    // Shader names may hold slashes, so the last one divides: "A/B/PASS" is pass "PASS" of shader
    // "A/B". Text without a slash, or with nothing before it, is an error.
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0)
    {
        errors.AddShaderError("UsePass: unable to separate shader/passname part in '" + text + "'", -1, false);
        return false;
    }
    RuntimeShader* other = nullptr;
    // A shader that is not found, or has no subshaders, adds no error entry here; the false alone
    // makes BuildSubShader drop the subshader.
    if (lookup == nullptr || !(*lookup)(text.substr(0, slash), other) || other == nullptr || other->GetSubShaderCount() == 0)
        return false;
    const std::string passName = text.substr(slash + 1);
    bool added = false;
    for (const auto& pass : other->GetSubShader(0).passes)
        if (pass->name == passName)
        {
            // The pass itself is shared with the other shader, not copied, and several passes of
            // the same name are all taken. The name must match exactly, and just the other
            // shader's first subshader is searched.
            sub.passes.push_back(pass);
            added = true;
        }
    return added;
}

void CollectPropertyDependencies(RuntimePass& pass, const Shaders::ShaderPropertySheet& defaults, std::vector<int32_t>& shaderList)
{
    pass.stateProperties.clear();
    pass.keyPerApply = false;
    ForEachStateValue(pass.state, [&](const StateValue& v) {
        // Negative names are literals, and ids above 0x3FFFFFFF carry kind bits, so neither is a
        // property that a sheet could drive.
        if (v.name < 0 || v.name > 0x3FFFFFFF)
            return;
        AddUsedProperty(pass.stateProperties, v.name);
        FastPropertyName n;
        n.index = v.name;
        // The material's stored key covers properties as the material knows them. A property this
        // shader does not declare may come from the context and change without that key, so the
        // pass has to work out its key on each application.
        if (defaults.FindPropertyOffset(Shaders::kShaderPropFloat, n) < 0)
            pass.keyPerApply = true;
    });
    // The shader's list is the union over its passes, without repeats, in the order of the passes.
    for (int32_t id : pass.stateProperties)
        AddUsedProperty(shaderList, id);
}
} // namespace

void ConvertPassState(const ParserState& parsed, RuntimePass& pass, std::vector<int32_t>& usedProperties)
{
    PassState& s = pass.state;
    s.raster[PassState::kRasterCull] = parsed.cull;
    s.raster[PassState::kRasterDepthBias] = parsed.offsetUnits;
    s.raster[PassState::kRasterSlopeBias] = parsed.offsetFactor;
    // Offset 1, 1 in a shadow-caster pass has no effect.
    auto lm = parsed.tags.find(kTagLightMode);
    // The tags are read from the parsed state because BuildPass copies them to the pass after this
    // call. Both values are known to be literals here, so clearing val is enough.
    if (parsed.offsetFactor == StateValue::Lit(1) && parsed.offsetUnits == StateValue::Lit(1) && lm != parsed.tags.end() &&
        lm->second == kTagShadowCaster)
        s.raster[PassState::kRasterDepthBias].val = s.raster[PassState::kRasterSlopeBias].val = 0;
    s.blend[PassState::kBlendSrc] = parsed.srcBlend;
    s.blend[PassState::kBlendDst] = parsed.dstBlend;
    s.blend[PassState::kBlendSrcAlpha] = parsed.srcBlendAlpha;
    s.blend[PassState::kBlendDstAlpha] = parsed.dstBlendAlpha;
    s.blend[PassState::kBlendOp] = parsed.blendOp;
    s.blend[PassState::kBlendOpAlpha] = parsed.blendOpAlpha;
    s.blend[PassState::kBlendWriteMask] = parsed.colorMask;
    s.blend[PassState::kBlendAlphaToMask] = parsed.alphaToMask;
    s.depth[PassState::kDepthWrite] = parsed.zWrite;
    s.depth[PassState::kDepthCompare] = parsed.zTest;
    s.stencilRef = parsed.stencilRef;
    // The reference is not among the values ForEachStateValue visits, so a property that drives it
    // is noted here. The upper bound leaves out built-in ids.
    if (parsed.stencilRef.name != -1 && parsed.stencilRef.name < 0x40000000)
        AddUsedProperty(usedProperties, parsed.stencilRef.name);
    s.stencilReadMask = parsed.stencilReadMask;
    s.stencilWriteMask = parsed.stencilWriteMask;
    // Parsed sets are pass, fail, depth-fail, compare; the device takes compare first.
    for (int set = 0; set < 3; ++set)
    {
        // Parsed index 3 goes to place 0, and 0, 1, 2 go to places 1, 2, 3. ResolveStencil reads
        // by the device names, so a plain copy would use the pass operation as the comparison.
        s.stencil[set][PassState::kStencilCompare] = parsed.stencilOp[set][3];
        s.stencil[set][PassState::kStencilPass] = parsed.stencilOp[set][0];
        s.stencil[set][PassState::kStencilFail] = parsed.stencilOp[set][1];
        s.stencil[set][PassState::kStencilDepthFail] = parsed.stencilOp[set][2];
    }
    s.gpuProgramId = parsed.programID;
    // The states of the global defaults exist from the start; the device check reads them.
    if (GfxDevice* device = BuildDevice())
    {
        // Key 0 is what ComputeStateKey gives for a shader without state properties. Creating the
        // states also binds the pass to the device, which BuildPassPrograms relies on.
        const Shaders::ShaderPropertySheet& g = Shaders::GetDefaultPassContext().properties;
        GetDeviceStates(pass, 0, &g, &g, *device);
    }
}

std::unique_ptr<Program> BuildProgram(const std::vector<std::unique_ptr<ParserSubProgram>>& list, int stage, int32_t gpuProgramId,
                                      std::vector<int32_t>& usedProperties, const BuildOptions& options, const std::string& shaderName)
{
    auto program = std::make_unique<Program>(stage, gpuProgramId);
    const GraphicsCapabilities* caps = DeviceCapsForChecks();
    for (const auto& entry : list)
    {
        const ParserSubProgram& psp = *entry;
        // Native shadow-map variants are left out where the device has no native shadow maps.
        if (caps != nullptr && !caps->hasNativeShadowMap && psp.keywords.IsEnabled(kKeywordShadowsNative))
            continue;
        // A variant that cannot be made here is left out and the others go on. The program may
        // come back empty; AddProgram tests for that.
        std::unique_ptr<SubProgram> sp = CreateRuntimeSubProgram(psp, options, shaderName);
        if (!sp)
            continue;
        // Noted after the variant was accepted, so properties of variants that were left out do
        // not enter the list.
        AddRecordProperties(psp, usedProperties);
        // Device programs are made on first use (SelectSubPrograms): a variant that fails there
        // is excluded and the choice moves on, where a failure here would refuse the shader.
        program->AddSubProgram(std::move(sp));
    }
    return program;
}

void AddProgram(RuntimePass& pass, int stage, std::unique_ptr<Program> program)
{
    NotePassChange();
    // A refused stage breaks the pass instead of failing the build: IsPassSupported then turns the
    // pass away, and the subshader decides what is left.
    if (stage <= 0 || stage >= kShaderStageTypeCount || !program || !program->IsUsable())
    {
        pass.broken = true;
        return;
    }
    pass.programs[stage] = std::move(program);
}

std::shared_ptr<RuntimePass> BuildPass(const ParserPass& pp, const BuildOptions& options, const std::string& shaderName)
{
    const GraphicsCapabilities* caps = DeviceCapsForChecks();
    if (caps != nullptr && !caps->hasDeferredShadingSupport)
    {
        // Deferred passes cannot run without deferred shading: they are left out before any check.
        static const int deferredID = TagRegistry::GetID("Deferred");
        auto lm = pp.state.tags.find(kTagLightMode);
        // Null means left out, not failed; BuildSubShader skips the pass and keeps the rest of the
        // subshader.
        if (lm != pp.state.tags.end() && lm->second == deferredID)
            return nullptr;
    }
    auto pass = std::make_shared<RuntimePass>();
    // Has to run before BuildPassPrograms, which reads the program id and the device it sets.
    ConvertPassState(pp.state, *pass, pass->usedProperties);
    pass->tags = pp.state.tags;
    // Lighting On without a light mode is a vertex-lit pass.
    if (pp.state.lighting && pass->tags.find(kTagLightMode) == pass->tags.end())
        pass->tags[kTagLightMode] = kTagVertex;
    static const int disableBatchingID = TagRegistry::GetID("DisableBatching");
    auto db = pass->tags.find(disableBatchingID);
    // Clears the one bit and leaves the pass's other flags alone; values other than "true" do not
    // count here.
    if (db != pass->tags.end() && db->second == TagRegistry::GetID("true"))
        pass->flags &= ~uint32_t(kPassFlagAllowsBatching);
    pass->name = pp.state.name;
    BuildPassPrograms(pp, *pass, options, shaderName);
    return pass;
}

std::shared_ptr<RuntimePass> BuildGrabPass(const ParserGrabPass& gp)
{
    auto pass = std::make_shared<RuntimePass>();
    pass->type = kRuntimePassGrab;
    pass->name = gp.name;
    pass->tags = gp.tags;
    // -1 marks an unnamed grab, which ApplyGrabPass copies afresh at each application and binds
    // under a fixed name.
    pass->grabTextureName = gp.textureName.empty() ? -1 : ShaderPropertyID(gp.textureName.c_str()).index;
    return pass;
}

std::unique_ptr<RuntimeSubShader> BuildSubShader(const ParserSubShader& parsed, ShaderErrors& errors, const BuildOptions& options,
                                                 const std::string& shaderName)
{
    auto sub = std::make_unique<RuntimeSubShader>();
    for (const auto& base : parsed.passes)
    {
        if (base->type == kParserPassNormal)
        {
            // Passes keep their parsed order, apart from those BuildPass leaves out, so an index
            // into the runtime list can differ from the parsed one.
            if (auto pass = BuildPass(static_cast<const ParserPass&>(*base), options, shaderName))
                sub->passes.push_back(std::move(pass));
        }
        else if (base->type == kParserPassGrab)
            sub->passes.push_back(BuildGrabPass(static_cast<const ParserGrabPass&>(*base)));
        else if (!AddUsedPasses(static_cast<const ParserUsePass&>(*base).reference, *sub, options.lookup, errors))
            return nullptr; // a UsePass that adds nothing drops the whole subshader
    }
    sub->tags = parsed.tags;
    sub->lod = parsed.lod;
    return sub;
}

bool IsGpuProgramTypeUsable(int programType)
{
    // Without a device no type is ruled out, so a shader can be built before graphics start-up.
    const GfxDevice* device = GetUncheckedGfxDevice();
    return device == nullptr || ShouldSkipGpuProgramType(device->GetRenderer(), programType) == 0;
}

void ResetChannelAssigns(ChannelAssigns& channels) { channels.Reset(); }

ChannelAssignment ToDrawChannels(const ChannelAssigns& channels)
{
    // With a target mask of binary 101, targets 0 and 2 are bound, each to the source stored under
    // its own index. Sources that are read but have no target are added to the mask afterwards,
    // cut to the channels that exist.
    ChannelAssignment a;
    for (int t = 0; t < kChannelTargetCount; ++t)
        if ((channels.targetMask >> t) & 1u)
            a.Bind(t, channels.source[t]);
    // Channels read without a slot of their own.
    a.sourceMask |= channels.sourceMask & ((1u << kShaderChannelCount) - 1u);
    return a;
}

void AddParserParameters(GpuProgramParameters& params, const std::vector<ParserParameter>& vectors, const std::vector<ParserParameter>& matrices,
                         int constantBuffer)
{
    // A constantBuffer of -1 adds loose parameters; otherwise it is the index AddConstantBuffer
    // returned, and the offsets count within that buffer.
    for (const ParserParameter& v : vectors)
        params.AddVectorParam(v.index, v.dataType, v.count, v.name.c_str(), constantBuffer);
    for (const ParserParameter& m : matrices)
        params.AddMatrixParam(m.index, m.dataType, m.name.c_str(), m.count, 4, constantBuffer);
}

GpuProgramParameters* CreateRecordParameters(const ParserSubProgram& record)
{
    // The caller receives the record and has to give it back with Release; CreateRuntimeSubProgram
    // hands it to the sub-program, whose destructor does so.
    auto* params = new GpuProgramParameters();
    AddParserParameters(*params, record.vectors, record.matrices, -1);
    GfxDevice* device = GetUncheckedGfxDevice();
    for (const ParserConstantBuffer& cb : record.constantBuffers)
    {
        // Bindings are listed apart from the buffers and joined by name. A buffer without one
        // keeps -1, and if the name occurs twice the last binding stands.
        int bind = -1;
        for (const ParserSubProgram::Buffer& b : record.constantBufferBindings)
            if (b.name == cb.name)
                bind = b.index;
        // Rounds up to a multiple of 16: 20 becomes 35 & ~15 = 32, and 32 stays 32. A negative
        // size counts as 0.
        const int size = int((uint32_t(std::max(cb.size, 0)) + 15u) & ~15u);
        const int index = params->AddConstantBuffer(cb.name.c_str(), size, bind);
        if (device != nullptr)
            device->RegisterConstantBuffer(ShaderPropertyID(cb.name.c_str()).index, size);
        AddParserParameters(*params, cb.vectors, cb.matrices, index);
    }
    params->Prepare();
    for (const ParserSubProgram::Texture& t : record.textures)
        params->AddTextureParam(t.index, t.sampler, t.name.c_str(), t.dimension);
    for (const ParserSubProgram::Buffer& b : record.buffers)
        params->AddBufferParam(b.index, b.name.c_str(), -1, 0);
    return params;
}

std::unique_ptr<SubProgram> CreateRuntimeSubProgram(const ParserSubProgram& record, const BuildOptions& options,
                                                    const std::string& shaderName)
{
    // An index other than -1 says that the program sits in the shader's binary data, and this
    // record is just a reference to it.
    if (record.binaryIndex != -1)
    {
        const char* name = shaderName.empty() ? "<unknown shader>" : shaderName.c_str();
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (record.binaryIndex < 0 || !options.binaryEntry || !options.binaryEntry(size_t(record.binaryIndex), data, size))
        {
            ReportLogMessage(FormatLogString("Failed to find expected binary shader data in '%s'.", name).c_str(), 0, __FILE__,
                             __LINE__, kLogModeError, options.instanceID);
            return nullptr;
        }
        // The type is read ahead of the full load, so that entries for other devices are refused
        // without being decoded or reported. Type 0 leaves the question open until the record is
        // loaded.
        const int type = PeekBinarySubProgramType(data, size);
        if (type != 0 && !(options.isProgramTypeUsable ? options.isProgramTypeUsable(type) : IsGpuProgramTypeUsable(type)))
            return nullptr;
        std::unique_ptr<ParserSubProgram> loaded = LoadBinarySubProgram(data, size);
        if (!loaded)
        {
            ReportLogMessage(FormatLogString("Failed to load GpuProgram from binary shader data in '%s'.", name).c_str(), 0,
                             __FILE__, __LINE__, kLogModeError, options.instanceID);
            return nullptr;
        }
        // The decoded record goes through the same function, so text and binary programs share the
        // type test and the construction below. The sub-program copies what it needs, because the
        // loaded record ends with this call.
        return CreateRuntimeSubProgram(*loaded, options, shaderName);
    }
    // A record without a type takes the one the build options give for text. That resolved type is
    // stored in the sub-program, so later tests such as HoldsEveryStage see it.
    const int type = record.programType != 0 ? record.programType : options.textProgramType;
    if (!(options.isProgramTypeUsable ? options.isProgramTypeUsable(type) : IsGpuProgramTypeUsable(type)))
        return nullptr;
    auto sp = std::make_unique<SubProgram>();
    sp->keywords = record.keywords;
    sp->programType = type;
    sp->code = record.code;
    sp->shaderName = shaderName;
    ResetChannelAssigns(sp->channels);
    sp->channels = record.channels;
    // Taken from the record before the default position binding is added below, so a program that
    // names no channels keeps an empty draw assignment.
    sp->drawChannels = ToDrawChannels(record.channels);
    // A program that binds nothing reads the vertex position.
    if (sp->channels.targetMask == 0)
        BindChannel(sp->channels, 0, 0, false, nullptr);
    // From here the sub-program owns the record. EnsureGpuProgram may replace it with the one the
    // device reports.
    sp->gpuParams = CreateRecordParameters(record);
    return sp;
}

std::unique_ptr<RuntimeShader> RuntimeShader::Build(const ParserShader& parsed, ShaderErrors& errors, int textProgramType,
                                                    const ShaderLookup* lookup)
{
    BuildOptions options;
    options.textProgramType = textProgramType;
    options.lookup = lookup;
    return Build(parsed, errors, options);
}

std::unique_ptr<RuntimeShader> BuildRuntimeShader(const ParserShader& parsed, ShaderErrors& errors, const BuildOptions& options)
{
    auto shader = std::make_unique<RuntimeShader>();
    shader->m_Name = parsed.name;
    // A shader that names itself would take its own unfinished subshaders. The error is noted, the
    // fallback name stays empty, and ResolveFallback then does nothing.
    if (!parsed.fallbackName.empty() && parsed.fallbackName == parsed.name)
        errors.AddShaderError("can't fallback to the same shader name '" + parsed.name + "'", 0, true);
    else
        shader->m_FallbackName = parsed.fallbackName;
    shader->m_CustomEditor = parsed.customEditor;
    shader->m_Dependencies = parsed.dependencies;
    for (const ParserProperty& p : parsed.properties)
    {
        const FastPropertyName id = ShaderPropertyID(p.name.c_str());
        const bool gamma = (p.flags & kPropFlagGamma) != 0;
        switch (p.kind)
        {
        case kPropColor:
        case kPropVector:
            // A colour is passed on as gamma even without the flag; a plain vector needs the flag
            // for that.
            shader->m_Defaults.SetVector(id, Shaders::Vector4f{p.defaults[0], p.defaults[1], p.defaults[2], p.defaults[3]},
                                         p.kind == kPropColor || gamma);
            break;
        case kPropFloat:
        case kPropRange:
            shader->m_Defaults.SetFloat(id, gamma, p.defaults[0]);
            break;
        case kPropTexture:
            shader->m_Defaults.AddTextureProperty(id, MakeTextureDefault(p.dimension, p.defaultTexture));
            break;
        default:
            break;
        }
    }
    for (const auto& ps : parsed.subShaders)
        if (auto sub = BuildSubShader(*ps, errors, options, parsed.name))
            shader->m_SubShaders.push_back(std::move(sub));
    // The fallback's subshaders join at the end of the list, behind the shader's own, and
    // selection takes the first that fits. They have to be there before FinishCreation, which
    // drops unsupported ones and gathers state properties over the whole list.
    shader->ResolveFallback(options.lookup);
    shader->FinishCreation(options.lookup);
    return shader;
}

std::unique_ptr<RuntimeShader> RuntimeShader::Build(const ParserShader& parsed, ShaderErrors& errors, const BuildOptions& options)
{
    std::unique_ptr<RuntimeShader> shader = BuildRuntimeShader(parsed, errors, options);
    // A caller that asked for empty shaders gets one without a device and without a selection; it
    // has to check the subshader count before using it.
    if (shader->m_SubShaders.empty() && options.keepEmpty)
        return shader;
    if (shader->m_SubShaders.empty())
    {
        errors.AddShaderError("Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)", -1, true);
        return nullptr;
    }
    if (shader->m_Device == nullptr)
        shader->SetDevice(BuildDevice());
    // Comes last, because it indexes the list and needs the light modes that the removal in
    // FinishCreation resolved.
    shader->SelectSubShaders();
    return shader;
}

void InitRuntime(void*)
{
    ShaderKeywordMap::CreateWithBuiltins();
    TagRegistry::Create();
}

void CleanupRuntime(void*)
{
    // Torn down in the opposite order of InitRuntime.
    TagRegistry::Destroy();
    ShaderKeywordMap::Destroy();
}

namespace
{
// Constructing this object at load time is what hands the two functions to the static start-up and
// shutdown.
StaticInitRegistrar s_RuntimeRegistrar(&InitRuntime, &CleanupRuntime, 0, nullptr);
}

std::unique_ptr<RuntimeShader> ParseAndBuildShader(const char* text, size_t length, const ParseOptions& parse, const BuildOptions& build,
                                                   bool persistent, std::unique_ptr<ParserShader>& parsed, ShaderErrors& errors,
                                                   std::string* shaderParsedName)
{
    errors.ClearNonKept();
    parsed = ParseShaderText(text, length, parse, errors, shaderParsedName);
    // parsed is left for the caller even when errors stop the build, so a non-null parsed does not
    // mean that a shader was made.
    if (!parsed || errors.HasErrors())
        return nullptr;
    // The copy lets keepEmpty be forced without touching the caller's options. An empty shader
    // then comes back here, where the message can depend on persistent.
    BuildOptions options = build;
    options.keepEmpty = true;
    std::unique_ptr<RuntimeShader> shader = RuntimeShader::Build(*parsed, errors, options);
    // An empty shader is accepted when the text turned its fallback off; otherwise it is an error
    // below. Null from Build is passed on as it is.
    if (!shader || shader->GetSubShaderCount() != 0 || parsed->fallbackOff)
        return shader;
    errors.AddShaderError(persistent ? "Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"
                          : "Shader is not supported. Are you creating a fixed function shader using Material(string) constructor?",
               -1, true);
    return nullptr;
}

void RuntimeShader::ResolveFallback(const ShaderLookup* lookup)
{
    // Without a way to find other shaders (a build from text alone) there is nothing to report.
    if (m_FallbackName.empty() || lookup == nullptr)
        return;
    RuntimeShader* fallback = nullptr;
    // The lookup's false means no such shader, while true with a null pointer means it exists but
    // has no runtime. Both go to the console and leave the shader with its own subshaders; neither
    // is a build error.
    if (!(*lookup)(m_FallbackName, fallback))
    {
        PrintfConsole("Shader '%s': fallback shader '%s' not found\n", m_Name.c_str(), m_FallbackName.c_str());
        return;
    }
    if (fallback == nullptr)
    {
        PrintfConsole("Shader '%s': failed to set fallback shader '%s'\n", m_Name.c_str(), m_FallbackName.c_str());
        return;
    }
    // The fallback's runtime already holds its own fallback's subshaders: fallbacks chain.
    for (const auto& sub : fallback->m_SubShaders)
    {
        // Each subshader gets an object of its own, since removal and selection change it for this
        // shader, while the passes inside stay shared with the fallback.
        auto copy = std::make_unique<RuntimeSubShader>();
        copy->CopyFrom(*sub);
        m_SubShaders.push_back(std::move(copy));
    }
}

void RuntimeShader::FinishCreation(const ShaderLookup* lookup)
{
    for (const auto& [name, shaderName] : m_Dependencies)
    {
        RuntimeShader* runtime = nullptr;
        // The dependency is looked up just to warn about a missing one; the shader found is not
        // kept. Without a lookup nothing is checked.
        if (lookup != nullptr && !(*lookup)(shaderName, runtime))
            PrintfConsole("Shader '%s': dependency '%s' shader '%s' not found\n", m_Name.c_str(), name.c_str(), shaderName.c_str());
    }
    // Unsupported subshaders go first, so that dropped passes add no properties to the key that
    // materials compute over this list.
    RemoveUnsupportedSubShaders();
    m_StateProperties.clear();
    for (auto& sub : m_SubShaders)
        for (auto& pass : sub->passes)
            CollectPropertyDependencies(*pass, m_Defaults, m_StateProperties);
}

int GetPassLightMode(const RuntimePass& pass)
{
    // Reads the tag without storing or reporting anything, so it works on a const pass. An unknown
    // name gives 0 silently, where UpdateLightMode would log it.
    auto it = pass.tags.find(kTagLightMode);
    if (it == pass.tags.end())
        return 0;
    const std::string value = TagRegistry::GetName(it->second);
    for (int i = 0; i < 12; ++i)
        if (strcasecmp(value.c_str(), kLightModes[i]) == 0)
            return i;
    return 0;
}

namespace
{
bool HasEntries(const GpuProgramParameters& p)
{
    // An empty record is how EnsureGpuProgram recognises that the device reflected nothing.
    return !p.GetValueParams().empty() || !p.GetTextureParams().empty() || !p.GetBufferParams().empty() ||
           !p.GetConstantBuffers().empty() || !p.GetImageParams().empty();
}

GpuProgramCreator MakeGpuProgramCreator(GfxDevice& device)
{
    // The device is captured by reference, so the creator must not outlive the call it was made
    // for.
    return [&device](SubProgram& sp) { return sp.EnsureGpuProgram(device); };
}
} // namespace

bool SubProgram::EnsureGpuProgram(GfxDevice& device)
{
    // An existing program answers for itself, which makes repeated calls cheap and keeps the
    // change count still.
    if (gpuProgram != nullptr)
        return static_cast<GpuProgram*>(gpuProgram)->IsSupported();
    NotePassChange();
    // The device fills this record while it creates the program. One of the two records is
    // released below, so the sub-program ends up owning exactly one.
    auto* reported = new GpuProgramParameters();
    reported->SetShaderName(shaderName);
    GpuProgram* gpu = device.CreateGpuProgram(programType, reinterpret_cast<const char*>(code.data()), code.size(), reported);
    gpuProgram = gpu;
    // The attributes the device bound when it made the program are what draws must feed.
    if (const ChannelAssignment* found = gpu != nullptr ? gpu->GetVertexChannels() : nullptr)
        drawChannels = *found;
    // The device's own record (reflected from the program) wins over the stored one.
    if (HasEntries(*reported) || gpuParams == nullptr)
    {
        if (gpuParams != nullptr)
            static_cast<GpuProgramParameters*>(gpuParams)->Release();
        // The reported record is also taken when the sub-program had none, even an empty one, so
        // gpuParams is not null after a creation.
        gpuParams = reported;
    }
    else
        reported->Release();
    // The source stays: another device applying the pass makes its own program from it.
    return gpu != nullptr && gpu->IsSupported();
}

void SubProgram::ReleaseGpuProgram(GfxDevice& device)
{
    NotePassChange();
    // Destruction is left to the device because the destructor of SubProgram frees the parameter
    // record alone.
    if (gpuProgram != nullptr)
        device.DestroyGpuProgram(static_cast<GpuProgram*>(gpuProgram));
    gpuProgram = nullptr;
}

void RemoveUnsupportedVariants(RuntimePass& pass, GfxDevice& device) { RemoveUnsupportedVariants(pass, &device); }

void RemoveUnsupportedVariants(RuntimePass& pass, GfxDevice* device)
{
    // Keywords that failed in one stage are gathered from all stages and removed from all, so the
    // stages go on offering the same sets. Each set is listed once.
    std::vector<ShaderKeywordSet> keys;
    for (const auto& program : pass.programs)
        if (program)
            for (const ShaderKeywordSet& k : program->GetUnsupportedVariants())
                if (std::find(keys.begin(), keys.end(), k) == keys.end())
                    keys.push_back(k);
    // Leaves before touching a program, so the change count does not move when nothing was
    // excluded.
    if (keys.empty())
        return;
    for (auto& program : pass.programs)
    {
        if (!program)
            continue;
        for (size_t i = 0; i < program->GetSubProgramCount(); ++i)
        {
            SubProgram* sp = const_cast<SubProgram*>(program->GetSubProgram(i));
            // Must happen before RemoveVariants destroys the sub-program, or the last pointer to
            // the device program would be lost.
            if (device != nullptr && std::find(keys.begin(), keys.end(), sp->keywords) != keys.end())
                sp->ReleaseGpuProgram(*device);
        }
        program->RemoveVariants(keys);
        // A stage left without variants can never draw.
        if (!program->IsUsable())
            pass.broken = true;
    }
}

bool SelectSubPrograms(RuntimePass& pass, const ShaderKeywordSet& requested, GfxDevice& device, SubProgram* (&chosen)[kShaderStageTypeCount],
                       int& restarts)
{
    // The outputs are cleared before the first return, so a caller that ignores the result finds
    // null pointers rather than old ones.
    std::fill(std::begin(chosen), std::end(chosen), nullptr);
    restarts = 0;
    if (pass.broken || pass.type != kRuntimePassNormal)
        return false;
    // Comes before the selection, because a program made by another device would otherwise count
    // as created and be chosen.
    MovePassToDevice(pass, device);
    const GpuProgramCreator create = MakeGpuProgramCreator(device);
    for (;;)
    {
        bool again = false;
        for (int stage = 1; stage < kShaderStageTypeCount && !again; ++stage)
        {
            if (!pass.programs[stage])
                continue;
            ShaderKeywordSet matched;
            int status = 0;
            // Suppose {A, B} is requested and that variant's fragment program fails. All stages
            // then exclude {A, B}, the round starts over, and a variant such as {A} is taken for
            // both stages. Without the restart the vertex program already chosen would belong to
            // another variant.
            chosen[stage] = pass.programs[stage]->GetMatchingSubProgram(requested, create, matched, status);
            again = status == Program::kMatchFailed;
            // Every stage drops the failed keywords, so the stages chosen after the restart
            // still belong to one variant.
            if (again)
                for (auto& program : pass.programs)
                    if (program)
                    {
                        program->MarkUnsupported(requested);
                        program->MarkUnsupported(matched);
                    }
        }
        if (!again)
            break;
        std::fill(std::begin(chosen), std::end(chosen), nullptr);
        // The count passes 10 at the eleventh failed round, which ends the search as a failure
        // even if more variants are left.
        if (++restarts > 10)
            break;
    }
    if (restarts > 0)
    {
        // What failed once is gone for good: the next selection does not try it again.
        const bool failed = restarts > 10;
        // Until here failed variants were just marked. The ones in chosen are not among them, and
        // removal moves the owning pointers rather than the objects, so chosen stays valid.
        RemoveUnsupportedVariants(pass, device);
        if (failed || pass.broken)
        {
            std::fill(std::begin(chosen), std::end(chosen), nullptr);
            return false;
        }
    }
    // Either a vertex program, or a fragment program whose device program holds both stages
    // (kind 6): a fragment stage alone draws nothing.
    if (chosen[1] != nullptr)
        return chosen[1]->gpuProgram != nullptr;
    const SubProgram* fragment = chosen[2];
    return fragment != nullptr && fragment->gpuProgram != nullptr && static_cast<const GpuProgram*>(fragment->gpuProgram)->GetKind() == 6;
}

bool PrepareVariant(RuntimeShader& shader, size_t subShader, size_t passIndex, const ShaderKeywordSet& keywords, GfxDevice& device)
{
    if (subShader >= shader.GetSubShaderCount() || passIndex >= shader.GetSubShader(subShader).passes.size())
        return false;
    if (shader.GetDevice() == nullptr)
        shader.SetDevice(&device);
    SubProgram* chosen[kShaderStageTypeCount];
    int restarts = 0;
    // Runs the normal selection for its side effect: the programs are created and failing variants
    // weeded out before the first draw needs them. The restart count is of no use here.
    return SelectSubPrograms(*shader.GetSubShader(subShader).passes[passIndex], keywords, device, chosen, restarts);
}

int GetPassCount(const RuntimeShader* shader) { return shader != nullptr ? shader->GetPassCount() : 0; }

namespace
{
struct NamedGrab
{
    int32_t name;
    int texture, width, height;
};
struct GrabTextures
{
    GrabTextureProvider* provider = nullptr;
    // Kept apart from the named list because it is replaced at each application, while named
    // copies last until ReleaseGrabTextures.
    NamedGrab unnamed{-1, 0, 0, 0};
    std::vector<NamedGrab> named;
};
GrabTextures& Grabs()
{
    // Made at first use, so the order in which static objects are constructed does not matter.
    static GrabTextures g;
    return g;
}

void ApplyGrabPass(const RuntimePass& pass, const Shaders::ShaderPassContext& context)
{
    GrabTextures& g = Grabs();
    if (g.provider == nullptr)
        return;
    // Works on a copy. For a reused named grab the stored texture and its size replace it, so the
    // sheet gets the size of the copy and not of the current target.
    NamedGrab grab{pass.grabTextureName, 0, 0, 0};
    if (pass.grabTextureName == -1)
    {
        // Unnamed grabs copy the target every time they are applied.
        if (g.unnamed.texture != 0)
            g.provider->ReleaseTexture(g.unnamed.texture);
        // The former copy was released just above, so at most one unnamed copy exists at a time
        // and earlier ones must not be used after this.
        g.unnamed.texture = g.provider->GrabCurrentTarget(g.unnamed.width, g.unnamed.height);
        grab = g.unnamed;
        static const int32_t grabTexture = ShaderPropertyID("_GrabTexture").index;
        grab.name = grabTexture;
    }
    else
    {
        // A named grab copies once per camera frame; later passes of that name reuse the copy.
        auto it = std::find_if(g.named.begin(), g.named.end(),
                               [&](const NamedGrab& n) { return n.name == pass.grabTextureName && n.texture != 0; });
        if (it != g.named.end())
            grab = *it;
        else
        {
            grab.texture = g.provider->GrabCurrentTarget(grab.width, grab.height);
            g.named.push_back(grab);
        }
    }
    // When the provider has no copy to give, the sheet keeps the texture it had.
    if (grab.texture == 0)
        return;
    FastPropertyName n;
    n.index = grab.name;
    // The grabbed copy is a global value of the frame: it goes to the context the caller passes.
    auto& sheet = const_cast<Shaders::ShaderPropertySheet&>(context.properties);
    // The floor of 1 keeps the texel size finite for an empty size. A copy of 1920 by 1080 is
    // stored with 1/1920 and 1/1080.
    const float w = float(std::max(grab.width, 1)), h = float(std::max(grab.height, 1));
    sheet.SetTextureFromID(n, grab.texture, grab.width, grab.height, 1.0f / w, 1.0f / h);
    sheet.SetTextureScaleOffset(n, 1, 1, 0, 0);
}

int ClampStateInt(float f, int lo, int hi)
{
    // NaN goes to the lower bound before the conversion to int, which is undefined for it. With 0
    // to 7, 9.5 gives 7 and 2.9 gives 2.
    if (std::isnan(f) || f <= float(lo))
        return lo;
    return f >= float(hi) ? hi : int(f);
}

bool IsDefaultStencilSet(const StateValue (&set)[4])
{
    // Compares what the pass stores, not what it resolves to: a set driven by a property counts as
    // used even if the property happens to give the default.
    return set[PassState::kStencilCompare] == StateValue::Lit(8) && set[PassState::kStencilPass] == StateValue::Lit(0) &&
           set[PassState::kStencilFail] == StateValue::Lit(0) && set[PassState::kStencilDepthFail] == StateValue::Lit(0);
}

GfxStencilState ResolveStencil(const PassState& s, int cull, const Shaders::ShaderPropertySheet* m,
                               const Shaders::ShaderPropertySheet* c)
{
    GfxStencilState d;
    // The cast keeps the low eight bits: a mask value of -1 becomes 255, and 256 becomes 0.
    d.readMask = uint8_t(StateValueToInt(ResolveFloat(s.stencilReadMask, m, c)));
    d.writeMask = uint8_t(StateValueToInt(ResolveFloat(s.stencilWriteMask, m, c)));
    // Set 1 is the front and set 2 the back. A general set (index 0) that is in use takes the
    // place of the face that is drawn: the back when front faces are culled, both without culling,
    // otherwise the front. The specific set of that face is then not read.
    const StateValue(*front)[4] = &s.stencil[1];
    const StateValue(*back)[4] = &s.stencil[2];
    if (!IsDefaultStencilSet(s.stencil[0]))
    {
        if (cull == kCullFront)
            back = &s.stencil[0];
        else if (cull == kCullOff)
            front = back = &s.stencil[0];
        else
            front = &s.stencil[0];
    }
    auto write = [&](const StateValue(&set)[4], uint8_t& func, uint8_t& pass, uint8_t& fail, uint8_t& zfail) {
        // A default set leaves the side at the state's initial values and does not turn the test
        // on. One side in use is enough to enable it.
        if (IsDefaultStencilSet(set))
            return;
        func = uint8_t(ClampStateInt(ResolveFloat(set[PassState::kStencilCompare], m, c), 0, 8));
        pass = uint8_t(ClampStateInt(ResolveFloat(set[PassState::kStencilPass], m, c), 0, 7));
        fail = uint8_t(ClampStateInt(ResolveFloat(set[PassState::kStencilFail], m, c), 0, 7));
        zfail = uint8_t(ClampStateInt(ResolveFloat(set[PassState::kStencilDepthFail], m, c), 0, 7));
        d.stencilEnable = 1;
    };
    write(*front, d.stencilFuncFront, d.stencilPassOpFront, d.stencilFailOpFront, d.stencilZFailOpFront);
    write(*back, d.stencilFuncBack, d.stencilPassOpBack, d.stencilFailOpBack, d.stencilZFailOpBack);
    return d;
}
} // namespace

void UpdateTimeValues(BuiltinParamValues& values, float t, float deltaTime, float smoothDeltaTime, bool linear)
{
    // Called every frame: the nine ids are looked up by name once per name registry and thread,
    // not under the registry's lock on every call.
    enum { kTime, kSinTime, kCosTime, kPiTime, kDeltaTime, kGrey, kDouble, kDielectricSpec, kLuminance, kCount };
    static const char* const kNames[kCount] = {"_Time",
                                               "_SinTime",
                                               "_CosTime",
                                               "_PiTime",
                                               "zavel_DeltaTime",
                                               "zavel_ColorSpaceGrey",
                                               "zavel_ColorSpaceDouble",
                                               "zavel_ColorSpaceDielectricSpec",
                                               "zavel_ColorSpaceLuminance"};
    // The slots are positions in the built-in vector table, with the kind bits taken off. The
    // names above must therefore be built-in vectors, or the writes would land in a slot that is
    // not theirs.
    thread_local uint32_t slots[kCount];
    thread_local uint32_t generation = 0;
    thread_local bool looked = false;
    if (!looked || generation != FastPropertyName::RegistryGeneration())
    {
        for (int i = 0; i < kCount; ++i)
            slots[i] = uint32_t(ShaderPropertyID(kNames[i]).index) & FastPropertyName::kIndexMask;
        // Read after the look-ups: the first one may have made the registry.
        generation = FastPropertyName::RegistryGeneration();
        looked = true;
    }
    auto set = [&values](int which, float x, float y, float z, float w) {
        // Writes into the table in place, so later applications read the new values from there
        // without any change count moving.
        float* v = values.vectors[slots[which]];
        v[0] = x, v[1] = y, v[2] = z, v[3] = w;
    };
    // With t = 40 the time vector is 2, 40, 80, 120: a twentieth, one, two and three times t. The
    // next three vectors take sines, cosines and the remainders of t to 4t by pi.
    const float pi = 3.14159265358979f;
    set(kTime, t / 20, t, 2 * t, 3 * t);
    set(kSinTime, std::sin(t / 8), std::sin(t / 4), std::sin(t / 2), std::sin(t));
    set(kCosTime, std::cos(t / 8), std::cos(t / 4), std::cos(t / 2), std::cos(t));
    set(kPiTime, std::fmod(t, pi), std::fmod(2 * t, pi), std::fmod(3 * t, pi), std::fmod(4 * t, pi));
    // The bounds keep the reciprocals finite: a frame time of 0 becomes 0.005 with a reciprocal of
    // 200, and a stall of 3 seconds counts as 0.2 with a reciprocal of 5.
    const float dt = std::clamp(deltaTime, 0.005f, 0.2f), sdt = std::clamp(smoothDeltaTime, 0.005f, 0.2f);
    set(kDeltaTime, dt, 1 / dt, sdt, 1 / sdt);
    const float grey = linear ? 0.21404114f : 0.5f, dbl = linear ? 4.594794f : 2.0f, spec = linear ? 0.039999984f : 0.2209163f;
    set(kGrey, grey, grey, grey, 0.5f);
    set(kDouble, dbl, dbl, dbl, 2.0f);
    set(kDielectricSpec, spec, spec, spec, 1 - spec);
    // The fourth component tells the two colour spaces apart: 1 in linear, 0 otherwise.
    if (linear)
        set(kLuminance, 0.0396819152f, 0.4580218f, 0.00609653955f, 1);
    else
        set(kLuminance, 0.22f, 0.707f, 0.071f, 0);
}

void SetGrabTextureProvider(GrabTextureProvider* provider)
{
    // Has to run first, as the textures held now came from the old provider and must go back to
    // it.
    ReleaseGrabTextures();
    Grabs().provider = provider;
}

void ReleaseGrabTextures()
{
    GrabTextures& g = Grabs();
    if (g.provider != nullptr)
    {
        if (g.unnamed.texture != 0)
            g.provider->ReleaseTexture(g.unnamed.texture);
        // Entries whose grab failed hold 0 and have nothing to give back. Emptying the list is
        // what lets the next application of a named grab copy the target again.
        for (const NamedGrab& n : g.named)
            if (n.texture != 0)
                g.provider->ReleaseTexture(n.texture);
    }
    // Done without a provider too, so that no old texture id survives into the next one.
    g.unnamed = NamedGrab{-1, 0, 0, 0};
    g.named.clear();
}

const DeviceStateSet& GetDeviceStates(RuntimePass& pass, int32_t key, const Shaders::ShaderPropertySheet* m,
                                      const Shaders::ShaderPropertySheet* c, GfxDevice& device)
{
    // Clears the sets of another device before the search, which would otherwise return its
    // objects under an equal key.
    MovePassToDevice(pass, device);
    // The key alone decides. On a hit the two sheets are not read, so the caller has to pass a key
    // that stands for the values in them.
    for (const DeviceStateSet& set : pass.deviceStates)
        if (set.key == key)
            return set;
    DeviceStateSet set;
    set.key = key;
    set.blend = device.CreateBlendState(ToDevice(ResolveBlend(pass.state, m, c)));
    const ResolvedDepthState d = ResolveDepth(pass.state, m, c);
    GfxDepthState depth;
    depth.depthWrite = d.write ? 1 : 0;
    depth.depthFunc = uint8_t(d.compare);
    set.depth = device.CreateDepthState(depth);
    const ResolvedRasterState r = ResolveRaster(pass.state, m, c);
    GfxRasterState raster;
    raster.cullMode = r.cull;
    raster.depthBias = r.depthBias;
    raster.slopeScaledDepthBias = r.slopeBias;
    set.raster = device.CreateRasterState(raster);
    // Takes the resolved cull mode because it decides which face a general stencil set applies to.
    // A cull property therefore affects the stencil state as well.
    set.stencil = device.CreateStencilState(ResolveStencil(pass.state, r.cull, m, c));
    pass.deviceStates.push_back(set);
    // The reference leads into the pass's own list, which moving the pass to another device
    // empties.
    return pass.deviceStates.back();
}

void RuntimeShader::PrewarmStates(int32_t key, const Shaders::ShaderPropertySheet& material,
                                  const Shaders::ShaderPropertySheet& context, GfxDevice& device)
{
    // Covers all subshaders, not just the active one, so a change of LOD finds its states ready.
    // The key has to be the material's key over this shader's state properties, because ApplyPass
    // looks the states up under it.
    for (auto& sub : m_SubShaders)
        for (auto& pass : sub->passes)
            if (pass->type == kRuntimePassNormal)
                GetDeviceStates(*pass, key, &material, &context, device);
}

namespace
{
// What a grab pass answers: it draws nothing, so it names no channels.
const ChannelAssignment kNoDrawChannels;

const ChannelAssignment* ApplyMissingShader(RuntimeShader* errorShader, const Shaders::ShaderPropertySheet& material,
                                            const ShaderKeywordSet& materialKeywords, const Shaders::ShaderPassContext& context, GfxDevice& device)
{
    if (errorShader == nullptr)
    {
        ReportLogMessageOnce("A pass was applied without a shader and without the error shader; nothing is drawn", kLogModeError, 0);
        return nullptr;
    }
    // The error shader takes the place of the shader and none is passed behind it. If it fails as
    // well, the call reports that and ends instead of trying it again.
    return ApplyPass(errorShader, nullptr, 0, material, materialKeywords, context, device);
}

// What a pass whose own programs cannot run draws with: the first variant of the first pass of
// the error shader's active subshader (its vertex program, or a fragment program holding every
// stage), made on this device; null without one that runs.
SubProgram* ErrorShaderProgram(RuntimeShader* errorShader, GfxDevice& device)
{
    if (errorShader == nullptr || errorShader->GetPassCount() == 0)
        return nullptr;
    // An active subshader that has passes is certain here, since the pass count was tested above.
    RuntimePass& pass = *errorShader->GetActiveSubShader().passes[0];
    if (pass.type != kRuntimePassNormal)
        return nullptr;
    MovePassToDevice(pass, device);
    for (int stage = 1; stage <= 2; ++stage)
    {
        // Stage 1 is tried first, and stage 2 is reached only if it has no variants. If the first
        // stage found cannot be used, the answer is null without trying the other.
        if (!pass.programs[stage] || pass.programs[stage]->GetSubProgramCount() == 0)
            continue;
        SubProgram* sp = const_cast<SubProgram*>(pass.programs[stage]->GetSubProgram(0));
        // Follows the same rule as GetMatchingSubProgram, one attempt per variant, and sets the
        // same flags so that the normal selection does not try it again.
        if (!sp->gpuCreated)
        {
            sp->gpuSupported = sp->EnsureGpuProgram(device);
            sp->gpuCreated = true;
        }
        const auto* gpu = static_cast<const GpuProgram*>(sp->gpuProgram);
        if (gpu == nullptr || sp->gpuParams == nullptr || (stage == 2 && gpu->GetKind() != 6))
            return nullptr;
        return sp;
    }
    return nullptr;
}

// keyGiven: stateKey is the material's key over this shader's state properties; otherwise (a
// shader the material does not belong to) the key is worked out here.
const ChannelAssignment* ApplyRuntimePass(RuntimeShader* shader, RuntimePass& pass, RuntimeShader* errorShader, const Shaders::ShaderPropertySheet& material,
                                          const ShaderKeywordSet& materialKeywords, const Shaders::ShaderPassContext& context, GfxDevice& device,
                                          int32_t stateKey, bool keyGiven, PassReplay* record = nullptr)
{
    // Cleared first, so that each early return below leaves a record nobody can replay.
    if (record != nullptr)
        record->valid = false;
    if (shader->GetDevice() == nullptr)
        shader->SetDevice(&device);
    if (pass.type == kRuntimePassGrab)
    {
        ApplyGrabPass(pass, context);
        return &kNoDrawChannels;
    }
    MovePassToDevice(pass, device);

    ShaderKeywordSet requested = context.keywords;
    // Keywords of the frame and of the material count alike; the variant is scored against both
    // together.
    requested.Union(materialKeywords);
    SubProgram* chosen[kShaderStageTypeCount];
    int restarts = 0;
    SubProgram* vertex = nullptr;
    // vertex may be a fragment-stage program that holds both stages. SelectSubPrograms has made
    // sure that the chosen one has a device program.
    if (SelectSubPrograms(pass, requested, device, chosen, restarts))
        vertex = chosen[1] != nullptr ? chosen[1] : chosen[2];
    if (vertex == nullptr)
    {
        // The shader's owner hears of it, to rebuild it or put it on the default runtime.
        if (s_PassFailureHook != nullptr && errorShader != shader)
            s_PassFailureHook(shader, restarts > 0);
        // The error shader's program draws, with this pass's render state.
        vertex = errorShader != shader ? ErrorShaderProgram(errorShader, device) : nullptr;
        if (vertex == nullptr)
        {
            ReportLogMessageOnce(FormatLogString("Shader '%s' has no program that runs here; nothing is drawn",
                                                 shader->GetName().c_str()).c_str(), kLogModeError, 0);
            return nullptr;
        }
        // The application would be tied to the error shader's program, and a replay would hide the
        // failure from the hook.
        record = nullptr; // the shader's own choice failed: nothing to hand again
    }

    SheetSource source(material, context.properties);
    // Per thread, and kept between calls, so a buffer can be reused when the same material is
    // applied again.
    thread_local KeptValueBuffers kept;
    auto* params = static_cast<GpuProgramParameters*>(vertex->gpuParams);
    // Built-in names (lights, ambient, time, matrices) read the device's current values.
    BuiltinParamSource builtins(device.GetBuiltinParamValues());
    // Buffer slots are written afresh each time (see KeptValueBuffers), so such a pass is never
    // recorded.
    bool recording = record != nullptr && pass.type == kRuntimePassNormal;
    for (const GpuProgramParameters::BufferParameter& b : params->GetBufferParams())
        recording = recording && b.nameID < 0;
    if (recording)
        recording = RecordValues(*record, *params, source, builtins, device.GetBuiltinParamValues());
    const std::vector<uint8_t>& values = recording ? record->values : kept.Get(*params, source, material, context.properties, builtins);
    device.SetShaders(static_cast<GpuProgram*>(vertex->gpuProgram), params, values.data(), values.size());

    // A state reading a property the shader does not declare can change with every context.
    const int32_t key = pass.keyPerApply || !keyGiven ? ComputeStateKey(keyGiven ? pass.stateProperties : shader->GetStateProperties(),
                                                                        &material, &context.properties)
                                                      : stateKey;
    // The key is the caller's, with two exceptions. A pass that reads undeclared properties hashes
    // its own property values now, and a caller without a key gets one over the shader's whole
    // list.
    const DeviceStateSet& states = GetDeviceStates(pass, key, &material, &context.properties, device);
    device.SetBlendState(states.blend);
    device.SetDepthState(states.depth);
    device.SetRasterState(states.raster);
    // Without the context's stencil flag the render loop's stencil state stands; the pass's
    // reference still goes to the device.
    const int stencilRef = StateValueToInt(ResolveFloat(pass.state.stencilRef, &material, &context.properties));
    if (context.setStencil)
        device.SetStencilState(states.stencil, stencilRef);
    else
        device.SetStencilRef(stencilRef);
    // A record needs a key that belongs to the material, as a later check compares against it.
    // Applications with a key worked out here are therefore not marked valid.
    if (recording && keyGiven)
    {
        PassReplay& r = *record;
        r.shader = shader;
        r.pass = &pass;
        r.device = &device;
        r.deviceSerial = device.GetSerial();
        r.requested = requested;
        r.program = static_cast<GpuProgram*>(vertex->gpuProgram);
        // Points into the sub-program rather than copying. Destroying or rebuilding a program
        // moves the change count, which is how a holder of the record learns that the pointer has
        // gone stale.
        r.channels = &vertex->drawChannels;
        r.params = params;
        // Identity tells which sheet it was, the change count whether values moved, and the layout
        // count whether offsets still hold. PatchPassReplay uses the last two to bring the bytes
        // up to date.
        r.material = material.GetIdentity();
        r.materialChanges = material.GetChangeCount();
        r.materialLayout = material.GetLayoutCount();
        r.context = context.properties.GetIdentity();
        r.contextChanges = context.properties.GetChangeCount();
        r.contextLayout = context.properties.GetLayoutCount();
        r.generation = FastPropertyName::RegistryGeneration();
        r.stateKey = key;
        r.keyPerApply = pass.keyPerApply;
        r.setStencil = context.setStencil;
        r.stencilRef = stencilRef;
        r.blend = states.blend;
        r.depth = states.depth;
        r.raster = states.raster;
        r.stencil = states.stencil;
        // Read last: whatever this application changed (a program made) is behind it.
        r.passChanges = PassChangeCount();
        r.valid = true;
    }
    return &vertex->drawChannels;
}
} // namespace

int32_t ComputeVariantParameterHash(RuntimePass& pass, const ShaderKeywordSet& keywords, const Shaders::ShaderPropertySheet& material,
                                    const Shaders::ShaderPropertySheet& context, GfxDevice& device)
{
    // The pass itself and the keywords, then the values the chosen variants read.
    std::vector<uint8_t> bytes(sizeof(RuntimePass*) + sizeof(keywords.words));
    // The address stands for the pass, so the hash has meaning only within the running process and
    // while the pass lives.
    const RuntimePass* identity = &pass;
    std::memcpy(bytes.data(), &identity, sizeof(identity));
    std::memcpy(bytes.data() + sizeof(identity), keywords.words, sizeof(keywords.words));
    SubProgram* chosen[kShaderStageTypeCount];
    int restarts = 0;
    // This can create device programs and exclude variants, so it is more than a query. Stages
    // without a variant stay null, and the hash then covers just the pass, the keywords and the
    // other stages.
    SelectSubPrograms(pass, keywords, device, chosen, restarts);
    SheetSource source(material, context);
    BuiltinParamSource builtins(device.GetBuiltinParamValues());
    for (const SubProgram* sp : chosen)
        if (sp != nullptr && sp->gpuParams != nullptr)
        {
            std::vector<uint8_t> values;
            // Includes the built-in values the variants read, so the hash changes with them and
            // not just with the two sheets.
            static_cast<const GpuProgramParameters*>(sp->gpuParams)->WriteValueBuffer(source, &builtins, values);
            bytes.insert(bytes.end(), values.begin(), values.end());
        }
    return int32_t(MurmurHash2A(bytes.data(), unsigned(bytes.size()), kMurmurSeedPropertySheet));
}

bool PatchPassReplay(PassReplay& r, const Shaders::ShaderPropertySheet& material, const Shaders::ShaderPropertySheet& globals)
{
    // A changed layout can move offsets or add a property that now answers first, so the recorded
    // places no longer hold. Textures from the sheets are not patched here. On false the caller
    // has to apply the pass in full; nothing in the record has been altered yet.
    if (r.materialLayout != material.GetLayoutCount() || r.contextLayout != globals.GetLayoutCount() || !r.sheetTextures.empty())
        return false;
    // Another key means other state objects, which the record does not hold. Reading r.pass
    // requires the pass to be alive, so the caller must have compared the change count before.
    if (r.keyPerApply && ComputeStateKey(r.pass->stateProperties, &material, &globals) != r.stateKey)
        return false;
    const Shaders::ShaderPropertySheet* sheets[2] = {&material, &globals};
    // Per sheet: untouched since the record (nothing to copy), one value written since (only the
    // slots read from it; properties never share storage), or more (every slot it answered).
    const uint64_t changes[2] = {material.GetChangeCount() - r.materialChanges, globals.GetChangeCount() - r.contextChanges};
    // If the material stood at 7 when recorded and is at 8 now, one write happened and its offset
    // tells which slots to copy. At 10 three writes happened, just the last offset is known, and
    // -1 selects all slots of that sheet.
    const int32_t only[2] = {changes[0] == 1 ? material.GetChangedOffset() : -1, changes[1] == 1 ? globals.GetChangedOffset() : -1};
    uint8_t* values = r.values.data();
    for (const PassReplay::SheetCopy& c : r.sheetCopies)
    {
        // Slots of a sheet that did not change are skipped. An offset of -1 fails the sign test,
        // so every slot of a changed sheet is copied then.
        if (changes[c.sheet] == 0 || (only[c.sheet] >= 0 && only[c.sheet] != c.from))
            continue;
        const float* from = sheets[c.sheet]->GetFloatData(c.from);
        // Fixed sizes, so the copies are plain moves.
        if (c.floats == 4)
            std::memcpy(values + c.at, from, 16);
        else if (c.floats == 1)
            std::memcpy(values + c.at, from, 4);
        else
            std::memcpy(values + c.at, from, 64);
    }
    // A literal reference was read when recorded; one naming a property may have changed.
    if (r.pass->state.stencilRef.name != -1)
        r.stencilRef = StateValueToInt(ResolveFloat(r.pass->state.stencilRef, &material, &globals));
    // The new counts become the base for the next patch, so they are stored after the copies; the
    // next difference is then counted from the bytes as they are now.
    r.materialChanges = material.GetChangeCount();
    r.contextChanges = globals.GetChangeCount();
    return true;
}

void RefillPassReplayTextures(PassReplay& r, const Shaders::ShaderPropertySheet& material, const Shaders::ShaderPropertySheet& globals,
                              GfxDevice& device)
{
    // Handles the slots PatchPassReplay leaves alone: default and built-in textures, whose ids can
    // change in the device's table while both sheets stay the same.
    RefillTextures(r.values, r.otherTextures, SheetSource(material, globals), BuiltinParamSource(device.GetBuiltinParamValues()));
}

const ChannelAssignment* ApplyPass(RuntimeShader* shader, RuntimeShader* errorShader, int passIndex, const Shaders::ShaderPropertySheet& material,
                                   const ShaderKeywordSet& materialKeywords, const Shaders::ShaderPassContext& context, GfxDevice& device,
                                   int32_t stateKey, PassReplay* replay)
{
    // Invalid from the start, so a missing shader or a bad index leaves no earlier recording
    // behind as if it were current.
    if (replay != nullptr)
        replay->valid = false;
    if (shader == nullptr)
        return ApplyMissingShader(errorShader, material, materialKeywords, context, device);
    // The index counts within the active subshader, so the same number can mean another pass after
    // the LOD limit changes.
    if (passIndex < 0 || passIndex >= shader->GetPassCount())
    {
        ReportLogMessageOnce(FormatLogString("Shader '%s' has no pass %d", shader->GetName().c_str(), passIndex).c_str(),
                             kLogModeError, 0);
        return nullptr;
    }
    RuntimePass& pass = *shader->GetActiveSubShader().passes[size_t(passIndex)];
    if (replay != nullptr)
        replay->passIndex = passIndex;
    // The key is passed as given, so stateKey has to come from this shader's state properties and
    // this material. If it did not, GetDeviceStates could return states made for other values.
    return ApplyRuntimePass(shader, pass, errorShader, material, materialKeywords, context, device, stateKey, true, replay);
}

const ChannelAssignment* ApplySubShaderPass(RuntimeShader* shader, RuntimeShader* errorShader, int subShader, int passIndex,
                                            const Shaders::ShaderPropertySheet& material, const ShaderKeywordSet& materialKeywords,
                                            const Shaders::ShaderPassContext& context, GfxDevice& device, const int32_t* stateKey)
{
    if (shader == nullptr)
        return ApplyMissingShader(errorShader, material, materialKeywords, context, device);
    // The subshader is checked before its pass list is read, and negative numbers are refused
    // before the conversion to an unsigned size.
    if (subShader < 0 || size_t(subShader) >= shader->GetSubShaderCount() || passIndex < 0 ||
        size_t(passIndex) >= shader->GetSubShader(size_t(subShader)).passes.size())
    {
        ReportLogMessageOnce(FormatLogString("Shader '%s' has no pass %d in subshader %d", shader->GetName().c_str(), passIndex,
                                             subShader).c_str(),
                             kLogModeError, 0);
        return nullptr;
    }
    RuntimePass& pass = *shader->GetSubShader(size_t(subShader)).passes[size_t(passIndex)];
    // A null stateKey says that the material belongs to another shader, and the key is then
    // computed from this shader's properties. No record is passed, so these applications cannot be
    // replayed.
    return ApplyRuntimePass(shader, pass, errorShader, material, materialKeywords, context, device, stateKey ? *stateKey : 0,
                            stateKey != nullptr);
}
} // namespace Quarnelle
