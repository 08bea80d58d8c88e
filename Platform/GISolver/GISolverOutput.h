// How a solved system hands its lighting to the application: the application supplies the
// memory each output is written into (IGpuTextureUpdater), wrapped in a texture handle
// (IGpuTexture); CpuSystem asks for one texture per output kind when the system is made and,
// after each solve, writes the outputs there and publishes the kinds it changed. An application
// that keeps all systems in shared atlases overrides CreateOutputTexture to point each output
// into its rectangle and PublishChangedOutputs to mark the atlas for upload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GISolver
{
class System;

enum OutputKind : int32_t
{
    kOutputIrradiance = 0,
    kOutputDirectionality = 1,
    kOutputKindCount = 5,
};

// Texel layouts the solver can write. It writes four 32-bit floats per texel (rgb and alpha;
// alpha 1 where a point shows, for directionality the strength).
enum OutputFormat : int32_t
{
    kOutputFormatRGBA32F = 6,
};
constexpr int32_t kOutputFormatTexelBytes = 16;

// The memory an output is written into. Release destroys and frees it.
class IGpuTextureUpdater
{
public:
    virtual void Release() = 0;
    // The first byte of the output's top row; the same for every level. Null: nowhere to write.
    virtual void* GetData(int level) = 0;
    virtual int32_t GetRowPitch() const = 0;
    virtual int32_t GetSlicePitch() const = 0;
    // Slices of a cube-map texture; outputs here are flat.
    virtual int32_t GetSliceCount() const = 0;
    // Told when new output of its kind is published, and when the output was marked changed.
    virtual void OnPublished() = 0;
    virtual void OnChanged() = 0;
    virtual bool IsFormat(int32_t format) const = 0;

protected:
    virtual ~IGpuTextureUpdater() = default;
};

class IGpuTexture
{
public:
    // Releases the updater, then destroys and frees the texture.
    virtual void Release() = 0;
    virtual IGpuTextureUpdater* GetUpdater() = 0;

protected:
    virtual ~IGpuTexture() = default;
};

// Asked for textures the solver makes on its own (cube maps of a given face size among them).
class IGpuTextureAllocator
{
public:
    virtual ~IGpuTextureAllocator() = default;
    virtual IGpuTexture* Create2D(int width, int height, int32_t format) = 0;
    virtual IGpuTexture* Create3D(int width, int height, int depth, int32_t format) = 0;
    virtual IGpuTexture* CreateCube(int faceSize, int32_t format) = 0;
    virtual IGpuTexture* CreateCubeArray(int faceSize, int count, int32_t format) = 0;
};

// A system's outputs on the CPU. The solver itself stays the caller's; this keeps the output
// textures (owned) and which of them changed since the last publication.
class CpuSystem
{
public:
    explicit CpuSystem(const System& solver) : m_Solver(solver) {}
    virtual ~CpuSystem();
    CpuSystem(const CpuSystem&) = delete;
    CpuSystem& operator=(const CpuSystem&) = delete;

    // The base asks the allocator for a texture of the output's size.
    virtual IGpuTexture* CreateOutputTexture(IGpuTextureAllocator* allocator, int kind, int32_t format);
    // Tells the updater of every changed output and clears its flag.
    virtual void PublishChangedOutputs();

    // Asks for the irradiance texture and, when the system carries directions, the
    // directionality one. False when the irradiance texture could not be made.
    bool CreateOutputTextures(IGpuTextureAllocator* allocator, bool directional = true);
    // After a solve: writes each output that has memory, flags it changed, then publishes.
    void WriteOutputs();

    const System& GetSolver() const { return m_Solver; }
    IGpuTexture* GetOutputTexture(int kind) const { return kind >= 0 && kind < kOutputKindCount ? m_OutputTextures[kind] : nullptr; }

protected:
    // Releases output `kind`'s texture and clears its flag.
    void ReleaseOutput(int kind);

    const System& m_Solver;
    IGpuTexture* m_OutputTextures[kOutputKindCount] = {};
    uint8_t m_OutputChanged[kOutputKindCount] = {};
};
}
