// Sprites from untrusted bytes. First byte: bit 0 picks the byte-swapped stream read; bit 1 picks
// the class (0 sprite, 1 sprite renderer); bit 2 instead reads the rest as an alpha mask (two
// bytes of width and height, then one byte per pixel) and traces its outlines.
// What is read then goes through the queries and the vertex writer that draw it.
// With ZAVEL_SPRITES_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Sprites/Sprite.h"
#include "Runtime/Sprites/SpriteMeshGenerator.h"
#include "Runtime/Sprites/SpriteRenderer.h"

void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();
void QueueSpriteRendererClassRegistrations();

namespace
{
const int kClasses[2] = {Sprite::kClassID, SpriteRenderer::kClassID};

void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int k = 0; k < 2; ++k)
    {
        Object* o = CreateFuzzObject(kClasses[k]);
        seeds.push_back(WriteFuzzSeed(uint8_t(k << 1), *o));
        DestroyFuzzObject(o);
    }
    std::vector<uint8_t> mask = {4, 8, 8};
    for (int i = 0; i < 64; ++i)
        mask.push_back(uint8_t((i % 8) > 1 && (i % 8) < 6 && i > 16 && i < 48 ? 255 : 0));
    seeds.push_back(mask);
    for (size_t i = 0; i < seeds.size(); ++i)
        if (FILE* f = std::fopen((folder + "/seed" + std::to_string(i)).c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueTexturesClassRegistrations();
    QueueShadersClassRegistrations();
    QueueRendererClassRegistrations();
    QueueSpritesClassRegistrations();
    QueueSpriteRendererClassRegistrations();
    RegisterQueuedObjectModelClasses();
    ClassRegistry::RegisterAllQueued();
    if (const char* folder = std::getenv("ZAVEL_SPRITES_WRITE_SEEDS"))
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
    if (data[0] & 4)
    {
        if (size < 3)
            return 0;
        const int w = data[1] % 65, h = data[2] % 65;
        if (size_t(w) * size_t(h) > size - 3)
            return 0;
        (void)BuildSpriteOutlines(data + 3, w, h, data[0] >> 3);
        return 0;
    }
    const bool swapped = (data[0] & 1) != 0;
    Object* o = CreateFuzzObject(kClasses[(data[0] >> 1) & 1]);
    if (ReadObjectFromFuzzBytes(*o, data + 1, size - 1, swapped, kMemTempAlloc))
    {
        if (auto* sprite = dynamic_cast<Sprite*>(o))
        {
            sprite->PostLoadActivate(0);
            (void)sprite->GetPadding();
            (void)sprite->GetOuterUV();
            (void)sprite->GetInnerUV();
            Vector3f centre, extents;
            sprite->GetBounds(Vector2f(0, 0), true, false, centre, extents);
            const SharedSpriteRenderData& d = sprite->GetRenderData().GetSharedData();
            if (!d.vertices.empty() && !d.indices.empty())
            {
                std::vector<uint8_t> vertices(d.vertices.size() * 52);
                std::vector<uint16_t> indices(d.indices.size());
                WriteSpriteGeometry(vertices.data(), indices.data(), d, Matrix4x4f(), 0xFFFFFFFFu, 0xFF, 0);
            }
        }
    }
    DestroyFuzzObject(o);
    return 0;
}
