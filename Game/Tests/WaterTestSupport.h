// The water tests' scene: the managed engine API over a recording graphics device that claims
// render and depth textures, the game's built-in water shaders, flat water planes and cameras
// that render into a small target.
#pragma once

#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace WaterTest
{
namespace ZE = ZavelEngine;
using Vantix::Ref;

class WaterFixture : public CoreApiFixture
{
protected:
    static constexpr int kTargetWidth = 64, kTargetHeight = 32;

    void SetUp() override;
    void TearDown() override;

    // A material on the built-in shader of that name.
    Ref<ZE::Material> WaterMaterial(const char* shaderName);
    // A flat square facing up (10 m across, at the object's place), drawn with the material.
    Ref<ZE::GameObject> Plane(const char* name, ZE::Vector3 at, Ref<ZE::Material> material, int32_t layer = 0,
                              Ref<ZE::GameObject> parent = nullptr);
    // A camera tagged main, rendering into a 64 x 32 target: field of view 60, aspect 2, planes
    // 0.3 and 100.
    Ref<ZE::Camera> Eye(ZE::Vector3 at, ZE::Vector3 euler);
    // Whether the global keyword is on.
    static bool KeywordOn(const char* keyword);

    GraphicsCapabilities m_SavedCaps;
};
} // namespace WaterTest
