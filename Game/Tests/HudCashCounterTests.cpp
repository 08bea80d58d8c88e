// The rolling cash counter over a chain of eight wheels: the scaling window moving in steps of
// three digits, the visible wheels, the separator, the style texture and the wheels' roll.
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/CashCounter.h"
#include "Game/UI/Hud/HudNames.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Runtime/Objects/ClassRegistry.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

// Declared by hand for the environment below, which calls it once the class registry has been
// initialised.
void QueueTexturesClassRegistrations();

namespace
{
// Before any test of the binary, so the registry the first fixture builds knows textures
// whichever test comes first.
struct CounterTextureClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueTexturesClassRegistrations();
    }
};
// Googletest owns the environment from here on and deletes it at the end, so the bare new needs no
// matching delete. Registering it from a namespace-scope initialiser gets it in before main runs
// the tests; the pointer itself is not read again.
[[maybe_unused]] ::testing::Environment* const s_TextureClasses = ::testing::AddGlobalTestEnvironment(new CounterTextureClasses);

// Builds a CashCounter by hand with its wheels, textures and texts. The tests then change the cash
// in GameServices and call Update and RollBy themselves, so no frame has to pass and each step of
// the roll has an exact expected value.
class HudCashCounterTest : public HudTest::HudFixture
{
protected:
    // Eight wheels are just enough for the longest value the cases leave unscaled, 12345678.
    static constexpr int kWheels = 8;

    void SetUp() override
    {
        HudFixture::SetUp();
        plain = ZE::Texture2D::Create(4, 4);
        suffixed = ZE::Texture2D::Create(4, 4);
        Ref<ZE::GameObject> container = ZE::GameObject::Create(Str("Wheels"));
        counter = Component<CashCounter>("Cash");
        counter->wheelContainer = container;
        // The field holds the base texture type, so the Texture2D is unwrapped to its raw pointer
        // and wrapped again as a Texture.
        counter->plainTexture = Ref<ZE::Texture>(plain.Get().Get());
        counter->suffixTexture = Ref<ZE::Texture>(suffixed.Get().Get());
        counter->wheelImages = Vantix::New<Vantix::List<Ref<ZE::UI::RawImage>>>();
        counter->separatorObject = ZE::GameObject::Create(Str("Separator"));
        counter->firstLetterText = UiComponent<ZE::UI::Text>("Letter");
        // Chains the wheels from the lowest digit up: the first goes into firstWheel and each
        // later one becomes the next of the one before. The index in wheels is therefore the
        // wheel's power of ten: with 25 in cash, wheels[0] aims at 25 and wheels[1] at 2.
        Ref<DigitWheel> previous;
        for (int i = 0; i < kWheels; ++i)
        {
            Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeRect("Wheel"));
            go->get_transform()->SetParent(container->get_transform());
            Ref<DigitWheel> wheel = go->AddComponent<DigitWheel>();
            // The image sits on the wheel's own object, and the same image goes into wheelImages,
            // so the texture the counter sets and the UV rectangle the wheel moves can both be
            // read back through strip.
            wheel->strip = go->AddComponent<ZE::UI::RawImage>();
            counter->wheelImages->Add(wheel->strip);
            wheels.push_back(wheel);
            if (previous.Get() == nullptr)
                counter->firstWheel = wheel;
            else
                previous->next = wheel;
            previous = wheel;
        }
    }
    void TearDown() override
    {
        // The fixture's own references are dropped before the base fixture tears down, so none of
        // them outlives what the base cleans up.
        wheels.clear();
        counter = nullptr;
        plain = nullptr;
        suffixed = nullptr;
        HudFixture::TearDown();
    }
    // Counts the wheels by their own active flag, so the result does not depend on whether the
    // container above them is active.
    int VisibleWheels()
    {
        int n = 0;
        for (const Ref<DigitWheel>& w : wheels)
            n += w->get_gameObject()->get_activeSelf() ? 1 : 0;
        return n;
    }
    // Takes the cash as decimal text. The counter takes it up at its next Update, so each change
    // in the tests is followed by one.
    void SetCash(const char* cash) { GameServices::Get()->SetCash(BigInteger::Parse(cash)); }

    Vantix::Root<CashCounter> counter;
    Vantix::RootedVector<Ref<DigitWheel>> wheels;
    Vantix::Root<ZE::Texture2D> plain, suffixed;
};

// One counter goes through the rows in order, so each row also tests the change from the row
// before it. Reordering them would lose the steps back from twelve digits to eleven and then to
// eight.
TEST_F(HudCashCounterTest, ScalingWindowFollowsTheCashInStepsOfThreeDigits)
{
    // The shown value is the cash divided by ten to the scale, with the remainder dropped:
    // 123456789 at scale 5 is 1234, and 12345678901 at scale 5 is 123456. Twelve digits at scale 5
    // would need seven wheels, so the scale goes up by three to 8 and 1234 is left.
    struct Case
    {
        const char* cash;
        int scale;
        const char* shown;
        int visible;
        bool separator, suffixStyle;
    } cases[] = {
        {"0", 0, "0", 3, false, false},                      // the minimum of three wheels
        {"999999", 0, "999999", 6, true, false},
        {"1000000", 0, "1000000", 7, true, false},           // no scaling below nine digits
        {"123456789", 5, "1234", 4, false, true},            // nine digits: scale 5, suffix style
        {"123456789012", 8, "1234", 4, false, true},         // twelve: the window moves
        {"12345678901", 5, "123456", 6, false, true},        // eleven again: it moves back
        {"12345678", 0, "12345678", 8, true, false},         // eight: unscaled again
    };
    counter->Start();
    for (const Case& c : cases)
    {
        SetCash(c.cash);
        counter->Update();
        EXPECT_EQ(counter->GetScale(), c.scale) << c.cash;
        EXPECT_EQ(counter->GetShownValue(), BigInteger::Parse(c.shown)) << c.cash;
        EXPECT_EQ(VisibleWheels(), c.visible) << c.cash;
        EXPECT_EQ(counter->separatorObject->get_activeSelf(), c.separator) << c.cash;
        // The texture is compared by identity, because both test textures have the same size. The
        // first wheel stands for the rest of the chain.
        EXPECT_EQ(wheels[0]->strip->GetTexture().Get(), static_cast<ZE::Texture*>(c.suffixStyle ? suffixed.Get().Get() : plain.Get().Get())) << c.cash;
    }
    // The last row left the counter unscaled, so this goes back into the suffix style. The 1234 on
    // the wheels counts steps of 100000, which reads as 123.4 million, hence the letter of the
    // seven-digit suffix.
    SetCash("123456789");
    counter->Update();
    EXPECT_EQ(counter->firstLetterText->GetText()->ToUTF8(), "M") << "nine digits shown as four with the seven-digit suffix";
}

TEST_F(HudCashCounterTest, WheelsRollTowardTheirTargetsAndStopWhileTheHudIsBlocked)
{
    counter->Start();
    SetCash("25");
    counter->Update();
    EXPECT_EQ(wheels[0]->target, 25.0) << "a wheel's target is the whole value over its power of ten";
    // 25 over 10 is cut to 2, not kept as 2.5, so a wheel comes to rest on a whole digit.
    EXPECT_EQ(wheels[1]->target, 2.0);
    // Rolling the first wheel rolls the chain: wheels[1] is not called here, yet it also covers
    // half its way, from 0 to 1.
    wheels[0]->RollBy(0.1f);
    EXPECT_NEAR(wheels[0]->position, 12.5, 1e-5); // half the way at rate 5 over 0.1 s
    // The strip shows ten digits, so the offset is the position modulo ten, over ten: 12.5 gives
    // 2.5, and that gives 0.25.
    EXPECT_FLOAT_EQ(wheels[0]->strip->GetUVRect().m_YMin, 0.25f);
    EXPECT_NEAR(wheels[1]->position, 1.0, 1e-5);

    flow->SetCondition(Str(HudNames::kHudBlockedCondition), true);
    SetCash("90");
    counter->Update();
    EXPECT_EQ(wheels[0]->target, 25.0) << "the blocked HUD leaves the counter where it is";
    // The block is lifted before the freeze is set, so the next check depends on the freeze alone.
    flow->SetCondition(Str(HudNames::kHudBlockedCondition), false);
    flow->SetCondition(Str(CashCounter::kFreezeCondition), true);
    counter->Update();
    EXPECT_EQ(wheels[0]->target, 25.0) << "frozen: no new target";
    flow->SetCondition(Str(CashCounter::kFreezeCondition), false);
    // The cash was set to 90 while the HUD was blocked; the first free Update picks it up without
    // another SetCash.
    counter->Update();
    EXPECT_EQ(wheels[0]->target, 90.0);
}

// In C++ the remainder takes the sign of the dividend, so -3 % 10 is -3. The wheels need a result
// from 0 up to but not including the modulus, for whole and for fractional positions alike: -3
// becomes 7 and -0.5 becomes 9.5.
TEST_F(HudCashCounterTest, PositiveModuloWrapsNegativeValues)
{
    EXPECT_EQ(DigitWheel::PositiveModulo(int64_t{-3}, int64_t{10}), 7);
    EXPECT_DOUBLE_EQ(DigitWheel::PositiveModulo(-0.5, 10.0), 9.5);
    EXPECT_DOUBLE_EQ(DigitWheel::PositiveModulo(23.0, 10.0), 3.0);
}

TEST_F(HudCashCounterTest, SuffixLettersFillTheirTextsAndRescalingRestartsTheWheels)
{
    // Suffixes of two and three letters; the suffix cache is built again from the table.
    AddText((std::string(Localization::kSuffixKeyPrefix) + "7").c_str(), "Mn");
    AddText((std::string(Localization::kSuffixKeyPrefix) + "10").c_str(), "Bnx");
    // Cleared after both texts are in the table, so the rebuilt cache holds them.
    Singleton<Localization>::GetInstance()->m_SuffixCache = nullptr;
    Ref<ZE::UI::Text> multi = UiComponent<ZE::UI::Text>("Multi");
    // Hidden at first, so finding it active later shows that the counter switched it on.
    multi->get_gameObject()->SetActive(false);
    counter->multiLetterGroup = Vantix::New<Vantix::List<Ref<ZE::Component>>>();
    counter->multiLetterGroup->Add(multi);
    counter->secondLetterText = UiComponent<ZE::UI::Text>("Second");
    counter->extraLetterTexts = Vantix::New<Vantix::List<Ref<ZE::UI::Text>>>();
    counter->extraLetterSlots = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
    // Each slot is the object of its own text, so hiding the slot hides the letter. Entry 0 takes
    // the third letter of a suffix and entry 1 the fourth.
    for (int i = 0; i < 2; ++i)
    {
        Ref<ZE::UI::Text> text = UiComponent<ZE::UI::Text>("Extra");
        counter->extraLetterTexts->Add(text);
        counter->extraLetterSlots->Add(text->get_gameObject());
    }
    counter->Start();
    SetCash("1234567");
    counter->Update();
    wheels[0]->RollBy(0.1f);
    // Seven digits are unscaled, so half the way to 1234567 is about 617283. Without a position
    // this far from zero, the check for a restart below would prove nothing.
    ASSERT_GT(wheels[0]->position, 1000.0);

    SetCash("123456789");
    counter->Update();
    EXPECT_EQ(counter->GetScale(), 5);
    EXPECT_EQ(wheels[0]->position, 0.0) << "a new scale restarts the wheels instead of spinning through the range";
    EXPECT_EQ(wheels[0]->target, 1234.0);
    EXPECT_TRUE(multi->get_gameObject()->get_activeSelf());
    // Nine digits use the seven-digit suffix "Mn", which fills the first two texts and leaves both
    // extra slots hidden.
    EXPECT_EQ(counter->firstLetterText->GetText()->ToUTF8(), "M");
    EXPECT_EQ(counter->secondLetterText->GetText()->ToUTF8(), "n");
    EXPECT_FALSE((*counter->extraLetterSlots)[0]->get_activeSelf());
    EXPECT_FALSE((*counter->extraLetterSlots)[1]->get_activeSelf());

    // Twelve digits move on to the ten-digit suffix "Bnx", whose third letter goes into the first
    // extra slot.
    SetCash("123456789012");
    counter->Update();
    EXPECT_EQ(counter->firstLetterText->GetText()->ToUTF8(), "B");
    EXPECT_EQ((*counter->extraLetterTexts)[0]->GetText()->ToUTF8(), "x");
    EXPECT_TRUE((*counter->extraLetterSlots)[0]->get_activeSelf());
    EXPECT_FALSE((*counter->extraLetterSlots)[1]->get_activeSelf()) << "no fourth letter";
}
} // namespace
