/*
 * Wraps the LZ4 and LZMA libraries behind common compressor and decompressor interfaces, chosen by
 * a type number in the factory functions at the end. Whole buffers are handled in a single library
 * call with sizes passed in and out by pointer. LZMA can also be decoded piecewise: a state object
 * carries the decoder between calls, and its dictionary is allocated here rather than by the
 * library so that it can grow with the output.
 */
#include "Runtime/Files/Archive/Compression.h"
#include "Runtime/Files/Internal/FilesInternal.h"

#include <lz4.h>

extern "C" {
#include "LzmaDec.h"
#include "LzmaEnc.h"
}

#include <cstring>

namespace
{
// A request for zero bytes gives null, and LzmaFree accepts null in return.
void* LzmaAlloc(void*, size_t size) { return size ? MemAlloc(size, 16, kMemFile, 0, __FILE__, __LINE__) : nullptr; }
void LzmaFree(void*, void* address)
{
    if (address)
        MemFree(address, kMemFile);
}
ISzAlloc g_LzmaAlloc = {LzmaAlloc, LzmaFree};

// propertiesRead also records ownership: once it is set, the decoder holds probability tables and
// a dictionary that must be freed.
struct LzmaStreamState
{
    CLzmaDec decoder;
    uint8_t propertiesRead;
    uint64_t sizeHint; // 0 when unknown
};

// The dictionary starts small and doubles while the stream has not yet filled it, so what is
// allocated follows what was decoded, not what the stream's header claims.
constexpr SizeT kLzmaFirstDictionary = SizeT(1) << 16;

// Called when the buffer is full but smaller than the stream's dictionary. With a dictionary of
// 100000 bytes, 65536 would double to 131072, so the new size is 100000 instead. If allocation
// fails, the old buffer stays in place.
bool GrowDictionary(CLzmaDec& d)
{
    const SizeT size = d.dicBufSize * 2 < d.prop.dicSize ? d.dicBufSize * 2 : SizeT(d.prop.dicSize);
    Byte* bigger = static_cast<Byte*>(LzmaAlloc(nullptr, size));
    if (bigger == nullptr)
        return false;
    std::memcpy(bigger, d.dic, d.dicPos);
    LzmaFree(nullptr, d.dic);
    d.dic = bigger;
    d.dicBufSize = size;
    return true;
}
}

// ---------------------------------------------------------------------------------------------
// LZ4

int64_t Lz4Compressor::GetMaxCompressedSize(uint32_t size)
{
    // LZ4 accepts no larger input; zero reports that there is no valid bound.
    if (size > 0x7E000000u)
        return 0;
    // For 65536 bytes the bound is 65536 + 257 + 16 = 65809.
    return int64_t(size) + size / 255 + 16;
}

bool Lz4Compressor::Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int)
{
    // The library takes its sizes as int, so larger values must be refused before the casts.
    if (sourceSize >= 0x7FFFFFFF || *destinationSize >= 0x7FFFFFFF)
        return false;
    int n = LZ4_compress_default(static_cast<const char*>(source), static_cast<char*>(destination), int(sourceSize),
                                 int(*destinationSize));
    *destinationSize = n > 0 ? uint64_t(n) : 0;
    // LZ4 returns 0 when the result does not fit, which lets a caller offer a small buffer and
    // store the data raw on failure.
    return n > 0;
}

bool Lz4Decompressor::Decompress(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize)
{
    if (*sourceSize > 0x7FFFFFFE || *destinationSize > 0x7FFFFFFE)
        return false;
    // The source size must be that of the compressed block exactly, as LZ4 blocks carry no end
    // mark. A block that decodes to nothing counts as a failure here.
    int n = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination), int(*sourceSize),
                                int(*destinationSize));
    *destinationSize = n > 0 ? uint64_t(n) : 0;
    return n > 0;
}

// ---------------------------------------------------------------------------------------------
// LZMA

int64_t LzmaCompressor::GetMaxCompressedSize(uint32_t size) { return int64_t(size) + size / 3 + 128 + LZMA_PROPS_SIZE; }

// Properties and packed data have separate destinations, so callers can place other fields between
// them.
static bool LzmaEncodeRaw(const void* source, uint64_t sourceSize, uint8_t* props, uint8_t* destination,
                          uint64_t* destinationSize, int level)
{
    CLzmaEncProps p;
    LzmaEncProps_Init(&p);
    // A negative level selects 5, and anything above 9 is lowered to 9.
    p.level = level < 0 ? 5 : (level > 9 ? 9 : level);
    // A dictionary larger than the data buys nothing and costs memory.
    uint32_t dict = 1u << 12;
    // Takes the first power of two that covers the data, from 4 KiB up to 64 MiB: 100000 bytes get
    // 131072.
    while (dict < sourceSize && dict < (1u << 26))
        dict <<= 1;
    p.dictSize = dict;
    SizeT propsSize = LZMA_PROPS_SIZE;
    SizeT outSize = SizeT(*destinationSize);
    // No end mark is written, so whoever decodes the data has to know its uncompressed size.
    SRes r = LzmaEncode(destination, &outSize, static_cast<const Byte*>(source), SizeT(sourceSize), &p, props,
                        &propsSize, 0, nullptr, &g_LzmaAlloc, &g_LzmaAlloc);
    if (r != SZ_OK || propsSize != LZMA_PROPS_SIZE)
        return false;
    *destinationSize = outSize;
    return true;
}

// The result is the 5 property bytes followed by the packed data, the layout that Decompress and
// DecompressStream expect.
bool LzmaCompressor::Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int level)
{
    if (*destinationSize <= LZMA_PROPS_SIZE)
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t size = *destinationSize - LZMA_PROPS_SIZE;
    if (!LzmaEncodeRaw(source, sourceSize, out, out + LZMA_PROPS_SIZE, &size, level))
        return false;
    *destinationSize = size + LZMA_PROPS_SIZE;
    return true;
}

// Unlike Compress, this puts the uncompressed size between the properties and the data, which
// gives the standalone .lzma layout.
bool LzmaCompressAlone(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int level)
{
    if (*destinationSize <= LZMA_PROPS_SIZE + 8)
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t size = *destinationSize - LZMA_PROPS_SIZE - 8;
    if (!LzmaEncodeRaw(source, sourceSize, out, out + LZMA_PROPS_SIZE + 8, &size, level))
        return false;
    // The size is stored low byte first: 0x1234 becomes 34 12 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        out[LZMA_PROPS_SIZE + i] = uint8_t(sourceSize >> (8 * i));
    *destinationSize = size + LZMA_PROPS_SIZE + 8;
    return true;
}

bool LzmaDecompressor::Decompress(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize)
{
    if (*sourceSize < LZMA_PROPS_SIZE)
        return false;
    const Byte* src = static_cast<const Byte*>(source);
    SizeT inSize = SizeT(*sourceSize - LZMA_PROPS_SIZE);
    SizeT outSize = SizeT(*destinationSize);
    ELzmaStatus status;
    // Filling the destination is enough for success, with or without an end mark. Both sizes are
    // then updated to what was really used.
    SRes r = LzmaDecode(static_cast<Byte*>(destination), &outSize, src + LZMA_PROPS_SIZE, &inSize, src, LZMA_PROPS_SIZE,
                        LZMA_FINISH_ANY, &status, &g_LzmaAlloc);
    if (r != SZ_OK)
        return false;
    *sourceSize = uint64_t(inSize) + LZMA_PROPS_SIZE;
    *destinationSize = outSize;
    return true;
}

// Makes a new state, or readies an existing one for another stream by freeing what its decoder
// held. The size hint is cleared too, so it has to be set after this call.
bool LzmaDecompressor::CreateStreamState(void** state)
{
    LzmaStreamState* s = static_cast<LzmaStreamState*>(*state);
    if (s == nullptr)
    {
        s = FilesNew<LzmaStreamState>(kMemFile);
        // Sets the decoder's pointers to null, since no memory belongs to it until the first
        // properties arrive.
        LzmaDec_Construct(&s->decoder);
        *state = s;
    }
    else if (s->propertiesRead)
        LzmaDec_Free(&s->decoder, &g_LzmaAlloc);
    s->propertiesRead = 0;
    s->sizeHint = 0;
    return true;
}

void LzmaDecompressor::DestroyStreamState(void* state)
{
    LzmaStreamState* s = static_cast<LzmaStreamState*>(state);
    if (s == nullptr)
        return;
    if (s->propertiesRead)
        LzmaDec_Free(&s->decoder, &g_LzmaAlloc);
    FilesDelete(kMemFile, s);
}

// Takes effect only before the first piece is decoded, because the dictionary size is settled
// there.
void LzmaDecompressor::SetStreamSizeHint(void* state, uint64_t size)
{
    if (LzmaStreamState* s = static_cast<LzmaStreamState*>(state))
        s->sizeHint = size;
}

// Decodes as much as the input and output allow and reports both amounts through the size
// pointers. The caller must pass any input not consumed again with the next piece.
bool LzmaDecompressor::DecompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination,
                                        uint64_t* destinationSize, bool last)
{
    LzmaStreamState* s = static_cast<LzmaStreamState*>(state);
    if (s == nullptr)
        return false;
    const Byte* src = static_cast<const Byte*>(source);
    uint64_t consumed = 0, produced = 0;
    if (!s->propertiesRead)
    {
        // A stream starts with its 5 property bytes in one piece: fewer cannot start a decoder.
        if (*sourceSize < LZMA_PROPS_SIZE)
        {
            *sourceSize = 0;
            *destinationSize = 0;
            return false;
        }
        Byte props[LZMA_PROPS_SIZE];
        std::memcpy(props, src, LZMA_PROPS_SIZE);
        // Distances never reach past the data decoded so far, so a dictionary as large as the
        // stream is enough; the properties of a hostile file may ask for 4 GiB.
        uint64_t dict = uint64_t(props[1]) | (uint64_t(props[2]) << 8) | (uint64_t(props[3]) << 16) | (uint64_t(props[4]) << 24);
        if (s->sizeHint != 0 && dict > s->sizeHint)
            dict = s->sizeHint < 4096 ? 4096 : s->sizeHint;
        if (dict > kLzmaMaxStreamDictionary)
            return false;
        // The reduced size goes back into the property bytes, because the decoder reads its
        // dictionary size from them.
        for (int i = 0; i < 4; ++i)
            props[1 + i] = Byte(dict >> (8 * i));
        // Allocates the probability tables alone; the dictionary is left to the code below.
        if (LzmaDec_AllocateProbs(&s->decoder, props, LZMA_PROPS_SIZE, &g_LzmaAlloc) != SZ_OK)
            return false;
        // prop.dicSize keeps the full size, so distance checks are those of the stream.
        const SizeT first = s->decoder.prop.dicSize < kLzmaFirstDictionary ? SizeT(s->decoder.prop.dicSize) : kLzmaFirstDictionary;
        // This must use the same allocator as g_LzmaAlloc, through which LzmaDec_Free later
        // releases the dictionary.
        s->decoder.dic = static_cast<Byte*>(LzmaAlloc(nullptr, first));
        if (s->decoder.dic == nullptr)
        {
            // propertiesRead is still 0, so destroying the state would not free these tables.
            LzmaDec_FreeProbs(&s->decoder, &g_LzmaAlloc);
            return false;
        }
        s->decoder.dicBufSize = first;
        LzmaDec_Init(&s->decoder);
        s->propertiesRead = 1;
        consumed = LZMA_PROPS_SIZE;
    }
    Byte* dst = static_cast<Byte*>(destination);
    while (produced < *destinationSize)
    {
        CLzmaDec& d = s->decoder;
        // Never let a buffer smaller than the stream's dictionary wrap: grow it first.
        if (d.dicPos == d.dicBufSize && d.dicBufSize < d.prop.dicSize && !GrowDictionary(d))
            return false;
        SizeT inLen = SizeT(*sourceSize - consumed);
        SizeT outLen = SizeT(*destinationSize - produced);
        // A step stops where the buffer ends, so it can grow before the next one. With a 256 KiB
        // dictionary and 200000 bytes wanted at once, the steps give 65536, 65536 and 68928 bytes.
        if (d.dicBufSize < d.prop.dicSize && outLen > d.dicBufSize - d.dicPos)
            outLen = d.dicBufSize - d.dicPos;
        // The stream must end at the end of the caller's output, not where a step that stops
        // to grow the dictionary ends.
        const bool reachesEnd = produced + outLen == *destinationSize;
        ELzmaStatus status;
        SRes r = LzmaDec_DecodeToBuf(&s->decoder, dst + produced, &outLen, src + consumed, &inLen,
                                     last && reachesEnd ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        if (r != SZ_OK)
            return false;
        consumed += inLen;
        produced += outLen;
        // Running out of input is not an error: the call succeeds with what it has, and the state
        // waits for the next piece.
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT)
            break;
        if (inLen == 0 && outLen == 0)
            break; // no progress: never spin
    }
    *sourceSize = consumed;
    *destinationSize = produced;
    return true;
}

// ---------------------------------------------------------------------------------------------

ICompressor* CreateCompressor(int type, MemLabelId label)
{
    // Type 3 has a decompressor but no compressor, so beginning a block of that type fails in the
    // writer.
    switch (type)
    {
        case 1: return FilesNew<LzmaCompressor>(label);
        case 2: return FilesNew<Lz4Compressor>(label);
        default: return nullptr;
    }
}

IDecompressor* CreateDecompressor(int type, MemLabelId label)
{
    switch (type)
    {
        case 1: return FilesNew<LzmaDecompressor>(label);
        case 2:
        // Both types share one decoder because their blocks have the same LZ4 format.
        case 3: return FilesNew<Lz4Decompressor>(label);
        default: return nullptr;
    }
}

void DestroyCompressor(ICompressor* compressor, MemLabelId label) { FilesDelete(label, compressor); }
void DestroyDecompressor(IDecompressor* decompressor, MemLabelId label) { FilesDelete(label, decompressor); }
