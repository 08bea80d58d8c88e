// The GI solver kit's data files from untrusted bytes. The first byte picks the kind: 0 input workspace,
// 1 system core, 2 probe-set core, 3 albedo material data, 4 visibility, 5 RGBX texture,
// 6 texel id map, 7 probe positions; 8 a whole system: three length-prefixed parts (workspace,
// core, visibility) read and, when all are accepted, solved and written out, the way the GI
// manager uses them. With ZAVEL_GI_WRITE_SEEDS=<folder> the target writes its seeds and exits.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/GISolver/GISolver.h"
#include "Platform/GISolver/Tests/GISolverFiles.h"

namespace
{
using namespace GISolverFiles;

// Three points, to go with the three entries of the material seeds and the nine (three by three)
// visibility weights below. Change them together, or the parts of the system seed no longer
// describe the same scene.
const std::vector<Point> kPoints = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {-1, 0, 0}}, {{1, 1, 0}, {0, -1, 0}}};

// Puts a four-byte length in front of the bytes, the form NextPart takes apart.
std::vector<uint8_t> Part(const std::vector<uint8_t>& bytes)
{
    Writer w;
    w.Put<uint32_t>(uint32_t(bytes.size()));
    return w.Raw(bytes.data(), bytes.size()).bytes;
}

// Writes one file for each kind from 0 to 7, then a combined one for kind 8. The folder must
// already exist: opening a stream does not create it, and a failed open is not reported.
void WriteSeeds(const std::string& folder)
{
    Writer ecm;
    ecm.Put<int32_t>(2).Put<int32_t>(1).Put<uint32_t>(1).Put<uint32_t>(2);
    Writer pos;
    pos.Put<uint32_t>(1).Put<float>(1).Put<float>(2).Put<float>(3).Put<float>(1);
    const std::vector<float> weights = {0, 0.3f, 0.2f, 0.3f, 0, 0.2f, 0.2f, 0.2f, 0};
    // The position in this list is the kind number written in front of the seed, so the order must
    // match the switch in LLVMFuzzerTestOneInput.
    const std::vector<std::vector<uint8_t>> kinds = {
        InputWorkspace(kPoints),
        SystemCore(2, 2, 3, {0, 1, 2, -1}, {0.5f, 0.5f, 0.5f, 0, 0.2f, 0.3f, 0.4f, 0, 1, 1, 1, 0}),
        ProbeSetCore(4),
        MaterialData({0, 1, 1}, 2),
        Visibility(weights),
        RGBXTexture(2, 2),
        ecm.bytes,
        pos.bytes,
    };
    for (size_t k = 0; k < kinds.size(); ++k)
    {
        std::vector<uint8_t> seed = {uint8_t(k)};
        seed.insert(seed.end(), kinds[k].begin(), kinds[k].end());
        std::ofstream(folder + "/kind" + std::to_string(k), std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }
    // Unlike the kind 3 seed, the material part of the system seed is given identities, because
    // FillMaterialBuffers makes its emissive calls only when MaterialGuids() is not null.
    std::array<uint8_t, 32> identity{};
    identity.fill(7);
    Writer image;
    // FillMaterialBuffers turns this byte into a width of 1 + 1 % 16 = 2. The four texels add 16
    // bytes, so the height is 16 / (2 * 4) = 2.
    image.Put<uint8_t>(1); // two texels a row
    for (int t = 0; t < 4; ++t)
        image.Put<uint32_t>(0xFF808080u);
    // 8 % 9 is 8, which reaches SolveSystem. The parts follow in the order it takes them:
    // workspace, core, visibility, material data, image.
    std::vector<uint8_t> system = {8};
    for (const auto& part : {kinds[0], kinds[1], kinds[4], MaterialData({0, 1, 1}, 2, {identity, identity}), image.bytes})
    {
        const std::vector<uint8_t> p = Part(part);
        system.insert(system.end(), p.begin(), p.end());
    }
    std::ofstream(folder + "/system", std::ios::binary).write(reinterpret_cast<const char*>(system.data()), std::streamsize(system.size()));
}

// The next length-prefixed part, or false when the input holds no whole part.
bool NextPart(const uint8_t*& data, size_t& size, const uint8_t*& part, size_t& partSize)
{
    if (size < 4)
        return false;
    uint32_t n = 0;
    std::memcpy(&n, data, 4);
    data += 4;
    size -= 4;
    // The length is checked against what remains after the prefix. With 10 bytes in hand, a length
    // of 6 is taken and 7 is refused. A length of 0 is accepted and gives an empty part, and the
    // part points into the input, so it lives only as long as the input does.
    if (n > size)
        return false;
    part = data;
    partSize = n;
    data += n;
    size -= n;
    return true;
}

// Builds the albedo and emissive buffers from the last two parts and hands them to the system.
// Their memory is freed before returning, so the caller should do nothing more with the system
// than delete it.
void FillMaterialBuffers(GISolver::System& system, const GISolver::InputWorkspace& workspace, const GISolver::RadSystemCore& core,
                         const uint8_t* materialBytes, size_t materialSize, const uint8_t* image, size_t imageSize)
{
    GISolver::MemoryGeoStream s(materialBytes, materialSize);
    GISolver::ClusterAlbedoWorkspaceMaterialData* materials = GISolver::ReadClusterAlbedoWorkspaceMaterialData(s);
    // Refused material data returns before anything is allocated, so there is nothing to free.
    if (materials == nullptr)
        return;
    // Each size is calculated first and the object is then created in that memory, which stays
    // owned here and is freed at the end.
    void* dynamicMemory = GISolver::Allocate(GISolver::CalcDynamicMaterialWorkspaceSize(*materials, core));
    void* albedoMemory = GISolver::Allocate(GISolver::CalcAlbedoBufferSize(workspace));
    void* emissiveMemory = GISolver::Allocate(GISolver::CalcEmissiveBufferSize(workspace));
    GISolver::DynamicMaterialWorkspace* dynamic = GISolver::CreateDynamicMaterialWorkspace(*materials, core, dynamicMemory);
    GISolver::AlbedoBuffer* albedo = GISolver::CreateAlbedoBuffer(workspace, albedoMemory);
    GISolver::EmissiveBuffer* emissive = GISolver::CreateEmissiveBuffer(workspace, emissiveMemory);
    // The image's size from its first byte: width 1..16, as many rows as the bytes hold.
    const int width = imageSize > 0 ? 1 + image[0] % 16 : 0;
    // An empty image part has width 0, which skips both the subtraction from 0 and the division by
    // 0. Otherwise only whole rows count, up to 64: a first byte of 15 gives 64-byte rows, so a
    // part of 100 bytes holds 99 / 64 = 1 row.
    const int height = width > 0 ? int(std::min<size_t>((imageSize - 1) / (size_t(width) * 4), 64)) : 0;
    const GISolver::TextureImage texture{imageSize > 1 ? image + 1 : nullptr, width, height, width * 4};
    GISolver::InitialiseAlbedoBufferFromTexture(dynamic, *materials, texture, 1, albedo);
    uint8_t any[16];
    std::memset(any, 0xFF, sizeof(any));
    // The size is in bytes and the vector in 32-bit words. The extra word covers a remainder (10
    // bytes need 3 words) and keeps the vector from being empty.
    std::vector<uint32_t> scratch(GISolver::CalcMaterialGuidsLookupWorkspaceSize(*materials) / 4 + 1);
    if (const uint8_t* guids = materials->MaterialGuids())
    {
        const float colour[4] = {1, 2, 3, 1};
        GISolver::InitialiseMaterialEmissiveAsDynamic(dynamic, *materials, guids, any, any, scratch.data());
        GISolver::SetMaterialEmissiveColour(dynamic, *materials, guids, any, any, colour, scratch.data());
    }
    GISolver::InitialiseEmissiveBufferFromTexture(dynamic, *materials, texture, 1, emissive, 97.0f);
    GISolver::SystemAlbedoData albedoData;
    albedoData.albedo = albedo;
    albedoData.emissive = emissive;
    system.SetAlbedoData(albedoData);
    GISolver::Free(dynamicMemory);
    GISolver::Free(albedoMemory);
    GISolver::Free(emissiveMemory);
    GISolver::Release(materials);
}

// The first three parts are required. The material and image parts are optional, and without them
// the system is still solved and written out.
void SolveSystem(const uint8_t* data, size_t size)
{
    const uint8_t* parts[3];
    size_t sizes[3];
    for (int i = 0; i < 3; ++i)
        if (!NextPart(data, size, parts[i], sizes[i]))
            return;
    GISolver::MemoryGeoStream a(parts[0], sizes[0]), b(parts[1], sizes[1]), c(parts[2], sizes[2]);
    // All three readers run even if an earlier one refuses its part, so one bad part does not hide
    // the others from the run. The releases at the end are likewise reached on each path from
    // here.
    GISolver::InputWorkspace* workspace = GISolver::ReadInputWorkspace(a, ~0u);
    GISolver::RadSystemCore* core = GISolver::ReadRadSystemCore(b, 4);
    GISolver::VisibilityData* visibility = GISolver::ReadVisibilityData(c);
    if (workspace && core && visibility)
    {
        const uint8_t id[16] = {};
        if (GISolver::System* system = GISolver::System::Create(*core, *workspace, *visibility, id))
        {
            GISolver::SolverLight sun, lamp;
            lamp.kind = GISolver::kSolverLightPoint;
            system->Solve({sun, lamp}, 2);
            // Four floats for each output texel, with the width widened to size_t before the
            // multiplication.
            std::vector<float> out(size_t(system->GetOutputWidth()) * system->GetOutputHeight() * 4);
            system->WriteOutput(out.data());
            const float probe[4] = {0, 0, 0, 1};
            float sh[12];
            const GISolver::System* systems[1] = {system};
            GISolver::GatherProbes(probe, 1, systems, 1, sh);
            // Material data and an RGBA image after the three parts: the material buffers.
            const uint8_t* materialPart = nullptr;
            const uint8_t* imagePart = nullptr;
            size_t materialSize = 0, imageSize = 0;
            // NextPart has moved data and size past the first three parts, so these calls continue
            // from there. The image is looked for only when the material part was whole.
            if (NextPart(data, size, materialPart, materialSize) && NextPart(data, size, imagePart, imageSize))
                FillMaterialBuffers(*system, *workspace, *core, materialPart, materialSize, imagePart, imageSize);
            // The system was created from the core, workspace and visibility, so it goes before
            // they are released.
            delete system;
        }
    }
    GISolver::Release(workspace);
    GISolver::Release(core);
    GISolver::Release(visibility);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs before the first input. When the variable is set, the process exits here and no fuzzing
    // starts.
    if (const char* folder = std::getenv("ZAVEL_GI_WRITE_SEEDS"))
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
    // The remainder makes each byte value a valid kind: 8 and 17 both pick the whole system, 255
    // picks 3.
    const uint8_t kind = data[0] % 9;
    ++data;
    --size;
    GISolver::MemoryGeoStream s(data, size);
    switch (kind)
    {
        case 0: GISolver::Release(GISolver::ReadInputWorkspace(s, ~0u)); break;
        case 1: GISolver::Release(GISolver::ReadRadSystemCore(s, 4)); break;
        case 2: GISolver::Release(GISolver::ReadRadProbeSetCore(s, ~0u)); break;
        case 3: GISolver::Release(GISolver::ReadClusterAlbedoWorkspaceMaterialData(s)); break;
        case 4: GISolver::Release(GISolver::ReadVisibilityData(s)); break;
        case 5:
        {
            GISolver::GeoRGBXTexture* t = GISolver::GeoRGBXTexture::Create();
            t->Read(s, -1);
            t->Release();
            break;
        }
        case 6:
        {
            GISolver::TexelIdMap map;
            GISolver::ReadTexelIdMap(s, map);
            break;
        }
        case 7:
        {
            GISolver::ProbeSetPositions positions;
            GISolver::ReadProbeSetPositions(s, positions);
            break;
        }
        // Kind 8 takes the raw bytes and not the stream, because SolveSystem splits them and opens
        // a stream over each part.
        default: SolveSystem(data, size); break;
    }
    return 0;
}
