// A small scene drawn on Mesa for image tests: a 32 x 32 colour and depth target, a camera at
// the origin looking along +z with a 90 degree view (at depth d the view spans [-d, d] on both
// axes), quads placed as per-camera renderers, and a frame read back bottom row first. Tests
// are skipped where no EGL display can be made. Objects made through Make are destroyed at the
// end of each test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/BaseObject.h"

class Camera;
class GfxDevice;
class Material;
class Mesh;
class MeshIntermediateRenderer;
class Shader;
struct RenderSurfaceBase;

// Shader text helpers: a GLSL body split into its VERTEX and FRAGMENT parts, one colour
// ("_Color") with no lighting, and a whole shader around a single pass.
std::string MesaProgram(const std::string& vertexBody, const std::string& fragmentBody);
std::string MesaColourProgram();
std::string MesaColourShader(const char* name, bool transparent);

// Adds a class-registration queue function (a module's Queue...ClassRegistrations) that the
// first scene set-up of the run queues with the camera's own. Call it before any scene test runs,
// e.g. from a namespace-scope initializer of the test file.
void AddMesaSceneClassRegistrations(void (*queue)());
// A stand-in for the lighting module's light lists: every visible renderer is lit by light 0,
// then light 1.
struct CullResults;
void FillTwoLightListsForTests(CullResults& results);

class MesaSceneTest : public ::testing::Test
{
public:
    static constexpr int kSize = 32;

protected:
    void SetUp() override;
    void TearDown() override;

    template<class T> T* Make()
    {
        auto* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    Shader* MakeShader(const std::string& text);
    ::Material* MakeMaterial(Shader* shader, float r, float g, float b, float a);
    // A quad facing the camera at depth z, half size s, centred at (x, y); its normal points at
    // the camera. Returns its per-camera renderer (gone after the next frame).
    MeshIntermediateRenderer* AddQuad(::Material* material, float x, float y, float z, float s);
    // Culls, renders into the target and reads it back.
    std::vector<uint8_t> RenderFrame();

    static std::array<int, 3> At(const std::vector<uint8_t>& px, int x, int y);
    // Each channel within the tolerance.
    static bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 3);

    GraphicsCapabilities m_SavedCaps;
    GfxDevice* m_Device = nullptr;
    RenderSurfaceBase* m_Color = nullptr;
    RenderSurfaceBase* m_Depth = nullptr;
    Mesh* m_Quad = nullptr;
    Shader* m_Opaque = nullptr;
    Shader* m_Transparent = nullptr;
    Camera* m_Camera = nullptr;
    std::vector<InstanceID> m_Created;
};
