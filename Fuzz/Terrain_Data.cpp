// Terrain data from untrusted bytes (first byte bit 0: the byte-swapped read). Accepted data goes
// through what drawing and physics do with it: height and normal queries, patch bounds of every
// level, detail counts and the consistency step.
// With ZAVEL_TERRAIN_WRITE_SEEDS=<folder> the target writes its seed there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Terrain/TerrainData.h"

void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTerrainClassRegistrations();

namespace
{
// Builds one small terrain with heights, a detail patch and a tree, so that mutation starts from
// data with every part filled.
void WriteSeeds(const std::string& folder)
{
    auto* data = static_cast<TerrainData*>(CreateFuzzObject(TerrainData::kClassID));
    std::vector<int16_t> samples(33 * 33);
    // A repeating ramp from 0 to 2999: sample 428 is 2996 and sample 429 wraps to 3. All values
    // fit in int16_t.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 7 % 3000);
    data->GetHeightmap().SetHeights(33, 33, samples.data(), samples.size(), Vector3f(1, 100, 1));
    DetailDatabase& d = data->GetDetailDatabase();
    // The grid comes first because the lines below index patch 0. Its layer index 0 refers to the
    // single prototype.
    d.SetPatchGrid(1, 2);
    d.GetDetailPrototypes().resize(1);
    d.GetPatches()[0].layerIndices.push_back(0);
    d.GetPatches()[0].numberOfObjects.resize_initialized(4, 1);
    data->GetTreeDatabase().GetPrototypes().resize(1);
    data->GetTreeDatabase().GetInstances().resize(1);
    const std::vector<uint8_t> bytes = WriteFuzzSeed(0, *data);
    std::ofstream(folder + "/terrain", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    DestroyFuzzObject(data);
}

// Results are thrown away; the queries are run for the memory they touch.
void Exercise(TerrainData& data)
{
    const Heightmap& h = data.GetHeightmap();
    for (int i = 0; i <= 8; ++i)
    {
        // Runs from 0 to 1 with both edges included. At 0 the height is taken at (0, 1) and the
        // normal at (1, 0).
        const float u = float(i) / 8.0f;
        (void)h.GetInterpolatedHeight(u, 1.0f - u);
        (void)h.GetInterpolatedNormal(1.0f - u, u);
    }
    // An empty heightmap has width 0 and skips the patch queries.
    for (int level = 0; level <= h.GetLevels() && h.GetWidth() > 0; ++level)
    {
        // Patches per side, halved at each level: with two levels it is 4, 2, then 1.
        const int n = 1 << (h.GetLevels() - level);
        // At most 16 patches are visited per level, so a large map does not slow the run.
        for (int z = 0; z < n && z < 4; ++z)
            for (int x = 0; x < n && x < 4; ++x)
                (void)h.GetPatchBounds(x, z, level), (void)h.GetPrecomputedError(x, z, level);
    }
    DetailDatabase& d = data.GetDetailDatabase();
    // Cells -1 and 4 lie just outside the four counts the seed stores.
    for (int cell = -1; cell < 5; ++cell)
        (void)d.GetCount(0, 0, 0, cell);
    data.CheckConsistency();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Classes are queued and then registered before any object is created, which includes the one
    // WriteSeeds makes below.
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueTexturesClassRegistrations();
    QueueShadersClassRegistrations();
    QueueMeshesClassRegistrations();
    QueueTerrainClassRegistrations();
    RegisterQueuedObjectModelClasses();
    if (const char* folder = std::getenv("ZAVEL_TERRAIN_WRITE_SEEDS"))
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
    Object* o = CreateFuzzObject(TerrainData::kClassID);
    // A one-byte input reads zero bytes. The cast holds because the object was created with
    // TerrainData's class ID.
    if (ReadObjectFromFuzzBytes(*o, data + 1, size - 1, (data[0] & 1) != 0, kMemTempAlloc))
        Exercise(*static_cast<TerrainData*>(o));
    // Reached whether or not the read was accepted, so no object outlives its input.
    DestroyFuzzObject(o);
    return 0;
}
