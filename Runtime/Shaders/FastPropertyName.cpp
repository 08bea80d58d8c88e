#include "Runtime/Shaders/FastPropertyName.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

namespace
{
struct NameEntry
{
    const char* name;
    int index;
};

const char* const kMatrixNames[] = {
    "zavel_MatrixV", "glstate_matrix_projection", "zavel_MatrixVP", "_WorldToCamera", "_CameraToWorld",
    "_World2Shadow", "_World2Shadow1", "_World2Shadow2", "_World2Shadow3", "zavel_LightmapMatrix",
    "_Projector", "_ProjectorDistance", "_ProjectorClip", "_GUIClipTextureMatrix", "_LightMatrix0",
    "zavel_CameraProjection", "zavel_CameraInvProjection"};
const NameEntry kMatrixAliases[] = {
    {"zavel_World2Shadow", 5}, {"zavel_World2Shadow0", 5}, {"zavel_World2Shadow1", 6},
    {"zavel_World2Shadow2", 7}, {"zavel_World2Shadow3", 8}};

const char* const kTextureNames[] = {
    "white", "black", "red", "gray", "grey", "grayscaleRamp", "greyscaleRamp", "bump", "blackCube",
    "lightmap", "zavel_Lightmap", "zavel_LightmapInd", "zavel_DynamicLightmap",
    "zavel_DynamicDirectionality", "zavel_DynamicNormal", "_DitherMaskLOD", "_DitherMaskLOD2D",
    "zavel_RandomRotation16", "zavel_NHxRoughness", "zavel_SpecCube0", "zavel_SpecCube1",
    "_PlanarReflectionTex0", "_PlanarReflectionTex1", "_PlanarReflectionTex2"};

const char* const kVectorNamesAfterLights[] = {
    "zavel_VertexLightParams", "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0",
    "_WorldSpaceCameraPos", "zavel_WorldTransformParams", "_ProjectionParams", "_ScreenParams",
    "_ZBufferParams", "zavel_OrthoParams", "_LightPositionRange", "zavel_Ambient", "zavel_LightmapFade",
    "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3", "_LightShadowData",
    "zavel_LightShadowBias", "_LightSplitsNear", "_LightSplitsFar", "zavel_ShadowSplitSpheres0",
    "zavel_ShadowSplitSpheres1", "zavel_ShadowSplitSpheres2", "zavel_ShadowSplitSpheres3",
    "zavel_ShadowSplitSqRadii", "zavel_ShadowCascadeScales", "zavel_ShadowFadeCenterAndType",
    "zavel_LODFade", "zavel_LightmapST", "zavel_DynamicLightmapST", "zavel_SHAr", "zavel_SHAg",
    "zavel_SHAb", "zavel_SHBr", "zavel_SHBg", "zavel_SHBb", "zavel_SHC", "_Time", "_SinTime",
    "_CosTime", "_PiTime", "zavel_DeltaTime", "zavel_4LightPosX0", "zavel_4LightPosY0",
    "zavel_4LightPosZ0", "zavel_4LightAtten0", "zavel_FogStart", "zavel_FogEnd", "zavel_FogDensity",
    "zavel_FogColor", "zavel_FogParams", "zavel_ColorSpaceGrey", "zavel_ColorSpaceDouble",
    "zavel_ColorSpaceLuminance", "zavel_NPOTScale", "zavel_CameraWorldClipPlanes0",
    "zavel_CameraWorldClipPlanes1", "zavel_CameraWorldClipPlanes2", "zavel_CameraWorldClipPlanes3",
    "zavel_CameraWorldClipPlanes4", "zavel_CameraWorldClipPlanes5", "zavel_AmbientSky",
    "zavel_AmbientEquator", "zavel_AmbientGround", "zavel_ColorSpaceDielectricSpec",
    "_PlanarReflection0", "_PlanarReflection1", "_PlanarReflection2", "_PlanarReflectionTangent0",
    "_PlanarReflectionTangent1", "_PlanarReflectionTangent2", "_PlanarReflectionBiTangent0",
    "_PlanarReflectionBiTangent1", "_PlanarReflectionBiTangent2", "zavel_SpecCube0_HDR",
    "zavel_SpecCube0_BoxMax", "zavel_SpecCube0_BoxMin", "zavel_SpecCube0_ProbePosition",
    "zavel_SpecCube1_HDR", "zavel_SpecCube1_BoxMax", "zavel_SpecCube1_BoxMin",
    "zavel_SpecCube1_ProbePosition", "zavel_BillboardNormal", "zavel_BillboardTangent",
    "zavel_BillboardCameraParams"};

struct BuiltinList
{
    std::vector<std::string> names;
    std::vector<std::pair<std::string, int>> aliases;

    int Find(const char* name) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i);
        for (const auto& a : aliases)
            if (a.first == name)
                return a.second;
        return -1;
    }
};

struct CStrLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct Pending
{
    FastPropertyName* target;
    const char* name;
};

// Guards everything below: names are registered from the main thread and, through material
// reads, from the loading thread. A leaf lock (nothing else is taken while it is held).
std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

std::map<const char*, int, CStrLess>* s_Map = nullptr;
std::vector<const char*>* s_Names = nullptr;
BuiltinList* s_Builtins = nullptr; // [0] vectors, [1] matrices, [2] textures
int s_Counter = 0;
std::atomic<uint32_t> s_Generation{0};

// Zero-initialised, usable from static constructors. Past the fixed array, requests spill into
// a C-heap list so no pre-start registration is lost.
Pending s_Pending[FastPropertyName::kPendingCapacity];
int s_PendingCount = 0;
Pending* s_Overflow = nullptr;
int s_OverflowCount = 0;
int s_OverflowCapacity = 0;

void BuildBuiltins()
{
    if (s_Builtins != nullptr)
        return;
    s_Builtins = new BuiltinList[3];
    BuiltinList& v = s_Builtins[0];
    const char* groups[] = {"zavel_LightColor", "zavel_LightPosition", "zavel_SpotDirection", "zavel_LightAtten"};
    for (const char* g : groups)
        for (int i = 0; i < 8; ++i)
            v.names.push_back(std::string(g) + char('0' + i));
    for (const char* n : kVectorNamesAfterLights)
        v.names.push_back(n);
    const char* aliasParts[] = {"diffuse", "position", "attenuation", "spotDirection"};
    const int aliasBase[] = {0, 8, 24, 16};
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 4; ++i)
            v.aliases.emplace_back("glstate_light" + std::to_string(i) + "_" + aliasParts[a], aliasBase[a] + i);
    for (const char* n : kMatrixNames)
        s_Builtins[1].names.push_back(n);
    for (const NameEntry& a : kMatrixAliases)
        s_Builtins[1].aliases.emplace_back(a.name, a.index);
    for (const char* n : kTextureNames)
        s_Builtins[2].names.push_back(n);
}

void InitLocked(FastPropertyName& target, const char* name)
{
    if (s_Map == nullptr)
    {
        Pending p{&target, name};
        if (s_PendingCount < FastPropertyName::kPendingCapacity)
        {
            s_Pending[s_PendingCount++] = p;
            return;
        }
        if (s_OverflowCount == s_OverflowCapacity)
        {
            int cap = s_OverflowCapacity == 0 ? 64 : s_OverflowCapacity * 2;
            void* grown = std::realloc(s_Overflow, sizeof(Pending) * size_t(cap));
            if (grown == nullptr)
                std::abort(); // out of memory during static initialisation
            s_Overflow = static_cast<Pending*>(grown);
            s_OverflowCapacity = cap;
        }
        s_Overflow[s_OverflowCount++] = p;
        return;
    }
    auto it = s_Map->find(name);
    if (it != s_Map->end())
    {
        target.index = it->second;
        return;
    }
    size_t len = std::strlen(name);
    char* copy = static_cast<char*>(ZAVEL_MALLOC(kMemShader, len + 1));
    std::memcpy(copy, name, len + 1);
    int id;
    int i;
    if ((i = s_Builtins[0].Find(name)) >= 0)
        id = int(uint32_t(i) | FastPropertyName::kBuiltinVector);
    else if ((i = s_Builtins[1].Find(name)) >= 0)
        id = int(uint32_t(i) | FastPropertyName::kBuiltinMatrix);
    else if ((i = s_Builtins[2].Find(name)) >= 0)
        id = int(uint32_t(i) | FastPropertyName::kBuiltinTexture);
    else
    {
        id = s_Counter++;
        s_Names->push_back(copy);
    }
    target.index = id;
    s_Map->emplace(copy, id);
}

void StaticInitRegistryHook(void*) { FastPropertyName::InitRegistry(); }
void StaticCleanupRegistryHook(void*) { FastPropertyName::CleanupRegistry(); }
StaticInitRegistrar s_RegistryRegistrar(&StaticInitRegistryHook, &StaticCleanupRegistryHook, 0, nullptr);
} // namespace

uint32_t FastPropertyName::RegistryGeneration() { return s_Generation.load(); }

void FastPropertyName::Init(FastPropertyName& target, const char* name)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    InitLocked(target, name);
}

void FastPropertyName::InitRegistry()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    BuildBuiltins();
    if (s_Map != nullptr)
        return;
    s_Map = new std::map<const char*, int, CStrLess>();
    s_Generation.fetch_add(1);
    s_Names = new std::vector<const char*>();
    s_Names->reserve(1);
    // Replay in queue order; the queue stays as it is (a second start-up replays it again).
    for (int i = 0; i < s_PendingCount; ++i)
        InitLocked(*s_Pending[i].target, s_Pending[i].name);
    for (int i = 0; i < s_OverflowCount; ++i)
        InitLocked(*s_Overflow[i].target, s_Overflow[i].name);
}

void FastPropertyName::CleanupRegistry()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (s_Map != nullptr)
    {
        for (auto& kv : *s_Map)
            ZAVEL_FREE(kMemShader, const_cast<char*>(kv.first));
        delete s_Map;
        delete s_Names;
        s_Map = nullptr;
        s_Names = nullptr;
        s_Generation.fetch_add(1);
        // Plain ids index the name array, which starts empty again: the counter must too, or
        // names registered after a restart would read back as their neighbours.
        s_Counter = 0;
    }
    delete[] s_Builtins;
    s_Builtins = nullptr;
}

bool FastPropertyName::RegistryExists()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return s_Map != nullptr;
}

int FastPropertyName::PendingCountForTests()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return s_PendingCount + s_OverflowCount;
}

const char* FastPropertyName::LookupName(FastPropertyName name)
{
    static const char kNoName[] = "<noninit>";
    if (name.index == -1)
        return kNoName;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    uint32_t kind = name.Kind();
    uint32_t idx = uint32_t(name.index) & kIndexMask;
    if (kind != 0)
    {
        if (s_Builtins == nullptr)
            return kNoName;
        const BuiltinList& list = s_Builtins[kind == kBuiltinVector ? 0 : kind == kBuiltinMatrix ? 1 : 2];
        return idx < list.names.size() ? list.names[idx].c_str() : kNoName;
    }
    if (s_Names == nullptr || idx >= s_Names->size())
        return kNoName;
    return (*s_Names)[idx];
}

uint32_t FastPropertyName::NameHash(const char* name)
{
    return ComputeCRC32(name, std::strlen(name)) & 0x0FFFFFFFu;
}

void FastPropertyName::FindByNameHash(FastPropertyName& out, uint32_t hash)
{
    out.index = -1;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (s_Map == nullptr)
        return;
    for (const auto& kv : *s_Map)
        if (NameHash(kv.first) == hash)
            out.index = kv.second;
}

FastPropertyName ShaderPropertyID(const char* name)
{
    FastPropertyName n;
    FastPropertyName::Init(n, name);
    return n;
}
