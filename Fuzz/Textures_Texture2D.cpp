// Textures from untrusted bytes. First byte: bit 0 picks the byte-swapped stream read, bit 1 a
// cube map instead of a 2D texture, bit 2 hands the rest to LoadImage (PNG or JPEG) instead.
// An accepted texture then goes through what uploads and script reads touch: every level view,
// the scaled and padded copies an upload makes, mip
// rebuilding and PNG encoding.
// With ZAVEL_TEXTURES_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/ImageDecoders.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

void QueueTexturesClassRegistrations();

namespace
{
Texture2D* Create(int classID) { return static_cast<Texture2D*>(CreateFuzzObject(classID)); }

void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    struct Spec { int w, h, format; uint32_t flags; };
    for (const Spec& s : {Spec{4, 4, 4, 1}, Spec{5, 3, 3, 1}, Spec{8, 8, 10, 1}, Spec{4, 4, 34, 0}, Spec{2, 2, 7, 0}, Spec{16, 16, 48, 1}})
    {
        Texture2D* t = Create(Texture2D::kClassID);
        if (t->InitTexture(s.w, s.h, s.format, s.flags))
            seeds.push_back(WriteFuzzSeed(0, *t));
        DestroyFuzzObject(t);
    }
    Cubemap* cube = static_cast<Cubemap*>(Create(Cubemap::kClassID));
    if (cube->InitTexture(4, 4, 4))
        seeds.push_back(WriteFuzzSeed(2, *cube));
    DestroyFuzzObject(cube);
    // An 8x8 PNG from the encoder.
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x80);
    Images::ImageRef view{4, 8, 8, 32, pixels.data()};
    std::vector<uint8_t> png;
    if (EncodeImageToPNG(view, png))
    {
        png.insert(png.begin(), uint8_t(4));
        seeds.push_back(png);
    }
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/seed" + std::to_string(i);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}

void Exercise(Texture2D& t)
{
    SharedTextureData* store = t.GetSharedData();
    if (store == nullptr)
        return;
    for (int image = 0; image < store->GetImageCount() && image < 8; ++image)
        for (int level = 0; level < store->GetMipCount(); ++level)
        {
            Images::ImageRef view;
            uint32_t size = 0;
            if (uint8_t* p = store->GetLevelData(image, level, &size))
                (void)p[size - 1];
            if (store->GetImageRef(image, level, view) && level == 0 && image == 0 && view.width <= 64 && view.height <= 64)
            {
                std::vector<uint8_t> png;
                EncodeImageToPNG(view, png);
            }
        }
    // Texel reads of the first level, compressed ones through the software decoders.
    if (store->HasData() && store->GetWidth() <= 64 && store->GetHeight() <= 64)
        if (const uint8_t* level0 = store->GetLevelData(0, 0))
        {
            std::vector<Color32> texels(size_t(store->GetWidth()) * size_t(store->GetHeight()));
            Textures::GetImagePixels32(level0, store->GetWidth(), store->GetHeight(), store->GetFormat(), 0, 0, store->GetWidth(),
                                       store->GetHeight(), texels.data());
        }
    // The copies an upload makes for a device that cannot take the size: padded in the
    // texture's format, scaled through RGBA32.
    const int w = Texture2D::ComputeGLSize(store->GetWidth(), store->GetFormat(), true);
    const int h = Texture2D::ComputeGLSize(store->GetHeight(), store->GetFormat(), true);
    if (store->HasData() && uint64_t(w) * uint64_t(h) <= (1u << 16))
    {
        const int chain = Textures::CalculateMipMapCount(w, h, 1);
        for (int format : {store->GetFormat(), int(Textures::kFormatRGBA32)})
        {
            SharedTextureData* copy = SharedTextureData::Create(kMemTexture, w, h, format, Textures::ComputeMipChainSize(w, h, format, chain),
                                                                1, chain, false, true);
            for (int level = 0; level < chain; ++level)
                CopyLevelInto(*store, *copy, 0, level, format == store->GetFormat(), format != store->GetFormat());
            copy->Release(kMemTexture);
        }
        t.RebuildMipMap();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueTexturesClassRegistrations();
    RegisterQueuedObjectModelClasses();
    GetGraphicsCaps().npotSupport = 1; // device sizes round up to powers of two
    SetImageLoadByteLimit(size_t(64) << 20);
    if (const char* folder = std::getenv("ZAVEL_TEXTURES_WRITE_SEEDS"))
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
    const uint8_t kind = data[0];
    Texture2D* t = Create((kind & 2) != 0 ? Cubemap::kClassID : Texture2D::kClassID);
    if ((kind & 4) != 0)
    {
        if (t->LoadImage(data + 1, size - 1))
            Exercise(*t);
    }
    else if (ReadObjectFromFuzzBytes(*t, data + 1, size - 1, (kind & 1) != 0, kMemTempAlloc))
        Exercise(*t);
    DestroyFuzzObject(t);
    return 0;
}
