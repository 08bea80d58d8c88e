#include "Runtime/Shaders/BuiltinShaders.h"

namespace Shaders
{
namespace
{
// One SubProgram for the OpenGL ES 3 device: vertex and fragment text in one string, selected
// by the device with VERTEX and FRAGMENT.
std::string Glsl(const std::string& vertex, const std::string& fragment, const char* precision = "mediump")
{
    return "\"#ifdef VERTEX\n#version 300 es\n" + vertex + "\n#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision " + precision +
           " float;\n" + fragment + "\n#endif\n\"";
}

const char* kPositionOnly = "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
                            "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";

std::string ErrorShader()
{
    return "Shader \"Hidden/InternalErrorShader\" {\n"
           "SubShader { Pass { ZWrite On Cull Off\n"
           "  Program \"vp\" { SubProgram \"gles3 \" { " +
           Glsl(kPositionOnly, "out vec4 color;\nvoid main() { color = vec4(1.0, 0.0, 1.0, 1.0); }") + " } }\n"
           "} }\nFallback Off\n}\n";
}

std::string ClearShader()
{
    return "Shader \"Hidden/InternalClear\" {\n"
           "Properties { _Color (\"Clear colour\", Color) = (0, 0, 0, 0) }\n"
           "SubShader { Pass { ZTest Always ZWrite Off Cull Off\n"
           "  Program \"vp\" { SubProgram \"gles3 \" { " +
           Glsl("in vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }",
                "uniform vec4 _Color;\nout vec4 color;\nvoid main() { color = _Color; }") +
           " } }\n} }\nFallback Off\n}\n";
}

const char* kLitVertex =
    "in vec4 in_POSITION0;\nin vec3 in_NORMAL0;\nin vec2 in_TEXCOORD0;\n"
    "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\nuniform vec4 _MainTex_ST;\n"
    "out vec2 uv;\nout vec3 worldNormal;\nout vec3 worldPos;\n"
    "void main() {\n"
    "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
    "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
    "  worldNormal = mat3(_Object2World) * in_NORMAL0;\n"
    "  worldPos = (_Object2World * in_POSITION0).xyz;\n"
    "}";

// How much of the light reaches the pixel (1 lit), per shadow keyword. The lighting module sets
// _ShadowMapTexture: for SHADOWS_DEPTH a map of light-space depth, read through zavel_World2Shadow
// (orthographic for the main light, projective for spot lights): with SHADOWS_NATIVE a depth
// texture the sampler compares, otherwise a depth texture read as a value or, on devices without
// depth textures, depth packed into RGBA8 (a depth texture reads (depth, 0, 0, 1), which the
// unpacking leaves as it is), through a highp sampler: at a sampler's default lowp a driver may
// read the depth with less precision than the bias; for SHADOWS_SCREEN the attenuation already
// gathered per screen pixel into red.
// A native map's hard edge is softened where it falls: in a 2x2 block of pixels whose first taps
// differ, each pixel averages its tap with two more half a texel away on the diagonal
// (_ShadowOffsets0 and 3), so the edge no longer steps texel by texel. The rest keep the one tap:
// on a software rasteriser more taps, or the sampler's filtered comparison, cost several percent
// of a frame.
std::string ShadowTerm(const char* keyword)
{
    const std::string k = keyword;
    if (k == "SHADOWS_DEPTH" || k == "SHADOWS_NATIVE")
    {
        const bool native = k == "SHADOWS_NATIVE";
        return std::string(native ? "uniform highp sampler2DShadow _ShadowMapTexture;\n" : "uniform highp sampler2D _ShadowMapTexture;\n") +
               "uniform mat4 zavel_World2Shadow;\nuniform vec4 _LightShadowData;\n" +
               std::string(native ? "uniform vec4 _ShadowOffsets0;\nuniform vec4 _ShadowOffsets3;\n" : "") +
               "float shadowTerm() {\n"
               "  vec4 s = zavel_World2Shadow * vec4(worldPos, 1.0);\n"
               "  if (s.w <= 0.0) return 1.0;\n"
               "  vec3 p = s.xyz / s.w;\n"
               "  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z >= 1.0) return 1.0;\n"
               // Spot maps keep depth non-linear, crowded toward 1: a smaller bias there.
               "  float bias = abs(s.w - 1.0) < 0.00001 ? 0.01 : 0.002;\n" +
               (native ? "  float z = p.z - bias;\n"
                         "  float lit = texture(_ShadowMapTexture, vec3(p.xy, z));\n"
                         // Taken before the branch: derivatives need every pixel of the block.
                         "  float edge = fwidth(lit);\n"
                         "  if (edge > 0.0)\n"
                         "    lit = (lit + textureLod(_ShadowMapTexture, vec3(p.xy + _ShadowOffsets0.xy, z), 0.0) +\n"
                         "           textureLod(_ShadowMapTexture, vec3(p.xy + _ShadowOffsets3.xy, z), 0.0)) / 3.0;\n"
                         "  return max(lit, _LightShadowData.x);\n"
                       : "  float stored = dot(texture(_ShadowMapTexture, p.xy), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));\n"
                         "  return max(p.z <= stored + bias ? 1.0 : 0.0, _LightShadowData.x);\n") +
               "}\n";
    }
    if (k == "SHADOWS_SCREEN")
        return "uniform sampler2D _ShadowMapTexture;\n"
               "float shadowTerm() { return texture(_ShadowMapTexture, gl_FragCoord.xy / vec2(textureSize(_ShadowMapTexture, 0))).r; }\n";
    return "float shadowTerm() { return 1.0; }\n";
}

std::string LitFragment(bool base, const char* shadowKeyword)
{
    std::string f = "uniform sampler2D _MainTex;\nuniform vec4 _Color;\nuniform vec4 zavel_AmbientSky;\n"
                    "uniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n"
                    "in vec2 uv;\nin vec3 worldNormal;\nin vec3 worldPos;\nout vec4 color;\n";
    f += ShadowTerm(shadowKeyword);
    f += "void main() {\n"
         "  vec4 albedo = texture(_MainTex, uv) * _Color;\n"
         "  vec3 n = length(worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0, 0.0, 1.0);\n"
         "  float ndl = length(_WorldSpaceLightPos0.xyz) > 0.0 ? max(0.0, dot(n, normalize(_WorldSpaceLightPos0.xyz))) : 0.0;\n"
         "  vec3 light = _LightColor0.rgb * ndl * shadowTerm();\n";
    f += base ? "  color = vec4(albedo.rgb * (zavel_AmbientSky.rgb + light), albedo.a);\n}"
              : "  color = vec4(albedo.rgb * light, 0.0);\n}";
    return f;
}

// One program block: the plain variant and one per shadow keyword set (a native map comes with
// SHADOWS_DEPTH and SHADOWS_NATIVE).
std::string LitPrograms(bool base)
{
    std::string out = "    Program \"vp\" {\n      SubProgram \"gles3 \" { " + Glsl(kLitVertex, LitFragment(base, ""), "highp") + " }\n";
    for (const char* keyword : {"SHADOWS_DEPTH", "SHADOWS_SCREEN"})
        out += std::string("      SubProgram \"gles3 \" { Keywords { \"") + keyword + "\" } " +
               Glsl(kLitVertex, LitFragment(base, keyword), "highp") + " }\n";
    out += "      SubProgram \"gles3 \" { Keywords { \"SHADOWS_DEPTH\" \"SHADOWS_NATIVE\" } " +
           Glsl(kLitVertex, LitFragment(base, "SHADOWS_NATIVE"), "highp") + " }\n";
    return out + "    }\n";
}

// Depth packed into RGBA8, most significant in red, for maps kept in colour; a depth map keeps the
// depth itself and drops the colour.
const char* kPackedDepthFragment =
    "out vec4 color;\n"
    "void main() {\n"
    "  vec4 e = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * gl_FragCoord.z);\n"
    "  color = e - e.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);\n"
    "}";

std::string StandardShader()
{
    return "Shader \"Standard\" {\n"
           "Properties {\n"
           "  _Color (\"Color\", Color) = (1, 1, 1, 1)\n"
           "  _MainTex (\"Albedo\", 2D) = \"white\" {}\n"
           "}\n"
           "SubShader { Tags { \"RenderType\" = \"Opaque\" \"Queue\" = \"Geometry\" } LOD 300\n"
           "  Pass { Name \"FORWARD\" Tags { \"LightMode\" = \"ForwardBase\" }\n" + LitPrograms(true) +
           "  }\n"
           "  Pass { Name \"FORWARD_DELTA\" Tags { \"LightMode\" = \"ForwardAdd\" } Blend One One ZWrite Off ZTest LEqual\n" +
           LitPrograms(false) +
           "  }\n"
           "  Pass { Name \"SHADOWCASTER\" Tags { \"LightMode\" = \"ShadowCaster\" }\n"
           "    Program \"vp\" { SubProgram \"gles3 \" { " + Glsl(kPositionOnly, kPackedDepthFragment, "highp") + " } }\n"
           "  }\n"
           "}\nFallback \"Hidden/InternalErrorShader\"\n}\n";
}

// Sky shaders draw around the camera behind everything else (the camera's sky step draws them).
// Tint (0.5 grey leaves the picture as it is) and exposure scale the colour; the rotation turns
// the sky about the vertical axis, in degrees.
const char* kSkyProperties =
    "  _Tint (\"Tint Color\", Color) = (0.5, 0.5, 0.5, 0.5)\n"
    "  _Exposure (\"Exposure\", Range(0, 8)) = 1.0\n"
    "  _Rotation (\"Rotation\", Range(0, 360)) = 0\n";
const char* kSkyState = "Tags { \"Queue\" = \"Background\" \"RenderType\" = \"Background\" \"PreviewType\" = \"Skybox\" }\n"
                        "  Cull Off ZWrite Off\n";

std::string SkyVertex(int directionComponents)
{
    const std::string type = directionComponents == 3 ? "vec3" : "vec2";
    return "in vec4 in_POSITION0;\nin " + type + " in_TEXCOORD0;\nuniform mat4 glstate_matrix_mvp;\nuniform float _Rotation;\n"
           "out " + type + " sky;\n"
           "void main() {\n"
           "  float a = radians(_Rotation), c = cos(a), s = sin(a);\n"
           "  vec4 p = vec4(c * in_POSITION0.x + s * in_POSITION0.z, in_POSITION0.y, -s * in_POSITION0.x + c * in_POSITION0.z, in_POSITION0.w);\n"
           "  gl_Position = glstate_matrix_mvp * p;\n"
           "  sky = in_TEXCOORD0;\n"
           "}";
}

// Six 2D textures, one per cube face, drawn by the six passes in the sky cube's face order.
std::string SixSidedSkyShader()
{
    static const char* const kFaces[6][2] = {{"_FrontTex", "Front [+Z]"}, {"_BackTex", "Back [-Z]"}, {"_LeftTex", "Left [+X]"},
                                             {"_RightTex", "Right [-X]"}, {"_UpTex", "Up [+Y]"},      {"_DownTex", "Down [-Y]"}};
    std::string text = std::string("Shader \"Skybox/6 Sided\" {\nProperties {\n") + kSkyProperties;
    for (const auto& face : kFaces)
        text += std::string("  ") + face[0] + " (\"" + face[1] + "\", 2D) = \"grey\" {}\n";
    text += std::string("}\nSubShader { ") + kSkyState;
    for (const auto& face : kFaces)
        text += "  Pass { Program \"vp\" { SubProgram \"gles3 \" { " +
                Glsl(SkyVertex(2),
                     std::string("uniform sampler2D ") + face[0] + ";\nuniform vec4 _Tint;\nuniform float _Exposure;\nin vec2 sky;\nout vec4 color;\n"
                     "void main() { color = vec4(texture(" + face[0] + ", sky).rgb * _Tint.rgb * 2.0 * _Exposure, 1.0); }") +
                " } } }\n";
    return text + "}\nFallback Off\n}\n";
}

// One cube map sampled by direction, over the sky sphere.
std::string CubemapSkyShader()
{
    return std::string("Shader \"Skybox/Cubemap\" {\nProperties {\n") + kSkyProperties +
           "  _Tex (\"Cubemap\", Cube) = \"grey\" {}\n}\nSubShader { " + kSkyState +
           "  Pass { Program \"vp\" { SubProgram \"gles3 \" { " +
           Glsl(SkyVertex(3), "uniform samplerCube _Tex;\nuniform vec4 _Tint;\nuniform float _Exposure;\nin vec3 sky;\nout vec4 color;\n"
                              "void main() { color = vec4(texture(_Tex, sky).rgb * _Tint.rgb * 2.0 * _Exposure, 1.0); }") +
           " } } }\n}\nFallback Off\n}\n";
}

// A sky with no textures: the tinted sky above, brightening toward the horizon as the air
// thickens, the ground colour below, and the sun's disc in the sun light's direction and colour.
std::string ProceduralSkyShader()
{
    const char* fragment =
        "uniform vec4 _SkyTint;\nuniform vec4 _GroundColor;\nuniform float _Exposure;\nuniform float _SunSize;\n"
        "uniform float _AtmosphereThickness;\nuniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n"
        "in vec3 sky;\nout vec4 color;\n"
        "void main() {\n"
        "  vec3 d = length(sky) > 0.0 ? normalize(sky) : vec3(0.0, 1.0, 0.0);\n"
        "  vec3 zenith = vec3(0.25, 0.45, 0.9) * _SkyTint.rgb * 2.0;\n"
        "  float haze = clamp(pow(1.0 - max(d.y, 0.0), 6.0) * 0.5 * _AtmosphereThickness, 0.0, 1.0);\n"
        "  vec3 above = mix(zenith, vec3(0.9, 0.9, 0.95), haze);\n"
        "  vec3 c = mix(above, _GroundColor.rgb, smoothstep(0.0, 0.05, -d.y));\n"
        "  vec3 l = length(_WorldSpaceLightPos0.xyz) > 0.0 ? normalize(_WorldSpaceLightPos0.xyz) : vec3(0.0, 0.0, -1.0);\n"
        "  float size = max(_SunSize, 0.0001);\n"
        "  float sun = smoothstep(cos(size), cos(size * 0.8), dot(d, l)) * step(-0.05, d.y);\n"
        "  color = vec4((c + _LightColor0.rgb * sun * 4.0) * _Exposure, 1.0);\n"
        "}";
    return std::string("Shader \"Skybox/Procedural\" {\nProperties {\n"
                       "  _SunSize (\"Sun Size\", Range(0, 1)) = 0.04\n"
                       "  _AtmosphereThickness (\"Atmosphere Thickness\", Range(0, 5)) = 1.0\n"
                       "  _SkyTint (\"Sky Tint\", Color) = (0.5, 0.5, 0.5, 1)\n"
                       "  _GroundColor (\"Ground\", Color) = (0.369, 0.349, 0.341, 1)\n"
                       "  _Exposure (\"Exposure\", Range(0, 8)) = 1.3\n"
                       "}\nSubShader { ") + kSkyState +
           "  Pass { Program \"vp\" { SubProgram \"gles3 \" { " + Glsl(SkyVertex(3), fragment, "highp") + " } } }\n}\nFallback Off\n}\n";
}

std::string BlitCopyShader()
{
    return "Shader \"Hidden/BlitCopy\" {\n"
           "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
           "SubShader { Pass { ZTest Always Cull Off ZWrite Off\n"
           "  Program \"vp\" { SubProgram \"gles3 \" { " +
           Glsl("in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nuniform mat4 glstate_matrix_mvp;\nout vec2 uv;\n"
                "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; uv = in_TEXCOORD0; }",
                "uniform sampler2D _MainTex;\nin vec2 uv;\nout vec4 color;\nvoid main() { color = texture(_MainTex, uv); }") +
           " } }\n} }\nFallback Off\n}\n";
}

// The UI's default shader: vertex colour times the texture and the tint, with the stencil and
// colour-mask states the UI's masks set through material properties. UI_ALPHACLIP drops nearly
// transparent pixels so a mask's shape, not its rectangle, reaches the stencil.
std::string UIDefaultShader()
{
    const char* vertex = "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\n"
                         "uniform mat4 glstate_matrix_mvp;\nuniform vec4 _MainTex_ST;\nuniform vec4 _Color;\n"
                         "out vec4 c;\nout vec2 uv;\nout vec2 canvasPos;\n"
                         "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0 * _Color;\n"
                         "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw; canvasPos = in_POSITION0.xy; }";
    // Alpha-only textures (font glyphs) read as white through _TextureSampleAdd; a rect mask's
    // clip rectangle (canvas space) comes with _UseClipRect and _ClipRect from the canvas.
    const std::string body = "uniform sampler2D _MainTex;\nuniform vec4 _TextureSampleAdd;\nuniform float _UseClipRect;\n"
                             "uniform vec4 _ClipRect;\nin vec4 c;\nin vec2 uv;\nin vec2 canvasPos;\nout vec4 color;\n"
                             "void main() { color = (texture(_MainTex, uv) + _TextureSampleAdd) * c;\n"
                             "  if (_UseClipRect > 0.5 && (canvasPos.x < _ClipRect.x || canvasPos.y < _ClipRect.y || canvasPos.x >= _ClipRect.z ||"
                             " canvasPos.y >= _ClipRect.w)) discard;";
    return "Shader \"UI/Default\" {\n"
           "Properties {\n"
           "  _MainTex (\"Sprite Texture\", 2D) = \"white\" {}\n"
           "  _Color (\"Tint\", Color) = (1, 1, 1, 1)\n"
           "  _StencilComp (\"Stencil Comparison\", Float) = 8\n"
           "  _Stencil (\"Stencil ID\", Float) = 0\n"
           "  _StencilOp (\"Stencil Operation\", Float) = 0\n"
           "  _StencilWriteMask (\"Stencil Write Mask\", Float) = 255\n"
           "  _StencilReadMask (\"Stencil Read Mask\", Float) = 255\n"
           "  _ColorMask (\"Color Mask\", Float) = 15\n"
           "  _UseUIAlphaClip (\"Use Alpha Clip\", Float) = 0\n"
           "}\n"
           "SubShader { Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
           "  Stencil { Ref [_Stencil] Comp [_StencilComp] Pass [_StencilOp] ReadMask [_StencilReadMask] WriteMask [_StencilWriteMask] }\n"
           "  Cull Off Lighting Off ZWrite Off ZTest [zavel_GUIZTestMode] Blend SrcAlpha OneMinusSrcAlpha ColorMask [_ColorMask]\n"
           "  Pass {\n"
           "    Program \"vp\" {\n"
           "      SubProgram \"gles3 \" { " +
           Glsl(vertex, body + " }") + " }\n"
           "      SubProgram \"gles3 \" { Keywords { \"UI_ALPHACLIP\" } " +
           Glsl(vertex, body + " if (color.a < 0.001) discard; }") + " }\n"
           "    }\n"
           "  }\n"
           "}\nFallback Off\n}\n";
}

// The sprite renderers' default shader: vertex colour times the texture and the tint, blended,
// both faces, no depth writes.
std::string SpritesDefaultShader()
{
    return "Shader \"Sprites/Default\" {\n"
           "Properties {\n"
           "  _MainTex (\"Sprite Texture\", 2D) = \"white\" {}\n"
           "  _Color (\"Tint\", Color) = (1, 1, 1, 1)\n"
           "}\n"
           "SubShader { Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
           "  Cull Off Lighting Off ZWrite Off Blend One OneMinusSrcAlpha\n"
           "  Pass {\n"
           "    Program \"vp\" { SubProgram \"gles3 \" { " +
           Glsl("in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\nuniform mat4 glstate_matrix_mvp;\nuniform vec4 _Color;\n"
                "out vec4 c;\nout vec2 uv;\n"
                "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0 * _Color; uv = in_TEXCOORD0; }",
                "uniform sampler2D _MainTex;\nin vec4 c;\nin vec2 uv;\nout vec4 color;\n"
                "void main() { color = texture(_MainTex, uv) * c; color.rgb *= color.a; }") +
           " } }\n"
           "  }\n"
           "}\nFallback Off\n}\n";
}
} // namespace

const std::string& GetBuiltinShaderText(const std::string& name)
{
    static const std::string kError = ErrorShader(), kClear = ClearShader(), kStandard = StandardShader(),
                             kBlit = BlitCopyShader(), kSixSided = SixSidedSkyShader(), kCubemap = CubemapSkyShader(),
                             kProcedural = ProceduralSkyShader(), kUIDefault = UIDefaultShader(),
                             kSpritesDefault = SpritesDefaultShader(), kNone;
    if (name == "Internal-ErrorShader.shader")
        return kError;
    if (name == "Internal-Clear.shader")
        return kClear;
    if (name == "Standard")
        return kStandard;
    if (name == "Hidden/BlitCopy")
        return kBlit;
    if (name == "Skybox/6 Sided")
        return kSixSided;
    if (name == "Skybox/Cubemap")
        return kCubemap;
    if (name == "Skybox/Procedural")
        return kProcedural;
    if (name == "UI/Default")
        return kUIDefault;
    if (name == "Sprites/Default")
        return kSpritesDefault;
    if (const std::string& terrain = GetBuiltinTerrainShaderText(name); !terrain.empty())
        return terrain;
    if (const std::string& water = GetBuiltinWaterShaderText(name); !water.empty())
        return water;
    return GetBuiltinGUIShaderText(name);
}
} // namespace Shaders
