// Lighting assets from untrusted bytes: the first byte's bits 1-2 pick light probes, lightmap
// settings or a light, bit 0 the byte-swapped read. An accepted asset then goes through what
// rendering does with it: probe lookups around the probes, the lighting manager's scene merges
// and unloads over its mapping, the light's repairs and derived values.
// With ZAVEL_LIGHTING_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Objects/ObjectModule.h"

// Start-up fills the class registry, then either writes seed files and exits or lets the fuzzing
// run begin. Each input builds one object of the chosen class, reads the remaining bytes into it,
// exercises it only when the read succeeds, and destroys it in either case. The seed writer and
// the input reader agree on the leading selector byte, so a change to one has to be made in the
// other.
void QueueTexturesClassRegistrations();
void QueueLightingClassRegistrations();

namespace
{
// The order is part of the seed format: the selector bytes 0, 2 and 4 used by WriteSeeds shift
// down to indexes 0, 1 and 2 here.
const int kClasses[3] = {LightProbes::kClassID, LightmapSettings::kClassID, Light::kClassID};

void Write(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes)
{
    std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteSeeds(const std::string& folder)
{
    LightProbes* probes = static_cast<LightProbes*>(CreateFuzzObject(LightProbes::kClassID));
    LightProbeData data;
    const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    data.m_Positions.assign(p, p + 4);
    Tetrahedron t;
    t.indices[0] = 0, t.indices[1] = 1, t.indices[2] = 2, t.indices[3] = 3;
    t.matrix.Get(0, 0) = 1, t.matrix.Get(1, 1) = 1, t.matrix.Get(2, 2) = 1;
    data.m_Tetrahedralization.m_Tetrahedra.push_back(t);
    // The second cell shares the face 0, 1, 2 with the first: index 3 is -1 because no fourth
    // probe closes it, and neighbor 3 leads back to cell 0.
    Tetrahedron outer = t;
    outer.indices[3] = -1;
    outer.neighbors[3] = 0;
    data.m_Tetrahedralization.m_Tetrahedra.push_back(outer);
    data.m_Tetrahedralization.m_HullRays.resize_initialized(4, Vector3f(0, 0, -1));
    // The set spans offset 0 and size 4, so all four positions, and its hash is the one Exercise
    // looks up.
    data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(1, 2, 3, 4), 0, 4});
    data.m_NonTetrahedralizedProbeSetIndexMap[Hash128(1, 2, 3, 4)] = 0;
    dynamic_array<StoredSphericalHarmonicsL2> coefficients(kMemTempAlloc);
    coefficients.resize_initialized(4, StoredSphericalHarmonicsL2());
    probes->SetData(data, coefficients);
    Write(folder, "probes", WriteFuzzSeed(0, *probes));
    DestroyFuzzObject(probes);

    LightmapSettings* settings = static_cast<LightmapSettings*>(CreateFuzzObject(LightmapSettings::kClassID));
    EnlightenSceneMapping& m = settings->GetEnlightenSceneMapping();
    EnlightenRendererInformation r;
    m.m_Renderers.push_back(r);
    EnlightenSystemInformation s;
    s.rendererSize = 1;
    m.m_Systems.push_back(s);
    m.m_SystemAtlases.push_back(EnlightenSystemAtlasInformation());
    m.m_TerrainChunks.push_back(EnlightenTerrainChunksInformation{0, 1, 1});
    m.m_Probesets.push_back(Hash128(5, 6, 7, 8));
    dynamic_array<LightmapData> lightmaps(kMemTempAlloc);
    lightmaps.resize_initialized(2, LightmapData());
    settings->SetLightmaps(lightmaps);
    Write(folder, "lightmap-settings", WriteFuzzSeed(2, *settings));
    DestroyFuzzObject(settings);

    Light* light = static_cast<Light*>(CreateFuzzObject(Light::kClassID));
    light->SetType(kLightSpot);
    Write(folder, "light", WriteFuzzSeed(4, *light));
    DestroyFuzzObject(light);
}

void Exercise(Object& o)
{
    if (LightProbes* probes = dynamic_cast<LightProbes*>(&o))
    {
        for (int i = 0; i < 8; ++i)
        {
            // Starting cells run from -2 to 5, so the two-cell seed is entered with guesses below,
            // inside and past its range. At i = 3 the guess is 1 and the point is (-0.5, 0.25,
            // -1).
            int cell = i - 2;
            float w[4], outer = 0;
            SphericalHarmonicsL2 sh;
            probes->GetInterpolatedProbe(Vector3f(float(i) - 3.5f, 0.25f, float(i % 3) - 1.0f), cell, w, outer, sh, 1.0f);
        }
        probes->RebuildProbeSetMap();
        int offset = 0, size = 0;
        probes->FindNonTetrahedralizedProbeSet(Hash128(1, 2, 3, 4), offset, size);
    }
    else if (LightmapSettings* s = dynamic_cast<LightmapSettings*>(&o))
    {
        s->SetSingleSceneRanges(1);
        LightmapSettings* other = static_cast<LightmapSettings*>(CreateFuzzObject(LightmapSettings::kClassID));
        // The content goes into a fresh object as scene 2 and is taken out again while the source
        // still holds it as scene 1. The source is emptied last, since both appends read from it.
        Lightmapping::AppendMapping(other->GetEnlightenSceneMapping(), 2, s->GetEnlightenSceneMapping());
        other->AppendLightmaps(2, s->GetLightmaps());
        Lightmapping::RemoveMappingScene(other->GetEnlightenSceneMapping(), 2);
        other->RemoveLightmapsOfScene(2);
        Lightmapping::RemoveMappingScene(s->GetEnlightenSceneMapping(), 1);
        s->RemoveLightmapsOfScene(1);
        DestroyFuzzObject(other);
    }
    else if (Light* light = dynamic_cast<Light*>(&o))
    {
        // Repairs come first so that the derived values are computed from corrected fields.
        light->CheckConsistency();
        light->Precalc();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueTexturesClassRegistrations();
    QueueLightingClassRegistrations();
    RegisterQueuedObjectModelClasses();
    if (const char* folder = std::getenv("ZAVEL_LIGHTING_WRITE_SEEDS"))
    {
        // Creating the seed objects needs the classes registered above.
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // All seven upper bits take part, and the remainder keeps every byte in range: 5 gives 2, a
    // light with the swapped read; 8 gives 4 % 3 = 1, lightmap settings.
    const int kind = (data[0] >> 1) % 3;
    Object* o = CreateFuzzObject(kClasses[kind]);
    if (ReadObjectFromFuzzBytes(*o, data + 1, size - 1, (data[0] & 1) != 0, kMemTempAlloc))
        Exercise(*o);
    DestroyFuzzObject(o);
    return 0;
}
