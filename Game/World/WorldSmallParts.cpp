/*
 * Implements five independent components that share no state. The pin relay and the tap filter
 * react to messages and pointer events, the scroll cut-off works on each update, the burst emits
 * on request, and the unloader acts on destruction. The decisions of the tap, scroll and burst
 * parts sit in static functions that depend only on their arguments, while the instance methods
 * fetch the inputs and apply the result.
 */
#include "Game/World/WorldSmallParts.h"
#include "Game/World/WorldComponents.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Input/InputUtil.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"

namespace Game
{
namespace ZE = ZavelEngine;

void PassengerPinRelay::Start() { Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject()); }
void PassengerPinRelay::OnPassengerBoarded() { pin->ShowBoarded(); }
void PassengerPinRelay::OnPassengerHailed() { pin->ShowHailed(); }

bool TapWithoutDrag::IsTap(ZE::Vector2 press, ZE::Vector2 now, float threshold)
{
    const ZE::Vector2 delta = ZE::Vector2::Subtract(now, press);
    // Comparing squares saves a square root. The limit itself is no tap: with a threshold of 10, a
    // move of (6, 8) gives 100 and fails, while (6, 7) gives 85 and passes.
    return threshold * threshold > delta.GetSqrMagnitude();
}

void TapWithoutDrag::Filter(Ref<ZE::UI::PointerData> data)
{
    if (IsTap(data->pressPoint, data->screenPoint, InputUtil::GetDragThreshold()))
        OnClick(data);
}

void ScrollInertiaCutoff::Awake() { scrollView = get_gameObject()->GetComponent<ZE::UI::ScrollRect>(); }

ZE::Vector2 ScrollInertiaCutoff::Cut(ZE::Vector2 v, ZE::Vector2 last, float threshold)
{
    // An axis is stopped only if it moves, is not speeding up and is below the threshold. With 41,
    // going from 50 to 40 gives 0, but going from 10 to 20 stays 20, so a scroll that is just
    // starting is not killed.
    if (!ZE::Mathf::Approximately(v.x, 0.0f) && std::fabs(last.x) >= std::fabs(v.x) && std::fabs(v.x) < threshold)
        v.x = 0.0f;
    if (!ZE::Mathf::Approximately(v.y, 0.0f) && std::fabs(last.y) >= std::fabs(v.y) && std::fabs(v.y) < threshold)
        v.y = 0.0f;
    return v;
}

void ScrollInertiaCutoff::Update()
{
    const ZE::Vector2 v = scrollView->GetVelocity();
    const ZE::Vector2 cut = Cut(v, lastVelocity, threshold);
    // The velocity is written back only when an axis was cut.
    if (cut.x != v.x || cut.y != v.y)
        scrollView->SetVelocity(cut);
    // The cut value is stored, not the measured one: after a stop the last speed is 0, so a slow
    // new push counts as speeding up and is kept.
    lastVelocity = cut;
}

int32_t ParticleBurst::CountToEmit(int32_t count, int32_t alive, int32_t maximum)
{
    if (count <= 0)
        return 0;
    // With a maximum of 100 and 80 alive, 10 are emitted in full, while 30 are reduced to the 20
    // that fit. At 100 alive the result is 0.
    if (count + alive < maximum)
        return count;
    return alive < maximum ? maximum - alive : 0;
}

void ParticleBurst::Start()
{
    if (!ZE::Object::OperatorBool(system))
        return;
    emitParams = ZE::ParticleSystem_EmitParams();
    emitParams.set_startLifetime(system->get_startLifetime());
}

void ParticleBurst::Emit(int32_t count)
{
    // A negative count passes this test, but CountToEmit turns it into 0.
    if (count == 0 || !ZE::Object::OperatorBool(system))
        return;
    const int32_t n = CountToEmit(count, system->get_particleCount(), system->get_maxParticles());
    if (n > 0)
        system->Emit(emitParams, n);
}

void SpriteTextureUnloader::OnDestroy()
{
    if (images.Get() == nullptr)
        return;
    // Empty slots, destroyed images and images without a sprite are skipped. The whole texture is
    // unloaded, which other sprites may share.
    for (Ref<ZE::UI::Image> image : *images)
        if (ZE::Object::OperatorBool(image) && ZE::Object::OperatorBool(image->GetSprite()))
            ZE::Resources::UnloadAsset(image->GetSprite()->get_texture());
}
} // namespace Game

VANTIX_DEFINE(Game::PassengerPinRelay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PassengerPinRelay", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(OnPassengerBoarded);
    VANTIX_METHOD(OnPassengerHailed);
}
VANTIX_DEFINE(Game::TapWithoutDrag, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TapWithoutDrag", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ScrollInertiaCutoff, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScrollInertiaCutoff", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::ParticleBurst, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ParticleBurst", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SpriteTextureUnloader, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SpriteTextureUnloader", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnDestroy);
}
