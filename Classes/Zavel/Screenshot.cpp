#include "Classes/Zavel/Screenshot.h"

#include <png.h>
#include <stdio.h>

#include <algorithm>

#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/VulkanHelper.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"

bool ReadMainDisplayFrame(std::vector<uint8_t>& rgba, int& width, int& height)
{
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    if (ZavelDisplaySurfaceVK* v = main != nullptr ? main->surfaceVK() : nullptr)
        return ReadDisplayFrameVK(v, rgba, width, height);
    ZavelDisplaySurfaceGLES* s = main != nullptr && main->surface() != nullptr ? main->surfaceGLES() : nullptr;
    GLDispatchGLES* api = GetCurrentGLDispatch();
    if (s == nullptr || s->systemFramebuffer == 0 || api == nullptr || !api->gl.ReadPixels)
        return false;
    width = (int)s->drawableWidth;
    height = (int)s->drawableHeight;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    ScopedGlesContext guard(s);
    const size_t row = (size_t)width * 4;
    std::vector<uint8_t> bottomUp(row * (size_t)height);
    BindGlesFramebuffer(1, s->systemFramebuffer);
    api->gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    api->gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // GL reads rows bottom first.
    rgba.resize(bottomUp.size());
    for (int y = 0; y < height; ++y)
        std::copy(bottomUp.begin() + (size_t)(height - 1 - y) * row, bottomUp.begin() + (size_t)(height - y) * row,
                  rgba.begin() + (size_t)y * row);
    return true;
}

bool WritePNG(const std::string& path, const uint8_t* rgba, int width, int height, std::string& error)
{
    if (rgba == nullptr || width <= 0 || height <= 0)
    {
        error = "no image to write";
        return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        error = "cannot open " + path + " for writing";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr)
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        error = "out of memory for the PNG writer";
        return false;
    }
    std::vector<png_bytep> rows((size_t)height);
    for (int y = 0; y < height; ++y)
        rows[(size_t)y] = const_cast<png_bytep>(rgba + (size_t)y * (size_t)width * 4);
    // libpng reports failures by jumping back here; nothing with a destructor lives across it.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        error = "writing " + path + " failed";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (fclose(f) != 0)
    {
        error = "writing " + path + " failed";
        return false;
    }
    return true;
}
