/*
 * Schedules an object's removal by method name, and copies another object's position after a frame
 * count. The timer goes from Start through Invoke to Fire, which destroys the object and then logs
 * an error unless the removal was expected. The aligner counts down in Tick, aligns once and
 * destroys only its own component, so its object stays.
 */
#include "Game/Components/SmallComponents.h"

#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
void SelfDestructTimer::Start() { Invoke(Vantix::Str(kFireMethod), delay); }

void SelfDestructTimer::Fire()
{
    Ref<ZavelEngine::GameObject> go = get_gameObject();
    // The object is still read below for its scene and name, so this relies on Destroy not taking
    // effect at once.
    ZavelEngine::Object::Destroy(go);
    if (expected)
        return;
    ZavelEngine::SceneManagement::Scene scene;
    scene.m_Handle = go->GetSceneHandle();
    Vantix::StringRef sceneName = scene.IsValid() ? scene.get_name() : Vantix::Str("(none)");
    LogUtil::ErrorWithContext(Vantix::Str("SelfDestructTimer"),
                              Vantix::Format("Stray object {0} removed from scene {1}", go->get_name(), sceneName));
}

void SelfDestructTimer::DestroyNow() { ZavelEngine::Object::Destroy(get_gameObject()); }

void SelfDestructTimer::ScaleBy(Ref<ZavelEngine::Component> component, float factor)
{
    Ref<ZavelEngine::Transform> t = component->get_transform();
    const ZavelEngine::Vector3 s = t->get_localScale();
    t->set_localScale(ZavelEngine::Vector3(s.x * factor, s.y * factor, s.z * factor));
}

void AlignToTarget::Tick()
{
    // With framesToWait at 1, the first Tick lowers it to 0 and the second one aligns.
    if (framesToWait <= 0)
    {
        Align();
        ZavelEngine::Object::Destroy(Ref<ZavelEngine::Object>(this));
        return;
    }
    --framesToWait;
}

void AlignToTarget::Align()
{
    Ref<ZavelEngine::Transform> own = get_transform();
    const ZavelEngine::Vector3 p = own->get_position();
    float x = p.x;
    float y = p.y;
    // The target is read only when an axis is copied, so with both flags off it may be unset. Z
    // keeps its own value either way.
    if (copyX || copyY)
    {
        const ZavelEngine::Vector3 t = target->get_transform()->get_position(); // no target: a null reference
        x = copyX ? t.x : x;
        y = copyY ? t.y : y;
    }
    own->set_position(ZavelEngine::Vector3(x, y, p.z));
}
} // namespace Game

VANTIX_DEFINE(Game::SelfDestructTimer, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SelfDestructTimer", Vantix::kTypePublic)
{
    // Start passes this name to Invoke through kFireMethod, so the two must stay the same.
    VANTIX_METHOD(Fire);
    VANTIX_METHOD(DestroyNow);
}
VANTIX_DEFINE(Game::AlignToTarget, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AlignToTarget", Vantix::kTypePublic) {}
