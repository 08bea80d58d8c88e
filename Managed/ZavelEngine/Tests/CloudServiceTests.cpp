// Scripts' cloud services over the engine's handlers: one handler per type shared by its managed
// objects, refusals on unbound objects and null arguments, events saved as blocks below the
// documents folder, service files that cannot leave their folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <chrono>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Managed/ZavelEngine/Networking/CloudService.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/Network/Cloud/CloudServiceHandler.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "TestSupport/Network/LocalHttpServer.h"

namespace CloudTest
{
// What a script's download completion heard.
struct ConfigReceiver : System::Object
{
    VANTIX_OBJECT(ConfigReceiver);
    // Null until the completion has run; the wait loop in the download test relies on that to tell
    // "nothing yet" from a result.
    VANTIX_FIELD(Vantix::StringRef, heard);
    // Joins the four arguments into one line, so a single comparison covers them: file "config",
    // etag "v7", changed true and code 200 give "config v7 changed 200".
    void OnConfig(Vantix::StringRef file, Vantix::StringRef etag, bool changed, int32_t code)
    {
        heard = Vantix::Str((file->ToUTF8() + " " + etag->ToUTF8() + " " + (changed ? "changed" : "same") + " " +
                             std::to_string(code)).c_str());
    }
};
} // namespace CloudTest
VANTIX_DEFINE(CloudTest::ConfigReceiver, System::Object, "Assembly-CSharp.dll", "CloudTest", "ConfigReceiver", Vantix::kTypePublic)
{
    // The download is given its completion as the string "OnConfig", so the method must be listed
    // here to be found by name.
    VANTIX_METHOD(OnConfig);
}

using namespace Vantix;
namespace CS = ZavelEngine::Cloud::Service;
namespace fs = std::filesystem;

namespace
{
// Turns the outcome into text: "Class: message" for a managed exception, "nothing" for a normal
// return. Other C++ exceptions pass through and fail the test.
std::string Raised(const std::function<void()>& f)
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
} // namespace

class CloudServiceTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        RegisterManagedClass<CloudTest::ConfigReceiver>();
        // The folder source is global to the process; the old one is kept here so that TearDown
        // can put it back.
        m_Before = GetPersistentDataFolderSource();
        // The process ID keeps test processes that run side by side out of each other's folder.
        // Removing it first clears what an aborted run with the same ID may have left.
        m_Dir = fs::temp_directory_path() / ("zavel_cloudservice_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        SetPersistentDataFolderSource(m_Dir.string());
        // The manager is an engine class the fixture's own list leaves out; registered once.
        static const bool s_Registered = [] {
            // The class registry outlives a single fixture, so the static initialiser makes this
            // run once per process, however many tests use the fixture.
            ClassRegistry::QueueRegistration(CloudWebServicesManager::kClassID, &CloudWebServicesManager::RegisterClass, nullptr, nullptr,
                                             nullptr);
            RegisterQueuedObjectModelClasses();
            return true;
        }();
        (void)s_Registered;
        Cloud::GetCloudWebServicesManager(); // as the global managers file brings it
    }
    void TearDown() override
    {
        // The manager goes first, while its folder still exists and the folder source still points
        // there. The download test has destroyed it already, so this call must also cope with
        // there being none.
        Cloud::DestroyCloudWebServicesManager();
        SetPersistentDataFolderSource(m_Before);
        fs::remove_all(m_Dir);
        CoreApiFixture::TearDown();
    }
    fs::path m_Dir;
    std::string m_Before;
};

TEST_F(CloudServiceTest, ObjectsOfOneTypeShareAHandlerAndEventsReachTheArchive)
{
    // Construction with an unknown type logs an error but does not raise. The object is left
    // without a handler, and it is the first use that raises.
    Ref<CS::CloudService> none = New<CS::CloudService>(CS::CloudServiceType::UnknownType);
    EXPECT_EQ(m_Log.Count("Unable to initialize CloudServiceHandler"), 1);
    EXPECT_EQ(Raised([&] { none->Initialize(Str("p")); }), "NullReferenceException: CloudServiceHandler has already been destroyed");

    Ref<CS::CloudService> a = New<CS::CloudService>(CS::CloudServiceType::Analytics);
    Ref<CS::CloudService> b = New<CS::CloudService>(CS::CloudServiceType::Analytics);
    ASSERT_NE(a->m_Ptr, nullptr);
    // Equal pointers show that both managed objects stand on one native handler, so state set
    // through `a` is seen through `b`.
    EXPECT_EQ(a->m_Ptr, b->m_Ptr);
    EXPECT_EQ(Raised([&] { a->Initialize(nullptr); }), "NullReferenceException: ProjectId is null");
    // A project ID that would climb out of the folder is refused with false. The refusal leaves
    // the handler uninitialised, which is why the next call can still succeed.
    EXPECT_FALSE(a->Initialize(Str("../elsewhere")));
    ASSERT_TRUE(a->Initialize(Str("proj")));
    EXPECT_FALSE(b->Initialize(Str("proj"))); // one handler, initialised once
    EXPECT_FALSE(a->QueueEvent(Str("{}"), CS::CloudEventFlags::None)); // not started
    ASSERT_TRUE(a->StartEventHandler(Str("{\"session\":1}"), 1, 100));
    EXPECT_TRUE(a->QueueEvent(Str("{\"e\":1}"), CS::CloudEventFlags::None));
    // Gives up the hold of `a` only: the shared handler lives on for `b`, whose QueueEvent below
    // still succeeds.
    a->Dispose();
    a->Dispose(); // a second time does nothing
    EXPECT_TRUE(b->QueueEvent(Str("{\"e\":2}"), CS::CloudEventFlags::PersistImmediately));
    EXPECT_EQ(Raised([&] { b->QueueEvent(nullptr, CS::CloudEventFlags::None); }), "NullReferenceException: eventData is null");

    const std::string folder = b->get_serviceFolderName()->ToUTF8();
    // The service folder is built as data folder, "Zavel", project ID, service type.
    EXPECT_EQ(folder, (m_Dir / "Zavel" / "proj" / "Analytics").string());
    Cloud::GetCloudWebServicesManager().CloseAll(); // the queued events are added and saved first
    int blocks = 0;
    // Counts the entries that hold a file named "e". The event queued through `a` before its
    // Dispose and the one sent through `b` lie in separate blocks, so the sum is 2.
    for (const auto& e : fs::directory_iterator(fs::path(folder) / "ArchivedEvents"))
        blocks += fs::exists(e.path() / "e") ? 1 : 0;
    EXPECT_EQ(blocks, 2);
}

TEST_F(CloudServiceTest, ServiceFilesStayInTheirFolder)
{
    Ref<CS::CloudService> s = New<CS::CloudService>(CS::CloudServiceType::Analytics);
    // Before Initialize there is no folder to write to; the call answers false and does not raise.
    EXPECT_FALSE(s->SaveFile(Str("config"), Str("x"))); // not initialised
    ASSERT_TRUE(s->Initialize(Str("proj")));
    EXPECT_TRUE(s->SaveFile(Str("config"), Str("{\"a\":1}")));
    EXPECT_EQ(s->RestoreFile(Str("config"))->ToUTF8(), "{\"a\":1}");
    EXPECT_EQ(s->RestoreFile(Str("missing")).Get(), nullptr);
    // The temporary stream creates the file and closes it again at the end of the statement,
    // leaving it with no content.
    std::ofstream(fs::path(s->get_serviceFolderName()->ToUTF8()) / "empty").flush();
    // Without this check the null below could just as well mean a missing file, as it did two
    // calls earlier.
    ASSERT_TRUE(fs::exists(fs::path(s->get_serviceFolderName()->ToUTF8()) / "empty"));
    EXPECT_EQ(s->RestoreFile(Str("empty")).Get(), nullptr) << "an empty file restores as null";
    // Seen from Zavel/proj/Analytics, "../outside" would land in Zavel/proj, so that is where the
    // next line looks for a stray file.
    EXPECT_FALSE(s->SaveFile(Str("../outside"), Str("x")));
    EXPECT_FALSE(fs::exists(m_Dir / "Zavel" / "proj" / "outside"));
    // Both arguments are null, and the message names fileName: it is checked before the contents.
    EXPECT_EQ(Raised([&] { s->SaveFile(nullptr, nullptr); }), "NullReferenceException: fileName is null");
    s->Dispose();
    EXPECT_EQ(Raised([&] { s->RestoreFile(Str("config")); }), "NullReferenceException: CloudServiceHandler has already been destroyed");
}

TEST_F(CloudServiceTest, ServerFilesReachTheScriptsCompletion)
{
    WebShellConnectionOps ops;
    ops.create = &WWWConnectionCreate;
    ops.start = &WWWConnectionStart;
    ops.wait = &WWWConnectionWait;
    ops.isDone = &WWWConnectionIsDone;
    ops.abort = &WWWConnectionAbort;
    ops.destroy = &WWWConnectionDestroy;
    // The connection functions are handed over before the module is initialised, and the job queue
    // comes last, before the first request is made.
    WebRequestModule::ConnectShell(ops, &SetWWWTransportCallbacks);
    WebRequestModule::Initialize();
    WebRequestModule::CreateJobQueue(); // what the end of engine initialisation does
    {
        // Answers 304 with an empty body when the request carries the current tag "v7", otherwise
        // 200 with the content. The first download sends no headers and the second sends the tag,
        // so both branches are used.
        LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
            const std::string* tag = request.Header("If-None-Match");
            if (tag != nullptr && *tag == "v7")
                exchange.Respond(304, "Not Modified", {{"ETag", "v7"}}, "");
            else
                exchange.Respond(200, "OK", {{"ETag", "v7"}}, "{\"limit\":3}");
        });
        Ref<CS::CloudService> s = New<CS::CloudService>(CS::CloudServiceType::Analytics);
        ASSERT_TRUE(s->Initialize(Str("proj")));
        Ref<CloudTest::ConfigReceiver> receiver = New<CloudTest::ConfigReceiver>();
        auto headers = New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
        headers->Set(Str("If-None-Match"), Str("v7"));
        // The missing url raises before any request is made. Missing headers are no error: the
        // next call passes null for them too and succeeds.
        EXPECT_EQ(Raised([&] { s->SaveFileFromServer(Str("config"), nullptr, nullptr, nullptr, nullptr); }),
                  "NullReferenceException: url is null");
        ASSERT_TRUE(s->SaveFileFromServer(Str("config"), Str(server.Url("/config").c_str()), nullptr,
                                          Ref<System::Object>(receiver.Get()), Str("OnConfig")));
        // Drives the download from this thread until the receiver holds the expected text or 20
        // seconds pass. On a timeout it returns what was heard so far, so the failed comparison
        // shows it. Comparing the text, not just testing for null, matters in the second round,
        // when `heard` still holds the first result.
        auto pump = [&](const char* expected) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((receiver->heard.Get() == nullptr || receiver->heard->ToUTF8() != expected) &&
                   std::chrono::steady_clock::now() < deadline)
            {
                // Both calls are needed on each turn: one advances the cloud handlers, the other
                // runs finished requests' completions on this thread.
                Cloud::GetCloudWebServicesManager().Update(Cloud::CloudServiceHandler::Now());
                WebRequestModule::RunMainThreadCompletions();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return receiver->heard.Get() != nullptr ? receiver->heard->ToUTF8() : std::string();
        };
        EXPECT_EQ(pump("config v7 changed 200"), "config v7 changed 200");
        EXPECT_EQ(s->RestoreFile(Str("config"))->ToUTF8(), "{\"limit\":3}");
        // The same url, now with the tag: the server answers 304, the script hears "same", and the
        // empty body must not replace the saved file.
        ASSERT_TRUE(s->SaveFileFromServer(Str("config"), Str(server.Url("/config").c_str()), headers,
                                          Ref<System::Object>(receiver.Get()), Str("OnConfig")));
        EXPECT_EQ(pump("config v7 same 304"), "config v7 same 304");
        EXPECT_EQ(s->RestoreFile(Str("config"))->ToUTF8(), "{\"limit\":3}"); // kept
        // Destroyed inside the block, while the server and the request module are both still up.
        Cloud::DestroyCloudWebServicesManager();
    }
    // Completions still queued are run before Shutdown takes the module down; the last check then
    // waits for the connection workers to end.
    WebRequestModule::RunMainThreadCompletions();
    WebRequestModule::Shutdown();
    EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
}

// Headers cross as name, value, name, value... in the dictionary's order; no dictionary, no array.
TEST(CloudServiceHeaders, FlattenInDictionaryOrderAndNullStaysNull)
{
    EXPECT_EQ(nullptr, CS::CloudService::FlattenHeaders(nullptr).Get());
    auto headers = New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
    // Added out of alphabetical order on purpose of the check: a flattening that sorted the names
    // would put X-A first and fail.
    headers->Set(Str("X-B"), Str("2"));
    headers->Set(Str("X-A"), Str("1"));
    headers->Set(Str("X-C"), Str("3"));
    ArrayRef<StringRef> flat = CS::CloudService::FlattenHeaders(headers);
    ASSERT_NE(nullptr, flat.Get());
    const char* expected[] = {"X-B", "2", "X-A", "1", "X-C", "3"};
    // Three pairs make six entries: the name of pair n sits at 2n and its value at 2n + 1, so X-A
    // is at 2 and its "1" at 3. An ASSERT, because the loop indexes up to 5.
    ASSERT_EQ(6, flat->Length());
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], (*flat)[i]->ToUTF8()) << i;
}
