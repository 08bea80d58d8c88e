// Pixel data kept in a separate file: readable textures read it into their store, others are
// uploaded by the device's asynchronous upload manager; a stream whose size or file is wrong
// reaches neither.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/Textures/SharedTextureData.h"

namespace
{
class StreamedTextureTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        m_OwnsFileSystem = GetFileSystem() == nullptr;
        CreateFileSystem();
        CreateAsyncReadManager();
        CreateAsyncUploadManager();
        m_Dir = std::filesystem::temp_directory_path() / ("zavel_streamed_texture_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Dir);
        // Five bytes of something else, then a 4x4 RGBA32 image.
        for (int i = 0; i < 64; ++i)
            m_Pixels.push_back(uint8_t(i * 3));
        std::ofstream out(m_Dir / "texture.resS", std::ios::binary);
        out.write("junk!", 5);
        out.write(reinterpret_cast<const char*>(m_Pixels.data()), std::streamsize(m_Pixels.size()));
    }
    void TearDown() override
    {
        TextureTest::TearDown();
        DestroyAsyncUploadManager();
        ReleaseAsyncReadManager();
        if (m_OwnsFileSystem)
            DestroyFileSystem();
        std::filesystem::remove_all(m_Dir);
    }
    Texture2D* Load(bool readable, uint32_t size, const std::string& file)
    {
        StoredTexture2D f;
        f.width = f.height = 4;
        f.format = 4;
        f.mipCount = 1;
        f.completeImageSize = 64;
        f.pixels.clear();
        f.readable = readable;
        f.streamOffset = 5;
        f.streamSize = size;
        f.streamPath = (m_Dir / file).string();
        Texture2D* t = MakeTexture2D("Streamed");
        ReadObjectBytes(*t, f.Write(), false);
        t->PostLoadThreaded();
        return t;
    }
    const std::vector<uint8_t>* Uploaded(const Texture2D& t)
    {
        auto it = m_Device.textures.find(t.GetTextureID());
        return it == m_Device.textures.end() ? nullptr : &it->second.data;
    }
    bool m_OwnsFileSystem = false;
    std::filesystem::path m_Dir;
    std::vector<uint8_t> m_Pixels;
};
} // namespace

TEST_F(StreamedTextureTest, ReadableTexturesReadTheStreamIntoTheirStore)
{
    Texture2D* t = Load(true, 64, "texture.resS");
    EXPECT_EQ(nullptr, t->GetUploadFence().request) << "no request for a store that keeps its bytes";
    t->PostLoadActivate(0);
    ASSERT_NE(nullptr, t->GetSharedData());
    ASSERT_TRUE(t->GetSharedData()->HasData());
    EXPECT_EQ(0, std::memcmp(m_Pixels.data(), t->GetSharedData()->GetData(), 64));
    ASSERT_NE(nullptr, Uploaded(*t));
    EXPECT_EQ(0, std::memcmp(m_Pixels.data(), Uploaded(*t)->data(), 64));
}

TEST_F(StreamedTextureTest, OtherTexturesAreUploadedByTheUploadManager)
{
    Texture2D* t = Load(false, 64, "texture.resS");
    ASSERT_NE(nullptr, t->GetUploadFence().request);
    EXPECT_TRUE(t->IsUploaded());
    EXPECT_EQ(1u, GetAsyncUploadManager()->GetRequestsSubmitted());
    t->PostLoadActivate(0);
    EXPECT_EQ(nullptr, t->GetUploadFence().request);
    ASSERT_NE(nullptr, Uploaded(*t));
    ASSERT_EQ(64u, Uploaded(*t)->size());
    EXPECT_EQ(0, std::memcmp(m_Pixels.data(), Uploaded(*t)->data(), 64));
    EXPECT_EQ(nullptr, t->GetSharedData()) << "the store goes once the device has the pixels";
    EXPECT_EQ(t, TextureIdRegistry::Find(t->GetTextureID()));
}

TEST_F(StreamedTextureTest, WrongSizesAndMissingFilesReachNothing)
{
    // A stream shorter than the images is never read or requested.
    for (const bool readable : {true, false})
    {
        SCOPED_TRACE(readable);
        Texture2D* t = Load(readable, 63, "texture.resS");
        EXPECT_EQ(nullptr, t->GetUploadFence().request);
        t->PostLoadActivate(0);
        EXPECT_EQ(nullptr, Uploaded(*t));
    }
    // A missing file is reported and nothing is uploaded.
    Texture2D* t = Load(true, 64, "missing.resS");
    t->PostLoadActivate(0);
    EXPECT_TRUE(LogContains("streamed pixel data (64 bytes at 5 in"));
    EXPECT_EQ(nullptr, Uploaded(*t));
}

void RegisterTexturesModule();

// Loaders wait on a texture's upload through the lookup this module's start-up gives the device
// layer; its clean-up takes it away again.
TEST_F(StreamedTextureTest, PendingUploadsAreFoundThroughTheModulesLookup)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterTexturesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    init();

    AsyncUploadRequest* request = nullptr;
    int32_t completion = -1;
    Texture2D* readable = Load(true, 64, "texture.resS");
    EXPECT_FALSE(GetPendingUploadRequest(readable, request, completion));
    EXPECT_EQ(nullptr, request);

    Texture2D* streamed = Load(false, 64, "texture.resS");
    ASSERT_TRUE(GetPendingUploadRequest(streamed, request, completion));
    EXPECT_EQ(streamed->GetUploadFence().request, request);
    EXPECT_EQ(streamed->GetUploadFence().completion, completion);
    EXPECT_FALSE(IsUploadRequestDone(request, completion));

    cleanup();
    EXPECT_FALSE(GetPendingUploadRequest(streamed, request, completion)) << "no lookup after clean-up";
    init();
    streamed->PostLoadActivate(0);
    EXPECT_FALSE(GetPendingUploadRequest(streamed, request, completion)) << "finished uploads are not pending";
    cleanup();
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}
