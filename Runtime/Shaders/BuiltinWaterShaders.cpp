// The game's water shaders. Global keywords pick the variant each water component asks for, the
// level of detail picks the sub-shader, and the waves are two layers of ripples whose place the
// components scroll through material properties. Reflection and refraction textures hold what
// auxiliary cameras saw through the same screen, so they are read at the pixel's screen place,
// bent a little by the waves' slope.
#include "Runtime/Shaders/BuiltinShaders.h"

#include <initializer_list>

namespace Shaders
{
namespace
{
// Joins the two stages into one quoted string, each behind its own guard, so one text serves both
// compiles. The fragment stage sets a float precision because GLSL ES gives it no default, while
// the vertex stage has one. Nothing is escaped, so neither source may contain a double quote.
std::string Glsl(const std::string& vertex, const std::string& fragment)
{
    return "\"#ifdef VERTEX\n#version 300 es\n" + vertex + "\n#endif\n#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\n" + fragment +
           "\n#endif\n\"";
}

// Writes one variant. The keywords are quoted and joined by single spaces, so A and B become
// Keywords { "A" "B" }. An empty list drops the whole Keywords clause, which is how TilesShader
// gets its variant without keywords.
std::string SubProgram(std::initializer_list<const char*> keywords, const std::string& vertex, const std::string& fragment)
{
    std::string k;
    for (const char* keyword : keywords)
        k += std::string(k.empty() ? "" : " ") + "\"" + keyword + "\"";
    return "      SubProgram \"gles3 \" { " + (k.empty() ? std::string() : "Keywords { " + k + " } ") + Glsl(vertex, fragment) + " }\n";
}

// The slope of two layers of ripples, one turn per unit of each layer's coordinates, as a normal
// of the flat water (y up) tipped by it.
const char* kWaveNormal = "vec3 waveNormal(vec2 a, vec2 b) {\n"
                          "  a *= 6.2831853; b *= 6.2831853;\n"
                          "  vec2 s = vec2(cos(a.x) * sin(a.y), sin(a.x) * cos(a.y)) + 0.6 * vec2(cos(b.x) * sin(b.y), sin(b.x) * cos(b.y));\n"
                          "  return normalize(vec3(0.18 * s.x, 1.0, 0.18 * s.y));\n"
                          "}\n";

// ---- The surface: simple, reflective, refractive ---------------------------------------------
const char* kSurfaceVertex = "in vec4 in_POSITION0;\n"
                             "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\nuniform vec4 _WorldSpaceCameraPos;\n"
                             "uniform vec4 _WaveSize4;\nuniform vec4 _WaveShift;\n"
                             "out vec4 waves;\nout vec3 toEye;\nout vec4 clip;\n"
                             "void main() {\n"
                             "  gl_Position = glstate_matrix_mvp * in_POSITION0;\n"
                             "  vec3 world = (_Object2World * in_POSITION0).xyz;\n"
                             "  waves = world.xzxz * _WaveSize4 + _WaveShift;\n"
                             "  toEye = _WorldSpaceCameraPos.xyz - world;\n"
                             "  clip = gl_Position;\n"
                             "}";

// Each look stands for one keyword and one way of computing the colour. A new value needs its own
// case in SurfaceFragment, or color is never written, and its own test in SurfacePrograms, or it
// is given the refractive keyword.
enum class SurfaceLook
{
    Simple,
    Reflective,
    Refractive
};

// The declarations are shared by all looks, and a look simply leaves alone the uniforms it does
// not need. The three inputs must match the outputs of kSurfaceVertex in name and type, or the
// program does not link.
std::string SurfaceFragment(SurfaceLook look)
{
    std::string f = "uniform vec4 _DeepColor;\nuniform vec4 _HorizonColor;\nuniform vec4 _RefractionTint;\n"
                    "uniform float _ReflectionBend;\nuniform float _RefractionBend;\n"
                    "uniform sampler2D _ReflectionTex;\nuniform sampler2D _RefractionTex;\n"
                    "in vec4 waves;\nin vec3 toEye;\nin vec4 clip;\nout vec4 color;\n";
    // GLSL needs a function declared before its use, so this goes ahead of main.
    f += kWaveNormal;
    // facing is 1 when the eye looks straight at the ripple and 0 at a grazing angle or from
    // behind. The division by w is done per pixel, because a quotient taken per vertex would
    // interpolate wrongly under perspective. With clip.xy = (2, -1) and w = 4 the quotient is
    // (0.5, -0.25) and screen is (0.75, 0.375).
    f += "void main() {\n"
         "  vec3 n = waveNormal(waves.xy, waves.zw);\n"
         "  float facing = clamp(dot(normalize(toEye), n), 0.0, 1.0);\n"
         "  vec2 screen = clip.xy / clip.w * 0.5 + 0.5;\n";
    switch (look)
    {
        // Reads no texture: the horizon colour at grazing angles turns into the deep colour head
        // on, and the small slope term keeps the ripples visible.
        case SurfaceLook::Simple:
            f += "  color = vec4(mix(_HorizonColor.rgb, _DeepColor.rgb, facing) + 0.04 * (n.x + n.z), 1.0);\n";
            break;
        // The deep colour gets at most half the weight, so some reflection stays even when looking
        // straight down. The steepest ripple has a slope of 0.18 * 1.6 = 0.288, which makes n.x
        // about 0.277, so a bend of 0.3 shifts the lookup by about 0.008 of the screen.
        case SurfaceLook::Reflective:
            f += "  vec3 mirrored = texture(_ReflectionTex, screen + n.xz * _ReflectionBend * 0.1).rgb;\n"
                 "  color = vec4(mix(mirrored, _DeepColor.rgb, 0.5 * facing), 1.0);\n";
            break;
        // The refraction is shifted the opposite way to the reflection. The tint is applied before
        // the mix, so it colours only what is seen through the water: head on that is the whole
        // colour, at grazing angles none of it.
        case SurfaceLook::Refractive:
            f += "  vec3 mirrored = texture(_ReflectionTex, screen + n.xz * _ReflectionBend * 0.1).rgb;\n"
                 "  vec3 below = texture(_RefractionTex, screen - n.xz * _RefractionBend * 0.1).rgb * _RefractionTint.rgb;\n"
                 "  color = vec4(mix(mirrored, below, facing), 1.0);\n";
            break;
    }
    return f + "}";
}

std::string SurfacePrograms(std::initializer_list<SurfaceLook> looks)
{
    std::string p = "    Program \"vp\" {\n";
    for (SurfaceLook look : looks)
    {
        // The last branch takes whatever is neither simple nor reflective.
        const char* keyword = look == SurfaceLook::Simple       ? "WATER_MODE_SIMPLE"
                              : look == SurfaceLook::Reflective ? "WATER_MODE_REFLECTIVE"
                                                                : "WATER_MODE_REFRACTIVE";
        p += SubProgram({keyword}, kSurfaceVertex, SurfaceFragment(look));
    }
    return p + "    }\n";
}

// The "WaterKind" tag says what a sub-shader can draw; the component lowers its mode to it.
std::string SurfaceShader()
{
    // The programs read _WaveSize4 and _WaveShift, not _WaveSize or _WaveSpeed, so the latter two
    // have no effect on the picture by themselves. A layer repeats every 1 / size world units: 0.2
    // gives 5 units, 0.08 gives 12.5.
    const std::string properties = "Properties {\n"
                                   "  _WaveSize (\"Wave size\", Range(0.02, 1)) = 0.2\n"
                                   "  _WaveSpeed (\"Wave speed (two layers, x and z)\", Vector) = (9, 5, -7, -3)\n"
                                   "  _WaveShift (\"Wave shift\", Vector) = (0, 0, 0, 0)\n"
                                   "  _WaveSize4 (\"Wave size per layer\", Vector) = (0.2, 0.2, 0.08, 0.09)\n"
                                   "  _ReflectionBend (\"Reflection bend\", Range(0, 1.5)) = 0.3\n"
                                   "  _RefractionBend (\"Refraction bend\", Range(0, 1.5)) = 0.3\n"
                                   "  _RefractionTint (\"Refraction tint\", Color) = (0.55, 0.8, 0.85, 1)\n"
                                   "  _DeepColor (\"Deep colour\", Color) = (0.07, 0.26, 0.4, 1)\n"
                                   "  _HorizonColor (\"Horizon colour\", Color) = (0.42, 0.6, 0.72, 1)\n"
                                   "  _ReflectionTex (\"Reflection\", 2D) = \"white\" {}\n"
                                   "  _RefractionTex (\"Refraction\", 2D) = \"white\" {}\n"
                                   "}\n";
    // Begins in the middle of a Tags block and closes it, so that each sub-shader can put its own
    // WaterKind tag, or none, in front. The queue places the water after ordinary opaque geometry
    // and before transparent objects.
    const char* state = " \"RenderType\" = \"Opaque\" \"Queue\" = \"Geometry+10\" }\n";
    // Sub-shaders stand in falling level of detail because the first one within the limit is
    // taken: a limit of 250 skips 300 and uses 200. Each step down drops the most demanding look,
    // and the last one carries no WaterKind tag.
    return "Shader \"Game/Water\" {\n" + properties +
           "SubShader { Tags { \"WaterKind\" = \"refract\"" + state + "  LOD 300\n  Pass {\n" +
           SurfacePrograms({SurfaceLook::Simple, SurfaceLook::Reflective, SurfaceLook::Refractive}) + "  }\n}\n" +
           "SubShader { Tags { \"WaterKind\" = \"reflect\"" + state + "  LOD 200\n  Pass {\n" +
           SurfacePrograms({SurfaceLook::Simple, SurfaceLook::Reflective}) + "  }\n}\n" +
           "SubShader { Tags {" + state + "  LOD 100\n  Pass {\n" + SurfacePrograms({SurfaceLook::Simple}) + "  }\n}\n" +
           "Fallback Off\n}\n";
}

// ---- The tiles: reflection, shore blend, displaced waves -------------------------------------
struct TileLook
{
    // With all three flags left false the struct describes plain opaque water, which the lowest
    // tile sub-shader relies on.
    bool reflective = false;
    // Makes the fragment stage read the depth texture and write an alpha below 1 near the shore,
    // so it has a visible effect only in a pass that blends.
    bool edgeBlend = false;
    // Changes the vertex stage only; TileFragment does not look at it.
    bool displaced = false;
};

// Displacement lifts the vertices by the first wave layer, read in the world (the pieces share
// their edges, so the surface stays whole).
std::string TileVertex(bool displaced)
{
    // Both layers come from the single _WaveSize, the second at 0.45 of it so that the two do not
    // repeat together. At 0.15 the first repeats about every 6.7 world units and the second about
    // every 14.8.
    std::string v = "in vec4 in_POSITION0;\n"
                    "uniform mat4 glstate_matrix_mvp;\nuniform mat4 _Object2World;\nuniform vec4 _WorldSpaceCameraPos;\n"
                    "uniform float _WaveSize;\nuniform vec4 _WaveShift;\nuniform float _WaveHeight;\n"
                    "out vec4 waves;\nout vec3 toEye;\nout vec4 clip;\n"
                    "void main() {\n"
                    "  vec4 p = in_POSITION0;\n"
                    "  vec3 world = (_Object2World * p).xyz;\n"
                    "  waves = vec4(world.xz * _WaveSize + _WaveShift.xy, world.xz * (_WaveSize * 0.45) + _WaveShift.zw);\n";
    // The wave coordinates are already computed from the unlifted position, since the lift depends
    // on them. The lift is added in object space, so the object's scale applies to it, and world
    // is then computed again so that toEye starts from the moved surface.
    if (displaced)
        v += "  p.y += _WaveHeight * sin(6.2831853 * waves.x) * sin(6.2831853 * waves.y);\n"
             "  world = (_Object2World * p).xyz;\n";
    return v + "  gl_Position = glstate_matrix_mvp * p;\n"
               "  toEye = _WorldSpaceCameraPos.xyz - world;\n"
               "  clip = gl_Position;\n"
               "}";
}

// The shore blend fades the water where the scene behind it (the camera's depth texture) comes
// within the fade distance of the surface.
std::string TileFragment(const TileLook& look)
{
    std::string f = "uniform vec4 _BaseColor;\nuniform vec4 _ReflectionTint;\nuniform vec4 _SpecularColor;\nuniform vec4 _SunDirection;\n"
                    "uniform float _ReflectionBend;\nuniform float _ShoreFade;\nuniform sampler2D _ReflectionTex;\n"
                    "in vec4 waves;\nin vec3 toEye;\nin vec4 clip;\nout vec4 color;\n";
    // This condition must stay paired with the later one that uses these uniforms.
    if (look.edgeBlend)
        // Samplers default to low precision: the depth needs all its bits.
        f += "uniform highp sampler2D _CameraDepthTexture;\nuniform vec4 _ZBufferParams;\nuniform vec4 _ScreenParams;\n";
    f += kWaveNormal;
    // l points towards the light, hence the minus sign. A zero _SunDirection cannot be normalized,
    // so it is replaced by straight up. The max keeps the base of pow from going negative, where
    // the result is undefined. The exponent makes a tight spot: a cosine of 0.99 leaves about
    // 0.16, and 0.95 almost nothing.
    f += "void main() {\n"
         "  vec3 n = waveNormal(waves.xy, waves.zw);\n"
         "  vec3 v = normalize(toEye);\n"
         "  float facing = clamp(dot(v, n), 0.0, 1.0);\n"
         "  vec3 l = length(_SunDirection.xyz) > 0.0 ? -normalize(_SunDirection.xyz) : vec3(0.0, 1.0, 0.0);\n"
         "  float highlight = pow(max(dot(n, normalize(l + v)), 0.0), 180.0);\n";
    // Both branches must declare c, which the lines after them use. The reflection keeps at least
    // 45 percent of the weight. Without it, a brighter base colour capped at 1 stands in at
    // grazing angles: a blue of 0.44 becomes 0.704.
    if (look.reflective)
        f += "  vec2 screen = clip.xy / clip.w * 0.5 + 0.5;\n"
             "  vec3 mirrored = texture(_ReflectionTex, screen + n.xz * _ReflectionBend * 0.1).rgb * _ReflectionTint.rgb;\n"
             "  vec3 c = mix(mirrored, _BaseColor.rgb, 0.55 * facing);\n";
    else
        f += "  vec3 c = mix(min(_BaseColor.rgb * 1.6, vec3(1.0)), _BaseColor.rgb, facing);\n";
    f += "  c += highlight * _SpecularColor.rgb;\n";
    // The depth sample is turned into a distance from the eye so it can be compared with clip.w,
    // the surface's own distance under a perspective projection. With the scene at 10.6, the water
    // at 10 and a fade of 1.5, alpha is 0.6 / 1.5 = 0.4. The lower bound on the fade avoids a
    // division by zero.
    if (look.edgeBlend)
        f += "  float sceneDepth = 1.0 / (_ZBufferParams.z * texture(_CameraDepthTexture, gl_FragCoord.xy / _ScreenParams.xy).r + "
             "_ZBufferParams.w);\n"
             "  color = vec4(c, clamp((sceneDepth - clip.w) / max(_ShoreFade, 0.001), 0.0, 1.0));\n";
    else
        f += "  color = vec4(c, 1.0);\n";
    return f + "}";
}

// The keyword-less family member comes first, so a scene that switches nothing draws the plain
// colour, no shore blend and still vertices.
std::string TilePrograms(bool withDisplacement, bool withEdgeBlend)
{
    std::string p = "    Program \"vp\" {\n";
    // All counters start at 0 and reflective is the outermost, which puts the simple, unblended,
    // still variant first. With both options on this writes 8 variants, with edge blend alone 4.
    for (int reflective = 0; reflective < 2; ++reflective)
        for (int edge = 0; edge < (withEdgeBlend ? 2 : 1); ++edge)
            for (int displaced = 0; displaced < (withDisplacement ? 2 : 1); ++displaced)
            {
                const TileLook look{reflective != 0, edge != 0, displaced != 0};
                const char* surface = reflective ? "WATER_TILES_REFLECTIVE" : "WATER_TILES_SIMPLE";
                const char* blend = edge ? "WATER_EDGE_BLEND_ON" : "WATER_EDGE_BLEND_OFF";
                const char* moved = displaced ? "WATER_DISPLACE_ON" : "WATER_DISPLACE_OFF";
                // Keywords are listed only for the choices this sub-shader offers. The off states
                // are named too, so each offered choice contributes exactly one keyword to every
                // variant.
                if (withDisplacement)
                    p += SubProgram({surface, blend, moved}, TileVertex(look.displaced), TileFragment(look));
                else if (withEdgeBlend)
                    p += SubProgram({surface, blend}, TileVertex(false), TileFragment(look));
                else
                    p += SubProgram({surface}, TileVertex(false), TileFragment(look));
            }
    return p + "    }\n";
}

// Level of detail 500: everything; 300: no displacement; 200: the plain colour, opaque.
std::string TilesShader()
{
    // Unlike the surface shader, the tiles take one _WaveSize and derive both layers from it.
    // _WaveSpeed is not read by the programs. _SunDirection is the way the light travels, so a
    // negative y shines down.
    const std::string properties = "Properties {\n"
                                   "  _BaseColor (\"Water colour\", Color) = (0.1, 0.3, 0.44, 1)\n"
                                   "  _ReflectionTint (\"Reflection tint\", Color) = (0.85, 0.92, 0.97, 1)\n"
                                   "  _SpecularColor (\"Highlight\", Color) = (1, 0.96, 0.86, 1)\n"
                                   "  _SunDirection (\"Light direction\", Vector) = (0.3, -0.8, 0.5, 0)\n"
                                   "  _WaveSpeed (\"Wave speed (two layers, x and z)\", Vector) = (3, 2, -2, 1)\n"
                                   "  _WaveSize (\"Wave size\", Range(0.02, 1)) = 0.15\n"
                                   "  _WaveShift (\"Wave shift\", Vector) = (0, 0, 0, 0)\n"
                                   "  _WaveHeight (\"Wave height\", Range(0, 2)) = 0.25\n"
                                   "  _ReflectionBend (\"Reflection bend\", Range(0, 1.5)) = 0.25\n"
                                   "  _ShoreFade (\"Shore fade distance\", Float) = 1.5\n"
                                   "  _ReflectionTex (\"Reflection\", 2D) = \"black\" {}\n"
                                   "}\n";
    // A complete Tags block, unlike the surface shader's state string. The queue comes after
    // opaque geometry, so the scene is already in the target when the water blends over it, and
    // just ahead of ordinary transparent objects. Depth is not written, so the faded shore does
    // not hide what is drawn later.
    const char* blended = "Tags { \"WaterKind\" = \"reflect\" \"RenderType\" = \"Transparent\" \"Queue\" = \"Transparent-10\" }\n"
                          "  ZWrite Off Blend SrcAlpha OneMinusSrcAlpha\n";
    // A limit of 400 skips the displaced set and takes 300. The last sub-shader has one program
    // without keywords, so the keyword state cannot change its look, and it needs no blending
    // because its alpha is 1.
    return "Shader \"Game/Water Tiles\" {\n" + properties + "SubShader { " + blended + "  LOD 500\n  Pass {\n" + TilePrograms(true, true) +
           "  }\n}\n" + "SubShader { " + blended + "  LOD 300\n  Pass {\n" + TilePrograms(false, true) + "  }\n}\n" +
           "SubShader { Tags { \"RenderType\" = \"Opaque\" \"Queue\" = \"Geometry+10\" }\n  LOD 200\n  Pass {\n" + "    Program \"vp\" {\n" +
           SubProgram({}, TileVertex(false), TileFragment(TileLook{})) + "    }\n  }\n}\n" + "Fallback Off\n}\n";
}
} // namespace

const std::string& GetBuiltinWaterShaderText(const std::string& name)
{
    // The texts are built once, on the first call, and later calls return references to the same
    // strings, so callers may hold on to them until static destruction.
    static const std::string kSurface = SurfaceShader(), kTiles = TilesShader(), kNone;
    // The names compared here must match those in the Shader headers of the texts.
    if (name == "Game/Water")
        return kSurface;
    if (name == "Game/Water Tiles")
        return kTiles;
    // An unknown name yields an empty string, which callers can test for.
    return kNone;
}
} // namespace Shaders
