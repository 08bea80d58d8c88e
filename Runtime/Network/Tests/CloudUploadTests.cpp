// The cloud data dispatcher against a loopback server: blocks posted as JSON with their headers,
// a block larger than one request sent in parts and its folder deleted, old and marked archive
// folders dropped unsent, a failed request sent again after its wait, and a delete-failure
// report whose paths stay inside their JSON strings.
#include <gtest/gtest.h>

#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Classes/Zavel/WWWConnection.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/Network/Cloud/CloudJobScheduler.h"
#include "Runtime/Network/Cloud/CloudServiceHandler.h"
#include "Runtime/Network/Cloud/DataDispatcher.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Network/Tests/NetworkTestClasses.h"
#include "TestSupport/Network/LocalHttpServer.h"

using namespace Cloud;
namespace fs = std::filesystem;

namespace
{
// Swallows console output while a test runs; SetUp installs it and TearDown removes it with null.
int Silence(int, const char*, va_list) { return 0; }
// The time in seconds that the dispatcher sees. It moves when a test changes it, so a wait of 300
// costs no real time. SetUp puts it back to 0, because one test leaves it at 1e9.
double g_Now = 0;

// Joins a producer and a dispatcher over one temporary archive folder, with one worker and a
// server on this machine. Tests put blocks in the folder by hand or queue events, then run frames
// with Pump and look at what the server received and what is left on disk.
class CloudUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetConsoleHook(&Silence);
        EnsureNetworkTestClasses(); // the handlers' manager is an engine object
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
        m_Dir = fs::temp_directory_path() / ("zavel_upload_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        g_Now = 0;
        // The worker has to run before blocks can be saved or scanned, since a scheduler that is
        // not started refuses jobs.
        ASSERT_TRUE(m_Scheduler.Start());
        m_Producer.Initialize(m_Dir.string(), &m_Scheduler);
        m_Dispatcher.Initialize(m_Dir.string(), m_ReadBuffer, sizeof m_ReadBuffer, &m_Scheduler, &m_Client);
        // The lambda reads the global at every call, so a later change of g_Now is seen without
        // setting the clock again.
        m_Dispatcher.SetClock([] { return g_Now; });
        // A block that ends in the producer is offered straight to the dispatcher, which can send
        // it from memory.
        m_Producer.SetListener(&m_Dispatcher);
        // Two events per request make a block of three go out as 2 + 1.
        m_Config.maxEventsPerRequest = 2;
        m_Config.networkRetryIntervals = {1};
        m_Config.eventsUrl = m_Server.Url("/events");
    }
    void TearDown() override
    {
        // The dispatcher and producer hold pointers to the scheduler, so they shut down before it
        // stops. Completions that are already queued then run while the client and the dispatcher
        // still exist, and the web request module goes down after that.
        m_Dispatcher.Shutdown();
        m_Producer.Shutdown();
        m_Scheduler.Stop();
        WebRequestModule::RunMainThreadCompletions();
        WebRequestModule::Shutdown();
        // Connection workers must have ended before the console hook and the folder go away; the
        // test fails if they have not.
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        SetConsoleHook(nullptr);
        fs::remove_all(m_Dir);
    }
    // Runs on the server's thread. The three fixed targets return before the lock and leave the
    // failure count alone, so a download never uses up a failure meant for an upload.
    void Answer(const HttpTestRequest& request, HttpTestExchange& exchange)
    {
        if (request.target == "/broken")
        {
            exchange.Respond(500, "Internal Server Error", {}, "oops");
            return;
        }
        if (request.target == "/plain")
        {
            exchange.Respond(200, "OK", {}, "plain");
            return;
        }
        if (request.target == "/config")
        {
            // The tag comes back as "ETag" with the full answer and as "etag" with the 304, so a
            // client that compared header names by exact case would miss the second one.
            const std::string* tag = request.Header("If-None-Match");
            if (tag != nullptr && *tag == "\"v2\"")
                exchange.Respond(304, "Not Modified", {{"etag", "\"v2\""}}, "");
            else
                exchange.Respond(200, "OK", {{"ETag", "\"v2\""}}, "{\"cfg\":1}");
            return;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The reason text stays "OK" even for a 500, so the code alone marks the failure. After
        // FailNext(1) the first upload gets 500 and brings the count to 0, and the next gets 200.
        exchange.Respond(m_Fail > 0 ? 500 : 200, "OK", {}, "");
        if (m_Fail > 0)
            --m_Fail;
    }
    // The next `count` uploads are answered 500. The server thread reads the count under the lock.
    void FailNext(int count)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Fail = count;
    }
    // Runs frames until `done`; false after 20 seconds.
    bool Pump(const std::function<bool()>& done)
    {
        // The limit is in real time, because g_Now stands still while frames run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // One frame: the dispatcher may start or repeat a request, then finished requests
            // report back. The condition is tested before the first frame, so one that already
            // holds runs none.
            m_Dispatcher.Update(g_Now);
            WebRequestModule::RunMainThreadCompletions();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Lays down an archived block as the producer would: "e" holds one event per line, optionally
    // led by its flags in brackets, and "s" holds the session header. Write it before the
    // dispatcher starts from stopped or paused, as that is when the folder is scanned.
    void WriteBlock(const std::string& name, const std::string& events, const std::string& header)
    {
        fs::create_directories(m_Dir / name);
        std::ofstream(m_Dir / name / "e", std::ios::binary) << events;
        std::ofstream(m_Dir / name / "s", std::ios::binary) << header;
    }
    // Gives "-" for a header that was not sent, which keeps it apart from one sent with an empty
    // value.
    static std::string Header(const HttpTestRequest& r, const char* name)
    {
        const std::string* v = r.Header(name);
        return v ? *v : "-";
    }

    std::mutex m_Mutex;
    int m_Fail = 0;
    // Declared after the mutex and the count its callback uses, so it is destroyed before them.
    // The client and dispatcher come later still and go first.
    LocalHttpServer m_Server{[this](const HttpTestRequest& r, HttpTestExchange& e) { Answer(r, e); }};
    fs::path m_Dir;
    CloudJobScheduler m_Scheduler;
    EventBlockProducer m_Producer;
    WWWRestClient m_Client;
    // Lent to the dispatcher for reading blocks back, so it is declared before the dispatcher and
    // outlives it.
    char m_ReadBuffer[2048];
    DataDispatcher m_Dispatcher;
    CloudServiceConfig m_Config;
};
} // namespace

TEST_F(CloudUploadTest, ArchivedBlocksArePostedInPartsAndDeleted)
{
    WriteBlock("1700000000000001.0000abcd", "{\"n\":1}\n(2){\"n\":2}\n{\"n\":3}\n", "{\"s\":1}");
    ASSERT_TRUE(m_Dispatcher.Start(m_Config));
    // The request count rises when the last part arrives, before its answer is handled, so the
    // wait also covers the deletion of the folder.
    ASSERT_TRUE(Pump([&] { return m_Server.RequestCount() >= 2 && !fs::exists(m_Dir / "1700000000000001.0000abcd"); }));
    const std::vector<HttpTestRequest> requests = m_Server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // Each part repeats the session header, and the "(2)" flags in front of the second event are
    // not sent.
    EXPECT_EQ(requests[0].body, "{\"header\":{\"s\":1},\"events\":[{\"n\":1},{\"n\":2}]}");
    EXPECT_EQ(requests[1].body, "{\"header\":{\"s\":1},\"events\":[{\"n\":3}]}");
    // Values for the first and second part. The retry count numbers the attempts at one request,
    // so both parts say 1, while continuous_request numbers the parts 1 and 2.
    const std::pair<const char*, std::vector<std::string>> headers[] = {
        {"event_count", {"2", "1"}},       {"data_retry_count", {"1", "1"}},       {"continuous_request", {"1", "2"}},
        {"Content-Type", {"application/json", "application/json"}}, {"Accept", {"*/*", "*/*"}},
    };
    for (const auto& [name, values] : headers)
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(Header(requests[i], name), values[i]) << name << " " << i;
    // The id is derived from the body alone, so sending the same body again gives the same id.
    EXPECT_EQ(Header(requests[0], "data_block_id"), DataDispatcher::BlockHash(requests[0].body));
    EXPECT_EQ(Header(requests[0], "data_block_id").size(), 32u);
}

TEST_F(CloudUploadTest, OldAndMarkedFoldersAreDroppedAndFailuresSentAgain)
{
    WriteBlock("old.00000000", "{\"n\":1}\n", "{}");
    // 2592000 seconds are 30 days of 86400; ten more put the folder past that age.
    const time_t monthAgo = std::time(nullptr) - 2592000 - 10;
    utimbuf times{monthAgo, monthAgo};
    // Set after the files are written, because creating a file in a folder renews the folder's
    // modification time.
    ASSERT_EQ(::utime((m_Dir / "old.00000000").c_str(), &times), 0);
    WriteBlock("marked.00000000", "{\"n\":1}\n", "{}");
    // An empty file named "d" is the mark. This folder is new, so its age cannot be what gets it
    // dropped.
    std::ofstream(m_Dir / "marked.00000000" / "d");
    ASSERT_TRUE(m_Dispatcher.Start(m_Config));
    ASSERT_TRUE(Pump([&] { return fs::is_empty(m_Dir); })); // both dropped unsent
    EXPECT_EQ(m_Server.RequestCount(), 0u);

    FailNext(1);
    // A limit of 1 ends the block at its first event, so the single event below becomes a single
    // upload.
    ASSERT_TRUE(m_Producer.Start("{\"h\":2}", 1, 1000));
    ASSERT_TRUE(m_Producer.QueueEvent(std::make_shared<CloudEvent>(CloudEvent{"{\"late\":1}", 0})));
    ASSERT_TRUE(Pump([&] { return m_Server.RequestCount() >= 1; }));
    // The failed request waits its interval (1 s on the dispatcher's clock), then goes again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // The result is ignored, since this just runs frames for 300 ms of real time. With the clock
    // standing still, no second request may appear.
    Pump([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(m_Server.RequestCount(), 1u);
    g_Now += 1;
    ASSERT_TRUE(Pump([&] { return m_Server.RequestCount() >= 2; }));
    // The folder goes after the second attempt is answered with 200; the failed first one must
    // leave it in place.
    ASSERT_TRUE(Pump([&] { return fs::is_empty(m_Dir); }));
    const std::vector<HttpTestRequest> requests = m_Server.Requests();
    // The count is 1 although two folders were dropped above.
    EXPECT_EQ(Header(requests[0], "expired_session_dropped"), "1");
    EXPECT_EQ(Header(requests[0], "data_retry_count"), "1");
    EXPECT_EQ(Header(requests[1], "data_retry_count"), "2");
    // The failed request is repeated byte for byte under the same id; the attempt number is what
    // differs.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(Header(requests[1], "data_block_id"), Header(requests[0], "data_block_id"));
}

// Intervals 5, 30, 300: failures wait 30, then 300; resetting the index during a wait makes it
// the first interval, and a first interval of 0 sends the held request again at once.
TEST_F(CloudUploadTest, RetryWaitsFollowTheTableAndAResetToZeroSendsAtOnce)
{
    WriteBlock("1700000000000001.0000abcd", "{\"n\":1}\n", "{}");
    m_Config.networkRetryIntervals = {5, 30, 300};
    // Three failures use up the table: the first send fails and waits 30, the second waits 300,
    // and the third stays on the last entry and waits 300 again. The fourth send succeeds.
    FailNext(3);
    ASSERT_TRUE(m_Dispatcher.Start(m_Config));
    const int32_t expected[] = {30, 300};
    for (size_t i = 0; i < 2; ++i)
    {
        // The wait shows up once the failed answer has been handled. Moving the clock before that
        // could count the step before the wait began.
        ASSERT_TRUE(Pump([&] { return m_Dispatcher.PendingWait() == expected[i]; })) << i;
        g_Now += expected[i];
        // The first send is request 1, so the resend after wait i is number i + 2: 2 after the 30,
        // 3 after the 300.
        ASSERT_TRUE(Pump([&] { return m_Server.RequestCount() >= i + 2; })) << i;
    }
    ASSERT_TRUE(Pump([&] { return m_Dispatcher.PendingWait() == 300; }));
    m_Dispatcher.ResetNetworkRetryIndex();
    // The reset changes the wait that is already running from 300 to entry 0 of the table, which
    // is 5.
    EXPECT_EQ(m_Dispatcher.PendingWait(), 5);

    // The table now starts with 0: a reset during the wait sends again without waiting.
    g_Now += 5;
    // The three failures are spent, so this send is accepted and the first block leaves the disk.
    ASSERT_TRUE(Pump([&] { return !fs::exists(m_Dir / "1700000000000001.0000abcd"); }));
    m_Config.networkRetryIntervals = {0, 30};
    FailNext(1);
    WriteBlock("1700000000000002.0000abcd", "{\"n\":2}\n", "{}");
    ASSERT_TRUE(m_Dispatcher.Start(m_Config)); // running: the new intervals apply at once
    ASSERT_TRUE(m_Dispatcher.Pause());
    ASSERT_TRUE(m_Dispatcher.Start(m_Config)); // from paused: scans and sends the second block
    // Even with a leading 0 the first failure moves on to entry 1, so the wait is 30.
    ASSERT_TRUE(Pump([&] { return m_Dispatcher.PendingWait() == 30; }));
    const size_t before = m_Server.RequestCount();
    m_Dispatcher.ResetNetworkRetryIndex();
    EXPECT_EQ(m_Dispatcher.PendingWait(), 0);
    // The clock has not moved since the failure, so a new request can come only from the reset to
    // 0.
    ASSERT_TRUE(Pump([&] { return m_Server.RequestCount() > before && !fs::exists(m_Dir / "1700000000000002.0000abcd"); }));
}

TEST_F(CloudUploadTest, ServerFilesDownloadOneAtATimeAndANotModifiedKeepsTheFile)
{
    // The folder source is shared by the whole process, so it is saved here and put back at the
    // end. The replacement lies inside the test folder and is removed with it.
    const std::string before = GetPersistentDataFolderSource();
    SetPersistentDataFolderSource((m_Dir / "documents").string());
    CloudServiceHandler* handler = GetCloudWebServicesManager().GetOrCreateHandler(Analytics);
    ASSERT_TRUE(handler->Initialize("proj"));
    struct Done
    {
        std::string etag;
        bool changed;
        int32_t code;
        std::string content;
    };
    std::vector<Done> done;
    // Reads the file back inside the completion, so an entry shows what the file held when that
    // download was reported and not after later ones.
    auto record = [&](const std::string& file, const std::string& etag, bool changed, int32_t code) {
        std::string content;
        handler->RestoreFile(file, content);
        done.push_back({etag, changed, code, content});
    };
    const std::string url = m_Server.Url("/config");
    ASSERT_TRUE(handler->SaveFileFromServer("config.json", url, {}, record));
    // The list is name, value, name, value; "odd" has no value and must not disturb the pair
    // before it.
    ASSERT_TRUE(handler->SaveFileFromServer("config.json", url, {"If-None-Match", "\"v2\"", "odd"}, record));
    // A name that leads out of the service folder is refused and queues nothing, so two
    // completions are expected below.
    EXPECT_FALSE(handler->SaveFileFromServer("../escape", url, {}, record));
    EXPECT_TRUE(fs::exists(fs::path(handler->ServiceFolder()) / "config.json")); // made at once
    // Pump drives the fixture's own dispatcher, so the handler needs its own update in every
    // frame.
    ASSERT_TRUE(Pump([&] {
        handler->Update(g_Now);
        return done.size() >= 2;
    }));
    EXPECT_EQ(done[0].code, 200);
    EXPECT_TRUE(done[0].changed);
    EXPECT_EQ(done[0].etag, "\"v2\"");
    EXPECT_EQ(done[0].content, "{\"cfg\":1}");
    EXPECT_EQ(done[1].code, 304);
    EXPECT_FALSE(done[1].changed); // same ETag, found under a lower-case name
    // A 304 has no body, and the receiver replaces the file when bytes arrive, so the first
    // download's content is still there.
    EXPECT_EQ(done[1].content, "{\"cfg\":1}");
    // Destroys the handler too, so the pointer must not be used after this, and the folder source
    // changes back once no handler works with it.
    DestroyCloudWebServicesManager();
    SetPersistentDataFolderSource(before);
}

// The handler keeps the config it was started with; a start while running replaces the request
// header map at once, so the request sent again after a failure carries only the new pairs and
// the two the resend sets.
TEST_F(CloudUploadTest, StartingWhileRunningReplacesTheHeaderMapOfThePendingResend)
{
    const std::string before = GetPersistentDataFolderSource();
    SetPersistentDataFolderSource((m_Dir / "documents").string());
    CloudServiceHandler* handler = GetCloudWebServicesManager().GetOrCreateHandler(Analytics);
    ASSERT_TRUE(handler->Initialize("proj"));
    EXPECT_EQ(handler->DispatcherConfig().maxEventsPerRequest, 1); // the defaults before a start
    // The handler sends from its own archive folder, so the block is written there by hand;
    // WriteBlock would put it in the fixture's.
    fs::create_directories(fs::path(handler->ArchiveFolder()) / "1700000000000001.0000abcd");
    std::ofstream(fs::path(handler->ArchiveFolder()) / "1700000000000001.0000abcd" / "e", std::ios::binary) << "{\"n\":1}\n";
    std::ofstream(fs::path(handler->ArchiveFolder()) / "1700000000000001.0000abcd" / "s", std::ios::binary) << "{\"s\":1}";
    FailNext(1);
    // A long wait keeps the failed request pending while the dispatcher is started a second time.
    m_Config.networkRetryIntervals = {30};
    ASSERT_TRUE(handler->StartEventDispatcher(m_Config, WWWRestHeaderMap{{"X-Debug", "true"}}));
    EXPECT_EQ(handler->DispatcherConfig().maxEventsPerRequest, 2);
    g_Now = 0;
    ASSERT_TRUE(Pump([&] {
        handler->Update(g_Now);
        return m_Server.RequestCount() >= 1;
    }));
    CloudServiceConfig changed = m_Config;
    changed.maxEventsPerRequest = 5;
    // The other form of the call takes a flat list of names and values; "odd" has no value and is
    // dropped, as checked at the end.
    ASSERT_TRUE(handler->StartEventDispatcher(changed, std::vector<std::string>{"X-Other", "1", "odd"}));
    EXPECT_EQ(handler->DispatcherConfig().maxEventsPerRequest, 5);
    g_Now = 1e9; // the wait is over
    ASSERT_TRUE(Pump([&] {
        handler->Update(g_Now);
        return m_Server.RequestCount() >= 2;
    }));
    const std::vector<HttpTestRequest> requests = m_Server.Requests();
    EXPECT_EQ(Header(requests[0], "X-Debug"), "true");
    EXPECT_EQ(Header(requests[0], "Content-Type"), "application/json");
    EXPECT_EQ(Header(requests[0], "event_count"), "1");
    // The body belongs to the pending request and survives the second start; the header map does
    // not.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(Header(requests[1], "X-Other"), "1");
    // The old pair is gone, so the map was replaced and not merged.
    EXPECT_EQ(Header(requests[1], "X-Debug"), "-");
    EXPECT_NE(Header(requests[1], "Content-Type"), "application/json"); // the transport's own default, if any
    EXPECT_EQ(Header(requests[1], "data_retry_count"), "2");
    EXPECT_EQ(Header(requests[1], "odd"), "-");
    DestroyCloudWebServicesManager();
    SetPersistentDataFolderSource(before);
}

namespace
{
// Keeps the outcomes in the order they arrive, so a test can compare whole sequences. The lock is
// there because an asynchronous restore need not report on the test's thread.
struct RecordingListener : ICloudServiceHandlerListener
{
    std::mutex mutex;
    std::vector<std::string> downloaded;
    std::vector<std::tuple<std::string, std::string, bool>> restored;
    void OnFileDownloaded(const std::string& file, const std::string& etag, bool changed, int32_t code) override
    {
        std::lock_guard<std::mutex> held(mutex);
        // Joins the values as file|etag|changed|code, so a failed download without a tag reads
        // "kept.json||1|500".
        downloaded.push_back(file + "|" + etag + "|" + (changed ? "1" : "0") + "|" + std::to_string(code));
    }
    void OnFileRestored(const std::string& file, const std::string& content, bool success) override
    {
        std::lock_guard<std::mutex> held(mutex);
        restored.emplace_back(file, content, success);
    }
};
} // namespace

TEST_F(CloudUploadTest, FailedDownloadsKeepTheFileAndEveryOutcomeReachesTheListener)
{
    const std::string before = GetPersistentDataFolderSource();
    SetPersistentDataFolderSource((m_Dir / "documents").string());
    CloudServiceHandler* handler = GetCloudWebServicesManager().GetOrCreateHandler(Analytics);
    ASSERT_TRUE(handler->Initialize("proj"));
    RecordingListener listener;
    // The listener is a local of this test, so the handler must be gone before the function
    // returns; the manager is destroyed at the end for that.
    handler->SetListener(&listener);

    ASSERT_TRUE(handler->SaveFile("kept.json", "old"));
    // Without a completion of its own, the download's outcome is seen through the listener alone.
    ASSERT_TRUE(handler->SaveFileFromServer("kept.json", m_Server.Url("/broken"), {}, nullptr));
    ASSERT_TRUE(handler->SaveFileFromServer("fresh.json", m_Server.Url("/broken"), {}, nullptr));
    ASSERT_TRUE(handler->SaveFileFromServer("plain.json", m_Server.Url("/plain"), {}, nullptr));
    int port;
    {
        // Opened just to obtain a free port. It closes at the end of the block, so the download
        // sent to that port finds nobody listening.
        LocalHttpServer closed([](const HttpTestRequest&, HttpTestExchange&) {});
        port = closed.Port();
    }
    ASSERT_TRUE(handler->SaveFileFromServer("unreached.json", "http://127.0.0.1:" + std::to_string(port) + "/", {}, nullptr));
    ASSERT_TRUE(Pump([&] {
        handler->Update(g_Now);
        return listener.downloaded.size() >= 4;
    }));
    // Outcomes come in the order the downloads were queued. The changed flag is 1 even for
    // failures, because it starts as true and is cleared by a matching tag on a conditional
    // request. A server that was never reached gives code 0.
    EXPECT_EQ(listener.downloaded, (std::vector<std::string>{"kept.json||1|500", "fresh.json||1|500", "plain.json||1|200",
                                                             "unreached.json||1|0"}));
    std::string content;
    EXPECT_TRUE(handler->RestoreFile("kept.json", content));
    // The body of a 500 is not handed to the file, so "oops" does not replace the old content.
    EXPECT_EQ(content, "old");
    EXPECT_TRUE(fs::exists(fs::path(handler->ServiceFolder()) / "fresh.json"));
    EXPECT_FALSE(handler->RestoreFile("fresh.json", content)); // left empty
    EXPECT_TRUE(handler->RestoreFile("plain.json", content));
    EXPECT_EQ(content, "plain");

    // Saving nothing truncates; an empty or missing file restores as a failure, also off the
    // main thread.
    EXPECT_TRUE(handler->SaveFile("kept.json", std::string()));
    EXPECT_EQ(fs::file_size(fs::path(handler->ServiceFolder()) / "kept.json"), 0u);
    ASSERT_TRUE(handler->RestoreFileAsync("plain.json"));
    ASSERT_TRUE(handler->RestoreFileAsync("kept.json"));
    ASSERT_TRUE(handler->RestoreFileAsync("missing.json"));
    ASSERT_TRUE(Pump([&] {
        std::lock_guard<std::mutex> held(listener.mutex);
        return listener.restored.size() >= 3;
    }));
    EXPECT_EQ(listener.restored[0], std::make_tuple(std::string("plain.json"), std::string("plain"), true));
    // The file exists but is empty, and that is reported just like the missing file that follows.
    EXPECT_EQ(listener.restored[1], std::make_tuple(std::string("kept.json"), std::string(), false));
    EXPECT_EQ(listener.restored[2], std::make_tuple(std::string("missing.json"), std::string(), false));
    handler->Close();
    // A closed handler refuses new work, though the manager still holds it.
    EXPECT_FALSE(handler->RestoreFileAsync("plain.json"));
    EXPECT_FALSE(handler->SaveFile("plain.json", "x"));
    DestroyCloudWebServicesManager();
    SetPersistentDataFolderSource(before);
}

TEST(CloudRestResponseTest, StatusLinesHeadersAndErrorTextsGiveTheCode)
{
    struct Case
    {
        const char* headers;
        const char* error;
        int32_t code;
        const char* etag; // "-": absent
    };
    // An error text that opens with a number overrides the status line: 200 with "503 Service
    // Unavailable" gives 503. One without a number turns a 200 into 0 but leaves a 404 as it is. A
    // status line counts when it comes first and has a readable number, so "HTTP/1.1 abc" falls
    // back to 200.
    const Case cases[] = {
        {"HTTP/1.1 304 Not Modified\r\netag: \"v1\"\r\n", "", 304, "\"v1\""},
        {"ETag: a\r\nETag: b\r\n", "", 200, "b"},                            // no status: 200; the later line wins
        {"", "", 200, "-"},
        {"HTTP/1.1 404 Not Found\r\nbroken line\r\n\r\n", "Not Found", 404, "-"}, // reason text alone keeps the status
        {"HTTP/1.1 200 OK\r\n", "503 Service Unavailable", 503, "-"},
        {"", "Cannot connect to destination host", 0, "-"},
        {"HTTP/1.1 200 OK\r\nETag: x\r\n", "Connection reset", 0, "x"}, // broken after the status: no success
        {"HTTP/1.1 abc\r\nX: HTTP/1.1 500\r\n", "", 200, "-"},
        {"X-Trace: 1\r\nHTTP/1.1 500 Late\r\n", "", 200, "-"},              // a status after a header is no status
    };
    for (const Case& c : cases)
    {
        WWWRestHeaderMap headers;
        EXPECT_EQ(WWWRestClient::ParseResponse(c.headers, c.error, headers), c.code) << c.headers << " / " << c.error;
        // Names are stored in upper case, so this one lookup finds both "etag" and "ETag".
        auto it = headers.find("ETAG");
        EXPECT_EQ(it == headers.end() ? std::string("-") : it->second, c.etag) << c.headers;
    }
}

TEST(CloudUploadReportTest, DeleteFailureReportKeepsPathsInsideTheirStrings)
{
    EventBlock block;
    // A quote, a backslash and a newline each need an escape inside a JSON string.
    block.folder = "/tmp/a\"b\\c\n";
    // Pasted in unescaped, this name would end its own string and add a key named "injected".
    block.blockName = "1.2\",\"injected\":\"x";
    block.sessionHeader = "{\"s\":1}";
    CloudServiceConfig config;
    const std::string body = DataDispatcher::DeleteFailureBody(config, block, true, false, false, true);
    // Parsing throws on malformed JSON, so a missing escape already fails the test here.
    const nlohmann::json doc = nlohmann::json::parse(body);
    const auto& params = doc["events"]["custom_params"];
    EXPECT_EQ(params["path"], block.folder);
    EXPECT_EQ(params["folder"], block.blockName);
    EXPECT_FALSE(params.contains("injected"));
    EXPECT_EQ(params["files"][0]["result"], 1);
    EXPECT_EQ(params["files"][1]["locked"], 1);
    // The session header goes in as a JSON object and not as quoted text, so its number can be
    // read directly.
    EXPECT_EQ(doc["header"]["s"], 1);
}
