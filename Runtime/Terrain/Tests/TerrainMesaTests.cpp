// A small terrain drawn on Mesa through the camera's culling and render loop, seen from above.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainManager.h"
#include "TestSupport/Rendering/MesaScene.h"

void QueueTerrainClassRegistrations();

namespace
{
const bool s_TerrainClasses = (AddMesaSceneClassRegistrations(&QueueTerrainClassRegistrations), true);

class TerrainFrameTest : public MesaSceneTest
{
protected:
    void SetUp() override
    {
        MesaSceneTest::SetUp();
        if (m_Device == nullptr || IsSkipped())
            return;
        CreateTerrainManager();
    }
    void TearDown() override
    {
        MesaSceneTest::TearDown();
        DestroyTerrainManager();
    }
};
} // namespace

// A flat terrain 8 x 8 units at height 2 whose corner sits at (0, 0, -4), drawn green through a
// template material; the camera 10 above the origin looks straight down (+z up the screen), so
// at the terrain's distance of 8 the view spans [-8, 8]: the terrain fills columns 16..31 and
// rows 8..23 of the 32 x 32 frame. At height 0 it would end at column 28 and start at row 10.
TEST_F(TerrainFrameTest, FlatTerrainFromAboveCoversItsHandComputedRectangle)
{
    auto* data = Make<TerrainData>();
    data->SetName("Ground");
    std::vector<int16_t> samples(17 * 17, 16383);
    ASSERT_TRUE(data->GetHeightmap().SetHeights(17, 17, samples.data(), samples.size(), Vector3f(0.5f, 4.0f, 0.5f)));

    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    t->SetPosition(Vector3f(0, 0, -4));
    auto* terrain = Make<Terrain>();
    terrain->SetDefaultValues();
    terrain->m_MaterialType = 3;
    terrain->SetMaterialTemplate(MakeMaterial(m_Opaque, 0, 1, 0, 1)->GetInstanceID());
    terrain->SetTerrainData(data->GetInstanceID());
    go->AttachComponent(*terrain);
    ASSERT_TRUE(terrain->IsRegistered());

    m_Camera->GetGameObject().GetTransformPtr()->SetLocalPosition(Vector3f(0, 10, 0));
    m_Camera->GetGameObject().GetTransformPtr()->SetLocalEulerAngles(Vector3f(90, 0, 0));
    const std::vector<uint8_t> px = RenderFrame();
    const std::array<int, 3> green{0, 255, 0}, black{0, 0, 0};
    const struct
    {
        int x, y;
        bool inside;
    } probes[] = {
        {24, 16, true}, {17, 16, true}, {30, 16, true}, {24, 9, true}, {24, 22, true},
        {14, 16, false}, {24, 6, false}, {24, 26, false}, {8, 8, false},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(Near(At(px, p.x, p.y), p.inside ? green : black))
            << p.x << ", " << p.y << ": " << At(px, p.x, p.y)[0] << " " << At(px, p.x, p.y)[1] << " " << At(px, p.x, p.y)[2];
    // The patch went to the camera as one per-frame renderer and is gone after the frame.
    EXPECT_EQ(terrain->GetRendererSetCount(), 1u);
}
