// The real-time GI solver kit (see README.md): its stream interface, the object readers of the
// precomputed data files, and the solver that lights a system's sample points directly and
// through a few diffuse bounces. Deterministic: the same inputs give the same bytes.
//
// Readers run on the main thread; a system or probe set is then used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GISolver
{
constexpr uint32_t kObjectTag = 0xAD105174u;
enum ObjectVersion : uint32_t
{
    kInputWorkspaceVersion = 16,
    kSystemCoreVersion = 36,
    kProbeSetCoreVersion = 29,
    kAlbedoMaterialVersion = 11,
};
// Limits that keep a bad file from asking for absurd memory.
constexpr uint32_t kMaxPoints = 1u << 16;
constexpr uint32_t kMaxOutputSide = 4096;
constexpr uint32_t kMaxProbes = 1u << 16;

// [SECTION] Memory and streams
// All kit memory goes through this interface (16-byte aligned); the default is the C library.
struct Allocator
{
    void* (*allocate)(size_t size, size_t alignment) = nullptr;
    void (*free)(void* p) = nullptr;
};
void SetAllocator(const Allocator& allocator);
void* Allocate(size_t size);
void Free(void* p);

class IGeoStream
{
public:
    virtual ~IGeoStream() = default;
    virtual size_t Write(const void* source, size_t elementSize, size_t count) = 0;
    virtual size_t Read(void* destination, size_t elementSize, size_t count) = 0;
    virtual uint64_t GetPosition() = 0;
    virtual bool SetPosition(uint64_t position) = 0;
    virtual bool IsEof() = 0;
    virtual bool IsOk() = 0;
};

// A stream over bytes in memory (tests, fuzzing, tools).
class MemoryGeoStream final : public IGeoStream
{
public:
    MemoryGeoStream(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size) {}
    size_t Write(const void*, size_t, size_t) override { m_Ok = false; return 0; }
    size_t Read(void* destination, size_t elementSize, size_t count) override;
    uint64_t GetPosition() override { return m_Position; }
    bool SetPosition(uint64_t position) override { m_Position = position; return true; }
    bool IsEof() override { return m_Position >= m_Size; }
    bool IsOk() override { return m_Ok; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    uint64_t m_Position = 0;
    bool m_Ok = true;
};

// [SECTION] Objects of the data files
struct DataBlock
{
    uint16_t type = 0;
    uint16_t word = 0;
    int32_t length = 0;
    void* data = nullptr; // kit memory, null when not kept or empty
};

struct SamplePoint
{
    float position[3];
    float normal[3];
};
static_assert(sizeof(SamplePoint) == 24, "stored point layout");

struct InputWorkspace
{
    uint8_t id[16];
    DataBlock blocks[5];
    uint32_t pointCount = 0;
    const SamplePoint* Points() const { return reinterpret_cast<const SamplePoint*>(static_cast<const uint8_t*>(blocks[0].data) + 4); }
};

struct RadSystemCore
{
    uint8_t header[48];
    DataBlock blocks[4];
    uint32_t outputWidth = 0, outputHeight = 0, pointCount = 0;
    const int32_t* TexelPoints() const { return static_cast<const int32_t*>(blocks[0].data); }
    // Albedo rgb and emission per point, or null.
    const float* PointMaterials() const { return static_cast<const float*>(blocks[2].data); }
};

struct RadProbeSetCore
{
    uint8_t header[128];
    DataBlock blocks[6];
    uint32_t probeCount = 0;
};

// A material's identity: the renderer's instance hash, then its system's input-system hash.
constexpr size_t kMaterialGuidSize = 32;

struct ClusterAlbedoWorkspaceMaterialData
{
    uint8_t id[16];
    DataBlock blocks[3];
    uint32_t pointCount = 0, materialCount = 0;
    const uint32_t* MaterialIds() const { return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(blocks[1].data) + 4); }
    // materialCount identities of kMaterialGuidSize bytes, or null when the file names none.
    const uint8_t* MaterialGuids() const
    {
        return blocks[2].length > 4 ? static_cast<const uint8_t*>(blocks[2].data) + 4 : nullptr;
    }
};

struct VisibilityData
{
    int32_t length = 0;
    void* data = nullptr;
};

// Readers: null when the tag, version, a length, a count or an index is wrong or the stream
// fails; nothing is left allocated then.
InputWorkspace* ReadInputWorkspace(IGeoStream& stream, uint32_t sectionMask);
RadSystemCore* ReadRadSystemCore(IGeoStream& stream, uint32_t sectionMask);
RadProbeSetCore* ReadRadProbeSetCore(IGeoStream& stream, uint32_t sectionMask);
ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(IGeoStream& stream);
VisibilityData* ReadVisibilityData(IGeoStream& stream);
void Release(InputWorkspace* p);
void Release(RadSystemCore* p);
void Release(RadProbeSetCore* p);
void Release(ClusterAlbedoWorkspaceMaterialData* p);
void Release(VisibilityData* p);

// An RGBX texture in the kit's chunked container: "RTEX" form, then a "BODY" chunk of four
// uint32 (width, height, 0, 0) and width x height four-byte texels.
class GeoRGBXTexture
{
public:
    static GeoRGBXTexture* Create();
    bool Read(IGeoStream& stream, int argument);
    void Release();
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    const uint32_t* GetTexels() const { return m_Texels; }

private:
    GeoRGBXTexture() = default;
    ~GeoRGBXTexture();
    int m_Width = 0, m_Height = 0;
    uint32_t* m_Texels = nullptr;
};

// A map of ids per texel: int32 width, int32 height, then the ids; an empty map is valid.
struct TexelIdMap
{
    uint32_t* data = nullptr; // kit memory, width x height ids
    int32_t width = 0, height = 0;
    TexelIdMap() = default;
    TexelIdMap(const TexelIdMap&) = delete;
    TexelIdMap& operator=(const TexelIdMap&) = delete;
    ~TexelIdMap();
};
bool ReadTexelIdMap(IGeoStream& stream, TexelIdMap& out);

// Probe positions: uint32 count, then four floats per probe.
struct ProbeSetPositions
{
    std::vector<float> positions;
    uint32_t Count() const { return uint32_t(positions.size() / 4); }
};
bool ReadProbeSetPositions(IGeoStream& stream, ProbeSetPositions& out);

// Output size of a system (level 1: halved, at least 1); level 1 is the size of the albedo and
// emission images the material functions read.
bool GetTextureSize(const RadSystemCore& core, int level, int& width, int& height);

// [SECTION] Material buffers
// What a system's surfaces reflect and emit reaches the solver through two buffers made from
// the meta pass's images: the albedo buffer (per point rgb and whether any texel showed the
// point; points no texel shows keep the albedo they had) and the emissive buffer (per point
// rgb). The dynamic material workspace keeps what the images gave each point and which
// materials have an emission colour set by code, so a colour change needs no new image.
// Each lives in memory the caller allocates (the Calc...Size bytes, 16-byte aligned) and frees.
struct AlbedoBuffer;
struct EmissiveBuffer;
struct DynamicMaterialWorkspace;

// An RGBA8 image, rows `rowBytes` apart.
struct TextureImage
{
    const uint8_t* texels = nullptr;
    int width = 0, height = 0;
    int rowBytes = 0;
};

size_t CalcAlbedoBufferSize(const InputWorkspace& workspace);
size_t CalcEmissiveBufferSize(const InputWorkspace& workspace);
// The workspace maps image texels to points through the system core's texel map.
size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData& materials, const RadSystemCore& core);
// Null when the memory is null or the objects do not describe the same points.
AlbedoBuffer* CreateAlbedoBuffer(const InputWorkspace& workspace, void* memory);
EmissiveBuffer* CreateEmissiveBuffer(const InputWorkspace& workspace, void* memory);
DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData& materials, const RadSystemCore& core,
                                                         void* memory);

// Each point takes the mean colour (channel / 255) of the covered image texels (alpha not 0)
// over the output texels that show it; the image may be any size (texels are scaled onto the
// output map). `level` is the image's level (only 1 is made). False on a mismatch between the
// workspace, the material data and the buffer, or an image that is null or too small.
bool InitialiseAlbedoBufferFromTexture(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData& materials,
                                       const TextureImage& image, int level, AlbedoBuffer* buffer);
// As above for emission; points whose material is dynamic take its colour instead, and every
// value is clamped to 0 .. `maximum` (the buffer's fixed-point range).
bool InitialiseEmissiveBufferFromTexture(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData& materials,
                                         const TextureImage& image, int level, EmissiveBuffer* buffer, float maximum);
// The buffers made again from what the workspace holds (the last images, the dynamic colours).
bool UpdateAlbedoBuffer(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData& materials, AlbedoBuffer* buffer);
bool UpdateEmissiveBuffer(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData& materials, EmissiveBuffer* buffer);

// Material look-ups: `material` is a 32-byte identity, `instance` and `mesh` 16-byte filters
// where all ones matches anything (no other filter is kept here). The scratch memory holds
// CalcMaterialGuidsLookupWorkspaceSize bytes. False when no material of the data matches
// (material data without identities matches nothing).
size_t CalcMaterialGuidsLookupWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData& materials);
bool InitialiseMaterialEmissiveAsDynamic(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData& materials,
                                         const uint8_t material[32], const uint8_t instance[16], const uint8_t mesh[16], void* scratch);
// Sets the (linear) colour of matching dynamic materials; false when none is dynamic.
bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData& materials,
                               const uint8_t material[32], const uint8_t instance[16], const uint8_t mesh[16], const float colour[4],
                               void* scratch);

// What a system's albedo entry takes (the parameter command hands it over on the solver's
// thread): the buffers are read then, so they stay alive until that command ran.
struct SystemAlbedoData
{
    uint8_t reserved[16] = {};
    const AlbedoBuffer* albedo = nullptr;
    const EmissiveBuffer* emissive = nullptr;
    uint64_t first = 0, count = 1;
};

// The system side of SystemAlbedoData: `albedo` starts as `current` (per point rgb) with the
// covered points replaced, `emission` is the buffer's; false when a buffer does not fit.
bool ReadMaterialBuffers(const SystemAlbedoData& data, uint32_t pointCount, const std::vector<float>& current, std::vector<float>& albedo,
                         std::vector<float>& emission);

// [SECTION] Input-lighting debug points
uint32_t GetNumberOfPointsInInputWorkspace(const InputWorkspace& workspace);
// The point's position and normal; false past the points.
bool GetInputWorkspaceDebugPoint(const InputWorkspace& workspace, uint32_t index, float position[3], float normal[3]);
// The light leaving the point (rgb) in a copy of a system's input lighting (three floats per
// point, System::CopyInputLighting); false past the points or without lighting.
bool GetInputWorkspaceLitDebugPoint(const InputWorkspace& workspace, const float* inputLighting, uint32_t index, float colour[3]);

// [SECTION] Solver
enum LightKind : int32_t
{
    kSolverLightSpot = 0,
    kSolverLightDirectional = 1,
    kSolverLightPoint = 2,
};

struct SolverLight
{
    int32_t kind = kSolverLightDirectional;
    float color[3] = {1, 1, 1}; // linear, times intensity and bounce intensity
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1}; // where the light shines
    float range = 10.0f;
    float cosHalfAngle = 0.0f;      // spot lights
};

// One system: its points, transfer weights and output map, lit on demand.
class System
{
public:
    // Null (nothing kept) when the three objects do not describe the same points.
    static System* Create(const RadSystemCore& core, const InputWorkspace& workspace, const VisibilityData& visibility,
                          const uint8_t id[16]);
    ~System();

    // Per point albedo (rgb) and emission (rgb); sizes must equal the point count x 3.
    void SetAlbedo(const std::vector<float>& albedo);
    void SetEmission(const std::vector<float>& emission);
    // The albedo entry: covered points take the albedo buffer's colour, every point the
    // emissive buffer's. False (nothing changed) when a buffer is for other points.
    bool SetAlbedoData(const SystemAlbedoData& data);
    // The light leaving each point (three floats each) into kit memory the caller frees, or null.
    float* CopyInputLighting() const;
    void SetEnvironment(const float skyColor[3])
    {
        for (int i = 0; i < 3; ++i)
            m_Sky[i] = skyColor[i];
        m_HasSkyCube = false;
    }
    // A sky of six faces (+X, -X, +Y, -Y, +Z, -Z), each resolution x resolution RGBA floats in
    // rows: a point sees each face's mean weighted by its normal's square along that axis.
    void SetEnvironmentCube(const float* texels, int resolution);
    // Direct light, then `bounces` passes of indirect light through the transfer weights.
    void Solve(const std::vector<SolverLight>& lights, int bounces);

    uint32_t GetPointCount() const { return m_PointCount; }
    int GetOutputWidth() const { return m_Width; }
    int GetOutputHeight() const { return m_Height; }
    const uint8_t* GetId() const { return m_Id; }
    // Indirect light leaving each point (rgb), after the last Solve.
    const std::vector<float>& GetPointRadiance() const { return m_Radiance; }
    const std::vector<float>& GetPointIrradiance() const { return m_Irradiance; }
    const SamplePoint* GetPoints() const { return m_Points.data(); }
    // The point each output texel shows (width x height; negative: none).
    const std::vector<int32_t>& GetTexelPoints() const { return m_TexelPoints; }
    const std::vector<float>& GetAlbedo() const { return m_Albedo; }
    // Width x height RGBA floats: the irradiance at each texel's point (0 where none). Rows lie
    // `rowBytes` apart (0: packed), so the output can land in a region of a larger image.
    void WriteOutput(float* rgba, size_t rowBytes = 0) const;
    // Where each point's indirect light comes from, after the last Solve: the mean direction
    // toward the points that send it, weighted by what each sends (x, y, z), and how much of the
    // light comes from that one direction (0 none or from all sides, 1 from one side).
    const std::vector<float>& GetPointDirections() const { return m_Directions; }
    // Width x height RGBA floats: the direction at each texel's point as 0.5 x unit vector + 0.5
    // in rgb and its strength in alpha ((0.5, 0.5, 0.5, 0) without indirect light, 0 where no
    // point). Rows as for WriteOutput.
    void WriteDirectionality(float* rgba, size_t rowBytes = 0) const;

private:
    System() = default;
    uint8_t m_Id[16] = {};
    uint32_t m_PointCount = 0;
    int m_Width = 0, m_Height = 0;
    std::vector<SamplePoint> m_Points;
    std::vector<float> m_Transfer;  // N x N
    std::vector<int32_t> m_TexelPoints;
    std::vector<float> m_Albedo, m_Emission, m_Radiance, m_Irradiance;
    std::vector<float> m_Directions; // per point x, y, z, strength
    float m_Sky[3] = {0, 0, 0};
    float m_SkyFaces[6][3] = {};
    bool m_HasSkyCube = false;
};

// First-order spherical harmonics per probe (12 floats: per colour channel L0, then x, y, z),
// gathered from the lit points of the given systems by distance and facing.
void GatherProbes(const float* probePositions, uint32_t probeCount, const System* const* systems, int systemCount,
                  float* outSH);
}
