// Copying one component's values onto another of the same class: what its own class declares is
// copied (properties, then fields), inherited members are not, a failing property is passed over,
// and components of different classes are left alone.
#include <string>

#include "Game/Common/GameUtil.h"
#include "Game/GameRegistration.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace CopyTest
{
// Starts at -1 because no gauge here reads that: level 0 gives 0 and level 4 gives 40. A value
// still at -1 therefore means the setter was not called.
int32_t s_ReadingSet = -1;  // what the Reading property's setter was last given
std::string s_CaptionSet;    // what the Caption property's setter was last given

// Base that sits between the engine's class and Gauge, so that inherited is a member the copied
// class has but does not declare itself.
struct Part : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Part);
    VANTIX_FIELD(int32_t, inherited) = 0;
};

struct Gauge : Part
{
    VANTIX_OBJECT(Gauge);
    VANTIX_FIELD(int32_t, level) = 0;
    VANTIX_FIELD(Vantix::StringRef, label);
    VANTIX_FIELD(ZE::Vector3, offset);
    VANTIX_FIELD(float, hidden, Vantix::kFieldPrivate) = 0;

    // Declared before the others so that its failure comes first.
    int32_t get_Broken() const { Vantix::Throw<System::InvalidOperationException>("no reading"); }
    // The getter throws before there is a value to pass on, so a copy gets past this property only
    // if it handles the exception and goes on to Reading.
    void set_Broken(int32_t) {}
    int32_t get_Reading() const { return level * 10; }
    // Records the value and leaves level alone. A level of 4 on the target must then come from the
    // field copy, not from this setter.
    void set_Reading(int32_t v) { s_ReadingSet = v; }
    Vantix::StringRef get_Caption() const { return label; }
    // A null caption is recorded as the text (null), which keeps it apart from the empty string
    // that means no call was made.
    void set_Caption(Vantix::StringRef v) { s_CaptionSet = v.Get() != nullptr ? v->ToUTF8() : "(null)"; }
    float get_Hidden() const { return hidden; }
    void set_Hidden(float v) { hidden = v; }
};

struct LongGauge : Gauge
{
    VANTIX_OBJECT(LongGauge);
    VANTIX_FIELD(int32_t, extra) = 0;
};
} // namespace CopyTest

VANTIX_DEFINE(CopyTest::Part, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "CopyTest", "Part", Vantix::kTypePublic) {}
VANTIX_DEFINE(CopyTest::Gauge, CopyTest::Part, "Assembly-CSharp.dll", "CopyTest", "Gauge", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(Broken);
    VANTIX_PROPERTY(Reading);
    VANTIX_PROPERTY(Caption);
    VANTIX_PROPERTY(Hidden);
}
// Lists no properties, so the only member LongGauge declares itself is extra; the rest come from
// Gauge and Part.
VANTIX_DEFINE(CopyTest::LongGauge, CopyTest::Gauge, "Assembly-CSharp.dll", "CopyTest", "LongGauge", Vantix::kTypePublic) {}

namespace
{
using CopyTest::Gauge;
using CopyTest::LongGauge;

class GameUtilCopyTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<CopyTest::Part>();
        Vantix::RegisterManagedClass<Gauge>();
        Vantix::RegisterManagedClass<LongGauge>();
        CoreApiFixture::SetUp();
        // Both recorders are globals that outlive a test, so a value left by the previous one
        // could pass for a fresh copy.
        CopyTest::s_ReadingSet = -1;
        CopyTest::s_CaptionSet.clear();
    }
    // Sets only members of Part and Gauge, so it works for LongGauge too, whose extra stays 0.
    // Each value differs from the default, which makes a copied member stand out from an untouched
    // one.
    template<class T>
    static Ref<T> Filled(const char* name)
    {
        Ref<T> g = ZE::GameObject::Create(Str(name))->AddComponent<T>();
        g->inherited = 7;
        g->level = 4;
        g->label = Str("tank");
        g->offset = ZE::Vector3(1, 2, 3);
        g->set_Hidden(0.5f);
        return g;
    }
};

TEST_F(GameUtilCopyTest, TheOwnClassesPropertiesAndFieldsAreCopiedAndInheritedOnesAreNot)
{
    Ref<Gauge> source = Filled<Gauge>("source");
    Ref<Gauge> target = ZE::GameObject::Create(Str("target"))->AddComponent<Gauge>();
    Ref<Gauge> copied = GameUtil::CopyComponentValues<Gauge>(target.As<ZE::Component>(), source);

    ASSERT_EQ(copied.Get(), target.Get());
    EXPECT_EQ(CopyTest::s_ReadingSet, 40) << "the property after the failing one is still copied, by value";
    EXPECT_EQ(CopyTest::s_CaptionSet, "tank") << "a reference property";
    EXPECT_EQ(target->level, 4);
    EXPECT_EQ(target->label->ToUTF8(), "tank");
    EXPECT_FLOAT_EQ(target->offset.z, 3.0f);
    EXPECT_FLOAT_EQ(target->get_Hidden(), 0.5f) << "private fields too";
    EXPECT_EQ(target->inherited, 0) << "declared by the base class: not copied";
}

TEST_F(GameUtilCopyTest, ComponentsOfDifferentClassesGiveNullAndCopyNothing)
{
    // Both refs are typed Gauge, so the template argument is the same in each case and only the
    // runtime class differs. A derived object is refused on either side: LongGauge onto Gauge,
    // then Gauge onto LongGauge.
    struct Case
    {
        const char* name;
        bool targetDerived;
    } cases[] = {{"derived source", false}, {"derived target", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CopyTest::s_ReadingSet = -1;
        Ref<Gauge> source = c.targetDerived ? Filled<Gauge>("source") : Filled<LongGauge>("source").As<Gauge>();
        Ref<Gauge> target = c.targetDerived ? ZE::GameObject::Create(Str("target"))->AddComponent<LongGauge>().As<Gauge>()
                                            : ZE::GameObject::Create(Str("target"))->AddComponent<Gauge>();
        EXPECT_EQ(GameUtil::CopyComponentValues<Gauge>(target.As<ZE::Component>(), source).Get(), nullptr);
        EXPECT_EQ(target->level, 0);
        EXPECT_EQ(target->label.Get(), nullptr);
        EXPECT_EQ(CopyTest::s_ReadingSet, -1) << "no property was written";
    }
}

TEST_F(GameUtilCopyTest, AComponentCopyIsANewComponentWithTheSourcesValues)
{
    Ref<Gauge> source = Filled<Gauge>("source");
    Ref<ZE::GameObject> holder = ZE::GameObject::Create(Str("holder"));
    Ref<Gauge> copy = GameUtil::AddComponentCopy<Gauge>(holder, source);
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_NE(copy.Get(), source.Get());
    // Ownership is checked from both ends: the component names holder as its object, and a lookup
    // on holder finds this component.
    EXPECT_EQ(copy->get_gameObject()->GetInstanceID(), holder->GetInstanceID());
    EXPECT_EQ(holder->GetComponent<Gauge>()->GetInstanceID(), copy->GetInstanceID());
    EXPECT_EQ(copy->level, 4);
    EXPECT_EQ(copy->label->ToUTF8(), "tank");
}
} // namespace
