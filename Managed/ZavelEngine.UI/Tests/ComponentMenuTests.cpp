// Each UI component class carries its component menu entry: the label and the menu position.
#include <gtest/gtest.h>

#include <string>

#include "Managed/ZavelEngine.UI/Controls/Dropdown.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Controls/Toggle.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixReflection.h"

using namespace ZavelEngine::UI;

namespace
{
class ComponentMenuTest : public UIFixture
{
};

TEST_F(ComponentMenuTest, EachComponentNamesItsMenuLabelAndPosition)
{
    const struct { Vantix::RtClass* klass; const char* label; int32_t order; } cases[] = {
        {Vantix::ClassOf<ScrollRect>(), "UI/Scroll Rect", 37},
        {Vantix::ClassOf<Selectable>(), "UI/Selectable", 70},
        {Vantix::ClassOf<Dropdown>(), "UI/Dropdown", 35},
        {Vantix::ClassOf<ToggleGroup>(), "UI/Toggle Group", 32},
        {Vantix::ClassOf<GridLayoutGroup>(), "Layout/Grid Layout Group", 152},
        {Vantix::ClassOf<Text>(), "UI/Text", 0}, // a label without a position
    };
    for (const auto& c : cases)
    {
        // The class's own entry, not one inherited from its base.
        Vantix::Ref<ComponentMenuAttribute> menu = Vantix::GetCustomAttribute<ComponentMenuAttribute>(c.klass, false);
        ASSERT_NE(menu.Get(), nullptr) << c.label;
        ASSERT_NE(menu->menuName.Get(), nullptr) << c.label;
        EXPECT_EQ(menu->menuName->ToUTF8(), std::string(c.label));
        EXPECT_EQ(menu->componentOrder, c.order) << c.label;
    }
}
} // namespace
