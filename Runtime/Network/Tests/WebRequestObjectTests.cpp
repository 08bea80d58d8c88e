#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Network/Web/WebRequest.h"

namespace
{
struct HeaderCase
{
    const char* name;
    const char* value;
    int expected;
};

TEST(WebRequestHeaders, CheckedSetRefusesBadNamesValuesAndSystemHeaders)
{
    const HeaderCase cases[] = {
        {"X-Custom", "plain value", 0},
        {"", "v", 32},
        {"Bad Name", "v", 32},
        {"Bad:Name", "v", 32},
        {"Caf\xc3\xa9", "v", 32},
        {"X-A", "caf\xc3\xa9", 33},            // no UTF-8 in values
        {"X-A", "a\tb", 33},                   // control byte
        {"X-A", "a\x7f", 33},
        {"X-A", "has (comment)", 33},
        {"X-A", "\"quoted (ok)\"", 0},
        {"X-A", "\"open quote", 33},
        {"X-A", "a\\b", 33},                   // backslash outside quotes
        {"X-A", "\"a\\\"b\"", 0},              // escaped quote inside quotes
        {"X-A", "\"folded\r\n line\"", 0},
        {"X-A", "bare\r\nline", 33},
        {"X-A", "cr\r", 33},
        {"X-A", "", 0},
        {"Content-Length", "1", 34},
        {"content-length", "1", 0},            // the refused list compares exactly
        {"X-Zavel-Version", "1.0", 34},
        {"Host", "x", 34},
        {"Bad Name", "caf\xc3\xa9", 32},       // the name check runs first
        {"Host", "caf\xc3\xa9", 33},           // the value check runs before the refused list
    };
    for (const HeaderCase& c : cases)
    {
        HeaderHelper headers;
        EXPECT_EQ(c.expected, headers.SetChecked(c.name, c.value)) << c.name << " = " << c.value;
        EXPECT_EQ(c.expected == 0 ? 1u : 0u, headers.Size()) << c.name;
    }
}

TEST(WebRequestHeaders, NamesAreCaseBlindAndKeepTheirFirstSpelling)
{
    HeaderHelper headers;
    ASSERT_EQ(0, headers.SetChecked("Content-Type", "text/plain"));
    ASSERT_EQ(0, headers.SetChecked("content-type", "application/json"));
    ASSERT_EQ(0, headers.SetChecked("Accept", "*/*"));
    ASSERT_EQ(0, headers.SetChecked("accept-language", "en"));
    ASSERT_EQ(3u, headers.Size());
    EXPECT_EQ("application/json", *headers.Find("CONTENT-TYPE"));
    EXPECT_EQ("Accept: */*\r\naccept-language: en\r\nContent-Type: application/json\r\n", headers.ToText());

    headers.AddIfAbsent("ACCEPT", "text/html");
    EXPECT_EQ("*/*", *headers.Find("accept"));
}

TEST(WebRequestHeaders, ParsesTheShellsHeaderBlock)
{
    HeaderHelper headers;
    headers.ParseBlock("Status: HTTP/1.1 200 OK\nContent-Type:   text/html \r\nno colon line\n\nLocation: http://h:1/a?b=c:d\nX-Empty:\n");
    EXPECT_EQ(4u, headers.Size());
    EXPECT_EQ("HTTP/1.1 200 OK", *headers.Find("status"));
    EXPECT_EQ("text/html ", *headers.Find("content-type")); // trailing spaces kept
    EXPECT_EQ("http://h:1/a?b=c:d", *headers.Find("location"));
    EXPECT_EQ("", *headers.Find("x-empty"));

    HeaderHelper empty;
    empty.ParseBlock("  \r\n\t");
    empty.ParseBlock(nullptr);
    EXPECT_EQ(0u, empty.Size());
}

TEST(WebRequestStatus, RedirectFinalAndErrorRules)
{
    struct { int64_t code; bool redirect, final, error; } cases[] = {
        {0, false, true, false},     {100, false, false, false}, {101, false, false, false},
        {200, false, true, false},   {300, true, false, false},  {302, true, false, false},
        {304, false, true, false},   {306, false, true, false},  {307, true, false, false},
        {308, false, true, false},   {399, false, true, false},  {404, false, true, true},
        {500, false, true, true},    {-1004, false, true, false},
    };
    for (const auto& c : cases)
    {
        StatusHelper s;
        s.SetCode(c.code);
        EXPECT_EQ(c.redirect, s.IsRedirect()) << c.code;
        EXPECT_EQ(c.final, s.IsFinal()) << c.code;
        EXPECT_EQ(c.error, s.IsError()) << c.code;
    }
}

TEST(WebRequestErrors, MessagesAndVerbs)
{
    EXPECT_EQ(nullptr, GetWebRequestErrorMessage(0));
    EXPECT_EQ(nullptr, GetWebRequestErrorMessage(1));
    EXPECT_EQ(nullptr, GetWebRequestErrorMessage(38));
    EXPECT_STREQ("Unknown Error", GetWebRequestErrorMessage(2));
    EXPECT_STREQ("Request aborted", GetWebRequestErrorMessage(17));
    EXPECT_STREQ("Redirect limit exceeded", GetWebRequestErrorMessage(18));
    EXPECT_STREQ("Encountered invalid redirect (missing Location header?)", GetWebRequestErrorMessage(30));
    EXPECT_STREQ("Not implemented", GetWebRequestErrorMessage(37));

    std::string custom = "PATCH";
    EXPECT_STREQ("GET", GetWebRequestVerb(0, custom));
    EXPECT_STREQ("POST", GetWebRequestVerb(1, custom));
    EXPECT_STREQ("PUT", GetWebRequestVerb(2, custom));
    EXPECT_STREQ("HEAD", GetWebRequestVerb(3, custom));
    EXPECT_STREQ("PATCH", GetWebRequestVerb(4, custom));
    EXPECT_STREQ("unknown", GetWebRequestVerb(7, custom));
    EXPECT_STREQ("unknown", GetWebRequestVerb(-1, custom));
}

TEST(WebRequestHandlers, RawUploadReadsInPiecesAndRewinds)
{
    const char body[] = "0123456789";
    UploadHandlerRaw* upload = new UploadHandlerRaw(body, 10);
    char out[16] = {};
    EXPECT_EQ(4, upload->Read(out, 2, 2));
    EXPECT_EQ(6u, upload->BytesRemaining());
    EXPECT_FLOAT_EQ(0.4f, upload->GetProgress());
    EXPECT_EQ(6, upload->Read(out + 4, 1, 100));
    EXPECT_EQ(0, upload->Read(out, 1, 1));
    EXPECT_EQ(0, std::memcmp(out, body, 10));
    EXPECT_EQ(0, upload->Read(out, SIZE_MAX, 3)); // an overflowing size reads what is left (nothing)
    upload->Rewind();
    EXPECT_EQ(10u, upload->BytesRemaining());
    upload->Release();

    UploadHandlerRaw* none = new UploadHandlerRaw(nullptr, 0);
    EXPECT_EQ(-1, none->Read(out, 1, 1));
    EXPECT_EQ(0u, none->BytesRemaining());
    EXPECT_FLOAT_EQ(1.0f, none->GetProgress());
    none->Release();
}

TEST(WebRequestHandlers, BufferGrowthAnnouncedLengthAndProgress)
{
    DownloadHandlerBuffer* buffer = new DownloadHandlerBuffer();
    EXPECT_FLOAT_EQ(0.5f, buffer->GetProgress()); // neither data nor a length
    buffer->OnContentLength(8);
    EXPECT_EQ(8u, buffer->GetCapacity());
    buffer->ReceiveData("abcd", 4);
    EXPECT_FLOAT_EQ(0.5f, buffer->GetProgress());
    buffer->OnContentLength(4); // never shrinks
    EXPECT_EQ(8u, buffer->GetCapacity());
    buffer->ReceiveData("efghi", 5); // past capacity: max(2 x 8, 9)
    EXPECT_EQ(16u, buffer->GetCapacity());
    EXPECT_EQ(9u, buffer->GetDataLength());
    EXPECT_EQ(9u, buffer->GetTotalReceived());
    EXPECT_EQ("abcdefghi", buffer->CopyText());
    buffer->OnContentLength(uint64_t(1) << 40); // a hostile announcement allocates nothing
    EXPECT_EQ(16u, buffer->GetCapacity());
    buffer->Complete();
    EXPECT_FLOAT_EQ(1.0f, buffer->GetProgress());
    buffer->Release();
}

class WebRequestObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WebRequestModule::Initialize();
        WebRequestModule::CreateJobQueue(); // what the end of engine initialisation does
    }
    void TearDown() override
    {
        WebRequestModule::Shutdown();
        EXPECT_EQ(0u, WebRequestModule::LiveRequestCount());
    }
};

TEST_F(WebRequestObject, CreationNeedsTheModule)
{
    WebRequestModule::Shutdown();
    CallbackArray& initialized = GetEngineCallbacks()[kCallbackInitGraphicsEnd];
    EXPECT_FALSE(initialized.ContainsTyped(&WebRequestModule::CreateJobQueue)) << "shut-down takes the queue's start back";
    EXPECT_EQ(nullptr, ZavelWebRequest::Create());
    WebRequestModule::Initialize();
    // The queue itself starts when engine initialisation ends.
    EXPECT_TRUE(initialized.ContainsTyped(&WebRequestModule::CreateJobQueue));
    WebRequestModule::CreateJobQueue();
    ZavelWebRequest* request = ZavelWebRequest::Create();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(kWebRequestNew, request->GetState());
    EXPECT_EQ(0, request->GetMethod());
    EXPECT_EQ(-1, request->GetResponseCode());
    EXPECT_FLOAT_EQ(0.0f, request->GetProgress());
    EXPECT_EQ(1u, WebRequestModule::LiveRequestCount());
    request->Release();
    EXPECT_EQ(0u, WebRequestModule::LiveRequestCount());
}

TEST_F(WebRequestObject, HandlersAreRetainedAndReleased)
{
    ZavelWebRequest* request = ZavelWebRequest::Create();
    UploadHandlerRaw* upload = new UploadHandlerRaw("x", 1);
    UploadHandlerRaw* other = new UploadHandlerRaw("y", 1);
    ASSERT_EQ(0, request->SetUploadHandler(upload));
    EXPECT_EQ(2, upload->GetReferenceCount());
    ASSERT_EQ(0, request->SetUploadHandler(other));
    EXPECT_EQ(1, upload->GetReferenceCount());
    EXPECT_EQ(2, other->GetReferenceCount());
    ASSERT_EQ(0, request->SetUploadHandler(nullptr));
    EXPECT_EQ(1, other->GetReferenceCount());
    ASSERT_EQ(0, request->SetUploadHandler(upload));
    request->Release(); // the request's reference goes with it
    EXPECT_EQ(1, upload->GetReferenceCount());
    upload->Release();
    other->Release();
}

}
