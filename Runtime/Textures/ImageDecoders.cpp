/*
 * Decodes PNG and JPEG data into caller-supplied pixel rows through libpng and libjpeg, and
 * encodes images as PNG. A decoder pulls its bytes through a read callback: ReadHeader creates the
 * library objects and finds the size, then Decode writes the pixels once and destroys those
 * objects. Both libraries report errors by jumping, so each function that calls them sets its own
 * return point and ends in Fail(), which zeroes the size and frees everything. Encoding collects
 * the output in a vector, which WriteImageToPNGFile then saves.
 */
#include "Runtime/Textures/ImageDecoders.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>
#include <jpeglib.h>

#include "Runtime/Images/ImageBlitter.h"
#include "Runtime/Textures/TextureFormat.h"

// ---- IImageDecoder

namespace
{
// A view of the decoder's m_Memory record. The assertion in SetMemorySource compares only sizes,
// so the field order has to be kept equal by hand.
struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t position;
};
size_t ReadFromMemory(void* user, void* dest, size_t count)
{
    auto* m = static_cast<MemoryReader*>(user);
    const size_t left = m->size - m->position;
    // Near the end the count is cut to what is left, and then to 0; callers take a short count as
    // the end of the data. position never passes size, so left cannot wrap.
    const size_t n = count < left ? count : left;
    std::memcpy(dest, m->data + m->position, n);
    m->position += n;
    return n;
}
} // namespace

void IImageDecoder::SetMemorySource(const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0)
    {
        Fail();
        return;
    }
    m_Memory.data = data;
    m_Memory.size = size;
    m_Memory.position = 0;
    static_assert(sizeof(MemoryReader) == sizeof(m_Memory), "the memory source is read as a MemoryReader");
    // The callback keeps a pointer to m_Memory inside this decoder, and the record points at the
    // caller's bytes: neither may move or go away before decoding is done.
    SetSource(&ReadFromMemory, &m_Memory);
}

void IImageDecoder::Fail()
{
    m_Failed = true;
    m_Width = m_Height = 0;
    // May run when nothing was created or after an earlier cleanup, so each DestroyLibraryObjects
    // has to accept null members.
    DestroyLibraryObjects();
}

// ---- PNG

namespace
{
struct PngIo
{
    ImageReadFunction read;
    void* user;
};
void PngRead(png_structp png, png_bytep dest, png_size_t count)
{
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the latest setjmp, in ReadHeader or DecodeProtected.
    if (io->read(io->user, dest, count) < count)
        png_error(png, "Read Error");
}
} // namespace

void PngDecoder::DestroyLibraryObjects()
{
    if (m_Png != nullptr)
    {
        png_structp png = static_cast<png_structp>(m_Png);
        png_infop info = static_cast<png_infop>(m_Info);
        // libpng nulls the pointers it is given, here local copies, so the members are cleared
        // separately below.
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
    m_Png = m_Info = nullptr;
    std::free(m_Rows);
    m_Rows = nullptr;
}

// Frames that call setjmp hold only plain values: a libpng error jumps back into them.
void PngDecoder::ReadHeader()
{
    // libpng compares this string with its own version and returns null if it finds them
    // incompatible, which ends in Fail().
    png_structp png = png_create_read_struct("1.6.10", nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Stored in the members before anything can jump, so that Fail() finds and frees them.
    m_Png = png;
    m_Info = info;
    if (png == nullptr || info == nullptr)
    {
        Fail();
        return;
    }
    m_Io.read = m_Read;
    m_Io.user = m_User;
    if (setjmp(png_jmpbuf(png)))
    {
        Fail();
        return;
    }
    static_assert(sizeof(PngIo) == sizeof(m_Io), "the io record is read as a PngIo");
    png_set_read_fn(png, &m_Io, &PngRead);
    png_read_info(png, info);
    m_Width = int(png_get_image_width(png, info));
    m_Height = int(png_get_image_height(png, info));
}

bool PngDecoder::DecodeProtected(uint8_t* pixels, int rowBytes, bool flipRows, int format)
{
    png_structp png = static_cast<png_structp>(m_Png);
    png_infop info = static_cast<png_infop>(m_Info);
    // A new return point is needed, as the one set in ReadHeader died with that call.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // Transparency from a tRNS chunk counts too, because png_set_expand turns it into an alpha
    // channel; the opaque filler is only for images with neither.
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (format == 14)
    {
        png_set_bgr(png);
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    else if (format == 5)
    {
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
        // Moves a file's own alpha in front of the colours; for images without alpha, the filler
        // has already been asked for in that place.
        png_set_swap_alpha(png);
    }
    else if (format == 4)
    {
        if (!hasAlpha)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    else
        return false;
    // These settings bring every colour type to 8 bits a channel: 16-bit samples are cut down, and
    // packed pixels get a byte each before the expansions below.
    png_set_strip_16(png);
    png_set_packing(png);
    // Without strictCRC, chunks with a wrong checksum are used quietly instead of stopping the
    // decode.
    if (!strictCRC)
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double fileGamma = 0.0;
    // Corrects only files that state their gamma. A stated 0.5 multiplies with 2.0 to 1, which
    // leaves the samples as they are.
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    // Has to precede png_read_update_info. It gives 1 pass for a plain image and 7 for an
    // interlaced one.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Every row must fit its destination row (4 bytes a pixel after the transformations).
    if (height != png_uint_32(m_Height) || png_get_rowbytes(png, info) > size_t(rowBytes))
        return false;
    // With flipRows and a height of 4, file row 0 goes to destination row 3.
    for (png_uint_32 i = 0; i < height; ++i)
        m_Rows[i] = pixels + size_t(flipRows ? height - 1 - i : i) * size_t(rowBytes);
    // Each pass adds pixels to the same rows, so the destination must keep its contents between
    // passes.
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, m_Rows, nullptr, height);
    // An error in the trailing chunks still fails the decode, although the pixels are already
    // written.
    png_read_end(png, nullptr);
    return true;
}

void PngDecoder::Decode(uint8_t* pixels, int rowBytes, bool flipRows, int format)
{
    if (m_Failed || m_Png == nullptr || pixels == nullptr)
        return;
    // Held in a member so that cleanup frees it after a jump. At least one entry is requested,
    // since malloc(0) may return null and would look like a failure.
    m_Rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * size_t(m_Height > 0 ? m_Height : 1)));
    // Either way the library objects are gone afterwards, so a second Decode returns at the m_Png
    // test.
    if (m_Rows == nullptr || !DecodeProtected(pixels, rowBytes, flipRows, format))
        Fail();
    else
        DestroyLibraryObjects();
}

// ---- JPEG

namespace
{
const size_t kJpegBufferSize = 65536;

struct JpegError
{
    jpeg_error_mgr base; // first: the library's pointer to it is a pointer to this
    jmp_buf jump;
};
} // namespace

// Everything one JPEG decode needs, in a single zeroed block of plain data. created records
// whether cinfo has to be destroyed.
struct JpegDecoder::State
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_source_mgr source;
    JOCTET* buffer;
    ImageReadFunction read;
    void* user;
    bool created;
};

namespace
{
void JpegErrorExit(j_common_ptr cinfo)
{
    // libjpeg requires that this handler does not return: it prints the message, then jumps to the
    // setjmp of ReadHeader or DecodeProtected.
    cinfo->err->output_message(cinfo);
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

JpegDecoder::State* StateOf(j_decompress_ptr cinfo) { return static_cast<JpegDecoder::State*>(cinfo->client_data); }

// Nothing to prepare: the buffer starts out empty, so the library's first read calls
// JpegFillInput.
void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

// Fewer bytes than a full buffer means the end: an end-of-image marker follows them, so the
// library always finds the end of the data.
boolean JpegFillInput(j_decompress_ptr cinfo)
{
    JpegDecoder::State* s = StateOf(cinfo);
    size_t n = s->read(s->user, s->buffer, kJpegBufferSize);
    // A read of 100 bytes becomes 102 with the marker. At the end of the source each call supplies
    // the two marker bytes again, so a refill is never empty.
    if (n < kJpegBufferSize)
    {
        s->buffer[n++] = 0xFF;
        s->buffer[n++] = JPEG_EOI;
    }
    s->source.next_input_byte = s->buffer;
    s->source.bytes_in_buffer = n;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    // Skipping 100 bytes with 30 buffered leaves 70 to skip after a refill. The loop ends even
    // past the end of the data, as every refill holds at least two bytes.
    while (size_t(count) > src->bytes_in_buffer)
    {
        count -= long(src->bytes_in_buffer);
        JpegFillInput(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}
} // namespace

void JpegDecoder::DestroyLibraryObjects()
{
    if (m_State == nullptr)
        return;
    // Also frees the input buffer, which lives in the library's permanent pool, and must run
    // before the block that contains cinfo is freed.
    if (m_State->created)
        jpeg_destroy_decompress(&m_State->cinfo);
    std::free(m_State);
    m_State = nullptr;
}

void JpegDecoder::ReadHeader()
{
    m_State = static_cast<State*>(std::calloc(1, sizeof(State)));
    if (m_State == nullptr)
    {
        Fail();
        return;
    }
    State* s = m_State;
    s->read = m_Read;
    s->user = m_User;
    // The error handler and return point are set up before jpeg_create_decompress, which can
    // itself report an error.
    s->cinfo.err = jpeg_std_error(&s->error.base);
    s->error.base.error_exit = &JpegErrorExit;
    if (setjmp(s->error.jump))
    {
        Fail();
        return;
    }
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.client_data = s;
    // The two extra bytes are for the end marker: a read one byte short of full, 65535, fills up
    // to 65537.
    s->buffer = static_cast<JOCTET*>(
        (*s->cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&s->cinfo), JPOOL_PERMANENT, kJpegBufferSize + 2));
    s->source.init_source = &JpegInitSource;
    s->source.fill_input_buffer = &JpegFillInput;
    s->source.skip_input_data = &JpegSkipInput;
    s->source.resync_to_restart = &jpeg_resync_to_restart;
    s->source.term_source = &JpegTermSource;
    s->source.bytes_in_buffer = 0;
    s->source.next_input_byte = nullptr;
    s->cinfo.src = &s->source;
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK || s->cinfo.image_height == 0)
    {
        Fail();
        return;
    }
    m_Width = int(s->cinfo.image_width);
    m_Height = int(s->cinfo.image_height);
}

bool JpegDecoder::DecodeProtected(uint8_t* pixels, int rowBytes, bool flipRows, int format)
{
    State* s = m_State;
    if (setjmp(s->error.jump))
        return false;
    J_COLOR_SPACE space;
    int bytes;
    switch (format)
    {
    case 3: space = JCS_RGB; bytes = 3; break;
    case 4: space = JCS_EXT_RGBA; bytes = 4; break;
    case 5: space = JCS_EXT_ARGB; bytes = 4; break;
    case 8: space = JCS_EXT_BGR; bytes = 3; break;
    case 14: space = JCS_EXT_BGRA; bytes = 4; break;
    default: return false;
    }
    // Tested before decoding, as the library writes full rows without knowing rowBytes.
    if (size_t(m_Width) * size_t(bytes) > size_t(rowBytes))
        return false;
    // Must come after the header, which sets a default colour space, and before
    // jpeg_start_decompress, which fixes the output layout.
    s->cinfo.out_color_space = space;
    jpeg_start_decompress(&s->cinfo);
    if (s->cinfo.output_width != JDIMENSION(m_Width) || s->cinfo.output_height != JDIMENSION(m_Height))
        return false;
    while (s->cinfo.output_scanline < s->cinfo.output_height)
    {
        // Read before the call, because jpeg_read_scanlines advances output_scanline itself.
        const JDIMENSION i = s->cinfo.output_scanline;
        JSAMPROW row = pixels + size_t(flipRows ? JDIMENSION(m_Height) - 1 - i : i) * size_t(rowBytes);
        jpeg_read_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

void JpegDecoder::Decode(uint8_t* pixels, int rowBytes, bool flipRows, int format)
{
    if (m_Failed || m_State == nullptr || pixels == nullptr)
        return;
    if (!DecodeProtected(pixels, rowBytes, flipRows, format))
        Fail();
    else
        DestroyLibraryObjects();
}

// ---- PNG encoding

namespace
{
struct PngOutput
{
    std::vector<uint8_t>* buffer;
};
void PngWrite(png_structp png, png_bytep data, png_size_t count)
{
    std::vector<uint8_t>& out = *static_cast<PngOutput*>(png_get_io_ptr(png))->buffer;
    const size_t needed = out.size() + count;
    // Grows by at least half: a full 4096-byte buffer that needs 100 more goes to 6144, so many
    // small writes do not each reallocate.
    if (needed > out.capacity())
        out.reserve(std::max(needed, out.capacity() + out.capacity() / 2));
    out.insert(out.end(), data, data + count);
}
void PngFlush(png_structp) {}

// Plain frame for libpng's error jump; rows are pointers into the caller's image.
bool WritePng(png_structp png, png_infop info, PngOutput* output, const Images::ImageRef& image, bool rgba)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, output, &PngWrite, &PngFlush);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Written from the last row up, since PNG stores the top row first and row 0 of these images
    // is the bottom one.
    for (int y = image.height - 1; y >= 0; --y)
        png_write_row(png, image.Row(y));
    png_write_end(png, info);
    return true;
}
} // namespace

bool EncodeImageToPNG(const Images::ImageRef& image, std::vector<uint8_t>& output)
{
    if (image.IsEmpty())
        return false;
    // The target format number, 3 or 4, is also its byte count per pixel, which the buffer and row
    // sizes below depend on.
    const int target = Textures::HasAlphaTextureFormat(image.format) ? 4 : 3;
    Images::ImageRef source = image;
    std::vector<uint8_t> converted;
    // An image already in the target format is written from the caller's pixels without a copy;
    // only others go through the converted buffer.
    if (image.format != target)
    {
        converted.resize(size_t(image.width) * size_t(image.height) * size_t(target));
        source.format = target;
        source.rowBytes = image.width * target;
        source.pixels = converted.data();
        Images::BlitImage(image, source, Images::kBlitCopy);
    }
    output.clear();
    output.reserve(4096);
    png_structp png = png_create_write_struct("1.6.10", nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    PngOutput sink{&output};
    const bool ok = info != nullptr && WritePng(png, info, &sink, source, target == 4);
    // Runs after success and failure alike, as WritePng returns normally even when libpng jumped.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok && !output.empty();
}

bool WriteImageToPNGFile(const Images::ImageRef& image, const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!EncodeImageToPNG(image, bytes))
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression, so the file is closed even after a short write, and an
    // error while flushing counts as a failure.
    return std::fclose(f) == 0 && ok;
}
