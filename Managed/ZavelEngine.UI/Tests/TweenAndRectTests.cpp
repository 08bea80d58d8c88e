// Colour and float tween records, the tween runner over frames, and the managed RectTransform's
// placement helpers over the engine's rect transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "Managed/ZavelEngine.UI/Animation/TweenValues.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using ZavelEngine::Color;
using ZavelEngine::Vector2;
using Vantix::Ref;

namespace
{
std::vector<Color>& Colors()
{
    static std::vector<Color> s_Colors;
    return s_Colors;
}
std::vector<float>& Floats()
{
    static std::vector<float> s_Floats;
    return s_Floats;
}
void NoteColor(Color c) { Colors().push_back(c); }
void NoteFloat(float v) { Floats().push_back(v); }

::testing::AssertionResult SameColor(Color a, Color b)
{
    if (std::fabs(a.r - b.r) < 1e-5f && std::fabs(a.g - b.g) < 1e-5f && std::fabs(a.b - b.b) < 1e-5f && std::fabs(a.a - b.a) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.r << ", " << a.g << ", " << a.b << ", " << a.a << ") vs (" << b.r << ", " << b.g
                                         << ", " << b.b << ", " << b.a << ")";
}
} // namespace

TEST_F(UIFixture, ColorTweenMovesOnlyItsChannelsAndClampsTheFraction)
{
    Colors().clear();
    ColorTweenValue tween;
    tween.SetStartColor(Color(1, 0, 0, 1));
    tween.SetTargetColor(Color(0, 0, 1, 0));
    tween.Step(0.5f); // no listener: nothing raised
    EXPECT_FALSE(tween.HasTarget());
    tween.AddChangedListener(System::Delegate<void(Color)>::From(&NoteColor));
    struct Case
    {
        ColorTweenChannels channels;
        float fraction;
        Color expected;
    } cases[] = {
        {ColorTweenChannels::RGB, 0.5f, Color(0.5f, 0, 0.5f, 1)},  {ColorTweenChannels::Alpha, 0.5f, Color(1, 0, 0, 0.5f)},
        {ColorTweenChannels::All, 0.5f, Color(0.5f, 0, 0.5f, 0.5f)}, {ColorTweenChannels::All, 1.7f, Color(0, 0, 1, 0)},
        {ColorTweenChannels::All, -0.2f, Color(1, 0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        tween.SetChannels(c.channels);
        tween.Step(c.fraction);
        ASSERT_FALSE(Colors().empty());
        EXPECT_TRUE(SameColor(Colors().back(), c.expected)) << static_cast<int>(c.channels) << " at " << c.fraction;
    }
    EXPECT_EQ(Colors().size(), 5u);
}

TEST_F(UIFixture, TweenRunnerEndsOnTheExactTargetAndStepsAtOnceWhenTheHostIsInactive)
{
    Floats().clear();
    Zavel::GameObject* go = MakeRect("host");
    Ref<Recorder> host = Record(go, "host");
    Ref<TweenRunner> runner = Vantix::New<TweenRunner>();
    FloatTweenValue fade;
    fade.SetStartValue(0);
    fade.SetTargetValue(10);
    fade.SetDuration(0.25f);
    fade.AddChangedListener(System::Delegate<void(float)>::From(&NoteFloat));

    runner->Run(fade); // no host: a warning, nothing runs
    EXPECT_TRUE(Floats().empty());
    EXPECT_EQ(m_Log.Count("Coroutine container not configured"), 1);

    runner->Bind(host);
    // Zero duration: the first check sees 0 not below 0 and steps once with 1.
    fade.SetDuration(0);
    runner->Run(fade);
    Frame(0.1f);
    EXPECT_EQ(Floats(), (std::vector<float>{10.0f}));

    // A new run stops the running one; the last value published is the new target.
    Floats().clear();
    fade.SetDuration(100);
    runner->Run(fade);
    Frame(0.1f);
    fade.SetDuration(0);
    fade.SetTargetValue(7);
    runner->Run(fade);
    for (int i = 0; i < 3; ++i)
        Frame(0.1f);
    ASSERT_FALSE(Floats().empty());
    EXPECT_FLOAT_EQ(Floats().back(), 7.0f);
    const size_t published = Floats().size();
    Frame(0.1f);
    EXPECT_EQ(Floats().size(), published); // the long tween no longer runs

    Floats().clear();
    Go(go)->SetActive(false);
    fade.SetTargetValue(3);
    runner->Run(fade);
    EXPECT_EQ(Floats(), (std::vector<float>{3.0f}));
}

namespace
{
float StoppedClock() { return 0.0f; }   // scaled time with a time scale of 0
float RunningClock() { return 0.1f; }   // unscaled time moves on
} // namespace

// With the time scale at 0 only a tween that ignores it moves: its first step already adds one
// frame's unscaled time.
TEST_F(UIFixture, TweenIgnoringTheTimeScaleMovesWhileScaledTimeStands)
{
    Vantix::AddInternalCall("ZavelEngine.Time::get_deltaTime", reinterpret_cast<const void*>(&StoppedClock));
    Vantix::AddInternalCall("ZavelEngine.Time::get_unscaledDeltaTime", reinterpret_cast<const void*>(&RunningClock));
    Ref<TweenRunner> runner = Vantix::New<TweenRunner>();
    runner->Bind(Record(MakeRect("host"), "host"));
    const struct
    {
        bool ignoreTimeScale;
        std::vector<float> published;
    } cases[] = {{true, {2.5f, 5.0f}}, {false, {0.0f, 0.0f}}};
    for (const auto& c : cases)
    {
        FloatTweenValue fade;
        fade.SetStartValue(0);
        fade.SetTargetValue(10);
        fade.SetDuration(0.4f);
        fade.SetIgnoreTimeScale(c.ignoreTimeScale);
        fade.AddChangedListener(System::Delegate<void(float)>::From(&NoteFloat));
        Floats().clear();
        runner->Run(fade);
        Frame(0.1f);
        ASSERT_EQ(Floats().size(), c.published.size()) << c.ignoreTimeScale;
        for (size_t i = 0; i < Floats().size(); ++i)
            EXPECT_FLOAT_EQ(Floats()[i], c.published[i]) << c.ignoreTimeScale << " step " << i;
    }
    runner->Stop();
}

TEST_F(UIFixture, RectTransformSizesUnderItsAnchorsAndPlacesFromParentEdges)
{
    Zavel::GameObject* parentObject = MakeRect("parent");
    Ref<ZavelEngine::RectTransform> parent = RectOf(parentObject);
    parent->set_sizeDelta(Vector2(300, 200));
    Ref<ZavelEngine::RectTransform> child = RectOf(MakeRect("child", parentObject));

    // Stretched across the parent's height: the size delta is size - parent height.
    child->set_anchorMin(Vector2(0, 0));
    child->set_anchorMax(Vector2(0, 1));
    child->SetSizeKeepingAnchors(1, 120);
    EXPECT_FLOAT_EQ(child->get_sizeDelta().y, -80);
    EXPECT_FLOAT_EQ(child->get_rect().GetHeight(), 120);

    child->PlaceFromParentEdge(ZavelEngine::RectTransform::Edge::Left, 10, 50);
    child->PlaceFromParentEdge(ZavelEngine::RectTransform::Edge::Top, 20, 30);
    EXPECT_FLOAT_EQ(child->get_rect().GetWidth(), 50);
    EXPECT_FLOAT_EQ(child->get_rect().GetHeight(), 30);
    // Pivot in the middle: the centre sits at 10 + 25 from the left and 20 + 15 below the top.
    const ZavelEngine::Vector3 local = child->get_localPosition();
    EXPECT_FLOAT_EQ(local.x, -150 + 35);
    EXPECT_FLOAT_EQ(local.y, 100 - 35);
    EXPECT_TRUE(child->get_anchorMin() == Vector2(0, 1));
}

// Setting one offset moves that corner only; placing from the right edge anchors both x anchors
// at 1 and measures the position inward; a screen ray along a rect's plane, or one that points
// away from it, finds no point on it and leaves the result at zero.
TEST_F(UIFixture, RectOffsetsEdgesAndScreenPointsKeepTheirCorners)
{
    Zavel::GameObject* parentObject = MakeRect("parent");
    RectOf(parentObject)->set_sizeDelta(Vector2(300, 200));
    Ref<ZavelEngine::RectTransform> child = RectOf(MakeRect("child", parentObject));
    child->set_sizeDelta(Vector2(100, 50));
    child->set_anchoredPosition(Vector2(10, 20));
    child->set_pivot(Vector2(0.25f, 0.5f));
    auto near = [](Vector2 a, Vector2 b) { return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f; };

    const Vector2 max = child->get_offsetMax();
    child->set_offsetMin(Vector2(-30, -10));
    EXPECT_TRUE(near(child->get_offsetMin(), Vector2(-30, -10)));
    EXPECT_TRUE(near(child->get_offsetMax(), max));
    const Vector2 min = child->get_offsetMin();
    child->set_offsetMax(Vector2(90, 60));
    EXPECT_TRUE(near(child->get_offsetMax(), Vector2(90, 60)));
    EXPECT_TRUE(near(child->get_offsetMin(), min));

    child->set_pivot(Vector2(0.5f, 0.5f));
    child->SetInsetAndSizeFromParentEdge(ZavelEngine::RectTransform::Edge::Right, 10, 100);
    EXPECT_FLOAT_EQ(child->get_anchorMin().x, 1);
    EXPECT_FLOAT_EQ(child->get_anchorMax().x, 1);
    EXPECT_FLOAT_EQ(child->get_sizeDelta().x, 100);
    EXPECT_FLOAT_EQ(child->get_anchoredPosition().x, -60);

    // Without a camera the ray starts at z = -100 and runs along +z.
    Ref<ZavelEngine::RectTransform> rect = RectOf(MakeRect("target"));
    ZavelEngine::Vector3 world(1, 1, 1);
    rect->set_rotation(ZavelEngine::Quaternion::FromEulerDegrees(0, 90, 0)); // its plane holds the ray
    EXPECT_FALSE(ZavelEngine::RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, Vector2(5, 5), nullptr, world));
    EXPECT_TRUE(world == ZavelEngine::Vector3(0, 0, 0));
    rect->set_rotation(ZavelEngine::Quaternion::FromEulerDegrees(0, 0, 0));
    rect->set_position(ZavelEngine::Vector3(0, 0, -200)); // behind the ray's origin
    world = ZavelEngine::Vector3(1, 1, 1);
    EXPECT_FALSE(ZavelEngine::RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, Vector2(5, 5), nullptr, world));
    EXPECT_TRUE(world == ZavelEngine::Vector3(0, 0, 0));
    rect->set_position(ZavelEngine::Vector3(0, 0, 50));
    EXPECT_TRUE(ZavelEngine::RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, Vector2(5, 5), nullptr, world));
    EXPECT_NEAR(world.x, 5, 1e-3f);
    EXPECT_NEAR(world.z, 50, 1e-3f);
}
