// The render services' stored objects from untrusted bytes. First byte: bit 0 picks the
// byte-swapped stream read; bits 1-2 pick the class (0 render settings, 1 graphics settings,
// 2 trail renderer, 3 a scene's GI mapping that is then appended to and removed from another).
// What is read then goes through the operations that use the values.
// With ZAVEL_GRAPHICS_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/LightmapSceneRecords.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/TrailRenderer.h"
#include "Runtime/Objects/ObjectModule.h"

// Declared at global scope on purpose: inside the unnamed namespace below they would name
// different, undefined functions.
void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();

namespace
{
// Indexed by bits 1-2 of the first byte, and by the seed writer in the same order. There is no
// entry 3, so the mapping case must be handled before this is used.
const int kClasses[3] = {RenderSettings::kClassID, GraphicsSettings::kClassID, TrailRenderer::kClassID};

// Two systems, each covering one renderer (system 0 starts at renderer 0, system 1 at renderer 1),
// both in atlas 0, the only one added.
std::vector<uint8_t> MappingSeed()
{
    EnlightenSceneMapping m;
    for (int s = 0; s < 2; ++s)
    {
        EnlightenSystemInformation sys;
        sys.rendererIndex = uint32_t(s);
        sys.rendererSize = 1;
        sys.atlasIndex = 0;
        m.m_Systems.push_back(sys);
        EnlightenRendererInformation r;
        r.systemId = s;
        m.m_Renderers.push_back(r);
    }
    m.m_SystemAtlases.push_back(EnlightenSystemAtlasInformation());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    m.Transfer(w);
    w.CompleteWriting();
    // 3 << 1 is 6: class bits 3 with the swap bit clear, matching the order the writer used.
    std::vector<uint8_t> out(1, uint8_t(3 << 1));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int k = 0; k < 3; ++k)
    {
        Object* o = CreateFuzzObject(kClasses[k]);
        // Gives first bytes 0, 2 and 4, which select classes 0 to 2 unswapped.
        seeds.push_back(WriteFuzzSeed(uint8_t(k << 1), *o));
        DestroyFuzzObject(o);
    }
    seeds.push_back(MappingSeed());
    for (size_t i = 0; i < seeds.size(); ++i)
        if (FILE* f = std::fopen((folder + "/seed" + std::to_string(i)).c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
}

// Reads a mapping in either byte order and gives up on a reader error, so a partly read mapping
// never reaches the append and remove steps.
void ExerciseMapping(const uint8_t* data, size_t size, bool swapped)
{
    EnlightenSceneMapping source;
    MemoryCacherRead bytes(data, size, 256);
    if (swapped)
    {
        SwappedStreamReadTransfer r;
        r.SetupRead(0, kMemTempAlloc, &bytes, 0, size);
        source.Transfer(r);
        const bool failed = r.GetCache().HasError();
        r.GetCache().Finish();
        if (failed)
            return;
    }
    else
    {
        StreamReadTransfer r;
        r.SetupRead(0, kMemTempAlloc, &bytes, 0, size);
        source.Transfer(r);
        const bool failed = r.GetCache().HasError();
        r.GetCache().Finish();
        if (failed)
            return;
    }
    source.BuildRendererIndexMap();
    // Without systems the append and remove steps are skipped.
    if (source.m_Systems.empty())
        return;
    EnlightenSceneMapping target;
    AppendSceneMapping(target, 1, source);
    AppendSceneMapping(target, 2, source);
    // Two removals for the two appends, both at 0: the second works on what the first left behind.
    RemoveSceneMapping(target, 0);
    RemoveSceneMapping(target, 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The registry is initialised first, then the classes are queued, then registered. The seed
    // check must stay after this, since WriteSeeds creates objects through the registry.
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueTexturesClassRegistrations();
    QueueShadersClassRegistrations();
    QueueRendererClassRegistrations();
    QueueRenderSettingsClassRegistrations();
    QueueGraphicsSettingsClassRegistrations();
    QueueTrailRendererClassRegistrations();
    RegisterQueuedObjectModelClasses();
    ClassRegistry::RegisterAllQueued();
    if (const char* folder = std::getenv("ZAVEL_GRAPHICS_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool swapped = (data[0] & 1) != 0;
    // For example, 0x05 is a swapped read of class 2, the trail renderer.
    const int which = (data[0] >> 1) & 3;
    if (which == 3)
    {
        ExerciseMapping(data + 1, size - 1, swapped);
        return 0;
    }
    Object* o = CreateFuzzObject(kClasses[which]);
    // An object whose read failed is not exercised, only destroyed. One that read whole has
    // CheckConsistency run before its values are used.
    if (ReadObjectFromFuzzBytes(*o, data + 1, size - 1, swapped, kMemTempAlloc))
    {
        o->CheckConsistency();
        if (auto* rs = dynamic_cast<RenderSettings*>(o))
        {
            rs->UpdateAmbientProbe();
            (void)rs->CalcFogFactor(10.0f);
            (void)rs->GetLegacyAmbient();
        }
        else if (auto* trail = dynamic_cast<TrailRenderer*>(o))
            (void)trail->m_Colors.Evaluate(0.5f);
    }
    DestroyFuzzObject(o);
    return 0;
}
