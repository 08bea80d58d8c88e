// The native side of ZavelEngine.WebCamTexture and the camera list: a managed web-camera texture
// owns one engine WebCamTexture, and every call maps self to it first (null or destroyed:
// NullReferenceException). Main thread (managed code runs there).
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Textures/WebCamTexture.h"

using Scripting::BoolArg;
using Scripting::BoolResult;

namespace
{
WebCamTexture* Self(RtObject* o) { return Scripting::ScriptingObjectToNative<WebCamTexture>(o); }
// A null managed string becomes an empty one, which as a device name asks for the first camera.
std::string Utf8(ScriptingStringPtr s) { return s != nullptr ? Scripting::StringToUTF8(s) : std::string(); }

// Asks the backend afresh on each call and keeps nothing. A missing backend or a missing
// listDevices counts as having no cameras, not as an error.
std::vector<WebCamDeviceInfo> Devices()
{
    const WebCamBackend* backend = GetWebCamBackend();
    return backend != nullptr && backend->listDevices != nullptr ? backend->listDevices() : std::vector<WebCamDeviceInfo>();
}

// Builds the engine object and stores what the script asked for; no camera starts until Play.
void Icall_Internal_CreateWebCamTexture(RtObject* self, ScriptingStringPtr device, int32_t width, int32_t height, int32_t fps)
{
    auto* t = static_cast<WebCamTexture*>(ClassRegistry::CreateObject(WebCamTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    t->SetDeviceName(Utf8(device));
    t->SetRequestedWidth(width);
    t->SetRequestedHeight(height);
    t->SetRequestedFPS(float(fps));
    // Self finds the engine object through this link, so the other calls work on self only from
    // here on.
    Scripting::ConnectWrapperToObject(self, t);
}

// Play's result is dropped here: a script learns of a failed start from the log, or from isPlaying
// staying false.
void Icall_Play(RtObject* self) { Self(self)->Play(); }
void Icall_Pause(RtObject* self) { Self(self)->Pause(); }
void Icall_Stop(RtObject* self) { Self(self)->Stop(); }
// Booleans leave as int32_t through BoolResult, not as a C++ bool.
int32_t Icall_get_isPlaying(RtObject* self) { return BoolResult(Self(self)->IsPlaying()); }
int32_t Icall_get_didUpdateThisFrame(RtObject* self) { return BoolResult(Self(self)->GetDidUpdateThisFrame()); }
// The name passes as a C string, so it ends at its first zero byte.
ScriptingStringPtr Icall_get_deviceName(RtObject* self) { return Scripting::NewString(Self(self)->GetDeviceName().c_str()); }
void Icall_set_deviceName(RtObject* self, ScriptingStringPtr name) { Self(self)->SetDeviceName(Utf8(name)); }
float Icall_get_requestedFPS(RtObject* self) { return Self(self)->GetRequestedFPS(); }
void Icall_set_requestedFPS(RtObject* self, float fps) { Self(self)->SetRequestedFPS(fps); }
int32_t Icall_get_requestedWidth(RtObject* self) { return Self(self)->GetRequestedWidth(); }
// Only stored: a capture already running keeps its size until a Stop and a new Play.
void Icall_set_requestedWidth(RtObject* self, int32_t width) { Self(self)->SetRequestedWidth(width); }
int32_t Icall_get_requestedHeight(RtObject* self) { return Self(self)->GetRequestedHeight(); }
void Icall_set_requestedHeight(RtObject* self, int32_t height) { Self(self)->SetRequestedHeight(height); }

// The last frame's pixels, bottom row first: colours of 0..1, or 32-bit colours. Before the first
// frame, a 16 x 16 block of black, as the texture's size says.
RtArray* Pixels(RtObject* self, bool floats)
{
    // Self is resolved first, so a null or destroyed texture raises its exception before any array
    // is allocated.
    WebCamTexture* t = Self(self);
    ScriptingClassPtr klass = Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", floats ? "Color" : "Color32");
    if (klass == nullptr)
        return nullptr;
    // Uses the data size, not the frame size: before the first frame GetDataWidth answers 16,
    // where GetFrameWidth answers 0.
    const int w = t->GetDataWidth(), h = t->GetDataHeight();
    const size_t count = size_t(w) * size_t(h);
    // Four floats for Color, four bytes for Color32. The elements are written as raw memory, so
    // these sizes must match the managed structs.
    const int elementSize = floats ? 16 : 4;
    RtArray* array = Scripting::NewArray(klass, elementSize, intptr_t(count));
    const dynamic_array<uint8_t>& pixels = t->GetPixels32();
    if (count == 0)
        return array;
    uint8_t* out = static_cast<uint8_t*>(Scripting::GetArrayElementAddress(array, 0, elementSize));
    // Before the first frame the buffer holds 0 bytes while 16 * 16 * 4 = 1024 are expected.
    // Afterwards the two agree, because FramePixelsArrived sets the size and the buffer together.
    if (pixels.size() != count * 4)
    {
        // No frame yet: opaque black.
        for (size_t i = 0; i < count; ++i)
        {
            if (floats)
            {
                // Alpha is written explicitly, as all-zero elements would be transparent black.
                const float black[4] = {0, 0, 0, 1};
                std::memcpy(out + i * 16, black, 16);
            }
            else
            {
                const uint8_t black[4] = {0, 0, 0, 255};
                std::memcpy(out + i * 4, black, 4);
            }
        }
        return array;
    }
    if (!floats)
    {
        // The stored pixels already have the order of the result, RGBA with the bottom row first,
        // so one block copy is enough.
        std::memcpy(out, pixels.data(), count * 4);
        return array;
    }
    // The loop runs over components, four per pixel, and alpha is scaled like the colours: 255
    // gives 1.0 and 51 gives 0.2.
    float* f = reinterpret_cast<float*>(out);
    for (size_t i = 0; i < count * 4; ++i)
        f[i] = pixels[i] / 255.0f;
    return array;
}
RtArray* Icall_GetPixels(RtObject* self) { return Pixels(self, true); }
RtArray* Icall_GetPixels32(RtObject* self) { return Pixels(self, false); }

int32_t Icall_Internal_GetDeviceCount() { return int32_t(Devices().size()); }
// Out-of-range indices answer an empty name and no flags: the list may change between calls.
ScriptingStringPtr Icall_Internal_GetDeviceName(int32_t index)
{
    const std::vector<WebCamDeviceInfo> devices = Devices();
    // With two cameras, index 1 gives the second name, while -1 and 2 give an empty string. The
    // list is held in a local so that the name's characters stay valid until NewString has read
    // them.
    return Scripting::NewString(index >= 0 && size_t(index) < devices.size() ? devices[size_t(index)].name.c_str() : "");
}
int32_t Icall_Internal_GetDeviceFlags(int32_t index)
{
    const std::vector<WebCamDeviceInfo> devices = Devices();
    // 1 means a front-facing camera. 0 covers other cameras as well as a bad index, so it does not
    // prove that the camera exists.
    return index >= 0 && size_t(index) < devices.size() && devices[size_t(index)].isFrontFacing ? 1 : 0;
}
} // namespace

void RegisterWebCamTextureInternalCalls()
{
    // Pairs each managed method's full name with the function that serves it. A function missing
    // from this table is never registered by the loop below, even though it compiles.
    static const struct
    {
        const char* name;
        // The cast to a plain pointer drops the signature, so the compiler cannot check a function
        // against its managed declaration. A change to parameters or return type has to be made on
        // both sides.
        const void* fn;
    } kCalls[] = {
        {"ZavelEngine.WebCamTexture::Internal_CreateWebCamTexture", reinterpret_cast<const void*>(&Icall_Internal_CreateWebCamTexture)},
        {"ZavelEngine.WebCamTexture::Play", reinterpret_cast<const void*>(&Icall_Play)},
        {"ZavelEngine.WebCamTexture::Pause", reinterpret_cast<const void*>(&Icall_Pause)},
        {"ZavelEngine.WebCamTexture::Stop", reinterpret_cast<const void*>(&Icall_Stop)},
        {"ZavelEngine.WebCamTexture::get_isPlaying", reinterpret_cast<const void*>(&Icall_get_isPlaying)},
        {"ZavelEngine.WebCamTexture::get_didUpdateThisFrame", reinterpret_cast<const void*>(&Icall_get_didUpdateThisFrame)},
        {"ZavelEngine.WebCamTexture::get_deviceName", reinterpret_cast<const void*>(&Icall_get_deviceName)},
        {"ZavelEngine.WebCamTexture::set_deviceName", reinterpret_cast<const void*>(&Icall_set_deviceName)},
        {"ZavelEngine.WebCamTexture::get_requestedFPS", reinterpret_cast<const void*>(&Icall_get_requestedFPS)},
        {"ZavelEngine.WebCamTexture::set_requestedFPS", reinterpret_cast<const void*>(&Icall_set_requestedFPS)},
        {"ZavelEngine.WebCamTexture::get_requestedWidth", reinterpret_cast<const void*>(&Icall_get_requestedWidth)},
        {"ZavelEngine.WebCamTexture::set_requestedWidth", reinterpret_cast<const void*>(&Icall_set_requestedWidth)},
        {"ZavelEngine.WebCamTexture::get_requestedHeight", reinterpret_cast<const void*>(&Icall_get_requestedHeight)},
        {"ZavelEngine.WebCamTexture::set_requestedHeight", reinterpret_cast<const void*>(&Icall_set_requestedHeight)},
        {"ZavelEngine.WebCamTexture::GetPixels", reinterpret_cast<const void*>(&Icall_GetPixels)},
        {"ZavelEngine.WebCamTexture::GetPixels32", reinterpret_cast<const void*>(&Icall_GetPixels32)},
        {"ZavelEngine.WebCamTexture::Internal_GetDeviceCount", reinterpret_cast<const void*>(&Icall_Internal_GetDeviceCount)},
        {"ZavelEngine.WebCamTexture::Internal_GetDeviceName", reinterpret_cast<const void*>(&Icall_Internal_GetDeviceName)},
        {"ZavelEngine.WebCamTexture::Internal_GetDeviceFlags", reinterpret_cast<const void*>(&Icall_Internal_GetDeviceFlags)},
    };
    // Walks the whole table, so a new entry needs no further code here.
    for (const auto& c : kCalls)
        Scripting::RegisterInternalCall(c.name, c.fn);
}
