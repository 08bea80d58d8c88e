// Codec interfaces of the archive containers and the factories by compression type.
#pragma once

#include "Runtime/Core/Memory/MemoryLabels.h"

#include <cstdint>


class ICompressor
{
public:
    virtual ~ICompressor() = default;
    virtual int GetCompressionType() = 0;
    virtual int64_t GetMaxCompressedSize(uint32_t size) = 0;
    virtual bool Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int level) = 0;
    virtual bool CreateStreamState(void** state, int level) = 0;
    virtual void DestroyStreamState(void* state) = 0;
    virtual bool CompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination,
                                uint64_t* destinationSize, bool final) = 0;
};

class IDecompressor
{
public:
    virtual ~IDecompressor() = default;
    virtual int GetCompressionType() = 0;
    virtual bool Decompress(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize) = 0;
    virtual bool CreateStreamState(void** state) = 0;
    virtual void DestroyStreamState(void* state) = 0;
    virtual bool DecompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination,
                                  uint64_t* destinationSize, bool last) = 0;
    // The uncompressed size of the stream about to be decoded with the state; the LZMA decoder
    // never keeps a dictionary larger than that, whatever the stream's properties ask for.
    virtual void SetStreamSizeHint(void*, uint64_t) {}
    // Bytes a fresh stream state must be given in one piece (a stream's leading properties);
    // fewer are refused.
    virtual uint32_t StreamStartSize() const { return 0; }
};

class Lz4Compressor : public ICompressor
{
public:
    int GetCompressionType() override { return 2; }
    int64_t GetMaxCompressedSize(uint32_t size) override;
    bool Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int level) override;
    bool CreateStreamState(void**, int) override { return false; }
    void DestroyStreamState(void*) override {}
    bool CompressStream(void*, const void*, uint64_t*, void*, uint64_t*, bool) override { return false; }
};

// One-shot LZMA: 5 property bytes, then the raw stream without end mark.
class LzmaCompressor : public ICompressor
{
public:
    int GetCompressionType() override { return 1; }
    int64_t GetMaxCompressedSize(uint32_t size) override;
    bool Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int level) override;
    bool CreateStreamState(void**, int) override { return false; }
    void DestroyStreamState(void*) override {}
    bool CompressStream(void*, const void*, uint64_t*, void*, uint64_t*, bool) override { return false; }
};

class Lz4Decompressor : public IDecompressor
{
public:
    int GetCompressionType() override { return 2; }
    bool Decompress(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize) override;
    bool CreateStreamState(void**) override { return false; }
    void DestroyStreamState(void*) override {}
    bool DecompressStream(void*, const void*, uint64_t*, void*, uint64_t*, bool) override { return false; }
};

class LzmaDecompressor : public IDecompressor
{
public:
    int GetCompressionType() override { return 1; }
    bool Decompress(const void* source, uint64_t* sourceSize, void* destination, uint64_t* destinationSize) override;
    bool CreateStreamState(void** state) override;
    void DestroyStreamState(void* state) override;
    bool DecompressStream(void* state, const void* source, uint64_t* sourceSize, void* destination,
                          uint64_t* destinationSize, bool last) override;
    void SetStreamSizeHint(void* state, uint64_t size) override;
    uint32_t StreamStartSize() const override { return 5; }
};

// Largest LZMA dictionary a streamed decode allocates.
constexpr uint64_t kLzmaMaxStreamDictionary = uint64_t(256) << 20;

ICompressor* CreateCompressor(int type, MemLabelId label);
IDecompressor* CreateDecompressor(int type, MemLabelId label);
void DestroyCompressor(ICompressor* compressor, MemLabelId label);
void DestroyDecompressor(IDecompressor* decompressor, MemLabelId label);

// The LZMA-alone layout of the web form: properties, an 8-byte size, the raw stream. For
// fixtures and tools that build web-form containers.
bool LzmaCompressAlone(const void* source, uint64_t sourceSize, void* destination, uint64_t* destinationSize, int level);
