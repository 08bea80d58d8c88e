// The navigation click tester's shared marker and path, and the console's statistics overlay.
#include "Game/Common/Singleton.h"
#include "Game/DevConsole/ConsoleButtons.h"
#include "Game/Diagnostics/StatsOverlay.h"
#include "Game/GameRegistration.h"
#include "Game/Tools/ClickToMoveTester.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
int s_PathCalls = 0;
Vantix::ArrayRef<ZE::Vector3> RaisedStart(ZE::Vector3 start, ZE::Vector3 goal)
{
    ++s_PathCalls;
    auto points = System::Array<ZE::Vector3>::New(2);
    (*points)[0] = start + ZE::Vector3(0, 1, 0);
    (*points)[1] = goal;
    return points;
}

class ToolComponentsTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        ClickToMoveTester::SharedMarker() = nullptr;
        s_PathCalls = 0;
    }
    void TearDown() override
    {
        ClickToMoveTester::SharedMarker() = nullptr;
        ClickToMoveTester::SetPathFinder(nullptr);
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    Ref<ClickToMoveTester> MakeTester(const char* name, float x, Ref<ZE::GameObject> prefab)
    {
        Zavel::GameObject* go = MakeGameObject(name);
        go->GetTransformPtr()->SetPosition(Vector3f(x, 0, 0));
        auto* agent = static_cast<::NavMeshAgent*>(MakeObject(::NavMeshAgent::kClassID));
        go->AttachComponent(*agent);
        Ref<ClickToMoveTester> tester = Add<ClickToMoveTester>(go);
        tester->markerPrefab = prefab;
        tester->Start();
        return tester;
    }
};

TEST_F(ToolComponentsTest, TestersShareOneMarkerAndWalkTheFoundPath)
{
    Ref<ZE::GameObject> prefab = Wrapper<ZE::GameObject>(MakeGameObject("marker"));
    Ref<ClickToMoveTester> first = MakeTester("first", 3, prefab);
    Ref<ZE::GameObject> marker = ClickToMoveTester::SharedMarker();
    ASSERT_TRUE(ZE::Object::OperatorBool(marker));
    EXPECT_NE(marker.Get(), prefab.Get()) << "a clone of the prefab";
    EXPECT_FLOAT_EQ(marker->get_transform()->get_position().x, 3.0f) << "placed at the first tester";
    EXPECT_TRUE(ZE::Object::OperatorBool(first->agent));
    Ref<ClickToMoveTester> second = MakeTester("second", 7, prefab);
    EXPECT_EQ(ClickToMoveTester::SharedMarker().Get(), marker.Get());

    // Without the road graph a click is one straight leg; an installed finder answers instead.
    second->MoveTo(ZE::Vector3(10, 0, 0));
    ASSERT_EQ(second->pathPoints->Length(), 2);
    EXPECT_FLOAT_EQ((*second->pathPoints)[0].x, 7.0f);
    EXPECT_FLOAT_EQ(marker->get_transform()->get_position().x, 10.0f);
    ClickToMoveTester::SetPathFinder(&RaisedStart);
    first->MoveTo(ZE::Vector3(-4, 0, 2));
    EXPECT_EQ(s_PathCalls, 1);
    EXPECT_FLOAT_EQ((*first->pathPoints)[0].y, 1.0f);
    // The walk begins at once: the agent is placed on the path's first point.
    EXPECT_FLOAT_EQ(first->get_transform()->get_position().y, 1.0f);
}

TEST_F(ToolComponentsTest, TheSystemInfoButtonFlipsTheStatisticsOverlay)
{
    Ref<SystemInfoButton> button = Add<SystemInfoButton>(MakeGameObject("button"));
    button->OnClick(); // no overlay and no console: nothing to flip, no failure
    Ref<StatsOverlay> overlay = Add<StatsOverlay>(MakeGameObject("stats"));
    EXPECT_EQ(ComponentSingleton<StatsOverlay>::GetInstanceOrNull().Get(), overlay.Get());
    EXPECT_FALSE(overlay->get_Visible());
    button->OnClick();
    EXPECT_TRUE(overlay->get_Visible());
    button->OnClick();
    EXPECT_FALSE(overlay->get_Visible());
    EXPECT_NE(overlay->RowText(0)->ToUTF8().find("Screen "), std::string::npos);
    EXPECT_NE(overlay->RowText(1)->ToUTF8().find(" MB"), std::string::npos);
    EXPECT_EQ(overlay->RowText(2).Get(), nullptr);
}
} // namespace
