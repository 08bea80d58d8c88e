/*
 * Builds the terrain, tree and grass shaders as ShaderLab text with GLSL ES 3.0 programs inside.
 * Small builders join fixed vertex texts with fragment text assembled for the wanted look, Glsl
 * and Program wrap the two stages, and a shader builder adds properties, tags and pass state
 * around them. The lookup at the end runs every builder once, on its first call, keeps the texts
 * in a static table and hands out references into it. The texts refer to one another by name,
 * through Dependency and Fallback lines, so those names have to agree with the table's keys.
 */
#include "Runtime/Shaders/BuiltinShaders.h"

namespace Shaders
{
namespace
{
// The result carries its own surrounding double quotes, since ShaderLab holds a program as a
// quoted string; a double quote inside either stage would end that string early. The stages share
// one text, and whoever compiles it picks one by defining VERTEX or FRAGMENT.
std::string Glsl(const std::string& vertex, const std::string& fragment)
{
    // GLSL ES gives floats no default precision in the fragment stage, so it is set here, once,
    // for every fragment text. The vertex stage has a default and needs no such line.
    return "\"#ifdef VERTEX\n#version 300 es\n" + vertex + "\n#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n" + fragment +
           "\n#endif\n\"";
}

// Both stages travel in the one "vp" block, so there is no separate fragment program block to keep
// in step.
std::string Program(const std::string& vertex, const std::string& fragment)
{
    return "    Program \"vp\" { SubProgram \"gles3 \" { " + Glsl(vertex, fragment) + " } }\n";
}

// Ambient plus the pass's light; the add pass leaves the ambient to the base pass.
std::string Lighting(bool ambient)
{
    // Declares the light uniforms together with lightFor, so a fragment that includes this text
    // must not declare them again, and can use _LightColor0 and _WorldSpaceLightPos0 after it. A
    // zero normal counts as straight up, and a zero light direction gives no diffuse light; both
    // tests keep normalize away from a zero vector. With n and the light both (0, 1, 0), ndl is 1
    // and the result is the ambient, if asked for, plus the full light colour.
    return std::string("uniform vec4 zavel_AmbientSky;\nuniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n"
                       "vec3 lightFor(vec3 n) {\n"
                       "  n = length(n) > 0.0 ? normalize(n) : vec3(0.0, 1.0, 0.0);\n"
                       "  float ndl = length(_WorldSpaceLightPos0.xyz) > 0.0 ? max(0.0, dot(n, normalize(_WorldSpaceLightPos0.xyz))) : 0.0;\n"
                       "  return ") +
           (ambient ? "zavel_AmbientSky.rgb + " : "") + "_LightColor0.rgb * ndl;\n}\n";
}

// Terrain patches: position, normal, one UV across the whole terrain (the control map's).
const char* kSplatVertex = "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec2 in_TEXCOORD0;\n"
                           "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\n"
                           "out vec2 uv;\nout vec3 worldNormal;\nout vec3 worldPos;\n"
                           "void main() {\n"
                           "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
                           "  uv = in_TEXCOORD0;\n"
                           "  worldNormal = mat3(_Object2World) * in_NORMAL0;\n"
                           "  worldPos = (_Object2World * in_POSITION0).xyz;\n"
                           "}";

// Selects the highlight of a splat shader. SplatFragment and SplatProperties both branch on it,
// and the uniforms the one declares need matching properties from the other.
enum class SplatLook
{
    Diffuse,
    Specular,
    Standard
};

// Four layers weighted by the control map's channels. Each pass carries the albedo already
// weighted, so the add passes sum the next four layers onto the first.
std::string SplatFragment(SplatLook look, bool ambient, bool opaque)
{
    // These inputs must keep the names and types of kSplatVertex's outputs, or the two stages will
    // not link.
    std::string f = "uniform sampler2D _Control;\nin vec2 uv;\nin vec3 worldNormal;\nin vec3 worldPos;\nout vec4 color;\n";
    // Declares the samplers by number, _Splat0 to _Splat3, which the fixed text of main below
    // spells out; changing the count here means changing main too.
    for (int i = 0; i < 4; ++i)
    {
        const std::string d = std::to_string(i);
        f += "uniform sampler2D _Splat" + d + ";\nuniform vec4 _Splat" + d + "_ST;\n";
        if (look == SplatLook::Standard)
            f += "uniform float _Metallic" + d + ";\nuniform float _Smoothness" + d + ";\n";
    }
    // The camera position is needed for the highlight, so the diffuse look goes without it. The
    // two tests exclude each other, which keeps it from being declared twice.
    if (look == SplatLook::Specular)
        f += "uniform vec4 _SpecColor;\nuniform float _Shininess;\nuniform vec4 _WorldSpaceCameraPos;\n";
    if (look == SplatLook::Standard)
        f += "uniform vec4 _WorldSpaceCameraPos;\n";
    // Has to come before main, because GLSL wants a function declared before its use and the
    // highlight code reads the light uniforms declared in it.
    f += Lighting(ambient);
    // The control map is read with the plain terrain UV, the layers with their own tiling: xy
    // scales and zw shifts, so uv 0.5 with _ST (10, 10, 0, 0) samples the layer at 5. The weights
    // are not normalised here. With w = (0.5, 0.5, 0, 0) the albedo is half of layer 0 plus half
    // of layer 1, and a pass whose four weights are zero has a black albedo and adds nothing to
    // the sum.
    f += "void main() {\n"
         "  vec4 w = texture(_Control, uv);\n"
         "  vec4 c0 = texture(_Splat0, uv * _Splat0_ST.xy + _Splat0_ST.zw);\n"
         "  vec4 c1 = texture(_Splat1, uv * _Splat1_ST.xy + _Splat1_ST.zw);\n"
         "  vec4 c2 = texture(_Splat2, uv * _Splat2_ST.xy + _Splat2_ST.zw);\n"
         "  vec4 c3 = texture(_Splat3, uv * _Splat3_ST.xy + _Splat3_ST.zw);\n"
         "  vec3 albedo = w.r * c0.rgb + w.g * c1.rgb + w.b * c2.rgb + w.a * c3.rgb;\n"
         "  vec3 lit = albedo * lightFor(worldNormal);\n";
    if (look != SplatLook::Diffuse)
    {
        // Gloss from the layers' alpha (specular) or their smoothness; a Blinn-Phong highlight.
        f += "  vec3 n = length(worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0, 1.0, 0.0);\n"
             "  vec3 l = length(_WorldSpaceLightPos0.xyz) > 0.0 ? normalize(_WorldSpaceLightPos0.xyz) : n;\n"
             "  vec3 h = normalize(l + normalize(_WorldSpaceCameraPos.xyz - worldPos));\n";
        // Both highlights scale with the weights, so an add pass stays dark where its layers are
        // absent. For Standard that is the work of dot(w, vec4(1.0)): without it the 0.04 base
        // reflectance would be added once per pass even at zero weight. A full metal keeps 4% of
        // its diffuse light and takes the albedo as highlight colour. The exponent grows from 2 at
        // smoothness 0 through 64 at 0.5 to 2048 at 1.
        if (look == SplatLook::Specular)
            f += "  float gloss = w.r * c0.a + w.g * c1.a + w.b * c2.a + w.a * c3.a;\n"
                 "  lit += _LightColor0.rgb * _SpecColor.rgb * pow(max(dot(n, h), 0.0), max(_Shininess, 0.03) * 128.0) * gloss;\n";
        else
            f += "  float metal = dot(w, vec4(_Metallic0, _Metallic1, _Metallic2, _Metallic3));\n"
                 "  float smoothness = dot(w, vec4(_Smoothness0, _Smoothness1, _Smoothness2, _Smoothness3));\n"
                 "  lit = lit * (1.0 - 0.96 * metal);\n"
                 "  vec3 f0 = mix(vec3(0.04), albedo, metal) * dot(w, vec4(1.0));\n"
                 "  lit += _LightColor0.rgb * f0 * pow(max(dot(n, h), 0.0), exp2(10.0 * smoothness + 1.0)) * max(dot(n, l), 0.0);\n";
    }
    // The first pass covers the patch: opaque, so whatever later reads the target's alpha sees
    // ground, not a hole; additive passes leave alpha alone (they add 0).
    f += std::string("  color = vec4(lit, ") + (opaque ? "1.0" : "0.0") + ");\n}";
    return f;
}

// Declares the material side of SplatFragment's uniforms; the two are tied together by name alone.
std::string SplatProperties(SplatLook look, bool firstPass)
{
    std::string p = "Properties {\n  _Control (\"Control (RGBA)\", 2D) = \"red\" {}\n";
    // Runs from layer 3 down to 0, which affects the listing order and not the programs, as those
    // find their uniforms by name.
    for (int i = 3; i >= 0; --i)
    {
        const std::string d = std::to_string(i);
        p += "  _Splat" + d + " (\"Layer " + d + "\", 2D) = \"white\" {}\n";
        p += "  _Normal" + d + " (\"Normal " + d + "\", 2D) = \"bump\" {}\n";
        if (look == SplatLook::Standard)
            p += "  _Metallic" + d + " (\"Metallic " + d + "\", Range(0, 1)) = 0\n  _Smoothness" + d + " (\"Smoothness " + d +
                 "\", Range(0, 1)) = 0\n";
    }
    // The shader multiplies _Shininess by 128, so the default 0.078125 is an exponent of 10. The
    // range's lower end, 0.03, is also the floor the shader applies, which gives 3.84 and keeps
    // the exponent above zero.
    if (look == SplatLook::Specular)
        p += "  _SpecColor (\"Specular Color\", Color) = (0.5, 0.5, 0.5, 1)\n  _Shininess (\"Shininess\", Range(0.03, 1)) = 0.078125\n";
    // The splat programs do not read these two. They carry the same names as the properties of the
    // base map shader, which draws from them.
    if (firstPass)
        p += "  _MainTex (\"BaseMap (RGB)\", 2D) = \"white\" {}\n  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n";
    return p + "}\n";
}

// The first pass writes the first four layers over the patch; each add pass draws after it,
// at equal depth, and adds its four.
std::string SplatShader(const char* name, SplatLook look, bool firstPass, const char* addPass, const char* baseMap)
{
    // Geometry is queue 2000, so the first pass draws at 1900 and the add passes at 1901. The
    // order matters: an additive pass drawn first would be overwritten by the opaque one.
    const char* queue = firstPass ? "Geometry-100" : "Geometry-99";
    std::string s = std::string("Shader \"") + name + "\" {\n" + SplatProperties(look, firstPass) +
                    "SubShader { Tags { \"SplatCount\" = \"4\" \"Queue\" = \"" + queue + "\" \"RenderType\" = \"Opaque\"" +
                    (firstPass ? "" : " \"IgnoreProjector\" = \"True\"") + " }\n";
    // Two kinds of adding meet here. An add-pass shader adds four more layers, and its ForwardBase
    // pass still includes the ambient, because its albedo holds just its own layers' share. It
    // draws the same patch again, so LEqual is needed to pass at equal depth, and both shaders
    // must keep using the same vertex text to arrive at that depth. The alpha is 1 for the first
    // pass alone.
    s += std::string("  Pass { Tags { \"LightMode\" = \"ForwardBase\" }") + (firstPass ? "" : " Blend One One ZWrite Off ZTest LEqual") +
         "\n" + Program(kSplatVertex, SplatFragment(look, true, firstPass)) + "  }\n";
    // ForwardAdd repeats the layers for a further light, hence no ambient: with two further lights
    // it would otherwise be counted three times. Alpha is 0 so that blending One One leaves the
    // target's alpha as it was.
    s += "  Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Blend One One ZWrite Off ZTest LEqual\n" +
         Program(kSplatVertex, SplatFragment(look, false, false)) + "  }\n}\n";
    // A null name leaves its line out, as the add-pass shaders do for both. The names given are
    // keys of the table at the end, so renaming a shader means changing them here as well.
    if (addPass != nullptr)
        s += std::string("Dependency \"AddPassShader\" = \"") + addPass + "\"\n";
    if (baseMap != nullptr)
        s += std::string("Dependency \"BaseMapShader\" = \"") + baseMap + "\"\n";
    // The first pass can fall back to the plain diffuse shader. An add pass must not: that shader
    // is opaque and would cover the layers already drawn.
    return s + (firstPass ? "Fallback \"Legacy Shaders/Diffuse\"\n}\n" : "Fallback Off\n}\n");
}

// Differs from kSplatVertex in applying _MainTex_ST to the UV; the outputs are the same, which
// lets BaseMapShader use the same lighting text.
const char* kMeshVertex = "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec2 in_TEXCOORD0;\n"
                          "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\nuniform vec4 _MainTex_ST;\n"
                          "out vec2 uv;\nout vec3 worldNormal;\nout vec3 worldPos;\n"
                          "void main() {\n"
                          "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
                          "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
                          "  worldNormal = mat3(_Object2World) * in_NORMAL0;\n"
                          "  worldPos = (_Object2World * in_POSITION0).xyz;\n"
                          "}";

// Distant patches draw the splat layers baked into one texture; the specular base keeps gloss
// in its alpha.
std::string BaseMapShader(const char* name, bool specular)
{
    // The inputs match kMeshVertex's outputs, and the light uniforms come from Lighting further
    // down, so they are left out of this list.
    std::string f = "uniform sampler2D _MainTex;\nuniform vec4 _Color;\nin vec2 uv;\nin vec3 worldNormal;\nin vec3 worldPos;\nout vec4 color;\n";
    if (specular)
        f += "uniform vec4 _SpecColor;\nuniform float _Shininess;\nuniform vec4 _WorldSpaceCameraPos;\n";
    // The shader has a single ForwardBase pass, so it takes the ambient and one light.
    f += Lighting(true) + "void main() {\n  vec4 c = texture(_MainTex, uv) * _Color;\n  vec3 lit = c.rgb * lightFor(worldNormal);\n";
    // Gloss is c.a, which is the texture's alpha times _Color's alpha, so a _Color with alpha 0
    // removes the highlight. The exponent formula repeats the one in SplatFragment's specular
    // look; changing one alone would make near and distant patches shine differently.
    if (specular)
        f += "  vec3 n = length(worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0, 1.0, 0.0);\n"
             "  vec3 l = length(_WorldSpaceLightPos0.xyz) > 0.0 ? normalize(_WorldSpaceLightPos0.xyz) : n;\n"
             "  vec3 h = normalize(l + normalize(_WorldSpaceCameraPos.xyz - worldPos));\n"
             "  lit += _LightColor0.rgb * _SpecColor.rgb * pow(max(dot(n, h), 0.0), max(_Shininess, 0.03) * 128.0) * c.a;\n";
    // Writes 1 and not c.a, since that alpha holds gloss and not coverage.
    f += "  color = vec4(lit, 1.0);\n}";
    return std::string("Shader \"") + name + "\" {\nProperties {\n  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
                                             "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n" +
           (specular ? "  _SpecColor (\"Specular Color\", Color) = (0.5, 0.5, 0.5, 1)\n  _Shininess (\"Shininess\", Range(0.03, 1)) = 0.078125\n"
                     : "") +
           "}\nSubShader { Tags { \"RenderType\" = \"Opaque\" } LOD 200\n  Pass { Tags { \"LightMode\" = \"ForwardBase\" }\n" +
           Program(kMeshVertex, f) + "  }\n}\nFallback Off\n}\n";
}

// Near trees: scaled per instance, bent by the wind (vertex colour alpha says how much a vertex
// sways), squashed toward the billboard plane while they cross-fade into their billboards, and
// lit by up to four lights of their layer.
const char* kTreeVertex =
    "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\n"
    "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\nuniform vec4 _MainTex_ST;\n"
    "uniform mat4 _TerrainEngineBendTree;\nuniform vec4 _TreeInstanceColor;\nuniform vec4 _TreeInstanceScale;\n"
    "uniform vec4 _SquashPlaneNormal;\nuniform vec4 _SquashAmount;\nuniform vec4 _Color;\n"
    "uniform vec4 _TerrainTreeLightDirections0;\nuniform vec4 _TerrainTreeLightDirections1;\n"
    "uniform vec4 _TerrainTreeLightDirections2;\nuniform vec4 _TerrainTreeLightDirections3;\n"
    "uniform vec4 _TerrainTreeLightColors0;\nuniform vec4 _TerrainTreeLightColors1;\n"
    "uniform vec4 _TerrainTreeLightColors2;\nuniform vec4 _TerrainTreeLightColors3;\nuniform vec4 zavel_AmbientSky;\n"
    "out vec2 uv;\nout vec4 tint;\n"
    "vec3 treeLight(vec3 n, vec4 d, vec4 c) { return c.rgb * max(0.0, dot(n, length(d.xyz) > 0.0 ? normalize(d.xyz) : n)) * step(0.0001, dot(c.rgb, vec3(1.0))); }\n"
    "void main() {\n"
    "  vec4 scale = _TreeInstanceScale == vec4(0.0) ? vec4(1.0) : _TreeInstanceScale;\n"
    "  vec3 p = in_POSITION0.xyz * scale.xyz;\n"
    "  vec3 bent = (_TerrainEngineBendTree * vec4(p, 0.0)).xyz;\n"
    "  if (_TerrainEngineBendTree != mat4(0.0)) p = mix(p, bent, in_COLOR0.a);\n"
    "  float squash = _SquashAmount.x > 0.0 ? _SquashAmount.x : 1.0;\n"
    "  vec3 planeN = _SquashPlaneNormal.xyz;\n"
    "  vec3 flat_ = p - planeN * (dot(planeN, p) + _SquashPlaneNormal.w);\n"
    "  p = mix(flat_, p, squash);\n"
    "  gl_Position = glstate_matrix_mvp * vec4(p, 1.0);\n"
    "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
    "  vec3 n = normalize(mat3(_Object2World) * (length(in_NORMAL0) > 0.0 ? in_NORMAL0 : vec3(0.0, 1.0, 0.0)));\n"
    "  vec3 light = zavel_AmbientSky.rgb + treeLight(n, _TerrainTreeLightDirections0, _TerrainTreeLightColors0)\n"
    "    + treeLight(n, _TerrainTreeLightDirections1, _TerrainTreeLightColors1)\n"
    "    + treeLight(n, _TerrainTreeLightDirections2, _TerrainTreeLightColors2)\n"
    "    + treeLight(n, _TerrainTreeLightDirections3, _TerrainTreeLightColors3);\n"
    "  vec4 instance = _TreeInstanceColor == vec4(0.0) ? vec4(1.0) : _TreeInstanceColor;\n"
    "  tint = vec4(light, 1.0) * _Color * instance;\n"
    "}";

// The vertex text scales first, then bends, then squashes, so the plane flattens the tree as
// already swayed. A zero scale or instance colour counts as unset and becomes 1. The bend is mixed
// in by vertex colour alpha, so vertices with alpha 0 stay put. A _SquashAmount of 1 leaves the
// shape alone and 0 is read as 1, so full flattening is only approached: with plane normal (0, 0,
// 1), w 0 and amount 0.5, the point (1, 2, 4) becomes (1, 2, 2).
std::string TreeShader(const char* name, bool leaves)
{
    // Light, _Color and instance colour arrive in tint, worked out per vertex, so the fragment
    // just multiplies. Leaves drop texels below _Cutoff and write alpha 1 for the rest, which lets
    // them draw with depth and without sorting.
    const std::string f = std::string("uniform sampler2D _MainTex;\n") + (leaves ? "uniform float _Cutoff;\n" : "") +
                          "in vec2 uv;\nin vec4 tint;\nout vec4 color;\n"
                          "void main() {\n  vec4 c = texture(_MainTex, uv);\n" +
                          (leaves ? "  if (c.a < _Cutoff) discard;\n" : "") + "  color = vec4(c.rgb * tint.rgb, 1.0);\n}";
    // Batching is disabled because it would hand the shader vertices already moved to a common
    // space, while the scaling and bending work around the tree's own origin. Leaves are drawn
    // from both sides. The BillboardShader name is this shader's name plus " rendertex", so every
    // tree shader needs a table entry under that longer name.
    return std::string("Shader \"") + name +
           "\" {\nProperties {\n  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n  _MainTex (\"Main Texture\", 2D) = \"white\" {}\n" +
           (leaves ? "  _Cutoff (\"Alpha cutoff\", Range(0.25, 0.9)) = 0.5\n" : "") +
           "  _BaseLight (\"Base Light\", Range(0, 1)) = 0.35\n  _AO (\"Amb. Occlusion\", Range(0, 10)) = 2.4\n"
           "  _Occlusion (\"Dir Occlusion\", Range(0, 20)) = 7.5\n  _Scale (\"Scale\", Vector) = (1, 1, 1, 1)\n"
           "  _SquashAmount (\"Squash\", Float) = 1\n}\n"
           "SubShader { Tags { \"Queue\" = \"" +
           (leaves ? "AlphaTest" : "Geometry") + "\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"" +
           (leaves ? "TreeTransparentCutout" : "TreeOpaque") + "\" \"DisableBatching\" = \"True\" }\n  Pass {" +
           (leaves ? " Cull Off" : "") + "\n" + Program(kTreeVertex, f) +
           "  }\n}\nDependency \"BillboardShader\" = \"" + name + " rendertex\"\nFallback Off\n}\n";
}

// The tree's image for the imposter's atlas: the prototype mesh unbent and unscaled, its colour
// lit from above and the ambient, with alpha 1 where the tree is (the atlas is cleared to
// transparent, and the billboard shader keeps only the tree).
std::string TreeRenderTexShader(const char* name, bool leaves)
{
    // The light depends on the object-space normal alone: a face looking up gets 0.6 + 0.4 = 1.0,
    // one looking sideways or down gets 0.6. No scene light enters, so the image stays usable when
    // the lights change; the billboard shader multiplies it by the vertex colour later.
    const char* vertex = "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec2 in_TEXCOORD0;\n"
                         "uniform mat4 glstate_matrix_mvp;\nuniform vec4 _MainTex_ST;\nuniform vec4 _Color;\n"
                         "out vec2 uv;\nout vec4 tint;\n"
                         "void main() {\n"
                         "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
                         "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
                         "  vec3 n = length(in_NORMAL0) > 0.0 ? normalize(in_NORMAL0) : vec3(0.0, 1.0, 0.0);\n"
                         "  tint = vec4(_Color.rgb * (0.6 + 0.4 * max(0.0, n.y)), 1.0);\n"
                         "}";
    // A discarded leaf texel leaves the atlas at its cleared alpha 0, which the billboard shader
    // then drops. Without the discard the gaps between leaves would be stored as solid.
    const std::string f = std::string("uniform sampler2D _MainTex;\n") + (leaves ? "uniform float _Cutoff;\n" : "") +
                          "in vec2 uv;\nin vec4 tint;\nout vec4 color;\n"
                          "void main() {\n  vec4 c = texture(_MainTex, uv);\n" +
                          (leaves ? "  if (c.a < _Cutoff) discard;\n" : "") + "  color = vec4(c.rgb * tint.rgb, 1.0);\n}";
    return std::string("Shader \"") + name + "\" {\nProperties {\n  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
                                             "  _MainTex (\"Main Texture\", 2D) = \"white\" {}\n" +
           (leaves ? "  _Cutoff (\"Alpha cutoff\", Range(0.25, 0.9)) = 0.5\n" : "") + "}\n"
           "SubShader { Tags { \"RenderType\" = \"Opaque\" }\n  Pass { Cull Off\n" + Program(vertex, f) + "  }\n}\nFallback Off\n}\n";
}

// Far trees: four vertices at the tree's foot, spread in the shader along the imposter
// camera's right and up (squashed as the view steepens); UV0.x is the prototype's atlas
// column, the sign of UV0.y its top or bottom.
std::string BillboardTreeShader()
{
    // TEXCOORD1 holds the corner's offset: foot (10, 0, 5) with offset (-2, 6), right (1, 0, 0),
    // up (0, 1, 0) and _TreeBillboardCameraPos.w 0 lands at (8, 6, 5). That w shifts the four
    // corners alike along up. A zero right or up vector falls back to the world axis, as the quad
    // would otherwise collapse to a line or a point.
    const char* vertex =
        "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\nin vec2 in_TEXCOORD1;\n"
        "uniform mat4 glstate_matrix_mvp;\nuniform vec4 _TreeBillboardCameraRight;\nuniform vec4 _TreeBillboardCameraUp;\n"
        "uniform vec4 _TreeBillboardCameraPos;\n"
        "out vec2 uv;\nout vec4 tint;\n"
        "void main() {\n"
        "  vec3 up = length(_TreeBillboardCameraUp.xyz) > 0.0 ? _TreeBillboardCameraUp.xyz : vec3(0.0, 1.0, 0.0);\n"
        "  vec3 right = length(_TreeBillboardCameraRight.xyz) > 0.0 ? _TreeBillboardCameraRight.xyz : vec3(1.0, 0.0, 0.0);\n"
        "  vec3 p = in_POSITION0.xyz + right * in_TEXCOORD1.x + up * (in_TEXCOORD1.y + _TreeBillboardCameraPos.w);\n"
        "  gl_Position = glstate_matrix_mvp * vec4(p, 1.0);\n"
        "  uv = vec2(in_TEXCOORD0.x, in_TEXCOORD0.y > 0.0 ? 1.0 : 0.0);\n"
        "  tint = in_COLOR0;\n"
        "}";
    // The atlas holds alpha 1 on the tree and 0 around it, so 0.5 cuts halfway through the
    // filtered edge.
    const char* fragment = "uniform sampler2D _MainTex;\nin vec2 uv;\nin vec4 tint;\nout vec4 color;\n"
                           "void main() {\n  vec4 c = texture(_MainTex, uv);\n  if (c.a < 0.5) discard;\n"
                           "  color = vec4(c.rgb * tint.rgb, 1.0);\n}";
    // Kept fragments are opaque, so depth can be written and billboards hide one another without
    // sorting. Transparent-100 is queue 2900, after solid geometry and before ordinary transparent
    // objects. ColorMask RGB leaves the target's alpha as it was.
    return std::string("Shader \"Hidden/TerrainEngine/BillboardTree\" {\nProperties { _MainTex (\"Base (RGB) Alpha (A)\", 2D) = \"white\" {} }\n"
                       "SubShader { Tags { \"Queue\" = \"Transparent-100\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"TreeBillboard\" }\n"
                       "  Pass { ColorMask RGB Cull Off ZWrite On\n") +
           Program(vertex, fragment) + "  }\n}\nFallback Off\n}\n";
}

// Grass and detail meshes. The wave moves the vertices whose colour alpha is high (the tops of
// grass), tinted toward the waving tint by how far they swing; grass fades out toward the
// detail distance.
const char* kWave =
    "uniform vec4 _WaveAndDistance;\nuniform vec4 _WavingTint;\nuniform vec4 _CameraPosition;\n"
    "vec3 wave(vec3 p, float amount, out vec3 tintOut) {\n"
    "  float phase = sin((p.x + p.z) * 0.35 + _WaveAndDistance.x * _WaveAndDistance.y * 6.0);\n"
    "  float swing = phase * _WaveAndDistance.z * amount * 0.1;\n"
    "  tintOut = mix(vec3(1.0), _WavingTint.rgb, clamp(abs(phase) * amount, 0.0, 1.0));\n"
    "  return p + vec3(swing, 0.0, swing * 0.5);\n"
    "}\n"
    "float fade(vec3 p) {\n"
    "  vec3 d = p - _CameraPosition.xyz;\n"
    "  return _CameraPosition.w > 0.0 ? clamp(2.0 - 2.0 * dot(d, d) * _CameraPosition.w, 0.0, 1.0) : 1.0;\n"
    "}\n";

// Mode 0 is grass turned to the camera, 1 a detail mesh that neither waves nor fades, and 2 grass
// meshes that do both. In the wave, a vertex with alpha 1 at the peak of the sine, with
// _WaveAndDistance.z at 1, moves 0.1 along x and 0.05 along z. The fade is full until squared
// distance times _CameraPosition.w reaches 0.5 and gone at 1: with w 0.0001, full to about 71
// units and gone at 100. A w of zero or less turns fading off.
std::string DetailShader(const char* name, int mode)
{
    // The light is computed in the vertex stage here, so its uniforms are declared in this text
    // and not taken from Lighting. kWave goes before main because main calls its functions.
    std::string vertex = std::string("in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\n") +
                         (mode == 0 ? "in vec2 in_TEXCOORD2;\nuniform vec4 _CameraRight;\nuniform vec4 _CameraUp;\n" : "") +
                         "uniform mat4 glstate_matrix_mvp;\nuniform vec4 zavel_AmbientSky;\nuniform vec4 _WorldSpaceLightPos0;\n"
                         "uniform vec4 _LightColor0;\n" +
                         kWave + "out vec2 uv;\nout vec4 tint;\nvoid main() {\n  vec3 p = in_POSITION0.xyz;\n";
    // Comes before the wave, so the corners are spread out first and the wave and fade see their
    // real places. The height goes along world up and not the camera's up, which keeps the blades
    // upright when the camera looks down.
    if (mode == 0)
        // Billboarded grass: the third UV set holds the corner's offset across and up.
        vertex += "  p += _CameraRight.xyz * in_TEXCOORD2.x + vec3(0.0, 1.0, 0.0) * in_TEXCOORD2.y;\n";
    // waveTint starts at white for the mesh mode, which skips the wave; in the grass modes the
    // call overwrites it. The fade is taken at the swayed position and carried to the fragment in
    // tint.a.
    vertex += std::string("  vec3 waveTint = vec3(1.0);\n") +
              (mode == 1 ? "" : "  p = wave(p, in_COLOR0.a, waveTint);\n") +
              "  gl_Position = glstate_matrix_mvp * vec4(p, 1.0);\n  uv = in_TEXCOORD0;\n"
              "  vec3 n = length(in_NORMAL0) > 0.0 ? normalize(in_NORMAL0) : vec3(0.0, 1.0, 0.0);\n"
              "  float ndl = length(_WorldSpaceLightPos0.xyz) > 0.0 ? max(0.0, dot(n, normalize(_WorldSpaceLightPos0.xyz))) : 0.0;\n"
              "  vec3 light = zavel_AmbientSky.rgb + _LightColor0.rgb * ndl;\n"
              "  tint = vec4(in_COLOR0.rgb * waveTint * light, " +
              (mode == 1 ? "1.0" : "fade(p)") + ");\n}";
    // Grass vanishes by cutting and not by blending, as the pass has no Blend state. The fade
    // lowers the alpha before the test: with _Cutoff 0.5, a texel of alpha 0.8 disappears once the
    // fade drops below 0.625, so blades thin out from their softer edges.
    const std::string fragment = std::string("uniform sampler2D _MainTex;\nuniform float _Cutoff;\nin vec2 uv;\nin vec4 tint;\nout vec4 color;\n"
                                             "void main() {\n  vec4 c = texture(_MainTex, uv);\n") +
                                 (mode == 1 ? "  color = vec4(c.rgb * tint.rgb, 1.0);\n}"
                                            : "  float a = c.a * tint.a;\n  if (a < _Cutoff) discard;\n  color = vec4(c.rgb * tint.rgb, a);\n}");
    // Grass quads are seen from both sides and so are not culled, while the mesh mode keeps the
    // default back-face culling. Geometry+200 places the details after the terrain's queues.
    return std::string("Shader \"") + name +
           "\" {\nProperties {\n  _WavingTint (\"Fade Color\", Color) = (0.7, 0.6, 0.5, 0)\n  _MainTex (\"Base (RGB) Alpha (A)\", 2D) = \"white\" {}\n"
           "  _WaveAndDistance (\"Wave and distance\", Vector) = (12, 3.6, 1, 1)\n  _Cutoff (\"Cutoff\", Float) = 0.5\n}\n"
           "SubShader { Tags { \"Queue\" = \"Geometry+200\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"" +
           (mode == 0 ? "GrassBillboard" : "Grass") + "\" }\n  Pass { Tags { \"LightMode\" = \"ForwardBase\" }" +
           (mode == 1 ? "" : " Cull Off") + "\n" + Program(vertex, fragment) + "  }\n}\nFallback Off\n}\n";
}
} // namespace

// The match is exact, including case and spaces. The returned reference points into static
// storage, so it stays valid after the call and the text is not copied; an unknown name gives an
// empty string, not an error.
const std::string& GetBuiltinTerrainShaderText(const std::string& name)
{
    // The key is a pointer to a string literal and the text is owned by the entry.
    struct Entry
    {
        const char* name;
        std::string text;
    };
    // The texts are built together on the first call, and C++ makes that initialisation happen
    // once even with several threads calling. A new entry states its name twice, as the key and as
    // the builder's argument that ends up in the Shader line, and the two have to agree.
    static const Entry kShaders[] = {
        {"Nature/Terrain/Diffuse", SplatShader("Nature/Terrain/Diffuse", SplatLook::Diffuse, true,
                                                "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", "Legacy Shaders/Diffuse")},
        {"Hidden/TerrainEngine/Splatmap/Diffuse-AddPass",
         SplatShader("Hidden/TerrainEngine/Splatmap/Diffuse-AddPass", SplatLook::Diffuse, false, nullptr, nullptr)},
        {"Nature/Terrain/Specular", SplatShader("Nature/Terrain/Specular", SplatLook::Specular, true,
                                                 "Hidden/TerrainEngine/Splatmap/Specular-AddPass", "Hidden/TerrainEngine/Splatmap/Specular-Base")},
        {"Hidden/TerrainEngine/Splatmap/Specular-AddPass",
         SplatShader("Hidden/TerrainEngine/Splatmap/Specular-AddPass", SplatLook::Specular, false, nullptr, nullptr)},
        {"Hidden/TerrainEngine/Splatmap/Specular-Base", BaseMapShader("Hidden/TerrainEngine/Splatmap/Specular-Base", true)},
        {"Nature/Terrain/Standard", SplatShader("Nature/Terrain/Standard", SplatLook::Standard, true,
                                                 "Hidden/TerrainEngine/Splatmap/Standard-AddPass", "Legacy Shaders/Diffuse")},
        {"Hidden/TerrainEngine/Splatmap/Standard-AddPass",
         SplatShader("Hidden/TerrainEngine/Splatmap/Standard-AddPass", SplatLook::Standard, false, nullptr, nullptr)},
        {"Legacy Shaders/Diffuse", BaseMapShader("Legacy Shaders/Diffuse", false)},
        {"Nature/Soft Occlusion Bark rendertex", TreeRenderTexShader("Nature/Soft Occlusion Bark rendertex", false)},
        {"Nature/Soft Occlusion Leaves rendertex", TreeRenderTexShader("Nature/Soft Occlusion Leaves rendertex", true)},
        {"Nature/Soft Occlusion Bark", TreeShader("Nature/Soft Occlusion Bark", false)},
        {"Nature/Soft Occlusion Leaves", TreeShader("Nature/Soft Occlusion Leaves", true)},
        {"Hidden/TerrainEngine/BillboardTree", BillboardTreeShader()},
        {"Hidden/TerrainEngine/Details/BillboardWavingDoublePass", DetailShader("Hidden/TerrainEngine/Details/BillboardWavingDoublePass", 0)},
        {"Hidden/TerrainEngine/Details/Vertexlit", DetailShader("Hidden/TerrainEngine/Details/Vertexlit", 1)},
        {"Hidden/TerrainEngine/Details/WavingDoublePass", DetailShader("Hidden/TerrainEngine/Details/WavingDoublePass", 2)},
    };
    // Static because a reference to it is returned; a local string would be gone by the time the
    // caller read it.
    static const std::string kNone;
    // Compares characters and not pointers, since name is a std::string. With a table this short a
    // linear search is enough.
    for (const Entry& e : kShaders)
        if (name == e.name)
            return e.text;
    return kNone;
}
} // namespace Shaders
