// Lens flares: textured quads drawn in screen space along the line from a light's screen position
// through the screen centre, faded in and out by an occlusion test. Lights add and update flare
// records; camera rendering calls RenderFlares for a camera with a flare layer. The visibility
// test and the quad generation run as jobs; results do not depend on the worker count.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Material;

struct FlareElement
{
    int32_t imageIndex = 0;
    float position = 0.0f;  // 0 at the light, 1 at the screen centre
    float size = 10.0f;
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    bool useLightColor = true;
    bool rotate = false;
    bool zoom = true;
    bool fade = true;
};

// The asset a light's flare refers to (no stored class exists for it here).
struct FlareAsset
{
    std::vector<FlareElement> elements;
    int32_t textureInstanceID = 0;
    int32_t textureLayout = 0;
    bool useFog = true;
};

// What the camera hands to the flare renderer.
struct FlareCameraView
{
    const void* camera = nullptr;
    Vector3f position;
    Matrix4x4f worldToCamera;
    Matrix4x4f worldToClip;  // projection x world-to-camera
    float nearClip = 0.3f;
    float farClip = 1000.0f;
};

// One quad corner as drawn: position, 8-bit colour, texture coordinate (24 bytes).
struct FlareVertex
{
    Vector3f position;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(FlareVertex) == 24, "vertex layout of the flare quads");

// Occlusion ray; installed by the physics module (none: nothing occludes).
typedef bool (*FlareRaycast)(const Vector3f& origin, const Vector3f& direction, uint32_t layerMask, float maxDistance);
void SetFlareRaycast(FlareRaycast raycast);

class FlareManager
{
public:
    static const int kElementsPerBlock = 64;

    struct Flare
    {
        ColorRGBAf color;
        Vector3f position;
        std::shared_ptr<const FlareAsset> asset;
        uint32_t layers = 0xFFFFFFFFu;
        uint32_t ignoreLayers = 0xFFFFFFFFu;
        float brightness = 0.0f;
        float fadeSpeed = 3.0f;
        bool directional = false;
        bool inUse = true;
    };

    ~FlareManager();
    int AddFlare();
    void UpdateFlare(int handle, std::shared_ptr<const FlareAsset> asset, const Vector3f& positionOrDirection, bool directional,
                     const ColorRGBAf& color, uint32_t layers, uint32_t ignoreLayers, float brightness, float fadeSpeed);
    void DeleteFlare(int handle);
    void AddCamera(const void* camera);
    void RemoveCamera(const void* camera);
    bool HasCamera(const void* camera) const { return m_Brightness.count(camera) != 0; }

    // The fade step: brightness of every flare for the camera moves towards its visibility.
    void UpdateVisibility(const FlareCameraView& view, float deltaTime);
    // Generates the quads of the visible flares (view space) in draw order, split by texture.
    struct DrawRun
    {
        int32_t textureInstanceID;
        size_t firstVertex, vertexCount;
    };
    void GenerateQuads(const FlareCameraView& view, std::vector<FlareVertex>& vertices, std::vector<DrawRun>& runs) const;
    // Visibility, then drawing with the flare material for the camera (nothing without the
    // material, its shader or the camera's flare layer). Returns the number of quads drawn.
    int RenderFlares(const FlareCameraView& view, float deltaTime);

    float GetBrightness(const void* camera, int handle) const;
    const Flare& GetFlare(int handle) const { return m_Flares[size_t(handle)]; }
    size_t GetFlareCount() const { return m_Flares.size(); }

private:
    std::map<const void*, std::vector<float>> m_Brightness;
    std::vector<Flare> m_Flares;
    int32_t m_MaterialID = 0;
};

FlareManager& GetFlareManager();
// Fog factor the flares use (installed by the render settings' owner; none: no fog).
typedef float (*FlareFogFactor)(float viewDepth);
void SetFlareFogFactor(FlareFogFactor fog);
// One element's four vertices, exposed for tests.
void GenerateFlareElementQuad(const FlareElement& element, float brightness, const ColorRGBAf& recordColor, int layout,
                              const Vector3f& viewPosition, float halfTexelX, float halfTexelY, bool linear, FlareVertex out[4]);
uint32_t PackColor32(const ColorRGBAf& color, bool linear);
