/*
 * Reads the main display's pixels and stores them as a PNG on a background thread.
 * CaptureMainDisplayScreenshot copies the frame into an image, and StartScreenshotWriter passes it
 * with the path to the writer, which converts, encodes, saves and frees it. Starting a writer
 * waits for the one before, so there is one at a time. The outcome lies in s_LastResult without a
 * lock: join the writer before reading it.
 */
#include "Classes/Zavel/Screenshot.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/VulkanHelper.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"
#include "Runtime/Images/OwnedImage.h"
#include "Runtime/Player/ScreenshotWriter.h"

bool ReadMainDisplayFrame(std::vector<uint8_t>& rgba, int& width, int& height)
{
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    // A Vulkan surface is read by its own helper; the rest of this function serves OpenGL ES.
    if (ZavelDisplaySurfaceVK* v = main != nullptr ? main->surfaceVK() : nullptr)
        return ReadDisplayFrameVK(v, rgba, width, height);
    ZavelDisplaySurfaceGLES* s = main != nullptr && main->surface() != nullptr ? main->surfaceGLES() : nullptr;
    GLDispatchGLES* api = GetCurrentGLDispatch();
    if (s == nullptr || s->systemFramebuffer == 0 || api == nullptr || !api->gl.ReadPixels)
        return false;
    width = (int)s->drawableWidth;
    height = (int)s->drawableHeight;
    // The limit also bounds the buffer: 16384 * 16384 * 4 bytes is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    ScopedGlesContext guard(s);
    const size_t row = (size_t)width * 4;
    std::vector<uint8_t> bottomUp(row * (size_t)height);
    BindGlesFramebuffer(1, s->systemFramebuffer);
    // Rows must be packed without gaps to match the row size used here. Under an alignment of 8,
    // for instance, a width of 3 would take 16 bytes a row instead of 12.
    api->gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    api->gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // GL reads rows bottom first.
    rgba.resize(bottomUp.size());
    // With a height of 3, output row 0 comes from GL row 2, row 1 from row 1 and row 2 from row 0.
    for (int y = 0; y < height; ++y)
        std::copy(bottomUp.begin() + (size_t)(height - 1 - y) * row, bottomUp.begin() + (size_t)(height - y) * row,
                  rgba.begin() + (size_t)y * row);
    return true;
}

namespace
{
// Once the thread runs, the writer owns this request and the image in it and deletes both.
struct ScreenshotRequest
{
    std::string path;
    Images::OwnedImage* image = nullptr;
};

// Set by the writer as it ends, read by the main thread once it has joined it.
ScreenshotResult s_LastResult;

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        error = "cannot open " + path + " for writing: " + strerror(errno);
        return false;
    }
    // The result is kept instead of returning at once, so that the file is closed either way.
    // fclose counts as well, since buffered bytes may reach the disk only then. A failure can
    // leave a partial file behind.
    const bool wrote = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (fclose(f) != 0 || !wrote)
    {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}

// Runs on ScreenshotWriterThread. It never reads the quit flag: a join waits for the file. It
// touches no engine object, so it needs neither the object-registry lock nor the managed runtime.
void* ScreenshotWriterEntry(void* userData)
{
    ScreenshotRequest* request = static_cast<ScreenshotRequest*>(userData);
    Images::OwnedImage* image = request->image;
    ScreenshotResult result;
    result.path = request->path;
    result.width = image->View().width;
    result.height = image->View().height;
    // The capture is RGBA; dropping to RGB24 keeps the display's alpha out of the stored picture.
    if (image->View().format != Images::kImageRGB24)
        image->Reformat(result.width, result.height, Images::kImageRGB24, Images::kBlitCopy);
    std::vector<uint8_t> png;
    // If encoding fails, the file is not opened, so one already at that path stays untouched. The
    // error comes from whichever step failed.
    result.written = EncodePNG(image->View(), png, result.error) && WriteWholeFile(result.path, png, result.error);
    if (!result.written)
        ReportLogMessage("Failed to store screen shot", 0, __FILE__, __LINE__, kLogModeError, 0);
    delete image;
    delete request;
    s_LastResult = std::move(result);
    return nullptr;
}
} // namespace

bool CaptureMainDisplayScreenshot(const std::string& path)
{
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    // Stays null when the frame cannot be read or its size does not match; StartScreenshotWriter
    // then logs the failure and returns false.
    Images::OwnedImage* captured = nullptr;
    if (ReadMainDisplayFrame(rgba, width, height) && width > 0 && height > 0 && rgba.size() == size_t(width) * size_t(height) * 4)
    {
        captured = new Images::OwnedImage(width, height, Images::kImageRGBA32);
        if (captured->View().pixels != nullptr)
            memcpy(captured->View().pixels, rgba.data(), rgba.size());
    }
    return StartScreenshotWriter(path, captured);
}

// Takes ownership of the image on every path: it is deleted here on failure and by the writer
// otherwise. True means the work was handed over, not that the file is stored; the result tells
// that after a join.
bool StartScreenshotWriter(const std::string& path, Images::OwnedImage* captured)
{
    if (captured == nullptr || captured->View().IsEmpty())
    {
        delete captured;
        ReportLogMessage("Failed to capture screen shot", 0, __FILE__, __LINE__, kLogModeError, 0);
        return false;
    }
    // One writer at a time: the previous screenshot is stored before the next is handed over.
    ScreenshotWriterThread.WaitForExit(true);
    // Cleared after the wait, when no writer can still be storing its own result here.
    s_LastResult = ScreenshotResult();
    ScreenshotRequest* request = new ScreenshotRequest{path, captured};
    ScreenshotWriterThread.SetName("Screenshot");
    ScreenshotWriterThread.SetAttachesToRuntime(false);
    ScreenshotWriterThread.Run(&ScreenshotWriterEntry, request, 0, -1);
    // After a successful start the request must not be touched here, as the writer may already
    // have deleted it.
    if (ScreenshotWriterThread.GetPlatformThread().hasHandle)
        return true;
    // The thread could not be made (reported): nothing is stored.
    s_LastResult.path = path;
    s_LastResult.error = "the screenshot writer thread cannot start";
    delete captured;
    delete request;
    return false;
}

// Copies the result without waiting, so the caller has to join the writer first.
ScreenshotResult GetLastScreenshotResult() { return s_LastResult; }

bool EncodePNG(const Images::ImageRef& image, std::vector<uint8_t>& png, std::string& error)
{
    // Cleared first and again when encoding fails, so a false return leaves no bytes behind.
    png.clear();
    const bool rgb = image.format == Images::kImageRGB24;
    if (image.IsEmpty() || (!rgb && image.format != Images::kImageRGBA32))
    {
        error = "no RGB24 or RGBA32 image to encode";
        return false;
    }
    png_image header = {};
    header.version = PNG_IMAGE_VERSION;
    header.width = png_uint_32(image.width);
    header.height = png_uint_32(image.height);
    header.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    // Reserves libpng's upper bound for this size and format. The size variable goes in as the
    // room available and comes back as the bytes written, to which the vector is cut at the end.
    png.resize(PNG_IMAGE_PNG_SIZE_MAX(header));
    png_alloc_size_t size = png.size();
    // The row stride is passed on, so padded rows encode correctly; libpng counts it in
    // components, which are single bytes in both formats.
    if (!png_image_write_to_memory(&header, png.data(), &size, 0, image.pixels, png_int_32(image.rowBytes), nullptr))
    {
        error = std::string("encoding the PNG failed: ") + header.message;
        png_image_free(&header);
        png.clear();
        return false;
    }
    png.resize(size);
    return true;
}
