// The procedural readers: linked binaries opened as generator handles, output cache files and the
// stored form of procedural materials. The first byte picks the reader; the rest is its input.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Fuzz/Support/ScratchFolder.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Procedural/ProceduralCache.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Procedural/SubstanceKit.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        FastPropertyName::InitRegistry();
        return true;
    }();
    (void)started;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0)
    {
        // A handle opens only on a whole binary; every output it lists can be computed.
        const std::vector<uint8_t> bytes(data, data + size);
        if (std::unique_ptr<Procedural::KitHandle> handle = Procedural::OpenHandle(bytes))
        {
            std::vector<uint32_t> uids;
            for (const Procedural::LinkedGraph& g : handle->GetGraphs())
                for (const Procedural::KitOutput& o : g.graph.outputs)
                    if (uids.size() < 8)
                        uids.push_back(g.uidBase + o.uid);
            std::map<uint32_t, Procedural::GeneratedImage> images;
            handle->Compute(uids, images);
            for (const auto& [uid, image] : images)
                Check(image.pixels.size() == size_t(image.width) * image.height * 4);
        }
    }
    else if (mode == 1)
    {
        // A cache file read gives an image of exactly the size its header describes.
        const std::string path = FuzzScratchFolder("shaders-procedural") + "/1.cache";
        WriteFuzzFile(path, data, size);
        Procedural::CachedOutput output;
        output.texture = 1;
        Procedural::GeneratedImage image;
        if (Procedural::ReadProceduralCacheFile(path, output, true, &image))
            Check(!image.pixels.empty() && image.pixels.size() <= (256u << 20));
    }
    else
    {
        MemoryCacherRead source(data, size);
        StreamReadTransfer t;
        t.SetupRead(0, kMemTempAlloc, &source, 0, size);
        Procedural::ProceduralMaterial m("Fuzz");
        m.Transfer(t);
        for (const Procedural::SubstanceInput& in : m.data.m_Inputs)
            Check((in.flags & Procedural::kInputDirty) != 0);
    }
    return 0;
}
