// The texts the water components and the water shaders share: shader names, global keywords,
// material properties, the material tag, the surface layer and the names of the objects the
// components make. The shaders' own texts (Runtime/Shaders/BuiltinWaterShaders.cpp) use the same
// words; a test checks that each property and keyword here is one the shaders have.
#pragma once

namespace Game::WaterNames
{
// The built-in shaders: the self-contained surface (three modes) and the tiled water.
inline constexpr const char* kSurfaceShader = "Game/Water";
inline constexpr const char* kTilesShader = "Game/Water Tiles";

// The surface's modes, one keyword each.
inline constexpr const char* kSurfaceSimple = "WATER_MODE_SIMPLE";
inline constexpr const char* kSurfaceReflective = "WATER_MODE_REFLECTIVE";
inline constexpr const char* kSurfaceRefractive = "WATER_MODE_REFRACTIVE";
// The tiled water: a reflection or the plain colour, the shore fade on or off, the waves moving
// the vertices or not.
inline constexpr const char* kTilesSimple = "WATER_TILES_SIMPLE";
inline constexpr const char* kTilesReflective = "WATER_TILES_REFLECTIVE";
inline constexpr const char* kEdgeBlendOn = "WATER_EDGE_BLEND_ON";
inline constexpr const char* kEdgeBlendOff = "WATER_EDGE_BLEND_OFF";
inline constexpr const char* kDisplacementOn = "WATER_DISPLACE_ON";
inline constexpr const char* kDisplacementOff = "WATER_DISPLACE_OFF";

// Material properties.
inline constexpr const char* kReflectionTexture = "_ReflectionTex";
inline constexpr const char* kRefractionTexture = "_RefractionTex";
inline constexpr const char* kWaveSpeed = "_WaveSpeed";   // vector: two layers' (x, z) speeds
inline constexpr const char* kWaveSize = "_WaveSize";     // float
inline constexpr const char* kWaveShift = "_WaveShift";   // vector: the layers' scrolled offsets
inline constexpr const char* kWaveSize4 = "_WaveSize4";   // vector: each layer's size
inline constexpr const char* kSunDirection = "_SunDirection"; // vector: the light's forward

// The tag a surface shader's sub-shader names its abilities with, and its two values; any other
// value (or none) draws the simple water.
inline constexpr const char* kModeTag = "WaterKind";
inline constexpr const char* kModeTagRefractive = "refract";
inline constexpr const char* kModeTagReflective = "reflect";

// The layer water lies on: the engine's built-in layer 4. Auxiliary cameras leave it out.
inline constexpr const char* kSurfaceLayer = "Water";
inline constexpr int kSurfaceLayerIndex = 4;

// Names of what the components make.
inline constexpr const char* kTileReflectionCamera = " reflection for ";
inline constexpr const char* kSurfaceReflectionCamera = "Water reflection camera ";
inline constexpr const char* kSurfaceRefractionCamera = "Water refraction camera ";
inline constexpr const char* kCameraFor = " for ";
inline constexpr const char* kSurfaceReflectionTexture = "Water reflection ";
inline constexpr const char* kSurfaceRefractionTexture = "Water refraction ";
} // namespace Game::WaterNames
