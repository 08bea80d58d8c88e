// Small components of the city and its screens: a relay of two messages to a passenger pin, a
// click that ignores drags, a cut-off of slow inertial scrolling, a particle burst within the
// system's limit, and the unloading of images' sprite textures with their component.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
struct PassengerPin;

// Forwards the boarded and hailed messages of its object to a pin.
struct PassengerPinRelay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PassengerPinRelay);
    VANTIX_FIELD(Ref<PassengerPin>, pin);
    void Start();
    void OnPassengerBoarded();
    void OnPassengerHailed();
};

// A pointer release or click counts only when the pointer moved less than the drag threshold
// since the press; the kinds say what the click does.
struct TapWithoutDrag : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TapWithoutDrag);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerUpReceiver);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IPointerClickReceiver);
    VANTIX_FIELD(int32_t, clicks, Vantix::kFieldNotSerialized) = 0;
    void ReceivePointerUp(Ref<ZavelEngine::UI::PointerData> data) { Filter(data); }
    void ReceivePointerClick(Ref<ZavelEngine::UI::PointerData> data) { Filter(data); }
    void Filter(Ref<ZavelEngine::UI::PointerData> data);
    static bool IsTap(ZavelEngine::Vector2 press, ZavelEngine::Vector2 now, float threshold);
    VANTIX_VIRTUAL(void, OnClick, (Ref<ZavelEngine::UI::PointerData> data)) { ++clicks; }
};

// Stops a scroll view's inertia on an axis once its velocity decays below the threshold.
struct ScrollInertiaCutoff : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ScrollInertiaCutoff);
    VANTIX_FIELD(float, threshold) = 41.0f;
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, scrollView, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector2, lastVelocity, Vantix::kFieldNotSerialized);
    void Awake();
    void Update();
    // The velocity after the cut of one frame.
    static ZavelEngine::Vector2 Cut(ZavelEngine::Vector2 v, ZavelEngine::Vector2 last, float threshold);
};

// Emits bursts of particles, never past the system's maximum.
struct ParticleBurst : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ParticleBurst);
    VANTIX_FIELD(Ref<ZavelEngine::ParticleSystem>, system);
    VANTIX_FIELD(ZavelEngine::ParticleSystem_EmitParams, emitParams, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // Every burst particle lives the system's own start lifetime.
    void Start();
    void Emit(int32_t count);
    // How many of `count` fit with `alive` of `maximum`.
    static int32_t CountToEmit(int32_t count, int32_t alive, int32_t maximum);
    bool Query() const { return false; }
};

// Unloads the sprite textures of its images when it is destroyed (screens that load big art).
struct SpriteTextureUnloader : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SpriteTextureUnloader);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::UI::Image>>, images);
    void OnDestroy();
};
} // namespace Game
