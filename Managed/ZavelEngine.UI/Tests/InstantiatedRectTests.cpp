// A copy of a rect transform lands in its new parent by its anchors, as a list that clones an item
// template and parents it under its content expects.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"

using namespace UITest;
using ZavelEngine::Vector2;
using Vantix::Ref;

namespace
{
class InstantiatedRectTest : public UIFixture
{
protected:
    Zavel::GameObject* Rect(const char* name, Zavel::GameObject* parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 size, Vector2 pivot)
    {
        Zavel::GameObject* go = MakeRect(name, parent);
        Ref<ZavelEngine::RectTransform> r = RectOf(go);
        r->set_anchorMin(anchorMin);
        r->set_anchorMax(anchorMax);
        r->set_sizeDelta(size);
        r->set_pivot(pivot);
        return go;
    }
    static std::pair<float, float> Span(Ref<ZavelEngine::RectTransform> r)
    {
        Vantix::ArrayRef<ZavelEngine::Vector3> c = System::Array<ZavelEngine::Vector3>::New(4);
        r->GetWorldCorners(c);
        return {c->Data()[0].y, c->Data()[1].y};
    }
};
} // namespace

TEST_F(InstantiatedRectTest, ACopyKeepsItsAnchoredPlaceAndItsChildrenFollowItsRect)
{
    // The template hangs from the top of a 100-high holder; its copy goes under a list whose top is at 0.
    Ref<ZavelEngine::RectTransform> list = RectOf(Rect("list", nullptr, Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), Vector2(600, 0), Vector2(0.5f, 1)));
    Zavel::GameObject* holder = MakeRect("holder", nullptr, false);
    Zavel::GameObject* cardObject = Rect("card", holder, Vector2(0, 1), Vector2(1, 1), Vector2(0, 150), Vector2(0.5f, 1));
    Rect("top", cardObject, Vector2(0, 1), Vector2(1, 1), Vector2(0, 20), Vector2(0.5f, 1));
    Rect("bottom", cardObject, Vector2(0, 0), Vector2(1, 0), Vector2(0, 20), Vector2(0.5f, 0));
    Rect("full", cardObject, Vector2(0, 0), Vector2(1, 1), Vector2(0, 0), Vector2(0.5f, 0.5f));
    Ref<ZavelEngine::RectTransform> card = RectOf(cardObject);
    ASSERT_FLOAT_EQ(Span(card).second, 50);

    Ref<ZavelEngine::RectTransform> copy = ZavelEngine::Object::Instantiate(card);
    EXPECT_FLOAT_EQ(copy->get_anchoredPosition().y, 0) << "the copy keeps the template's anchored position";
    copy->SetParent(list.As<ZavelEngine::Transform>(), false);
    const struct
    {
        int child; // -1: the copy itself
        float bottom, top;
    } cases[] = {{-1, -150, 0}, {0, -20, 0}, {1, -150, -130}, {2, -150, 0}};
    for (const auto& c : cases)
    {
        Ref<ZavelEngine::RectTransform> r = c.child < 0 ? copy : copy->GetChild(c.child).As<ZavelEngine::RectTransform>();
        EXPECT_FLOAT_EQ(Span(r).first, c.bottom) << c.child;
        EXPECT_FLOAT_EQ(Span(r).second, c.top) << c.child;
    }
}
