// The default controls built on an engine-made canvas: each builder's tree (names, components,
// order), the rects that place the parts, the layer a parent passes down, and the built controls
// driven by synthetic window clicks through the graphic raycaster.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <functional>
#include <string>

#include "Classes/ShellWindowInput.h"
#include "Managed/ZavelEngine.UI/Tests/WindowInputSupport.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ControlFactory.h"
#include "Managed/ZavelEngine.UI/Controls/Dropdown.h"
#include "Managed/ZavelEngine.UI/Controls/InputField.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/GraphicRaycaster.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/WindowInput.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Scripting/Bindings/GameObjectBindings.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Objects/BaseObject.h"

using namespace ZavelEngine::UI;
using Vantix::Ref;
using ZavelEngine::Color;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;

namespace
{
using Factory = ControlFactory;

// Builds the default controls with the factory and checks them as a tree written out as text, as
// references between their parts, as rectangles on a canvas and as live controls that answer
// clicks. Describe, Find and Corners turn a built tree into values a test can compare. The fixture
// supplies the canvas, event system and input manager, and its Step runs one whole frame, from
// waiting mouse events to the canvas update. The input slot, the creation hooks and the click
// counter outlive a test, so SetUp and TearDown must set and clear them.
std::string Utf8(Vantix::StringRef s) { return s.Get() != nullptr ? s->ToUTF8() : std::string(); }

// "Name[Components]{children}" with the UI components each object has, in a fixed order; the
// rect transform and canvas renderer are written as R and C.
std::string Describe(Ref<ZavelEngine::GameObject> go)
{
    std::string out = Utf8(go->get_name()) + "[";
    // Adds a tag only for a component that is present. An opening bracket as the last character
    // means the list is still empty, so the first tag gets no comma.
    auto has = [&](const char* tag, bool present) {
        if (present)
            out += out.back() == '[' ? tag : std::string(",") + tag;
    };
    has("R", IsAlive(go->GetComponent<ZavelEngine::RectTransform>()));
    has("C", IsAlive(go->GetComponent<ZavelEngine::CanvasRenderer>()));
    has("Image", IsAlive(go->GetComponent<Image>()));
    has("RawImage", IsAlive(go->GetComponent<RawImage>()));
    has("Text", IsAlive(go->GetComponent<Text>()));
    has("Mask", IsAlive(go->GetComponent<Mask>()));
    has("Button", IsAlive(go->GetComponent<Button>()));
    has("Slider", IsAlive(go->GetComponent<Slider>()));
    has("Scrollbar", IsAlive(go->GetComponent<Scrollbar>()));
    has("Toggle", IsAlive(go->GetComponent<Toggle>()));
    has("InputField", IsAlive(go->GetComponent<InputField>()));
    has("Dropdown", IsAlive(go->GetComponent<Dropdown>()));
    has("ScrollRect", IsAlive(go->GetComponent<ScrollRect>()));
    out += "]";
    Ref<ZavelEngine::Transform> t = go->get_transform();
    // A leaf ends at its bracket, without empty braces, which is why the expected strings show
    // braces only around real children.
    if (t->get_childCount() == 0)
        return out;
    out += "{";
    // Children are written depth first in sibling order, so a part that moves among its siblings
    // changes the text as much as a missing one does.
    for (int32_t i = 0; i < t->get_childCount(); ++i)
        out += (i > 0 ? ";" : "") + Describe(t->GetChild(i)->get_gameObject());
    return out + "}";
}

// Follows a slash-separated path of child names down from the root, looking only at direct
// children at each step and taking the first match. Inactive children are found too, which the
// dropdown's template relies on. An empty path gives the root itself, and a name that isn't there
// gives null, so a caller that uses the result directly needs a path that exists.
Ref<ZavelEngine::GameObject> Find(Ref<ZavelEngine::GameObject> root, const std::string& path)
{
    Ref<ZavelEngine::GameObject> at = root;
    size_t start = 0;
    while (start < path.size())
    {
        // On the last name the search finds no slash and returns the largest size value. Taking
        // the minimum with the path length turns that into the end of the string.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        Ref<ZavelEngine::Transform> t = at->get_transform();
        Ref<ZavelEngine::GameObject> next;
        for (int32_t i = 0; i < t->get_childCount() && next.Get() == nullptr; ++i)
            if (Utf8(t->GetChild(i)->get_gameObject()->get_name()) == name)
                next = t->GetChild(i)->get_gameObject();
        if (next.Get() == nullptr)
            return nullptr;
        at = next;
        // Steps over the slash. For "Fill Area/Fill", 14 characters long, start goes from 0 to 10
        // and then to 15, which is past the end and stops the loop.
        start = end + 1;
    }
    return at;
}

// The lower-left and upper-right world corners as (x0, y0, x1, y1).
std::array<float, 4> Corners(Ref<ZavelEngine::GameObject> go)
{
    Vantix::ArrayRef<Vector3> c = System::Array<Vector3>::New(4);
    // The array must hold four corners, as shorter ones are refused. Elements 0 and 2 are opposite
    // corners, enough to describe a rectangle that isn't rotated.
    go->get_transform().As<ZavelEngine::RectTransform>()->GetWorldCorners(c);
    return {c->Data()[0].x, c->Data()[0].y, c->Data()[2].x, c->Data()[2].y};
}

// The count lives in a function static because the button's listener is a lambda without captures
// and needs somewhere to reach it. It outlasts a test, so SetUp resets it.
int& Clicks()
{
    static int s_Clicks = 0;
    return s_Clicks;
}

// A 200 x 200 canvas with a graphic raycaster; its centre is window point (100, 100). The event
// system's standalone module reads the engine's input.
class ControlFactoryTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        // As the program starts: the UI library is among the managed images, and AddComponent
        // follows the object services' rules (a component's requirements come with it).
        LoadImagesAsTheProgramDoes();
        InstallGameObjectRules();
        input = static_cast<InputManager*>(MakeObject(InputManager::kClassID));
        input->SetDefaultValues();
        // The input manager is published in the registry slot for engine code to find. TearDown
        // empties the slot again so that no pointer to this test's manager stays behind.
        GetManagerRegistry().Set(kInputManagerSlot, input);
        Zavel::GameObject* events = MakeRect("events");
        Add<EventSystem>(events);
        Add<StandaloneInputModule>(events);
        canvas = MakeCanvas();
        Add<GraphicRaycaster>(canvas);
        Clicks() = 0;
        // One frame runs here, so the event system and its input module have already been through
        // a frame when the test body starts.
        Step();
    }
    void TearDown() override
    {
        ClearDeferredWindowInput(); // a test may end with mouse events still waiting for a frame
        GetManagerRegistry().Set(kInputManagerSlot, nullptr);
        GetGUIEventManager().Clear();
        ResetWindowInputForTests();
        // Both creation hooks are process-wide. Clearing them keeps the object rules installed in
        // SetUp from applying to tests of other fixtures.
        SetAddComponentByManagedTypeFunction(nullptr);
        ScriptBindings::SetCreateGameObjectFunction(nullptr);
        GraphicFixture::TearDown();
        // The script assets the rules made for the added classes.
        dynamic_array<InstanceID> scripts(kMemDynamicArray);
        // The ids are gathered first and each is looked up again before it is freed, so an id
        // whose object has already gone is skipped.
        Object::FindAllInstanceIDsOfClass(CodeScript::kClassID, scripts, true);
        for (InstanceID id : scripts)
            if (Object* o = Object::FindLiveObjectLocked(id))
                Object::DestroyAndFree(o);
    }
    void Step()
    {
        // As the shell starts a frame: the mouse events that waited for it first.
        ApplyDeferredWindowInput();
        // Input is processed before the frame so that components see this step's mouse state, and
        // the per-frame input state is reset only after they have run.
        input->ProcessInput(0.1f);
        Frame(0.1f);
        input->EndFrameReset();
        GetGUIEventManager().Clear();
        // The canvases update last, so that what the frame changed is in place before the next
        // step's mouse events are raycast.
        UpdateCanvases();
    }
    // A left click at canvas point (x, y).
    void Click(float x, float y)
    {
        // Canvas points count from the centre with y upward, while window points count from the
        // top left with y downward. Click(0, 40) therefore lands on window point (100, 60), and
        // Click(-70, 0) on (30, 100). The callback lets the click helper run frames itself.
        SendWindowClick(int(100 + x), int(100 - y), [this] { Step(); });
    }
    // The control built and attached under the canvas, centred on it.
    Ref<ZavelEngine::GameObject> OnCanvas(Ref<ZavelEngine::GameObject> root)
    {
        // Attaching also passes the canvas's layer down the control's tree. The same root is
        // returned, so a build call can be wrapped in this one.
        Factory::AttachToParent(root, Go(canvas));
        return root;
    }

    InputManager* input = nullptr;
    Zavel::GameObject* canvas = nullptr;
};

TEST_F(ControlFactoryTest, EachBuilderMakesItsTree)
{
    // An empty sprite set is enough here, because the expected trees hold names and components but
    // not sprites.
    Factory::SpriteSet none;
    const struct
    {
        const char* control;
        // Kept as a function so that each control is built only when the loop reaches its case.
        std::function<Ref<ZavelEngine::GameObject>()> build;
        // Written in the form Describe produces. An object without a graphic of its own, such as
        // the slider's root or a sliding area, shows R but no C.
        const char* tree;
    } cases[] = {
        {"panel", [&] { return Factory::BuildPanel(none); }, "Panel[R,C,Image]"},
        {"button", [&] { return Factory::BuildButton(none); }, "Button[R,C,Image,Button]{Text[R,C,Text]}"},
        {"text", [] { return Factory::BuildText(); }, "Text[R,C,Text]"},
        {"image", [] { return Factory::BuildImage(); }, "Image[R,C,Image]"},
        {"raw image", [] { return Factory::BuildRawImage(); }, "RawImage[R,C,RawImage]"},
        {"slider", [&] { return Factory::BuildSlider(none); },
         "Slider[R,Slider]{Background[R,C,Image];Fill Area[R]{Fill[R,C,Image]};Handle Slide Area[R]{Handle[R,C,Image]}}"},
        {"scrollbar", [&] { return Factory::BuildScrollbar(none); }, "Scrollbar[R,C,Image,Scrollbar]{Sliding Area[R]{Handle[R,C,Image]}}"},
        {"toggle", [&] { return Factory::BuildToggle(none); },
         "Toggle[R,Toggle]{Background[R,C,Image]{Checkmark[R,C,Image]};Label[R,C,Text]}"},
        {"input field", [&] { return Factory::BuildInputField(none); },
         "InputField[R,C,Image,InputField]{Placeholder[R,C,Text];Text[R,C,Text]}"},
        {"dropdown", [&] { return Factory::BuildDropdown(none); },
         "Dropdown[R,C,Image,Dropdown]{Label[R,C,Text];Arrow[R,C,Image];Template[R,C,Image,ScrollRect]{Viewport[R,C,Image,Mask]{Content[R]{Item[R,Toggle]{"
         "Item Background[R,C,Image];Item Checkmark[R,C,Image];Item Label[R,C,Text]}}};Scrollbar[R,C,Image,Scrollbar]{Sliding Area[R]{Handle[R,C,"
         "Image]}}}}"},
        {"scroll view", [&] { return Factory::BuildScrollView(none); },
         "Scroll View[R,C,Image,ScrollRect]{Viewport[R,C,Image,Mask]{Content[R]};Scrollbar Horizontal[R,C,Image,Scrollbar]{Sliding Area[R]{Handle["
         "R,C,Image]}};Scrollbar Vertical[R,C,Image,Scrollbar]{Sliding Area[R]{Handle[R,C,Image]}}}"},
    };
    for (const auto& c : cases)
    {
        Ref<ZavelEngine::GameObject> root = c.build();
        EXPECT_EQ(Describe(root), c.tree) << c.control;
        EXPECT_FALSE(IsAlive(root->get_transform()->get_parent())) << c.control << ": the root comes back unparented";
    }
}

TEST_F(ControlFactoryTest, TheBuildersWireTheirParts)
{
    Factory::SpriteSet sprites;
    // Each sprite gets its own texture and is a separate object, so the identity check below can
    // tell which of the two the button was given.
    sprites.plainSprite = MakeSprite(MakeTexture(8, 8), ZavelEngine::Rect(0, 0, 8, 8));
    sprites.tickSprite = MakeSprite(MakeTexture(8, 8), ZavelEngine::Rect(0, 0, 8, 8));

    Ref<ZavelEngine::GameObject> button = Factory::BuildButton(sprites);
    EXPECT_EQ(Utf8(Find(button, "Text")->GetComponent<Text>()->GetText()), "Button") << "the root's name is the caption";
    EXPECT_EQ(Find(button, "Text")->GetComponent<Text>()->GetAlignment(), 4);
    EXPECT_TRUE(SameEngineObject(button->GetComponent<Image>()->GetSprite(), sprites.plainSprite));
    EXPECT_EQ(button->GetComponent<Image>()->GetImageType(), ImageDrawMode::Sliced);
    EXPECT_EQ(button->GetComponent<Button>()->GetColors(), TintSettings::GetDefault()) << "the greys are not written back";

    Ref<ZavelEngine::GameObject> slider = Factory::BuildSlider(sprites);
    Ref<Slider> s = slider->GetComponent<Slider>();
    // The slider must point at the very objects in its own tree, so the references are compared
    // with what Find returns by path and not by name or value.
    EXPECT_TRUE(SameEngineObject(s->GetFillBar(), Find(slider, "Fill Area/Fill")->get_transform()));
    EXPECT_TRUE(SameEngineObject(s->GetKnob(), Find(slider, "Handle Slide Area/Handle")->get_transform()));
    EXPECT_TRUE(SameEngineObject(s->GetHighlightGraphic(), Find(slider, "Handle Slide Area/Handle")->GetComponent<Image>()));
    // The handle is drawn as a simple image, unlike the button's background above, which is
    // sliced.
    EXPECT_EQ(Find(slider, "Handle Slide Area/Handle")->GetComponent<Image>()->GetImageType(), ImageDrawMode::Simple);

    Ref<ZavelEngine::GameObject> toggle = Factory::BuildToggle(sprites);
    Ref<Toggle> t = toggle->GetComponent<Toggle>();
    EXPECT_TRUE(t->GetSwitchedOn());
    // The toggle uses two graphics: the check graphic is the mark inside the box, and the
    // highlight graphic is the box itself. Swapping them would still build the same tree, so only
    // these two lines would notice.
    EXPECT_TRUE(SameEngineObject(t->GetCheckGraphic(), Find(toggle, "Background/Checkmark")->GetComponent<Image>()));
    EXPECT_TRUE(SameEngineObject(t->GetHighlightGraphic(), Find(toggle, "Background")->GetComponent<Image>()));
    EXPECT_EQ(Utf8(Find(toggle, "Label")->GetComponent<Text>()->GetText()), "Toggle");

    Ref<ZavelEngine::GameObject> field = Factory::BuildInputField(sprites);
    Ref<InputField> f = field->GetComponent<InputField>();
    Ref<Text> text = Find(field, "Text")->GetComponent<Text>();
    Ref<Text> hint = Find(field, "Placeholder")->GetComponent<Text>();
    EXPECT_TRUE(SameEngineObject(f->GetTextGraphic(), text));
    EXPECT_TRUE(SameEngineObject(f->GetPlaceholder(), hint));
    // With rich text off, tags that a user types stay ordinary characters in the field.
    EXPECT_FALSE(text->GetRichText());
    EXPECT_EQ(hint->GetFontStyle(), 2);
    // The colour is given in 255ths, 50 / 255 being about 0.196, so it is compared with a small
    // tolerance.
    EXPECT_NEAR(text->GetColor().r, 50.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(hint->GetColor().a, 0.5f, 1e-6f);

    Ref<ZavelEngine::GameObject> dropdown = Factory::BuildDropdown(sprites);
    Ref<Dropdown> d = dropdown->GetComponent<Dropdown>();
    EXPECT_FALSE(Find(dropdown, "Template")->get_activeSelf()) << "the template waits inactive";
    EXPECT_EQ(d->GetChoices()->Count(), 3);
    // The caption shows the first sample choice as soon as the control is built, before anyone
    // opens the list.
    EXPECT_EQ(Utf8(d->GetCaptionLabel()->GetText()), Factory::kSampleChoices[0]);
    // The entry label sits deep inside the inactive template. The dropdown has to refer to that
    // label, since it belongs to the item that the list entries are modelled on.
    EXPECT_TRUE(SameEngineObject(d->GetEntryLabel(), Find(dropdown, "Template/Viewport/Content/Item/Item Label")->GetComponent<Text>()));
    Ref<ScrollRect> list = Find(dropdown, "Template")->GetComponent<ScrollRect>();
    // The list scrolls only vertically, so its template has a single scrollbar, while the scroll
    // view further down has one for each direction.
    EXPECT_FALSE(list->GetHorizontal());
    EXPECT_EQ(list->GetMovement(), ScrollEdgeMode::ClampedEdges);
    EXPECT_TRUE(SameEngineObject(list->GetVerticalScrollbar(), Find(dropdown, "Template/Scrollbar")->GetComponent<Scrollbar>()));
    EXPECT_EQ(list->GetVerticalScrollbar()->GetSlideDirection(), SlideDirection::Upward);
    // The viewport's image is there to give the mask its shape and is not itself drawn.
    EXPECT_FALSE(Find(dropdown, "Template/Viewport")->GetComponent<Mask>()->GetShowMaskGraphic());

    Ref<ZavelEngine::GameObject> view = Factory::BuildScrollView(sprites);
    Ref<ScrollRect> sv = view->GetComponent<ScrollRect>();
    EXPECT_TRUE(SameEngineObject(sv->GetHorizontalScrollbar(), Find(view, "Scrollbar Horizontal")->GetComponent<Scrollbar>()));
    EXPECT_TRUE(SameEngineObject(sv->GetVerticalScrollbar(), Find(view, "Scrollbar Vertical")->GetComponent<Scrollbar>()));
    EXPECT_EQ(sv->GetVerticalScrollbarVisibility(), ScrollbarShowMode::HideAndExpandView);
    EXPECT_EQ(sv->GetHorizontalScrollbarSpacing(), -3.0f);
    EXPECT_TRUE(Find(view, "Scrollbar Vertical")->get_activeSelf()) << "active until the scroll view hides it";
    EXPECT_NEAR(view->GetComponent<Image>()->GetColor().a, 0.392f, 1e-6f);
}

// Where the parts land on the canvas, relative to their control's lower-left corner (world units
// are canvas units here).
TEST_F(ControlFactoryTest, PartsLandWhereTheirRectsPlaceThem)
{
    Factory::SpriteSet none;
    // The numbers follow from the root sizes. The slider is 160 by 20: its background covers the
    // middle half of the height, 5 to 15, and the handle area is inset by 10 at each end, 10 to
    // 150. The scrollbar's sliding area is inset by 10 on all sides, which leaves a height of 20 -
    // 10 - 10 = 0.
    const struct
    {
        std::function<Ref<ZavelEngine::GameObject>()> build;
        const char* part;
        // A negative y means the part hangs below its root. The dropdown's template runs from -148
        // to 2, so it is 150 high and overlaps the root by 2. The scroll view's content runs from
        // -100 to 200, 300 high in a view of 200 and lined up with the top.
        std::array<float, 4> rect; // x0, y0, x1, y1 from the root's lower-left corner
    } cases[] = {
        {[&] { return Factory::BuildButton(none); }, "Text", {0, 0, 160, 30}},
        {[&] { return Factory::BuildSlider(none); }, "Background", {0, 5, 160, 15}},
        {[&] { return Factory::BuildSlider(none); }, "Fill Area", {5, 5, 145, 15}},
        {[&] { return Factory::BuildSlider(none); }, "Handle Slide Area", {10, 0, 150, 20}},
        {[&] { return Factory::BuildScrollbar(none); }, "Sliding Area", {10, 10, 150, 10}},
        {[&] { return Factory::BuildToggle(none); }, "Background", {0, 0, 20, 20}},
        {[&] { return Factory::BuildToggle(none); }, "Label", {23, 1, 155, 18}},
        {[&] { return Factory::BuildInputField(none); }, "Text", {10, 6, 150, 23}},
        {[&] { return Factory::BuildInputField(none); }, "Placeholder", {10, 6, 150, 23}},
        {[&] { return Factory::BuildDropdown(none); }, "Label", {10, 6, 135, 23}},
        {[&] { return Factory::BuildDropdown(none); }, "Arrow", {135, 5, 155, 25}},
        {[&] { return Factory::BuildDropdown(none); }, "Template", {0, -148, 160, 2}},
        {[&] { return Factory::BuildScrollView(none); }, "Scrollbar Horizontal", {0, 0, 200, 20}},
        {[&] { return Factory::BuildScrollView(none); }, "Scrollbar Vertical", {180, 0, 200, 200}},
        {[&] { return Factory::BuildScrollView(none); }, "Viewport/Content", {0, -100, 200, 200}},
    };
    for (const auto& c : cases)
    {
        Ref<ZavelEngine::GameObject> root = OnCanvas(c.build());
        // The corners are read straight after attaching, with no Step in between, so the
        // rectangles are those the builder set and not the result of a later frame.
        const std::array<float, 4> r = Corners(root);
        Ref<ZavelEngine::GameObject> part = Find(root, c.part);
        // Stops the test on a wrong path, because Corners would otherwise be called on a null
        // object.
        ASSERT_TRUE(part.Get() != nullptr) << c.part;
        const std::array<float, 4> p = Corners(part);
        const std::string what = Utf8(root->get_name()) + "/" + c.part;
        EXPECT_NEAR(p[0] - r[0], c.rect[0], 1e-3f) << what;
        EXPECT_NEAR(p[1] - r[1], c.rect[1], 1e-3f) << what;
        // The upper-right corner is also measured from the root's lower-left one. The button's
        // text, which fills its root, gives 160 and 30 here.
        EXPECT_NEAR(p[2] - r[0], c.rect[2], 1e-3f) << what;
        EXPECT_NEAR(p[3] - r[1], c.rect[3], 1e-3f) << what;
        // The finished control stays attached to the canvas but is switched off, so that it takes
        // no part while the next case is measured.
        root->SetActive(false);
    }
}

TEST_F(ControlFactoryTest, AttachingPassesTheParentsLayerToEveryDescendant)
{
    Ref<ZavelEngine::GameObject> parent = Factory::CreateRoot(Vantix::Str("parent"), Vector2(10, 10));
    // Any layer other than the default 0 would do. With 0, a tree that was never touched would
    // pass the check as well.
    parent->set_layer(5);
    Ref<ZavelEngine::GameObject> dropdown = Factory::BuildDropdown(Factory::SpriteSet());
    Factory::AttachToParent(dropdown, parent);
    EXPECT_TRUE(dropdown->get_transform()->IsChildOf(parent->get_transform()));
    int checked = 0;
    // A std::function is used because the lambda calls itself, which it does through the captured
    // variable.
    std::function<void(Ref<ZavelEngine::GameObject>)> visit = [&](Ref<ZavelEngine::GameObject> go) {
        EXPECT_EQ(go->get_layer(), 5) << Utf8(go->get_name());
        ++checked;
        for (int32_t i = 0; i < go->get_transform()->get_childCount(); ++i)
            visit(go->get_transform()->GetChild(i)->get_gameObject());
    };
    visit(dropdown);
    // The dropdown's own object, its label, arrow and template make 4, the viewport, content, item
    // and the item's three parts 6, and the scrollbar with its sliding area and handle 3. The
    // count would fall short if the walk missed a branch.
    EXPECT_EQ(checked, 13) << "the inactive template's tree too";
    // No parent: nothing changes.
    Ref<ZavelEngine::GameObject> loose = Factory::BuildText();
    Factory::AttachToParent(loose, nullptr);
    EXPECT_EQ(loose->get_layer(), 0);
    EXPECT_FALSE(IsAlive(loose->get_transform()->get_parent()));
}

TEST_F(ControlFactoryTest, BuiltControlsAnswerClicks)
{
    // A button 40 above the canvas centre, a toggle at the centre, a dropdown 50 below.
    Ref<ZavelEngine::GameObject> button = OnCanvas(Factory::BuildButton(Factory::SpriteSet()));
    // The three controls must not overlap, or a click could reach the wrong one. The button, 30
    // high, covers y 25 to 55, the toggle -10 to 10 and the dropdown -65 to -35.
    button->get_transform().As<ZavelEngine::RectTransform>()->set_anchoredPosition(Vector2(0, 40));
    button->GetComponent<Button>()->GetClickEvent()->AddListener(System::Delegate<void()>::From([] { ++Clicks(); }));
    Ref<ZavelEngine::GameObject> toggle = OnCanvas(Factory::BuildToggle(Factory::SpriteSet()));
    Ref<ZavelEngine::GameObject> dropdown = OnCanvas(Factory::BuildDropdown(Factory::SpriteSet()));
    dropdown->get_transform().As<ZavelEngine::RectTransform>()->set_anchoredPosition(Vector2(0, -50));
    // The new controls need a frame to start, and the canvases an update, before the first click
    // can find them.
    Step();
    // Built switched on: the check mark shows at full alpha once the toggle has started.
    EXPECT_EQ(Find(toggle, "Background/Checkmark")->GetComponent<Image>()->GetCanvasRenderer()->GetAlpha(), 1.0f);

    Click(0, 40);
    EXPECT_EQ(Clicks(), 1);
    // The toggle is 160 wide and centred, so its left edge is at -80. The box is 20 wide, which
    // puts its middle at -70.
    Click(-70, 0); // the toggle's box at its left end
    EXPECT_FALSE(toggle->GetComponent<Toggle>()->GetSwitchedOn());
    Ref<Dropdown> d = dropdown->GetComponent<Dropdown>();
    Click(0, -50);
    // The test stops here if the list did not open, since the checks below read its entries.
    ASSERT_TRUE(d->IsOpen());
    EXPECT_EQ(d->GetEntries()->Count(), 3);
    // The second entry is read because the caption already shows the first choice. It proves that
    // each entry takes the text of its own choice.
    EXPECT_EQ(Utf8(d->GetEntries()->At(1)->GetLabel()->GetText()), Factory::kSampleChoices[1]);
    EXPECT_EQ(Clicks(), 1) << "only the button's own click";
}
} // namespace
