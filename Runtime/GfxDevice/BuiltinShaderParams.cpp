/*
 * Translates built-in parameter names to table indices and back, and gives a value block its start
 * state. Going from index to name reads the constant tables directly, while going from name to
 * index searches lists made from those tables plus the aliases. The finders reach the lists
 * through GetLookup, which builds them under g_LookupLock if they are absent and then hands them
 * out for reading without the lock. ReleaseBuiltinParamLookup must therefore not overlap a running
 * finder. A name's position in its table is its index, so the tables must keep the order of the
 * header's enums.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    // The array is sized by the enum, so one name too many fails to compile, but one too few
    // leaves a null pointer that MakeList would pass to std::string.
    const char* const kPerObjectMatrixNames[kBuiltinPerObjectMatrixCount] = {
        "glstate_matrix_mvp", "glstate_matrix_modelview0", "_Object2World", "_World2Object",
        "glstate_matrix_transpose_modelview0", "glstate_matrix_invtrans_modelview0"};
    // Light entries come in blocks of eight, so light i has its colour at i, position at 8 + i,
    // spot direction at 16 + i and attenuation at 24 + i. Light 2's attenuation, for example, is
    // entry 26.
    const char* const kVectorNames[] = {
        "zavel_LightColor0", "zavel_LightColor1", "zavel_LightColor2", "zavel_LightColor3",
        "zavel_LightColor4", "zavel_LightColor5", "zavel_LightColor6", "zavel_LightColor7",
        "zavel_LightPosition0", "zavel_LightPosition1", "zavel_LightPosition2", "zavel_LightPosition3",
        "zavel_LightPosition4", "zavel_LightPosition5", "zavel_LightPosition6", "zavel_LightPosition7",
        "zavel_SpotDirection0", "zavel_SpotDirection1", "zavel_SpotDirection2", "zavel_SpotDirection3",
        "zavel_SpotDirection4", "zavel_SpotDirection5", "zavel_SpotDirection6", "zavel_SpotDirection7",
        "zavel_LightAtten0", "zavel_LightAtten1", "zavel_LightAtten2", "zavel_LightAtten3",
        "zavel_LightAtten4", "zavel_LightAtten5", "zavel_LightAtten6", "zavel_LightAtten7",
        "zavel_VertexLightParams", "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0",
        "_WorldSpaceCameraPos", "zavel_WorldTransformParams", "_ProjectionParams", "_ScreenParams",
        "_ZBufferParams", "zavel_OrthoParams", "_LightPositionRange", "zavel_Ambient",
        "zavel_LightmapFade", "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2",
        "_ShadowOffsets3", "_LightShadowData", "zavel_LightShadowBias", "_LightSplitsNear",
        "_LightSplitsFar", "zavel_ShadowSplitSpheres0", "zavel_ShadowSplitSpheres1", "zavel_ShadowSplitSpheres2",
        "zavel_ShadowSplitSpheres3", "zavel_ShadowSplitSqRadii", "zavel_ShadowCascadeScales", "zavel_ShadowFadeCenterAndType",
        "zavel_LODFade", "zavel_LightmapST", "zavel_DynamicLightmapST", "zavel_SHAr",
        "zavel_SHAg", "zavel_SHAb", "zavel_SHBr", "zavel_SHBg",
        "zavel_SHBb", "zavel_SHC", "_Time", "_SinTime",
        "_CosTime", "_PiTime", "zavel_DeltaTime", "zavel_4LightPosX0",
        "zavel_4LightPosY0", "zavel_4LightPosZ0", "zavel_4LightAtten0", "zavel_FogStart",
        "zavel_FogEnd", "zavel_FogDensity", "zavel_FogColor", "zavel_FogParams",
        "zavel_ColorSpaceGrey", "zavel_ColorSpaceDouble", "zavel_ColorSpaceLuminance", "zavel_NPOTScale",
        "zavel_CameraWorldClipPlanes0", "zavel_CameraWorldClipPlanes1", "zavel_CameraWorldClipPlanes2", "zavel_CameraWorldClipPlanes3",
        "zavel_CameraWorldClipPlanes4", "zavel_CameraWorldClipPlanes5", "zavel_AmbientSky", "zavel_AmbientEquator",
        "zavel_AmbientGround", "zavel_ColorSpaceDielectricSpec", "_PlanarReflection0", "_PlanarReflection1",
        "_PlanarReflection2", "_PlanarReflectionTangent0", "_PlanarReflectionTangent1", "_PlanarReflectionTangent2",
        "_PlanarReflectionBiTangent0", "_PlanarReflectionBiTangent1", "_PlanarReflectionBiTangent2", "zavel_SpecCube0_HDR",
        "zavel_SpecCube0_BoxMax", "zavel_SpecCube0_BoxMin", "zavel_SpecCube0_ProbePosition", "zavel_SpecCube1_HDR",
        "zavel_SpecCube1_BoxMax", "zavel_SpecCube1_BoxMin", "zavel_SpecCube1_ProbePosition", "zavel_BillboardNormal",
        "zavel_BillboardTangent", "zavel_BillboardCameraParams",
    };
    const char* const kMatrixNames[] = {
        "zavel_MatrixV", "glstate_matrix_projection", "zavel_MatrixVP", "_WorldToCamera",
        "_CameraToWorld", "_World2Shadow", "_World2Shadow1", "_World2Shadow2",
        "_World2Shadow3", "zavel_LightmapMatrix", "_Projector", "_ProjectorDistance",
        "_ProjectorClip", "_GUIClipTextureMatrix", "_LightMatrix0", "zavel_CameraProjection",
        "zavel_CameraInvProjection",
    };
    const char* const kTextureNames[] = {
        "white", "black", "red", "gray",
        "grey", "grayscaleRamp", "greyscaleRamp", "bump",
        "blackCube", "lightmap", "zavel_Lightmap", "zavel_LightmapInd",
        "zavel_DynamicLightmap", "zavel_DynamicDirectionality", "zavel_DynamicNormal", "_DitherMaskLOD",
        "_DitherMaskLOD2D", "zavel_RandomRotation16", "zavel_NHxRoughness", "zavel_SpecCube0",
        "zavel_SpecCube1", "_PlanarReflectionTex0", "_PlanarReflectionTex1", "_PlanarReflectionTex2",
    };

    // These catch an added or dropped name, not two swapped ones: a reordered table still compiles
    // and silently shifts what the enum constants and the aliases refer to.
    static_assert(sizeof(kVectorNames) / sizeof(kVectorNames[0]) == kBuiltinVectorCount, "vector table");
    static_assert(sizeof(kMatrixNames) / sizeof(kMatrixNames[0]) == kBuiltinMatrixCount, "matrix table");
    static_assert(sizeof(kTextureNames) / sizeof(kTextureNames[0]) == kBuiltinTextureCount, "texture table");

    // A second name for an existing table entry. The index is a plain number, so moving entries in
    // the name table means updating it here by hand.
    struct Alias { const char* name; int index; };
    const Alias kVectorAliases[] = {
        {"glstate_light0_diffuse", 0}, {"glstate_light1_diffuse", 1}, {"glstate_light2_diffuse", 2}, {"glstate_light3_diffuse", 3},
        {"glstate_light0_position", 8}, {"glstate_light1_position", 9}, {"glstate_light2_position", 10}, {"glstate_light3_position", 11},
        {"glstate_light0_attenuation", 24}, {"glstate_light1_attenuation", 25}, {"glstate_light2_attenuation", 26},
        {"glstate_light3_attenuation", 27},
        {"glstate_light0_spotDirection", 16}, {"glstate_light1_spotDirection", 17}, {"glstate_light2_spotDirection", 18},
        {"glstate_light3_spotDirection", 19},
    };
    // Both the unnumbered name and the one ending in 0 lead to entry 5, the first shadow matrix.
    const Alias kMatrixAliases[] = {
        {"zavel_World2Shadow", 5}, {"zavel_World2Shadow0", 5}, {"zavel_World2Shadow1", 6}, {"zavel_World2Shadow2", 7},
        {"zavel_World2Shadow3", 8},
    };

    // (name, index) pairs sorted by name, byte-wise.
    typedef std::vector<std::pair<std::string, int>> BuiltinParamLookupList;
    // One list per table, since an index has a meaning only within its own table: 0 is a different
    // parameter in each of the four.
    struct BuiltinParamLookup
    {
        BuiltinParamLookupList perObject, vectors, matrices, textures;
    };
    // Built once under the lock, then only read.
    std::mutex g_LookupLock;
    BuiltinParamLookup* g_Lookup = nullptr;

    // Table names get their position as index and aliases bring their own, so several entries may
    // share an index. Names must be unique across both inputs: std::sort keeps no order between
    // equal names, so which duplicate Find meets first would be unspecified.
    BuiltinParamLookupList MakeList(const char* const* names, int count, const Alias* aliases, size_t aliasCount)
    {
        BuiltinParamLookupList list;
        for (int i = 0; i < count; ++i)
            list.emplace_back(names[i], i);
        for (size_t i = 0; i < aliasCount; ++i)
            list.emplace_back(aliases[i].name, aliases[i].index);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return strcmp(a.first.c_str(), b.first.c_str()) < 0; });
        return list;
    }

    // The init call does more than build on first use: taking its lock also makes lists built by
    // another thread visible here before g_Lookup is read. The reference stays valid until
    // ReleaseBuiltinParamLookup.
    const BuiltinParamLookup& GetLookup()
    {
        InitBuiltinParamLookup();
        return *g_Lookup;
    }

    // Walks the list from the front and stops at the first entry whose whole name matches, case
    // included. On a miss or a null name, index keeps the value the caller gave it.
    bool Find(const BuiltinParamLookupList& list, const char* name, int& index)
    {
        if (!name)
            return false;
        for (const auto& entry : list)
            if (entry.first == name)
            {
                index = entry.second;
                return true;
            }
        return false;
    }

    // Answers an empty string rather than null for a bad index, so callers can use the result as
    // text unchecked. The names are literals and outlive the lookup lists.
    const char* NameAt(const char* const* names, int count, int index)
    {
        return index >= 0 && index < count ? names[index] : "";
    }
}

// The existence test is made under the lock, so of several threads arriving together one builds
// and the rest return. The mutex is not recursive: nothing called from here may use a finder.
void InitBuiltinParamLookup()
{
    std::lock_guard<std::mutex> guard(g_LookupLock);
    if (g_Lookup)
        return;
    BuiltinParamLookup* l = new BuiltinParamLookup();
    l->perObject = MakeList(kPerObjectMatrixNames, kBuiltinPerObjectMatrixCount, nullptr, 0);
    l->vectors = MakeList(kVectorNames, kBuiltinVectorCount, kVectorAliases, sizeof(kVectorAliases) / sizeof(kVectorAliases[0]));
    l->matrices = MakeList(kMatrixNames, kBuiltinMatrixCount, kMatrixAliases, sizeof(kMatrixAliases) / sizeof(kMatrixAliases[0]));
    l->textures = MakeList(kTextureNames, kBuiltinTextureCount, nullptr, 0);
    // Published last, once all four lists are filled, so a non-null pointer means a complete
    // lookup.
    g_Lookup = l;
}

// Clearing the pointer lets the next finder or init call build the lists afresh, and makes a
// second release harmless because deleting null does nothing.
void ReleaseBuiltinParamLookup()
{
    std::lock_guard<std::mutex> guard(g_LookupLock);
    delete g_Lookup;
    g_Lookup = nullptr;
}

// These need no lookup and give the table name, not an alias: "glstate_light0_diffuse" is found as
// vector 0, but vector 0 is named "zavel_LightColor0".
const char* GetBuiltinPerObjectMatrixName(int index) { return NameAt(kPerObjectMatrixNames, kBuiltinPerObjectMatrixCount, index); }
const char* GetBuiltinMatrixName(int index) { return NameAt(kMatrixNames, kBuiltinMatrixCount, index); }
const char* GetBuiltinVectorName(int index) { return NameAt(kVectorNames, kBuiltinVectorCount, index); }
const char* GetBuiltinTextureName(int index) { return NameAt(kTextureNames, kBuiltinTextureCount, index); }

bool FindBuiltinPerObjectMatrix(const char* name, int& index) { return Find(GetLookup().perObject, name, index); }
bool FindBuiltinVector(const char* name, int& index) { return Find(GetLookup().vectors, name, index); }
bool FindBuiltinMatrix(const char* name, int& index) { return Find(GetLookup().matrices, name, index); }
bool FindBuiltinTexture(const char* name, int& index) { return Find(GetLookup().textures, name, index); }

// The name's table index is also its slot in bindings, so "_Object2World" fills bindings[2] and
// the array must have room for all six. A second call with the same name overwrites the first
// binding. Null bindings or an unknown name change nothing.
bool SetBuiltinMatrixParam(BuiltinMatrixParam* bindings, const char* name, int location, int rows, int columns, int cbKey)
{
    int index = -1;
    if (!bindings || !FindBuiltinPerObjectMatrix(name, index))
        return false;
    BuiltinMatrixParam& b = bindings[index];
    b.location = location;
    // Rows and columns are stored in 16 bits, so larger values would be cut off.
    b.rows = (uint16_t)rows;
    b.columns = (uint16_t)columns;
    b.cbKey = cbKey;
    return true;
}

// Overwrites every field, so it serves to reset a used block as well as to construct a new one.
void BuiltinParamValues::InitBuiltinParamValues(BuiltinParamValues& v)
{
    memset(v.vectors, 0, sizeof(v.vectors));
    for (int i = 0; i < 8; ++i)
        v.vectors[kShaderVecLightPosition0 + i][0] = 1.0f;
    for (Matrix4x4f& m : v.matrices)
        memset(m.m_Data, 0, sizeof(m.m_Data));
    // The defaults come from the struct's member initialisers, which keeps them in one place.
    for (TextureRecord& t : v.textures)
        t = TextureRecord();
}
