/*
 * Decodes square-block LDR ASTC images to RGBA8 through astcenc. DecodeImage checks the arguments,
 * takes the lock, borrows the context for the block size and decodes into scratch memory, copying
 * to the caller only on success. Contexts are created on demand and kept for later calls.
 */
#include "Runtime/Textures/ASTCKit.h"

#include <mutex>
#include <vector>

#include <astcenc.h>

#include "Runtime/Core/Log/LogReport.h"

namespace ASTCKit
{
namespace
{
std::mutex s_Lock; // guards the contexts and every decode through them
// Indexed directly by block side, so side 12 needs 13 slots.
astcenc_context* s_Contexts[13] = {};

// The caller must hold s_Lock. A failure leaves the slot null, so the next decode tries again.
astcenc_context* ContextFor(int side)
{
    if (s_Contexts[side] != nullptr)
        return s_Contexts[side];
    astcenc_config config;
    if (astcenc_config_init(ASTCENC_PRF_LDR, unsigned(side), unsigned(side), 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY,
                            &config) != ASTCENC_SUCCESS)
        return nullptr;
    astcenc_context* context = nullptr;
    const astcenc_error e = astcenc_context_alloc(&config, 1, &context);
    if (e != ASTCENC_SUCCESS)
    {
        ASTCErrorCallback(__FILE__, __LINE__);
        return nullptr;
    }
    s_Contexts[side] = context;
    return context;
}
} // namespace

void ASTCErrorCallback(const char* file, int line) { PrintfConsole("ASTCenc: Internal error: File=%s Line=%d\n", file, line); }

bool DecodeImage(int blockSide, const uint8_t* src, size_t srcSize, int width, int height, uint8_t* rgba)
{
    if (src == nullptr || rgba == nullptr || width <= 0 || height <= 0)
        return false;
    if (blockSide != 4 && blockSide != 5 && blockSide != 6 && blockSide != 8 && blockSide != 10 && blockSide != 12)
        return false;
    // Partial blocks at the edges count as whole: 10 x 10 pixels with side 8 need 2 x 2 blocks, 64
    // bytes.
    const size_t needed = size_t((width + blockSide - 1) / blockSide) * size_t((height + blockSide - 1) / blockSide) * 16;
    if (needed > srcSize)
        return false;
    // The codec writes the whole image; decode into scratch so a failure leaves rgba untouched.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    void* slices[1] = {pixels.data()};
    astcenc_image image{unsigned(width), unsigned(height), 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    {
        std::lock_guard<std::mutex> lock(s_Lock);
        astcenc_context* context = ContextFor(blockSide);
        if (context == nullptr)
            return false;
        const astcenc_error e = astcenc_decompress_image(context, src, needed, &image, &identity, 0);
        // Runs after failures too, since the shared context must be reset before it decodes
        // another image.
        astcenc_decompress_reset(context);
        if (e != ASTCENC_SUCCESS)
        {
            ASTCErrorCallback(__FILE__, __LINE__);
            return false;
        }
    }
    std::copy(pixels.begin(), pixels.end(), rgba);
    return true;
}
} // namespace ASTCKit
