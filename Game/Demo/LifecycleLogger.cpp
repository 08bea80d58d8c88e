/*
 * Each life-cycle method passes its step name to Report, which writes one log line; Update does so
 * just the first time.
 */
#include "Game/Demo/LifecycleLogger.h"

#include "Game/Demo/DemoConstants.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
// A label of "Cube" and the step Start give "[lifecycle] Cube: Start"; a null or empty label falls
// back to the object's name.
void LifecycleLogger::Report(const char* step)
{
    ZavelEngine::Debug::Log(Vantix::Format("{0} {1}: {2}", DemoConstants::kLifecyclePrefix, !System::String::IsNullOrEmpty(label.Get()) ? label : get_name(), step));
}

void LifecycleLogger::Awake() { Report(DemoConstants::kAwake); }
void LifecycleLogger::OnEnable() { Report(DemoConstants::kOnEnable); }
void LifecycleLogger::Start() { Report(DemoConstants::kStart); }
void LifecycleLogger::OnDisable() { Report(DemoConstants::kOnDisable); }
void LifecycleLogger::OnDestroy() { Report(DemoConstants::kOnDestroy); }

void LifecycleLogger::Update()
{
    // The flag is not reset on disable, so re-enabling the object logs OnEnable again but no
    // second "first Update".
    if (m_Updated)
        return;
    m_Updated = true;
    Report(DemoConstants::kFirstUpdate);
}
} // namespace Game

VANTIX_DEFINE(Game::LifecycleLogger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LifecycleLogger", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnEnable);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnDisable);
    VANTIX_METHOD(OnDestroy);
}
