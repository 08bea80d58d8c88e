// PNG and JPEG decoding over libpng and libjpeg-turbo, and PNG encoding. Images are stored bottom
// row first: with flipRows a decoder writes the file's first row into the last destination row.
// Library errors jump back only into frames that hold no C++ objects with destructors, so no
// destructor is ever skipped; any library error sets the decoder's failed flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Images/ImageBlitter.h"

// Copies up to count bytes into dest and answers how many it copied.
typedef size_t (*ImageReadFunction)(void* user, void* dest, size_t count);

class IImageDecoder
{
public:
    virtual ~IImageDecoder() {}
    void SetSource(ImageReadFunction read, void* user)
    {
        m_Read = read;
        m_User = user;
        ReadHeader();
    }
    // Without data the decoder fails at once.
    void SetMemorySource(const uint8_t* data, size_t size);
    virtual void ReadHeader() = 0;
    // Formats: PNG 4, 5, 14; JPEG 3, 4, 5, 8, 14. rowBytes must hold a row of the format.
    virtual void Decode(uint8_t* pixels, int rowBytes, bool flipRows, int format) = 0;

    bool IsFailed() const { return m_Failed; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

protected:
    void Fail();
    virtual void DestroyLibraryObjects() = 0;

    bool m_Failed = false;
    int m_Width = 0;
    int m_Height = 0;
    ImageReadFunction m_Read = nullptr;
    void* m_User = nullptr;
    struct MemorySource
    {
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t position = 0;
    } m_Memory;
};

class PngDecoder : public IImageDecoder
{
public:
    ~PngDecoder() override { DestroyLibraryObjects(); }
    void ReadHeader() override;
    void Decode(uint8_t* pixels, int rowBytes, bool flipRows, int format) override;
    bool strictCRC = false;

private:
    void DestroyLibraryObjects() override;
    bool DecodeProtected(uint8_t* pixels, int rowBytes, bool flipRows, int format);
    void* m_Png = nullptr;  // png_structp
    void* m_Info = nullptr; // png_infop
    uint8_t** m_Rows = nullptr;
    // libpng's io pointer: the source, which outlives the read structure.
    struct Io
    {
        ImageReadFunction read;
        void* user;
    } m_Io = {nullptr, nullptr};
};

class JpegDecoder : public IImageDecoder
{
public:
    ~JpegDecoder() override { DestroyLibraryObjects(); }
    void ReadHeader() override;
    void Decode(uint8_t* pixels, int rowBytes, bool flipRows, int format) override;
    struct State; // the library objects and the source, in C memory

private:
    void DestroyLibraryObjects() override;
    bool DecodeProtected(uint8_t* pixels, int rowBytes, bool flipRows, int format);
    State* m_State = nullptr;
};

// Encodes an image as an 8-bit PNG (RGBA when the format has alpha, else RGB), last row first.
bool EncodeImageToPNG(const Images::ImageRef& image, std::vector<uint8_t>& output);
bool WriteImageToPNGFile(const Images::ImageRef& image, const std::string& path);
