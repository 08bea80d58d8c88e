// Scripts' web requests end to end: the managed request, its handlers and the engine's transfer
// over the shell's connection against a loopback server, and a coroutine waiting on a request.
#include <chrono>
#include <functional>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Managed/ZavelEngine/Diagnostics/WebForms.h"
#include "Managed/ZavelEngine/Networking/WWW.h"
#include "Managed/ZavelEngine/Networking/WWWForms.h"
#include "Managed/ZavelEngine/Networking/WebRequest.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "TestSupport/Network/LocalHttpServer.h"

using namespace Vantix;
namespace Net = ZavelEngine::Experimental::Networking;

namespace Courier
{
// A script that sends a request and notes when its coroutine comes back.
struct Fetcher : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Fetcher);
    VANTIX_FIELD(Ref<Net::ZavelWebRequest>, request);
    VANTIX_FIELD(int32_t, resumedDone) = -1;
    VANTIX_FIELD(Ref<System::String>, body);
    Ref<Iterator> Fetch()
    {
        co_yield request->Begin();
        resumedDone = request->get_isDone() ? 1 : 0;
        body = request->get_downloadHandler()->get_text();
    }
};
// A script that yields a download and reads it when it comes back.
struct Downloader : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Downloader);
    VANTIX_FIELD(Ref<ZavelEngine::WWW>, download);
    VANTIX_FIELD(int32_t, resumedDone) = -1;
    VANTIX_FIELD(int32_t, width) = 0;
    Ref<Iterator> Fetch()
    {
        co_yield download;
        resumedDone = download->get_isDone() ? 1 : 0;
        width = download->get_texture()->get_width();
    }
};
} // namespace Courier
VANTIX_DEFINE(Courier::Fetcher, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Courier", "Fetcher", kTypePublic) {}
VANTIX_DEFINE(Courier::Downloader, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Courier", "Downloader", kTypePublic) {}

namespace
{
template<class F> std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return std::string(e.Object()->klass->name) + ": " + e.Message();
    }
    return "nothing";
}

bool WaitUntil(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A 2x2 RGBA picture, written by hand from the format's tables (chunk lengths, types, CRCs and a
// stored zlib stream): top row red, green; bottom row blue, half-transparent white.
std::string SmallPng()
{
    static const unsigned char kBytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x13, 0x49,
        0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x0C, 0x81, 0x34, 0x08, 0x34, 0x00, 0x00, 0x49,
        0x49, 0x09, 0x78, 0x28, 0xA0, 0xDB, 0x77, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(kBytes), sizeof(kBytes));
}

// Answers every request with its method, body and content type, so the test sees what went out.
void Echo(const HttpTestRequest& request, HttpTestExchange& exchange)
{
    const std::string* type = request.Header("Content-Type");
    const std::string* custom = request.Header("X-Fare");
    if (request.target == "/latin")
    {
        exchange.Respond(200, "OK", {{"Content-Type", "text/plain; Charset=\"ISO-8859-1\"; format=flowed"}}, "caf\xE9");
        return;
    }
    if (request.target == "/utf16")
    {
        // "cab" as UTF-16 big-endian with its byte-order mark, under a name that says little-endian
        exchange.Respond(200, "OK", {{"Content-Type", "text/plain; charset=utf-16"}}, std::string("\xFE\xFF\0c\0a\0b", 8));
        return;
    }
    if (request.target == "/unknown-charset")
    {
        exchange.Respond(200, "OK", {{"Content-Type", "text/plain; charset=x-taxi-meter"}}, "caf\xC3\xA9");
        return;
    }
    if (request.target == "/picture" || request.target == "/held-picture")
    {
        const std::string png = SmallPng();
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(png.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        if (request.target == "/picture")
            exchange.Send(head + png);
        else if (exchange.Send(head + png.substr(0, 20)) && exchange.Hold())
            exchange.Send(png.substr(20));
        return;
    }
    exchange.Respond(request.target == "/missing" ? 404 : 200, "OK", {{"Content-Type", "text/plain; charset=utf-8"}},
                     request.method + " " + request.target + " [" + request.body + "] " + (type ? *type : "-") + " " +
                         (custom ? *custom : "-"));
}
} // namespace

class NetworkingWebRequestTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        // Downloaded pictures go to the device: a recording one stands in.
        SetGfxDevice(&Device());
        RegisterManagedClass<Courier::Fetcher>();
        RegisterManagedClass<Courier::Downloader>();
        WebShellConnectionOps ops;
        ops.create = &WWWConnectionCreate;
        ops.start = &WWWConnectionStart;
        ops.wait = &WWWConnectionWait;
        ops.isDone = &WWWConnectionIsDone;
        ops.abort = &WWWConnectionAbort;
        ops.destroy = &WWWConnectionDestroy;
        WebRequestModule::ConnectShell(ops, &SetWWWTransportCallbacks);
        WebRequestModule::Initialize();
        WebRequestModule::CreateJobQueue(); // what the end of engine initialisation does
    }
    void TearDown() override
    {
        WebRequestModule::RunMainThreadCompletions();
        WebRequestModule::Shutdown();
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        // A cached download made the process's caching manager, whose index thread it joins.
        DestroyCachingManager();
        CoreApiFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    // Lives as long as the process: textures the collector frees later may still release on it.
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    bool Run(const Ref<Net::ZavelWebRequest>& request)
    {
        request->Begin();
        return WaitUntil([&] { return request->get_isDone(); });
    }
    LocalHttpServer m_Server{&Echo};
};

TEST_F(NetworkingWebRequestTests, GetAndPostReachTheServer)
{
    Ref<Net::ZavelWebRequest> get = Net::ZavelWebRequest::CreateGet(Str(m_Server.Url("/fares?zone=2").c_str()));
    get->SetRequestHeader(Str("X-Fare"), Str("night"));
    EXPECT_EQ(get->get_responseCode(), -1);
    ASSERT_TRUE(Run(get));
    EXPECT_FALSE(get->get_isError());
    EXPECT_EQ(get->get_responseCode(), 200);
    EXPECT_EQ(get->get_downloadHandler()->get_text()->ToUTF8(), "GET /fares?zone=2 [] - night");

    auto form = New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
    form->Set(Str("driver"), Str("Ann Lee"));
    form->Set(Str("fare"), Str("12&up"));
    Ref<Net::ZavelWebRequest> post = Net::ZavelWebRequest::CreatePostForm(Str(m_Server.Url("/rides").c_str()), form);
    ASSERT_TRUE(Run(post));
    EXPECT_EQ(post->get_downloadHandler()->get_text()->ToUTF8(),
              "POST /rides [driver=Ann%20Lee&fare=12%26up] application/x-www-form-urlencoded -");

    // A raw body with a custom verb, and a 404 that still delivers its body.
    Ref<Net::ZavelWebRequest> patch = New<Net::ZavelWebRequest>(Str(m_Server.Url("/missing").c_str()), Str("patch"));
    auto bytes = System::Array<uint8_t>::New(3);
    bytes->Data()[0] = 'a', bytes->Data()[1] = 'b', bytes->Data()[2] = 'c';
    Ref<Net::UploadHandler> raw = New<Net::UploadHandlerRaw>(bytes);
    raw->set_contentType(Str("application/octet-stream"));
    patch->set_uploadHandler(raw);
    patch->set_downloadHandler(New<Net::DownloadHandlerBuffer>());
    ASSERT_TRUE(Run(patch));
    EXPECT_EQ(patch->get_responseCode(), 404);
    EXPECT_FALSE(patch->get_isError());
    EXPECT_EQ(patch->get_downloadHandler()->get_text()->ToUTF8(), "PATCH /missing [abc] application/octet-stream -");

    // Disposing a request disposes the handlers it owns; the request is gone too.
    Ref<Net::DownloadHandler> buffer = post->get_downloadHandler();
    post->Dispose();
    EXPECT_EQ(Raised([&] { buffer->get_text(); }), "NullReferenceException: DownloadHandler has already been destroyed");
    EXPECT_EQ(Raised([&] { post->get_isDone(); }), "NullReferenceException: ZavelWebRequest has already been destroyed");
    get->Dispose();
    patch->Dispose();
}

TEST_F(NetworkingWebRequestTests, RefusalsBeforeAndAfterSending)
{
    Ref<Net::ZavelWebRequest> request = Net::ZavelWebRequest::CreateGet(Str(m_Server.Url("/").c_str()));
    struct Case
    {
        const char* name;
        const char* value;
        const char* raised;
    };
    const Case cases[] = {
        {"", "x", "ArgumentException"},
        {"X-Fare", "", "ArgumentException"},
        {"Content-Length", "3", "ArgumentException"},
        {"Sec-Token", "3", "ArgumentException"},
        {"X-Fare", "a\nb", "ArgumentException"},
        {"X-Fare", "caf\xC3\xA9", "InvalidOperationException"}, // passes here, refused by the engine
    };
    for (const Case& c : cases)
        EXPECT_EQ(Raised([&] { request->SetRequestHeader(Str(c.name), Str(c.value)); }).rfind(c.raised, 0), 0u) << c.name << " " << c.value;
    EXPECT_EQ(Raised([&] { request->set_method(Str("")); }).rfind("ArgumentException", 0), 0u);
    EXPECT_EQ(Raised([&] { New<Net::UploadHandlerRaw>(System::Array<uint8_t>::New(0)); }),
              "ArgumentException: Cannot create a data handler without payload data");

    ASSERT_TRUE(Run(request));
    EXPECT_EQ(Raised([&] { request->Begin(); }),
              "InvalidOperationException: ZavelWebRequest has already been sent; cannot begin sending the request again");
    EXPECT_EQ(Raised([&] { request->set_url(Str("http://127.0.0.1/")); }),
              "InvalidOperationException: ZavelWebRequest has already been sent and its URL cannot be altered");
    EXPECT_EQ(Raised([&] { request->set_downloadHandler(nullptr); }),
              "InvalidOperationException: ZavelWebRequest has already been sent; cannot modify the download handler");
    request->Dispose();
    // Its owned handler went with it: a second Dispose reaches a destroyed request.
    EXPECT_EQ(Raised([&] { request->Dispose(); }), "NullReferenceException: ZavelWebRequest has already been destroyed");
}

TEST_F(NetworkingWebRequestTests, UrlsAreMadeAbsolute)
{
    struct Case
    {
        const char* given;
        const char* sent;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/a b", "http://127.0.0.1:8080/a%20b"},
        {"/rides", "http://localhost/rides"},
        {"//example.test/x", "http://example.test/x"},
        {"fares.example.test/today", "http://fares.example.test/today"},
        {"fares.example.test:81", "http://fares.example.test:81/"},
        {"today", "http://localhost/today"},
        {"today.", "http://localhost/today."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Net::ZavelWebRequest::NormalizeUrl(c.given), c.sent) << c.given;
}

TEST_F(NetworkingWebRequestTests, CoroutineResumesOnceTheRequestIsDone)
{
    Ref<Courier::Fetcher> fetcher = Add<Courier::Fetcher>(MakeGameObject("Fetcher"));
    fetcher->request = Net::ZavelWebRequest::CreateGet(Str(m_Server.Url("/meter").c_str()));
    fetcher->StartCoroutine(fetcher->Fetch());
    EXPECT_EQ(fetcher->resumedDone, -1); // waiting on the send
    ASSERT_TRUE(WaitUntil([&] { return fetcher->request->get_isDone(); }));
    EXPECT_EQ(fetcher->resumedDone, -1); // not before the main thread's web-request step
    WebRequestModule::RunMainThreadCompletions();
    // A request that finished before the script yielded it (a fast local server) resumes the
    // script at the next frame instead.
    if (fetcher->resumedDone == -1)
        Frame(0.02f);
    EXPECT_EQ(fetcher->resumedDone, 1);
    ASSERT_NE(fetcher->body.Get(), nullptr);
    EXPECT_EQ(fetcher->body->ToUTF8(), "GET /meter [] - -");
    fetcher->request->Dispose();
}

TEST_F(NetworkingWebRequestTests, CoroutineYieldingADownloadResumesWhenItIsDone)
{
    Ref<Courier::Downloader> waiting = Add<Courier::Downloader>(MakeGameObject("Waiting"));
    waiting->download = New<ZavelEngine::WWW>(Str(m_Server.Url("/held-picture").c_str()));
    waiting->StartCoroutine(waiting->Fetch());
    ASSERT_TRUE(m_Server.WaitForRequests(1, 20));
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(waiting->resumedDone, -1); // the server still holds the rest of the picture

    // A stopped coroutine's wait goes with it: it neither resumes nor keeps the download.
    Ref<Courier::Downloader> stopped = Add<Courier::Downloader>(MakeGameObject("Stopped"));
    stopped->download = waiting->download;
    stopped->StartCoroutine(stopped->Fetch());
    stopped->StopAllCoroutines();

    m_Server.Release();
    ASSERT_TRUE(WaitUntil([&] { return waiting->download->get_isDone(); }));
    Frame();
    EXPECT_EQ(waiting->resumedDone, 1);
    EXPECT_EQ(waiting->width, 2);
    EXPECT_EQ(stopped->resumedDone, -1);
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
    waiting->download->Dispose();

    // A disposed download ends the coroutine without resuming it.
    Ref<Courier::Downloader> disposed = Add<Courier::Downloader>(MakeGameObject("Disposed"));
    disposed->download = New<ZavelEngine::WWW>(Str(m_Server.Url("/picture").c_str()));
    disposed->download->Dispose();
    disposed->StartCoroutine(disposed->Fetch());
    Frame();
    EXPECT_EQ(disposed->resumedDone, -1);
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
}

TEST_F(NetworkingWebRequestTests, WWWDownloadsAndDecodes)
{
    auto headers = New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
    headers->Set(Str("X-Fare"), Str("day"));
    auto body = System::Array<uint8_t>::New(2);
    body->Data()[0] = 'o', body->Data()[1] = 'k';
    Ref<ZavelEngine::WWW> post = New<ZavelEngine::WWW>(Str(m_Server.Url("/www").c_str()), body, headers);
    Ref<ZavelEngine::WWW> latin = New<ZavelEngine::WWW>(Str(m_Server.Url("/latin").c_str()));
    ASSERT_TRUE(WaitUntil([&] { return post->get_isDone() && latin->get_isDone(); }));
    EXPECT_EQ(post->get_error().Get(), nullptr);
    EXPECT_EQ(post->get_text()->ToUTF8(), "POST /www [ok] application/x-www-form-urlencoded day");
    EXPECT_EQ(latin->get_bytes()->maxLength, 4);
    EXPECT_EQ(latin->get_text()->ToUTF8(), "caf\xC3\xA9"); // the charset the server named
    StringRef type;
    ASSERT_TRUE(latin->get_responseHeaders()->TryGetValue(Str("CONTENT-TYPE"), type));
    EXPECT_EQ(type->ToUTF8(), "text/plain; Charset=\"ISO-8859-1\"; format=flowed");

    // The named encoding decodes; a name the class library does not know is said and read as UTF-8.
    Ref<ZavelEngine::WWW> wide = New<ZavelEngine::WWW>(Str(m_Server.Url("/utf16").c_str()));
    Ref<ZavelEngine::WWW> unknown = New<ZavelEngine::WWW>(Str(m_Server.Url("/unknown-charset").c_str()));
    ASSERT_TRUE(WaitUntil([&] { return wide->get_isDone() && unknown->get_isDone(); }));
    EXPECT_EQ(wide->get_text()->ToUTF8(), "cab");
    EXPECT_EQ(unknown->get_text()->ToUTF8(), "caf\xC3\xA9");
    EXPECT_EQ(m_Log.Count("x-taxi-meter"), 1);
    wide->Dispose();
    unknown->Dispose();

    post->Dispose();
    post->Dispose(); // a second time does nothing
    EXPECT_EQ(Raised([&] { post->get_bytes(); }), "NullReferenceException: WWW class has already been disposed.");
    latin->Dispose();

    // A download through the cache gives its data only as a bundle.
    Ref<ZavelEngine::WWW> cached = ZavelEngine::WWW::CreateCached(Str(m_Server.Url("/bundle").c_str()), 1);
    EXPECT_EQ(cached->get_bytes().Get(), nullptr);
    EXPECT_EQ(cached->get_texture().Get(), nullptr);
    EXPECT_EQ(m_Log.Count("can only be accessed using the assetBundle property"), 2);
    cached->Dispose();
}

TEST_F(NetworkingWebRequestTests, WWWTextureDecodesTheDownloadedPicture)
{
    Ref<ZavelEngine::WWW> held = New<ZavelEngine::WWW>(Str(m_Server.Url("/held-picture").c_str()));
    ASSERT_TRUE(m_Server.WaitForRequests(1, 20));
    // Before the data is complete the texture holds the loader's 8x8 placeholder, not a part
    // of the picture.
    Ref<ZavelEngine::Texture2D> early = held->get_texture();
    ASSERT_NE(early.Get(), nullptr);
    EXPECT_EQ(early->get_width(), 8);
    // Unfinished and without an error: no partial bytes, and no text or headers yet.
    EXPECT_EQ(held->get_bytes()->maxLength, 0);
    EXPECT_EQ(Raised([&] { held->get_text(); }).rfind("ZavelException", 0), 0u);
    EXPECT_EQ(Raised([&] { held->get_responseHeaders(); }).rfind("ZavelException", 0), 0u);
    m_Server.Release();
    ASSERT_TRUE(WaitUntil([&] { return held->get_isDone(); }));

    Ref<ZavelEngine::Texture2D> picture = held->get_texture();
    ASSERT_NE(picture.Get(), nullptr);
    EXPECT_NE(picture.Get(), early.Get()); // each read makes a new texture
    EXPECT_EQ(picture->get_width(), 2);
    EXPECT_EQ(picture->get_height(), 2);
    // Both the placeholder and the picture are on the device without an Apply.
    for (Ref<ZavelEngine::Texture2D> t : {early, picture})
    {
        auto* native = dynamic_cast<Texture2D*>(Scripting::GetCachedPtrFromWrapper(reinterpret_cast<ScriptingObjectPtr>(t.Get())));
        ASSERT_NE(native, nullptr);
        EXPECT_TRUE(native->IsUploaded()) << native->GetDataWidth();
    }
    struct Case
    {
        int x, y;
        ZavelEngine::Color expected;
    };
    const Case cases[] = {// rows count from the bottom
                          {0, 1, {1, 0, 0, 1}},
                          {1, 1, {0, 1, 0, 1}},
                          {0, 0, {0, 0, 1, 1}},
                          {1, 0, {1, 1, 1, 128 / 255.0f}}};
    for (const Case& c : cases)
    {
        const ZavelEngine::Color got = picture->GetPixel(c.x, c.y);
        EXPECT_NEAR(got.r, c.expected.r, 0.01f) << c.x << "," << c.y;
        EXPECT_NEAR(got.g, c.expected.g, 0.01f) << c.x << "," << c.y;
        EXPECT_NEAR(got.b, c.expected.b, 0.01f) << c.x << "," << c.y;
        EXPECT_NEAR(got.a, c.expected.a, 0.01f) << c.x << "," << c.y;
    }

    // A non-readable read keeps its pixels from scripts.
    Ref<ZavelEngine::Texture2D> sealed = held->get_textureNonReadable();
    ASSERT_NE(sealed.Get(), nullptr);
    EXPECT_EQ(sealed->get_width(), 2);
    const int refusals = m_Log.Count("is not readable");
    sealed->GetPixel(0, 0);
    EXPECT_EQ(m_Log.Count("is not readable"), refusals + 1);

    // Bytes that are no picture give the placeholder too.
    Ref<ZavelEngine::WWW> text = New<ZavelEngine::WWW>(Str(m_Server.Url("/text").c_str()));
    ASSERT_TRUE(WaitUntil([&] { return text->get_isDone(); }));
    EXPECT_EQ(text->get_texture()->get_width(), 8);

    held->Dispose();
    EXPECT_EQ(Raised([&] { held->get_texture(); }), "NullReferenceException: WWW class has already been disposed.");
    text->Dispose();
}

TEST_F(NetworkingWebRequestTests, WWWTextHelpers)
{
    auto parsed = ZavelEngine::WWW::ParseHeaderText(Str("HTTP/1.1 200 OK\r\ncontent-type: a\r\nno separator\r\nContent-Type: b\r\nX-Empty: \r\n"));
    StringRef value;
    ASSERT_TRUE(parsed->TryGetValue(Str("STATUS"), value));
    EXPECT_EQ(value->ToUTF8(), "HTTP/1.1 200 OK");
    ASSERT_TRUE(parsed->TryGetValue(Str("CONTENT-TYPE"), value));
    EXPECT_EQ(value->ToUTF8(), "b"); // the later line wins, names compare upper-cased
    EXPECT_EQ(parsed->Count(), 3);

    EXPECT_EQ(ZavelEngine::WWW::PercentEscape(Str("a b&c=caf\xC3\xA9"))->ToUTF8(), "a+b%26c%3Dcaf%C3%A9");
    EXPECT_EQ(ZavelEngine::WWW::PercentEscape(nullptr).Get(), nullptr);

    struct Case
    {
        const char* contentType;
        const char* charset;
    };
    const Case cases[] = {
        {"text/html; charset=utf-8", "utf-8"},
        {"text/html; CHARSET = \"koi8-r\" ", "koi8-r"},
        {"text/html; charset='utf-16'; q=1", "utf-16"}, // quoted and followed by another parameter
        {"text/html; charset=latin1; q=1", "latin1"},
        {"text/html", ""},
        {"text/html; charset", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZavelEngine::WWW::CharsetOf(c.contentType), c.charset) << c.contentType;
}

TEST_F(NetworkingWebRequestTests, HandlersAndRequestsOutliveEachOther)
{
    // A handler the request does not own stays usable after the request is disposed.
    Ref<Net::DownloadHandler> kept = New<Net::DownloadHandlerBuffer>();
    Ref<Net::ZavelWebRequest> first = New<Net::ZavelWebRequest>(Str(m_Server.Url("/kept").c_str()), Str("GET"), kept, nullptr);
    first->set_ownsDownloadHandler(false);
    ASSERT_TRUE(Run(first));
    first->Dispose();
    EXPECT_EQ(kept->get_text()->ToUTF8(), "GET /kept [] - -");
    EXPECT_EQ(kept->get_data()->maxLength, 16);

    // A handler disposed by the script while a request holds it: the transfer still fills the
    // engine's buffer, the script's getter reports the handler gone.
    Ref<Net::ZavelWebRequest> second = Net::ZavelWebRequest::CreateGet(Str(m_Server.Url("/gone").c_str()));
    second->get_downloadHandler()->Dispose();
    ASSERT_TRUE(Run(second));
    EXPECT_EQ(second->get_responseCode(), 200);
    EXPECT_EQ(Raised([&] { second->get_downloadHandler(); }), "NullReferenceException: DownloadHandler has already been destroyed");
    second->set_ownsDownloadHandler(false);
    second->Dispose();
    kept->Dispose();
}

TEST_F(NetworkingWebRequestTests, WWWPostsFormsAndNamesCannotBreakTheirQuotes)
{
    Ref<ZavelEngine::WebForm> plain = New<ZavelEngine::WebForm>();
    plain->AddField(Str("driver"), Str("Ann Lee"));
    plain->AddField(Str("fare"), Str("12&up"));
    Ref<ZavelEngine::WWW> posted = New<ZavelEngine::WWW>(Str(m_Server.Url("/form").c_str()), plain);

    Ref<ZavelEngine::WebForm> files = New<ZavelEngine::WebForm>();
    files->AddField(Str("caf\xC3\xA9"), Str("v"));
    auto bytes = System::Array<uint8_t>::New(2);
    bytes->Data()[0] = 'o', bytes->Data()[1] = 'k';
    files->AddBinaryData(Str("up\"\r\nX-Injected: 1"), bytes, Str("a\".txt"), nullptr);
    Ref<ZavelEngine::WWW> multipart = New<ZavelEngine::WWW>(Str(m_Server.Url("/files").c_str()), files);
    ASSERT_TRUE(WaitUntil([&] { return posted->get_isDone() && multipart->get_isDone(); }));
    EXPECT_EQ(posted->get_text()->ToUTF8(), "POST /form [driver=Ann+Lee&fare=12%26up] application/x-www-form-urlencoded -");

    const std::string boundary(reinterpret_cast<const char*>(files->boundary->Data()), files->boundary->Length());
    const std::string expectedBody = "\r\n--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n" +
                                     "Content-disposition: form-data; name=\"=?utf-8?Q?caf=C3=A9?=\"\r\n\r\nv" + "\r\n--" + boundary +
                                     "\r\nContent-Type: application/octet-stream\r\n" +
                                     "Content-disposition: form-data; name=\"=?utf-8?Q?up=22=0D=0AX=2DInjected=3A_1?=\"; "
                                     "filename=\"=?utf-8?Q?a=22=2Etxt?=\"\r\n\r\nok\r\n--" +
                                     boundary + "--\r\n";
    EXPECT_EQ(multipart->get_text()->ToUTF8(),
              "POST /files [" + expectedBody + "] multipart/form-data; boundary=\"" + boundary + "\" -");
    posted->Dispose();
    multipart->Dispose();

    EXPECT_EQ(ZavelEngine::WWW::PercentEscape(Str("caf\xC3\xA9 x"), ZavelEngine::TextEncoding::ASCII())->ToUTF8(), "caf%3F+x");
    EXPECT_EQ(ZavelEngine::WWW::PercentEscape(Str("a "), ZavelEngine::TextEncoding::Unicode())->ToUTF8(), "a%00+%00");
    EXPECT_EQ(ZavelEngine::WWW::PercentEscape(Str("a"), nullptr).Get(), nullptr);
    EXPECT_EQ(ZavelEngine::WWW::PercentEscape(Str(""), ZavelEngine::TextEncoding::UTF8())->ToUTF8(), "");
}
