#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureConversion.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/ETCDecoder.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"
#include "Runtime/Textures/WebCamTexture.h"

// The texture classes in the engine's class registration list. Texture registers itself first
// through Texture2D.
void QueueTexturesClassRegistrations()
{
    ClassRegistry::QueueRegistration(Texture::kClassID, &Texture::RegisterClass, nullptr, nullptr, &TextureIdRegistry::Clear);
    ClassRegistry::QueueRegistration(Texture2D::kClassID, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Cubemap::kClassID, &Cubemap::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(Texture3D::kClassID, &Texture3D::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(RenderTexture::kClassID, &RenderTexture::RegisterClass, nullptr, nullptr, nullptr);
    ClassRegistry::QueueRegistration(WebCamTexture::kClassID, &WebCamTexture::RegisterClass, nullptr, nullptr, nullptr);
}

namespace
{
bool TexturesDecodeFormat(int format) { return Textures::CanDecompressNativeTextureFormat(format); }
// After a lost context every texture is uploaded again; render textures drop their surfaces and
// make them again on use.
void ReloadTexturesOnDevice() { ReloadAllTextures(true, true, true); }
// Only 2D textures (and the classes built on them) stream through the upload manager.
bool TexturePendingUpload(Object* object, AsyncUploadRequest*& request, int32_t& completionValue)
{
    if (!object->IsDerivedFrom(Texture2D::kClassID))
        return false;
    const Texture2D::UploadFence fence = static_cast<Texture2D*>(object)->GetUploadFence();
    request = fence.request;
    completionValue = fence.completion;
    return request != nullptr;
}
void InstallTexturesDecompression()
{
    SetPendingUploadRequestHook(&TexturePendingUpload);
    SetStreamedCubeUploadFunction(&UploadTextureCubeData);
    SetTextureDecompressionHook(&TexturesDecodeFormat, &Textures::DecompressNativeTextureFormat);
    SetDeviceResourceReloadHook(kReloadTextures, &ReloadTexturesOnDevice);
    SetDeviceResourceReloadHook(kReloadRenderTextures, &RenderTexture::ReleaseAll);
    SetGfxDeviceSetupHook(kSetupRefreshColorSpace, [] { GetActiveColorSpace(); });
    SetGfxDeviceSetupHook(kSetupActivateBackBuffer, [] { RenderTexture::SetActive(nullptr); });
}
void TexturesSecondCallback() {}
void RemoveTexturesDecompression()
{
    SetPendingUploadRequestHook(nullptr);
    SetStreamedCubeUploadFunction(nullptr);
    SetTextureDecompressionHook(nullptr, nullptr);
    SetDeviceResourceReloadHook(kReloadTextures, nullptr);
    SetDeviceResourceReloadHook(kReloadRenderTextures, nullptr);
    SetGfxDeviceSetupHook(kSetupRefreshColorSpace, nullptr);
    SetGfxDeviceSetupHook(kSetupActivateBackBuffer, nullptr);
    BuiltinTextures::ForgetBuiltinTextures();
}
} // namespace

// The graphics device hands the compressed formats a context lacks and it cannot decode itself
// (PVRTC, ATC, ASTC) to this module's decoders.
void RegisterTexturesModule()
{
    SetTextureDecompressionHook(&TexturesDecodeFormat, &Textures::DecompressNativeTextureFormat);
    // Like every module, one entry in each start-up list: the hook stays for the engine's life
    // and goes with its clean-up.
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InstallTexturesDecompression);
    callbacks.second.Register(&TexturesSecondCallback);
    callbacks.cleanup.Register(&RemoveTexturesDecompression);
    // The built-in textures once graphics have started; they live for the rest of the process.
    CallbackArray& graphicsReady = GetEngineCallbacks()[kCallbackInitGraphicsEnd];
    if (!graphicsReady.Contains(&BuiltinTextures::CreateBuiltinTextures))
        graphicsReady.Register(&BuiltinTextures::CreateBuiltinTextures);
}
