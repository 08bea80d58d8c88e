// The web-camera texture: camera frames registered under its id and kept as pixels, and its
// capture started, held and stopped through the shell's backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"
#include "Runtime/Textures/WebCamTexture.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
// Keeps each registration in order before handing it to the base class, so a test can check the
// latest one and how many there were.
class NativeRecordingDevice : public RecordingGfxDevice
{
public:
    struct Registration
    {
        int id;
        intptr_t native;
        int dimension;
    };
    void RegisterNativeTexture(int id, intptr_t native, int dim) override
    {
        registrations.push_back({id, native, dim});
        RecordingGfxDevice::RegisterNativeTexture(id, native, dim);
    }
    std::vector<Registration> registrations;
};

// A backend that records what it is asked.
struct FakeBackend
{
    // The backend is a table of plain functions with no object behind it, so its record is static
    // and SetUp has to reset it for each test.
    static inline std::vector<std::string> calls;
    static inline bool refuse = false;
    // Captures now running: Start adds one and Stop takes one away, so 0 at the end means that no
    // capture was left open.
    static inline int captures = 0;
    static std::vector<WebCamDeviceInfo> List() { return {{"front", true}, {"/dev/video0", false}}; }
    static void* Start(WebCamTexture&, const std::string& device, int w, int h, float fps, std::string& error)
    {
        calls.push_back("start " + device + " " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(int(fps)));
        if (refuse)
        {
            error = "no such camera";
            return nullptr;
        }
        ++captures;
        // Any non-null address will do as the capture handle, since Pause, Resume and Stop ignore
        // it; null is the answer of a failed start.
        return &captures;
    }
    static void Pause(void*) { calls.push_back("pause"); }
    static void Resume(void*) { calls.push_back("resume"); }
    static void Stop(void*)
    {
        calls.push_back("stop");
        --captures;
    }
};
// Filled by position, so the order must follow the members of WebCamBackend. It lives at namespace
// scope because SetWebCamBackend is given its address.
const WebCamBackend kFake = {&FakeBackend::List, &FakeBackend::Start, &FakeBackend::Pause, &FakeBackend::Resume, &FakeBackend::Stop};

class WebCamTextureTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Must come after the base SetUp, which makes its own recording device current.
        SetGfxDevice(&device);
        FakeBackend::calls.clear();
        FakeBackend::refuse = false;
        FakeBackend::captures = 0;
    }
    void TearDown() override
    {
        // The backend setting is global and would carry over into the next test; the first Play in
        // the play and pause test counts on there being none.
        SetWebCamBackend(nullptr);
        TextureTest::TearDown();
    }
    WebCamTexture* Make()
    {
        auto* t = static_cast<WebCamTexture*>(ClassRegistry::CreateObject(WebCamTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        m_Created.push_back(t->GetInstanceID());
        return t;
    }
    // Takes the same two steps as the fixture's teardown, for tests that look at what is left
    // afterwards. The id stays in m_Created, where TearDown finds no live object for it.
    static void Destroy(WebCamTexture* t)
    {
        t->CleanupBeforeDelete();
        Object::DestroyAndFree(t);
    }
    NativeRecordingDevice device;
};

TEST_F(WebCamTextureTest, EachFrameIsStoredFlaggedAndRegisteredUnderTheTexturesId)
{
    WebCamTexture& webcam = *Make();
    WebCamTexture& other = *Make();
    EXPECT_NE(webcam.GetTextureID(), other.GetTextureID());
    EXPECT_FALSE(webcam.GetDidUpdateThisFrame());
    EXPECT_EQ(webcam.GetDataWidth(), 16) << "the size before the first frame";

    // Two frames, so that the second has to replace the first under the same texture id.
    for (uintptr_t frame : {uintptr_t(0x1000), uintptr_t(0x2000)})
    {
        // Clears the flags of all web-camera textures at once. On the second pass this drops the
        // flag that the first frame set.
        ClearWebCamFrameFlags();
        EXPECT_FALSE(webcam.GetDidUpdateThisFrame()) << "the frame that ended saw it";
        WebCamTextureFrameArrived(frame, &webcam);
        EXPECT_EQ(webcam.GetNativeTexture(), frame);
        EXPECT_TRUE(webcam.GetDidUpdateThisFrame());
        ASSERT_FALSE(device.registrations.empty());
        EXPECT_EQ(device.registrations.back().id, webcam.GetTextureID());
        EXPECT_EQ(device.registrations.back().native, intptr_t(frame));
        EXPECT_EQ(device.registrations.back().dimension, 2);
        EXPECT_EQ(TextureIdMap::Get(webcam.GetTextureID()), intptr_t(frame));
    }
    EXPECT_EQ(device.registrations.size(), 2u);
    EXPECT_EQ(other.GetNativeTexture(), 0u);
    EXPECT_FALSE(other.GetDidUpdateThisFrame());

    // The pixels: BGRA rows top first become RGBA rows bottom first; the size follows the frame.
    const uint8_t bgra[] = {1, 2, 3, 4, 5, 6, 7, 8, /* bottom row */ 9, 10, 11, 12, 13, 14, 15, 16};
    webcam.FramePixelsArrived(bgra, 2, 2);
    EXPECT_EQ(webcam.GetDataWidth(), 2);
    const std::vector<uint8_t> rgba(webcam.GetPixels32().begin(), webcam.GetPixels32().end());
    // The bottom left pixel 9, 10, 11, 12 is blue, green, red, alpha; it comes first as 11, 10, 9,
    // 12. The top row follows after it.
    EXPECT_EQ(rgba, (std::vector<uint8_t>{11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}));
    webcam.FramePixelsArrived(nullptr, 2, 2);
    webcam.FramePixelsArrived(bgra, 0, 2);
    // Null pixels and a zero width each leave the 2x2 image of 16 bytes from the good frame in
    // place.
    EXPECT_EQ(webcam.GetPixels32().size(), 16u) << "nonsense frames are ignored";
}

TEST_F(WebCamTextureTest, NoTargetOrNoDeviceLosesNothingElse)
{
    WebCamTextureFrameArrived(0x1000, nullptr);
    EXPECT_TRUE(device.registrations.empty());

    // Before the renderer is up the frame is kept; the device hears of it from the next frame.
    SetGfxDevice(nullptr);
    WebCamTexture& webcam = *Make();
    WebCamTextureFrameArrived(0x3000, &webcam);
    EXPECT_EQ(webcam.GetNativeTexture(), 0x3000u);
    EXPECT_TRUE(webcam.GetDidUpdateThisFrame());
    // With no device to register on, the id has no native entry, which reads as 0, although the
    // texture itself holds the frame.
    EXPECT_EQ(TextureIdMap::Get(webcam.GetTextureID()), 0);
}

TEST_F(WebCamTextureTest, DestroyingTheTextureDropsItsNativeEntryAndItsCapture)
{
    SetWebCamBackend(&kFake);
    WebCamTexture* webcam = Make();
    // Taken before the destruction, because the map is asked about this id once the object is
    // gone.
    const int id = webcam->GetTextureID();
    ASSERT_TRUE(webcam->Play());
    WebCamTextureFrameArrived(0x4000, webcam);
    ASSERT_EQ(TextureIdMap::Get(id), 0x4000);
    Destroy(webcam);
    EXPECT_EQ(TextureIdMap::Get(id), 0);
    // Play raised the count to 1, so 0 shows that destroying a playing texture stops its capture
    // without a call to Stop.
    EXPECT_EQ(FakeBackend::captures, 0);
}

TEST_F(WebCamTextureTest, PlayPauseAndStopDriveTheBackendOnce)
{
    WebCamTexture& webcam = *Make();
    // No backend is set yet, so there is nothing to start and the reason goes to the log.
    EXPECT_FALSE(webcam.Play());
    EXPECT_TRUE(LogContains("Cannot start the web camera: this player has no cameras"));
    SetWebCamBackend(&kFake);
    webcam.SetDeviceName("front");
    webcam.SetRequestedWidth(1280);
    webcam.SetRequestedHeight(720);
    webcam.SetRequestedFPS(24);
    ASSERT_TRUE(webcam.Play());
    EXPECT_TRUE(webcam.IsPlaying());
    EXPECT_TRUE(webcam.Play()) << "playing already: nothing new";
    webcam.Pause();
    webcam.Pause();
    EXPECT_FALSE(webcam.IsPlaying());
    // The capture is only held at this point, so Play resumes it and does not start a second one.
    EXPECT_TRUE(webcam.Play());
    webcam.Stop();
    webcam.Stop();
    EXPECT_FALSE(webcam.IsPlaying());
    // Three calls to Play gave one start and one resume, and the repeated Pause and Stop added
    // nothing. The rate prints as 24 because the fake cuts it to an integer.
    EXPECT_EQ(FakeBackend::calls, (std::vector<std::string>{"start front 1280x720@24", "pause", "resume", "stop"}));

    // A camera that cannot start is reported once, not at every try.
    FakeBackend::refuse = true;
    ClearLog();
    EXPECT_FALSE(webcam.Play());
    EXPECT_FALSE(webcam.Play());
    // The name set earlier still applies after Stop, and the end of the message is the text that
    // the backend's Start put into its error argument.
    EXPECT_TRUE(LogContains("Cannot start the web camera 'front': no such camera"));
    EXPECT_FALSE(webcam.IsPlaying());
}
} // namespace
