// The video texture cache on this machine: each decoded movie or camera image (MovieImage) is
// uploaded as a BGRA texture through the current graphics device, and its texture name is the
// engine's texture id. Main thread, with a device set (creations fail without one).
#pragma once

class VideoTextureCacheBackend;

// The cache over the graphics device (one per process).
VideoTextureCacheBackend& GetGfxVideoTextureCache();
// Makes it the texture cache's backend; done by the first movie or camera that needs textures.
void InstallGfxVideoTextureCache();

// The status when there is no graphics device, or the image has no pixels of ours.
constexpr int kVideoTextureNoDevice = -6661;
constexpr int kVideoTextureNotAnImage = -6662;
constexpr int kVideoTextureUploadFailed = -6663;
