// The managed web-camera texture over the engine's: the cameras listed, the capture started,
// held and stopped through the backend, and the newest picture read back.
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Services/WebCamTexture.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/WebCamTexture.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
// Stands in for the platform's camera service. It logs each start, pause, resume and stop in call
// order and counts the captures still open. Everything is static because the backend table holds
// plain function pointers, so the state outlives a test and SetUp has to reset it.
struct Backend
{
    static inline std::vector<std::string> calls;
    static inline int running = 0;
    static std::vector<WebCamDeviceInfo> List() { return {{"Front Camera", true}, {"/dev/video0", false}}; }
    static void* Start(WebCamTexture&, const std::string& device, int w, int h, float fps, std::string&)
    {
        // The rate is cut to an integer to keep the logged text exact: 15.0f is written as 15.
        calls.push_back("start '" + device + "' " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(int(fps)));
        ++running;
        // The counter's address serves as a non-null capture handle; the other calls ignore it.
        return &running;
    }
    static void Pause(void*) { calls.push_back("pause"); }
    static void Resume(void*) { calls.push_back("resume"); }
    static void Stop(void*)
    {
        calls.push_back("stop");
        --running;
    }
};
const WebCamBackend kBackend = {&Backend::List, &Backend::Start, &Backend::Pause, &Backend::Resume, &Backend::Stop};

class WebCamTextureApiTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        SetWebCamBackend(&kBackend);
        Backend::calls.clear();
        Backend::running = 0;
    }
    void TearDown() override
    {
        SetWebCamBackend(nullptr);
        CoreApiFixture::TearDown();
    }
    // Reaches the engine texture behind the wrapper, because pictures are delivered to that
    // object. The cast is unchecked.
    static WebCamTexture* Native(Ref<ZE::WebCamTexture> t)
    {
        return static_cast<WebCamTexture*>(Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(t.Get())));
    }
};
} // namespace

TEST_F(WebCamTextureApiTest, DevicesAreListedInTheBackendsOrder)
{
    ArrayRef<ZE::WebCamDevice> devices = ZE::WebCamTexture::get_devices();
    ASSERT_EQ(devices->Length(), 2);
    EXPECT_EQ((*devices)[0].get_name()->ToUTF8(), "Front Camera");
    EXPECT_TRUE((*devices)[0].get_isFrontFacing());
    EXPECT_EQ((*devices)[1].get_name()->ToUTF8(), "/dev/video0");
    EXPECT_FALSE((*devices)[1].get_isFrontFacing());
    // The list follows the backend installed at the time of the call, and without one it is an
    // empty array, not null.
    SetWebCamBackend(nullptr);
    EXPECT_EQ(ZE::WebCamTexture::get_devices()->Length(), 0) << "no backend, no cameras";
}

TEST_F(WebCamTextureApiTest, PlayPauseStopAndTheNewestPicture)
{
    Ref<ZE::WebCamTexture> cam = ZE::WebCamTexture::Create(Str("/dev/video0"), 320, 240, 15);
    EXPECT_EQ(cam->get_deviceName()->ToUTF8(), "/dev/video0");
    EXPECT_EQ(cam->get_requestedWidth(), 320);
    EXPECT_EQ(cam->get_requestedFPS(), 15.0f);
    EXPECT_FALSE(cam->get_isPlaying());
    EXPECT_EQ(cam->get_width(), 16) << "before the first picture";
    // 16 x 16 placeholder pixels make 256, and the first is already opaque.
    EXPECT_EQ(cam->GetPixels()->Length(), 256);
    EXPECT_EQ((*cam->GetPixels())[0].a, 1.0f);

    // Creating the texture starts nothing, so a size changed before Play is the one the backend
    // gets: 640x480, not 320x240.
    cam->set_requestedHeight(480);
    cam->set_requestedWidth(640);
    cam->Play();
    EXPECT_TRUE(cam->get_isPlaying());
    cam->Pause();
    EXPECT_FALSE(cam->get_isPlaying());
    // Play on a paused capture resumes it; the log below would show a second start otherwise.
    cam->Play();
    EXPECT_EQ(Backend::calls, (std::vector<std::string>{"start '/dev/video0' 640x480 15", "pause", "resume"}));

    // A picture arrives: the texture takes its size and its pixels, bottom row first.
    EXPECT_FALSE(cam->get_didUpdateThisFrame());
    // Four bytes a pixel, blue first, top row first: blue and green above, then red and a pixel
    // with red 30, green 20, blue 10.
    const uint8_t bgra[] = {255, 0, 0, 255, 0, 255, 0, 255, /* bottom row */ 0, 0, 255, 255, 10, 20, 30, 255};
    Native(cam)->FramePixelsArrived(bgra, 2, 2);
    EXPECT_TRUE(cam->get_didUpdateThisFrame());
    EXPECT_EQ(cam->get_width(), 2);
    EXPECT_EQ(cam->get_height(), 2);
    ArrayRef<ZE::Color> pixels = cam->GetPixels();
    ASSERT_EQ(pixels->Length(), 4);
    EXPECT_EQ((*pixels)[0].r, 1.0f) << "the bottom-left pixel: red";
    EXPECT_EQ((*pixels)[2].b, 1.0f) << "the top-left pixel: blue";
    // Index 1 is the second pixel of the bottom row, the same one that GetPixel(1, 0) reads.
    EXPECT_EQ((*cam->GetPixels32())[1].r, 30);
    EXPECT_EQ(cam->GetPixel(1, 0).g, 20.0f / 255.0f);
    // The flag stays set until this call clears it.
    ClearWebCamFrameFlags();
    EXPECT_FALSE(cam->get_didUpdateThisFrame());

    cam->Stop();
    EXPECT_FALSE(cam->get_isPlaying());
    EXPECT_EQ(Backend::running, 0);
    // A texture dropped while it plays stops its capture.
    Ref<ZE::WebCamTexture> other = ZE::WebCamTexture::Create();
    other->Play();
    EXPECT_EQ(Backend::calls.back(), "start '' 0x0 0");
    // No Stop is called here, so the count returns to 0 only if destruction stops the capture.
    ZE::Object::DestroyImmediate(other.As<ZE::Object>());
    EXPECT_EQ(Backend::running, 0);
}
