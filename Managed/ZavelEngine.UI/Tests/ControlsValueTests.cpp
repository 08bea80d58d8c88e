// The selectable's setting records: defaults, value equality (which decides whether a setter
// refreshes the control) and the colour compare-and-set.
#include <gtest/gtest.h>

#include <cmath>

#include "Managed/ZavelEngine.UI/Controls/SelectableValues.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace ZavelEngine::UI;
using ZavelEngine::Color;

using ControlsValueTest = UIFixture;

TEST_F(ControlsValueTest, TintDefaultsAndEquality)
{
    const TintSettings d = TintSettings::GetDefault();
    EXPECT_EQ(d.GetDisabledColor().a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(d.GetDisabledColor().a, 0.5019608f);
    EXPECT_EQ(d.GetHighlightedColor().r, 245.0f / 255.0f);
    EXPECT_EQ(d.GetColorFactor(), 1.0f);
    EXPECT_EQ(d.GetFadeDuration(), 0.1f);
    EXPECT_EQ(TintSettings().GetColorFactor(), 0.0f);

    TintSettings near = d;
    near.SetPressedColor(Color(d.GetPressedColor().r + 0.000005f, d.GetPressedColor().g, d.GetPressedColor().b, 1.0f));
    EXPECT_TRUE(near == d); // squared distance below the engine's colour tolerance
    TintSettings slower = d;
    slower.SetFadeDuration(0.1001f);
    EXPECT_FALSE(slower == d);

    // Boxed: the tolerant test, and nothing but a boxed tint record compares equal.
    auto* boxedNear = static_cast<System::Object*>(Vantix::Box(near));
    EXPECT_TRUE(d.EqualsObject(boxedNear));
    EXPECT_FALSE(d.EqualsObject(static_cast<System::Object*>(Vantix::Box(slower))));
    EXPECT_FALSE(d.EqualsObject(static_cast<System::Object*>(Vantix::Box(d.GetNormalColor()))));
    EXPECT_FALSE(d.EqualsObject(nullptr));
    EXPECT_EQ(d.HashCode(), TintSettings::GetDefault().HashCode());

    // The compare-and-set helpers the selectable's setters use.
    TintSettings field = d;
    EXPECT_FALSE(SetIfChanged(field, near));
    EXPECT_TRUE(SetIfChanged(field, slower));
    EXPECT_EQ(field.GetFadeDuration(), 0.1001f);
}

TEST_F(ControlsValueTest, SpriteAndTriggerDefaults)
{
    EXPECT_TRUE(StateSprites() == StateSprites());
    EXPECT_EQ(StateTriggers().GetDisabledTrigger()->ToUTF8(), "Disabled");
}

TEST_F(ControlsValueTest, ColourCompareAndSetIsExactAndTreatsNaNAsAChange)
{
    Color c(0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_FALSE(SetColorIfChanged(c, Color(0.5f, 0.5f, 0.5f, 1.0f)));
    EXPECT_TRUE(SetColorIfChanged(c, Color(0.5f, 0.5f, 0.500001f, 1.0f)));
    EXPECT_EQ(c.b, 0.500001f);
    const float nan = std::nanf("");
    EXPECT_TRUE(SetColorIfChanged(c, Color(nan, 0.5f, 0.5f, 1.0f)));
    EXPECT_TRUE(SetColorIfChanged(c, Color(nan, 0.5f, 0.5f, 1.0f)));
}
