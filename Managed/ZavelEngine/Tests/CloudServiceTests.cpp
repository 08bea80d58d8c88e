// Scripts' cloud services over the engine's handlers: one handler per type shared by its managed
// objects, refusals on unbound objects and null arguments, events saved as blocks below the
// documents folder, service files that cannot leave their folder.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Managed/ZavelEngine/Networking/CloudService.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/Network/Cloud/CloudServiceHandler.h"

using namespace Vantix;
namespace CS = ZavelEngine::Cloud::Service;
namespace fs = std::filesystem;

namespace
{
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
        m_Before = GetPersistentDataFolderSource();
        m_Dir = fs::temp_directory_path() / ("zavel_cloudservice_" + std::to_string(::getpid()));
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        SetPersistentDataFolderSource(m_Dir.string());
    }
    void TearDown() override
    {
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
    Ref<CS::CloudService> none = New<CS::CloudService>(CS::CloudServiceType::UnknownType);
    EXPECT_EQ(m_Log.Count("Unable to initialize CloudServiceHandler"), 1);
    EXPECT_EQ(Raised([&] { none->Initialize(Str("p")); }), "NullReferenceException: CloudServiceHandler has already been destroyed");

    Ref<CS::CloudService> a = New<CS::CloudService>(CS::CloudServiceType::Analytics);
    Ref<CS::CloudService> b = New<CS::CloudService>(CS::CloudServiceType::Analytics);
    ASSERT_NE(a->m_Ptr, nullptr);
    EXPECT_EQ(a->m_Ptr, b->m_Ptr);
    EXPECT_EQ(Raised([&] { a->Initialize(nullptr); }), "NullReferenceException: ProjectId is null");
    EXPECT_FALSE(a->Initialize(Str("../elsewhere")));
    ASSERT_TRUE(a->Initialize(Str("proj")));
    EXPECT_FALSE(b->Initialize(Str("proj"))); // one handler, initialised once
    EXPECT_FALSE(a->QueueEvent(Str("{}"), CS::CloudEventFlags::None)); // not started
    ASSERT_TRUE(a->StartEventHandler(Str("{\"session\":1}"), 1, 100));
    EXPECT_TRUE(a->QueueEvent(Str("{\"e\":1}"), CS::CloudEventFlags::None));
    a->Dispose();
    a->Dispose(); // a second time does nothing
    EXPECT_TRUE(b->QueueEvent(Str("{\"e\":2}"), CS::CloudEventFlags::PersistImmediately));
    EXPECT_EQ(Raised([&] { b->QueueEvent(nullptr, CS::CloudEventFlags::None); }), "NullReferenceException: eventData is null");

    const std::string folder = b->get_serviceFolderName()->ToUTF8();
    EXPECT_EQ(folder, (m_Dir / "Zavel" / "proj" / "Analytics").string());
    Cloud::GetCloudWebServicesManager().CloseAll(); // the queued events are added and saved first
    int blocks = 0;
    for (const auto& e : fs::directory_iterator(fs::path(folder) / "ArchivedEvents"))
        blocks += fs::exists(e.path() / "e") ? 1 : 0;
    EXPECT_EQ(blocks, 2);
}

TEST_F(CloudServiceTest, ServiceFilesStayInTheirFolder)
{
    Ref<CS::CloudService> s = New<CS::CloudService>(CS::CloudServiceType::Analytics);
    EXPECT_FALSE(s->SaveFile(Str("config"), Str("x"))); // not initialised
    ASSERT_TRUE(s->Initialize(Str("proj")));
    EXPECT_TRUE(s->SaveFile(Str("config"), Str("{\"a\":1}")));
    EXPECT_EQ(s->RestoreFile(Str("config"))->ToUTF8(), "{\"a\":1}");
    EXPECT_EQ(s->RestoreFile(Str("missing")).Get(), nullptr);
    EXPECT_FALSE(s->SaveFile(Str("../outside"), Str("x")));
    EXPECT_FALSE(fs::exists(m_Dir / "Zavel" / "proj" / "outside"));
    EXPECT_EQ(Raised([&] { s->SaveFile(nullptr, nullptr); }), "NullReferenceException: fileName is null");
    s->Dispose();
    EXPECT_EQ(Raised([&] { s->RestoreFile(Str("config")); }), "NullReferenceException: CloudServiceHandler has already been destroyed");
}
