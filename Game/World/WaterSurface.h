// A self-contained water surface: the plain colour, or a reflection (and a refraction) of the
// scene rendered for each camera that draws it by auxiliary cameras into render textures, clipped
// at the water's plane; its waves scroll through material properties. Also the plain scroller of
// another water's waves.
#pragma once

#include "Game/World/WaterNames.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::Ref;

enum class WaterMode : int32_t
{
    Simple = 0,
    Reflective = 1,
    Refractive = 2,
};

struct WaterSurface : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WaterSurface);
    using CameraMap = Vantix::DictionaryRef<Ref<ZavelEngine::Camera>, Ref<ZavelEngine::Camera>>;

    VANTIX_FIELD(WaterMode, waterMode) = WaterMode::Refractive;
    VANTIX_FIELD(bool, disablePixelLights) = true;
    VANTIX_FIELD(int32_t, textureSize) = 256;
    VANTIX_FIELD(float, clipPlaneOffset) = 0.07f;
    VANTIX_FIELD(int32_t, reflectLayers) = -1;
    VANTIX_FIELD(int32_t, refractLayers) = -1;
    VANTIX_FIELD(CameraMap, reflectionCameras, Vantix::kFieldPrivate);
    VANTIX_FIELD(CameraMap, refractionCameras, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ZavelEngine::RenderTexture>, reflectionTexture, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ZavelEngine::RenderTexture>, refractionTexture, Vantix::kFieldPrivate);
    VANTIX_FIELD(WaterMode, hardwareWaterSupport, Vantix::kFieldPrivate) = WaterMode::Refractive;
    VANTIX_FIELD(int32_t, oldReflectionTextureSize, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, oldRefractionTextureSize, Vantix::kFieldPrivate) = 0;

    // Set while any water surface renders its auxiliary cameras: a surface those cameras see is
    // drawn as it stands, not processed again (static storage).
    static bool& InsideWaterRendering();

    void OnWillRenderObject();
    void Update();
    void OnDisable();

    // Each layer's size from the material's wave size, and where the layers have moved after
    // that many seconds of the level: the whole turns dropped (each component in [-0.5, 0.5]).
    static ZavelEngine::Vector4 WaveSize4(float waveSize);
    static ZavelEngine::Vector4 WaveShift(ZavelEngine::Vector4 speed, ZavelEngine::Vector4 size4, double seconds);

    // The mode drawn: the requested one, lowered to what the device and the material support.
    WaterMode GetWaterMode() const { return hardwareWaterSupport < waterMode ? hardwareWaterSupport : waterMode; }
    WaterMode FindHardwareSupport();
    void CreateWaterObjects(Ref<ZavelEngine::Camera> camera, Ref<ZavelEngine::Camera>& reflectionCamera,
                            Ref<ZavelEngine::Camera>& refractionCamera);
    // The source camera's clearing, planes and projection settings onto an auxiliary camera.
    static void CopyCameraSettings(Ref<ZavelEngine::Camera> source, Ref<ZavelEngine::Camera> destination);

    CameraMap get_reflectionCameras() const { return reflectionCameras; }
    CameraMap get_refractionCameras() const { return refractionCameras; }
    Ref<ZavelEngine::RenderTexture> get_reflectionTexture() const { return reflectionTexture; }
    Ref<ZavelEngine::RenderTexture> get_refractionTexture() const { return refractionTexture; }

private:
    void RenderFor(Ref<ZavelEngine::Camera> camera, Ref<ZavelEngine::Material> material);
    Ref<ZavelEngine::Camera> AuxiliaryCamera(CameraMap& cameras, Ref<ZavelEngine::Camera> camera, const char* prefix);
    Ref<ZavelEngine::RenderTexture> FreshTexture(Ref<ZavelEngine::RenderTexture> texture, int32_t& madeWithSize, const char* prefix);
};

// Scrolls the waves of its renderer's material with the engine's clock.
struct ScrollingWater : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollingWater);
    void Update();
    // The waves' offset after that many seconds of the engine's clock, each component in [0, 1).
    static ZavelEngine::Vector4 Offset(ZavelEngine::Vector4 speed, float waveSize, float seconds);
};
} // namespace Game

VANTIX_ENUM(Game::WaterMode, "Assembly-CSharp.dll", "Game", "WaterMode", Simple, Reflective, Refractive);
