/*
 * Turns the boost's remaining time into a meter value, tops up the stored charges when a refill
 * period has passed, and aligns objects with the main camera. RefillCharges is static and works on
 * the saved player state alone, so it needs no meter instance.
 */
#include "Game/Components/BoostTimeMeter.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
BoostTimeMeter::BoostTimeMeter() { ComponentSingleton<BoostTimeMeter>::Construct(this); }

void BoostTimeMeter::Initialize() { boosts = GameServices::Get()->GetBoosts(); }

// Half a day left, 43200 seconds, gives 0.5; two days give 1.
float BoostTimeMeter::GetDayFraction()
{
    if (boosts.Get() == nullptr)
        return 0.0f;
    const float f = boosts->GetRemainingSeconds() / 86400.0f;
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

int64_t BoostTimeMeter::RefillCharges()
{
    Ref<GameServices> root = GameServices::Get();
    Ref<BoostSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetBoostSettings();
    const int64_t now = GameClock::NowMilliseconds();
    const int64_t period = GameClock::MinutesToMilliseconds(settings->refillMinutes); // the game's single-precision rule
    const int64_t maximum = settings->maxCharges;
    Ref<PlayerState> s = root->GetState();
    // -1 means no refill has happened yet: the charges start full and the grid starts at today's
    // beginning.
    if (s->chargeRefillTime == -1)
    {
        s->chargeRefillTime = GameClock::TodayStartMilliseconds();
        root->SetBoostCharges(maximum);
        root->MarkDirty();
    }
    // A period that is not positive would never move the grid on: nothing to refill.
    if (period > 0 && now >= s->chargeRefillTime + period)
    {
        // At least 1 here. With a period of 4 hours, a grid time of 00:00 and a clock at 09:30,
        // two periods have passed; the grid moves to 08:00 and the next refill is due at 12:00.
        const double passed = std::floor(static_cast<double>(now - s->chargeRefillTime) / static_cast<double>(period));
        s->chargeRefillTime += period * static_cast<int64_t>(passed);
        // Charges above the maximum are kept.
        if (root->GetBoostCharges() < maximum)
            root->SetBoostCharges(maximum);
        root->MarkDirty();
    }
    return root->GetBoostCharges();
}

// Copies the camera's forward and up directions instead of aiming at its position, so objects off
// to the side stay parallel to the screen too.
void FaceCamera::Apply()
{
    Ref<ZavelEngine::Transform> camera = ZavelEngine::Camera::get_main()->get_transform(); // none: a null reference
    get_transform()->set_rotation(ZavelEngine::Quaternion::LookRotationUp(camera->GetForward(), camera->get_up()));
}
} // namespace Game

VANTIX_DEFINE(Game::BoostTimeMeter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostTimeMeter", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
}
VANTIX_DEFINE(Game::FaceCamera, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FaceCamera", Vantix::kTypePublic)
{
    VANTIX_METHOD(LateUpdate);
}
