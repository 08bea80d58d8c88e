// The GI solver's output textures without textures of their own: every system of a scene writes
// its lighting straight into its rectangle of a shared atlas (one per system atlas of the scene
// mapping), and one upload per changed atlas replaces an upload per system.
//
// Threads: output textures are made on the main thread when a system joins the solver; the
// solver writes through them on its worker threads. The main thread never reads the pixels the
// solver writes: at the end of each update the worker copies the changed textures into the
// record's published pixels (under its lock), and the frame update swaps the newest published
// pixels into the ones it shows. The reference count is an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Platform/GISolver/GISolverOutput.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Objects/BaseObject.h"

class Texture2D;

// A texture for GI output or a GI picture (RGBA32, no mip maps, zeroed, hidden and not saved),
// set up by its GI texture type: 2 and 3 (RGBM irradiance) are linear with lightmap format 2,
// the others sampled as sRGB; 0, 1, 2 and 7 (per-point pictures) are point filtered. Null
// when it cannot be made. Main thread.
Texture2D* CreateGITexture(int width, int height, int type, const char* name);

// One system atlas: its pixels as the solver writes them (RGBA floats, size x size), the
// newest finished update's copy of them, the copy the textures show, the textures they are
// uploaded into, and how many output textures point into it.
struct GIAtlasRecord
{
    enum Texture { kIrradiance = 0, kDirectionality = 1, kTextureCount = 2 };
    int size = 0;
    int index = 0; // realtime lightmap index of its renderers
    // Written by the solver's worker threads only (after the system joined the solver).
    std::vector<float> pixels[kTextureCount];
    InstanceID textures[kTextureCount] = {};
    // Texture 2, "Zavel GI SystemTex Directionality": the systems' precomputed RGBX pictures,
    // placed when a system asks for its directionality output, and whether they await an
    // upload. Main thread only.
    InstanceID normalTexture = 0;
    bool normalsChanged = false;
    // Per texture: the solver wrote its pixels since they were last published.
    std::atomic<uint8_t> dirty[kTextureCount] = {};
    std::atomic<int32_t> references{0};
    // The newest finished update's pixels; guarded by publishLock.
    std::mutex publishLock;
    std::vector<float> published[kTextureCount];
    bool publishedChanged[kTextureCount] = {};
    // Main thread only: the pixels the textures show and which of them await an upload.
    std::vector<float> shown[kTextureCount];
    bool shownChanged[kTextureCount] = {};

    // Every buffer sized for `side` x `side` texels, zeroed.
    void Allocate(int side);
    // Worker, at the end of an update: hands over the textures the solver wrote.
    void Publish();
    // Main thread: the newest published textures become the shown ones; true when any did.
    bool TakePublished();

    // The texture that receives output `kind`: directionality its own, every other kind the first.
    static int TextureOfKind(int kind) { return kind == GISolver::kOutputDirectionality ? kDirectionality : kIrradiance; }
    int32_t GetRowBytes() const { return size * GISolver::kOutputFormatTexelBytes; }
};

// Where systems' outputs live; the GI manager answers from the scene mapping.
class IGIAtlasRegions
{
public:
    virtual ~IGIAtlasRegions() = default;
    // On the solver's worker at the end of each update, after the atlases were published; the
    // solver's systems are readable until it returns.
    virtual void OnUpdateFinished(const std::vector<const GISolver::System*>& systems) { (void)systems; }
    // Bytes from one atlas row to the next for the system (0 when it has no atlas position).
    virtual int32_t GetAtlasRowBytes(const Hash128& system) = 0;
    // The system's first texel in the atlas texture that receives `kind`, taking one reference
    // on the atlas record (stored in `record`); null and a null record when it has no place.
    virtual void* GetAtlasTextureRegion(const Hash128& system, int kind, GIAtlasRecord*& record) = 0;
};

class ZavelGPUTextureUpdater final : public GISolver::IGpuTextureUpdater
{
public:
    ZavelGPUTextureUpdater(int32_t format, int32_t rowPitch, void* data) : m_Format(format), m_RowPitch(rowPitch), m_Data(data) {}
    void Release() override { delete this; }
    void* GetData(int) override { return m_Data; }
    int32_t GetRowPitch() const override { return m_RowPitch; }
    int32_t GetSlicePitch() const override { return 0; }
    int32_t GetSliceCount() const override { return 1; }
    // The atlas is uploaded by the manager, not per output.
    void OnPublished() override {}
    void OnChanged() override {}
    bool IsFormat(int32_t format) const override { return format == m_Format; }

private:
    ~ZavelGPUTextureUpdater() override = default;
    int32_t m_Format;
    int32_t m_RowPitch;
    void* m_Data;
};

class ZavelGPUTexture final : public GISolver::IGpuTexture
{
public:
    explicit ZavelGPUTexture(ZavelGPUTextureUpdater* updater) : m_Updater(updater) {}
    void Release() override;
    GISolver::IGpuTextureUpdater* GetUpdater() override { return m_Updater; }

private:
    ~ZavelGPUTexture() override = default;
    ZavelGPUTextureUpdater* m_Updater;
};

// Given to the solver for textures it would make on its own; the engine needs none (outputs
// come from AtlasedSystem and no cube maps are solved), so every request is refused.
class ZavelGPUTextureAllocator final : public GISolver::IGpuTextureAllocator
{
public:
    GISolver::IGpuTexture* Create2D(int, int, int32_t) override { return nullptr; }
    GISolver::IGpuTexture* Create3D(int, int, int, int32_t) override { return nullptr; }
    GISolver::IGpuTexture* CreateCube(int, int32_t) override { return nullptr; }
    GISolver::IGpuTexture* CreateCubeArray(int, int, int32_t) override { return nullptr; }
};

// A solver system whose outputs point into its atlas rectangle; each output holds one reference
// on the atlas record, returned when the system goes.
class AtlasedSystem final : public GISolver::CpuSystem
{
public:
    AtlasedSystem(const GISolver::System& solver, const Hash128& id, IGIAtlasRegions& regions)
        : CpuSystem(solver), m_Id(id), m_Regions(regions) {}
    ~AtlasedSystem() override;

    GISolver::IGpuTexture* CreateOutputTexture(GISolver::IGpuTextureAllocator* allocator, int kind, int32_t format) override;
    // Marks the atlas texture of every changed kind dirty.
    void PublishChangedOutputs() override;
    GIAtlasRecord* GetAtlasRecord() const { return m_Atlas; }

private:
    Hash128 m_Id;
    IGIAtlasRegions& m_Regions;
    GIAtlasRecord* m_Atlas = nullptr;
};
