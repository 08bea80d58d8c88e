// Canvases drawn on Mesa through the real device: overlays over a display after its cameras,
// world canvases handed to the camera as per-frame renderers.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UICanvas/Tests/CanvasTestSupport.h"

using namespace UI;

namespace
{
class CanvasDrawTest : public CanvasSceneTest
{
protected:
    // The camera's frame, then the overlay pass of display 0, read back bottom row first.
    std::vector<uint8_t> RenderWithOverlays()
    {
        CullResults results;
        m_Camera->CullForRender(results);
        m_Camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        GetCanvasManager()->RenderOverlays(0);
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data(), pixels.size()));
        return pixels;
    }
    // A quad in the canvas's own space (the renderer sits on the canvas's game object).
    CanvasRenderer* OnCanvas(Canvas* canvas, ::Material* material, float x0, float y0, float x1, float y1, uint32_t rgba)
    {
        CanvasRenderer* r = AddRenderer(&canvas->GetGameObject());
        r->SetMesh(Quad(x0, y0, x1, y1, rgba));
        r->SetMaterialCount(1);
        r->SetMaterial(material, 0);
        return r;
    }
};

TEST_F(CanvasDrawTest, OverlaysDrawOverTheCamerasInSortingOrder)
{
    // The screen is 32 x 32; an overlay canvas's origin is the screen's centre.
    Canvas* top = AddCanvas(Node("top"));
    top->SetSortingOrder(5);
    OnCanvas(top, m_UIMaterial, 0, 0, 16, 16, 0xFF00FF00u); // green, upper right
    Canvas* under = AddCanvas(Node("under"));
    under->SetSortingOrder(1);
    OnCanvas(under, m_UIMaterial, -16, -16, 16, 16, 0xFF0000FFu); // red, everywhere
    Canvas* elsewhere = AddCanvas(Node("display 1"));
    elsewhere->SetTargetDisplay(1);
    elsewhere->SetSortingOrder(9);
    OnCanvas(elsewhere, m_UIMaterial, -16, -16, 16, 16, 0xFFFF0000u); // blue, never drawn here
    UpdateFrame();

    const std::vector<uint8_t> px = RenderWithOverlays();
    EXPECT_TRUE(Near(At(px, 8, 8), {255, 0, 0})) << At(px, 8, 8)[0] << " " << At(px, 8, 8)[1] << " " << At(px, 8, 8)[2];
    EXPECT_TRUE(Near(At(px, 24, 24), {0, 255, 0})) << At(px, 24, 24)[0] << " " << At(px, 24, 24)[1] << " " << At(px, 24, 24)[2];
    EXPECT_TRUE(Near(At(px, 24, 8), {255, 0, 0}));
}

TEST_F(CanvasDrawTest, WorldCanvasesAreDrawnByTheCamera)
{
    GameObject* go = Node("world");
    Canvas* canvas = AddCanvas(go, kRenderModeWorldSpace);
    go->GetTransformPtr()->SetPosition(Vector3f(0, 0, 10));
    // Half transparent red over the left half of the view (at depth 10 the view spans -10..10).
    OnCanvas(canvas, m_UIMaterial, -10, -10, 0, 10, 0x800000FFu);
    UpdateFrame();
    GetCanvasManager()->EmitWorldCanvases();
    EXPECT_EQ(1u, GetRendererScene().GetIntermediateRenderers().Count());
    const std::vector<uint8_t> px = RenderWithOverlays();
    EXPECT_TRUE(Near(At(px, 8, 16), {128, 0, 0}, 4)) << At(px, 8, 16)[0];
    EXPECT_TRUE(Near(At(px, 24, 16), {0, 0, 0}));
}

TEST_F(CanvasDrawTest, HandOverNumbersBatchesAndKeysThemBySortingLayerAndOrder)
{
    Canvas* world = AddCanvas(Node("world"), kRenderModeWorldSpace);
    world->SetSortingOrder(-3);
    ::Material* other = MakeMaterial(m_Transparent, 1, 1, 1, 1);
    OnCanvas(world, m_UIMaterial, 0, 0, 1, 1, 0xFFFFFFFFu);
    CanvasRenderer* second = AddRenderer(Node("second", &world->GetGameObject()));
    second->SetMesh(Quad(4, 0, 5, 1));
    second->SetMaterialCount(1);
    second->SetMaterial(other, 0);
    Canvas* cameraCanvas = AddCanvas(Node("camera"), kRenderModeScreenSpaceCamera);
    cameraCanvas->SetCamera(m_Camera);
    OnCanvas(cameraCanvas, m_UIMaterial, 0, 0, 1, 1, 0xFFFFFFFFu);
    UpdateFrame();

    // A camera rendered on its own gets the world canvas and its own camera canvas.
    GetCanvasManager()->EmitCanvasesForCamera(*m_Camera);
    IntermediateRendererList& list = m_Camera->GetIntermediateRenderers();
    ASSERT_EQ(3u, list.Count());
    std::vector<uint16_t> sortValues;
    for (size_t i = 0; i < list.Count(); ++i)
        sortValues.push_back(list.GetNodes()[i].renderer->GetCanvasSortValue());
    EXPECT_EQ((std::vector<uint16_t>{1, 2, 3}), sortValues);
    EXPECT_EQ(ComputeRendererSortKey(0, -3), list.GetNodes()[0].renderer->GetSortKey());
    EXPECT_EQ(4.0f, Shaders::GetDefaultPassContext().properties.GetFloatAt(
                        Shaders::GetDefaultPassContext().properties.FindPosition(Shaders::kShaderPropFloat, ShaderPropertyID("zavel_GUIZTestMode"))));
    list.ReleaseFrom(0);

    // A canvas whose camera is not enabled is not handed over by the frame's camera pass.
    m_Camera->SetEnabled(false);
    GetCanvasManager()->EmitCameraCanvases();
    EXPECT_EQ(0u, list.Count());
}
} // namespace
