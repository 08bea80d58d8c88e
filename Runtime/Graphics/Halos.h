// Halos: soft glow sprites around lights, drawn once per camera render when the forward loop
// reaches render queue 3000, all visible halos in one triangle-strip draw. Lights add, update and
// remove records from their halo set-up. Main thread; vertices are written by jobs.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

struct HaloVertex
{
    Vector3f position;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(HaloVertex) == 24, "vertex layout of the halo strip");

class HaloManager
{
public:
    static const int kVerticesPerHalo = 21;
    static const int kHalosPerBlock = 64;

    struct Halo
    {
        Vector3f position;
        Vector3f viewPosition;
        uint32_t color;  // r in the lowest byte
        float size;
        int32_t handle;
        int32_t layers;
    };

    int AddHalo();
    void UpdateHalo(int handle, const Vector3f& position, uint32_t color, int layers, float size);
    void RemoveHalo(int handle);
    const std::vector<Halo>& GetHalos() const { return m_Halos; }

    // The strip of the halos the camera sees (one degenerate-joined strip).
    void GenerateStrip(const Matrix4x4f& worldToCamera, uint32_t cullingMask, bool linear, std::vector<HaloVertex>& out);
    // Draws them with the halo material; nothing with a replacement shader or without the
    // "Hidden/Internal-Halo" shader. Returns the vertex count drawn.
    int Render(const Matrix4x4f& worldToCamera, uint32_t cullingMask, bool hasReplacementShader);
    // Destroys the halo material made by the first render (tests; the next render makes it again).
    static void ReleaseMaterial();

private:
    // The halos in front of the camera (at least one radius) on a layer it sees, in order; their
    // view positions are taken as well.
    void CollectVisible(const Matrix4x4f& worldToCamera, uint32_t cullingMask, std::vector<Halo>& drawn);

    std::vector<Halo> m_Halos;
};

HaloManager& GetHaloManager();
// The channels of the halo strip's vertices: position, colour, one texture coordinate.
uint32_t HaloVertexChannelMask();
// One halo's 21 vertices (exposed for tests).
void GenerateHaloVertices(const Vector3f& viewPosition, float size, uint32_t color, bool linear, HaloVertex out[21]);
