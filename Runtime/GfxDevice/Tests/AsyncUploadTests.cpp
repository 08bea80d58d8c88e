// The asynchronous upload manager against the recording device and real files: ring sizing,
// ordering, failures, preparation jobs and the threaded device's step.
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace
{
    // Guards s_Console, since messages can be logged on another thread while a test searches them.
    std::mutex s_ConsoleMutex;
    std::vector<std::string> s_Console;
    int CaptureConsole(int, const char* format, va_list args)
    {
        // vsnprintf cuts a message at 511 characters, so text looked for with ConsoleContains must
        // lie within that length.
        char buffer[512];
        vsnprintf(buffer, sizeof(buffer), format, args);
        std::lock_guard<std::mutex> lock(s_ConsoleMutex);
        s_Console.emplace_back(buffer);
        return 0;
    }

    // Notes the order in which textures arrive.
    class UploadOrderDevice : public RecordingGfxDevice
    {
    public:
        std::vector<int> uploadedIDs;
        std::vector<std::string> names;
        bool UploadTexture2D(int id, int dim, const void* data, size_t size, int w, int h, int format, int mips, uint32_t flags, int cs) override
        {
            // Noted before the base class decides, so an upload that is refused is listed here as
            // well. An empty list therefore means that no upload was even tried.
            uploadedIDs.push_back(id);
            return RecordingGfxDevice::UploadTexture2D(id, dim, data, size, w, h, format, mips, flags, cs);
        }
        void SetTextureName(int id, const char* name) override { names.push_back(std::to_string(id) + ":" + name); }
    };

    // Gives every test fresh managers, an empty captured console and a temporary directory of its
    // own. Tests play the device's part themselves: they submit a request, then call
    // AsyncUploadTimeSlice or WaitForAsyncUpload with m_Device to move it along.
    class AsyncUploadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            CreateAsyncReadManager();
            CreateAsyncUploadManager();
            // The process ID keeps test processes that run at the same time from deleting each
            // other's files.
            m_Dir = std::filesystem::temp_directory_path() / ("zavel_async_upload_" + std::to_string(::getpid()));
            std::filesystem::create_directories(m_Dir);
            std::lock_guard<std::mutex> lock(s_ConsoleMutex);
            s_Console.clear();
            SetConsoleHook(&CaptureConsole);
        }
        void TearDown() override
        {
            // Reverse order of creation: the upload manager issues the reads, so it goes while the
            // read manager still exists. The console hook stays until both are gone, and the files
            // are removed last, when nothing can be reading them.
            DestroyAsyncUploadManager();
            ReleaseAsyncReadManager();
            SetConsoleHook(nullptr);
            ResetLogStateForTests();
            std::filesystem::remove_all(m_Dir);
        }

        // A file of a header then the image bytes; returns its path.
        std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes, size_t header = 16)
        {
            const std::string path = (m_Dir / name).string();
            std::ofstream out(path, std::ios::binary);
            // The header bytes are 0xEE so that a read which ignores the file offset yields
            // visibly wrong pixels.
            std::vector<uint8_t> pad(header, 0xEE);
            out.write((const char*)pad.data(), (std::streamsize)pad.size());
            out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
            return path;
        }

        // Fills a request for a single 2D image. The format sits in the low bits of the descriptor
        // and the dimension above it; tests OR in further flags or replace the descriptor before
        // submitting.
        AsyncUploadRequest* MakeRequest(const std::string& path, int textureID, int width, int height, int format, uint32_t dataSize)
        {
            AsyncUploadRequest* r = AcquireUploadRequest();
            r->path = path;
            // Must equal the default header size of WriteFile.
            r->fileOffset = 16;
            r->textureIDs[0] = (uint32_t)textureID;
            r->descriptor = (uint32_t)format | ((uint32_t)kTexDim2D << kUploadDimensionShift);
            r->width = width;
            r->height = height;
            r->dataSize = dataSize;
            return r;
        }

        // Neighbouring bytes differ by 7, so shifted data does not compare equal, and the seed
        // tells images apart: seed 1 gives 1, 8, 15 and so on, modulo 256.
        static std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
        {
            std::vector<uint8_t> v(size);
            for (size_t i = 0; i < size; ++i)
                v[i] = (uint8_t)(i * 7 + seed);
            return v;
        }

        bool ConsoleContains(const std::string& text)
        {
            std::lock_guard<std::mutex> lock(s_ConsoleMutex);
            for (const std::string& s : s_Console)
                if (s.find(text) != std::string::npos)
                    return true;
            return false;
        }

        std::filesystem::path m_Dir;
        UploadOrderDevice m_Device;
    };
}

TEST_F(AsyncUploadTest, IdleStepFreesTheRingAndChangesNothingElse)
{
    AsyncUploadManager* m = GetAsyncUploadManager();
    // With nothing submitted, the 4 MB passed here must not cause a buffer to be allocated.
    AsyncUploadTimeSlice(m_Device, 10, 4);
    EXPECT_EQ(m->GetRingCapacity(), 0u);
    EXPECT_TRUE(m_Device.log.empty());

    const std::vector<uint8_t> pixels = Pattern(4 * 4 * 4, 1);
    AsyncUploadRequest* r = MakeRequest(WriteFile("a.tex", pixels), 11, 4, 4, kTexFormatRGBA32, (uint32_t)pixels.size());
    // The returned value identifies this use of the pooled request. It has to be kept, because
    // both the wait and the done test compare against it.
    const int32_t value = SubmitUploadRequest(r);
    AsyncUploadTimeSlice(m_Device, 10, 1);
    EXPECT_EQ(m->GetRingCapacity(), 1u << 20);
    // The wait runs steps on the calling thread, so the upload has reached m_Device when it
    // returns.
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1));
    ASSERT_EQ(m_Device.textures.count(11), 1u);
    EXPECT_EQ(m_Device.textures[11].data, pixels);
    EXPECT_EQ(m->GetRingCapacity(), 0u) << "the step that finished the last request found nothing in flight";
    EXPECT_EQ(m->GetReadsStarted(), 0u);
    EXPECT_EQ(m->GetPeakRingSize(), 1 << 20);
    // A further idle step must add no device calls, which the unchanged log length shows.
    const size_t logSize = m_Device.log.size();
    AsyncUploadTimeSlice(m_Device, 10, 1);
    EXPECT_EQ(m_Device.log.size(), logSize);
}

TEST_F(AsyncUploadTest, RequestLargerThanTheBufferGrowsTheRingOnTheNextStep)
{
    AsyncUploadManager* m = GetAsyncUploadManager();
    const uint32_t sixMB = 6u << 20;
    const std::vector<uint8_t> pixels = Pattern(sixMB, 3);
    AsyncUploadRequest* r = MakeRequest(WriteFile("big.tex", pixels), 5, 1024, 1536, kTexFormatRGBA32, sixMB);
    const int32_t value = SubmitUploadRequest(r);
    // The first step creates the 4 MiB buffer asked for. The 6 MiB request cannot fit, so no read
    // starts and only its size is noted.
    AsyncUploadTimeSlice(m_Device, 10, 4);
    EXPECT_EQ(m->GetReadsStarted(), 0u);
    EXPECT_EQ(m->GetRingCapacity(), 4u << 20);
    EXPECT_GE(m->GetLargestRequest(), (int)sixMB);
    // The next step finds the ring idle and may replace it: 6 MiB rounds up to a capacity of 8,
    // and the read starts.
    AsyncUploadTimeSlice(m_Device, 10, 4);
    EXPECT_EQ(m->GetReadsStarted(), 1u);
    EXPECT_EQ(m->GetRingCapacity(), 8u << 20);
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 4));
    EXPECT_EQ(m_Device.textures[5].data, pixels);
}

// A failed read must still advance the completion, otherwise a thread waiting for the texture
// would never return. The error names both the display name and the path.
TEST_F(AsyncUploadTest, MissingFileFinishesWithoutUploadAndWakesWaiters)
{
    AsyncUploadRequest* r = MakeRequest((m_Dir / "missing.tex").string(), 9, 4, 4, kTexFormatRGBA32, 64);
    r->displayName = "Road";
    const int32_t value = SubmitUploadRequest(r);
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1));
    EXPECT_TRUE(IsUploadRequestDone(r, value));
    EXPECT_TRUE(ConsoleContains("async texture load: failed to load Road from " + (m_Dir / "missing.tex").string()));
    EXPECT_TRUE(m_Device.uploadedIDs.empty());
}

TEST_F(AsyncUploadTest, ZeroTimeSliceStartsReadsButUploadsNothing)
{
    const std::vector<uint8_t> pixels = Pattern(64, 5);
    AsyncUploadRequest* r = MakeRequest(WriteFile("z.tex", pixels), 3, 4, 4, kTexFormatRGBA32, 64);
    const int32_t value = SubmitUploadRequest(r);
    // Five steps rather than one give the read time to finish, so the missing upload is due to the
    // zero time slice and not to a slow file.
    for (int i = 0; i < 5; ++i)
        AsyncUploadTimeSlice(m_Device, 0, 1);
    EXPECT_EQ(GetAsyncUploadManager()->GetReadsStarted(), 1u);
    EXPECT_TRUE(m_Device.uploadedIDs.empty());
    EXPECT_FALSE(IsUploadRequestDone(r, value));
    // Waiting ignores the zero budget of the earlier steps and finishes the upload that they left.
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1));
    EXPECT_EQ(m_Device.uploadedIDs, std::vector<int>{3});
}

TEST_F(AsyncUploadTest, ManyRequestsUploadInSubmissionOrderWithNamesAndSamplers)
{
    // More requests than read slots, and a failing one in the middle whose ring bytes must not
    // be given back before those of the requests read ahead of it.
    const int count = 45;
    std::vector<AsyncUploadRequest*> requests;
    std::vector<int32_t> values;
    std::vector<std::vector<uint8_t>> images;
    for (int i = 0; i < count; ++i)
    {
        images.push_back(Pattern(16 * 16 * 4, (uint8_t)i));
        // Request 20 names a file that is never written, so its read fails between successful
        // ones.
        const std::string path = i == 20 ? (m_Dir / "gone.tex").string() : WriteFile("t" + std::to_string(i), images.back());
        AsyncUploadRequest* r = MakeRequest(path, 100 + i, 16, 16, kTexFormatRGBA32, 16 * 16 * 4);
        r->displayName = "tex" + std::to_string(i);
        requests.push_back(r);
        values.push_back(SubmitUploadRequest(r));
    }
    // A small ring: requests wait for space and reuse the bytes of earlier ones.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waiting for the last request is enough, since requests finish in submission order. The
    // deadline turns a lost completion into a failed assertion instead of a hang.
    while (!IsUploadRequestDone(requests.back(), values.back()) && std::chrono::steady_clock::now() < giveUp)
        AsyncUploadTimeSlice(m_Device, 1, 0);
    ASSERT_TRUE(IsUploadRequestDone(requests.back(), values.back()));
    std::vector<int> expected;
    for (int i = 0; i < count; ++i)
        if (i != 20)
            expected.push_back(100 + i);
    // IDs 100 to 144 without 120. Comparing the whole list checks the order as well as the missing
    // entry.
    EXPECT_EQ(m_Device.uploadedIDs, expected);
    for (int i = 0; i < count; ++i)
    {
        if (i != 20)
        {
            EXPECT_EQ(m_Device.textures[100 + i].data, images[i]) << "texture " << i;
        }
    }
    EXPECT_EQ(m_Device.names.front(), "100:tex0");
    // Sampler settings are applied once for each texture that arrived: 45 requests less the failed
    // one make 44.
    EXPECT_EQ(std::count(m_Device.log.begin(), m_Device.log.end(), "SetTextureParams"), count - 1);
}

TEST_F(AsyncUploadTest, PreparationJobConvertsAndPadsTheSecondImage)
{
    // The first pass has no job scheduler, so the preparation runs without workers; the second has
    // two. Both must give the same pixels.
    for (bool workers : {false, true})
    {
        if (workers)
            JobScheduler::Create(2);
        // A 3x2 RGB24 image: the first converted image is RGBA32 of the same size, the second a
        // 4x4 RGBA32 image padded by repeating the last column and row.
        const std::vector<uint8_t> rgb = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
        AsyncUploadRequest* r = MakeRequest(WriteFile("p.tex", rgb), 7, 3, 2, kTexFormatRGB24, (uint32_t)rgb.size());
        // The file format stays RGB24 in the descriptor; the two flags ask for a conversion and
        // for a second texture, whose ID goes into slot 1.
        r->descriptor |= kUploadNeedsPreparation | kUploadSecondTexture;
        r->textureIDs[1] = 8;
        // Sizes are those of the converted images, not of the 18 bytes in the file: 3 * 2 * 4 = 24
        // and 4 * 4 * 4 = 64.
        r->converted[0] = {nullptr, 3 * 2 * 4, 3, 2, kTexFormatRGBA32};
        r->converted[1] = {nullptr, 4 * 4 * 4, 4, 4, kTexFormatRGBA32};
        const int32_t value = SubmitUploadRequest(r);
        EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1));
        if (workers)
            JobScheduler::Destroy();
        // The source pixels in order, each with an opaque alpha of 255 added.
        const std::vector<uint8_t> first = {10, 11, 12, 255, 20, 21, 22, 255, 30, 31, 32, 255, 40, 41, 42, 255, 50, 51, 52, 255, 60, 61, 62, 255};
        EXPECT_EQ(m_Device.textures[7].data, first);
        EXPECT_EQ(m_Device.textures[7].format, kTexFormatRGBA32);
        const std::vector<uint8_t>& second = m_Device.textures[8].data;
        ASSERT_EQ(second.size(), 64u);
        EXPECT_EQ(m_Device.textures[8].width, 4);
        const uint8_t expectRow1Last[4] = {60, 61, 62, 255}; // (3,1) repeats (2,1)
        // Pixel (3,1) of the 4 pixel wide image starts at byte (1 * 4 + 3) * 4 = 28.
        EXPECT_EQ(memcmp(second.data() + (1 * 4 + 3) * 4, expectRow1Last, 4), 0);
        // Rows are 16 bytes, so this compares bytes 48 to 63 with bytes 16 to 31.
        EXPECT_EQ(memcmp(second.data() + (3 * 4 + 0) * 4, second.data() + (1 * 4 + 0) * 4, 16), 0) << "row 3 repeats row 1";
        // Otherwise the second pass could succeed on the textures left by the first.
        m_Device.textures.clear();
    }
}

TEST_F(AsyncUploadTest, SecondOnlyConversionUploadsTheSecondImageToTheMainTexture)
{
    const std::vector<uint8_t> alpha = {1, 2, 3, 4};
    AsyncUploadRequest* r = MakeRequest(WriteFile("s.tex", alpha), 12, 2, 2, kTexFormatAlpha8, 4);
    // There is no kUploadSecondTexture here: only converted[1] is filled in, and its image goes to
    // textureIDs[0].
    r->descriptor |= kUploadNeedsPreparation | ((uint32_t)kUploadConvertSecondOnly << kUploadConversionShift);
    r->converted[1] = {nullptr, 2 * 2 * 4, 2, 2, kTexFormatRGBA32};
    const int32_t value = SubmitUploadRequest(r);
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1));
    // Alpha8 carries no colour, so the conversion makes each pixel white and puts the file's byte
    // into alpha.
    const std::vector<uint8_t> expected = {255, 255, 255, 1, 255, 255, 255, 2, 255, 255, 255, 3, 255, 255, 255, 4};
    EXPECT_EQ(m_Device.textures[12].data, expected);
}

TEST_F(AsyncUploadTest, CubeMapsUploadAllFaces)
{
    const std::vector<uint8_t> faces = Pattern(6 * 2 * 2 * 4, 9);
    // The data size is that of one face, 2 * 2 * 4 = 16 bytes; with an image count of 6 the
    // request reads 96.
    AsyncUploadRequest* r = MakeRequest(WriteFile("c.tex", faces), 30, 2, 2, kTexFormatRGBA32, 16);
    // Assigned rather than ORed, because MakeRequest already put the 2D dimension into these bits.
    r->descriptor = kTexFormatRGBA32 | ((uint32_t)kTexDimCUBE << kUploadDimensionShift);
    r->imageCount = 6;
    const int32_t value = SubmitUploadRequest(r);
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1));
    EXPECT_EQ(m_Device.textures[30].dimension, kTexDimCUBE);
    EXPECT_EQ(m_Device.textures[30].data, faces);
}

TEST_F(AsyncUploadTest, InvalidGeometryAndRefusedUploadsFinishWithAnError)
{
    LogCapture log;
    struct Case { const char* name; int dim; int width; uint32_t dataSize; int imageCount; const char* message; };
    // An 8x2 RGBA32 image needs 64 bytes but 16 are announced, and a cube has six faces, not
    // seven. Both are caught by the geometry check. The last case has a correct size, 2 * 2 * 4 =
    // 16, and gets as far as the upload, which refuses dimension 3.
    const Case cases[] = {
        {"data smaller than the image", kTexDim2D, 8, 16, 1, "invalid size or geometry"},
        {"seven faces", kTexDimCUBE, 2, 16, 7, "invalid size or geometry"},
        {"3D textures are not uploaded", 3, 2, 16, 1, "AsyncResourceUpload failed."},
    };
    const std::vector<uint8_t> pixels = Pattern(64, 2);
    const std::string path = WriteFile("i.tex", pixels);
    for (const Case& c : cases)
    {
        AsyncUploadRequest* r = MakeRequest(path, 40, c.width, 2, kTexFormatRGBA32, c.dataSize);
        r->descriptor = kTexFormatRGBA32 | ((uint32_t)c.dim << kUploadDimensionShift);
        r->imageCount = c.imageCount;
        const int32_t value = SubmitUploadRequest(r);
        // Waiting inside the loop finishes each bad request before the next is submitted, so a
        // failure is reported under its own case name.
        EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1)) << c.name;
        EXPECT_TRUE(log.Contains(c.message)) << c.name;
    }
    EXPECT_TRUE(m_Device.textures.empty());
    // The ring is freed only when all its bytes were given back, so a failure path that kept some
    // would leave a capacity here.
    AsyncUploadTimeSlice(m_Device, 1, 1);
    EXPECT_EQ(GetAsyncUploadManager()->GetRingCapacity(), 0u) << "failed requests still balance the idle test";
}

TEST_F(AsyncUploadTest, PooledRequestsNeverReuseACompletionValueOfZero)
{
    AsyncUploadRequest* r = MakeRequest((m_Dir / "none").string(), 1, 2, 2, kTexFormatRGBA32, 16);
    // Set before submitting, since the value to wait for is derived from the counter at that
    // point.
    r->completion.store(-1); // the counter wraps to 0 when this request finishes
    const int32_t value = SubmitUploadRequest(r);
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, value, 1));
    EXPECT_EQ(r->completion.load(), 0);
    // Acquiring moves the counter from 0 on to 1, so a value of 0 can keep meaning that there is
    // nothing to wait for.
    AsyncUploadRequest* again = AcquireUploadRequest();
    ASSERT_EQ(again, r) << "the pool hands back the request it got last";
    EXPECT_EQ(again->completion.load(), 1);
    EXPECT_TRUE(again->path.empty()) << "a pooled request comes back cleared";
}

TEST_F(AsyncUploadTest, ThreadedDeviceRunsTheStepOnTheRenderThread)
{
    // The test keeps the raw pointer to look at what the render thread recorded, and does so only
    // inside the scope where the client is alive.
    RecordingGfxDevice* real = new RecordingGfxDevice();
    {
        GfxDeviceClient client(true, 0);
        client.BindRealDevice(real, true);
        const std::vector<uint8_t> pixels = Pattern(64, 4);
        AsyncUploadRequest* r = MakeRequest(WriteFile("r.tex", pixels), 50, 4, 4, kTexFormatRGBA32, 64);
        const int32_t value = SubmitUploadRequest(r);
        // The calling thread waits while the render thread runs the upload steps; unlike in the
        // other tests, no step runs here.
        EXPECT_TRUE(client.SyncAsyncResourceUpload(r, value, 1));
        EXPECT_TRUE(IsUploadRequestDone(r, value));
        client.AsyncResourceUpload(2, 1);
        // AsyncResourceUpload only queues a step. The worker has to be done with it before the
        // recorded data and thread are read from this thread.
        EXPECT_TRUE(client.WaitForWorker());
        EXPECT_EQ(real->textures[50].data, pixels);
        EXPECT_FALSE(pthread_equal(real->lastThread, pthread_self()));
    }
}

namespace
{
    void QualityLevel(int& timeSliceMs, int& bufferSizeMB)
    {
        timeSliceMs = 6;
        bufferSizeMB = 12;
    }
    void HugeQualityLevel(int& timeSliceMs, int& bufferSizeMB)
    {
        // A negative time slice is taken as 0.
        timeSliceMs = -3;
        // The limit is 2047 because 2047 MiB is 2146435072 bytes and still fits a signed 32-bit
        // int, while 2048 MiB is 2^31 and does not.
        bufferSizeMB = 4096; // shifted into bytes as an int this would overflow
    }
}

TEST_F(AsyncUploadTest, QualitySettingsConfigureTheManagerThroughTheInstalledSource)
{
    AsyncUploadManager* m = GetAsyncUploadManager();
    AsyncUploadManager::ApplyQualitySettings();
    EXPECT_EQ(m->GetTimeSliceMs(), 2) << "without a source the defaults stay";
    EXPECT_EQ(m->GetBufferSizeMB(), 4);
    SetAsyncUploadQualitySource(&QualityLevel);
    AsyncUploadManager::ApplyQualitySettings();
    EXPECT_EQ(m->GetTimeSliceMs(), 6);
    EXPECT_EQ(m->GetBufferSizeMB(), 12);
    SetAsyncUploadQualitySource(&HugeQualityLevel);
    AsyncUploadManager::ApplyQualitySettings();
    EXPECT_EQ(m->GetTimeSliceMs(), 0);
    EXPECT_EQ(m->GetBufferSizeMB(), 2047);
    // The source is installed for the whole process rather than per manager, so it is removed for
    // the tests that follow.
    SetAsyncUploadQualitySource(nullptr);
    DestroyAsyncUploadManager();
    AsyncUploadManager::ApplyQualitySettings(); // no manager: nothing to configure
    // TearDown expects a manager to destroy.
    CreateAsyncUploadManager();
}

TEST_F(AsyncUploadTest, JobsRunAtOnceWithoutWorkersAndOnAWorkerOtherwise)
{
    // Counts how often the job body ran and notes whether that was on the thread that built the
    // Run. The fields are atomic because a worker may write them while the test thread reads.
    struct Run
    {
        std::atomic<int> count{0};
        std::atomic<bool> onCaller{false};
        // Evaluated when the Run is constructed, hence the ID of the test's thread.
        std::thread::id caller = std::this_thread::get_id();
        static void Body(void* p)
        {
            Run& r = *static_cast<Run*>(p);
            r.onCaller = std::this_thread::get_id() == r.caller;
            r.count.fetch_add(1);
        }
    };
    for (const bool workers : {false, true})
    {
        SCOPED_TRACE(workers ? "workers" : "no workers");
        if (workers)
            JobScheduler::Create(2);
        Run run;
        JobFence fence;
        // The fence and the Run live on this stack frame, so the fence must be completed before
        // the loop body ends.
        AsyncUploadManager::RunJob(fence, &Run::Body, &run);
        if (!workers)
        {
            EXPECT_EQ(run.count.load(), 1) << "ran before RunJob returned";
            EXPECT_TRUE(run.onCaller.load());
            EXPECT_TRUE(fence.IsEmpty());
        }
        // Completing the empty fence of the first pass must not run the body again. With workers,
        // the count is dependable only after this call.
        CompleteJobFence(fence);
        EXPECT_EQ(run.count.load(), 1);
        if (workers)
            JobScheduler::Destroy();
    }
}

namespace
{
    // At namespace scope because the hook is a plain function pointer and cannot capture a test's
    // locals.
    AsyncUploadRequest* s_PendingRequest = nullptr;
    int32_t s_PendingValue = 0;
    // Reports the same request for every object, and nothing pending once s_PendingRequest is
    // null.
    bool PendingOfAnything(Object*, AsyncUploadRequest*& request, int32_t& value)
    {
        request = s_PendingRequest;
        value = s_PendingValue;
        return request != nullptr;
    }
}

// The loaders' opaque view of an upload: a handle and a fence that completes when the request
// finished, fence 0 when there is nothing to wait for.
TEST_F(AsyncUploadTest, LoadersSeeAPendingUploadAsAHandleAndAFence)
{
    const std::vector<uint8_t> pixels = Pattern(16, 3);
    AsyncUploadRequest* r = MakeRequest(WriteFile("h.tex", pixels), 21, 2, 2, kTexFormatRGBA32, 16);
    s_PendingRequest = r;
    s_PendingValue = SubmitUploadRequest(r);
    SetPendingUploadRequestHook(&PendingOfAnything);
    Object* anyObject = reinterpret_cast<Object*>(&m_Device); // the hook does not look at it
    uint64_t handle = 0, fence = 0;
    GetPendingUploadHandle(anyObject, handle, fence);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(fence, 0u);
    // Nobody has run a step yet, so the request cannot have finished, however fast the file is.
    EXPECT_FALSE(IsPendingUploadComplete(handle, fence));
    EXPECT_TRUE(WaitForAsyncUpload(m_Device, r, s_PendingValue, 1));
    EXPECT_TRUE(IsPendingUploadComplete(handle, fence));
    // From here on the hook reports nothing pending. The fence becomes 0, and a fence of 0 counts
    // as complete, so a loader needs no special case.
    s_PendingRequest = nullptr;
    GetPendingUploadHandle(anyObject, handle, fence);
    EXPECT_EQ(fence, 0u);
    EXPECT_TRUE(IsPendingUploadComplete(handle, fence));
    // Hooks outlive the fixture; this one would go on answering for later tests.
    SetPendingUploadRequestHook(nullptr);
}
