// The word-wrapping layout entry's two passes over a stand-in style that reports what it was
// asked (the engine has no GUI module yet).
#include <functional>

#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/Text/GUILayoutElement.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
// Records what the style functions below were asked. They are plain functions registered by
// address and carry no state of their own, so the record is shared and has to be reset for each
// case.
struct StyleCalls
{
    int widthQueries = 0;
    std::vector<float> heightWidths;
};
StyleCalls s_Style;

// The stand-in style: 30 to 120 wide; 1000 / width high.
void MinMaxWidth(void*, RtObject*, float* lo, float* hi)
{
    ++s_Style.widthQueries;
    *lo = 30;
    *hi = 120;
}
float HeightAt(void*, RtObject*, float width)
{
    s_Style.heightWidths.push_back(width);
    // The height depends on the width so that a test can tell which width was used: 100 gives 10.
    return 1000 / width;
}

} // namespace

class TextWordWrapTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        s_Style = StyleCalls();
        // The cast discards the function's type, so the compiler cannot check it: the parameters
        // of both functions must match what the managed style passes. Registration follows the
        // base SetUp, which prepares the runtime.
        AddInternalCall("ZavelEngine.GUIStyle::Internal_CalcMinMaxWidth", reinterpret_cast<const void*>(&MinMaxWidth));
        AddInternalCall("ZavelEngine.GUIStyle::Internal_CalcHeight", reinterpret_cast<const void*>(&HeightAt));
    }
    Ref<ZE::GUIWrappedTextElement> Entry(float minWidth, float maxWidth, float forcedMin, float forcedMax)
    {
        return ZE::GUIWrappedTextElement::Create(New<ZE::GUIStyle>(), ZE::GUIContent::Create(Str("a fare of twelve")), minWidth, maxWidth,
                                            forcedMin, forcedMax);
    }
};

TEST_F(TextWordWrapTests, WidthPassFillsOnlyTheWidthsLeftOpen)
{
    // A width of 0 means open. In the row {50, 0} the minimum stays 50 and the maximum becomes the
    // style's 120, at the cost of one query; a single query serves both limits.
    struct Case
    {
        float minWidth, maxWidth;
        float expectMin, expectMax;
        int queries;
    } cases[] = {
        {0, 0, 30, 120, 1},
        {50, 0, 50, 120, 1},
        {0, 80, 30, 80, 1},
        {50, 80, 50, 80, 0}, // fixed: the style is not asked
    };
    for (const Case& c : cases)
    {
        s_Style = StyleCalls();
        Ref<ZE::GUILayoutElement> entry = Entry(c.minWidth, c.maxWidth, 0, 0);
        entry->CalcWidth(); // through the base class's slot, as the layout calls it
        EXPECT_EQ(entry->minWidth, c.expectMin) << c.minWidth << "," << c.maxWidth;
        EXPECT_EQ(entry->maxWidth, c.expectMax) << c.minWidth << "," << c.maxWidth;
        EXPECT_EQ(s_Style.widthQueries, c.queries) << c.minWidth << "," << c.maxWidth;
    }
}

TEST_F(TextWordWrapTests, HeightPassMeasuresAtTheAssignedWidth)
{
    // A forced height of 0 is open as well. In the row {0, 40} the minimum is measured as 1000 /
    // 100 = 10 and the maximum stays 40.
    struct Case
    {
        float forcedMin, forcedMax;
        float expectMin, expectMax;
        bool asks;
    } cases[] = {
        {0, 0, 10, 10, true},
        {0, 40, 10, 40, true},
        {5, 0, 5, 10, true},
        {5, 40, 5, 40, false}, // both forced: the heights from construction stand
    };
    for (const Case& c : cases)
    {
        s_Style = StyleCalls();
        Ref<ZE::GUILayoutElement> entry = Entry(0, 0, c.forcedMin, c.forcedMax);
        // The rectangle has to be set before the height pass, which reads its width; construction
        // leaves no useful width to measure at.
        entry->rect = ZE::Rect(0, 0, 100, 0); // the width the layout assigned
        entry->CalcHeight();
        EXPECT_EQ(entry->minHeight, c.expectMin) << c.forcedMin << "," << c.forcedMax;
        EXPECT_EQ(entry->maxHeight, c.expectMax) << c.forcedMin << "," << c.forcedMax;
        // Comparing the whole list checks the width asked for and also that the style was asked
        // once, or not at all when both heights are forced.
        EXPECT_EQ(s_Style.heightWidths, c.asks ? std::vector<float>{100} : std::vector<float>{});
    }
}

TEST_F(TextWordWrapTests, NullStyleRaisesAfterTheEarlyReturn)
{
    // A null style is accepted at creation. With everything open, both passes need the style and
    // raise there.
    Ref<ZE::GUIWrappedTextElement> entry = ZE::GUIWrappedTextElement::Create(nullptr, ZE::GUIContent::Create(Str("x")), 0, 0, 0, 0);
    EXPECT_EQ(RaisedClass([&] { entry->CalcWidth(); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { entry->CalcHeight(); }), "NullReferenceException");
    // Both widths are fixed and both heights forced, so neither pass touches the style and its
    // being null does not matter.
    Ref<ZE::GUIWrappedTextElement> fixed = ZE::GUIWrappedTextElement::Create(nullptr, ZE::GUIContent::Create(Str("x")), 10, 20, 5, 6);
    EXPECT_EQ(RaisedClass([&] { fixed->CalcWidth(); }), "nothing");
    EXPECT_EQ(RaisedClass([&] { fixed->CalcHeight(); }), "nothing");
}

TEST_F(TextWordWrapTests, WithoutTheGuiModuleTheStyleRaises)
{
    // SetUp has already registered the two functions, so they are dropped here. The widths are
    // left open to make CalcWidth ask the style; with fixed widths it would return early and
    // nothing would raise.
    ResetInternalCalls();
    Ref<ZE::GUIWrappedTextElement> entry = Entry(0, 0, 0, 0);
    EXPECT_EQ(RaisedClass([&] { entry->CalcWidth(); }), "MissingMethodException");
}
