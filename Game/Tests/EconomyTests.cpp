// Money arithmetic, income modifiers and time segments, cabbie level-ups and district
// earnings. Expected values come from Game/Tests/economy_expected.py or are worked by hand.
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/Money.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;
using Vantix::Ref;
using BigInt = Vantix::BigInteger;

namespace
{
// Takes decimal text because several amounts here, such as 98765432109876543210, don't fit a
// 64-bit literal.
BigInt Big(const char* text)
{
    return BigInt::Parse(text);
}

// Copies the items into a managed array of exactly their number. The definitions rely on that
// length: a cost array one entry short is what makes a cabbie definition inconsistent.
template<class T>
Vantix::ArrayRef<T> ArrayOf(std::initializer_list<T> items)
{
    auto a = System::Array<T>::New(static_cast<int64_t>(items.size()));
    int64_t i = 0;
    for (const T& v : items)
        (*a)[i++] = v;
    return a;
}

class EconomyTest : public GameTest::GameFixture
{
};
} // namespace

// The sign isn't counted as a digit, and zero has one digit. Rounding keeps the leading digit and
// fills the rest with zeros, so 4567 gives 4000, while the cases at 10 and below, negatives
// included, give 1.
TEST_F(EconomyTest, DigitCountAndLeadingDigit)
{
    struct Case
    {
        const char* value;
        int32_t digits;
        const char* rounded;
    } cases[] = {
        {"0", 1, "1"},       {"-100", 4, "1"},   {"10", 2, "1"},  {"11", 2, "10"},
        {"99", 2, "90"},     {"100", 3, "100"},  {"4567", 4, "4000"},
        {"98765432109876543210", 20, "90000000000000000000"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Money::DigitCount(Big(c.value)), c.digits) << c.value;
        EXPECT_EQ(Money::RoundToLeadingDigit(Big(c.value)), Big(c.rounded)) << c.value;
    }
}

// The product is cut towards zero, not rounded: 7 x 0.5 is 3.5 and gives 3. Either operand may be
// negative, and a zero on either side gives 0.
TEST_F(EconomyTest, ScaleByFloatIsExactWithinDoubleRange)
{
    struct Case
    {
        const char* value;
        float factor;
        const char* expected;
    } cases[] = {
        // Through logarithms alone 1000 * 0.5 comes out as 499.99999999999994 and truncates to 499.
        {"1000", 0.5f, "500"}, {"-1000", 0.5f, "-500"}, {"1000", -2.0f, "-2000"},
        {"0", 3.0f, "0"},      {"5", 0.0f, "0"},        {"7", 0.5f, "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Money::ScaleByFloat(Big(c.value), c.factor), Big(c.expected)) << c.value << " x " << c.factor;
    // Past the double range the logarithms still scale an amount back into it; what stays
    // beyond it counts as the largest finite double.
    const BigInt scaledDown = Money::ScaleByFloat(BigInt::Pow(BigInt(10), 310), 0.015625f);
    // 10^310 is itself too large for a double, but divided by 64 it is 1.5625e308, just under the
    // largest finite one. That number has 309 digits.
    EXPECT_EQ(Money::DigitCount(scaledDown), 309);
    // Just the leading digits are compared, since a result that went through logarithms isn't
    // exact further down.
    EXPECT_EQ(scaledDown.ToString().substr(0, 4), "1562"); // 1.5625e308, to double precision
    // 2e400 is still out of range after scaling, so the result is the cap and not an error or
    // infinity.
    EXPECT_EQ(Money::ScaleByFloat(BigInt::Pow(BigInt(10), 400), 2.0f), BigInt::FromDouble(DBL_MAX));
}

// The exact comparisons mark the special paths: a zero divisor, a zero amount, and ratios too
// small or too large for the ordinary calculation. The others allow a tolerance.
TEST_F(EconomyTest, RatioKeepsSignAndMagnitude)
{
    EXPECT_NEAR(Money::Ratio(BigInt(1), BigInt(3)), 0.3333333333333333, 1e-15);
    EXPECT_NEAR(Money::Ratio(BigInt(-6), BigInt(3)), -2.0, 1e-12);
    EXPECT_TRUE(std::isinf(Money::Ratio(BigInt(5), BigInt(0))) && Money::Ratio(BigInt(5), BigInt(0)) > 0);
    EXPECT_EQ(Money::Ratio(BigInt(0), BigInt(7)), 0.0);
    // The true ratio is 5e-13, yet the result is exactly 0: a ratio this small is dropped.
    EXPECT_EQ(Money::Ratio(BigInt(1), Big("2000000000000")), 0.0);
    // Far above: the truncated quotient, exact where a double holds it.
    EXPECT_EQ(Money::Ratio(Big("30000000000000"), BigInt(1)), 30000000000000.0);
    // The exact quotient is -5000000000000.5. The half is cut off towards zero and the sign kept.
    EXPECT_EQ(Money::Ratio(Big("10000000000001"), BigInt(-2)), -5000000000000.0);
    // Amounts far beyond the double range still compare sensibly.
    const BigInt a = BigInt(3) * BigInt::Pow(BigInt(10), 500);
    EXPECT_NEAR(Money::Ratio(a, BigInt::Pow(BigInt(10), 500)), 3.0, 1e-9);
}

// Covers both directions. Amounts too large for a double stop at the largest finite value of their
// sign, and doubles lose their fraction towards zero, so -12.9 becomes -12 and not -13.
TEST_F(EconomyTest, DoubleConversionsCapAtTheLargestFinite)
{
    EXPECT_EQ(Money::ToDoubleCapped(BigInt::Pow(BigInt(10), 400)), DBL_MAX);
    EXPECT_EQ(Money::ToDoubleCapped(-BigInt::Pow(BigInt(10), 400)), -DBL_MAX);
    EXPECT_EQ(Money::ToDoubleCapped(Big("123456789")), 123456789.0);
    EXPECT_EQ(Money::FromDouble(12.9), BigInt(12));
    EXPECT_EQ(Money::FromDouble(-12.9), BigInt(-12));
    // The infinities are treated differently: the positive one is capped like any amount that is
    // too large, while the negative one throws, as NaN does.
    EXPECT_EQ(Money::FromDouble(HUGE_VAL), BigInt::FromDouble(DBL_MAX));
    EXPECT_THROW(Money::FromDouble(NAN), Vantix::ManagedException);
    EXPECT_THROW(Money::FromDouble(-HUGE_VAL), Vantix::ManagedException);
}

// Spaces around the number and one leading sign are accepted. Group separators, decimal points,
// exponents, inner spaces and empty text throw, so a malformed amount never turns into a number
// quietly.
TEST_F(EconomyTest, ParseTakesOnlyInvariantIntegerText)
{
    EXPECT_EQ(Money::Parse(" 42 "), BigInt(42));
    EXPECT_EQ(Money::Parse("-5"), BigInt(-5));
    EXPECT_EQ(Money::Parse("+123456789012345678901234567890").ToString(), "123456789012345678901234567890");
    for (const char* bad : {"1,000", "1.000", "4.2", "", "--1", "1e5", "12 3"})
        EXPECT_THROW(Money::Parse(bad), Vantix::ManagedException) << bad;
}

namespace
{
// Makes a window that runs from start up to, but not including, start + duration. The cap equals
// the duration, so a test that wants room for an extension has to raise the cap itself.
Ref<TimedIncomeModifier> Timed(int64_t start, int64_t duration, double multiplier)
{
    Ref<TimedIncomeModifier> m = Vantix::New<TimedIncomeModifier>();
    m->windowStart = start;
    m->windowDuration = duration;
    m->cap = duration;
    m->SetMultiplier(multiplier);
    return m;
}

// Makes a modifier that counts from its stamp on and has no end. It adds to the factor where the
// timed one multiplies it.
Ref<StampedIncomeModifier> Stamped(int64_t stamp, float additive)
{
    Ref<StampedIncomeModifier> m = Vantix::New<StampedIncomeModifier>(stamp, Vantix::Str("extra"));
    m->SetAdditive(additive);
    return m;
}

// x2 for [20000, 50000), +0.5 from 40000 on, and a disabled x100 that must not count.
Vantix::ListRef<Ref<IncomeModifier>> SampleModifiers()
{
    auto list = Vantix::New<Vantix::List<Ref<IncomeModifier>>>();
    list->Add(Timed(20000, 30000, 2.0));
    list->Add(Stamped(40000, 0.5f));
    // The window covers the whole sampled span, so if the disabled flag were ignored, every
    // expected factor would be a hundred times too large.
    Ref<TimedIncomeModifier> off = Timed(0, 100000, 100.0);
    off->enabled = false;
    list->Add(off);
    return list;
}
} // namespace

// Within a segment the factor is the product of the multipliers times (1 + additives + bonus).
// With a bonus of 0.25, the overlap from 40000 to 50000 gives 2 x (1 + 0.5 + 0.25) = 3.5. Time
// under no modifier stays at 1.0, even with a bonus.
TEST_F(EconomyTest, TimeSegmentsFollowModifierWindows)
{
    struct Case
    {
        float bonus;
        double factors[4];
    } cases[] = {{0.0f, {2.0, 3.0, 1.5, 1.0}}, {0.25f, {2.5, 3.5, 1.75, 1.0}}};
    // The segments aren't in time order: 20000 to 40000, 40000 to 50000 and 50000 to 100000 come
    // first, and the stretch from 0 to 20000, which no enabled modifier covers, comes last.
    const int64_t durations[4] = {20000, 10000, 50000, 20000};
    for (const Case& c : cases)
    {
        auto segments = IncomeMath::BuildTimeSegments(SampleModifiers(), 0, 100000, c.bonus);
        // Stops the test here on a wrong count, since the loop below indexes four segments.
        ASSERT_EQ(segments->Count(), 4);
        for (int32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ((*segments)[i].duration, durations[i]) << i;
            EXPECT_DOUBLE_EQ((*segments)[i].factor, c.factors[i]) << i;
        }
    }
    auto none = Vantix::New<Vantix::List<Ref<IncomeModifier>>>();
    auto plain = IncomeMath::BuildTimeSegments(none, 500, 1500, 0.0f);
    ASSERT_EQ(plain->Count(), 1);
    EXPECT_EQ((*plain)[0].duration, 1000);
    EXPECT_EQ((*plain)[0].factor, 1.0);
    // An empty span gives no segment at all, rather than one of zero length.
    EXPECT_EQ(IncomeMath::BuildTimeSegments(none, 500, 500, 0.0f)->Count(), 0);

    EXPECT_DOUBLE_EQ(IncomeMath::MultiplyMultipliers(45000, SampleModifiers()), 2.0);
    EXPECT_DOUBLE_EQ(IncomeMath::SumAdditive(45000, SampleModifiers()), 0.5);
    EXPECT_DOUBLE_EQ(IncomeMath::MultiplyMultipliers(50000, SampleModifiers()), 1.0); // the window's end is outside it
}

// ExtendCapped measures the time left at the given moment, not the full window, and returns true
// when the cap cut the extension. At 100 the second call would leave 800 + 600 = 1400, so it stops
// at 1000.
TEST_F(EconomyTest, TimedModifierExtendsUpToItsCapAndClonesItsClass)
{
    Ref<TimedIncomeModifier> m = Timed(0, 600, 3.0);
    m->cap = 1000;
    EXPECT_FALSE(m->ExtendCapped(300, 100)); // 500 left + 300 stays under the cap
    EXPECT_EQ(m->windowDuration, 900);
    EXPECT_TRUE(m->ExtendCapped(600, 100)); // 800 left + 600 passes it: only up to the cap
    EXPECT_EQ(m->GetRemainingMilliseconds(100), 1000);

    // Clone returns the base type, so the casts check that the copy kept its concrete class along
    // with its window and multiplier.
    Ref<IncomeModifier> copy = m->Clone();
    ASSERT_TRUE(copy.TryAs<TimedIncomeModifier>() != nullptr);
    EXPECT_EQ(copy.As<TimedIncomeModifier>()->windowDuration, m->windowDuration);
    EXPECT_EQ(copy->multiplier, 3.0);
    // Changing the original afterwards shows that the copy holds its own values.
    m->windowDuration = 1;
    EXPECT_NE(copy.As<TimedIncomeModifier>()->windowDuration, 1);
    Ref<IncomeModifier> stamped = Stamped(7, 0.5f)->Clone();
    ASSERT_TRUE(stamped.TryAs<StampedIncomeModifier>() != nullptr);
    EXPECT_EQ(stamped->GetStartTime(), 7);
    EXPECT_EQ(stamped->valueKind, 1);
}

// The duration is the smaller of end - start and the cap: 5000 - 1000 = 4000 is cut to 600. A
// negative span is kept as it is. In the last case a wrapped 64-bit subtraction would give -1, a
// window that is never active, where the cap is expected.
TEST_F(EconomyTest, TimedModifierFromAStartAndEndLastsNoLongerThanItsCap)
{
    struct Case
    {
        int64_t start, end, cap, duration;
    } cases[] = {
        {1000, 1500, 10000, 500},
        {1000, 5000, 600, 600},                   // the cap cuts it
        {1000, 900, 600, -100},                   // ends before it starts: never active
        {INT64_MIN, INT64_MAX, 3600000, 3600000}, // the span does not fit 64 bits
    };
    for (const Case& c : cases)
    {
        Ref<TimedIncomeModifier> m = Vantix::New<TimedIncomeModifier>(c.start, c.end, Vantix::Str("charge"), c.cap);
        EXPECT_EQ(m->windowStart, c.start);
        EXPECT_EQ(m->windowDuration, c.duration) << c.start << " to " << c.end;
        EXPECT_EQ(m->cap, c.cap);
        EXPECT_EQ(m->key->ToUTF8(), "charge");
        // A new modifier is neutral and enabled: it changes no income until a multiplier is set.
        EXPECT_EQ(m->multiplier, 1.0);
        EXPECT_TRUE(m->enabled);
    }
    Ref<TimedIncomeModifier> m = Vantix::New<TimedIncomeModifier>(1000, 1500, Vantix::Str("charge"), 10000);
    // The window is half open, so with 1000 + 500 = 1500 the last active millisecond is 1499.
    EXPECT_TRUE(m->IsActiveAt(1499));
    EXPECT_FALSE(m->IsActiveAt(1500));
}

// The count is passed by reference and goes down just when a charge is there to spend. A refused
// call leaves it as it was, so a stored -3 is neither lowered further nor reset to 0.
TEST_F(EconomyTest, BoostChargesNeverGoNegative)
{
    struct Case
    {
        int64_t before;
        bool spent;
        int64_t after;
    } cases[] = {{2, true, 1}, {1, true, 0}, {0, false, 0}, {-3, false, -3}};
    for (const Case& c : cases)
    {
        int64_t charges = c.before;
        EXPECT_EQ(IncomeMath::TrySpendCharge(charges), c.spent) << c.before;
        EXPECT_EQ(charges, c.after) << c.before;
    }
}

namespace
{
// Three level-ups: levels 1 to 4.
Ref<CabbieDefinition> SampleCabbie()
{
    // Cards and costs have one entry per level-up, at index level - 1, while the values have one
    // per level and so one more. The last cost is beyond 64 bits, to prove that cash is compared
    // and paid as a big integer.
    Ref<CabbieDefinition> def = Vantix::New<CabbieDefinition>();
    def->cardsRequired = ArrayOf<int32_t>({2, 3, 5});
    def->levelUpCosts = ArrayOf<BigInt>({BigInt(10), BigInt(20), Big("40000000000000000000000")});
    def->levelValues = ArrayOf<float>({1.5f, 2.5f, 4.0f, 7.0f});
    return def;
}
} // namespace

// From level 2, 25 cash and 9 cards pay 20 and 3, leaving 5 and 6. A refused level-up must leave
// cash, cards and level untouched. Level 9, past the end of the data, counts as the maximum and
// isn't pulled back to 4.
TEST_F(EconomyTest, CabbieLevelUpPaysOnlyWhenEverythingIsThere)
{
    struct Case
    {
        int32_t level;
        const char* cash;
        int64_t cards;
        LevelUpResult result;
        const char* cashAfter;
        int64_t cardsAfter;
        int32_t levelAfter;
    } cases[] = {
        {1, "10", 2, LevelUpResult::Done, "0", 0, 2},
        {2, "25", 9, LevelUpResult::Done, "5", 6, 3},
        {3, "40000000000000000000001", 5, LevelUpResult::Done, "1", 0, 4},
        {4, "999", 99, LevelUpResult::MaxLevel, "999", 99, 4},
        {9, "999", 99, LevelUpResult::MaxLevel, "999", 99, 9},
        {1, "9", 2, LevelUpResult::NotEnoughCash, "9", 2, 1},
        {1, "10", 1, LevelUpResult::NotEnoughCards, "10", 1, 1},
    };
    for (const Case& c : cases)
    {
        Ref<CabbieRecord> cabbie = Vantix::New<CabbieRecord>();
        cabbie->level = c.level;
        cabbie->cardCount = c.cards;
        BigInt cash = Big(c.cash);
        // Cash is changed through the reference, cards and level through the record, so all three
        // are checked after the call.
        EXPECT_EQ(CabbieRules::TryLevelUp(cabbie, SampleCabbie(), cash), c.result) << c.level << " " << c.cash;
        EXPECT_EQ(cash, Big(c.cashAfter)) << c.level;
        EXPECT_EQ(cabbie->cardCount, c.cardsAfter) << c.level;
        EXPECT_EQ(cabbie->level, c.levelAfter) << c.level;
    }
}

TEST_F(EconomyTest, CabbieDefinitionWithMissingCostsIsRefused)
{
    Ref<CabbieDefinition> def = SampleCabbie();
    // The cards still promise three level-ups, but there are costs for two.
    def->levelUpCosts = ArrayOf<BigInt>({BigInt(10), BigInt(20)}); // one card entry without a cost
    Ref<CabbieRecord> cabbie = Vantix::New<CabbieRecord>();
    // Level 3 is the one whose cost is missing, and 50 cards are more than the 5 it needs, so the
    // definition is the reason for the refusal. Nothing may be taken in that case.
    cabbie->level = 3;
    cabbie->cardCount = 50;
    BigInt cash(1000);
    EXPECT_FALSE(CabbieRules::IsConsistent(def));
    EXPECT_EQ(CabbieRules::TryLevelUp(cabbie, def, cash), LevelUpResult::BadDefinition);
    EXPECT_EQ(cash, BigInt(1000));
    EXPECT_EQ(cabbie->level, 3);
    EXPECT_TRUE(CabbieRules::IsConsistent(SampleCabbie()));
    EXPECT_FALSE(CabbieRules::IsConsistent(nullptr));

    // Per-level values: the level's own entry, the last one past the end.
    EXPECT_EQ(CabbieRules::GetLevelValue(1, def), 1.5f);
    EXPECT_EQ(CabbieRules::GetLevelValue(4, def), 7.0f);
    EXPECT_EQ(CabbieRules::GetLevelValue(12, def), 7.0f);
    // A missing definition gives 0 instead of throwing, and IsConsistent likewise answers false
    // for null.
    EXPECT_EQ(CabbieRules::GetLevelValue(1, nullptr), 0.0f);
    EXPECT_TRUE(CabbieRules::IsMaxLevel(4, def));
    EXPECT_FALSE(CabbieRules::IsMaxLevel(3, def));
}

namespace
{
// The last update time is where the next Update starts counting. A cabbie is assigned by default
// because a district without one earns nothing.
Ref<DistrictRecord> District(int64_t lastUpdate, const char* cabbie = "ann")
{
    Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
    // Null and an empty string are kept apart here, so a test can check that both count as having
    // no cabbie.
    d->assignedCabbie = cabbie == nullptr ? nullptr : Vantix::Str(cabbie);
    d->lastUpdateTime = lastUpdate;
    return d;
}

Vantix::ListRef<Ref<IncomeModifier>> NoModifiers()
{
    return Vantix::New<Vantix::List<Ref<IncomeModifier>>>();
}
} // namespace

// Update counts the trips since lastUpdateTime, adds their worth to what is accrued, pays the
// whole part and keeps the fraction in the record. It also moves lastUpdateTime to the time passed
// in, so calls on one record build on each other.
TEST_F(EconomyTest, EarningsPayWholeAmountsAndCarryTheFraction)
{
    // Trip 10 s, 5 per trip, a minute: 6 trips, 30 paid.
    Ref<DistrictRecord> d = District(0);
    EarningsResult r = DistrictEarnings::Update(d, 10000.0, 5.0f, NoModifiers(), 0.0f, 1.0, 60000);
    EXPECT_EQ(r.paid, BigInt(30));
    EXPECT_DOUBLE_EQ(r.counted, 30.0);
    EXPECT_EQ(d->accrued, 0.0);
    EXPECT_EQ(d->lastUpdateTime, 60000);

    // One second: half a unit waits; the next second pays one.
    d = District(0);
    EXPECT_EQ(DistrictEarnings::Update(d, 10000.0, 5.0f, NoModifiers(), 0.0f, 1.0, 1000).paid, BigInt(0));
    // One second is a tenth of a 10 s trip, and 0.1 x 5 = 0.5 is too little to pay.
    EXPECT_DOUBLE_EQ(d->accrued, 0.5);
    EXPECT_EQ(DistrictEarnings::Update(d, 10000.0, 5.0f, NoModifiers(), 0.0f, 1.0, 2000).paid, BigInt(1));

    // 1.2 waiting + 0.5 pays 1, and the remaining 0.7 waits for the next payment.
    d = District(0);
    d->accrued = 1.2;
    EXPECT_EQ(DistrictEarnings::Update(d, 10000.0, 5.0f, NoModifiers(), 0.0f, 1.0, 1000).paid, BigInt(1));
    EXPECT_NEAR(d->accrued, 0.7, 1e-12);

    // Without a cabbie nothing is counted and the clock stays.
    for (const char* none : {static_cast<const char*>(nullptr), ""})
    {
        d = District(100, none);
        r = DistrictEarnings::Update(d, 10000.0, 5.0f, NoModifiers(), 0.0f, 1.0, 60000);
        EXPECT_EQ(r.paid, BigInt(0));
        EXPECT_EQ(r.counted, 0.0);
        EXPECT_EQ(d->lastUpdateTime, 100);
    }
}

TEST_F(EconomyTest, EarningsFoldInSegmentsAndMilestones)
{
    // 16.5 trips' worth through the sample windows, doubled by the milestone multiplier.
    Ref<DistrictRecord> d = District(0);
    // Each segment's time is weighted by its factor: 20000 x 2 + 10000 x 3 + 50000 x 1.5 + 20000 x
    // 1 = 165000 ms, or 16.5 trips of 10 s. At 1 per trip and a milestone multiplier of 2 that is
    // 33.
    EarningsResult r = DistrictEarnings::Update(d, 10000.0, 1.0f, SampleModifiers(), 0.0f, 2.0, 100000);
    EXPECT_EQ(r.paid, BigInt(33));
    EXPECT_NEAR(r.counted, 33.0, 1e-9);

    // A huge accrued amount is capped, never infinite, so it still pays.
    d = District(0);
    // The ten trips add 10, far too little to change a double of this size, so the payment is
    // expected to be exactly the cap.
    d->accrued = DBL_MAX;
    r = DistrictEarnings::Update(d, 10000.0, 1.0f, NoModifiers(), 0.0f, 1.0, 100000);
    EXPECT_EQ(r.paid, BigInt::FromDouble(DBL_MAX));
}

TEST_F(EconomyTest, FrameByFrameMatchesOneLongUpdateWhenPaymentsAreWhole)
{
    // 2 per 10 s trip in 10 s frames through the sample windows: 2, 2, 4, 4, 6, 3 paid, each
    // whole, so the frames pay what one minute-long catch-up pays (10.5 trips x 2).
    Ref<DistrictRecord> frames = District(0);
    BigInt total;
    // t is the moment of each update, not its length. The frames end at 20000, 40000 and 50000,
    // where the windows change, so each frame has a single factor: 1, 1, 2, 2, 3 and 1.5.
    for (int64_t t = 10000; t <= 60000; t += 10000)
        total = total + DistrictEarnings::Update(frames, 10000.0, 2.0f, SampleModifiers(), 0.0f, 1.0, t).paid;
    Ref<DistrictRecord> once = District(0);
    EXPECT_EQ(total, BigInt(21));
    EXPECT_EQ(DistrictEarnings::Update(once, 10000.0, 2.0f, SampleModifiers(), 0.0f, 1.0, 60000).paid, BigInt(21));
    EXPECT_EQ(frames->lastUpdateTime, once->lastUpdateTime);
    // At 5 a trip the frames pay 5, 5, 10, 10, 15 and 7, keeping the last half, as one long
    // update does.
    frames = District(0);
    total = BigInt();
    for (int64_t t = 10000; t <= 60000; t += 10000)
        total = total + DistrictEarnings::Update(frames, 10000.0, 5.0f, SampleModifiers(), 0.0f, 1.0, t).paid;
    EXPECT_EQ(total, BigInt(52));
    // 10.5 trips x 5 = 52.5. The sixth frame earns 7.5 and pays 7, which leaves the half in the
    // record.
    EXPECT_DOUBLE_EQ(frames->accrued, 0.5);
    once = District(0);
    EXPECT_EQ(DistrictEarnings::Update(once, 10000.0, 5.0f, SampleModifiers(), 0.0f, 1.0, 60000).paid, BigInt(52));
    EXPECT_DOUBLE_EQ(once->accrued, 0.5);
    // Many small updates (a tenth of a unit each) lose nothing to the carried fractions: what is
    // paid and what still waits add up to the 30 one update would pay.
    frames = District(0);
    total = BigInt();
    for (int64_t t = 200; t <= 60000; t += 200)
        total = total + DistrictEarnings::Update(frames, 10000.0, 5.0f, NoModifiers(), 0.0f, 1.0, t).paid;
    // Adding 0.1 three hundred times isn't exact in doubles, so paid and waiting amounts are
    // compared together, with a tolerance.
    EXPECT_NEAR(static_cast<double>(total.ToInt64()) + frames->accrued, 30.0, 1e-6);
    // Rounding may leave the last unit just short of whole and still waiting, so 29 is accepted as
    // well as 30.
    EXPECT_GE(total, BigInt(29));
}

// Durations are stored in seconds by level, counted from 1, and come back in milliseconds. The
// optional last argument is a speed that divides them: level 2 takes 4 s, and at speed 2 that is
// 2000 ms.
TEST_F(EconomyTest, TripRatesFromDurations)
{
    Ref<DistrictDefinition> def = Vantix::New<DistrictDefinition>();
    def->levelDurations = Vantix::New<Vantix::List<double>>();
    def->levelDurations->Add(10.0);
    def->levelDurations->Add(4.0);
    EXPECT_EQ(DistrictEarnings::TripDuration(def, 1), 10000.0);
    EXPECT_EQ(DistrictEarnings::TripDuration(def, 2, 2.0f), 2000.0);
    // 0.001f widened is 0.0010000000474974513: 3600 / (10000 * that).
    EXPECT_DOUBLE_EQ(DistrictEarnings::TripsPerHour(10000.0), 3600.0 / (10000.0 * 0.0010000000474974513));
    // A level past the list throws, unlike GetLevelValue, which falls back to its last entry.
    EXPECT_THROW(DistrictEarnings::TripDuration(def, 3), Vantix::ManagedException);
}
