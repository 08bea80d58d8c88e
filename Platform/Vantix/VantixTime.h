// DateTime and TimeSpan (100-ns ticks), injectable clocks, Random (the managed runtime's
// subtractive generator, seedable, with an injectable default seed), Math helpers with the
// managed overflow rules.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Vantix/VantixString.h"

namespace Vantix
{
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int64_t kTicksPerHour = 60 * kTicksPerMinute;
constexpr int64_t kTicksPerDay = 24 * kTicksPerHour;
constexpr int64_t kMaxDateTicks = 3155378975999999999LL; // 9999-12-31 23:59:59.9999999
constexpr int64_t kUnixEpochTicks = 621355968000000000LL;

// ---- clocks -----------------------------------------------------------------------------------
// Every reader of wall-clock time, monotonic time or a default random seed goes through these,
// so tests (and replays) can fix them. Null restores the system source.
typedef int64_t (*TicksSource)(void* user);
void SetUtcClock(TicksSource source, void* user);       // UTC ticks since 0001-01-01
void SetMonotonicClock(TicksSource source, void* user); // ticks since an arbitrary start
void SetLocalOffsetMinutes(const int32_t* minutesOrNull); // null: the machine's zone
void SetDefaultSeedSource(TicksSource source, void* user);
int64_t UtcNowTicks();
int64_t MonotonicTicks();
int32_t LocalOffsetMinutes(int64_t utcTicks);
void ResetClocks(); // test hook: all sources back to the system

struct TimeSpan
{
    VANTIX_STRUCT(TimeSpan);
    VANTIX_FIELD(int64_t, _ticks, kFieldPrivate) = 0;

    static TimeSpan FromTicks(int64_t t) { return TimeSpan{t}; }
    static TimeSpan FromMilliseconds(double v);
    static TimeSpan FromSeconds(double v); // OverflowException out of range, ArgumentException for NaN
    static TimeSpan FromMinutes(double v);
    static TimeSpan FromHours(double v);
    static TimeSpan FromDays(double v);
    int32_t Days() const { return static_cast<int32_t>(_ticks / kTicksPerDay); }
    int32_t Hours() const { return static_cast<int32_t>(_ticks / kTicksPerHour % 24); }
    int32_t Minutes() const { return static_cast<int32_t>(_ticks / kTicksPerMinute % 60); }
    int32_t Seconds() const { return static_cast<int32_t>(_ticks / kTicksPerSecond % 60); }
    int32_t Milliseconds() const { return static_cast<int32_t>(_ticks / kTicksPerMillisecond % 1000); }
    double TotalSeconds() const { return static_cast<double>(_ticks) / kTicksPerSecond; }
    double TotalMilliseconds() const { return static_cast<double>(_ticks) / kTicksPerMillisecond; }
    double TotalMinutes() const { return static_cast<double>(_ticks) / kTicksPerMinute; }
    double TotalHours() const { return static_cast<double>(_ticks) / kTicksPerHour; }
    double TotalDays() const { return static_cast<double>(_ticks) / kTicksPerDay; }
    TimeSpan Add(TimeSpan o) const;      // OverflowException
    TimeSpan Subtract(TimeSpan o) const; // OverflowException
    std::string ToString() const;        // [-][d.]hh:mm:ss[.fffffff]
    static bool TryParse(std::string_view text, TimeSpan& out); // the ToString form
    bool operator==(const TimeSpan& o) const { return _ticks == o._ticks; }
    bool operator<(const TimeSpan& o) const { return _ticks < o._ticks; }
};

enum class DateTimeKind : int32_t { Unspecified = 0, Utc = 1, Local = 2 };

struct DateTime
{
    VANTIX_STRUCT(DateTime);
    VANTIX_FIELD(int64_t, _ticks, kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, _kind, kFieldPrivate) = 0; // DateTimeKind

    DateTime() = default;
    DateTime(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified); // ArgumentOutOfRangeException
    DateTime(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0, int32_t second = 0,
             int32_t millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);

    static DateTime UtcNow();
    static DateTime Now();
    static DateTime FromUnixSeconds(int64_t seconds);
    int64_t ToUnixSeconds() const;
    int64_t Ticks() const { return _ticks; }
    DateTimeKind Kind() const { return static_cast<DateTimeKind>(_kind); }
    int32_t Year() const;
    int32_t Month() const;
    int32_t Day() const;
    int32_t DayOfYear() const;
    int32_t DayOfWeek() const; // 0 = Sunday
    int32_t Hour() const { return static_cast<int32_t>(_ticks / kTicksPerHour % 24); }
    int32_t Minute() const { return static_cast<int32_t>(_ticks / kTicksPerMinute % 60); }
    int32_t Second() const { return static_cast<int32_t>(_ticks / kTicksPerSecond % 60); }
    int32_t Millisecond() const { return static_cast<int32_t>(_ticks / kTicksPerMillisecond % 1000); }
    DateTime Date() const { return DateTime(_ticks - _ticks % kTicksPerDay, Kind()); }
    DateTime Add(TimeSpan t) const; // ArgumentOutOfRangeException past the calendar's range
    DateTime AddSeconds(double s) const { return Add(TimeSpan::FromSeconds(s)); }
    DateTime AddDays(double d) const { return Add(TimeSpan::FromDays(d)); }
    DateTime AddMonths(int32_t months) const;
    TimeSpan Subtract(DateTime o) const { return TimeSpan::FromTicks(_ticks - o._ticks); }
    DateTime ToUniversalTime() const;
    DateTime ToLocalTime() const;
    static bool IsLeapYear(int32_t year);
    static int32_t DaysInMonth(int32_t year, int32_t month);
    // Custom patterns: yyyy MM dd HH mm ss fff (and "o" for ISO 8601 round trip); default
    // "MM/dd/yyyy HH:mm:ss" as the invariant culture writes it.
    std::string ToString(const char* format = nullptr) const;
    static bool TryParseIso8601(std::string_view text, DateTime& out);
    bool operator==(const DateTime& o) const { return _ticks == o._ticks; }
    bool operator<(const DateTime& o) const { return _ticks < o._ticks; }
};

// System.Random: the same sequence for the same seed, as the managed runtime's generator.
struct Random : System::Object
{
    VANTIX_OBJECT(Random);
    VANTIX_FIELD(int32_t, _inext, kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, _inextp, kFieldPrivate) = 0;
    int32_t _seedArray[56] = {}; // generator state, kept inline (native storage in the metadata)

    void Init(int32_t seed);
    static Ref<Random> Create();             // seeded from the default seed source
    static Ref<Random> Create(int32_t seed);
    int32_t Next();                           // [0, int.MaxValue)
    int32_t Next(int32_t maxExclusive);       // ArgumentOutOfRangeException when negative
    int32_t Next(int32_t minInclusive, int32_t maxExclusive);
    double NextDouble();                      // [0, 1)

private:
    int32_t InternalSample();
    double Sample() { return InternalSample() * (1.0 / 2147483647); }
    double LargeRangeSample();
};

// Math with the managed rules: checked arithmetic raises OverflowException, integer division by
// zero raises DivideByZeroException, Round is banker's rounding unless asked otherwise.
namespace ManagedMath
{
int32_t CheckedAdd(int32_t a, int32_t b);
int64_t CheckedAdd(int64_t a, int64_t b);
int32_t CheckedMul(int32_t a, int32_t b);
int64_t CheckedMul(int64_t a, int64_t b);
int32_t Div(int32_t a, int32_t b); // DivideByZeroException; int.MinValue / -1 raises OverflowException
int64_t Div(int64_t a, int64_t b);
int32_t Mod(int32_t a, int32_t b);
int32_t CheckedToInt32(double v);  // OverflowException for NaN or out of range; truncates
int64_t CheckedToInt64(double v);
int32_t ToInt32Saturating(double v); // NaN gives 0; engine-side conversions that must not fault
double Round(double v);             // half to even
double RoundAwayFromZero(double v);
double Round(double v, int32_t digits); // half to even at that many decimals (0..15)
template<class T>
T Clamp(T v, T lo, T hi) { return v < lo ? lo : (hi < v ? hi : v); }
} // namespace ManagedMath

// Text encodings and Base64 over managed strings and byte arrays.
namespace Encoding
{
Ref<System::String> Utf8GetString(const uint8_t* bytes, int64_t count); // invalid sequences become U+FFFD
std::string Utf8Bytes(const System::String* s);                          // ArgumentNullException for null
std::string AsciiBytes(const System::String* s);                         // non-ASCII becomes '?'
std::u16string Utf16Units(const System::String* s);
std::string ToBase64(const uint8_t* bytes, size_t count);
bool FromBase64(std::string_view text, std::string& out); // false for malformed input
std::string FromBase64OrThrow(std::string_view text);      // FormatException
} // namespace Encoding
} // namespace Vantix
