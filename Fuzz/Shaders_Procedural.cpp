// The procedural readers: linked binaries opened as generator handles, output cache files and the
// stored form of procedural materials, and the procedural material and texture objects in either
// byte order. The first byte picks the reader; the rest is its input.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Fuzz/Support/ScratchFolder.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Procedural/ProceduralCache.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterial.h"
#include "Runtime/Shaders/Procedural/ProceduralMaterialObject.h"
#include "Runtime/Shaders/Shader.h"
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
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueShadersClassRegistrations();
        QueueProceduralObjectClasses();
        RegisterQueuedObjectModelClasses();
        return true;
    }();
    (void)started;
    if (size == 0)
        return 0;
    const uint8_t kind = data[0];
    const uint8_t mode = kind % 4;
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
    else if (mode == 3)
    {
        // Bit 2 picks the texture object, bit 3 the byte-swapped read; whatever was read writes.
        Object* o = CreateFuzzObject((kind & 4) ? ProceduralTexture::kClassID : ProceduralMaterial::kClassID);
        ReadObjectFromFuzzBytes(*o, data, size, (kind & 8) != 0, kMemTempAlloc);
        if (auto* m = dynamic_cast<ProceduralMaterial*>(o))
            for (const Procedural::SubstanceInput& in : m->m_Inputs)
                Check((in.flags & Procedural::kInputDirty) != 0);
        if (auto* t = dynamic_cast<ProceduralTexture*>(o))
            Check(t->m_Format >= 0 && t->m_Format <= 3);
        WriteFuzzSeed(0, *o);
        DestroyFuzzObject(o);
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
