// Drawing into the faces and mip levels of cube render textures with full-screen quads: blending
// two cube maps into a third, and building a blurred mip chain (what reflection probes sample
// for rough surfaces). Uses the hidden shaders "Hidden/CubeBlend", "Hidden/CubeBlur" and
// "Hidden/CubeCopy", each made once into a hidden material. Main thread only.
#pragma once

#include "Runtime/Math/Vector3.h"

class GfxDevice;
class Material;
class RenderTexture;
class Texture;

// What the face draws of one filter call share: the material and its pass to draw with (values
// for each draw are set on the material) and the device.
struct CubeFaceBlitter
{
    explicit CubeFaceBlitter(GfxDevice& d) : device(&d) {}
    // A different material starts again at its pass 0.
    void SetMaterial(Material& m)
    {
        if (material != &m)
        {
            material = &m;
            pass = 0;
        }
    }
    Material* material = nullptr;
    int pass = 0;
    GfxDevice* device = nullptr;
};

// The cube direction at a quad corner (0,0), (1,0), (1,1), (0,1) of a face (0-5).
Vector3f CubeFaceCorner(int face, int corner);
// Draws one face quad of the destination's mip with the blitter's material and pass.
void DrawCubeFace(GfxDevice& device, CubeFaceBlitter& blitter, RenderTexture* destination, int mip, int face, float depth);
// Blends a and b into the destination by factor (clamped to 0..1); false without the shader.
bool CubeBlend(Texture* a, Texture* b, RenderTexture* destination, float factor);
// Builds the blurred mip chain; -1 for a missing texture or shader, else 1 when the whole chain
// was blurred and bit 5 of the face mask is set, else 0. Returns the number of faces drawn in
// facesDrawn when given.
int CubeBlur(RenderTexture* source, RenderTexture* destination, int flags, int faceMask, int firstMip, int lastMip, bool finalPass,
             int* facesDrawn = nullptr);
// The cached material: 0 blend, 1 blur, 2 copy; null without its shader.
Material* GetCubeFilterMaterial(int which);
// Forgets (and destroys) the cached materials.
void ReleaseCubeFilterMaterials();
