// The sky the real-time GI solver lights the scene with: a small cube of linear colours made
// from the render settings' ambient mode (three colours for the gradient, one for a flat sky).
// Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Math/Color.h"

class Material;
class RenderSettings;

constexpr int kGIEnvironmentResolution = 8;

// Fills `buffer` with 6 faces (+X, -X, +Y, -Y, +Z, -Z) of resolution x resolution RGBA floats.
// Skybox with a sky material: the sky drawn into each face (CaptureSkyboxEnvironment).
// Gradient: +Y the sky, -Y the ground, the sides the equator colour, each x the ambient
// intensity through 8 bits per channel; any other mode the sky colour x intensity everywhere.
// False without settings, or when the sky cannot be drawn.
bool CaptureEnvironment(const RenderSettings* settings, int resolution, std::vector<float>& buffer);
// The sky material drawn around the origin face by face into a half-float render texture (8-bit
// where the device has none) and read back, each face converted with the intensity. False
// without a device that can render into a texture, or when a face cannot be read.
bool CaptureSkyboxEnvironment(Material& sky, int resolution, float intensity, std::vector<float>& buffer);
// One face from an 8-bit RGBA image: each colour channel c becomes linear(intensity x c / 255),
// alpha 1.
void ConvertEnvironmentFace(const uint8_t* rgba, int face, int resolution, float intensity, std::vector<float>& buffer);
// One face from a float RGBA image: each colour channel v becomes linear(intensity x v), in
// linear colour space linear(intensity x sRGB(v)); alpha 1.
void ConvertEnvironmentFace(const float* rgba, int face, int resolution, float intensity, bool linearColorSpace,
                            std::vector<float>& buffer);

// Changes whenever the sky the solver would see changes: (0, 0) for an ambient intensity of 0
// or below; in skybox mode with a sky material its values, the sun's direction (a procedural
// sky draws the sun) and the intensity; in gradient mode the three linear colours; otherwise the
// linear sky colour (left out when black); always the colour space. Null settings give (0, 0).
Hash128 ComputeEnvironmentHash(const RenderSettings* settings, bool linearColorSpace);
// The skybox part of that hash: the sky material's GI hash chained with the quantised direction
// of the sun (the sun light's (0, 0, -1) turned by its transform, else (0, 0, -1)); the lighting
// hash adds the colour space and the ambient intensity.
Hash128 ComputeSkyboxMaterialHash(const RenderSettings* settings, const Material& sky);
Hash128 ComputeSkyboxLightingHash(const RenderSettings* settings, const Material& sky, bool linearColorSpace);

// The active scene's ambient colours times the ambient intensity: all four channels as they are,
// or (the Linear forms) rgb converted from sRGB to linear and alpha only multiplied. Black
// (all 0) without render settings.
ColorRGBAf GetAmbientSkyColor();
ColorRGBAf GetAmbientEquatorColor();
ColorRGBAf GetAmbientGroundColor();
ColorRGBAf GetAmbientSkyColorLinear();
ColorRGBAf GetAmbientEquatorColorLinear();
ColorRGBAf GetAmbientGroundColorLinear();
