/*
 * Turns a game-services image into an engine texture and returns its managed wrapper, choosing
 * between the default user image and a PNG decoded into a texture of the photo's size. Both paths
 * create the object through NewTexture2DObject and return null when that fails.
 */
#include "Runtime/Player/GameCenterImages.h"

#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr int kDefaultUserImageSize = 76;
constexpr int kMaxPhotoSize = 4096;

RtObject* WrapperOf(Texture2D* texture)
{
    return texture != nullptr ? Scripting::GetOrCreateScriptingObject(texture) : nullptr;
}
} // namespace

Texture2D* NewTexture2DObject(int activationMode, MemLabelId label)
{
    auto* texture = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, label, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    // Defaults are set before activation, so the object is not activated with unset values.
    texture->SetDefaultValues();
    texture->PostLoadActivate(activationMode);
    return texture;
}

RtObject* NewDefaultUserImage()
{
    Texture2D* texture = NewTexture2DObject();
    if (texture == nullptr)
        return nullptr;
    texture->InitTexture(kDefaultUserImageSize, kDefaultUserImageSize, kTexFormatARGB32, 0, 1);
    return WrapperOf(texture);
}

RtObject* TextureFromPlayerPhoto(int width, int height, const std::string& png)
{
    // Sides from 1 to 4096 pass. A photo of 0 x 64 or 4097 x 64 gets the default image, and its
    // PNG is not read.
    if (width < 1 || height < 1 || width > kMaxPhotoSize || height > kMaxPhotoSize)
        return NewDefaultUserImage();
    Texture2D* texture = NewTexture2DObject();
    if (texture == nullptr)
        return nullptr;
    // The PNG is decoded only after InitTexture succeeds; the wrapper is returned either way.
    if (texture->InitTexture(width, height, kTexFormatARGB32, 0, 1))
        texture->LoadImage(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    return WrapperOf(texture);
}

RtObject* GameCenterImageTexture(const GameCenterImage& image)
{
    return image.isDefault ? NewDefaultUserImage() : TextureFromPlayerPhoto(image.width, image.height, image.png);
}
