#include "Runtime/Shaders/BuiltinShaders.h"

namespace Shaders
{
namespace
{
// One SubProgram for the OpenGL ES 3 device: vertex and fragment text in one string, selected
// by the device with VERTEX and FRAGMENT.
std::string Glsl(const char* vertex, const char* fragment)
{
    return std::string("\"#ifdef VERTEX\n#version 300 es\n") + vertex + "\n#endif\n#ifdef FRAGMENT\n#version 300 es\n"
           "precision mediump float;\n" + fragment + "\n#endif\n\"";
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
    "out vec2 uv;\nout vec3 worldNormal;\n"
    "void main() {\n"
    "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
    "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
    "  worldNormal = mat3(_Object2World) * in_NORMAL0;\n"
    "}";

std::string StandardShader()
{
    const char* base =
        "uniform sampler2D _MainTex;\nuniform vec4 _Color;\nuniform vec4 zavel_AmbientSky;\n"
        "uniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n"
        "in vec2 uv;\nin vec3 worldNormal;\nout vec4 color;\n"
        "void main() {\n"
        "  vec4 albedo = texture(_MainTex, uv) * _Color;\n"
        "  vec3 n = length(worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0, 0.0, 1.0);\n"
        "  float ndl = length(_WorldSpaceLightPos0.xyz) > 0.0 ? max(0.0, dot(n, normalize(_WorldSpaceLightPos0.xyz))) : 0.0;\n"
        "  color = vec4(albedo.rgb * (zavel_AmbientSky.rgb + _LightColor0.rgb * ndl), albedo.a);\n"
        "}";
    const char* add =
        "uniform sampler2D _MainTex;\nuniform vec4 _Color;\n"
        "uniform vec4 _WorldSpaceLightPos0;\nuniform vec4 _LightColor0;\n"
        "in vec2 uv;\nin vec3 worldNormal;\nout vec4 color;\n"
        "void main() {\n"
        "  vec4 albedo = texture(_MainTex, uv) * _Color;\n"
        "  vec3 n = length(worldNormal) > 0.0 ? normalize(worldNormal) : vec3(0.0, 0.0, 1.0);\n"
        "  float ndl = length(_WorldSpaceLightPos0.xyz) > 0.0 ? max(0.0, dot(n, normalize(_WorldSpaceLightPos0.xyz))) : 0.0;\n"
        "  color = vec4(albedo.rgb * _LightColor0.rgb * ndl, 0.0);\n"
        "}";
    return "Shader \"Standard\" {\n"
           "Properties {\n"
           "  _Color (\"Color\", Color) = (1, 1, 1, 1)\n"
           "  _MainTex (\"Albedo\", 2D) = \"white\" {}\n"
           "}\n"
           "SubShader { Tags { \"RenderType\" = \"Opaque\" \"Queue\" = \"Geometry\" } LOD 300\n"
           "  Pass { Name \"FORWARD\" Tags { \"LightMode\" = \"ForwardBase\" }\n"
           "    Program \"vp\" { SubProgram \"gles3 \" { " + Glsl(kLitVertex, base) + " } }\n"
           "  }\n"
           "  Pass { Name \"FORWARD_DELTA\" Tags { \"LightMode\" = \"ForwardAdd\" } Blend One One ZWrite Off ZTest LEqual\n"
           "    Program \"vp\" { SubProgram \"gles3 \" { " + Glsl(kLitVertex, add) + " } }\n"
           "  }\n"
           "}\nFallback \"Hidden/InternalErrorShader\"\n}\n";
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
} // namespace

const std::string& GetBuiltinShaderText(const std::string& name)
{
    static const std::string kError = ErrorShader(), kClear = ClearShader(), kStandard = StandardShader(),
                             kBlit = BlitCopyShader(), kNone;
    if (name == "Internal-ErrorShader.shader")
        return kError;
    if (name == "Internal-Clear.shader")
        return kClear;
    if (name == "Standard")
        return kStandard;
    if (name == "Hidden/BlitCopy")
        return kBlit;
    return kNone;
}
} // namespace Shaders
