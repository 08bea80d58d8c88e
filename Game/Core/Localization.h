// Texts of the current language and the game's number and duration formatting. The tables are
// JSON objects of key -> text: a base table, one per language and optionally one per language
// and platform, merged in that order (later keys win). A key without text shows as itself.
// Numbers are written and read in the invariant culture, so saves read back on any locale.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::DictionaryRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

// Where the tables come from: a resource name gives its JSON text, or null when there is none.
struct LocalizationSource : System::Object
{
    VANTIX_OBJECT(LocalizationSource);
    // The engine's resources (a text asset of that name).
    VANTIX_VIRTUAL(StringRef, LoadText, (StringRef resourceName));
};

// Tables read from "<root>/<name>.json", where name is the resource name after its folder.
struct DirectoryLocalizationSource : LocalizationSource
{
    VANTIX_OBJECT(DirectoryLocalizationSource);
    VANTIX_FIELD(StringRef, root);
    VANTIX_OVERRIDE(StringRef, LoadText, (StringRef resourceName));
};

struct TextPair : System::Object
{
    VANTIX_OBJECT(TextPair);
    VANTIX_FIELD(StringRef, key);
    VANTIX_FIELD(StringRef, value);
};

struct Localization : System::Object
{
    VANTIX_OBJECT(Localization);
    VANTIX_FIELD(StringRef, m_Language, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), m_Table, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<int32_t, StringRef>), m_SuffixCache, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<int32_t, StringRef>), m_GeneratedSuffixes, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_SuffixLimit, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(bool, m_KeyDisplay, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD((DictionaryRef<int32_t, StringRef>), m_PlatformNames, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<LocalizationSource>, m_Source, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Platform, Vantix::kFieldPrivate) = 0;

    static constexpr const char* kSuffixKeyPrefix = "number_suffix_";
    static constexpr const char* kExponentText = "e";

    // The device's language, from the engine's resources.
    Localization();
    // A given language and platform code from the given tables (tools and tests).
    Localization(Ref<LocalizationSource> source, StringRef language, int32_t platform);

    // ---- lookup ----
    StringRef Get(StringRef key);
    // Pairs of (token, value) replaced in order; an odd-length array raises ArgumentException.
    StringRef GetWithReplacements(StringRef key, ArrayRef<StringRef> tokensAndValues);
    StringRef GetWithPairs(StringRef key, ArrayRef<Ref<TextPair>> pairs);
    bool HasKey(StringRef key);
    ListRef<StringRef> FindKeysStartingWith(StringRef prefix);
    bool LoadLanguage(StringRef language);
    void LoadTable(StringRef resourceName);
    void ToggleKeyDisplay() { m_KeyDisplay = !m_KeyDisplay; }
    StringRef GetLanguage() const { return m_Language; }
    static StringRef LanguageName(int32_t systemLanguage);

    // ---- numbers ----
    void BuildSuffixCache();
    StringRef GetMagnitudeSuffix(int32_t digitCount);
    int32_t GetSuffixLimit();
    static int32_t CountDigits(const Vantix::BigInteger& v);
    static int32_t DigitCount(double x);
    static int32_t DigitCountLong(int64_t x);
    static int32_t GroupExponent(int32_t n);
    static double TruncateDecimals(int32_t n, double x);
    static double TruncateDecimalsFloat(int32_t n, float x);
    static StringRef FormatFixed(int32_t value, int32_t n);
    static StringRef FormatFixedLong(int64_t value, int32_t n);
    static StringRef FormatFixedDouble(int32_t n, double x);
    static StringRef FormatFixedFloat(int32_t n, float x);
    static StringRef FormatBigWithFormat(const Vantix::BigInteger& v, int32_t n);
    StringRef FormatShortDouble(bool zeroSmall, int32_t decimals, int32_t threshold, bool integerOnly, double x);
    StringRef FormatHundredths(double x);
    StringRef FormatLongHundredths(int64_t v);
    StringRef MagnitudeSuffixFor(double x);
    StringRef FormatMoney(const Vantix::BigInteger& hundredths, int32_t threshold, int32_t smallDecimals, int32_t largeDecimals);
    StringRef FormatBigNumber(const Vantix::BigInteger& amount, bool zeroSmall, int32_t smallDecimals, int32_t threshold,
                              int32_t largeDecimals);
    static Vantix::BigInteger DivideByPowerOfTen(const Vantix::BigInteger& v, int32_t n);
    // Styles: 1 largest unit, 2 two units, 3 all units, anything else clock style.
    static StringRef FormatDuration(int32_t style, float seconds);
    static StringRef ClampNumberText(StringRef text, int64_t max);
    static StringRef ClampNumberTextFloat(StringRef text, float max);
    static StringRef FormatNumberText(StringRef text, StringRef format);
    // The quotient of two big integers as a double.
    static double Ratio(const Vantix::BigInteger& a, const Vantix::BigInteger& b);

private:
    void Init(Ref<LocalizationSource> source, StringRef language, int32_t platform);
    int32_t ExponentFor(int32_t digitCount);
};
} // namespace Game
