// Reader of the binary GPU program blobs compiled shaders store per variant (magic 0x0C02C8A6).
// The reader validates the whole blob first and only then feeds the description, so a
// malformed blob adds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum { kGpuProgramBlobMagic = 0x0C02C8A6 };

// What the shader subsystem's program description offers the reader.
class GpuProgramDescriptionBuilder
{
public:
    virtual ~GpuProgramDescriptionBuilder() {}
    virtual void SetProgramType(int32_t type) = 0;
    // Sets the keyword's bit in the variant's keyword set.
    virtual void AddKeyword(const std::string& name) = 0;
    virtual void SetProgramCode(const uint8_t* code, size_t size) = 0;
    virtual void AddSourceChannelMask(int32_t mask) = 0;
    virtual void BindChannel(int32_t source, int32_t target) = 0;
    virtual void AddConstantBuffer(const std::string& name, int32_t byteSize) = 0;
    // constantBuffer: index of the buffer added last, -1 for the global lists.
    virtual void AddVectorParam(int32_t constantBuffer, int32_t baseType, int32_t index, int32_t columnCount, const std::string& name) = 0;
    virtual void AddMatrixParam(int32_t constantBuffer, int32_t baseType, int32_t index, const std::string& name, int32_t rowCount) = 0;
    virtual void AddTextureParam(int32_t index, const std::string& name, int32_t dimension, int32_t samplerIndex) = 0;
    virtual void AddBufferParam(const std::string& name, int32_t index) = 0;
    virtual void AddConstantBufferBinding(int32_t index, const std::string& name) = 0;
};

// The program type when the blob holds at least 8 bytes and starts with the magic, else 0.
int32_t GetGpuProgramBlobType(const uint8_t* begin, const uint8_t* end);
// False for a wrong magic, a truncated blob or a length beyond the end; nothing is added then.
bool ReadGpuProgramBlob(const uint8_t* begin, const uint8_t* end, GpuProgramDescriptionBuilder& builder);
// A uint32 length, the bytes, padding to 4; false when they do not fit.
bool ReadBlobString(const uint8_t*& cursor, const uint8_t* end, std::string& out);
