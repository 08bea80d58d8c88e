// The tiled water: pieces (`WaterPatch`) under a parent that carries the quality settings
// (`WaterQuality`), the planar reflection (`SurfaceReflection`) and the light direction
// (`WaterLightDirection`). Each piece tells the parent when a camera is about to draw it; the
// reflection is rendered once per camera and frame however many pieces are in view. Also the
// global displacement switch, the marker that carries no behaviour and a snapshot of a mesh's
// vertices and normals.
#pragma once

#include "Game/World/WaterNames.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::Ref;

// Moves the vertices with the waves (on while enabled) or not, for every water shader at once.
struct WaterDisplacementSwitch : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WaterDisplacementSwitch);
    void Start() { ApplyState(); }
    void OnEnable() { ApplyState(); }
    void OnDisable() { ApplyState(); }
    void ApplyState();
};

// Marks an object as water for other components; no behaviour of its own.
struct WaterMarker : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WaterMarker);
};

// A mesh's vertices and normals as they were when the snapshot was made.
struct MeshSnapshot : System::Object
{
    VANTIX_OBJECT(MeshSnapshot);
    VANTIX_FIELD(Ref<ZavelEngine::Mesh>, mesh);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, vertices);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, normals);

    // Takes copies of the mesh's arrays; a null mesh raises ArgumentNullException.
    static Ref<MeshSnapshot> Create(Ref<ZavelEngine::Mesh> mesh);
    // Writes both arrays back into the mesh (nothing when it is gone).
    void Restore();
};

// The quality of the tiled water: the shader's level of detail and the shore blend, which reads
// the camera's depth texture.
struct WaterQuality : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WaterQuality);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, sharedMaterial);
    VANTIX_FIELD(int32_t, waterQuality) = 2; // 0 low, 1 medium, 2 high
    VANTIX_FIELD(bool, edgeBlend) = true;

    static constexpr int32_t kDepthFlag = 1; // the camera's depth texture mode bit

    void Update();
    void UpdateShader();
    // A piece is about to be drawn by the camera: it renders the depth the shore blend reads.
    void OnTileRendered(Ref<ZavelEngine::Transform> tile, Ref<ZavelEngine::Camera> camera);
    // The maximum level of detail of a quality level.
    static int32_t LevelOfDetail(int32_t quality);
};

// The planar reflection of the tiled water: one reflection camera renders the mirrored scene
// into a texture of half the source camera's size, which the shared material shows.
struct SurfaceReflection : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SurfaceReflection);
    VANTIX_FIELD(int32_t, reflectionMask) = 0;
    VANTIX_FIELD(bool, reflectSkybox) = false;
    VANTIX_FIELD(ZavelEngine::Color, clearColor) = ZavelEngine::Color(0.5f, 0.5f, 0.5f, 1.0f);
    VANTIX_FIELD(Vantix::StringRef, reflectionSampler) = Vantix::Str(WaterNames::kReflectionTexture);
    VANTIX_FIELD(float, clipPlaneOffset) = 0.07f;
    VANTIX_FIELD(ZavelEngine::Vector3, oldPosition, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ZavelEngine::Camera>, reflectionCamera, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, sharedMaterial, Vantix::kFieldPrivate);
    // Camera -> rendered this frame; made on first use, emptied once a frame.
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<ZavelEngine::Camera>, bool>), renderedCameras, Vantix::kFieldPrivate);

    void Start();
    void OnEnable() { UseReflectiveKeywords(); }
    void OnDisable() { UseSimpleKeywords(); }
    void LateUpdate() { ClearRendered(); }

    void UseReflectiveKeywords();
    void UseSimpleKeywords();
    void ClearRendered();
    // A piece is about to be drawn by the camera: the reflection for that camera (once a frame),
    // shown by the shared material.
    void OnTileRendered(Ref<ZavelEngine::Transform> tile, Ref<ZavelEngine::Camera> camera);

    Ref<ZavelEngine::Camera> CreateReflectionCamera(Ref<ZavelEngine::Camera> camera);
    void RenderForCamera(Ref<ZavelEngine::Camera> camera);
    void RenderReflectionFor(Ref<ZavelEngine::Camera> camera, Ref<ZavelEngine::Camera> reflectCamera);
    Ref<ZavelEngine::Camera> get_reflectionCamera() const { return reflectionCamera; }

private:
    void SetStandardCameraParameters(Ref<ZavelEngine::Camera> camera, int32_t mask);
    static void ResetCameraSettings(Ref<ZavelEngine::Camera> camera);
    Ref<ZavelEngine::RenderTexture> CreateTextureFor(Ref<ZavelEngine::Camera> camera);
    int32_t MaskWithoutSurface(int32_t mask);
};

// Points the tiled water's highlight along a light.
struct WaterLightDirection : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WaterLightDirection);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, lightTransform);
    VANTIX_FIELD(Ref<WaterQuality>, quality, Vantix::kFieldPrivate);
    void Start();
    void Update();
};

// One piece of the tiled water: forwards the camera that is about to draw it to the reflection
// and quality of its parent (or of its own object when it has no parent).
struct WaterPatch : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WaterPatch);
    VANTIX_FIELD(Ref<SurfaceReflection>, reflection, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<WaterQuality>, quality, Vantix::kFieldPrivate);
    void Start();
    void OnWillRenderObject();
};
} // namespace Game
