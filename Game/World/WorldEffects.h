// Small components that world prefabs carry: the passenger figure riding on a cab, a popup that
// hides itself after a while, text revealed like a typewriter, a spawner that sends agents
// between random points, and three trivial helpers.
#pragma once

#include "Game/World/QueuedDestination.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"

namespace ZavelEngine
{
struct Animator;
struct GameObject;
} // namespace ZavelEngine

namespace Game
{
struct RoundIndicator;
struct WorldDirector;

// The driver figure with the passenger's portrait, shown on a cab during a ride.
struct PassengerFigure : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PassengerFigure);
    VANTIX_FIELD(Ref<ZavelEngine::SpriteRenderer>, portrait);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<RoundIndicator>, indicator); // the passenger-round badge
    VANTIX_FIELD(bool, enRoute, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, carrying, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, done, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(ZavelEngine::Vector3, baseScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, smallScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(StringRef, passengerName, Vantix::kFieldNotSerialized);

    static constexpr const char* kEnRouteParameter = "EnRoute";
    static constexpr const char* kCarryingParameter = "Carrying";
    static constexpr const char* kDoneParameter = "Done";

    PassengerFigure();
    void Awake();
    void Start();
    void Update();
    StringRef GetPassengerName() const { return passengerName; }
    void SetPassengerName(StringRef name) { passengerName = name; }
    void ShowPassenger(StringRef name);
    void SetIdle();
    void SetDriving();
    VANTIX_VIRTUAL(void, Clear, ());
    void RefreshIndicator() { refreshPending = true; }
    void ShowIndicator();
    void HideIndicator();
    void Shrink();
    void Restore();

private:
    bool AnimatorReady();
    void WriteFlags();
    void SetIndicator(bool shown);
};

// The figures of the three passenger kinds' prefabs: a type each, the behaviour of the base.
struct OrdinaryPassengerFigure : PassengerFigure
{
    VANTIX_OBJECT(OrdinaryPassengerFigure);
};

struct KindOnePassengerFigure : PassengerFigure
{
    VANTIX_OBJECT(KindOnePassengerFigure);
};

struct SpecialPassengerFigure : PassengerFigure
{
    VANTIX_OBJECT(SpecialPassengerFigure);
};

// Shows a text for a few seconds.
struct TimedPopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TimedPopup);
    VANTIX_FIELD(Ref<TextKit::KitText>, first);
    VANTIX_FIELD(Ref<TextKit::KitText>, second);
    VANTIX_FIELD(float, displayTime) = 2.5f;
    VANTIX_FIELD(float, shownAt, Vantix::kFieldNotSerialized) = 0.0f;

    void Start();
    void Show(Ref<System::Object> text);
    void Update();
    // Hides itself once the display time has passed since `now`'s show.
    void Check(float now);
};

// Reveals a text a few characters a second; the hidden rest keeps its place in the layout.
struct TypewriterText : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TypewriterText);
    VANTIX_FIELD(Ref<TextKit::KitText>, text);
    VANTIX_FIELD(float, speed) = 120.0f;
    VANTIX_FIELD(StringRef, fullText, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, shown, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, elapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, replayRequested, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, started, Vantix::kFieldNotSerialized) = false;

    // Removed from the hidden part; the hidden part is wrapped in a fully transparent colour.
    static constexpr const char* kMarker = "<pause>";
    static constexpr const char* kHidePrefix = "<color=#00000000>";
    static constexpr const char* kHideSuffix = "</color>";

    void Update();
    void Tick(float dt);
    void Render();
    void Restart();
    void OnStart();
    void RequestReplay() { replayRequested = true; }
    void Replay();
    void SetFullText(StringRef value) { fullText = value; }
    // The first n characters shown, the rest hidden; never a partial tag.
    static std::u16string Cut(std::u16string_view text, int32_t n);
};

// Sends agents from a random point to a random point at an interval; an agent is destroyed when
// it leaves its destination.
struct WanderSpawner : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WanderSpawner);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, agentPrefab);
    VANTIX_FIELD(float, spawnInterval) = 5.0f;
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::Component>>, points);
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, lastSpawn, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, elapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<QueuedDestination>, Ref<ZavelEngine::GameObject>>), agents, Vantix::kFieldNotSerialized);
    // Agents sent out and agents that reached their destination, for the city's run summary.
    VANTIX_FIELD(int32_t, sentCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, arrivedCount, Vantix::kFieldNotSerialized) = 0;

    WanderSpawner();
    void Start();
    void Update();
    void Tick(float dt);
    void AddPoint(Ref<ZavelEngine::Component> point) { points->Add(point); }
    int32_t GetAgentCount() const { return agents->Count(); }

private:
    void Spawn();
    void OnAgentDone(Ref<QueuedDestination> destination);
};

// Destroys its game object when told to.
struct SelfDestroyer : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SelfDestroyer);
    void DestroySelf();
};

// Receives a message and does nothing with it (so the message finds a receiver).
struct MessageSink : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MessageSink);
    void OnMessage() {}
};

// A type that marks objects; no behaviour.
struct WorldMarker : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldMarker);
};
} // namespace Game
