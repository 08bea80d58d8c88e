// DateTime/TimeSpan with injected clocks, Random, checked math and encodings.
#include <cmath>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixTime.h"

using namespace Vantix;

namespace
{
// The UTC clock, local offset and other sources set in a test outlive its body, while the pointers
// handed to them refer to that body's locals. Resetting in TearDown, which gtest also runs after a
// fatal assertion, keeps a later test from reading through a dead pointer.
class ClockTest : public VantixTest
{
protected:
    void TearDown() override { ResetClocks(); }
};
// Reads through the pointer at each call, so a test moves its clock by changing its own variable.
// The user argument must point to an int64_t that is still alive.
int64_t FixedTicks(void* user) { return *static_cast<int64_t*>(user); }
} // namespace

TEST_F(ClockTest, InjectedClocksDriveNowAndSeeds)
{
    int64_t now = DateTime(2024, 2, 29, 23, 59, 58).Ticks();
    SetUtcClock(&FixedTicks, &now);
    // The offset is in minutes: two hours added to 23:59:58 on 29 February 2024 give 01:59:58 on 1
    // March, so the local time crosses the end of a leap month.
    int32_t offset = 120;
    SetLocalOffsetMinutes(&offset);
    DateTime u = DateTime::UtcNow();
    EXPECT_EQ(u.Kind(), DateTimeKind::Utc);
    EXPECT_EQ(u.ToString("yyyy-MM-dd HH:mm:ss"), "2024-02-29 23:59:58");
    DateTime l = DateTime::Now();
    EXPECT_EQ(l.ToString("yyyy-MM-dd HH:mm"), "2024-03-01 01:59");
    EXPECT_EQ(l.ToUniversalTime().Ticks(), now);
    // The clock holds the address of now, so no new SetUtcClock call is needed; 58 + 5 seconds
    // wraps to second 3 of the next minute.
    now += kTicksPerSecond * 5;
    EXPECT_EQ(DateTime::UtcNow().Second(), 3);

    int64_t mono = 1234;
    SetMonotonicClock(&FixedTicks, &mono);
    EXPECT_EQ(MonotonicTicks(), 1234);

    int64_t seed = 99;
    SetDefaultSeedSource(&FixedTicks, &seed);
    // Create without an argument takes its seed from the injected source, so both generators start
    // from 99 and must stay in step.
    Ref<Random> a = Random::Create(), b = Random::Create(99);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a->Next(), b->Next());
}

TEST_F(VantixTest, CalendarArithmetic)
{
    DateTime d(2023, 1, 31, 10, 0, 0);
    // February has no day 31, so the day is clamped to 28. Going back 13 months lands in December
    // 2021, where day 31 exists and is kept.
    EXPECT_EQ(d.AddMonths(1).ToString("yyyy-MM-dd"), "2023-02-28");
    EXPECT_EQ(d.AddMonths(-13).ToString("yyyy-MM-dd"), "2021-12-31");
    EXPECT_EQ(d.DayOfWeek(), 2); // a Tuesday
    EXPECT_EQ(DateTime(2024, 12, 31).DayOfYear(), 366);
    EXPECT_EQ(d.ToString(), "01/31/2023 10:00:00");
    EXPECT_EQ(DateTime::FromUnixSeconds(0).ToString("o"), "1970-01-01T00:00:00.0000000Z");
    EXPECT_EQ(DateTime::FromUnixSeconds(1700000000).ToUnixSeconds(), 1700000000);
    DateTime p;
    ASSERT_TRUE(DateTime::TryParseIso8601("2023-05-06T07:08:09.5Z", p));
    // The digits after the point are a fraction of a second, so .5 means 500 milliseconds and not
    // 5.
    EXPECT_EQ(p.Millisecond(), 500);
    EXPECT_EQ(p.Kind(), DateTimeKind::Utc);
    // Rejected in turn: 29 February in a common year, month 13, hour 25, a time without seconds,
    // plain text, and characters after the zone mark.
    for (const char* bad : {"2023-02-29", "2023-13-01", "2023-05-06T25:00:00", "2023-05-06T07:08", "x", "2023-05-06Z1"})
        EXPECT_FALSE(DateTime::TryParseIso8601(bad, p)) << bad;
    EXPECT_THROW(DateTime(2023, 2, 29), ManagedException);
    EXPECT_THROW(DateTime(9999, 12, 31).AddDays(1), ManagedException);
    EXPECT_THROW(DateTime(-1), ManagedException);

    // 90061.5 is 86400 + 3600 + 60 + 1.5, so it prints as one day, one hour, one minute and 1.5
    // seconds, with seven decimals for 100 ns ticks.
    TimeSpan t = TimeSpan::FromSeconds(90061.5);
    EXPECT_EQ(t.ToString(), "1.01:01:01.5000000");
    EXPECT_EQ(TimeSpan::FromMilliseconds(-1500).ToString(), "-00:00:01.5000000");
    EXPECT_DOUBLE_EQ(t.TotalMinutes(), 90061.5 / 60);
    EXPECT_THROW(TimeSpan::FromSeconds(std::nan("")), ManagedException);
    EXPECT_THROW(TimeSpan::FromDays(1e300), ManagedException);
    EXPECT_THROW(TimeSpan::FromTicks(INT64_MAX).Add(TimeSpan::FromTicks(1)), ManagedException);
}

TEST_F(VantixTest, RandomMatchesTheManagedGenerator)
{
    // Reference values of the managed runtime's generator for seed 0.
    Ref<Random> r = Random::Create(0);
    EXPECT_EQ(r->Next(), 1559595546);
    EXPECT_EQ(r->Next(), 1755192844);
    Ref<Random> a = Random::Create(12345), b = Random::Create(12345);
    for (int i = 0; i < 100; ++i)
    {
        // Drawn once into v, because another call would put a ahead of b. The upper bound is
        // exclusive, so 5 must not appear.
        int32_t v = a->Next(-5, 5);
        EXPECT_EQ(v, b->Next(-5, 5));
        EXPECT_GE(v, -5);
        EXPECT_LT(v, 5);
    }
    double x = a->NextDouble();
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    // The width of this range, 2^32 - 1, does not fit in int32_t. Only a normal return is required
    // here, not a particular value.
    int32_t wide = a->Next(INT32_MIN, INT32_MAX);
    (void)wide;
    EXPECT_THROW(a->Next(5, 3), ManagedException);
    EXPECT_THROW(a->Next(-1), ManagedException);
    EXPECT_EQ(a->Next(0), 0);
}

TEST_F(VantixTest, CheckedMathRaisesManagedExceptions)
{
    using namespace ManagedMath;
    EXPECT_THROW(CheckedAdd(INT32_MAX, 1), ManagedException);
    EXPECT_THROW(CheckedMul(INT64_MAX, int64_t{2}), ManagedException);
    EXPECT_EQ(CheckedAdd(int64_t{1}, int64_t{2}), 3);
    // EXPECT_THROW would prove only that some ManagedException was raised; catching it by hand
    // lets Is<> check the managed class inside.
    try
    {
        Div(1, 0);
        FAIL();
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::DivideByZeroException>());
    }
    // The quotient would be 2^31, one more than INT32_MAX, so it raises. The remainder is 0 and
    // representable, although the plain C++ % is undefined for this pair.
    EXPECT_THROW(Div(INT32_MIN, -1), ManagedException);
    EXPECT_EQ(Mod(INT32_MIN, -1), 0);
    EXPECT_THROW(CheckedToInt32(std::nan("")), ManagedException);
    EXPECT_THROW(CheckedToInt32(3e9), ManagedException);
    // Conversion in range cuts towards zero, so -2.9 gives -2 and not -3. The saturating variant
    // clamps where the checked one raises, and maps NaN to 0.
    EXPECT_EQ(CheckedToInt32(-2.9), -2);
    EXPECT_EQ(ToInt32Saturating(1e300), INT32_MAX);
    EXPECT_EQ(ToInt32Saturating(std::nan("")), 0);
    // Halves go to the even neighbour: 2.5 falls to 2 while 3.5 rises to 4. RoundAwayFromZero
    // takes 2.5 to 3.
    EXPECT_EQ(Round(2.5), 2.0);
    EXPECT_EQ(Round(3.5), 4.0);
    EXPECT_EQ(RoundAwayFromZero(2.5), 3.0);
    EXPECT_DOUBLE_EQ(Round(1.2345, 2), 1.23);
    EXPECT_THROW(Round(1.0, 16), ManagedException);
}

TEST_F(VantixTest, EncodingsAndBase64)
{
    using namespace Encoding;
    StringRef s = Str("Caf\xC3\xA9 \xF0\x9F\x9A\x95");
    EXPECT_EQ(Utf8Bytes(s.Get()), "Caf\xC3\xA9 \xF0\x9F\x9A\x95");
    // The last character is a surrogate pair in UTF-16, yet it becomes a single question mark.
    // Counted in units it is two, which makes 4 + 1 + 2 = 7 below.
    EXPECT_EQ(AsciiBytes(s.Get()), "Caf? ?");
    EXPECT_EQ(Utf16Units(s.Get()).size(), 7u);
    const uint8_t raw[] = {0xFF, 0x00, 0x41};
    // 0xFF cannot occur in UTF-8, so decoding puts U+FFFD in its place instead of raising.
    EXPECT_EQ(Utf8GetString(raw, 3)->chars[0], 0xFFFD);
    EXPECT_THROW(Utf8Bytes(nullptr), ManagedException);
    EXPECT_THROW(Utf8GetString(raw, -1), ManagedException);
    const std::pair<const char*, const char*> b64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (auto& [plain, enc] : b64)
    {
        EXPECT_EQ(ToBase64(reinterpret_cast<const uint8_t*>(plain), strlen(plain)), enc);
        EXPECT_EQ(FromBase64OrThrow(enc), plain);
    }
    std::string out;
    // These fail for a length that is no multiple of four, too much padding, data after the
    // padding, a character outside the alphabet, and padding at the front.
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "=Zm9"})
        EXPECT_FALSE(FromBase64(bad, out)) << bad;
    EXPECT_THROW(FromBase64OrThrow("abc"), ManagedException);
}
