// Singletons, the log front end, the JSON converters and localised lookup and formatting.
#include <cmath>

#include <nlohmann/json.hpp>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/JsonConverters.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Game;
using namespace GameTest;
using Vantix::Ref;
using Vantix::StringRef;

namespace GameTest
{
// A manager whose constructor fails after it has registered.
struct FragileManager : System::Object
{
    VANTIX_OBJECT(FragileManager);
    VANTIX_FIELD(int32_t, serial) = 0;
    // The order in this body matters: registration first, then serial, then the optional throw. A
    // failing construction therefore leaves an object that was already registered, which is the
    // state the rollback test needs.
    explicit FragileManager(bool fail, int32_t n = 0)
    {
        // With fail set to false, a throw out of Create can come only from the singleton code,
        // since nothing else in this constructor raises.
        Singleton<FragileManager>::Construct(this);
        serial = n;
        if (fail)
            Vantix::Throw<System::InvalidOperationException>("broken on purpose");
    }
};

// Tables held in memory: resource name -> JSON text.
struct MemoryTables : LocalizationSource
{
    VANTIX_OBJECT(MemoryTables);
    // Null until MakeLocalization assigns it. LoadText uses it without a check, so it has to be
    // set before a Localization is built on this source.
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, StringRef>), texts);
    // An unknown name gives a null string, not an error. The loads rely on this:
    // LoadLanguage("German") succeeds although there is no German platform table here.
    VANTIX_OVERRIDE(StringRef, LoadText, (StringRef name))
    {
        StringRef t;
        return texts->TryGetValue(name, t) ? t : StringRef();
    }
};
} // namespace GameTest

// The namespace and name given here are what the analytics test spells as
// "GameTest.FragileManager" in its JSON, so renaming the class means changing that text too.
VANTIX_DEFINE(GameTest::FragileManager, System::Object, "Assembly-CSharp.dll", "GameTest", "FragileManager", Vantix::kTypePublic) {}
VANTIX_DEFINE(GameTest::MemoryTables, Game::LocalizationSource, "Assembly-CSharp.dll", "GameTest", "MemoryTables", Vantix::kTypePublic) {}

namespace
{
// A null string is turned into visible text, so a lookup that returns null fails its comparison
// with a readable message and is not mistaken for an empty string.
std::string U8(const StringRef& s) { return s.Get() ? s->ToUTF8() : std::string("<null>"); }

class FoundationTest : public GameFixture
{
protected:
    // The test classes are registered after the base fixture has set up. RecordingBackend is not
    // among them, because the one test that uses it registers it itself.
    void SetUp() override
    {
        GameFixture::SetUp();
        Vantix::RegisterManagedClass<FragileManager>();
        Vantix::RegisterManagedClass<MemoryTables>();
    }

    // English tables with number suffixes at digit counts 4, 7 and 10, and a platform table.
    Ref<Localization> MakeLocalization(const char* language = "English", int32_t platform = 8)
    {
        Ref<MemoryTables> tables = Vantix::New<MemoryTables>();
        tables->texts = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
        auto add = [&](const char* name, const char* json) { tables->texts->Set(Vantix::Str(name), Vantix::Str(json)); };
        // The number in a suffix key is the digit count at which the suffix begins: 4 digits is
        // the first thousand, 7 the first million, 10 the first billion. "greeting" is repeated in
        // the language tables so that the merge order can be seen.
        add("Localization/base", R"({"greeting": "base hello", "only_base": "b", "number_suffix_4": "K",
                                      "number_suffix_7": "M", "number_suffix_10": "B"})");
        add("Localization/lang_english", R"({"greeting": "hello", "shop": "shop", "fare": "{a} to {b}"})");
        // Picked up with the default platform value 8: the lookup test gets "store" from here in
        // place of "shop" from the language table.
        add("Localization/lang_english_ios", R"({"shop": "store"})");
        add("Localization/lang_german", R"({"greeting": "hallo"})");
        // Cut off after the key on purpose, so that parsing fails once the base table has already
        // been merged.
        add("Localization/lang_broken", R"({"greeting": )");
        return Vantix::New<Localization>(tables, Vantix::Str(language), platform);
    }
};

TEST_F(FoundationTest, SingletonRefusesASecondInstanceAndClearingAllowsANewOne)
{
    Ref<FragileManager> first = Singleton<FragileManager>::Create(false, 1);
    EXPECT_THROW(Singleton<FragileManager>::Create(false, 2), Vantix::ManagedException);
    // The refused second construction must not have replaced the registered object, so the pointer
    // is compared and not just the presence of an instance.
    EXPECT_EQ(Singleton<FragileManager>::GetInstance().Get(), first.Get());
    Singleton<FragileManager>::ClearInstance();
    EXPECT_FALSE(Singleton<FragileManager>::HasInstance());
    Ref<FragileManager> second = Singleton<FragileManager>::Create(false, 3);
    EXPECT_EQ(Singleton<FragileManager>::GetInstance().Get(), second.Get());
    EXPECT_EQ(second->serial, 3);
}

TEST_F(FoundationTest, SingletonWhoseConstructorThrowsDoesNotStayRegistered)
{
    // The object has registered itself by the time it throws, so the registration has to be taken
    // back on the way out. Otherwise HasInstance would report an object whose constructor never
    // finished.
    EXPECT_THROW(Singleton<FragileManager>::Create(true), Vantix::ManagedException);
    EXPECT_FALSE(Singleton<FragileManager>::HasInstance());
    // The next construction succeeds instead of meeting the half-built one.
    EXPECT_EQ(Singleton<FragileManager>::Create(false, 7)->serial, 7);
    // A failure after a good instance exists leaves the good one in place.
    EXPECT_THROW(Singleton<FragileManager>::Create(true), Vantix::ManagedException);
    // The failed attempt used the default serial 0, so reading 7 shows that the earlier object is
    // still the registered one.
    EXPECT_EQ(Singleton<FragileManager>::GetInstance()->serial, 7);
}

TEST_F(FoundationTest, GameLogWritesOnlyInDevelopmentKindsAndEnabledCategories)
{
    // This test has not yet created a MasterDataManager, which decides what may be logged. The
    // line is dropped and the call does not fail.
    GameLog::Info(Vantix::Str("before master data"));
    EXPECT_EQ(CountLines("before master data"), 0);

    // General lines are written for kinds 0 and 1 and dropped for 2 and 3. The other expectations
    // in the loop are the same for all four kinds.
    struct Case
    {
        int kind;
        bool general;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}};
    for (const Case& c : cases)
    {
        // Create refuses a second instance, so the manager of the previous round has to go before
        // the next kind can be loaded.
        Singleton<MasterDataManager>::ClearInstance();
        Singleton<MasterDataManager>::Create(MakeSource(MinimalDocuments(c.kind)).As<MasterDataSource>());
        // Cleared after the manager is made, so that anything logged while loading the documents
        // is not counted with the lines below.
        Lines().clear();
        GameLog::Info(Vantix::Str("general line"));
        // A known category that stays silent even in the kinds where general lines appear, which
        // shows that the kind alone is not enough to let a line through.
        GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str("start-up line"));
        // A number outside the known categories is dropped quietly and raises nothing.
        GameLog::Write(11, Vantix::Str("unknown category"));
        // Exceptions skip both gates: the text is expected exactly once in each of the four kinds.
        GameLog::Exception(Ref<System::Exception>(Vantix::NewException(Vantix::ClassOf<System::Exception>(), "boom")));
        EXPECT_EQ(CountLines("general line"), c.general ? 1 : 0) << "kind " << c.kind;
        EXPECT_EQ(CountLines("start-up line"), 0) << "kind " << c.kind;
        EXPECT_EQ(CountLines("unknown category"), 0) << "kind " << c.kind;
        EXPECT_EQ(CountLines("boom"), 1) << "kind " << c.kind;
    }
    Lines().clear();
    // Unlike GameLog::Exception, an error with a context is held back by the kind, so nothing at
    // all may be written here.
    LogUtil::ErrorWithContext(Vantix::Str("Shop"), Vantix::Str("no price"));
    ASSERT_EQ(Lines().size(), 0u); // kind 3 is the last one loaded
}

TEST_F(FoundationTest, ColourConverterReadsHexAndArraysAndWritesArrays)
{
    // Digits are read in pairs, each divided by 255. "#FF8000" gives 255, 128 and 0, and its alpha
    // becomes 1 because three pairs carry no alpha. "FF800040" has a fourth pair, 0x40 = 64, and
    // shows that the leading # is optional. With "#F80" the single pair F8 = 248 is used, the odd
    // digit is ignored and alpha stays 0.
    struct Case
    {
        const char* text;
        float r, g, b, a;
    } cases[] = {
        {"#FF8000", 1, 128 / 255.0f, 0, 1},
        {"FF800040", 1, 128 / 255.0f, 0, 64 / 255.0f},
        {"#F80", 248 / 255.0f, 0, 0, 0}, // three digits: one pair, red only
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        ZavelEngine::Color col = ColorJsonConverter::ParseHex(c.text);
        EXPECT_FLOAT_EQ(col.r, c.r) << c.text;
        EXPECT_FLOAT_EQ(col.g, c.g) << c.text;
        EXPECT_FLOAT_EQ(col.b, c.b) << c.text;
        EXPECT_FLOAT_EQ(col.a, c.a) << c.text;
    }
    // A fifth component is refused, not written past the colour.
    EXPECT_THROW(ColorJsonConverter::ParseHex("#0102030405"), Vantix::ManagedException);
    // A character that is no hex digit refuses the whole text; it is not read as zero.
    EXPECT_THROW(ColorJsonConverter::ParseHex("#GG0000"), Vantix::ManagedException);

    // One record takes both colour forms, array and hex text, and three forms of money: text,
    // whole number and fraction. The first cost has 21 digits, more than a 64-bit integer can
    // hold, so it only survives if it is kept as text all the way.
    Ref<CabbieDefinition> d = Vantix::Json::Deserialize<Ref<CabbieDefinition>>(
        R"({"firstColor": [0.25, 0.5, 0.75, 1], "secondColor": "#00FF00", "levelUpCosts": ["123456789012345678901", 7, 2.9]})");
    ASSERT_TRUE(d->firstColor.hasValue);
    EXPECT_FLOAT_EQ(d->firstColor.value.g, 0.5f);
    EXPECT_FLOAT_EQ(d->secondColor.value.a, 1.0f);
    EXPECT_EQ((*d->levelUpCosts)[0].ToString(), "123456789012345678901");
    // The fraction is cut, not rounded: 2.9 becomes 2.
    EXPECT_EQ((*d->levelUpCosts)[2].ToString(), "2");
    const std::string written = Vantix::Json::Serialize(d);
    Ref<CabbieDefinition> back = Vantix::Json::Deserialize<Ref<CabbieDefinition>>(written);
    EXPECT_FLOAT_EQ(back->firstColor.value.b, 0.75f);
    // "flag" is not in the source JSON, so it has to stay false through both the first read and
    // the round trip.
    EXPECT_FALSE(back->flag);
    // The quotes are part of the searched text. Money must be written as a JSON string, because
    // many readers would round a number of this length.
    EXPECT_NE(written.find("\"123456789012345678901\""), std::string::npos) << written;

    // The converter's own read and write: a boxed colour in, a four-number array out.
    auto read = [](const char* json) {
        // JsonValue is given the address of this token, so the token has to stay alive until the
        // colour has been unboxed.
        const nlohmann::ordered_json token = nlohmann::ordered_json::parse(json);
        return Vantix::Unbox<ZavelEngine::Color>(
            reinterpret_cast<RtObject*>(ColorJsonConverter::ReadJson(Vantix::Json::JsonValue(&token)).Get()));
    };
    const ZavelEngine::Color zero = read("7"); // neither text nor array
    EXPECT_EQ(zero.r + zero.g + zero.b + zero.a, 0.0f);
    // An array with too few components is refused. A missing alpha is filled in for hex text but
    // not for arrays.
    EXPECT_THROW(read("[1, 0, 0]"), Vantix::ManagedException);
    nlohmann::ordered_json out;
    Vantix::Json::JsonWriter writer(&out, nullptr);
    // These components are exact binary fractions, so the trip through JSON text cannot change
    // them by rounding.
    const ZavelEngine::Color teal(0, 0.5f, 0.5f, 0.25f);
    ColorJsonConverter::WriteJson(writer, Vantix::Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(teal))));
    // The written node goes back in as text, which shows that the reader accepts exactly what the
    // writer produces.
    const ZavelEngine::Color again = read(out.dump().c_str());
    EXPECT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(again.g, 0.5f);
    EXPECT_FLOAT_EQ(again.a, 0.25f);
    nlohmann::ordered_json refused;
    Vantix::Json::JsonWriter other(&refused, nullptr);
    // Written as try and catch because the class of the exception matters here, and the cast
    // failure has to be told apart from other managed errors.
    try
    {
        // The text would be a valid colour for ParseHex, but WriteJson accepts a boxed colour and
        // does not convert strings.
        ColorJsonConverter::WriteJson(other, Vantix::Str("#FFFFFF").As<System::Object>());
        ADD_FAILURE() << "a text was written as a colour";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::InvalidCastException>()) << e.Message();
    }
}

TEST_F(FoundationTest, MoneyConverterTakesNumbersAndTextOnly)
{
    // Inside a record, so the game's converter reads the token.
    auto read = [](const std::string& cost) {
        // Wraps the token as the single entry of levelUpCosts and returns that entry as text. For
        // "42" the document is {"levelUpCosts": [42]}.
        return (*Vantix::Json::Deserialize<Ref<CabbieDefinition>>("{\"levelUpCosts\": [" + cost + "]}")->levelUpCosts)[0].ToString();
    };
    // Twenty digits and a sign, beyond the 64-bit range on the negative side.
    EXPECT_EQ(read("\"-98765432109876543210\""), "-98765432109876543210");
    EXPECT_EQ(read("42"), "42");
    // Cut towards zero: -7.9 gives -7, where rounding down would give -8.
    EXPECT_EQ(read("-7.9"), "-7");
    // Any other kind of token is the converter's general error, never a zero.
    for (const char* token : {"null", "true", "[1]", "{\"a\": 1}"})
    {
        try
        {
            read(token);
            ADD_FAILURE() << token << " was read";
        }
        catch (const Vantix::ManagedException& e)
        {
            // The converter runs inside the reading of a record, and its error may arrive wrapped
            // in others. The walk ends at the innermost exception, and works unchanged if nothing
            // was wrapped.
            System::Exception* inner = e.Object();
            while (inner->_innerException.Get() != nullptr)
                inner = inner->_innerException.Get();
            // An exact class comparison, so a more specific exception, such as a failed cast, does
            // not pass for the converter's general error.
            EXPECT_EQ(inner->GetClass(), Vantix::ClassOf<System::Exception>()) << token << ": " << e.Message();
        }
    }
    // One stray character refuses the whole text; the leading 12 is not used.
    EXPECT_THROW(read("\"12x\""), Vantix::ManagedException);

    // The converter on its own: which types it takes, what it writes and reads.
    EXPECT_TRUE(BigIntJsonConverter::CanConvert(Vantix::ClassOf<Vantix::BigInteger>()));
    EXPECT_FALSE(BigIntJsonConverter::CanConvert(Vantix::ClassOf<int64_t>()));
    // Zero and a negative amount are written as text as well. The comparison is with a JSON
    // string, so a bare number 0 or -5 would not match.
    for (int64_t amount : {int64_t(0), int64_t(-5)})
    {
        nlohmann::ordered_json node;
        Vantix::Json::JsonWriter writer(&node, nullptr);
        BigIntJsonConverter::WriteJson(writer, Vantix::Box(Vantix::BigInteger(amount)));
        EXPECT_EQ(node, nlohmann::ordered_json(std::to_string(amount)));
    }
    nlohmann::ordered_json untouched;
    Vantix::Json::JsonWriter writer(&untouched, nullptr);
    try
    {
        // The value 5 would fit, but the boxed type is a long and not a big integer. The cast has
        // to fail before the writer is touched, which is why the node is still null afterwards.
        BigIntJsonConverter::WriteJson(writer, Vantix::Box(int64_t(5)));
        ADD_FAILURE() << "a boxed long was written as money";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::InvalidCastException>()) << e.Message();
    }
    EXPECT_TRUE(untouched.is_null());
    // Fractions are cut towards zero on both sides, blanks around text are ignored, and the
    // smallest 64-bit integer arrives without losing a digit. The token is stored in the case so
    // that its address stays valid during the read.
    struct ReadCase
    {
        nlohmann::ordered_json token;
        const char* amount;
    } reads[] = {{12.9, "12"}, {-12.9, "-12"}, {" 42 ", "42"}, {INT64_MIN, "-9223372036854775808"}};
    for (const ReadCase& r : reads)
        EXPECT_EQ(BigIntJsonConverter::ReadJson(Vantix::Json::JsonValue(&r.token)).ToString(), r.amount) << r.token.dump();
}

TEST_F(FoundationTest, LookupMergesTablesInOrderAndShowsMissingKeys)
{
    Ref<Localization> loc = MakeLocalization();
    EXPECT_EQ(U8(loc->Get(Vantix::Str("greeting"))), "hello");      // language over base
    EXPECT_EQ(U8(loc->Get(Vantix::Str("shop"))), "store");          // platform over language
    EXPECT_EQ(U8(loc->Get(Vantix::Str("only_base"))), "b");
    EXPECT_EQ(U8(loc->Get(Vantix::Str("missing.key"))), "missing.key");
    // A null key is an error, while an unknown key is shown as itself, so a missing translation
    // stays visible on screen.
    EXPECT_THROW(loc->Get(nullptr), Vantix::ManagedException);

    ASSERT_TRUE(loc->LoadLanguage(Vantix::Str("German")));
    // The name was passed as "German" and is kept in lower case, which is also how the table names
    // are spelled.
    EXPECT_EQ(U8(loc->GetLanguage()), "german");
    EXPECT_EQ(U8(loc->Get(Vantix::Str("greeting"))), "hallo");
    // Neither the base nor the German table holds this key, so the lookup falls back to the key
    // text.
    EXPECT_EQ(U8(loc->Get(Vantix::Str("shop"))), "shop"); // gone with the old language

    // A table that does not parse ends the load there: false, the base table merged.
    EXPECT_FALSE(loc->LoadLanguage(Vantix::Str("Broken")));
    // The German "hallo" is gone too: a load starts from empty, merges the base table and then
    // stops at the broken one. A failed load therefore leaves the base texts, not the previous
    // language.
    EXPECT_EQ(U8(loc->Get(Vantix::Str("greeting"))), "base hello");
    EXPECT_EQ(U8(loc->Get(Vantix::Str("only_base"))), "b");
    EXPECT_EQ(U8(loc->GetMagnitudeSuffix(4)), "K"); // the suffixes are rebuilt from what loaded
}

TEST_F(FoundationTest, ReplacementsApplyInOrderAndNeedPairs)
{
    Ref<Localization> loc = MakeLocalization();
    auto arr = [](std::initializer_list<const char*> items) {
        // The length must match the number of items exactly, because odd lengths and empty entries
        // have a meaning of their own for the call under test.
        Vantix::ArrayRef<StringRef> a = System::Array<StringRef>::New(static_cast<int32_t>(items.size()));
        int32_t i = 0;
        for (const char* s : items)
            (*a)[i++] = Vantix::Str(s);
        return a;
    };
    EXPECT_EQ(U8(loc->GetWithReplacements(Vantix::Str("fare"), arr({"{a}", "Dock", "{b}", "Mall"}))), "Dock to Mall");
    // The first value holds the second token: the second replacement changes it too.
    EXPECT_EQ(U8(loc->GetWithReplacements(Vantix::Str("fare"), arr({"{a}", "{b}", "{b}", "X"}))), "X to X");
    // Three entries leave "{b}" without a value. The call throws and does not return a text with
    // only the first replacement made.
    EXPECT_THROW(loc->GetWithReplacements(Vantix::Str("fare"), arr({"{a}", "1", "{b}"})), Vantix::ManagedException);
    // No array at all means no replacements, so the tokens stay in the text as they are.
    EXPECT_EQ(U8(loc->GetWithReplacements(Vantix::Str("fare"), nullptr)), "{a} to {b}");

    // A null or empty token is refused by the replacement, not skipped.
    auto raised = [&](Vantix::ArrayRef<StringRef> a) -> std::string {
        try
        {
            loc->GetWithReplacements(Vantix::Str("fare"), a);
        }
        catch (const Vantix::ManagedException& e)
        {
            // The class name is returned as text, so a mismatch prints which exception came. It
            // also tells the two argument errors apart, which a test by base class would not, as
            // ArgumentNullException derives from ArgumentException.
            return e.Object()->klass->name;
        }
        return "nothing";
    };
    EXPECT_EQ(raised(arr({"", "x"})), "ArgumentException");
    // The helper builds its entries from C strings, so the null is put in afterwards in place of
    // "{a}".
    Vantix::ArrayRef<StringRef> nullToken = arr({"{a}", "x"});
    (*nullToken)[0] = nullptr;
    EXPECT_EQ(raised(nullToken), "ArgumentNullException");
}

TEST_F(FoundationTest, MoneyAndNumbersAreCutNotRoundedAndTakeTableSuffixes)
{
    Ref<Localization> loc = MakeLocalization();
    // The highest suffix key is 10 and it covers three digit counts, 10 to 12, so 13 is the first
    // count beyond the tables.
    EXPECT_EQ(loc->GetSuffixLimit(), 13);
    // Amounts are in hundredths. "12345678" is 123456.78: six whole digits, below the threshold of
    // 7, so it is written in full with the small number of decimals. "199999999" is 1999999.99:
    // seven digits reach the threshold, and cutting to three decimals gives 1.999M where rounding
    // would give 2M. "129" with no decimals is cut to 1.
    struct Money
    {
        const char* hundredths;
        int32_t threshold, small, large;
        const char* expected;
    } money[] = {
        {"12345678", 7, 2, 3, "123456.78"},
        {"123456789012", 7, 2, 3, "1.234B"},
        {"99", 7, 2, 3, "0.99"},
        {"30", 7, 2, 3, "0.30"},
        {"5", 7, 2, 3, "0.05"},
        {"0", 7, 2, 3, "0.00"},
        {"199999999", 7, 2, 3, "1.999M"},
        {"129", 7, 0, 3, "1"},
        {"100000000000000000", 7, 2, 0, "1e15"}, // 16 whole digits: beyond the tables, one digit and an exponent
    };
    for (const Money& m : money)
        EXPECT_EQ(U8(loc->FormatMoney(Vantix::BigInteger::Parse(m.hundredths), m.threshold, m.small, m.large)), m.expected)
            << m.hundredths;

    // These are whole amounts, not hundredths. In the last row nine digits meet a threshold of 9;
    // the amount is divided by a million and, with no decimals allowed, 123.456789 becomes 123M.
    struct Count
    {
        const char* amount;
        int32_t threshold, large;
        const char* expected;
    } counts[] = {
        {"999", 7, 3, "999"},
        {"1234567", 7, 3, "1.234M"},
        {"9876543210", 7, 3, "9.876B"},
        {"123456789", 9, 0, "123M"},
    };
    for (const Count& c : counts)
        EXPECT_EQ(U8(loc->FormatBigNumber(Vantix::BigInteger::Parse(c.amount), true, 2, c.threshold, c.large)), c.expected) << c.amount;

    // 12345 shortened by a thousand is 12.345. With true as the fourth argument the fraction is
    // dropped, with false it is kept.
    EXPECT_EQ(U8(loc->FormatShortDouble(true, 0, 4, true, 12345.0)), "12K");
    EXPECT_EQ(U8(loc->FormatShortDouble(true, 0, 4, false, 12345.0)), "12.345K");
    // The nearest float to 999999.99 is 1000000, as floats of this size lie 0.0625 apart. The
    // result shows seven digits and still carries no suffix.
    EXPECT_EQ(U8(loc->FormatShortDouble(true, 0, 7, false, 999999.99)), "1000000"); // single precision
    EXPECT_EQ(U8(loc->FormatHundredths(123456)), "1234.56");
}

TEST_F(FoundationTest, SuffixCacheCoversTwoCountsAfterEachKeyAndGeneratesBeyond)
{
    Ref<Localization> loc = MakeLocalization();
    // Each table suffix serves its own digit count and the next two, so K covers 4 to 6. From 13
    // on the suffix is generated with the digit count less one as its exponent: 20 digits give
    // e19, not the e18 that a grouping by threes would give.
    struct Case
    {
        int32_t digits;
        const char* suffix;
    } cases[] = {{1, ""}, {3, ""}, {4, "K"}, {6, "K"}, {7, "M"}, {9, "M"}, {10, "B"}, {12, "B"}, {13, "e12"}, {20, "e19"}};
    for (const Case& c : cases)
        EXPECT_EQ(U8(loc->GetMagnitudeSuffix(c.digits)), c.suffix) << c.digits;
}

TEST_F(FoundationTest, DurationsInEveryStyle)
{
    // 3725 s is 1 h, 2 min and 5 s; 90061 s is one each of day, hour, minute and second. Style 0
    // is a clock that grows to the left as needed, style 1 keeps the largest unit, 2 the largest
    // two and 3 the largest three. An unknown style such as 7 falls back to the clock. Fractions
    // are cut: 59.9 shows as 59. The trailing blank in "1d 1h 01m " is part of the expected text.
    struct Case
    {
        int32_t style;
        float seconds;
        const char* expected;
    } cases[] = {
        {1, 3725, "1h"},          {3, 3725, "1h 02m 05s"},   {2, 3725, "1h 02m"},  {0, 59.9f, "00:59"},
        {0, 3725, "01:02:05"},    {0, 90061, "01:01:01:01"}, {1, 90061, "1d"},     {2, 90061, "1d 1h"},
        {3, 90061, "1d 1h 01m "}, {3, 65, "1m 05s"},         {1, 42, "42s"},       {7, 65, "01:05"},
        {1, -5, "-5s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(Localization::FormatDuration(c.style, c.seconds)), c.expected) << c.style << " " << c.seconds;
    // No undefined conversion for values beyond any integer.
    EXPECT_NO_THROW(Localization::FormatDuration(0, INFINITY));
    EXPECT_NO_THROW(Localization::FormatDuration(0, NAN));
}

TEST_F(FoundationTest, TruncationAndDigitCountsAreDefinedForEveryInput)
{
    // Cutting goes towards zero, so -1.239 gives -1.23. The last literal is the same double as 0.3
    // and must come back as 0.3, not as 0.29.
    struct Case
    {
        int32_t n;
        double x;
        double expected;
    } cases[] = {{2, 0.999, 0.99}, {2, -1.239, -1.23}, {0, 7.99, 7}, {3, 1.0005, 1.0}, {2, 0.29999999999999999, 0.3}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Localization::TruncateDecimals(c.n, c.x), c.expected) << c.x;
    // Values that cannot be cut raise an exception here, unlike FormatDuration, which accepts
    // infinity and NaN without one.
    EXPECT_THROW(Localization::TruncateDecimals(2, 1e30), Vantix::ManagedException);
    EXPECT_THROW(Localization::TruncateDecimals(2, NAN), Vantix::ManagedException);
    // The count is at least 1: a value below one still shows its leading zero, and NaN is given
    // the same answer.
    EXPECT_EQ(Localization::DigitCount(0.5), 1);
    EXPECT_EQ(Localization::DigitCount(1000), 4);
    EXPECT_EQ(Localization::DigitCount(NAN), 1);
    // The pair around 10^18 guards the exactness of the count. The nearest double to
    // 999999999999999999 is 10^18, so a count that went through double would give 19 in place of
    // 18.
    struct LongCase
    {
        int64_t x;
        int32_t digits;
    } longCases[] = {{99, 2}, {100, 3}, {999999999999999999, 18}, {1000000000000000000, 19}, {INT64_MAX, 19}, {1, 1}, {-5, 1}};
    for (const LongCase& c : longCases)
        EXPECT_EQ(Localization::DigitCountLong(c.x), c.digits) << c.x;
    // Negative amounts count as one digit whatever their size: -50 gives 1, not 2.
    EXPECT_EQ(Localization::CountDigits(Vantix::BigInteger(-50)), 1);
    // Integer division makes the groups: 1 to 3 digits give 0, 4 to 6 give 3, 7 to 9 give 6.
    for (int32_t n = 1; n < 40; ++n)
        EXPECT_EQ(Localization::GroupExponent(n), 3 * ((n - 1) / 3)) << n;
}

TEST_F(FoundationTest, NumberTextsParseInTheInvariantCulture)
{
    // Only a number above the limit is replaced. 99.5 keeps its own text, and a text that is no
    // number comes back unchanged without an error.
    EXPECT_EQ(U8(Localization::ClampNumberText(Vantix::Str("250"), 100)), "100");
    EXPECT_EQ(U8(Localization::ClampNumberText(Vantix::Str("99.5"), 100)), "99.5");
    EXPECT_EQ(U8(Localization::ClampNumberText(Vantix::Str("abc"), 100)), "abc");
    EXPECT_EQ(U8(Localization::ClampNumberTextFloat(Vantix::Str("2.5"), 1.5f)), "1.5");
    // The source text uses a point for decimals, while the N1 format adds a comma between
    // thousands, whatever the culture of the machine.
    EXPECT_EQ(U8(Localization::FormatNumberText(Vantix::Str("1234.5"), Vantix::Str("N1"))), "1,234.5");
    EXPECT_EQ(U8(Localization::FormatNumberText(Vantix::Str("1,5"), Vantix::Str("N1"))), "1,5"); // a comma is no decimal point
    // Cut to two places; rounding would give 1234.57.
    EXPECT_EQ(U8(Localization::FormatFixedDouble(2, 1234.5678)), "1234.56");
}
} // namespace

namespace
{
// The clock takes plain function pointers, which cannot carry state, so the fake time and zone
// offset sit in these two variables. Both are in milliseconds.
int64_t s_FakeUtc = 0;
int64_t s_FakeOffset = 0;
int64_t FakeUtc() { return s_FakeUtc; }
int64_t FakeOffset() { return s_FakeOffset; }

class ClockTest : public FoundationTest
{
protected:
    // Takes the fake clock out again, even after a failed expectation, so that it does not leak
    // into later tests.
    void TearDown() override
    {
        GameClock::SetTimeSource(nullptr);
        FoundationTest::TearDown();
    }
};

TEST_F(ClockTest, ConversionsTruncateAndLocalTimesFollowTheZone)
{
    // The fraction of a millisecond is cut: 1.0009 s is 1000.9 ms and gives 1000.
    EXPECT_EQ(GameClock::SecondsToMilliseconds(1.0009f), 1000);
    EXPECT_EQ(GameClock::SecondsToMilliseconds(-0.5f), -500);
    // Values beyond the 64-bit range stop at its end and NaN becomes 0, so no out-of-range
    // conversion from floating point takes place.
    EXPECT_EQ(GameClock::SecondsToMilliseconds(INFINITY), INT64_MAX);
    EXPECT_EQ(GameClock::SecondsToMilliseconds(NAN), 0);
    EXPECT_EQ(GameClock::MinutesToMilliseconds(1.5f), 90000);
    EXPECT_EQ(GameClock::SecondsToMillisecondsLong(-7), -7000);
    // Multiplying this by 1000 would exceed the range about tenfold; the result stays at the limit
    // and does not wrap to the other sign. The next line checks the same at the lower end.
    EXPECT_EQ(GameClock::SecondsToMillisecondsLong(INT64_MAX / 100), INT64_MAX);
    EXPECT_EQ(GameClock::SecondsToMillisecondsLong(INT64_MIN / 100), INT64_MIN);
    // The factor 0.001 is held in single precision, where it is really 0.00100000004749745. The
    // expected value carries that error into the double result on purpose.
    EXPECT_DOUBLE_EQ(GameClock::MillisecondsToSecondsDouble(1000.0), 1.0000000474974513);
    EXPECT_FLOAT_EQ(GameClock::MillisecondsToDays(86400000), 1.0f);

    // 2026-03-10 09:30 local in a zone two hours ahead of UTC.
    const int64_t day = 20522LL * 86400000;
    s_FakeOffset = 2 * 3600000;
    // Local time less the offset: 09:30 in the zone is 07:30 UTC.
    s_FakeUtc = day + (9 * 60 + 30) * 60000 - s_FakeOffset;
    GameClock::SetTimeSource(&FakeUtc, &FakeOffset);
    EXPECT_EQ(GameClock::NowMilliseconds(), s_FakeUtc);
    EXPECT_EQ(GameClock::LocalNowMilliseconds(), day + (9 * 60 + 30) * 60000);
    // Local midnight expressed in UTC, so it is two hours before the UTC midnight of the same
    // date.
    EXPECT_EQ(GameClock::TodayStartMilliseconds(), day - s_FakeOffset);
    // Seen from 09:30, hour 9 has already passed today, while hour 10 last occurred yesterday.
    // Hours are limited to 0 to 23: 30 is treated as 23, which was yesterday, and -5 as 0, which
    // is today's midnight. Unlike TodayStartMilliseconds, the results stay in local milliseconds.
    struct Case
    {
        int32_t hour;
        int64_t expected;
    } cases[] = {{9, day + 9 * 3600000LL}, {10, day - 86400000 + 10 * 3600000LL}, {30, day - 86400000 + 23 * 3600000LL}, {-5, day}};
    for (const Case& c : cases)
        EXPECT_EQ(GameClock::LastLocalHourMilliseconds(c.hour), c.expected) << c.hour;
}
} // namespace

#include "Game/Core/TemplateText.h"

namespace
{
TEST_F(FoundationTest, TemplateTokensAreLocalisedFromLastToFirst)
{
    Ref<Localization> loc = MakeLocalization();
    Vantix::ArrayRef<char16_t> comma = System::Array<char16_t>::New(1);
    (*comma)[0] = u',';
    // Inside the brackets the first part is the key and the rest are token and value pairs for the
    // replacements. "[fare,{a},Dock,{b},Mall]" looks up "{a} to {b}" and fills in both. Text
    // outside the brackets is copied as it is.
    struct Case
    {
        const char* templ;
        const char* expected; // null: nothing to write
    } cases[] = {
        {"no tokens here", "no tokens here"},
        {"[greeting], [shop]!", "hello, store!"},
        {"Ride: [fare,{a},Dock,{b},Mall].", "Ride: Dock to Mall."},
        {"[unknown.key]", "unknown.key"},
        {"[]", ""},
        {"[fare,,{a},x,,{b},y]", "x to y"}, // empty parts are dropped
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        // An empty template yields a null string, while "[]" yields an empty one. The two are kept
        // apart by comparing the pointer for the null case.
        StringRef out = TemplateText::Apply(loc, Vantix::Str(c.templ), comma);
        if (c.expected == nullptr)
            EXPECT_EQ(out.Get(), nullptr) << c.templ;
        else
            EXPECT_EQ(U8(out), c.expected) << c.templ;
    }
    // The range reaches past the six characters of the text and is cut at its end: "abcd" stays
    // and "XY" takes the place of the rest.
    EXPECT_EQ(U8(TextUtil::ReplaceRange(Vantix::Str("abcdef"), 4, 10, Vantix::Str("XY"))), "abcdXY");
}
} // namespace

#include "Game/Common/GameUtil.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

namespace
{
TEST_F(FoundationTest, UtilityRulesOverTheirEdges)
{
    // An empty base returns the target unchanged. A base without a closing slash still counts as a
    // directory: by plain URI rules "Art" would be dropped as a file name and the fourth result
    // would lack its "../". Backslashes are accepted in place of slashes.
    struct Path
    {
        const char* base;
        const char* target;
        const char* expected;
    } paths[] = {{"", "Assets/a.png", "Assets/a.png"},
                 {"/data/Assets/Art/", "", ""},
                 {"/data/Assets/Art/", "/data/Assets/Art/Cabs/red.png", "Cabs/red.png"},
                 {"/data/Assets/Art", "/data/Assets/Audio/horn.ogg", "../Audio/horn.ogg"},
                 {"\\data\\Assets\\Art\\", "/data/Assets/Art/x.png", "x.png"},
                 {"/data/My Art/", "/data/My Art/big cab.png", "big cab.png"}, // escapes decoded
                 {"https://example.invalid/a/", "https://example.invalid/a/b%20c/d", "b c/d"}};
    for (const Path& p : paths)
        EXPECT_EQ(U8(GameUtil::MakeRelativePath(Vantix::Str(p.base), Vantix::Str(p.target))), p.expected) << p.base << " " << p.target;
    // Paths that are no absolute URIs are refused.
    for (const auto& [base, target] : {std::pair{"Assets/Art/", "/data/x.png"}, std::pair{"/data/", "Assets/x.png"}})
    {
        try
        {
            GameUtil::MakeRelativePath(Vantix::Str(base), Vantix::Str(target));
            ADD_FAILURE() << base << " " << target;
        }
        catch (const Vantix::ManagedException& e)
        {
            EXPECT_TRUE(e.Is<System::UriFormatException>()) << base << " " << target;
        }
    }

    // The first run of digits is the answer, wherever it stands in the text. Having no digits and
    // having a number above the 32-bit maximum both give -1, so a huge number never wraps into a
    // plausible version.
    struct Os
    {
        const char* text;
        int32_t major;
    } systems[] = {{"iOS 9.3.5", 9}, {"Linux 6.1.0-13", 6}, {"no digits", -1}, {"", -1}, {"v12", 12}, {"99999999999.1", -1},
                   {"2147483647", 2147483647}, {"2147483648", -1}};
    for (const Os& o : systems)
        EXPECT_EQ(GameUtil::ParseOsMajorVersion(Vantix::Str(o.text)), o.major) << o.text;

    // The height is ignored: the differences are 3 in x and 4 in z, which gives 5, while the 7 in
    // y does not count.
    EXPECT_FLOAT_EQ(GameUtil::HorizontalDistance(ZavelEngine::Vector3(0, 5, 0), ZavelEngine::Vector3(3, -2, 4)), 5.0f);
    // 10^400 is far beyond a double, so the largest finite value is returned in place of infinity.
    EXPECT_EQ(GameUtil::ToDoubleClamped(Vantix::BigInteger::Pow(Vantix::BigInteger(10), 400)), 1.7976931348623157e308);
    // The clamp acts on the upper side; negative infinity and NaN pass through unchanged.
    EXPECT_EQ(GameUtil::ClampToMaxDouble(-INFINITY), -INFINITY);
    EXPECT_TRUE(std::isnan(GameUtil::ClampToMaxDouble(NAN)));

    // A shuffle keeps every item; one item draws nothing.
    Vantix::ListRef<int32_t> items = Vantix::New<Vantix::List<int32_t>>();
    for (int32_t i = 0; i < 50; ++i)
        items->Add(i);
    // A fixed seed makes the order the same on each run, so the check that something moved cannot
    // fail by chance.
    GameUtil::Shuffle(items, Vantix::Random::Create(7));
    int32_t sum = 0;
    bool moved = false;
    for (int32_t i = 0; i < 50; ++i)
    {
        sum += items->Get(i);
        moved = moved || items->Get(i) != i;
    }
    // The items 0 to 49 add up to 1225 before the shuffle and must do so after it.
    EXPECT_EQ(sum, 49 * 50 / 2);
    EXPECT_TRUE(moved);
    Ref<Vantix::Random> seeded = Vantix::Random::Create(3);
    Vantix::ListRef<int32_t> one = Vantix::New<Vantix::List<int32_t>>();
    one->Add(5);
    GameUtil::Shuffle(one, seeded);
    EXPECT_EQ(seeded->Next(), Vantix::Random::Create(3)->Next()); // the generator was not used
    // Two items: one draw below 2; a 0 exchanges them, a 1 leaves them.
    for (int32_t seed : {1, 2, 3, 4, 5, 6})
    {
        // Two generators with the same seed run side by side. This one predicts the draw, the
        // other is handed to the shuffle.
        Ref<Vantix::Random> expected = Vantix::Random::Create(seed);
        const int32_t k = expected->Next(2);
        Ref<Vantix::Random> used = Vantix::Random::Create(seed);
        Vantix::ListRef<int32_t> two = Vantix::New<Vantix::List<int32_t>>();
        two->Add(10);
        two->Add(20);
        GameUtil::Shuffle(two, used);
        EXPECT_EQ(two->Get(0), k == 0 ? 20 : 10) << seed;
        EXPECT_EQ(two->Get(1), k == 0 ? 10 : 20) << seed;
        // Both generators have to be at the same point of their sequence. A shuffle that drew no
        // number, or two, would leave them out of step.
        EXPECT_EQ(used->Next(), expected->Next()) << "exactly one draw, seed " << seed;
    }
}

} // namespace

namespace GameTest
{
struct CloneableItem : System::Object
{
    VANTIX_OBJECT(CloneableItem);
    VANTIX_FIELD(int32_t, value) = 0;
    // Gives a new object with the same value, so the copy tests can check that the identity
    // differs while the content matches.
    Ref<CloneableItem> Clone() const
    {
        Ref<CloneableItem> c = Vantix::New<CloneableItem>();
        c->value = value;
        return c;
    }
};
} // namespace GameTest
VANTIX_DEFINE(GameTest::CloneableItem, System::Object, "Assembly-CSharp.dll", "GameTest", "CloneableItem", Vantix::kTypePublic) {}

namespace
{
TEST_F(FoundationTest, CollectionCopiesCloneEveryItemKeepTheComparerAndRefuseNullItems)
{
    using GameTest::CloneableItem;
    auto item = [](int32_t v) {
        Ref<CloneableItem> c = Vantix::New<CloneableItem>();
        c->value = v;
        return c;
    };
    Vantix::ListRef<Ref<CloneableItem>> list = Vantix::New<Vantix::List<Ref<CloneableItem>>>();
    list->Add(item(1));
    list->Add(item(2));
    Vantix::ListRef<Ref<CloneableItem>> copy = GameUtil::CloneList(list);
    ASSERT_EQ(copy->Count(), 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_NE(copy->Get(i).Get(), list->Get(i).Get());
        EXPECT_EQ(copy->Get(i)->value, i + 1);
    }
    // An empty source gives an empty list with no storage set aside, and not a null.
    Vantix::ListRef<Ref<CloneableItem>> empty = GameUtil::CloneList(Vantix::New<Vantix::List<Ref<CloneableItem>>>());
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(empty->Capacity(), 0);
    // The null entry stays in the list from here on; the CloneCollection check further down
    // depends on it.
    list->Add(nullptr);
    EXPECT_THROW(GameUtil::CloneList(list), Vantix::ManagedException);

    // A case-insensitive source stays case-insensitive; list values are copied with CloneList.
    auto byName = Vantix::New<Vantix::Dictionary<StringRef, Ref<CloneableItem>>>(0, Vantix::StringComparer::OrdinalIgnoreCase());
    byName->Add(Vantix::Str("Fare"), item(7));
    auto names = GameUtil::CloneDictionaryItems(byName);
    Ref<CloneableItem> found;
    // The key was added as "Fare", so this lookup succeeds only if the source's comparer was
    // carried over to the copy.
    ASSERT_TRUE(names->TryGetValue(Vantix::Str("FARE"), found));
    EXPECT_EQ(found->value, 7);
    EXPECT_NE(found.Get(), byName->Get(Vantix::Str("fare")).Get());
    auto lists = Vantix::New<Vantix::Dictionary<int32_t, Vantix::ListRef<Ref<CloneableItem>>>>();
    lists->Add(3, copy);
    // CloneDictionary is told how to copy a value. With CloneList the inner lists become new
    // objects too, and do not stay shared with the source.
    auto listsCopy = GameUtil::CloneDictionary(lists, [](const Vantix::ListRef<Ref<CloneableItem>>& l) { return GameUtil::CloneList(l); });
    EXPECT_NE(listsCopy->Get(3).Get(), copy.Get());
    EXPECT_EQ(listsCopy->Get(3)->Get(1)->value, 2);
    byName->Add(Vantix::Str("empty"), nullptr);
    EXPECT_THROW(GameUtil::CloneDictionaryItems(byName), Vantix::ManagedException);

    // Any collection kind: a set gives a set of clones.
    auto set = Vantix::New<Vantix::HashSet<Ref<CloneableItem>>>();
    set->Add(item(4));
    set->Add(item(5));
    Vantix::Ref<Vantix::HashSet<Ref<CloneableItem>>> setCopy = GameUtil::CloneCollection(set);
    ASSERT_EQ(setCopy->Count(), 2);
    int32_t total = 0;
    // The items are summed and not compared one by one, because a set promises no order.
    for (const Ref<CloneableItem>& c : *setCopy)
    {
        EXPECT_FALSE(set->Contains(c)); // new objects, not the source's
        total += c->value;
    }
    EXPECT_EQ(total, 9);
    EXPECT_THROW(GameUtil::CloneCollection(list), Vantix::ManagedException); // it holds a null item
    // A null collection is an error as well; it does not count as an empty one.
    EXPECT_THROW(GameUtil::CloneCollection(Vantix::Ref<Vantix::HashSet<Ref<CloneableItem>>>()), Vantix::ManagedException);

    // Swaps in place: the list held 1 and 2 and now holds 2 and 1.
    GameUtil::SwapItems(copy, 0, 1);
    EXPECT_EQ(copy->Get(0)->value, 2);
    EXPECT_EQ(copy->Get(1)->value, 1);
    auto made = Vantix::New<Vantix::Dictionary<int32_t, Ref<CloneableItem>>>();
    Ref<CloneableItem> first = GameUtil::GetOrAddNew(made, 1);
    // The second call finds the item stored by the first and returns the same object, so nothing
    // new is made for a key already present.
    EXPECT_EQ(GameUtil::GetOrAddNew(made, 1).Get(), first.Get());
}

// These checks need real engine objects, so they run on the core API fixture and not on
// FoundationTest.
class GameUtilEngineTest : public CoreApiFixture
{
};

TEST_F(GameUtilEngineTest, IndexOfInstanceMatchesByTheEngineObjectsInstanceId)
{
    Ref<ZavelEngine::GameObject> a = Wrapper<ZavelEngine::GameObject>(MakeGameObject("a"));
    Ref<ZavelEngine::GameObject> b = Wrapper<ZavelEngine::GameObject>(MakeGameObject("b"));
    Vantix::ListRef<Ref<ZavelEngine::Transform>> transforms = Vantix::New<Vantix::List<Ref<ZavelEngine::Transform>>>();
    transforms->Add(a->get_transform());
    transforms->Add(b->get_transform());
    EXPECT_EQ(GameUtil::IndexOfInstance(transforms, Ref<ZavelEngine::Object>(b->get_transform())), 1);
    // A game object is another engine object than its transform.
    EXPECT_EQ(GameUtil::IndexOfInstance(transforms, Ref<ZavelEngine::Object>(b)), -1);
    EXPECT_EQ(GameUtil::IndexOfInstance(Vantix::New<Vantix::List<Ref<ZavelEngine::Transform>>>(), Ref<ZavelEngine::Object>(a)), -1);
    // Searching for a null object is refused and does not give -1, so a caller cannot take it for
    // "not found".
    EXPECT_THROW(GameUtil::IndexOfInstance(transforms, Ref<ZavelEngine::Object>()), Vantix::ManagedException);
    // The null now stands in front of the transform searched for, so the search meets it before it
    // can find a match, and throws.
    transforms->Insert(0, nullptr);
    EXPECT_THROW(GameUtil::IndexOfInstance(transforms, Ref<ZavelEngine::Object>(a->get_transform())), Vantix::ManagedException);
}

} // namespace

#include "Game/Services/AnalyticsDispatcher.h"

namespace GameTest
{
// The dispatcher makes the backends itself from their type name, so the test holds no reference to
// them. They report through this shared list, which also shows the order between backends.
std::vector<std::string> s_Calls;
// Records what the dispatcher hands over.
struct RecordingBackend : System::Object
{
    VANTIX_OBJECT(RecordingBackend);
    VANTIX_IMPLEMENTS(Game::IAnalyticsBackend);
    VANTIX_FIELD(StringRef, tag);
    // Must run before the other methods, which read tag without a check. Null settings give the
    // tag "untagged", so the list shows which backend was configured.
    void Attach(Ref<Game::AnalyticsDispatcher>, Game::BackendSettings settings)
    {
        tag = settings.Get() != nullptr ? settings->Get(Vantix::Str("tag")) : Vantix::Str("untagged");
    }
    void LogEvent(StringRef name, Game::EventParameters) { s_Calls.push_back(tag->ToUTF8() + " " + name->ToUTF8()); }
    void SessionStarted() { s_Calls.push_back(tag->ToUTF8() + " start"); }
    void SessionEnded(int32_t seconds) { s_Calls.push_back(tag->ToUTF8() + " end " + std::to_string(seconds)); }
    void NotifyA() { s_Calls.push_back(tag->ToUTF8() + " A"); }
    void NotifyB() { s_Calls.push_back(tag->ToUTF8() + " B"); }
};
} // namespace GameTest
VANTIX_DEFINE(GameTest::RecordingBackend, System::Object, "Assembly-CSharp.dll", "GameTest", "RecordingBackend", Vantix::kTypePublic) {}

namespace
{
TEST_F(FoundationTest, AnalyticsReachEveryListedBackendAndOnlyBackendsCanBeListed)
{
    // Needed before the settings below name this class as text.
    Vantix::RegisterManagedClass<RecordingBackend>();
    s_Calls.clear();
    // OnAfterRead is called by hand, as the settings are read directly here, and it has to happen
    // before the dispatcher sees them.
    auto settings = [](const char* json) {
        Ref<AnalyticsSettings> s = Vantix::Json::Deserialize<Ref<AnalyticsSettings>>(json);
        s->OnAfterRead();
        return s;
    };
    // The same class is listed twice, once with settings and once without. Two separate objects
    // must result, each with its own tag.
    Ref<AnalyticsDispatcher> d = Singleton<AnalyticsDispatcher>::Create(settings(
        R"({"backends": [{"typeName": "GameTest.RecordingBackend", "settings": {"tag": "a"}}, {"typeName": "GameTest.RecordingBackend"}]})"));
    d->LogEvent(Vantix::Str("fare"), nullptr);
    // The session is not handed a dispatcher, yet its calls reach the one created above, so that
    // one has to exist first.
    Ref<AnalyticsSession> session = Vantix::New<AnalyticsSession>();
    // False means resumed and true means paused; the second argument is a time in milliseconds.
    // The second resume at 1200 does not move the start, so the first session lasts from 1000 to
    // 3500.
    session->OnPause(false, 1000);
    session->OnPause(false, 1200); // a second resume starts nothing
    session->OnPause(true, 3500);  // 2.5 s: halves go to even
    session->OnPause(true, 9000);  // a second pause ends nothing
    session->OnPause(false, 10000);
    session->OnPause(true, 13500); // 3.5 s
    d->NotifyBackendsA();
    d->NotifyBackendsB();
    // Each call goes to both backends, in the order they are listed, before the next one begins.
    // The lengths show the rounding: 2.5 s becomes 2 and 3.5 s becomes 4.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"a fare", "untagged fare", "a start", "untagged start", "a end 2", "untagged end 2",
                                                 "a start", "untagged start", "a end 4", "untagged end 4", "a A", "untagged A",
                                                 "a B", "untagged B"}));

    // The data names only backends: an unknown name or another class is refused before anything is made.
    struct Case
    {
        const char* json;
        // Text expected in the error message. An unknown name has to be repeated in it, while a
        // known class that is no backend gets a message of its own.
        const char* mention;
    } refused[] = {{R"({"backends": [{"typeName": "NoSuchBackend"}]})", "NoSuchBackend"},
                   {R"({"backends": [{"typeName": "Game.MessageBus"}]})", "no analytics backend"},
                   {R"({"backends": [{"typeName": "GameTest.FragileManager"}]})", "no analytics backend"}};
    for (const Case& c : refused)
    {
        // Removes the dispatcher of the previous step, so that a refusal here is due to the
        // settings and not to an instance that already exists.
        Singleton<AnalyticsDispatcher>::ClearInstance();
        try
        {
            Singleton<AnalyticsDispatcher>::Create(settings(c.json));
            ADD_FAILURE() << c.json;
        }
        catch (const Vantix::ManagedException& e)
        {
            EXPECT_NE(e.Message().find(c.mention), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(Singleton<MessageBus>::HasInstance()); // nothing of the named class was made
    }
    Singleton<AnalyticsDispatcher>::ClearInstance();
    // Settings without a backend list are valid and give a dispatcher that has none.
    EXPECT_EQ(Singleton<AnalyticsDispatcher>::Create(settings("{}"))->BackendCount(), 0);
}
} // namespace

#include "Game/Services/PlatformServices.h"

namespace
{
// Each callback counts only when all its arguments are as expected, so a wrong argument shows up
// as a missing count just like a missing answer.
int s_Answers = 0;

TEST_F(FoundationTest, PlatformServicesAnswerUnavailableAtOnce)
{
    // The part after the last slash or backslash is kept. A path that ends in a slash therefore
    // gives an empty string, and a bare file name stays as it is.
    struct Path
    {
        const char* in;
        const char* out;
    } paths[] = {{"", ""}, {"save.dat", "save.dat"}, {"/data/user/save.dat", "save.dat"}, {"C:\\x\\y.bin", "y.bin"}, {"dir/", ""}};
    for (const Path& p : paths)
        EXPECT_EQ(U8(PlatformServices::ResolvePath(Vantix::Str(p.in))), p.out) << p.in;
    // Null stays null and is not turned into an empty string.
    EXPECT_EQ(PlatformServices::ResolvePath(nullptr).Get(), nullptr);

    s_Answers = 0;
    Ref<System::Object> context = Vantix::Str("ctx");
    PlatformServices::ReportAchievement(Vantix::Str("first_fare"), context,
                                        AchievementResultCallback::From([context](Ref<System::Object> c, bool success, bool unavailable) {
                                            // The context must come back as the very same object,
                                            // so the pointers are compared and not the texts.
                                            if (c.Get() == context.Get() && !success && unavailable)
                                                ++s_Answers;
                                        }));
    // Checked straight after the call, without waiting: the callback has to run before
    // ReportAchievement returns.
    EXPECT_EQ(s_Answers, 1);

    // The cloud-copy stubs answer at once too: not done, unavailable, nothing in hand.
    PlatformServices::SaveCloudCopy(ObjectResultCallback::From([](Ref<System::Object> c, bool success, bool unavailable) {
        if (c.Get() == nullptr && !success && unavailable)
            ++s_Answers;
    }));
    // The argument order differs from the save callback: here the object comes last, as the
    // payload, and no context is passed.
    PlatformServices::LoadCloudCopy(PayloadResultCallback::From([](bool success, bool unavailable, Ref<System::Object> payload) {
        if (!success && unavailable && payload.Get() == nullptr)
            ++s_Answers;
    }));
    PlatformServices::QueryCloudCopyTime(DateTimeResultCallback::From([](bool success, bool unavailable, Vantix::DateTime when) {
        // With no time available, the callback receives a default DateTime.
        if (!success && unavailable && when == Vantix::DateTime())
            ++s_Answers;
    }));
    // One answer from the achievement report and one from each of the three cloud-copy calls.
    EXPECT_EQ(s_Answers, 4);
    EXPECT_FALSE(Singleton<PlatformServices>::Create()->IsAvailable());
}
} // namespace
