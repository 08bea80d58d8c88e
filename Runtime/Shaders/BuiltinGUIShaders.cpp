// The immediate-mode GUI's shaders. Every GUI draw is in GUI coordinates (the projection maps
// them to the target) and multiplies its alpha by the clip texture, sampled through
// "_GUIClipTextureMatrix" at the GUI position (text is moved there by the view matrix): outside
// the clip rectangle the texture is transparent.
#include "Runtime/Shaders/BuiltinShaders.h"

namespace Shaders
{
namespace
{
std::string GUIProgram(const std::string& fragment)
{
    return "\"#ifdef VERTEX\n#version 300 es\n"
           "in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\n"
           "uniform mat4 glstate_matrix_mvp;\nuniform mat4 glstate_matrix_modelview0;\nuniform mat4 _GUIClipTextureMatrix;\n"
           "uniform vec4 _MainTex_ST;\n"
           "out vec4 tint;\nout vec2 uv;\nout vec2 clipUV;\n"
           "void main() {\n"
           "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
           "  tint = in_COLOR0;\n"
           "  uv = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
           "  clipUV = (_GUIClipTextureMatrix * (glstate_matrix_modelview0 * vec4(in_POSITION0.xy, 0.0, 1.0))).xy;\n"
           "}\n#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\n"
           "uniform sampler2D _MainTex;\nuniform sampler2D _GUIClipTexture;\nuniform vec4 _Color;\n"
           "in vec4 tint;\nin vec2 uv;\nin vec2 clipUV;\nout vec4 color;\n" +
           fragment + "\n#endif\n\"";
}

const char* kGUIState = "Tags { \"ForceSupported\" = \"True\" } Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off ZWrite Off "
                        "ZTest Always\n";

std::string GUIShader(const char* name, const char* properties, const std::string& fragment)
{
    return std::string("Shader \"") + name + "\" {\nProperties { " + properties + " }\nSubShader { Pass { " + kGUIState +
           "  Program \"vp\" { SubProgram \"gles3 \" { " + GUIProgram(fragment) + " } }\n} }\nFallback Off\n}\n";
}

// Textures and rectangles: the texture tinted by the vertex colour.
std::string TextureClipShader()
{
    return GUIShader("Hidden/Internal-GUITextureClip", "_MainTex (\"Texture\", 2D) = \"white\" {}",
                     "void main() {\n  color = texture(_MainTex, uv) * tint;\n"
                     "  color.a *= texture(_GUIClipTexture, clipUV).a;\n}");
}

// Text: the font texture's alpha shapes the glyphs, coloured by the vertex colour (the style's
// text colour, or a rich-text colour tag's).
std::string TextureClipTextShader()
{
    return GUIShader("Hidden/Internal-GUITextureClipText",
                     "_MainTex (\"Texture\", 2D) = \"white\" {} _Color (\"Text Color\", Color) = (1, 1, 1, 1)",
                     "void main() {\n  color = vec4(tint.rgb, tint.a * texture(_MainTex, uv).a);\n"
                     "  color.a *= texture(_GUIClipTexture, clipUV).a;\n}");
}

// The screen-space texture drawing outside the clip stack.
std::string TextureShader()
{
    return GUIShader("Hidden/Internal-GUITexture", "_MainTex (\"Texture\", 2D) = \"white\" {}",
                     "void main() { color = texture(_MainTex, uv) * tint; }");
}

std::string TextureBlitShader()
{
    return GUIShader("Hidden/Internal-GUITextureBlit", "_MainTex (\"Texture\", 2D) = \"white\" {} _Color (\"Tint\", Color) = (1, 1, 1, 1)",
                     "void main() { color = texture(_MainTex, uv) * tint * _Color; }");
}
} // namespace

const std::string& GetBuiltinGUIShaderText(const std::string& name)
{
    static const std::string kClip = TextureClipShader(), kClipText = TextureClipTextShader(), kTexture = TextureShader(),
                             kBlit = TextureBlitShader(), kNone;
    if (name == "Internal-GUITextureClip.shader")
        return kClip;
    if (name == "Internal-GUITextureClipText.shader")
        return kClipText;
    if (name == "Internal-GUITexture.shader")
        return kTexture;
    if (name == "Internal-GUITextureBlit.shader")
        return kBlit;
    return kNone;
}
} // namespace Shaders
