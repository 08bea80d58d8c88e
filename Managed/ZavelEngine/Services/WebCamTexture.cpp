/*
 * Passes camera-texture calls to the engine through internal calls named by string, and holds no
 * picture or settings of its own. The Create overloads meet in Make, which allocates the managed
 * object and then has the engine set it up. Play, Pause, Stop and the properties are single calls
 * that pass the object itself. Cameras are listed by asking for a count and then for each index,
 * and GetPixel is built on top of GetPixels and the texture's size.
 */
#include "Managed/ZavelEngine/Services/WebCamTexture.h"

#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Strings cross into internal calls as plain object pointers; a null reference stays a null
// pointer, which is why callers here wrap the value in OrEmpty first.
RtObject* Raw(StringRef s) { return reinterpret_cast<RtObject*>(s.Get()); }
StringRef OrEmpty(StringRef s) { return s.Get() != nullptr ? s : Str(""); }

// The managed object has to exist before the internal call, because the call receives it as its
// first argument. Zero width, height or rate is passed through unchanged as the request for the
// camera's own values.
Ref<WebCamTexture> Make(StringRef device, int32_t width, int32_t height, int32_t fps)
{
    Ref<WebCamTexture> t = New<WebCamTexture>();
    VANTIX_ICALL(void (*)(WebCamTexture*, RtObject*, int32_t, int32_t, int32_t),
                 "ZavelEngine.WebCamTexture::Internal_CreateWebCamTexture")(t.Get(), Raw(OrEmpty(device)), width, height, fps);
    return t;
}
} // namespace

Ref<WebCamTexture> WebCamTexture::Create() { return Make(Str(""), 0, 0, 0); }
Ref<WebCamTexture> WebCamTexture::Create(int32_t w, int32_t h, int32_t fps) { return Make(Str(""), w, h, fps); }
Ref<WebCamTexture> WebCamTexture::Create(StringRef device) { return Make(device, 0, 0, 0); }
Ref<WebCamTexture> WebCamTexture::Create(StringRef device, int32_t w, int32_t h, int32_t fps) { return Make(device, w, h, fps); }

ArrayRef<WebCamDevice> WebCamTexture::get_devices()
{
    const int32_t count = VANTIX_ICALL(int32_t (*)(), "ZavelEngine.WebCamTexture::Internal_GetDeviceCount")();
    // A negative count gives an empty array rather than a bad allocation: with -1 the length is 0
    // and the loop below does not run.
    ArrayRef<WebCamDevice> devices = System::Array<WebCamDevice>::New(count > 0 ? count : 0);
    for (int32_t i = 0; i < count; ++i)
    {
        // The name and flags are gathered in a local struct and stored as one element, so a slot
        // is written whole.
        WebCamDevice d;
        d.m_Name = StringRef(reinterpret_cast<System::String*>(
            VANTIX_ICALL(RtObject* (*)(int32_t), "ZavelEngine.WebCamTexture::Internal_GetDeviceName")(i)));
        d.m_Flags = VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.WebCamTexture::Internal_GetDeviceFlags")(i);
        (*devices)[i] = d;
    }
    return devices;
}

void WebCamTexture::Play() { VANTIX_ICALL(void (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::Play")(this); }
void WebCamTexture::Pause() { VANTIX_ICALL(void (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::Pause")(this); }
void WebCamTexture::Stop() { VANTIX_ICALL(void (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::Stop")(this); }
bool WebCamTexture::get_isPlaying()
{
    // The internal call returns an int32_t, so any nonzero value reads as true.
    return VANTIX_ICALL(int32_t (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::get_isPlaying")(this) != 0;
}
bool WebCamTexture::get_didUpdateThisFrame()
{
    return VANTIX_ICALL(int32_t (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::get_didUpdateThisFrame")(this) != 0;
}
StringRef WebCamTexture::get_deviceName()
{
    return StringRef(reinterpret_cast<System::String*>(
        VANTIX_ICALL(RtObject* (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::get_deviceName")(this)));
}
void WebCamTexture::set_deviceName(StringRef value)
{
    // Null is sent as an empty string, the same rule Make applies to the device name.
    VANTIX_ICALL(void (*)(WebCamTexture*, RtObject*), "ZavelEngine.WebCamTexture::set_deviceName")(this, Raw(OrEmpty(value)));
}
float WebCamTexture::get_requestedFPS() { return VANTIX_ICALL(float (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::get_requestedFPS")(this); }
void WebCamTexture::set_requestedFPS(float v) { VANTIX_ICALL(void (*)(WebCamTexture*, float), "ZavelEngine.WebCamTexture::set_requestedFPS")(this, v); }
int32_t WebCamTexture::get_requestedWidth()
{
    return VANTIX_ICALL(int32_t (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::get_requestedWidth")(this);
}
void WebCamTexture::set_requestedWidth(int32_t v)
{
    VANTIX_ICALL(void (*)(WebCamTexture*, int32_t), "ZavelEngine.WebCamTexture::set_requestedWidth")(this, v);
}
int32_t WebCamTexture::get_requestedHeight()
{
    return VANTIX_ICALL(int32_t (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::get_requestedHeight")(this);
}
void WebCamTexture::set_requestedHeight(int32_t v)
{
    VANTIX_ICALL(void (*)(WebCamTexture*, int32_t), "ZavelEngine.WebCamTexture::set_requestedHeight")(this, v);
}

ArrayRef<Color> WebCamTexture::GetPixels()
{
    return ArrayRef<Color>(reinterpret_cast<System::Array<Color>*>(
        VANTIX_ICALL(RtObject* (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::GetPixels")(this)));
}
ArrayRef<Color32> WebCamTexture::GetPixels32()
{
    return ArrayRef<Color32>(reinterpret_cast<System::Array<Color32>*>(
        VANTIX_ICALL(RtObject* (*)(WebCamTexture*), "ZavelEngine.WebCamTexture::GetPixels32")(this)));
}
Color WebCamTexture::GetPixel(int32_t x, int32_t y)
{
    // Each call fetches the whole picture to read one pixel, so code that needs many pixels should
    // call GetPixels once and index the result.
    const int32_t w = get_width(), h = get_height();
    // A position outside the picture gives opaque black instead of an exception, and the picture
    // is not fetched.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return Color(0, 0, 0, 1);
    ArrayRef<Color> pixels = GetPixels();
    // Rows are stored one after another, w pixels each, with row 0 at the bottom: in a 640 wide
    // picture, x 3 and y 2 read element 2 * 640 + 3 = 1283.
    return (*pixels)[y * w + x];
}
} // namespace ZavelEngine

VANTIX_DEFINE_STRUCT(ZavelEngine::WebCamDevice, "ZavelEngine.dll", "ZavelEngine", "WebCamDevice") {}
VANTIX_DEFINE(ZavelEngine::WebCamTexture, ZavelEngine::Texture, "ZavelEngine.dll", "ZavelEngine", "WebCamTexture",
              kTypePublic | kTypeSealed)
{
}
