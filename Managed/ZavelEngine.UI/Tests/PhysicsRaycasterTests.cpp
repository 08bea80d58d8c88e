// The 2D physics raycaster against a live 2D world seen by a real camera.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Managed/ZavelEngine.UI/EventSystem/PhysicsRaycasters.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Physics2DSettings.h"
#include "Runtime/Physics2D/Rigidbody2D.h"

using namespace ZavelEngine::UI;
using Vantix::Ref;

void QueuePhysics2DClassRegistrations();

namespace
{
// Before any fixture builds the class registry, so it holds the 2D physics and camera classes whichever test
// comes first.
struct Physics2DClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueuePhysics2DClassRegistrations();
        QueueCameraClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_Physics2DClasses = ::testing::AddGlobalTestEnvironment(new Physics2DClasses);

class Physics2DRaycasterTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        CreateScreenManager();
        SetMainScreenSize(100, 100);
        CreatePhysics2DModule();
        CreatePhysics2DWorld();
        auto* settings = static_cast<Physics2DSettings*>(MakeObject(Physics2DSettings::kClassID));
        GetManagerRegistry().Set(16, settings);
        settings->PostLoadActivate(0);
    }
    void TearDown() override
    {
        // Colliders and bodies leave the world before the general clean-up frees them.
        for (::Object* o : m_Physics2D)
        {
            o->CleanupBeforeDelete();
            ::Object::DestroyAndFree(o);
        }
        DestroyPhysics2DWorld();
        DestroyPhysics2DModule();
        DestroyScreenManager();
        UIFixture::TearDown();
    }
    template<class T> T* AddNative(Zavel::GameObject* go, bool physics)
    {
        T* c = static_cast<T*>(MakeObject(T::kClassID));
        go->AttachComponent(*c);
        if (physics)
            m_Physics2D.insert(m_Physics2D.begin(), c);
        return c;
    }
    Zavel::GameObject* Place(const char* name, Zavel::GameObject* parent, float x, float y, float z)
    {
        Zavel::GameObject* go = MakeRect(name, parent);
        go->GetTransformPtr()->SetPosition(Vector3f(x, y, z));
        return go;
    }
    std::vector<::Object*> m_Physics2D;
};
} // namespace

TEST_F(Physics2DRaycasterTest, AHitIsMeasuredToItsBodyAndKeepsTheRayPointFlat)
{
    // The camera ten units in front of the plane looks through the screen centre at the origin.
    Zavel::GameObject* cameraGo = Place("camera", nullptr, 0, 0, -10);
    AddNative<::Camera>(cameraGo, false)->SetDefaultValues();
    // A body five units to the side whose collider sits at the origin, under the pointer.
    Zavel::GameObject* bodyGo = Place("body", nullptr, 5, 0, 0);
    AddNative<Rigidbody2D>(bodyGo, true);
    Zavel::GameObject* colliderGo = Place("collider", bodyGo, 0, 0, 0);
    AddNative<BoxCollider2D>(colliderGo, true);

    Ref<Physics2DRaycaster> raycaster = Add<Physics2DRaycaster>(cameraGo);
    Ref<EventSystem> system = Add<EventSystem>(MakeRect("events"));
    Ref<PointerData> pointer = Vantix::New<PointerData>(system);
    pointer->screenPoint = ZavelEngine::Vector2(50, 50);
    ListRef<RaycastHitInfo> hits = Vantix::New<System::Collections::Generic::List<RaycastHitInfo>>();
    raycaster->FindHits(pointer, hits);

    ASSERT_EQ(hits->Count(), 1);
    const RaycastHitInfo hit = hits->At(0);
    EXPECT_TRUE(hit.hitObject == Go(colliderGo));
    EXPECT_NEAR(hit.hitDistance, std::sqrt(125.0f), 1e-3f); // to the body, not to the collider
    EXPECT_EQ(hit.worldPosition.z, 0.0f);
    EXPECT_EQ(hit.sortingLayerId, 0); // no renderer
    EXPECT_EQ(hit.appendIndex, 0.0f);
}

// The camera on the raycaster's own object sets its depth and narrows its mask: depth truncates
// toward zero, and the mask keeps only the layers both the camera and the event mask take.
TEST_F(Physics2DRaycasterTest, TheOwnCameraGivesDepthAndMask)
{
    Zavel::GameObject* cameraGo = Place("camera", nullptr, 0, 0, -10);
    ::Camera* camera = AddNative<::Camera>(cameraGo, false);
    camera->SetDefaultValues();
    camera->SetDepth(-1.5f);
    camera->SetCullingMask(0xF);
    Ref<Physics2DRaycaster> raycaster = Add<Physics2DRaycaster>(cameraGo);
    EXPECT_EQ(raycaster->GetCameraDepth(), -1);
    EXPECT_EQ(raycaster->GetEffectiveMask(), 0xF);
    raycaster->SetEventMask(0x6);
    EXPECT_EQ(raycaster->GetEffectiveMask(), 0x6);
    raycaster->SetEventMask(0x30);
    EXPECT_EQ(raycaster->GetEffectiveMask(), 0);
}
