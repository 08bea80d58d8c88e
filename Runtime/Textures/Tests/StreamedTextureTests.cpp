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
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/SharedTextureData.h"

namespace
{
// Gives each test the services a stream passes through: file system, read manager and upload
// manager, plus a small stream file. Load() stops after the threaded step, so a test can look at a
// pending upload before PostLoadActivate() finishes it.
class StreamedTextureTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Noted before the file system is created, so that TearDown() destroys it only if it did
        // not exist already.
        m_OwnsFileSystem = GetFileSystem() == nullptr;
        CreateFileSystem();
        CreateAsyncReadManager();
        CreateAsyncUploadManager();
        // The process id keeps test runs going on at the same time out of each other's directory.
        m_Dir = std::filesystem::temp_directory_path() / ("zavel_streamed_texture_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Dir);
        // Five bytes of something else, then a 4x4 RGBA32 image.
        for (int i = 0; i < 64; ++i)
            m_Pixels.push_back(uint8_t(i * 3));
        // The stream is local to SetUp(), so it is flushed and closed before a test reads the
        // file.
        std::ofstream out(m_Dir / "texture.resS", std::ios::binary);
        // These five bytes make the offset count: a reader starting at 0 would return them in
        // place of the first pixels. The file is 5 + 64 = 69 bytes long.
        out.write("junk!", 5);
        out.write(reinterpret_cast<const char*>(m_Pixels.data()), std::streamsize(m_Pixels.size()));
    }
    void TearDown() override
    {
        // Textures go first, because they may still hold upload requests. Then the upload manager
        // goes, before the read manager it reads through, and the directory is removed once no one
        // is left to read from it.
        TextureTest::TearDown();
        DestroyAsyncUploadManager();
        ReleaseAsyncReadManager();
        if (m_OwnsFileSystem)
            DestroyFileSystem();
        std::filesystem::remove_all(m_Dir);
    }
    // Returns the texture after reading and the threaded step only; activation is left to the
    // caller. `size` is the stream length the file claims, which may differ on purpose from what
    // the image needs.
    Texture2D* Load(bool readable, uint32_t size, const std::string& file, int side = 4)
    {
        StoredTexture2D f;
        f.width = f.height = side;
        f.format = 4;
        f.mipCount = 1;
        // Worked out from the side alone, 4 * 4 * 4 = 64 bytes, so a wrong `size` stays a
        // disagreement for the texture to notice.
        f.completeImageSize = uint32_t(side * side * 4);
        // With no pixels in the object itself, the stream is the one place they can come from.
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
    const std::vector<uint8_t>* Uploaded(const Texture2D& t) { return Uploaded(t.GetTextureID()); }
    // Gives null when the device has no such texture. Otherwise the pointer leads into the
    // device's map and holds only while that entry exists.
    const std::vector<uint8_t>* Uploaded(int textureID)
    {
        auto it = m_Device.textures.find(textureID);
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
    // Readable textures keep a copy in memory, so the bytes go to the store and PostLoadActivate()
    // uploads from there.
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
    // IsUploaded() is already true while the request is pending, so it does not prove that the
    // pixels have arrived; the fence tells that.
    EXPECT_TRUE(t->IsUploaded());
    EXPECT_EQ(1u, GetAsyncUploadManager()->GetRequestsSubmitted());
    // Activation waits for the request and clears the fence. Only after it may the device's pixels
    // be compared.
    t->PostLoadActivate(0);
    EXPECT_EQ(nullptr, t->GetUploadFence().request);
    ASSERT_NE(nullptr, Uploaded(*t));
    ASSERT_EQ(64u, Uploaded(*t)->size());
    EXPECT_EQ(0, std::memcmp(m_Pixels.data(), Uploaded(*t)->data(), 64));
    EXPECT_EQ(nullptr, t->GetSharedData()) << "the store goes once the device has the pixels";
    EXPECT_EQ(t, TextureIdRegistry::Find(t->GetTextureID()));
}

// A texture the device cannot take at its size (3 x 3 without non-power-of-two support) is
// still streamed: the preparation job makes the scaled main and padded second images at 4 x 4,
// the same the main thread makes from a store.
TEST_F(StreamedTextureTest, TexturesNeedingScaledAndPaddedVersionsStreamBoth)
{
    // Without this support a 3 x 3 image of 36 bytes becomes two 4 x 4 images of 64 bytes each,
    // one scaled and one padded.
    GetGraphicsCaps().npotSupport = 0;
    Texture2D* streamed = Load(false, 36, "texture.resS", 3);
    ASSERT_NE(nullptr, streamed->GetUploadFence().request);
    EXPECT_EQ(1u, GetAsyncUploadManager()->GetRequestsSubmitted());
    streamed->PostLoadActivate(0);
    EXPECT_FALSE(LogContains("failed"));
    // The readable twin serves as the reference: its images are made from a store, so equal bytes
    // mean both paths scale and pad alike.
    Texture2D* stored = Load(true, 36, "texture.resS", 3);
    stored->PostLoadActivate(0);
    // The qualified call goes past the override and gives the main texture's id, while the plain
    // call gives the padded one.
    ASSERT_NE(streamed->GetTextureID(), streamed->Texture::GetTextureID()) << "a padded second texture";
    for (auto ids : {std::pair<int, int>{streamed->Texture::GetTextureID(), stored->Texture::GetTextureID()},
                     std::pair<int, int>{streamed->GetTextureID(), stored->GetTextureID()}})
    {
        const std::vector<uint8_t>* got = Uploaded(ids.first);
        const std::vector<uint8_t>* want = Uploaded(ids.second);
        ASSERT_NE(nullptr, got);
        ASSERT_NE(nullptr, want);
        EXPECT_EQ(64u, got->size());
        EXPECT_EQ(*want, *got);
        EXPECT_EQ(m_Device.textures[ids.first].width, 4);
    }
    EXPECT_EQ(streamed, TextureIdRegistry::Find(streamed->GetTextureID()));
    EXPECT_EQ(nullptr, streamed->GetSharedData());
}

// A run on a fixed clock must end a load at the same frame however slow the disk: the upload
// manager's reads end when they end, so a streamed texture then reads and uploads its pixels with
// its integration.
TEST_F(StreamedTextureTest, OnAFixedClockThePixelsComeWithTheIntegration)
{
    // Asking for the manager below may create it, so the test notes whether it was there and
    // releases it only if not.
    const bool hadManager = GetPreloadManagerIfExists() != nullptr;
    // The setting is needed only while Load() decides whether to make a request, so it is switched
    // back right after it.
    GetPreloadManager()->SetCompleteLoadsEachFrame(true);
    Texture2D* t = Load(false, 64, "texture.resS");
    GetPreloadManager()->SetCompleteLoadsEachFrame(false);
    EXPECT_EQ(nullptr, t->GetUploadFence().request);
    EXPECT_EQ(0u, GetAsyncUploadManager()->GetRequestsSubmitted());
    t->PostLoadActivate(0);
    ASSERT_NE(nullptr, Uploaded(*t));
    ASSERT_EQ(64u, Uploaded(*t)->size());
    EXPECT_EQ(0, std::memcmp(m_Pixels.data(), Uploaded(*t)->data(), 64));
    EXPECT_EQ(nullptr, t->GetSharedData()) << "the store goes once the device has the pixels";
    if (!hadManager)
        ReleasePreloadManager();
}

TEST_F(StreamedTextureTest, WrongSizesAndMissingFilesReachNothing)
{
    // A stream shorter than the images is never read or requested.
    for (const bool readable : {true, false})
    {
        SCOPED_TRACE(readable);
        // The 4 x 4 image needs 64 bytes and the stream claims 63. One byte too few is enough to
        // turn it away, in the readable and the uploaded path alike.
        Texture2D* t = Load(readable, 63, "texture.resS");
        EXPECT_EQ(nullptr, t->GetUploadFence().request);
        t->PostLoadActivate(0);
        EXPECT_EQ(nullptr, Uploaded(*t));
    }
    // A missing file is reported and nothing is uploaded.
    Texture2D* t = Load(true, 64, "missing.resS");
    t->PostLoadActivate(0);
    // The message names the size and the offset that were asked for, here 64 and 5.
    EXPECT_TRUE(LogContains("streamed pixel data (64 bytes at 5 in"));
    EXPECT_EQ(nullptr, Uploaded(*t));
}

void RegisterTexturesModule();

// Loaders wait on a texture's upload through the lookup this module's start-up gives the device
// layer; its clean-up takes it away again.
TEST_F(StreamedTextureTest, PendingUploadsAreFoundThroughTheModulesLookup)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    // The count before registration is the index of the callback the module is about to add. The
    // assert on exactly one more keeps that index valid.
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterTexturesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    // The other two callbacks are taken from the end of their lists, so nothing may be registered
    // between the module and these lines.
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
    // Nothing has waited for the request yet, so loaders still have to.
    EXPECT_FALSE(IsUploadRequestDone(request, completion));

    cleanup();
    EXPECT_FALSE(GetPendingUploadRequest(streamed, request, completion)) << "no lookup after clean-up";
    // The lookup is put back so that the next false answer comes from the finished upload and not
    // from a missing lookup.
    init();
    streamed->PostLoadActivate(0);
    EXPECT_FALSE(GetPendingUploadRequest(streamed, request, completion)) << "finished uploads are not pending";
    cleanup();
    // The callback lists are global; leaving the entries in would shift the counts and indexes for
    // tests that follow.
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}

namespace
{
struct CubeUploadCall
{
    int id;
    size_t total, face;
    int size, mips, format;
};
std::vector<CubeUploadCall> g_CubeUploads;
// Records the arguments, then passes the call on to the real cube upload, so a test can check both
// the call and the pixels that reach the device.
bool RecordCubeUpload(int id, const uint8_t* pixels, size_t total, size_t face, int size, int mips, int format, uint32_t flags,
                      int colorSpace, GfxDevice& device)
{
    g_CubeUploads.push_back({id, total, face, size, mips, format});
    return UploadTextureCubeData(id, pixels, total, face, size, mips, format, flags, colorSpace, device);
}
} // namespace

// A streamed cube map reaches the device through the texture layer's cube upload, which this
// module's start-up installs in the upload manager.
TEST_F(StreamedTextureTest, StreamedCubeMapsUploadThroughTheTextureLayersCubeUpload)
{
    // Six faces of 2 x 2 pixels at four bytes make 96 bytes. The values run from 255 down to 160
    // without repeating, so swapped or shifted faces show.
    std::vector<uint8_t> faces(6 * 16);
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i] = uint8_t(255 - i);
    {
        // The inner block closes the file, which flushes it before the first cube map is loaded.
        std::ofstream out(m_Dir / "cube.resS", std::ios::binary);
        out.write(reinterpret_cast<const char*>(faces.data()), std::streamsize(faces.size()));
    }
    // Runs both load steps, so the upload has ended when the cube map is returned.
    // completeImageSize is the 16 bytes of one face, while streamSize covers all six.
    auto loadCube = [&](bool readable = false) {
        StoredTexture2D f;
        f.width = f.height = 2;
        f.format = 4;
        f.mipCount = 1;
        f.imageCount = 6;
        f.completeImageSize = 16;
        f.pixels.clear();
        f.readable = readable;
        f.streamSize = uint32_t(faces.size());
        f.streamPath = (m_Dir / "cube.resS").string();
        f.cubemapSources = 0;
        auto* cube = static_cast<Cubemap*>(ClassRegistry::CreateObject(Cubemap::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(cube->GetInstanceID());
        ReadObjectBytes(*cube, f.Write(), false);
        cube->PostLoadThreaded();
        cube->PostLoadActivate(0);
        return cube;
    };

    g_CubeUploads.clear();
    SetStreamedCubeUploadFunction(&RecordCubeUpload);
    Cubemap* cube = loadCube();
    // Asserted before the first element is used, since the reference below needs it to exist.
    ASSERT_EQ(1u, g_CubeUploads.size());
    const CubeUploadCall& call = g_CubeUploads[0];
    EXPECT_EQ(cube->GetTextureID(), call.id);
    EXPECT_EQ(faces.size(), call.total);
    EXPECT_EQ(16u, call.face);
    EXPECT_EQ(2, call.size);
    EXPECT_EQ(1, call.mips);
    EXPECT_EQ(4, call.format);
    ASSERT_NE(nullptr, Uploaded(*cube));
    EXPECT_EQ(faces, *Uploaded(*cube));
    EXPECT_EQ(kTexDimCUBE, m_Device.textures[cube->GetTextureID()].dimension);
    EXPECT_EQ(cube, TextureIdRegistry::Find(cube->GetTextureID()));
    EXPECT_EQ(nullptr, cube->GetUploadFence().request) << "activation waited for the upload";

    // A readable cube map reads its faces into its store and uploads them from there.
    Cubemap* readable = loadCube(true);
    // Still one call: a store is uploaded without the streamed cube function, so the recorder sees
    // nothing new.
    EXPECT_EQ(1u, g_CubeUploads.size());
    ASSERT_NE(nullptr, readable->GetSharedData());
    ASSERT_TRUE(readable->GetSharedData()->HasData());
    EXPECT_EQ(0, std::memcmp(faces.data(), readable->GetSharedData()->GetData(), faces.size()));
    ASSERT_NE(nullptr, Uploaded(*readable));
    EXPECT_EQ(faces, *Uploaded(*readable));

    // The module's start-up puts its own cube upload in place; clean-up takes it away.
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterTexturesModule();
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    init();
    // The start-up has overwritten the recorder, so this load uploads its faces while the count
    // stays at 1.
    Cubemap* installed = loadCube();
    EXPECT_EQ(1u, g_CubeUploads.size()) << "the recorder was replaced";
    ASSERT_NE(nullptr, Uploaded(*installed));
    EXPECT_EQ(faces, *Uploaded(*installed));
    cleanup();
    Cubemap* direct = loadCube();
    ASSERT_NE(nullptr, Uploaded(*direct)) << "without the texture layer the device uploads it itself";
    EXPECT_EQ(faces, *Uploaded(*direct));
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
    // Leaves no pointer to this test's recorder in the upload manager for later tests.
    SetStreamedCubeUploadFunction(nullptr);
    g_CubeUploads.clear();
}

// The wait at activation stages with the buffer size the quality level gave the manager.
TEST_F(StreamedTextureTest, ActivationStagesWithTheConfiguredBufferSize)
{
    // Set before Load(), so that the request is made under the new size. The value 1 gives a peak
    // of 1 << 20 = 1,048,576 bytes, although the image needs only 64.
    GetAsyncUploadManager()->Configure(2, 1);
    Texture2D* t = Load(false, 64, "texture.resS");
    ASSERT_NE(nullptr, t->GetUploadFence().request);
    t->PostLoadActivate(0);
    ASSERT_NE(nullptr, Uploaded(*t));
    EXPECT_EQ(1 << 20, GetAsyncUploadManager()->GetPeakRingSize());
}
