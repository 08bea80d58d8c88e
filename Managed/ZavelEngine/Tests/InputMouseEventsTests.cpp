// Mouse messages to scripts: the dispatcher over stand-in cameras, GUI layers and input (so each
// case sets exactly what the cameras see), sending to real game objects whose scripts record
// what they receive.
#include <functional>
#include <map>

#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/Transform.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace Rank
{
// What the scripts received: "<game object> <message>".
std::vector<std::string>& Heard()
{
    // The list outlives a test, so SetUp clears it; otherwise a message left by one test would
    // show up in the next one's first Take.
    static std::vector<std::string> s;
    return s;
}

// Each handler appends one string through Note, so the order of the entries is the order in which
// the messages arrived, across all game objects.
struct Button : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Button);
    void Note(const char* message) { Heard().push_back(get_gameObject()->get_name()->ToUTF8() + " " + message); }
    void OnMouseDown() { Note("down"); }
    void OnMouseUpAsButton() { Note("click"); }
    void OnMouseUp() { Note("up"); }
    void OnMouseDrag() { Note("drag"); }
    void OnMouseEnter() { Note("enter"); }
    void OnMouseOver() { Note("over"); }
    void OnMouseExit() { Note("exit"); }
};
} // namespace Rank

VANTIX_DEFINE(Rank::Button, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Rank", "Button", kTypePublic)
{
    VANTIX_METHOD(OnMouseDown);
    VANTIX_METHOD(OnMouseUpAsButton);
    VANTIX_METHOD(OnMouseUp);
    VANTIX_METHOD(OnMouseDrag);
    VANTIX_METHOD(OnMouseEnter);
    VANTIX_METHOD(OnMouseOver);
    VANTIX_METHOD(OnMouseExit);
}

namespace
{
// The stand-in world the dispatcher looks at.
struct FakeCamera
{
    ZE::Rect rect = ZE::Rect(0, 0, 100, 100);
    // All bits set in both masks, so their AND is -1 as well and no layer is filtered out unless a
    // test changes one of them.
    int32_t eventMask = -1;
    int32_t cullingMask = -1;
    ZE::CameraClearFlags clear = ZE::CameraClearFlags::Skybox;
    // The span of 20 gives easy ray lengths: 20 for a direction with z = 1, and 20 / 0.8 = 25 for
    // one with z = 0.8.
    float nearPlane = 1, farPlane = 21;
    ZE::Vector3 direction = ZE::Vector3(0, 0, 1);
    bool rendersToTexture = false;
    RtObject* hit3D = nullptr;
    RtObject* hit2D = nullptr;
    RtObject* guiLayer = nullptr;   // the camera's GUI layer wrapper, if any
    RtObject* guiElement = nullptr; // what that layer's hit test answers
};
struct World
{
    // The centre of the default camera rectangle, so a plain camera has the mouse inside it.
    ZE::Vector3 mouse = ZE::Vector3(50, 50, 0);
    bool down = false, held = false;
    // This list decides which cameras exist and in what order they are handed out; the map below
    // holds their settings. Clearing the list alone makes the cameras vanish for the dispatcher.
    std::vector<RtObject*> cameras;
    std::map<RtObject*, FakeCamera> camera;
    std::map<RtObject*, RtObject*> layerElement;
    RtObject* texture = nullptr;
    std::vector<float> distances; // what RaycastTry was asked
    int fills = 0;
};
// Its address also serves as the non-null native pointer of the fake wrappers. Assigning a new
// World keeps that address valid.
World s_World;

void MousePosition(ZE::Vector3* out) { *out = s_World.mouse; }
// The button index is ignored, so every button asked about gives the same answer.
int32_t ButtonDown(int32_t) { return s_World.down ? 1 : 0; }
int32_t ButtonHeld(int32_t) { return s_World.held ? 1 : 0; }
int32_t CameraCount() { return (int32_t)s_World.cameras.size(); }
int32_t FillCameras(System::Array<Ref<ZE::Camera>>* out)
{
    ++s_World.fills;
    // Fills the whole array: slots past the last camera become null, and cameras past the array's
    // length are left out. The return value is the camera count, not the number of slots written.
    for (int32_t i = 0; i < out->Length(); ++i)
        (*out)[i] = i < (int32_t)s_World.cameras.size() ? reinterpret_cast<ZE::Camera*>(s_World.cameras[i]) : nullptr;
    return (int32_t)s_World.cameras.size();
}
// Looking up an unknown wrapper creates a default camera for it. The reference stays valid while
// more cameras are added, because std::map does not move its entries.
FakeCamera& Of(RtObject* c) { return s_World.camera[c]; }
RtObject* TargetTexture(RtObject* c) { return Of(c).rendersToTexture ? s_World.texture : nullptr; }
void PixelRect(RtObject* c, ZE::Rect* out) { *out = Of(c).rect; }
int32_t EventMask(RtObject* c) { return Of(c).eventMask; }
int32_t CullingMask(RtObject* c) { return Of(c).cullingMask; }
int32_t ClearFlags(RtObject* c) { return (int32_t)Of(c).clear; }
float NearPlane(RtObject* c) { return Of(c).nearPlane; }
float FarPlane(RtObject* c) { return Of(c).farPlane; }
void ScreenRay(RtObject* c, ZE::Vector3* p, ZE::Ray* out)
{
    // The direction is passed on as the test set it, without normalizing, so a test controls the z
    // component that the ray length depends on.
    out->m_Origin = *p;
    out->m_Direction = Of(c).direction;
}
RtObject* Raycast3D(RtObject* c, ZE::Ray*, float distance, int32_t mask, int32_t)
{
    // Recorded before the hit is decided, so a cast that finds nothing still leaves its distance
    // for the test to read.
    s_World.distances.push_back(distance);
    // Answers only when the mask passed in is the AND of the culling and event masks, so a
    // dispatcher that sent just one of them would miss whenever the two differ.
    return (Of(c).cullingMask & Of(c).eventMask) == mask ? Of(c).hit3D : nullptr;
}
RtObject* Raycast2D(RtObject* c, ZE::Ray*, float, int32_t) { return Of(c).hit2D; }
// The dispatcher's only component lookup is a camera's GUI layer.
void LayerLookup(RtObject* self, RtObject*, void* afterSlot)
{
    // The result goes out through the slot pointer, not as a return value. Checking count first
    // keeps the lookup from adding a camera entry for a component that is not a camera.
    Scripting::StoreFastPathResult(afterSlot, s_World.camera.count(self) ? Of(self).guiLayer : nullptr);
}
// A layer without an entry yields null, which stands for a hit test that finds nothing.
RtObject* LayerHitTest(RtObject* layer, ZE::Vector3*) { return s_World.layerElement[layer]; }
} // namespace

class InputMouseEventsTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        RegisterManagedClass<Rank::Button>();
        Rank::Heard().clear();
        // Must come before the texture is stored below, since replacing the whole record would
        // wipe that pointer again.
        s_World = World();
        // The fixture holds the root because s_World keeps just a raw pointer to the texture.
        m_Texture = Root<ZE::Object>(New<ZE::Object>());
        s_World.texture = reinterpret_cast<RtObject*>(m_Texture.Get().Get());
        m_Texture->m_CachedPtr = &s_World;
        // The dispatcher keeps its hovered and pressed objects and its camera buffer in statics,
        // which would otherwise carry over from the previous test.
        ZE::SendMouseEvents::ResetStatics();
        UseInputStandIns();
        const std::pair<const char*, const void*> calls[] = {
            {"ZavelEngine.Camera::get_allCamerasCount", reinterpret_cast<const void*>(&CameraCount)},
            {"ZavelEngine.Camera::GetAllCameras", reinterpret_cast<const void*>(&FillCameras)},
            {"ZavelEngine.Camera::get_targetTexture", reinterpret_cast<const void*>(&TargetTexture)},
            {"ZavelEngine.Camera::INTERNAL_get_pixelRect", reinterpret_cast<const void*>(&PixelRect)},
            {"ZavelEngine.Camera::get_eventMask", reinterpret_cast<const void*>(&EventMask)},
            {"ZavelEngine.Camera::get_cullingMask", reinterpret_cast<const void*>(&CullingMask)},
            {"ZavelEngine.Camera::get_clearFlags", reinterpret_cast<const void*>(&ClearFlags)},
            {"ZavelEngine.Camera::get_nearClipPlane", reinterpret_cast<const void*>(&NearPlane)},
            {"ZavelEngine.Camera::get_farClipPlane", reinterpret_cast<const void*>(&FarPlane)},
            {"ZavelEngine.Camera::INTERNAL_CALL_ScreenPointToRay", reinterpret_cast<const void*>(&ScreenRay)},
            {"ZavelEngine.Camera::INTERNAL_CALL_RaycastTry", reinterpret_cast<const void*>(&Raycast3D)},
            {"ZavelEngine.Camera::INTERNAL_CALL_RaycastTry2D", reinterpret_cast<const void*>(&Raycast2D)},
            {"ZavelEngine.Component::GetComponentFastPath", reinterpret_cast<const void*>(&LayerLookup)},
            {"ZavelEngine.GUILayer::INTERNAL_CALL_HitTest", reinterpret_cast<const void*>(&LayerHitTest)},
        };
        for (const auto& [name, fn] : calls)
            AddInternalCall(name, fn);
    }

    // Separate from the camera calls so that a test can put the engine's own camera calls back and
    // still control the mouse.
    static void UseInputStandIns()
    {
        AddInternalCall("ZavelEngine.Input::INTERNAL_get_mousePosition", reinterpret_cast<const void*>(&MousePosition));
        AddInternalCall("ZavelEngine.Input::GetMouseButtonDown", reinterpret_cast<const void*>(&ButtonDown));
        AddInternalCall("ZavelEngine.Input::GetMouseButton", reinterpret_cast<const void*>(&ButtonHeld));
    }
    // A camera wrapper the stand-ins answer for (alive: its native pointer is set).
    Ref<ZE::Camera> MakeCamera(FakeCamera setup = FakeCamera())
    {
        Ref<ZE::Camera> c = New<ZE::Camera>();
        c->m_CachedPtr = &s_World;
        // The first listed camera gets 9000, the second 9001. Numbering starts over once a test
        // clears the list, so ids are distinct only among the cameras listed since then.
        c->m_InstanceID = 9000 + (int32_t)s_World.cameras.size();
        RtObject* raw = reinterpret_cast<RtObject*>(c.Get());
        s_World.cameras.push_back(raw);
        s_World.camera[raw] = setup;
        // s_World stores raw pointers and uses them as map keys, so the wrapper has to stay alive
        // for the whole test even after its camera leaves the list.
        m_Keep.push_back(c);
        return c;
    }
    // Returns the live settings, so a change made here takes effect at the next frame.
    FakeCamera& CameraOf(const Ref<ZE::Camera>& c) { return s_World.camera[reinterpret_cast<RtObject*>(c.Get())]; }
    // A game object with the recording script; its wrapper is what a hit test answers.
    RtObject* Target(const char* name)
    {
        Zavel::GameObject* go = MakeGameObject(name);
        Add<Rank::Button>(go);
        return WrapperOf(go);
    }
    // One dispatcher step. A press is down and held together, holding is held alone, and a release
    // is a frame with neither after one that was pressed. The argument 1 skips cameras that render
    // to a texture.
    void Frame(bool down, bool held)
    {
        s_World.down = down;
        s_World.held = held;
        ZE::SendMouseEvents::DoSendMouseEvents(1);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> heard;
        // Swapping empties the record, so each check covers just the messages since the previous
        // Take.
        heard.swap(Rank::Heard());
        return heard;
    }

    Root<ZE::Object> m_Texture;
    RootedVector<Ref<ZE::Camera>> m_Keep;
};

using Heard = std::vector<std::string>;

TEST_F(InputMouseEventsTests, PressAndReleaseOverTheSameObjectClicks)
{
    Ref<ZE::Camera> camera = MakeCamera();
    CameraOf(camera).hit3D = Target("Cab");

    Frame(false, false);
    EXPECT_EQ(Take(), (Heard{"Cab enter", "Cab over"}));
    // Hovering continues, so enter is not repeated, and the button message comes before over.
    Frame(true, true);
    EXPECT_EQ(Take(), (Heard{"Cab down", "Cab over"}));
    Frame(false, true); // held: drag every frame
    EXPECT_EQ(Take(), (Heard{"Cab drag", "Cab over"}));
    // Click precedes up, and is sent because the object pressed is still the one under the
    // pointer.
    Frame(false, false);
    EXPECT_EQ(Take(), (Heard{"Cab click", "Cab up", "Cab over"}));
}

TEST_F(InputMouseEventsTests, ReleasingOverAnotherObjectSendsOnlyUp)
{
    Ref<ZE::Camera> camera = MakeCamera();
    RtObject* cab = Target("Cab");
    CameraOf(camera).hit3D = cab;
    Frame(true, true);
    // Button messages go out before the hover change is handled, so down arrives ahead of enter.
    EXPECT_EQ(Take(), (Heard{"Cab down", "Cab enter", "Cab over"}));
    // The pointer moves to the bus while held: the cab still gets its drag.
    CameraOf(camera).hit3D = Target("Bus");
    Frame(false, true);
    EXPECT_EQ(Take(), (Heard{"Cab drag", "Cab exit", "Bus enter", "Bus over"}));
    Frame(false, false);
    // The press belongs to the cab, so it gets the up even though the pointer has left it; with
    // the bus under the pointer there is no click for either.
    EXPECT_EQ(Take(), (Heard{"Cab up", "Bus over"}));
}

TEST_F(InputMouseEventsTests, LosingEveryCameraExitsTheHoveredObject)
{
    Ref<ZE::Camera> camera = MakeCamera();
    CameraOf(camera).hit2D = Target("Sign");
    Frame(false, false);
    EXPECT_EQ(Take(), (Heard{"Sign enter", "Sign over"}));
    // Drops the camera from the list but keeps its settings, so the sign is lost because no camera
    // looks, not because the hit changed.
    s_World.cameras.clear();
    Frame(false, false);
    EXPECT_EQ(Take(), (Heard{"Sign exit"}));
    // A further empty frame shows that the exit is sent once and the hovered object is then
    // forgotten.
    Frame(false, false);
    EXPECT_EQ(Take(), Heard{});
}

TEST_F(InputMouseEventsTests, SkippedFrameSendsExitAndUpAsIfThePointerLeft)
{
    Ref<ZE::Camera> camera = MakeCamera();
    CameraOf(camera).hit3D = Target("Cab");
    Frame(true, true);
    Take();
    // The next dispatch finds no object under the pointer although the camera still hits the cab.
    // That is why the release gives up without a click, followed by exit.
    ZE::SendMouseEvents::SetMouseMoved();
    Frame(false, false);
    EXPECT_EQ(Take(), (Heard{"Cab up", "Cab exit"}));
    Frame(false, false); // the flag lasts one frame
    EXPECT_EQ(Take(), (Heard{"Cab enter", "Cab over"}));
}

TEST_F(InputMouseEventsTests, CameraSelection)
{
    // Each case starts from a camera that hits and changes at most one thing. The mouse is at x =
    // 50: a rectangle from 0 to 50 leaves it out, one starting at 50 takes it in.
    struct Case
    {
        const char* name;
        std::function<void(FakeCamera&)> change;
        bool hits;
    } cases[] = {
        {"inside", [](FakeCamera&) {}, true},
        {"mouse on the right edge", [](FakeCamera& c) { c.rect = ZE::Rect(0, 0, 50, 100); }, false},
        {"mouse on the left edge", [](FakeCamera& c) { c.rect = ZE::Rect(50, 50, 10, 10); }, true},
        {"no event mask", [](FakeCamera& c) { c.eventMask = 0; }, false},
        {"renders to a texture", [](FakeCamera& c) { c.rendersToTexture = true; }, false},
    };
    for (const Case& c : cases)
    {
        // Forgets the object hovered in the previous case; its exit message would otherwise be
        // counted here.
        ZE::SendMouseEvents::ResetStatics();
        s_World.cameras.clear();
        Ref<ZE::Camera> camera = MakeCamera();
        CameraOf(camera).hit3D = Target(c.name);
        c.change(CameraOf(camera));
        Frame(false, false);
        // A hit gives two messages, enter and over; a miss gives none.
        EXPECT_EQ(Take().size(), c.hits ? 2u : 0u) << c.name;
    }
    // Counted when render-texture cameras are not skipped.
    ZE::SendMouseEvents::ResetStatics();
    // Called directly because Frame passes 1. The camera of the last case is still listed and
    // still renders to a texture, so the argument alone makes the difference.
    ZE::SendMouseEvents::DoSendMouseEvents(0);
    EXPECT_EQ(Take(), (Heard{"renders to a texture enter", "renders to a texture over"}));
}

TEST_F(InputMouseEventsTests, RayDistanceFollowsTheClipPlanes)
{
    Ref<ZE::Camera> camera = MakeCamera();
    CameraOf(camera).direction = ZE::Vector3(0, 0.6f, 0.8f);
    Ref<ZE::Camera> flat = MakeCamera();
    // With z = 0 the ray never reaches the far plane, so the dispatcher has to ask for an infinite
    // distance instead of dividing by zero.
    CameraOf(flat).direction = ZE::Vector3(1, 0, 0); // parallel to the screen
    Frame(false, false);
    // One 3D cast per camera, in list order.
    ASSERT_EQ(s_World.distances.size(), 2u);
    EXPECT_FLOAT_EQ(s_World.distances[0], 25.0f); // (21 - 1) / 0.8
    EXPECT_EQ(s_World.distances[1], std::numeric_limits<float>::infinity());
}

TEST_F(InputMouseEventsTests, LaterCamerasClearingTheScreenHideEarlierHits)
{
    struct Case
    {
        ZE::CameraClearFlags clear;
        Heard expected;
    } cases[] = {
        {ZE::CameraClearFlags::Skybox, {}},
        {ZE::CameraClearFlags::SolidColor, {}},
        {ZE::CameraClearFlags::Depth, {"Tower enter", "Tower over", "Flag enter", "Flag over"}},
        {ZE::CameraClearFlags::Nothing, {"Tower enter", "Tower over", "Flag enter", "Flag over"}},
    };
    for (const Case& c : cases)
    {
        ZE::SendMouseEvents::ResetStatics();
        s_World.cameras.clear();
        // Added first, so the overlay is looked at after it and can discard or keep what it hit.
        Ref<ZE::Camera> world = MakeCamera();
        CameraOf(world).hit3D = Target("Tower");
        CameraOf(world).hit2D = Target("Flag");
        Ref<ZE::Camera> overlay = MakeCamera(); // hits nothing
        CameraOf(overlay).clear = c.clear;
        Frame(false, false);
        // For the clear modes that keep the earlier hits, the 3D hit gets its messages before the
        // 2D one.
        EXPECT_EQ(Take(), c.expected) << (int)c.clear;
    }
}

TEST_F(InputMouseEventsTests, LastCameraWithAGuiLayerDecides)
{
    Zavel::GameObject* button = MakeGameObject("Menu");
    Add<Rank::Button>(button);
    Ref<ZE::GUIElement> element = New<ZE::GUIElement>();
    // The messages are expected on the menu object, so the element has to lead back to it through
    // a real component.
    element->m_CachedPtr = button->GetTransformPtr(); // a component of the menu object
    element->m_InstanceID = button->GetTransformPtr()->GetInstanceID();
    Ref<ZE::GUILayer> layerA = New<ZE::GUILayer>();
    Ref<ZE::GUILayer> layerB = New<ZE::GUILayer>();
    layerA->m_CachedPtr = layerB->m_CachedPtr = &s_World;
    // Only the first layer gets an element; the second has no entry, so its hit test returns null.
    s_World.layerElement[reinterpret_cast<RtObject*>(layerA.Get())] = reinterpret_cast<RtObject*>(element.Get());

    Ref<ZE::Camera> first = MakeCamera();
    CameraOf(first).guiLayer = reinterpret_cast<RtObject*>(layerA.Get());
    MakeCamera(); // a camera without a GUI layer leaves the GUI record alone
    Frame(false, false);
    EXPECT_EQ(Take(), (Heard{"Menu enter", "Menu over"}));

    // Comes last in the list, so its empty GUI result replaces the one found by the first camera
    // and the menu loses the pointer.
    Ref<ZE::Camera> last = MakeCamera();
    CameraOf(last).guiLayer = reinterpret_cast<RtObject*>(layerB.Get()); // its hit test finds nothing
    Frame(false, false);
    EXPECT_EQ(Take(), (Heard{"Menu exit"}));
}

TEST_F(InputMouseEventsTests, CameraBufferIsReusedWhileTheCountStays)
{
    MakeCamera();
    Frame(false, false);
    ArrayRef<Ref<ZE::Camera>> buffer = ZE::SendMouseEvents::Statics().cameras;
    Frame(false, false);
    // Compares addresses, which tells the same array from a new one with equal contents.
    EXPECT_EQ(ZE::SendMouseEvents::Statics().cameras.Get(), buffer.Get());
    // Going from one camera to two makes the old buffer the wrong length, so a new one is
    // allocated.
    MakeCamera();
    Frame(false, false);
    EXPECT_NE(ZE::SendMouseEvents::Statics().cameras.Get(), buffer.Get());
    EXPECT_EQ(ZE::SendMouseEvents::Statics().cameras->Length(), 2);
}

// The engine's own camera calls answer everything the dispatcher asks (no camera exists here).
TEST_F(InputMouseEventsTests, WithTheEnginesCameraCallsTheDispatcherRuns)
{
    ResetInternalCalls();
    RegisterBuiltinInternalCalls();
    UseInputStandIns();
    EXPECT_NO_THROW(ZE::SendMouseEvents::DoSendMouseEvents(1));
    EXPECT_EQ(ZE::SendMouseEvents::Statics().cameras->Length(), 0);
}

namespace
{
// At file scope so that the callbacks below can reach it without capturing anything.
std::vector<std::string> s_CameraEvents;
}

TEST_F(InputMouseEventsTests, CameraEventsReachTheirCallbacksInOrder)
{
    Ref<ZE::Camera> camera = MakeCamera();
    s_CameraEvents.clear();
    ZE::Camera::onPreCull = System::Delegate<void(Ref<ZE::Camera>)>::From([](Ref<ZE::Camera> c) {
        s_CameraEvents.push_back("first " + std::to_string(c->m_InstanceID));
    });
    // Appended behind the first handler; the expected list checks that the two run in that order.
    AddHandler(ZE::Camera::onPreCull, System::Delegate<void(Ref<ZE::Camera>)>::From([](Ref<ZE::Camera>) { s_CameraEvents.push_back("second"); }));
    // The engine finds the methods by name and calls them with the camera.
    for (const char* name : {"FireOnPreCull", "FireOnPreRender", "FireOnPostRender"})
    {
        RtMethod* fire = rt_class_get_method_from_name(ClassOf<ZE::Camera>(), name, 1);
        ASSERT_NE(fire, nullptr) << name;
        void* args[1] = {camera.Get()};
        RtObject* exception = nullptr;
        // Invoked without an instance. An exception thrown inside comes back through the last
        // argument, so the test checks that pointer.
        rt_api_runtime_invoke(fire, nullptr, args, &exception);
        EXPECT_EQ(exception, nullptr) << name;
    }
    // Three methods are fired but just onPreCull has handlers here, so two entries are expected;
    // the other two calls must simply get by without any.
    EXPECT_EQ(s_CameraEvents, (std::vector<std::string>{"first " + std::to_string(camera->m_InstanceID), "second"}));
    // The event is static and would keep these handlers for later tests.
    ZE::Camera::onPreCull = nullptr;
}
