// DateTime, TimeSpan, clocks, Random, checked math and encodings.
#include "Platform/Vantix/VantixTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "Platform/Vantix/VantixException.h"

VANTIX_DEFINE_STRUCT(Vantix::TimeSpan, "mscorlib.dll", "System", "TimeSpan") {}
VANTIX_DEFINE_STRUCT(Vantix::DateTime, "mscorlib.dll", "System", "DateTime")
{}
VANTIX_DEFINE(Vantix::Random, System::Object, "mscorlib.dll", "System", "Random", Vantix::kTypePublic | Vantix::kTypeSerializable)
{
    b.Native(VANTIX_OFFSETOF(VantixSelf, _seedArray), sizeof(VantixSelf::_seedArray));
    VANTIX_METHOD(NextDouble);
}

namespace Vantix
{
// ---- clocks ------------------------------------------------------------------------------------
namespace
{
// A replaceable tick source: a callback with its user pointer. A null callback means that Read
// uses the built-in fallback.
struct Source
{
    std::atomic<TicksSource> fn{nullptr};
    std::atomic<void*> user{nullptr};
};
Source g_Utc, g_Mono, g_Seed;
// Kept apart from the offset because 0 minutes is itself a valid fixed offset.
std::atomic<bool> g_OffsetFixed{false};
std::atomic<int32_t> g_Offset{0};

int64_t SystemUtc()
{
    using namespace std::chrono;
    // Nanoseconds divided by 100 give 100 ns ticks; the added constant moves the origin from 1970
    // to 0001-01-01, where DateTime counts from.
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 + kUnixEpochTicks;
}
int64_t SystemMono()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}
int64_t Read(Source& s, int64_t (*fallback)())
{
    // Loaded once into a local, so a reset between the test and the call cannot turn it into a
    // null call.
    TicksSource f = s.fn.load();
    return f ? f(s.user.load()) : fallback();
}
void Set(Source& s, TicksSource f, void* u)
{
    // The user pointer goes in first, so that it is already in place when a reader sees the new
    // callback.
    s.user.store(u);
    s.fn.store(f);
}
} // namespace

void SetUtcClock(TicksSource f, void* u) { Set(g_Utc, f, u); }
void SetMonotonicClock(TicksSource f, void* u) { Set(g_Mono, f, u); }
void SetDefaultSeedSource(TicksSource f, void* u) { Set(g_Seed, f, u); }
void SetLocalOffsetMinutes(const int32_t* m)
{
    // The value is stored before the flag that makes readers use it. Null clears the flag and
    // returns to the system time zone.
    if (m)
        g_Offset.store(*m);
    g_OffsetFixed.store(m != nullptr);
}
int64_t UtcNowTicks() { return Read(g_Utc, &SystemUtc); }
int64_t MonotonicTicks() { return Read(g_Mono, &SystemMono); }

int32_t LocalOffsetMinutes(int64_t utcTicks)
{
    if (g_OffsetFixed.load())
        return g_Offset.load();
    // Asks the system zone for the offset at this very instant, so daylight saving is taken into
    // account; tm_gmtoff is in seconds.
    time_t t = static_cast<time_t>((utcTicks - kUnixEpochTicks) / kTicksPerSecond);
    struct tm lt;
    if (localtime_r(&t, &lt) == nullptr)
        return 0;
    return static_cast<int32_t>(lt.tm_gmtoff / 60);
}

void ResetClocks()
{
    Set(g_Utc, nullptr, nullptr);
    Set(g_Mono, nullptr, nullptr);
    Set(g_Seed, nullptr, nullptr);
    SetLocalOffsetMinutes(nullptr);
}

// ---- TimeSpan ----------------------------------------------------------------------------------
static TimeSpan Interval(double value, int64_t scale)
{
    if (std::isnan(value))
        Throw<System::ArgumentException>("TimeSpan does not accept floating point Not-a-Number values.");
    // Milliseconds rounded half away from zero, as the managed runtime does.
    double ms = value * (static_cast<double>(scale) / kTicksPerMillisecond);
    // The cast below truncates toward zero, so the half must carry the sign of ms: 1.4 becomes 1.9
    // and then 1, -1.5 becomes -2.0 and then -2.
    ms = ms + (ms >= 0 ? 0.5 : -0.5);
    // The largest whole number of milliseconds whose tick count still fits in int64. The test must
    // come before the cast and the multiplication, which could not report an overflow.
    if (ms > 922337203685477.0 || ms < -922337203685477.0)
        Throw<System::OverflowException>("TimeSpan overflowed because the duration is too long.");
    return TimeSpan::FromTicks(static_cast<int64_t>(ms) * kTicksPerMillisecond);
}
TimeSpan TimeSpan::FromMilliseconds(double v) { return Interval(v, kTicksPerMillisecond); }
TimeSpan TimeSpan::FromSeconds(double v) { return Interval(v, kTicksPerSecond); }
TimeSpan TimeSpan::FromMinutes(double v) { return Interval(v, kTicksPerMinute); }
TimeSpan TimeSpan::FromHours(double v) { return Interval(v, kTicksPerHour); }
TimeSpan TimeSpan::FromDays(double v) { return Interval(v, kTicksPerDay); }

TimeSpan TimeSpan::Add(TimeSpan o) const
{
    int64_t r;
    if (__builtin_add_overflow(_ticks, o._ticks, &r))
        Throw<System::OverflowException>("TimeSpan overflowed because the duration is too long.");
    return FromTicks(r);
}
TimeSpan TimeSpan::Subtract(TimeSpan o) const
{
    int64_t r;
    if (__builtin_sub_overflow(_ticks, o._ticks, &r))
        Throw<System::OverflowException>("TimeSpan overflowed because the duration is too long.");
    return FromTicks(r);
}

std::string TimeSpan::ToString() const
{
    // Negated as unsigned because the magnitude of INT64_MIN does not fit in int64_t.
    uint64_t t = _ticks < 0 ? 0 - static_cast<uint64_t>(_ticks) : static_cast<uint64_t>(_ticks);
    char buf[64];
    int n = 0;
    if (_ticks < 0)
        buf[n++] = '-';
    uint64_t days = t / kTicksPerDay;
    // Days and fraction are written only when nonzero: 36 hours give "1.12:00:00", half a second
    // gives "00:00:00.5000000".
    if (days)
        n += snprintf(buf + n, sizeof(buf) - n, "%llu.", static_cast<unsigned long long>(days));
    n += snprintf(buf + n, sizeof(buf) - n, "%02d:%02d:%02d", static_cast<int>(t / kTicksPerHour % 24),
                  static_cast<int>(t / kTicksPerMinute % 60), static_cast<int>(t / kTicksPerSecond % 60));
    if (t % kTicksPerSecond)
        snprintf(buf + n, sizeof(buf) - n, ".%07d", static_cast<int>(t % kTicksPerSecond));
    return buf;
}

// Reads [-][days.]h:m:s[.fraction] from left to right, cutting each consumed part off the front of
// s. On failure out is left unchanged.
bool TimeSpan::TryParse(std::string_view s, TimeSpan& out)
{
    bool neg = !s.empty() && s[0] == '-';
    if (neg)
        s.remove_prefix(1);
    // Takes at most maxDigits digits and leaves the rest in s, where the caller's separator test
    // rejects them: "123:00:00" reads 12 and then finds '3' instead of ':'.
    auto number = [&](int64_t& v, size_t maxDigits) {
        size_t n = 0;
        v = 0;
        while (n < s.size() && n < maxDigits && s[n] >= '0' && s[n] <= '9')
            v = v * 10 + (s[n++] - '0');
        s.remove_prefix(n);
        return n > 0;
    };
    int64_t days = 0, h, m, sec, frac = 0;
    size_t colon = s.find(':'), dot = s.find('.');
    // A dot before the first colon ends the day count; a later one starts the fraction. In
    // "1.02:03:04.5" only the first dot is handled here.
    if (dot != std::string_view::npos && dot < colon)
    {
        if (!number(days, 8) || s.empty() || s[0] != '.')
            return false;
        s.remove_prefix(1);
    }
    if (!number(h, 2) || s.empty() || s[0] != ':')
        return false;
    s.remove_prefix(1);
    if (!number(m, 2) || s.empty() || s[0] != ':')
        return false;
    s.remove_prefix(1);
    if (!number(sec, 2))
        return false;
    if (!s.empty())
    {
        if (s[0] != '.')
            return false;
        s.remove_prefix(1);
        size_t digits = s.size();
        if (digits == 0 || digits > 7 || !number(frac, 7) || !s.empty())
            return false;
        // Scales a short fraction to seven places, the tick resolution: ".5" is read as 5 and
        // becomes 5000000.
        for (size_t i = digits; i < 7; ++i)
            frac *= 10;
    }
    // Fields are not carried over, so "24:00:00" is refused; a full day has to be written
    // "1.00:00:00".
    if (h > 23 || m > 59 || sec > 59 || days > 10675199)
        return false;
    int64_t t = days * kTicksPerDay + h * kTicksPerHour + m * kTicksPerMinute + sec * kTicksPerSecond + frac;
    out._ticks = neg ? -t : t;
    return true;
}

// ---- DateTime ----------------------------------------------------------------------------------
namespace
{
// Entry m - 1 holds the days before month m, so days[m] - days[m - 1] is the length of month m:
// for a leap February 60 - 31 = 29.
const int kDaysToMonth365[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
const int kDaysToMonth366[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

int64_t DateToTicks(int32_t y, int32_t m, int32_t d)
{
    if (y < 1 || y > 9999 || m < 1 || m > 12)
        ThrowArgumentOutOfRange("year", "Year, Month, and Day parameters describe an un-representable DateTime.");
    const int* days = DateTime::IsLeapYear(y) ? kDaysToMonth366 : kDaysToMonth365;
    if (d < 1 || d > days[m] - days[m - 1])
        ThrowArgumentOutOfRange("day", "Year, Month, and Day parameters describe an un-representable DateTime.");
    int64_t yy = y - 1;
    // Counts whole days since 0001-01-01, with one leap day per 4 years, except centuries not
    // divisible by 400. For 2000-03-01, yy is 1999: 729635 + 499 - 19 + 4 + 60 + 1 - 1 = 730179.
    int64_t n = yy * 365 + yy / 4 - yy / 100 + yy / 400 + days[m - 1] + d - 1;
    return n * kTicksPerDay;
}

// part: 0 year, 1 day of year, 2 month, 3 day
int32_t DatePart(int64_t ticks, int part)
{
    // Peels off whole 400-year, 100-year, 4-year and 1-year blocks in turn, each time keeping the
    // remaining days in n.
    int64_t n = ticks / kTicksPerDay;
    int64_t y400 = n / 146097;
    n -= y400 * 146097;
    int64_t y100 = n / 36524;
    // The last day of a 400-year cycle is day 146096, which divides to 4 although only centuries 0
    // to 3 exist. It belongs to the final, longer century. The year step below has the same case
    // with day 1460 of a 4-year block.
    if (y100 == 4)
        y100 = 3;
    n -= y100 * 36524;
    int64_t y4 = n / 1461;
    n -= y4 * 1461;
    int64_t y1 = n / 365;
    if (y1 == 4)
        y1 = 3;
    if (part == 0)
        return static_cast<int32_t>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    n -= y1 * 365;
    if (part == 1)
        return static_cast<int32_t>(n + 1);
    // The fourth year of a block is leap, except in a century's last block (y4 == 24), unless that
    // century is the fourth. So 1900 is common and 2000 is leap.
    bool leap = y1 == 3 && (y4 != 24 || y100 == 3);
    const int* days = leap ? kDaysToMonth366 : kDaysToMonth365;
    // No month is longer than 31 days, so n / 32 can start too low but never too high, and the
    // loop only moves up. Day 59 of a common year starts at 2 and moves to 3, giving 1 March.
    int m = static_cast<int>(n >> 5) + 1;
    while (n >= days[m])
        m++;
    if (part == 2)
        return m;
    return static_cast<int32_t>(n - days[m - 1] + 1);
}

void CheckTicks(int64_t t)
{
    if (t < 0 || t > kMaxDateTicks)
        ThrowArgumentOutOfRange("ticks", "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
}
} // namespace

DateTime::DateTime(int64_t ticks, DateTimeKind kind) : _ticks(ticks), _kind(static_cast<int32_t>(kind)) { CheckTicks(ticks); }

DateTime::DateTime(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ms, DateTimeKind kind)
    : _kind(static_cast<int32_t>(kind))
{
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        ThrowArgumentOutOfRange("hour", "Hour, Minute, and Second parameters describe an un-representable DateTime.");
    // Needs no CheckTicks: DateToTicks and the test above already bound every part.
    _ticks = DateToTicks(y, mo, d) + h * kTicksPerHour + mi * kTicksPerMinute + s * kTicksPerSecond + ms * kTicksPerMillisecond;
}

bool DateTime::IsLeapYear(int32_t y) { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }
int32_t DateTime::DaysInMonth(int32_t y, int32_t m)
{
    if (m < 1 || m > 12)
        ThrowArgumentOutOfRange("month");
    const int* days = IsLeapYear(y) ? kDaysToMonth366 : kDaysToMonth365;
    return days[m] - days[m - 1];
}
DateTime DateTime::UtcNow() { return DateTime(UtcNowTicks(), DateTimeKind::Utc); }
DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }
DateTime DateTime::FromUnixSeconds(int64_t s)
{
    // The first and last whole seconds of years 1 to 9999. Testing them first also keeps the
    // multiplication below from overflowing.
    if (s < -62135596800LL || s > 253402300799LL)
        ThrowArgumentOutOfRange("seconds");
    return DateTime(kUnixEpochTicks + s * kTicksPerSecond, DateTimeKind::Utc);
}
int64_t DateTime::ToUnixSeconds() const
{
    int64_t t = _ticks - kUnixEpochTicks;
    // Rounds down rather than toward zero, so times before 1970 land in the second that contains
    // them: -5000000 ticks give -1, not 0.
    return t >= 0 ? t / kTicksPerSecond : -((-t + kTicksPerSecond - 1) / kTicksPerSecond);
}
int32_t DateTime::Year() const { return DatePart(_ticks, 0); }
int32_t DateTime::DayOfYear() const { return DatePart(_ticks, 1); }
int32_t DateTime::Month() const { return DatePart(_ticks, 2); }
int32_t DateTime::Day() const { return DatePart(_ticks, 3); }
// Day 0, 0001-01-01, is a Monday; adding 1 makes Sunday 0 and Monday 1.
int32_t DateTime::DayOfWeek() const { return static_cast<int32_t>((_ticks / kTicksPerDay + 1) % 7); }

DateTime DateTime::Add(TimeSpan t) const
{
    int64_t r;
    // The sum may wrap, so the overflow result is tested before r is compared with the date range.
    if (__builtin_add_overflow(_ticks, t._ticks, &r) || r < 0 || r > kMaxDateTicks)
        ThrowArgumentOutOfRange("value", "The added or subtracted value results in an un-representable DateTime.");
    return DateTime(r, Kind());
}

DateTime DateTime::AddMonths(int32_t months) const
{
    if (months < -120000 || months > 120000)
        ThrowArgumentOutOfRange("months");
    int32_t y = Year(), m = Month(), d = Day();
    // A zero-based month index counted from January of year y; it goes negative when the result
    // falls in an earlier year.
    int32_t i = m - 1 + months;
    if (i >= 0)
    {
        m = i % 12 + 1;
        y += i / 12;
    }
    else
    {
        // Division truncates toward zero, so negative indexes need shifted terms. March minus 5
        // months gives i = -3: the month is 12 + (-2) = 10 and the year changes by -14 / 12 = -1,
        // which is October of the year before.
        m = 12 + (i + 1) % 12;
        y += (i - 11) / 12;
    }
    if (y < 1 || y > 9999)
        ThrowArgumentOutOfRange("months", "The added or subtracted value results in an un-representable DateTime.");
    // A day the target month lacks is cut to its last day, so 31 January plus one month is 28 or
    // 29 February. Adding and then subtracting months may therefore not return the starting date.
    int32_t dim = DaysInMonth(y, m);
    if (d > dim)
        d = dim;
    return DateTime(DateToTicks(y, m, d) + _ticks % kTicksPerDay, Kind());
}

DateTime DateTime::ToUniversalTime() const
{
    if (Kind() == DateTimeKind::Utc)
        return *this;
    // Unspecified times are taken as local here, whereas ToLocalTime takes them as UTC. The result
    // is clamped to the valid range, since the constructor would throw for times near either end.
    int64_t t = _ticks - static_cast<int64_t>(LocalOffsetMinutes(_ticks)) * kTicksPerMinute;
    if (t < 0)
        t = 0;
    if (t > kMaxDateTicks)
        t = kMaxDateTicks;
    return DateTime(t, DateTimeKind::Utc);
}

DateTime DateTime::ToLocalTime() const
{
    if (Kind() == DateTimeKind::Local)
        return *this;
    int64_t t = _ticks + static_cast<int64_t>(LocalOffsetMinutes(_ticks)) * kTicksPerMinute;
    if (t < 0)
        t = 0;
    if (t > kMaxDateTicks)
        t = kMaxDateTicks;
    return DateTime(t, DateTimeKind::Local);
}

std::string DateTime::ToString(const char* format) const
{
    std::string f = format && *format ? format : "MM/dd/yyyy HH:mm:ss";
    // Fixed layout with all seven fraction digits, so TryParseIso8601 recovers the exact ticks.
    // Only Utc gets a suffix; a Local value therefore parses back as Unspecified.
    if (f == "o" || f == "O")
    {
        char buf[64];
        snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%07d%s", Year(), Month(), Day(), Hour(), Minute(),
                 Second(), static_cast<int>(_ticks % kTicksPerSecond), Kind() == DateTimeKind::Utc ? "Z" : "");
        return buf;
    }
    std::string out;
    for (size_t i = 0; i < f.size();)
    {
        // A run of the same letter forms one field whose length sets the minimum width: "d" gives
        // 5, "dd" gives 05. Characters without a case below are copied as they are.
        size_t run = 1;
        while (i + run < f.size() && f[i + run] == f[i])
            ++run;
        char c = f[i];
        char buf[16];
        auto num = [&](int v, size_t width) {
            snprintf(buf, sizeof(buf), "%0*d", static_cast<int>(width), v);
            out += buf;
        };
        switch (c)
        {
            // One or two letters print the year within its century, so 2024 gives 24 for "yy".
            case 'y': num(run <= 2 ? Year() % 100 : Year(), run <= 2 ? run : run); break;
            case 'M': num(Month(), run); break;
            case 'd': num(Day(), run); break;
            case 'H': num(Hour(), run); break;
            case 'h': num(Hour() % 12 == 0 ? 12 : Hour() % 12, run); break;
            case 'm': num(Minute(), run); break;
            case 's': num(Second(), run); break;
            case 'f':
            {
                // Drops the digits beyond the requested width without rounding: 1234567 ticks
                // printed as "fff" give 123. Runs longer than seven still print seven digits.
                int digits = static_cast<int>(run > 7 ? 7 : run);
                int64_t frac = _ticks % kTicksPerSecond;
                for (int k = digits; k < 7; ++k)
                    frac /= 10;
                num(static_cast<int>(frac), static_cast<size_t>(digits));
                break;
            }
            case 't': out += Hour() < 12 ? (run == 1 ? "A" : "AM") : (run == 1 ? "P" : "PM"); break;
            default: out.append(run, c); break;
        }
        i += run;
    }
    return out;
}

bool DateTime::TryParseIso8601(std::string_view s, DateTime& out)
{
    // yyyy-MM-ddTHH:mm:ss[.fffffff][Z]
    auto digits = [&](size_t pos, size_t n, int& v) {
        // Checks its own range, so a field cut short by the end of the text fails instead of
        // reading past it.
        if (pos + n > s.size())
            return false;
        v = 0;
        for (size_t i = 0; i < n; ++i)
        {
            char c = s[pos + i];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, sec = 0;
    if (s.size() < 10 || !digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d))
        return false;
    size_t p = 10;
    int64_t frac = 0;
    if (p < s.size() && (s[p] == 'T' || s[p] == ' '))
    {
        // The size test stands before the separator reads, which do no bounds check of their own.
        // Once a 'T' or space is present, the full hh:mm:ss must follow.
        if (!digits(p + 1, 2, h) || s.size() < p + 9 || s[p + 3] != ':' || !digits(p + 4, 2, mi) || s[p + 6] != ':' ||
            !digits(p + 7, 2, sec))
            return false;
        p += 9;
        if (p < s.size() && s[p] == '.')
        {
            ++p;
            int n = 0;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9')
            {
                // Digits after the seventh are consumed but ignored, since they are finer than one
                // tick.
                if (n < 7)
                {
                    frac = frac * 10 + (s[p] - '0');
                    ++n;
                }
                ++p;
            }
            if (n == 0)
                return false;
            for (; n < 7; ++n)
                frac *= 10;
        }
    }
    bool utc = false;
    if (p < s.size() && s[p] == 'Z')
    {
        utc = true;
        ++p;
    }
    // The month is tested before DaysInMonth, which throws for a bad one, and the remaining tests
    // keep the constructor from throwing. Text left after the optional 'Z' also fails.
    if (p != s.size() || mo < 1 || mo > 12 || y < 1 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59)
        return false;
    out = DateTime(y, mo, d, h, mi, sec, 0, utc ? DateTimeKind::Utc : DateTimeKind::Unspecified);
    // The constructor takes only milliseconds, so the finer fraction is added directly to the
    // ticks.
    out._ticks += frac;
    return true;
}

// ---- Random --------------------------------------------------------------------------------------
void Random::Init(int32_t seed)
{
    const int32_t MBIG = INT32_MAX, MSEED = 161803398;
    // INT32_MIN has no positive int32 counterpart and is mapped to INT32_MAX. As only the
    // magnitude is used, seeds 5 and -5 give the same sequence.
    int32_t subtraction = seed == INT32_MIN ? INT32_MAX : (seed < 0 ? -seed : seed);
    int32_t mj = MSEED - subtraction;
    _seedArray[55] = mj;
    int32_t mk = 1;
    for (int i = 1; i < 55; ++i)
    {
        // 21 and 55 share no factor, so i from 1 to 54 reaches each of the slots 1 to 54 exactly
        // once. Slot 55 was set above, and slot 0 is not used.
        int ii = (21 * i) % 55;
        _seedArray[ii] = mk;
        mk = mj - mk;
        if (mk < 0)
            mk += MBIG;
        mj = _seedArray[ii];
    }
    // Four mixing passes over slots 1 to 55. The partner index wraps within the same range: i = 1
    // uses slot 32, i = 25 uses slot 1.
    for (int k = 1; k < 5; ++k)
        for (int i = 1; i < 56; ++i)
        {
            _seedArray[i] -= _seedArray[1 + (i + 30) % 55];
            if (_seedArray[i] < 0)
                _seedArray[i] += MBIG;
        }
    // The cursors start 21 slots apart and advance together, so InternalSample keeps that
    // distance. Changing either start value changes the sequence for every seed.
    _inext = 0;
    _inextp = 21;
}

Ref<Random> Random::Create(int32_t seed)
{
    Ref<Random> r = New<Random>();
    r->Init(seed);
    return r;
}

Ref<Random> Random::Create()
{
    // Without an installed seed source, two generators created within the same millisecond get the
    // same seed and sequence. The mask below keeps 31 bits, so the seed is not negative.
    int64_t s = Read(g_Seed, [] { return MonotonicTicks() / kTicksPerMillisecond; });
    return Create(static_cast<int32_t>(static_cast<uint64_t>(s) & 0x7FFFFFFF));
}

int32_t Random::InternalSample()
{
    // Both cursors run from 1 to 55 and then wrap to 1.
    int32_t a = _inext + 1 >= 56 ? 1 : _inext + 1;
    int32_t b = _inextp + 1 >= 56 ? 1 : _inextp + 1;
    int32_t r = _seedArray[a] - _seedArray[b];
    // Together with the next test this keeps the result within 0 to INT32_MAX - 1. It is written
    // back into slot a, so each draw alters later ones.
    if (r == INT32_MAX)
        r--;
    if (r < 0)
        r += INT32_MAX;
    _seedArray[a] = r;
    _inext = a;
    _inextp = b;
    return r;
}

int32_t Random::Next() { return InternalSample(); }

int32_t Random::Next(int32_t maxExclusive)
{
    // Zero is accepted and gives 0.
    if (maxExclusive < 0)
        ThrowArgumentOutOfRange("maxValue", "'maxValue' must be greater than zero.");
    return static_cast<int32_t>(Sample() * maxExclusive);
}

double Random::LargeRangeSample()
{
    // Uses two draws, one for the magnitude and one for the sign, so it moves the sequence on by
    // two. Shifting and dividing maps -2147483646 to 0 and 2147483646 to 4294967292 / 4294967293,
    // just under 1.
    int32_t result = InternalSample();
    if (InternalSample() % 2 == 0)
        result = -result;
    double d = result;
    d += INT32_MAX - 1;
    d /= 2.0 * INT32_MAX - 1;
    return d;
}

int32_t Random::Next(int32_t minInclusive, int32_t maxExclusive)
{
    if (minInclusive > maxExclusive)
        ThrowArgumentOutOfRange("minValue", "'minValue' cannot be greater than maxValue.");
    // Computed in int64 because the distance between two int32 values can exceed INT32_MAX. Equal
    // bounds give a range of 0 and return minInclusive.
    int64_t range = static_cast<int64_t>(maxExclusive) - minInclusive;
    if (range <= INT32_MAX)
        return static_cast<int32_t>(Sample() * static_cast<double>(range)) + minInclusive;
    // A single draw has too few distinct values for a range this wide. The minimum is added in
    // int64 before narrowing, as the scaled offset alone may not fit in int32.
    return static_cast<int32_t>(static_cast<int64_t>(LargeRangeSample() * static_cast<double>(range)) + minInclusive);
}

double Random::NextDouble() { return Sample(); }

// ---- math --------------------------------------------------------------------------------------
namespace ManagedMath
{
[[noreturn]] static void Overflow() { Throw<System::OverflowException>("Arithmetic operation resulted in an overflow."); }
template<class T> T AddChecked(T a, T b)
{
    T r;
    if (__builtin_add_overflow(a, b, &r))
        Overflow();
    return r;
}
template<class T> T MulChecked(T a, T b)
{
    T r;
    if (__builtin_mul_overflow(a, b, &r))
        Overflow();
    return r;
}
int32_t CheckedAdd(int32_t a, int32_t b) { return AddChecked(a, b); }
int64_t CheckedAdd(int64_t a, int64_t b) { return AddChecked(a, b); }
int32_t CheckedMul(int32_t a, int32_t b) { return MulChecked(a, b); }
int64_t CheckedMul(int64_t a, int64_t b) { return MulChecked(a, b); }
template<class T> T DivChecked(T a, T b)
{
    if (b == 0)
        Throw<System::DivideByZeroException>("Attempted to divide by zero.");
    // The one quotient that does not fit: the negated minimum is one above the maximum.
    if (a == std::numeric_limits<T>::min() && b == -1)
        Overflow();
    return a / b;
}
int32_t Div(int32_t a, int32_t b) { return DivChecked(a, b); }
int64_t Div(int64_t a, int64_t b) { return DivChecked(a, b); }
int32_t Mod(int32_t a, int32_t b)
{
    if (b == 0)
        Throw<System::DivideByZeroException>("Attempted to divide by zero.");
    // Any number modulo -1 is 0; answering directly avoids INT32_MIN % -1, which is undefined in
    // C++.
    if (b == -1)
        return 0;
    return a % b;
}
int32_t CheckedToInt32(double v)
{
    // The bounds lie one beyond the int32 range and are exclusive because the cast drops the
    // fraction: 2147483647.9 is accepted and gives 2147483647. The negated form also sends NaN to
    // Overflow.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        Overflow();
    return static_cast<int32_t>(v);
}
int64_t CheckedToInt64(double v)
{
    // The upper bound is 2^63, one more than INT64_MAX, and so is excluded; the lower bound is
    // INT64_MIN itself and is allowed.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        Overflow();
    return static_cast<int64_t>(v);
}
int32_t ToInt32Saturating(double v)
{
    // NaN fails both comparisons below and would reach the cast, where its result is undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
double Round(double v) { return std::nearbyint(v); } // default rounding mode: half to even
double RoundAwayFromZero(double v) { return std::round(v); }
double Round(double v, int32_t digits)
{
    if (digits < 0 || digits > 15)
        ThrowArgumentOutOfRange("digits", "Rounding digits must be between 0 and 15, inclusive.");
    // Doubles this large have no fractional digits left to round, so they are returned before
    // scaling.
    if (std::fabs(v) >= 1e16)
        return v;
    double p = std::pow(10.0, digits);
    // Ties go to even after scaling: 0.125 with 2 digits becomes 12.5, then 12, then 0.12.
    return std::nearbyint(v * p) / p;
}
} // namespace ManagedMath

// ---- encodings -----------------------------------------------------------------------------------
namespace Encoding
{
Ref<System::String> Utf8GetString(const uint8_t* bytes, int64_t count)
{
    // A null pointer is accepted with a count of 0 and gives the empty string.
    if (bytes == nullptr && count > 0)
        ThrowArgumentNull("bytes");
    if (count < 0)
        ThrowArgumentOutOfRange("count");
    return System::String::FromUTF8(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
}
std::string Utf8Bytes(const System::String* s)
{
    if (s == nullptr)
        ThrowArgumentNull("s");
    return s->ToUTF8();
}
std::string AsciiBytes(const System::String* s)
{
    if (s == nullptr)
        ThrowArgumentNull("s");
    std::string out;
    out.reserve(static_cast<size_t>(s->length));
    for (int32_t i = 0; i < s->length; ++i)
    {
        char16_t c = s->chars[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s->length && s->chars[i + 1] >= 0xDC00 && s->chars[i + 1] <= 0xDFFF)
            ++i; // one '?' for a surrogate pair
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}
std::u16string Utf16Units(const System::String* s)
{
    if (s == nullptr)
        ThrowArgumentNull("s");
    return std::u16string(s->View());
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
std::string ToBase64(const uint8_t* b, size_t n)
{
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3)
    {
        // Packs up to three bytes into 24 bits and emits them as four 6-bit indexes. Absent bytes
        // stay 0 and their places become '=': the single byte 0x4D gives indexes 19 and 16, hence
        // "TQ==".
        uint32_t v = static_cast<uint32_t>(b[i]) << 16;
        if (i + 1 < n)
            v |= static_cast<uint32_t>(b[i + 1]) << 8;
        if (i + 2 < n)
            v |= b[i + 2];
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out.push_back(i + 1 < n ? kB64[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < n ? kB64[v & 63] : '=');
    }
    return out;
}
bool FromBase64(std::string_view text, std::string& out)
{
    // Bytes are appended while decoding, so after a false return out may hold a partial result.
    // Empty or all-whitespace text succeeds with empty output.
    out.clear();
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            clean.push_back(c);
    if (clean.size() % 4 != 0)
        return false;
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (size_t i = 0; i < clean.size(); ++i)
    {
        char c = clean[i];
        int v;
        if (c == '=')
        {
            if (i + 2 < clean.size())
                return false; // padding only at the end
            ++pad;
            continue;
        }
        // Once a '=' has been seen, only another '=' may follow.
        if (pad)
            return false;
        // strchr also matches the table's terminating 0, so a zero character needs its own test.
        const char* p = std::strchr(kB64, c);
        if (c == 0 || p == nullptr)
            return false;
        v = static_cast<int>(p - kB64);
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // Emits a byte as soon as eight bits are waiting and keeps the rest for the next
        // character. "TQ==" gives acc = 19 * 64 + 16 = 1232 with 12 bits, and 1232 >> 4 = 0x4D;
        // the last four bits are dropped.
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return pad <= 2;
}
std::string FromBase64OrThrow(std::string_view text)
{
    std::string out;
    if (!FromBase64(text, out))
        Throw<System::FormatException>("The input is not a valid Base-64 string.");
    return out;
}
} // namespace Encoding
} // namespace Vantix
