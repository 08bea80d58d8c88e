// Web form fields and URL text encoding, the copy-on-write cache, the data-only attributes and
// the cloud dispatcher's configuration record.
#include <atomic>
#include <cstring>
#include <thread>

#include "Managed/ZavelEngine/Diagnostics/Attributes.h"
#include "Managed/ZavelEngine/Diagnostics/CloudServiceConfig.h"
#include "Managed/ZavelEngine/Diagnostics/CopyOnWriteCache.h"
#include "Managed/ZavelEngine/Diagnostics/WebForms.h"
#include "Managed/ZavelEngine/Tests/DiagnosticsTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixReflection.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Vantix;
using namespace ZavelEngine;

namespace
{
ByteArray Bytes(std::initializer_list<uint8_t> v)
{
    ByteArray a = System::Array<uint8_t>::New(static_cast<int64_t>(v.size()));
    int32_t i = 0;
    for (uint8_t b : v)
        a->Data()[i++] = b;
    return a;
}
std::string Text(ByteArray a) { return std::string(reinterpret_cast<const char*>(a->Data()), static_cast<size_t>(a->Length())); }
} // namespace

TEST_F(DiagnosticsTest, FormBoundariesAreRandomLettersAndDigits)
{
    Ref<WebForm> a = New<WebForm>();
    Ref<WebForm> b = New<WebForm>();
    ASSERT_EQ(a->boundary->Length(), 40);
    EXPECT_NE(Text(a->boundary), Text(b->boundary));
    for (char c : Text(a->boundary) + Text(b->boundary))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << c;
}

TEST_F(DiagnosticsTest, FormFieldsKeepTheFourListsInStep)
{
    Ref<WebForm> form = New<WebForm>();
    form->AddField(Str("driver"), Str("Ann\u00e9"));
    form->AddField(Str("cab"), Str("7"), TextEncoding::ASCII());
    ASSERT_EQ(form->PartCount(), 2);
    EXPECT_EQ(form->fieldNames->At(0)->ToUTF8(), "driver");
    EXPECT_EQ(form->fileNames->At(0).Get(), nullptr);
    EXPECT_EQ(Text(form->formData->At(0)), "Ann\xc3\xa9");
    EXPECT_EQ(form->types->At(0)->ToUTF8(), "text/plain; charset=utf-8");
    EXPECT_EQ(form->types->At(1)->ToUTF8(), "text/plain; charset=us-ascii");

    // A null value is refused before anything is appended: the lists stay one per part.
    EXPECT_THROW(form->AddField(Str("broken"), nullptr), ManagedException);
    EXPECT_THROW(form->AddField(Str("broken"), Str("x"), nullptr), ManagedException);
    EXPECT_EQ(form->fieldNames->Count(), 2);
    EXPECT_EQ(form->fileNames->Count(), 2);
    EXPECT_EQ(form->formData->Count(), 2);
    EXPECT_EQ(form->types->Count(), 2);
}

TEST_F(DiagnosticsTest, UrlAndQuotedPrintableEscaping)
{
    const struct
    {
        std::string in;
        std::string url;
    } urls[] = {
        {"a b", "a+b"},
        {"Cab7", "Cab7"},
        {std::string("\n", 1), "%0a"},
        {"a&b=c/d", "a%26b%3dc%2fd"},
        {"~", "~"},
        {std::string("\x7f\xff", 2), "%7f%ff"},
    };
    for (const auto& c : urls)
    {
        ByteArray in = System::Array<uint8_t>::New(static_cast<int64_t>(c.in.size()));
        std::memcpy(in->Data(), c.in.data(), c.in.size());
        EXPECT_EQ(Text(WebTextEncoder::UrlEncode(in)), c.url) << c.in;
    }
    EXPECT_EQ(WebTextEncoder::QuotedPrintableEncode(Str("\u00c3 x=y_z"), TextEncoding::UTF8())->ToUTF8(), "=C3=83_x=3Dy=5Fz");
    EXPECT_EQ(WebTextEncoder::QuotedPrintableEncode(Str("caf\u00e9"), TextEncoding::UTF8())->ToUTF8(), "caf=C3=A9");

    EXPECT_FALSE(WebTextEncoder::SevenBitClean(Bytes({127})));
    EXPECT_FALSE(WebTextEncoder::SevenBitClean(Bytes({65, 31})));
    EXPECT_TRUE(WebTextEncoder::SevenBitClean(Bytes({32, 126})));
    EXPECT_TRUE(WebTextEncoder::SevenBitClean(Bytes({})));
    EXPECT_FALSE(WebTextEncoder::SevenBitClean(Str("caf\u00e9"), TextEncoding::UTF8()));
    EXPECT_THROW(WebTextEncoder::UrlEncode(nullptr), ManagedException);
    EXPECT_THROW(WebTextEncoder::QuotedPrintableEncode(nullptr, TextEncoding::UTF8()), ManagedException);
}

// ---- copy-on-write cache --------------------------------------------------------------------
namespace
{
using NameCache = CopyOnWriteCache<StringRef, StringRef>;
std::atomic<int> s_FactoryCalls{0};
StringRef Upper(StringRef key)
{
    ++s_FactoryCalls;
    return key->ToUpperInvariant();
}
} // namespace

TEST_F(DiagnosticsTest, CacheComputesEachKeyOnceAndRefusesWrites)
{
    s_FactoryCalls = 0;
    Ref<NameCache> cache = New<NameCache>(System::Delegate<StringRef(StringRef)>::From(&Upper));
    EXPECT_EQ(cache->Count(), 0);
    EXPECT_EQ(cache->Keys()->Count(), 0);
    EXPECT_FALSE(cache->ContainsKey(Str("cab")));

    StringRef first = cache->Get(Str("cab"));
    EXPECT_EQ(first->ToUTF8(), "CAB");
    EXPECT_EQ(cache->Get(Str("cab")).Get(), first.Get()); // the identical object
    StringRef viaTry;
    EXPECT_TRUE(cache->TryGetValue(Str("fare"), viaTry)); // missing: added, and true
    EXPECT_EQ(viaTry->ToUTF8(), "FARE");
    EXPECT_EQ(s_FactoryCalls.load(), 2);
    EXPECT_EQ(cache->Count(), 2);
    EXPECT_TRUE(cache->ContainsKey(Str("fare")));
    EXPECT_EQ(cache->Values()->At(0)->ToUTF8(), "CAB");

    EXPECT_THROW(cache->Add(Str("x"), Str("y")), ManagedException);
    EXPECT_THROW(cache->Remove(Str("cab")), ManagedException);
    EXPECT_THROW(cache->Clear(), ManagedException);
    const NameCache::Pair pair(Str("cab"), first);
    EXPECT_THROW(cache->Add(pair), ManagedException);
    EXPECT_THROW(cache->Remove(pair), ManagedException);
    EXPECT_THROW(cache->Contains(pair), ManagedException);
    EXPECT_EQ(cache->Count(), 2);
    Vantix::ListRef<NameCache::Pair> entries = cache->Entries();
    ASSERT_EQ(entries->Count(), 2);
    EXPECT_EQ(entries->At(1).key->ToUTF8(), "fare");
    EXPECT_EQ(entries->At(1).value->ToUTF8(), "FARE");
}

TEST_F(DiagnosticsTest, CacheReadersOnOtherThreadsSeeCompleteSnapshots)
{
    s_FactoryCalls = 0;
    Root<NameCache> cache(New<NameCache>(System::Delegate<StringRef(StringRef)>::From(&Upper)));
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, &wrong, t] {
            RtThread* attached = AttachCurrentThread();
            for (int i = 0; i < 200; ++i)
            {
                const std::string key = "k" + std::to_string((i * 7 + t) % 50);
                if (cache->Get(Str(key.c_str()))->ToUTF8() != "K" + key.substr(1))
                    wrong = true;
            }
            DetachThread(attached);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(cache->Count(), 50);
    EXPECT_GE(s_FactoryCalls.load(), 50);
}

// ---- attributes and the cloud record --------------------------------------------------------
TEST_F(DiagnosticsTest, AttributesKeepTheirData)
{
    EXPECT_EQ(New<SpacingAttribute>()->height, 8.0f);
    EXPECT_EQ(New<SpacingAttribute>(3.0f)->height, 3.0f);
    Ref<MultiLineTextAttribute> lines = New<MultiLineTextAttribute>(2, 6);
    EXPECT_EQ(lines->minLines, 2);
    EXPECT_EQ(lines->maxLines, 6);
    EXPECT_EQ(New<ReturnTypeRuleAttribute>(TypeRule::ArrayOfTypeOfFirstArgument)->ToString()->ToUTF8(), "ArrayOfTypeOfFirstArgument");
    EXPECT_EQ(New<ReturnTypeRuleAttribute>("Custom")->ToString()->ToUTF8(), "Custom");
    EXPECT_TRUE(IsSubclassOrSame(ClassOf<SpacingAttribute>(), ClassOf<FieldDrawerAttribute>()));
}

TEST_F(DiagnosticsTest, CloudRecordHoldsWhatItsSettersGiveInFieldOrder)
{
    using ZavelEngine::Cloud::Service::CloudServiceConfig;
    Ref<CloudServiceConfig> fresh = New<CloudServiceConfig>();
    EXPECT_EQ(fresh->m_MaxEventsPerRequest, 0);
    EXPECT_EQ(fresh->m_EventsUrl.Get(), nullptr);
    EXPECT_EQ(fresh->m_RetryDelaysSeconds.Get(), nullptr);

    auto retries = System::Array<int32_t>::New(2);
    fresh->set_maxEventsPerRequest(30);
    fresh->set_maxStoredDataAgeSeconds(2592000);
    fresh->set_eventsKey(Str("events"));
    fresh->set_retryDelaysSeconds(retries);
    EXPECT_EQ(fresh->m_MaxEventsPerRequest, 30);
    EXPECT_EQ(fresh->m_MaxStoredDataAgeSeconds, 2592000);
    EXPECT_EQ(fresh->m_EventsKey->ToUTF8(), "events");
    EXPECT_EQ(fresh->m_RetryDelaysSeconds.Get(), retries.Get()); // referenced, not copied

    // The engine reads the fields in declaration order.
    std::vector<std::string> names;
    void* it = nullptr;
    while (RtField* f = rt_class_get_fields(ClassOf<CloudServiceConfig>(), &it))
        names.push_back(f->name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_MaxEventsPerRequest", "m_MaxStoredDataAgeSeconds", "m_MaxContinuousRequests",
                                               "m_ContinuousRequestPauseSeconds", "m_SessionHeaderKey", "m_EventsKey", "m_EventsUrl",
                                               "m_RetryDelaysSeconds"}));
}
