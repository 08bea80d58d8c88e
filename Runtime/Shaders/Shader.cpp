/*
 * Turns shader text and its stored sub-programs into a runtime and keeps that runtime usable while
 * the shader lives. Loading and new text only mark a parse as needed; ParseIfNeeded then builds
 * the runtime, resolving other shaders by name on the way. A shader either owns its runtime or
 * borrows the default one, which is taken from the built-in error shader and shared by shaders
 * that failed. Pass failures are queued by instance id and acted on later by
 * ProcessPendingRuntimeChanges. Code that frees or replaces a runtime must keep the owned and the
 * borrowed case apart.
 */
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <strings.h>
#include <mutex>
#include <set>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderVariantCollection.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"

// Memory comes from the labelled allocator and the object is built in place; a failed allocation
// gives null instead of running the constructor.
ZAVEL_IMPLEMENT_CLASS_COMMON(Shader, false, {
    void* p = MemAlloc(sizeof(Shader), 16, label, 0, __FILE__, __LINE__);
    return p ? new (p) Shader(label, mode) : nullptr;
})
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Shader)
ZAVEL_IMPLEMENT_CLASS_COMMON(CGProgram, false, { return CreateCGProgram(label); })
// Every pass is the text asset's, down to the type-tree root, so a program is stored, described
// and read back exactly as a text asset with the same fields.
void CGProgram::TransferWrite(StreamWriteTransfer& transfer) { Transfer(transfer); }
void CGProgram::TransferRead(StreamReadTransfer& transfer) { Transfer(transfer); }
void CGProgram::TransferRemapPPtrs(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void CGProgram::TransferTypeTree(TypeTreeTransfer& transfer) { TransferTypeTreeRoot(transfer, *this, TextAsset::GetClassStringStatic()); }
void CGProgram::TransferReadSwapped(SwappedStreamReadTransfer& transfer) { Transfer(transfer); }
void CGProgram::TransferSafeRead(SafeReadTransfer& transfer) { TransferSafeReadRoot(transfer, *this, TextAsset::GetClassStringStatic()); }

Object* CreateCGProgram(MemLabelId label) { return ConstructObject<CGProgram>(label); }

// Shared by the shaders that have no runtime of their own, so no single shader may delete or alter
// it. It is null until GetErrorShader has built the error shader, and again after
// ReleaseDefaultRuntime.
Quarnelle::RuntimeShader* Shader::s_DefaultRuntime = nullptr;

namespace
{
// Ids are cached instead of pointers, so a built-in shader that has been deleted is looked up
// again, not reached through a stale pointer.
InstanceID s_ErrorShaderID = 0;
InstanceID s_ClearShaderID = 0;
std::vector<InstanceID> s_InvalidList;
std::vector<InstanceID> s_RebuildList;

// Every live shader, so that releasing the default runtime leaves none pointing at it. Shaders
// are made on the loading thread too.
std::mutex s_LiveLock;
// Callers hold s_LiveLock for as long as they touch the set.
std::set<Shader*>& LiveShaders()
{
    static std::set<Shader*> live;
    return live;
}

// What shader texts are parsed for. Parse copies these values when it starts, so a change reaches
// only later parses.
struct ParseTarget
{
    int rendererKind = 11;
    std::vector<std::string> platformNames{"gles3 "};
    int textProgramType = 4;
};
ParseTarget& GetParseTarget()
{
    static ParseTarget target;
    return target;
}

Shader* LoadBuiltinShader(InstanceID& cachedID, const char* name)
{
    if (Shader* s = PPtr<Shader>(cachedID).Get())
        return s;
    // Cleared before the request, so that after a failure the id stays 0 and the next call asks
    // the resource manager again.
    cachedID = 0;
    Object* o = GetBuiltinResourceManager().GetResource(Shader::kClassID, name);
    Shader* s = dynamic_cast<Shader*>(o);
    if (s != nullptr)
        cachedID = s->GetInstanceID();
    return s;
}
} // namespace

// A new shader starts on the default runtime, or on none if that does not exist yet. It joins the
// live set so that ReleaseDefaultRuntime can reach it.
Shader::Shader(MemLabelId label, int creationMode) : TextAsset(label)
{
    if (s_DefaultRuntime == nullptr)
        Quarnelle::RuntimeShader::ResetGlobalMaximumLOD();
    m_Runtime = s_DefaultRuntime;
    {
        std::lock_guard<std::mutex> lock(s_LiveLock);
        LiveShaders().insert(this);
    }
    // PostParse selects sub-shaders on the shared runtime, so it is skipped for a shader made off
    // the main thread.
    if (creationMode != kCreateObjectFromNonMainThread)
        PostParse();
}

Shader::~Shader()
{
    {
        std::lock_guard<std::mutex> lock(s_LiveLock);
        LiveShaders().erase(this);
    }
    // Forgets the id with its shader, so that another object given the same id later is not taken
    // for the error shader.
    if (s_ErrorShaderID != 0 && s_ErrorShaderID == GetInstanceID())
        s_ErrorShaderID = 0;
}

// Deletes the runtime only if this shader owns it, and leaves the shader with none in either case.
// The shadow caster pass is a pointer into the runtime, so it is cleared along with it.
void Shader::DestroyOwnedRuntime()
{
    if (m_Runtime != nullptr && m_Runtime != s_DefaultRuntime)
    {
        // Materials drawing with this runtime point at it: they build their state anew on
        // whatever runtime the shader has next.
        Material::ReleaseCoresOfShader(GetInstanceID());
        delete m_Runtime;
    }
    m_Runtime = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
}

// Takes the first pass, in sub-shader and then pass order, whose LIGHTMODE tag has the value
// SHADOWCASTER in any case. The index kept is the one within that pass's own sub-shader.
void Shader::FindShadowCasterPass()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    if (m_Runtime == nullptr)
        return;
    const int lightMode = Quarnelle::TagRegistry::GetID("LIGHTMODE");
    for (size_t s = 0; s < m_Runtime->GetSubShaderCount(); ++s)
    {
        auto& passes = m_Runtime->GetSubShader(s).passes;
        for (size_t p = 0; p < passes.size(); ++p)
        {
            auto it = passes[p]->tags.find(lightMode);
            if (it != passes[p]->tags.end() &&
                strcasecmp(Quarnelle::TagRegistry::GetName(it->second).c_str(), "SHADOWCASTER") == 0)
            {
                m_ShadowCasterPass = passes[p].get();
                m_ShadowCasterPassIndex = int(p);
                return;
            }
        }
    }
}

// Goes from the dependency's name to a shader name through the runtime, then to the shader itself.
// A baked shader searches its stored list alone; a text shader asks the script mapper and may add
// to its list.
Shader* Shader::GetDependency(const std::string& name)
{
    if (m_Runtime == nullptr)
        return nullptr;
    const std::string* shaderName = m_Runtime->FindDependency(name);
    if (shaderName == nullptr || shaderName->empty())
        return nullptr;
    return FindDependencyShader(*shaderName, m_Dependencies, m_IsBaked);
}

int Shader::FindSubShaderWithTag(int tagNameID, int tagValueID) const
{
    if (m_Runtime == nullptr)
        return -1;
    for (size_t s = 0; s < m_Runtime->GetSubShaderCount(); ++s)
    {
        const auto& tags = m_Runtime->GetSubShader(s).tags;
        auto it = tags.find(tagNameID);
        if (it != tags.end() && it->second == tagValueID)
            return int(s);
    }
    return -1;
}

// Prefers the sub-shader's own shadow caster pass. Failing that, it returns the first one found in
// the whole shader, and then passIndex counts within the sub-shader which holds that pass, not
// necessarily the one asked for. A sub-shader that casts no shadows gets null even if such a pass
// exists.
Quarnelle::RuntimePass* Shader::GetShadowCasterPassToUse(int subShaderIndex, int& passIndex) const
{
    passIndex = 0;
    if (m_Runtime == nullptr || subShaderIndex < 0 || size_t(subShaderIndex) >= m_Runtime->GetSubShaderCount())
        return nullptr;
    const Quarnelle::RuntimeSubShader& sub = m_Runtime->GetSubShader(size_t(subShaderIndex));
    if (!sub.castsShadows)
        return nullptr;
    if (sub.shadowCasterPass >= 0)
    {
        passIndex = sub.shadowCasterPass;
        return sub.passes[size_t(sub.shadowCasterPass)].get();
    }
    passIndex = m_ShadowCasterPassIndex;
    return m_ShadowCasterPass;
}

int Shader::GetActiveSubShaderIndex() const { return m_Runtime != nullptr ? m_Runtime->GetActiveSubShaderIndex() : 0; }

void Shader::SetMaximumLOD(int lod)
{
    // The default runtime is left alone, because a limit set on it would affect each shader that
    // shares it.
    if (m_Runtime != nullptr && m_Runtime != s_DefaultRuntime)
        m_Runtime->SetMaximumLOD(lod);
}

int Shader::GetMaximumLOD() const { return m_Runtime != nullptr ? m_Runtime->GetMaximumLOD() : -1; }

void Shader::SetGlobalMaximumLOD(int lod)
{
    Quarnelle::RuntimeShader::SetGlobalMaximumLOD(lod);
    // The set is copied under the lock and the selection runs after it is released, so s_LiveLock
    // is not held during that work.
    std::vector<Shader*> shaders;
    {
        std::lock_guard<std::mutex> lock(s_LiveLock);
        shaders.assign(LiveShaders().begin(), LiveShaders().end());
    }
    for (Shader* s : shaders)
        if (s->m_Runtime != nullptr && s->m_Runtime != s_DefaultRuntime && s->m_Runtime->GetSubShaderCount() != 0)
            s->m_Runtime->SelectSubShaders();
}

int Shader::GetGlobalMaximumLOD() { return Quarnelle::RuntimeShader::GetGlobalMaximumLOD(); }

bool Shader::IsBatchingDisabled(float lodFade) const
{
    const int mode = m_Runtime != nullptr ? m_Runtime->GetDisableBatching() : 0;
    // Mode 1 disables batching at all times and mode 2 only during a fade: with mode 2, a lodFade
    // of 0.5 gives true and 0 gives false.
    return mode == 1 || (mode == 2 && lodFade != 0.0f);
}

void Shader::CleanupBeforeDelete()
{
    // The default runtime outlives the error shader: ReleaseDefaultRuntime frees it.
    DestroyOwnedRuntime();
    Super::CleanupBeforeDelete();
}

void Shader::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    ParseIfNeeded();
}

void Shader::PostLoadThreaded()
{
    // Drops the borrowed runtime and only marks the parse as due; it runs later, from
    // PostLoadActivate or when another shader asks for this one.
    if (m_Runtime == s_DefaultRuntime)
    {
        m_Runtime = nullptr;
        m_ShadowCasterPass = nullptr;
        m_NeedsParse = true;
    }
}

bool Shader::SetScript(const std::string& text, bool)
{
    m_Script = text;
    m_NeedsParse = true;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    ParseIfNeeded();
    return IsSupported();
}

// The m_Parsing test ends cycles. If A falls back to B and B to A, parsing A parses B, whose
// request for A returns here at once and finds A without a runtime. A shader with no runtime is
// parsed even when nothing has marked it.
void Shader::ParseIfNeeded()
{
    if (!m_Parsing && (m_NeedsParse || m_Runtime == nullptr))
        Parse();
}

void Shader::Parse()
{
    // Cleared at the start, so text set while the parse runs marks the shader again and is not
    // lost. The old runtime goes before the new one is built, so a failed parse cannot fall back
    // on it.
    m_NeedsParse = false;
    DestroyOwnedRuntime();

    const ParseTarget& target = GetParseTarget();
    Quarnelle::ParseOptions options;
    options.rendererKind = target.rendererKind;
    options.platformNames = target.platformNames;
    // Fallbacks, UsePass and dependencies name other shaders; found ones are parsed first.
    Quarnelle::ShaderLookup lookup = [this](const std::string& name, Quarnelle::RuntimeShader*& runtime) {
        // This also parses the other shader if that is pending, so its runtime can be read
        // straight afterwards.
        Shader* other = FindDependencyShader(name, m_Dependencies, m_IsBaked);
        if (other == nullptr)
            return false;
        // A shader left on the default runtime is no fallback, unless it is the error shader
        // that runtime came from (Standard falls back to it).
        const bool isError = other->GetInstanceID() != 0 && other->GetInstanceID() == s_ErrorShaderID;
        // Returning true with a null runtime means that the name was found but the shader has
        // nothing usable to offer.
        runtime = other->m_Runtime == s_DefaultRuntime && !isError ? nullptr : other->m_Runtime;
        return true;
    };
    Quarnelle::BuildOptions build;
    build.textProgramType = target.textProgramType;
    build.lookup = &lookup;
    build.binaryEntry = [this](size_t index, const uint8_t*& data, size_t& size) { return m_SubProgramBlob.GetEntry(index, data, size); };
    build.instanceID = GetInstanceID();
    // A text shader finds its dependencies again while it builds; a baked one keeps its list.
    if (!m_IsBaked)
        m_Dependencies.clear();

    Quarnelle::ShaderErrors errors;
    std::unique_ptr<Quarnelle::ParserShader> parsed;
    m_Parsing = true;
    // The declared name is kept even when the rest of the text fails to parse.
    std::unique_ptr<Quarnelle::RuntimeShader> built = Quarnelle::ParseAndBuildShader(
        m_Script.data(), m_Script.size(), options, build, IsPersistent(), parsed, errors, &m_ParsedName);
    m_Parsing = false;
    parsed.reset();
    // The sub-programs are only needed while the runtime is built.
    m_SubProgramBlob.Clear();

    // The default runtime is made from the error shader, so when that shader itself fails it is
    // left with none instead of borrowing. ParseIfNeeded will then try it again.
    const bool isErrorShader = GetInstanceID() != 0 && GetInstanceID() == s_ErrorShaderID;
    if (!built)
    {
        PrintfConsole("WARNING: Shader Unsupported: '%s' - Setting to default shader.\n", m_ParsedName.c_str());
        m_Runtime = isErrorShader ? nullptr : s_DefaultRuntime;
        return;
    }
    // The empty runtime is still held by built and is freed on return.
    if (built->GetSubShaderCount() == 0)
    {
        PrintfConsole("ERROR: Shader %s - Has No SubShaders - Setting to default shader.\n", m_ParsedName.c_str());
        ErrorStringObject(Shaders::NoValidSubShadersMessage(m_ParsedName).c_str(), GetInstanceID());
        m_Runtime = isErrorShader ? nullptr : s_DefaultRuntime;
        return;
    }
    // From here the shader owns the runtime, and DestroyOwnedRuntime is what deletes it.
    m_Runtime = built.release();
    PostParse();
}

// Prepares a runtime for use by choosing its sub-shaders and finding the shadow caster pass. With
// no runtime, or one without sub-shaders, it only clears the shadow caster.
void Shader::PostParse()
{
    if (m_Runtime == nullptr || m_Runtime->GetSubShaderCount() == 0)
    {
        m_ShadowCasterPass = nullptr;
        m_ShadowCasterPassIndex = 0;
        return;
    }
    m_Runtime->SelectSubShaders();
    FindShadowCasterPass();
}

// Parse clears the blob once the runtime is built, so entries are there from a read until the end
// of the parse that follows.
bool Shader::GetSubProgramBlobEntry(size_t index, const uint8_t*& data, size_t& size) const
{
    return m_SubProgramBlob.GetEntry(index, data, size);
}

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapping())
    {
        // A remap changes references only, so the sizes, the blob and the baked flag are passed
        // over.
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        return;
    }
    else
    {
        // Written shaders carry no sub-programs: the runtime is rebuilt from the text.
        uint32_t decompressedSize = 0;
        // Stays empty on a write, with a size of 0, but both fields are still transferred so that
        // the layout is the same in each direction.
        std::vector<uint8_t> compressed;
        transfer.Transfer(decompressedSize, "decompressedSize");
        transfer.Transfer(compressed, "m_SubProgramBlob");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            std::string error;
            // A refused blob is reported and the read goes on, so the fields after it are still
            // taken in and the parse is still marked as due.
            if (!m_SubProgramBlob.Load(compressed.data(), compressed.size(), decompressedSize, error))
                ErrorStringObject(("Shader sub-programs refused: " + error).c_str(), GetInstanceID());
            m_NeedsParse = true;
        }
        transfer.Transfer(m_Dependencies, "m_Dependencies");
        // Passes that do not read hand over true whatever the member holds, so a shader read back
        // treats its stored dependency list as the authoritative one. A read starts from the
        // present value instead.
        bool baked = true;
        if constexpr (TransferFunction::IsReading())
            baked = m_IsBaked;
        transfer.Transfer(baked, "m_ShaderIsBaked");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            m_IsBaked = baked;
    }
}

// Returns the built-in error shader and, when it was not already live, turns its runtime into the
// default one. Shaders that fail before the first call have no default runtime to borrow.
Shader* Shader::GetErrorShader()
{
    // Asked without loading: a shader loaded again after a shutdown must make the default runtime anew.
    const bool had = s_ErrorShaderID != 0 && Object::FindLiveObjectLocked(s_ErrorShaderID) != nullptr;
    Shader* s = LoadBuiltinShader(s_ErrorShaderID, "Internal-ErrorShader.shader");
    if (s != nullptr && !had)
    {
        // LoadBuiltinShader has stored the id by now, so Parse recognises this as the error
        // shader.
        s->ParseIfNeeded();
        if (s->m_Runtime != nullptr && s->m_Runtime != s_DefaultRuntime)
        {
            delete s_DefaultRuntime;
            // The error shader keeps pointing at this runtime but no longer owns it:
            // DestroyOwnedRuntime now treats it as borrowed, so it survives the shader.
            s_DefaultRuntime = s->m_Runtime;
            Shaders::SetErrorShaderRuntime(s_DefaultRuntime);
        }
    }
    return s;
}

Shader* Shader::GetClearShader() { return LoadBuiltinShader(s_ClearShaderID, "Internal-Clear.shader"); }

void Shader::QueueForDefaultRuntime(Shader* shader) { s_InvalidList.push_back(shader ? shader->GetInstanceID() : 0); }
void Shader::QueueForRebuild(Shader* shader) { s_RebuildList.push_back(shader ? shader->GetInstanceID() : 0); }

// Finds the shader that owns the failing runtime and queues it, for a rebuild if restarted is set
// and for the default runtime if not. The default runtime is ignored, since it has no single
// owner.
void Shader::NotePassFailure(Quarnelle::RuntimeShader* runtime, bool restarted)
{
    if (runtime == nullptr || runtime == s_DefaultRuntime)
        return;
    Shader* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_LiveLock);
        for (Shader* s : LiveShaders())
            if (s->m_Runtime == runtime)
                owner = s;
    }
    if (owner == nullptr)
        return;
    // Once per frame is enough: the lists are acted on at the frame boundary.
    const InstanceID id = owner->GetInstanceID();
    std::vector<InstanceID>& list = restarted ? s_RebuildList : s_InvalidList;
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}
size_t Shader::GetPendingCount() { return s_InvalidList.size() + s_RebuildList.size(); }

// Works through the rebuild list first, because a shader left without sub-shaders there is added
// to the invalid list and then moves to the default runtime in this same call.
void Shader::ProcessPendingRuntimeChanges()
{
    if (s_InvalidList.empty() && s_RebuildList.empty())
        return;
    std::vector<InstanceID> rebuild;
    // The list is swapped out before the loop, so an id queued during the work goes into the
    // emptied list and does not disturb the iteration.
    rebuild.swap(s_RebuildList);
    for (InstanceID id : rebuild)
    {
        Shader* s = PPtr<Shader>(id).Get();
        if (s == nullptr || s->m_Runtime == nullptr || s->m_Runtime == s_DefaultRuntime)
            continue;
        s->m_Runtime->RemoveUnsupportedSubShaders();
        if (s->m_Runtime->GetSubShaderCount() != 0)
            s->m_Runtime->SelectSubShaders();
        // The stored pass may belong to a sub-shader that was just removed, so it is searched for
        // again. If none was known before, removal cannot have added one.
        if (s->m_ShadowCasterPass != nullptr)
            s->FindShadowCasterPass();
        if (s->m_Runtime->GetSubShaderCount() == 0)
            s_InvalidList.push_back(id);
    }
    std::vector<InstanceID> invalid;
    invalid.swap(s_InvalidList);
    for (InstanceID id : invalid)
    {
        Shader* s = PPtr<Shader>(id).Get();
        // An id queued twice is skipped the second time, because its shader is already on the
        // default runtime. The error shader is never moved.
        if (s == nullptr || s->m_Runtime == s_DefaultRuntime || s->GetInstanceID() == s_ErrorShaderID)
            continue;
        // Must come before the assignment: it needs the old pointer to free an owned runtime, and
        // it sets m_Runtime to null.
        s->DestroyOwnedRuntime();
        s->m_Runtime = s_DefaultRuntime;
    }
}

// Detaches the live shaders from the default runtime and withdraws it from Shaders before deleting
// it, so neither is left pointing at freed memory. The detached shaders have no runtime, so their
// next ParseIfNeeded parses them again.
void Shader::ReleaseDefaultRuntime()
{
    // An error shader found after this makes the default runtime again, even under a reused id.
    s_ErrorShaderID = 0;
    if (s_DefaultRuntime == nullptr)
    {
        Quarnelle::ClearCurrentShaderName();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_LiveLock);
        for (Shader* s : LiveShaders())
            if (s->m_Runtime == s_DefaultRuntime)
                s->m_Runtime = nullptr;
    }
    Shaders::SetErrorShaderRuntime(nullptr);
    delete s_DefaultRuntime;
    s_DefaultRuntime = nullptr;
    Quarnelle::ClearCurrentShaderName();
}

// Shaders that are already built keep their runtime; the new target shows only when they are
// parsed again.
void Shader::SetParseTarget(int rendererKind, const std::vector<std::string>& platformNames, int textProgramType)
{
    ParseTarget& t = GetParseTarget();
    t.rendererKind = rendererKind;
    t.platformNames = platformNames;
    t.textProgramType = textProgramType;
}

void QueueShadersClassRegistrations()
{
    ClassRegistry::QueueRegistration(Shader::kClassID, &Shader::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Material::kClassID, &Material::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(CGProgram::kClassID, &CGProgram::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(ShaderVariantCollection::kClassID, &ShaderVariantCollection::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(ScriptMapper::kClassID, &ScriptMapper::RegisterClass, nullptr, nullptr, nullptr);
}
