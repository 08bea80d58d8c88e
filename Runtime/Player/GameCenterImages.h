// The textures of the game-services layer: the default user image and player photos, made as
// engine textures and handed to managed code as their wrappers. Main thread.
#pragma once

#include <string>

#include "Runtime/Core/Memory/MemoryLabels.h"

class Texture2D;
struct GameCenterImage;
struct RtObject;

// A new engine 2D texture object made from code under the label: registered with a new instance
// id, reset to its default values and activated with the mode (4: made from code).
Texture2D* NewTexture2DObject(int activationMode = 4, MemLabelId label = kMemBaseObject);
// A new 76 x 76 texture in format 5 (ARGB32), no mip maps, one image; its managed wrapper.
RtObject* NewDefaultUserImage();
// A texture of the photo's size (whole pixels) in format 5 with the PNG decoded into it; its
// managed wrapper. A PNG that does not decode leaves the engine's placeholder picture (reported
// by the image loader); a size that cannot be a texture gives the default user image.
RtObject* TextureFromPlayerPhoto(int width, int height, const std::string& png);
// The player's hook for the game-services layer (SetGameCenterImageTextureHook).
RtObject* GameCenterImageTexture(const GameCenterImage& image);
