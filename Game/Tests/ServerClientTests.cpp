// The game server client against a loopback server: records from 200 answers, failures for other
// statuses, bodies that do not convert and refused connections, network failures retried with
// the growing delay up to the cap, form posts with the version header, and refused form fields.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Game/Common/Singleton.h"
#include "Game/GameRegistration.h"
#include "Game/Server/ServerClient.h"
#include "Game/Server/ServerRequestRules.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "TestSupport/Network/LocalHttpServer.h"
#include "Platform/Vantix/VantixRoot.h"

namespace ServerTest
{
// The record the exchanges convert their JSON into. The keys Answer writes are these field names,
// so renaming a field means changing the bodies there as well.
struct Profile : System::Object
{
    VANTIX_OBJECT(Profile);
    VANTIX_FIELD(Vantix::StringRef, name);
    VANTIX_FIELD(int32_t, trips) = 0;
};
} // namespace ServerTest
VANTIX_DEFINE(ServerTest::Profile, System::Object, "Assembly-CSharp.dll", "ServerTest", "Profile", Vantix::kTypePublic) {}

using namespace Game;
using ServerTest::Profile;
using Vantix::Ref;
using Vantix::Str;

namespace
{
// SetUp installs this as the internal call behind Application::get_version, so the version header
// carries a known value. Answer echoes it, which is why the expected records end in "v42".
ScriptingStringPtr TestVersion()
{
    return Scripting::NewString("42");
}

// What one exchange's callback heard.
// gc-visible: only ever a local of a test
struct Outcome
{
    // Counted rather than flagged: 0 means the exchange is still running, and a value above 1
    // would show a callback that ran twice.
    int calls = 0;
    bool success = false;
    Ref<System::Object> record;
};

// A port nothing listens on.
int ClosedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port field makes bind pick a free port. As listen is never called and the socket
    // is closed before returning, a connection to that port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // getsockname reads back the port that bind picked; it arrives in network byte order, hence
    // the ntohs on return.
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}
} // namespace

// Runs a ServerClient against a loopback server in the same process. A test starts an exchange
// with Into as its callback, the server's thread answers through Answer, and RunUntil pumps
// completions and frames on the test's thread until the outcome is filled. m_Seen is shared by
// both threads and therefore guarded by m_Mutex.
class ServerClientTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        Vantix::RegisterManagedClass<Profile>();
        Vantix::AddInternalCall("ZavelEngine.Application::get_version", reinterpret_cast<const void*>(&TestVersion));
        // The web request module reaches the connection code through this table of functions, so
        // it is connected before Initialize and before the client makes its first request.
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
        m_Client = Vantix::New<ServerClient>();
    }
    void TearDown() override
    {
        // Completions still queued are delivered while the client exists. Shutdown follows, and
        // the workers are waited for before the client and the engine fixture go away.
        WebRequestModule::RunMainThreadCompletions();
        WebRequestModule::Shutdown();
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        m_Client = nullptr;
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }

    // Answers by path; "/flaky" closes the first two connections without a word.
    void Answer(const HttpTestRequest& request, HttpTestExchange& exchange)
    {
        int seen;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Counts from 1 for each path. The number is copied to a local so that the lock is not
            // held while an answer is written, which for "/slow" includes sleeping.
            seen = ++m_Seen[request.target];
        }
        const std::string* version = request.Header(ServerClient::kVersionHeader);
        // For "/flaky" the first two requests match no branch and fall through to the end, where
        // the connection closes unanswered. The third has seen == 3 and gets the record, with
        // trips 3.
        if (request.target == "/profile" || (request.target == "/flaky" && seen > 2))
            exchange.Respond(200, "OK", {{"Content-Type", "application/json"}}, "{\"name\":\"Ann\",\"trips\":" + std::to_string(seen) + "}");
        else if (request.target == "/form")
            exchange.Respond(200, "OK", {}, "{\"name\":\"" + request.body + " v" + (version ? *version : "-") + "\"}");
        else if (request.target == "/headers")
        {
            // The header values are echoed in the record's name with "-" for a missing one, so a
            // test can tell from the record alone what was sent.
            const std::string* a = request.Header("X-A");
            const std::string* b = request.Header("X-B");
            exchange.Respond(200, "OK", {}, "{\"name\":\"" + (a ? *a : "-") + "/" + (b ? *b : "-") + " v" + (version ? *version : "-") + "\"}");
        }
        else if (request.target == "/created")
            exchange.Respond(201, "Created", {}, "{\"name\":\"Ann\"}");
        else if (request.target == "/broken")
            exchange.Respond(500, "Server Error", {}, "oops");
        else if (request.target == "/text")
            exchange.Respond(200, "OK", {}, "not json");
        else if (request.target == "/slow")
        {
            // The body trickles in over a few frames: still one answer, never a retry.
            const std::string body = "{\"name\":\"Slow Ann\"}";
            // Content-Length announces the whole 19 bytes before any of them is sent, so the
            // client knows that the first piece is not the end of the body.
            if (!exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"))
                return;
            // Steps of 4 through 19 bytes give five pieces, the last of 3 bytes, spread over about
            // 100 ms. A failed Send ends the exchange early.
            for (size_t i = 0; i < body.size(); i += 4)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (!exchange.Send(body.substr(i, 4)))
                    return;
            }
        }
        // anything else: closed without an answer
    }

    // The callback keeps the bare pointer, so the Outcome must stay alive until the exchange has
    // finished. Calls add up while success and record hold the latest answer.
    ServerResponseCallbackRef Into(Outcome* out)
    {
        return ServerResponseCallback::From([out](bool success, Ref<System::Object> record) {
            ++out->calls;
            out->success = success;
            out->record = record;
        });
    }
    // Runs frames (`dt` seconds of game time each) until the outcome is heard.
    bool RunUntil(const Outcome& out, float dt = 0.05f)
    {
        // The deadline is wall-clock time, not game time: a callback that never comes makes the
        // test fail after 60 seconds instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (out.calls == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Finished requests are handed over on this thread before the frame runs, so the frame
            // can act on them. The short sleep afterwards leaves time for the network threads.
            WebRequestModule::RunMainThreadCompletions();
            Frame(dt);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The cast is unchecked, so this is for outcomes whose record is a Profile or null. A null
    // record or name gives "", which is what the failing cases expect.
    std::string Name(const Outcome& out)
    {
        auto* p = reinterpret_cast<Profile*>(out.record.Get());
        return p != nullptr && p->name.Get() != nullptr ? p->name->ToUTF8() : "";
    }
    // Indexing the map adds a path nobody asked for with the count 0, so this also works for paths
    // without requests.
    int Seen(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Seen[path];
    }

    // The mutex and the counts are declared before the server because members are destroyed in
    // reverse order: the server, whose handler uses both, goes first.
    std::mutex m_Mutex;
    std::map<std::string, int> m_Seen;
    LocalHttpServer m_Server{[this](const HttpTestRequest& r, HttpTestExchange& e) { Answer(r, e); }};
    Vantix::Root<ServerClient> m_Client;
};

// Each case runs one exchange to its end before the next starts, so the pending count and the
// number of runners can be compared with exact values.
TEST_F(ServerClientTest, AnswersBecomeRecordsOrFailures)
{
    struct Case
    {
        std::string url;
        // Set for "/created" and "/broken" so that a wrong retry would show in the Seen counts
        // below. The refused connection leaves it off and therefore fails on its first attempt.
        bool retry;
        bool success;
        const char* name;
    };
    const Case cases[] = {
        {m_Server.Url("/profile"), true, true, "Ann"},
        {m_Server.Url("/created"), true, false, ""},   // only 200 is success
        {m_Server.Url("/broken"), true, false, ""},    // an HTTP answer is never retried
        {m_Server.Url("/text"), false, false, ""},     // does not convert: logged
        {m_Server.Url("/slow"), true, true, "Slow Ann"}, // a body arriving in pieces
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", false, false, ""},
    };
    for (const Case& c : cases)
    {
        Outcome out;
        m_Client->Get<Profile>(Str(c.url.c_str()), Into(&out), c.retry);
        // No frame has run since Get, so the exchange must still be pending here even if the
        // server has already answered.
        EXPECT_EQ(m_Client->PendingCount(), 1);
        // Each exchange runs on a runner of its own, on an object with the default name.
        Vantix::ArrayRef<Ref<ServerRequestRunner>> runners = ZavelEngine::Object::FindObjectsOfType<ServerRequestRunner>();
        // Needs the previous case's host object to be gone, which the Frame at the end of the loop
        // takes care of.
        ASSERT_EQ(runners->Length(), 1);
        EXPECT_EQ((*runners)[0]->get_gameObject()->get_name()->ToUTF8(), "New Game Object");
        ASSERT_TRUE(RunUntil(out)) << c.url;
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.success, c.success) << c.url;
        EXPECT_EQ(Name(out), c.name) << c.url;
        Frame(); // the host object goes at the end of the frame
        EXPECT_EQ(m_Client->PendingCount(), 0) << c.url;
    }
    EXPECT_EQ(Seen("/broken"), 1);
    EXPECT_EQ(Seen("/created"), 1);
    EXPECT_EQ(Seen("/slow"), 1);
    // The callback hears no more than a failure for "/text"; the conversion error itself shows up
    // in the log.
    EXPECT_GE(m_Log.Count("JsonReaderException"), 1);
}

TEST_F(ServerClientTest, NetworkFailuresAreRetriedWithTheDelayUpToTheCap)
{
    Outcome flaky;
    m_Client->Get<Profile>(Str(m_Server.Url("/flaky").c_str()), Into(&flaky), true);
    ASSERT_TRUE(RunUntil(flaky));
    EXPECT_TRUE(flaky.success);
    EXPECT_EQ(Seen("/flaky"), 3);
    // Game time passes in steps of 0.05, so 0.1 and 0.2 seconds take at least six frames. The
    // small tolerance covers the rounding of the summed steps.
    EXPECT_GE(m_Time, 0.1 + 0.2 - 1e-6); // the waits before the second and third attempts

    // A server that never answers: the attempts stop at the cap, then the callback hears.
    Outcome silent;
    m_Client->Get<Profile>(Str(m_Server.Url("/silent").c_str()), Into(&silent), true);
    // Ten times the usual frame length, so the growing delays pass in fewer frames: a wait of 10
    // seconds takes 20 frames instead of 200.
    ASSERT_TRUE(RunUntil(silent, 0.5f));
    EXPECT_FALSE(silent.success);
    EXPECT_EQ(Seen("/silent"), ServerRequestRules::kMaxAttempts);
}

TEST_F(ServerClientTest, FormPostsCarryTheVersionAndBadFieldsAreRefused)
{
    // Builds the managed array that Post takes: keys and values in turn, so {"id", "a b&c",
    // "fare", "12"} is two pairs.
    auto fields = [](std::initializer_list<const char*> texts) {
        auto a = System::Array<Vantix::StringRef>::New(static_cast<int32_t>(texts.size()));
        int32_t i = 0;
        for (const char* t : texts)
            (*a)[i++] = Str(t);
        return a;
    };
    Outcome out;
    m_Client->Post<Profile>(Str(m_Server.Url("/form").c_str()), Into(&out), false, fields({"id", "a b&c", "fare", "12"}));
    ASSERT_TRUE(RunUntil(out));
    ASSERT_TRUE(out.success);
    // The server returns the body as it arrived. The space became %20 and the ampersand %26, so
    // the value cannot be read as the start of another pair.
    EXPECT_EQ(Name(out), "id=a%20b%26c&fare=12 v42");

    // Five strings leave "c" without a value. The exception comes out of Post itself, not through
    // the callback.
    EXPECT_THROW(m_Client->Post<Profile>(Str(m_Server.Url("/form").c_str()), Into(&out), false, fields({"a", "1", "b", "2", "c"})),
                 Vantix::ManagedException);
    // The same key twice is refused even though the values differ.
    EXPECT_THROW(m_Client->Post<Profile>(Str(m_Server.Url("/form").c_str()), Into(&out), false, fields({"a", "1", "a", "2"})),
                 Vantix::ManagedException);
    EXPECT_EQ(m_Client->PendingCount(), 0); // nothing started
}

TEST_F(ServerClientTest, RequestsWithHeadersSendEveryPairAndRefuseBadArraysBeforeSending)
{
    auto texts = [](std::initializer_list<const char*> list) {
        auto a = System::Array<Vantix::StringRef>::New(static_cast<int32_t>(list.size()));
        int32_t i = 0;
        for (const char* t : list)
            (*a)[i++] = Str(t);
        return a;
    };
    Outcome out;
    // The record class is passed as an argument here, where Get and Post take it as a template
    // parameter.
    m_Client->CreateHeaders(Str(m_Server.Url("/headers").c_str()), Vantix::ClassOf<Profile>(), Into(&out), false,
                            texts({"X-A", "one", "X-B", "two words"}));
    ASSERT_TRUE(RunUntil(out));
    ASSERT_TRUE(out.success);
    EXPECT_EQ(Name(out), "one/two words v42") << "the pairs and the version header";

    // Each message is the part of the exception's text that tells the refusals apart: an odd
    // count, a repeated key, and a value whose line break would end the header and begin another.
    const struct
    {
        std::vector<const char*> headers;
        const char* message;
    } refused[] = {
        {{"X-A", "1", "X-B"}, "holds 3 strings"},
        {{"X-A", "1", "X-A", "2"}, "Key: X-A"},
        {{"X-A", "line\r\nX-Evil: 1"}, "forbidden characters"},
    };
    for (const auto& c : refused)
    {
        auto a = System::Array<Vantix::StringRef>::New(static_cast<int32_t>(c.headers.size()));
        for (size_t i = 0; i < c.headers.size(); ++i)
            (*a)[static_cast<int32_t>(i)] = Str(c.headers[i]);
        // A plain try block instead of EXPECT_THROW, because the text of the exception is checked
        // as well as its being thrown.
        try
        {
            m_Client->CreateHeaders(Str(m_Server.Url("/headers").c_str()), Vantix::ClassOf<Profile>(), Into(&out), false, a);
            ADD_FAILURE() << c.message << ": not refused";
        }
        catch (const Vantix::ManagedException& e)
        {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(m_Client->PendingCount(), 0) << "nothing started";
}
