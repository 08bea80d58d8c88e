// The last frame as a picture: the main display's presented pixels read back, and the capture
// step that hands them to the screenshot writer thread (Runtime/Player/ScreenshotWriter.h), which
// encodes and stores the PNG while the frames go on. The capture runs on the main thread, with the
// device's context (or one of its share group) current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Images
{
class OwnedImage;
struct ImageRef;
}

// The main display's on-screen buffer (the frame last presented), rows top first, RGBA8.
// False before the main display has a surface.
bool ReadMainDisplayFrame(std::vector<uint8_t>& rgba, int& width, int& height);

// The capture step: the main display's last frame is stored as a PNG at `path` by the writer
// thread. Nothing to capture: "Failed to capture screen shot" is reported, no writer starts, and
// the result is false.
bool CaptureMainDisplayScreenshot(const std::string& path);
// Hands a captured image (rows top first; taken over, may be null) to the writer for `path`: waits
// for the previous writer, then starts it. A null or empty image is reported as nothing captured.
bool StartScreenshotWriter(const std::string& path, Images::OwnedImage* captured);

// What the last writer did. Read it after JoinScreenshotWriter (the writer sets it as it ends).
struct ScreenshotResult
{
    bool written = false;
    std::string path;
    int width = 0, height = 0;
    std::string error; // why nothing was stored
};
ScreenshotResult GetLastScreenshotResult();

// An RGB24 or RGBA32 image (rows top first) as an 8-bit PNG of the same channels. False with
// `error` set for another format or an empty image.
bool EncodePNG(const Images::ImageRef& image, std::vector<uint8_t>& png, std::string& error);
