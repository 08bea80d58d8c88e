// The stray-object watchdog and the delayed snap onto a target, run by the engine's frames.
#include "Game/Common/Singleton.h"
#include "Game/Components/SmallComponents.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
class SmallComponentTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        // The game log writes once the environment is known.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
    }
    void TearDown() override
    {
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
};

TEST_F(SmallComponentTest, AStrayObjectGoesAfterItsDelayAndOnlyAnUnexpectedOneIsReported)
{
    for (bool expected : {false, true})
    {
        m_Log.messages.clear();
        Ref<SelfDestructTimer> timer = Add<SelfDestructTimer>(MakeGameObject(expected ? "planned" : "stray"));
        timer->delay = 0.25f;
        timer->expected = expected;
        Ref<ZE::GameObject> go = timer->get_gameObject();
        Frame(0.1f);
        Frame(0.1f);
        EXPECT_TRUE(ZE::Object::OperatorBool(go)) << "removed early";
        for (int i = 0; i < 3; ++i)
            Frame(0.1f);
        EXPECT_FALSE(ZE::Object::OperatorBool(go));
        EXPECT_EQ(m_Log.Count("Stray object stray removed"), expected ? 0 : 1);
        EXPECT_EQ(m_Log.Count("planned"), 0);
    }
}

TEST_F(SmallComponentTest, AlignTakesTheChosenAxesAfterItsFramesAndRemovesItself)
{
    struct Case
    {
        int framesToWait;
        bool copyX, copyY;
        ZE::Vector3 expected;
        int framesUntilDone;
    };
    const Case cases[] = {
        {0, true, true, ZE::Vector3(5, 6, 3), 1},
        {1, true, true, ZE::Vector3(5, 6, 3), 2},
        {0, false, true, ZE::Vector3(1, 6, 3), 1},
        {0, false, false, ZE::Vector3(1, 2, 3), 1},
    };
    for (const Case& c : cases)
    {
        Ref<ZE::GameObject> target = Wrapper<ZE::GameObject>(MakeGameObject("target"));
        target->get_transform()->set_position(ZE::Vector3(5, 6, 7));
        Ref<AlignToTarget> align = Add<AlignToTarget>(MakeGameObject("follower"));
        align->get_transform()->set_position(ZE::Vector3(1, 2, 3));
        align->target = c.copyX || c.copyY ? target : nullptr;
        align->copyX = c.copyX;
        align->copyY = c.copyY;
        align->framesToWait = c.framesToWait;
        Ref<ZE::Transform> moved = align->get_transform();
        int frames = 0;
        while (frames < 5 && ZE::Object::OperatorBool(align))
        {
            Frame();
            ++frames;
        }
        EXPECT_EQ(frames, c.framesUntilDone) << c.framesToWait;
        const ZE::Vector3 p = moved->get_position();
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.z, c.expected.z);
    }
}
} // namespace
