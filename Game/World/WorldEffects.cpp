/*
 * Drives small per-frame behaviours on world objects: a cab's passenger figure, a popup on a
 * timer, a gradual text reveal and agents sent between random points. The figure, the popup and
 * the text keep their state in plain fields, and Update carries it to the animator, the game
 * object or the text component, so callers mostly set state and let the next frame apply it. The
 * figure and the spawner look up their scene's WorldDirector in Start and cope with having none.
 * The macro blocks at the end register each type with its base and the methods it exposes by name.
 */
#include "Game/World/WorldEffects.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
// ---- PassengerFigure --------------------------------------------------------------------------
PassengerFigure::PassengerFigure() : passengerName(Vantix::Str("")) {}

void PassengerFigure::Awake()
{
    // Taken once as the reference size: Shrink, Restore and Update all assign absolute scales from
    // these two, so repeated shrinking never compounds.
    baseScale = get_transform()->get_localScale();
    smallScale = baseScale * 0.25f;
}

void PassengerFigure::Start()
{
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    // Until this has run the director is null, and ShowPassenger then leaves the indicator hidden
    // even during a round.
    director = WorldDirector::Find(this);
    if (ZavelEngine::Object::OperatorBool(indicator))
        indicator->get_gameObject()->SetActive(true);
}

bool PassengerFigure::AnimatorReady() { return ZavelEngine::Object::OperatorBool(animator) && animator->get_isInitialized(); }

// Callers check AnimatorReady first, since the animator is used here unchecked. The three fields
// hold the truth; a change made before the animator is initialized is not lost, because Update
// writes them again every frame.
void PassengerFigure::WriteFlags()
{
    animator->SetBool(Vantix::Str(kEnRouteParameter), enRoute);
    animator->SetBool(Vantix::Str(kCarryingParameter), carrying);
    animator->SetBool(Vantix::Str(kDoneParameter), done);
}

void PassengerFigure::SetIndicator(bool shown)
{
    if (ZavelEngine::Object::OperatorBool(indicator))
        indicator->SetShown(shown);
}

void PassengerFigure::ShowPassenger(StringRef name)
{
    get_gameObject()->SetActive(true);
    if (ZavelEngine::Object::OperatorBool(portrait))
    {
        // Black until the portrait has loaded, so the last passenger's face never shows.
        portrait->set_color(ZavelEngine::Color(0, 0, 0, 1));
        // The callback captures nothing and works on the renderer handed to it, checking that it
        // still exists because the figure may be destroyed before the image arrives.
        ImageLoader::LoadSpriteWithPrefix5(portrait, name, System::Delegate<void(SpriteRendererRef)>::From([](SpriteRendererRef r) {
                                               if (ZavelEngine::Object::OperatorBool(r))
                                                   r->set_color(ZavelEngine::Color(1, 1, 1, 1));
                                           }));
    }
    passengerName = name;
    enRoute = false;
    carrying = true;
    if (AnimatorReady())
        WriteFlags();
    // The badge belongs to a running round only; without a director it stays hidden.
    SetIndicator(director.Get() != nullptr && director->IsRoundActive());
}

void PassengerFigure::SetIdle()
{
    enRoute = false;
    done = false;
    if (AnimatorReady())
        WriteFlags();
}

void PassengerFigure::SetDriving()
{
    enRoute = true;
    done = false;
    if (AnimatorReady())
        WriteFlags();
}

void PassengerFigure::ClearImpl()
{
    enRoute = false;
    done = true;
    if (AnimatorReady())
        WriteFlags();
    passengerName = Vantix::Str("");
    SetIndicator(false);
}

void PassengerFigure::Update()
{
    // Puts the full size back every frame, so a Shrink lasts no longer than until the figure's
    // next Update.
    get_transform()->set_localScale(baseScale);
    if (AnimatorReady())
        WriteFlags();
    // RefreshIndicator only raises this flag, so several requests between two frames cost one
    // evaluation, made with the round state of the moment it runs.
    if (refreshPending)
    {
        refreshPending = false;
        SetIndicator(director.Get() != nullptr && carrying && director->IsRoundActive());
    }
}

void PassengerFigure::ShowIndicator()
{
    if (carrying)
        SetIndicator(true);
}

void PassengerFigure::HideIndicator() { SetIndicator(false); }
void PassengerFigure::Shrink() { get_transform()->set_localScale(smallScale); }
void PassengerFigure::Restore() { get_transform()->set_localScale(baseScale); }

// ---- TimedPopup -------------------------------------------------------------------------------
void TimedPopup::Start() { get_gameObject()->SetActive(false); }

// Each call stamps the time anew, so showing again while visible restarts the full display time.
// Either text component may be missing; both get the same string.
void TimedPopup::Show(Ref<System::Object> text)
{
    StringRef value = text.TryAs<System::String>();
    for (Ref<TextKit::KitText> t : {first, second})
        if (ZavelEngine::Object::OperatorBool(t))
            t->SetText(value);
    get_gameObject()->SetActive(true);
    shownAt = ZavelEngine::Time::get_time();
}

void TimedPopup::Update() { Check(ZavelEngine::Time::get_time()); }

void TimedPopup::Check(float now)
{
    // With the default 2.5 seconds, a popup shown at 10.0 hides in the first frame whose time is
    // 12.5 or later.
    if (now - shownAt >= displayTime)
        get_gameObject()->SetActive(false);
}

// ---- TypewriterText ---------------------------------------------------------------------------
namespace
{
// Cuts off a tag that opens and does not close, with everything after it.
std::u16string TrimOpenTag(std::u16string s)
{
    // Walks over complete tags and stops at the first unclosed one: "<b>Hi" comes back whole,
    // while "Hi <b" becomes "Hi ".
    size_t from = 0;
    while (true)
    {
        const size_t open = s.find(u'<', from);
        if (open == std::u16string::npos)
            return s;
        const size_t close = s.find(u'>', open);
        if (close == std::u16string::npos)
            return s.substr(0, open);
        from = close + 1;
    }
}

// Widens byte by byte, which is right for ASCII only; it is used for the tag constants.
std::u16string U16(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }
} // namespace

std::u16string TypewriterText::Cut(std::u16string_view text, int32_t n)
{
    // A negative count cast to size_t would turn huge and reveal the whole text.
    if (n < 0)
        n = 0;
    if (static_cast<size_t>(n) >= text.size())
        return std::u16string(text);
    // The text "Hello" with n = 2 gives "He<color=#00000000>llo</color>": the rest is still laid
    // out but transparent, so the visible letters do not shift as more appear.
    std::u16string head(text.substr(0, static_cast<size_t>(n)));
    std::u16string tail(text.substr(static_cast<size_t>(n)));
    const std::u16string marker = U16(kMarker);
    for (size_t at; (at = tail.find(marker)) != std::u16string::npos;)
        tail.erase(at, marker.size());
    return TrimOpenTag(head) + U16(kHidePrefix) + TrimOpenTag(tail) + U16(kHideSuffix);
}

void TypewriterText::Update() { Tick(ZavelEngine::Time::get_deltaTime()); }

void TypewriterText::Tick(float dt)
{
    // Once everything is shown the text component is no longer touched, until Replay or Restart
    // renders from zero again.
    if (fullText.Get() == nullptr || shown >= fullText->length)
        return;
    elapsed += dt;
    Render();
}

void TypewriterText::Render()
{
    const int32_t length = fullText.Get() != nullptr ? fullText->length : 0;
    // The count comes from total elapsed time rather than a per-frame step, so it does not depend
    // on frame rate: 0.25 seconds at speed 120 shows 30 characters. It is compared as a float
    // before the cast, since converting a float beyond the int32_t range is undefined.
    const float count = std::floor(elapsed * speed);
    shown = count >= static_cast<float>(length) ? length : static_cast<int32_t>(count);
    const std::u16string cut = Cut(fullText.Get() != nullptr ? fullText->View() : std::u16string_view(), shown);
    text->SetText(System::String::FromUTF16(cut.data(), static_cast<int32_t>(cut.size())));
}

void TypewriterText::Restart()
{
    elapsed = 0.0f;
    // The full text must be read before the component is blanked, because from then on the
    // component holds only cut versions of it.
    fullText = text->get_text();
    text->SetText(Vantix::Str(""));
    Render();
    started = true;
}

void TypewriterText::OnStart()
{
    if (!started)
        Restart();
}

void TypewriterText::Replay()
{
    // A request made before the first start stays pending. Replay renders from the stored fullText
    // and does not read the component again.
    if (!started || !replayRequested)
        return;
    elapsed = 0.0f;
    Render();
    replayRequested = false;
}

// ---- WanderSpawner ----------------------------------------------------------------------------
WanderSpawner::WanderSpawner()
{
    points = Vantix::New<Vantix::List<Ref<ZavelEngine::Component>>>();
    agents = Vantix::New<Vantix::Dictionary<Ref<QueuedDestination>, Ref<ZavelEngine::GameObject>>>();
}

void WanderSpawner::Start() { director = WorldDirector::Find(this); }

void WanderSpawner::Update() { Tick(ZavelEngine::Time::get_deltaTime()); }

void WanderSpawner::Tick(float dt)
{
    // A missing director counts as switched on.
    const bool switchedOff = director.Get() != nullptr && !director->wanderEnabled;
    // The clock is advanced after this test and keeps running while spawning is off or there are
    // no points, so an agent can leave as soon as both allow it. With one-second frames and the
    // default interval of 5, the first one leaves in the seventh tick, when elapsed is 6.
    if (!switchedOff && elapsed - lastSpawn > spawnInterval && points->Count() > 0)
    {
        Spawn();
        lastSpawn = elapsed;
    }
    elapsed += dt;
}

void WanderSpawner::Spawn()
{
    // Start and end are drawn independently, so they can be the same point.
    Ref<ZavelEngine::Transform> start = points->At(ZavelEngine::Random::RandomRangeInt(0, points->Count()))->get_transform();
    Ref<ZavelEngine::Transform> end = points->At(ZavelEngine::Random::RandomRangeInt(0, points->Count()))->get_transform();
    Ref<ZavelEngine::GameObject> agent = ZavelEngine::Object::Instantiate(agentPrefab);
    agent->get_transform()->SetParent(get_transform());
    agent->get_transform()->set_position(start->get_position());
    agent->get_transform()->set_rotation(start->get_rotation());
    // A template kept in the scene is inactive so that it never drives itself.
    agent->SetActive(true);
    Vantix::ArrayRef<ZavelEngine::Vector3> path = System::Array<ZavelEngine::Vector3>::New(1);
    (*path)[0] = end->get_position();
    Ref<VehicleController> vehicle = agent->GetComponentInChildren<VehicleController>(true);
    Ref<QueuedDestination> destination = Vantix::New<QueuedDestination>(path, Ref<System::Object>(vehicle), end->get_position());
    destination->AddDepartureCallback(DestinationCallback::Bind<&WanderSpawner::OnAgentDone>(Ref<WanderSpawner>(this)));
    // Recorded before the vehicle gets the destination, so that OnAgentDone finds the agent
    // however early the callback comes.
    agents->Set(destination, agent);
    vehicle->Enqueue(destination);
    ++sentCount;
}

void WanderSpawner::OnAgentDone(Ref<QueuedDestination> destination)
{
    Ref<ZavelEngine::GameObject> agent;
    // The destination is the key that leads back to its agent. Removing the entry first means a
    // repeated callback for it ends here, and the agent is destroyed and counted once.
    if (!agents->TryGetValue(destination, agent))
        return;
    agents->Remove(destination);
    ZavelEngine::Object::Destroy(agent);
    ++arrivedCount;
}

void SelfDestroyer::DestroySelf() { ZavelEngine::Object::Destroy(get_gameObject()); }
} // namespace Game

VANTIX_DEFINE(Game::PassengerFigure, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PassengerFigure", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(RefreshIndicator);
    VANTIX_METHOD(ShowIndicator);
    VANTIX_METHOD(HideIndicator);
    VANTIX_METHOD(Shrink);
    VANTIX_METHOD(Restore);
}
// The three kinds name PassengerFigure as their base and list no methods of their own.
VANTIX_DEFINE(Game::OrdinaryPassengerFigure, Game::PassengerFigure, "Assembly-CSharp.dll", "Game", "OrdinaryPassengerFigure", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::KindOnePassengerFigure, Game::PassengerFigure, "Assembly-CSharp.dll", "Game", "KindOnePassengerFigure", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SpecialPassengerFigure, Game::PassengerFigure, "Assembly-CSharp.dll", "Game", "SpecialPassengerFigure", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TimedPopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TimedPopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Show);
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::TypewriterText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TypewriterText", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnStart);
    VANTIX_METHOD(RequestReplay);
    VANTIX_METHOD(Replay);
}
VANTIX_DEFINE(Game::WanderSpawner, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WanderSpawner", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::SelfDestroyer, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SelfDestroyer", Vantix::kTypePublic)
{
    VANTIX_METHOD(DestroySelf);
}
VANTIX_DEFINE(Game::MessageSink, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MessageSink", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnMessage);
}
VANTIX_DEFINE(Game::WorldMarker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldMarker", Vantix::kTypePublic) {}
