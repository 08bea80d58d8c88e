// GPU programs and their parameters. A shader variant reaches the device as a program type and a
// source blob; the device turns it into a GpuProgram and describes its inputs in a
// GpuProgramParameters record. Before each use the engine lays the values out in a value buffer
// (WriteValueBuffer) that the device applies, directly or after it crossed to the render thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Property name ids (the shader system's fast property names). Ids are positive; 0 is none.
int GetShaderPropertyID(const char* name);
const char* GetShaderPropertyName(int id);

// What a value buffer is written from: a material's property sheet or the built-in values.
class ShaderPropertySource
{
public:
    virtual ~ShaderPropertySource() = default;
    // Fills up to 16 floats; answers the count written (4 for vectors and floats, 16 for
    // matrices and arrays), 0 when the property is absent.
    virtual int GetFloats(int nameID, float out[16]) const = 0;
    // A texture of the dimension (kTexDimAny accepts any); false when absent.
    virtual bool GetTexture(int nameID, int dimension, int& textureID) const = 0;
    virtual bool GetBuffer(int nameID, int& handle) const { (void)nameID; (void)handle; return false; }
};

// A plain property sheet in CPU memory.
class ShaderPropertySheet : public ShaderPropertySource
{
public:
    void SetVector(int nameID, float x, float y, float z, float w);
    void SetFloat(int nameID, float v) { SetVector(nameID, v, 0, 0, 0); }
    void SetMatrix(int nameID, const float m[16]);
    void SetTexture(int nameID, int textureID, int dimension);
    void SetBuffer(int nameID, int handle) { m_Buffers[nameID] = handle; }
    int GetFloats(int nameID, float out[16]) const override;
    bool GetTexture(int nameID, int dimension, int& textureID) const override;
    bool GetBuffer(int nameID, int& handle) const override;

    // A flat copy (three counts, then the value, texture and buffer records) for the device
    // command stream; Deserialize refuses bytes that do not add up and leaves the sheet empty.
    void Serialize(std::vector<uint8_t>& out) const;
    bool Deserialize(const uint8_t* bytes, size_t size);

private:
    struct Value { float v[16]; int count; };
    struct Texture { int id; int dim; };
    std::map<int, Value> m_Values;
    std::map<int, Texture> m_Textures;
    std::map<int, int> m_Buffers;
};

struct BuiltinParamValues;

// A device's built-in values as a property source: names of the built-in vector, matrix and
// texture tables answer their current value; other names are absent.
class BuiltinParamSource : public ShaderPropertySource
{
public:
    explicit BuiltinParamSource(const BuiltinParamValues& values) : m_Values(values) {}
    int GetFloats(int nameID, float out[16]) const override;
    bool GetTexture(int nameID, int dimension, int& textureID) const override;

private:
    const BuiltinParamValues& m_Values;
};

enum ShaderParamType { kShaderParamFloat = 0, kShaderParamInt = 1, kShaderParamBool = 2, kShaderParamHalf = 3, kShaderParamShort = 4, kShaderParamUInt = 5 };

class GpuProgramParameters
{
public:
    struct ValueParameter
    {
        int32_t nameID;
        int32_t location;  // uniform location, or byte offset inside a constant buffer
        int32_t arraySize;
        int32_t type;
        uint8_t rows;
        uint8_t columns;
        bool isMatrix;
    };
    struct TextureParameter { int32_t nameID, textureUnit, samplerUnit, dimension; };
    struct BufferParameter { int32_t nameID, binding, counterBinding, counterOffset; };
    // An image a shader reads or writes, at its image unit.
    struct ImageParameter { int32_t nameID, unit; };
    struct ConstantBuffer
    {
        int32_t nameID;
        std::vector<ValueParameter> values;
        int32_t size;
        int32_t bindIndex;
        // The key a device registers the buffer under: name id and size, without collisions
        // for any 32-bit size (the old 16-bit packing made sizes of 65,536 or more collide).
        uint64_t Key() const { return ((uint64_t)(uint32_t)size << 32) | (uint32_t)nameID; }
    };

    enum Status { kStatusNew = 0, kStatusChanged = 1, kStatusPrepared = 2 };

    // GL devices index buffer entries by binding (renderer 8, 11, 17); others append.
    explicit GpuProgramParameters(bool indexBuffersByBinding = true);
    GpuProgramParameters(const GpuProgramParameters& o);
    GpuProgramParameters& operator=(const GpuProgramParameters& o);

    // Commands bound for the render thread and devices keep the parameters they use alive with a
    // reference. The count starts at 1 (the creator's); an object made with new is freed by the
    // last Release, so its creator releases it instead of deleting it. A copy starts at 1.
    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const;
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // The shader the program is made for, as the device's messages name it (empty: unknown).
    void SetShaderName(const std::string& name) { m_ShaderName = name; }
    const std::string& GetShaderName() const { return m_ShaderName; }

    // usedNames, when given: a sorted set of property name ids that gains each added name the
    // engine does not fill in itself (its built-in names are left out).
    void AddVectorParam(int location, int type, int components, const char* name, int cbIndex, std::vector<int>* usedNames = nullptr);
    void AddMatrixParam(int location, int type, const char* name, int rows, int columns, int cbIndex, int arraySize = 1,
                        std::vector<int>* usedNames = nullptr);
    void AddTextureParam(int textureUnit, int samplerUnit, const char* name, int dimension, std::vector<int>* usedNames = nullptr);
    void AddBufferParam(int binding, const char* name, int counterBinding, int counterOffset, std::vector<int>* usedNames = nullptr);
    int AddConstantBuffer(const char* name, int size, int bindIndex);
    void Prepare();

    // Where a property's value lies in a value buffer: floatCount floats (4 or 16), or with
    // floatCount 0 a texture id of the dimension, at byte offset; answeredBy: which source gave
    // the value when the buffer was written.
    enum AnsweredBy : uint8_t { kAnsweredByNone = 0, kAnsweredByPrimary = 1, kAnsweredByBuiltins = 2 };
    struct ValuePatch
    {
        int32_t nameID;
        int32_t floatCount;
        int32_t dimension;
        uint32_t offset;
        uint8_t answeredBy = kAnsweredByNone;
    };
    // Lays the values out; missing values are written as zero (the loose list is complete, so
    // a device can apply it blindly). Textures with id 0 keep id 0. With patches, each value and
    // texture's place is noted, so the buffer can be refilled from another sheet (FillValuePatches).
    void WriteValueBuffer(const ShaderPropertySource& primary, const ShaderPropertySource* builtins,
                          std::vector<uint8_t>& out, std::vector<ValuePatch>* patches = nullptr) const;
    // Lays out only what the sheet holds: values it has, textures it has of the entry's dimension;
    // no buffers section. The device keeps whatever it holds for the rest.
    void WriteSheetValueBuffer(const ShaderPropertySource& sheet, std::vector<uint8_t>& out) const;
    // The bytes of one patch from a sheet (then the built-ins): 4 x floatCount bytes, or the 4-byte
    // texture id; absent values are zero, an absent matrix the identity. Returns the byte count written to out (at most 64).
    static size_t FillValuePatch(const ValuePatch& patch, const ShaderPropertySource& primary, const ShaderPropertySource* builtins,
                                 uint8_t out[64]);

    const std::vector<ValueParameter>& GetValueParams() const { return m_Values; }
    const std::vector<TextureParameter>& GetTextureParams() const { return m_Textures; }
    const std::vector<BufferParameter>& GetBufferParams() const { return m_Buffers; }
    void AddImageParam(const char* name, int unit);
    const std::vector<ImageParameter>& GetImageParams() const { return m_Images; }
    const std::vector<ConstantBuffer>& GetConstantBuffers() const { return m_ConstantBuffers; }
    int GetStatus() const { return m_Status; }
    // Names the current layout of the value buffer: taken from a process-wide count whenever a
    // parameter is added, Prepare reorders them or the object is made or assigned, so a value
    // buffer kept under it is never mistaken for another object's (even one at the same address).
    uint64_t GetLayoutStamp() const { return m_LayoutStamp; }
    // The byte size WriteValueBuffer writes.
    size_t GetValueBufferSize() const;
    // Index of a value entry (loose list, cbIndex -1) by name id, -1 when absent; after Prepare.
    int FindValue(int nameID, int cbIndex = -1) const;

private:
    std::vector<ValueParameter> m_Values;
    std::vector<uint64_t> m_NameLookup;
    std::vector<TextureParameter> m_Textures;
    std::vector<BufferParameter> m_Buffers;
    std::vector<ImageParameter> m_Images;
    std::vector<ConstantBuffer> m_ConstantBuffers;
    void NewLayoutStamp();

    int m_Status = kStatusNew;
    uint64_t m_LayoutStamp = 0;
    bool m_IndexBuffersByBinding;
    std::string m_ShaderName;
    mutable std::atomic<int> m_RefCount{1};
};

// Reads a value buffer written by WriteValueBuffer, section by section.
struct GpuProgramValueReader
{
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    int32_t ReadInt();
    const float* ReadFloats(int count);
};

class GfxDevice;
struct ChannelAssignment;

// The texture a value buffer gives a texture binding whose id is 0: the engine's default texture
// of the binding's dimension. The textures module installs it once its built-in textures exist;
// without it (or when it answers 0) the id stays 0. Main thread.
using DefaultTextureQuery = int (*)(int dimension);
void SetDefaultTextureQuery(DefaultTextureQuery query);

// Binds the texture section of a value buffer (a count, then {texture unit, sampler unit,
// texture id} per texture) to the stage through the device's SetTextures; a count of 0 calls
// nothing. Returns false (and binds nothing) for a section that is cut short or holds a
// negative count or more than 64 textures. The reader is left after the section.
bool ApplyTextureBindings(GpuProgramValueReader& reader, GfxDevice& device, int shaderStage);

// What the shader system hands program creation: the parameters and the channel assignment are
// made on demand and owned by the record.
struct GpuProgramCreationRecord
{
    GpuProgramParameters* parameters = nullptr;
    ChannelAssignment* channels = nullptr;
    size_t sourceSize = 0;
    const char* shaderName = nullptr;
};
void InitCreationRecord(GpuProgramCreationRecord& record);
GpuProgramParameters& GetOrCreateParameters(GpuProgramCreationRecord& record);
ChannelAssignment& GetOrCreateChannelAssignment(GpuProgramCreationRecord& record);
void DestroyCreationRecord(GpuProgramCreationRecord& record);

class GpuProgram
{
public:
    GpuProgram() = default;
    virtual ~GpuProgram() = default;
    virtual bool IsSupported() const { return !m_NotSupported; }
    int GetKind() const { return m_Kind; }
    // The vertex channels the program reads and the input slot of each, as the device found them
    // when it made the program; null when the device does not say (the shader's record holds).
    virtual const ChannelAssignment* GetVertexChannels() const { return nullptr; }

protected:
    int m_Kind = -1;           // shader stage, or 6 for a program holding all stages (GLSL)
    bool m_NotSupported = false;
};

// Program types 2 to 8 are GL source types: 2 ES 3.1 AEP, 3 ES 3.1, 4 ES 3.0, 5 ES 2.0,
// 6 desktop 3.2, 7 desktop 4.1, 8 desktop 4.3. 23 and 24 are Metal.
int ShouldSkipGpuProgramType(int renderer, int type);
GpuProgram* CreateGpuProgramForRenderer(int renderer, int type, const char* source, size_t sourceSize, GpuProgramParameters* params);

// True when the name ends with "[0]" (names of 4 or more characters) or the array size is above 1.
bool IsArrayUniformName(const char* name, size_t length, int arraySize, bool* endsWithBracketZero);

// The text of every "#ifdef <name>" block of the source (nested #if kept), and the source without
// those blocks (one character after each removed #endif dropped).
std::string ExtractSourceBlock(const std::string& name, const std::string& source, std::string* rest);
