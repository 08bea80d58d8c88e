// Splat base maps and alphamaps: repair of missing alphamaps, the interleaved weight buffer, the
// 8-bit blend of the layers into the base map and the metallic map, and the threaded hand-over.
#include <cstdint>
#include <thread>
#include <vector>

#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr int kRGB24 = 3, kRGBA32 = 4;

int Flat(int, int) { return 0; }

struct Rgba
{
    uint8_t r, g, b, a;
};

std::vector<uint8_t> Pixels(Texture2D& t, int level = 0)
{
    const int w = std::max(1, t.GetDataWidth() >> level), h = std::max(1, t.GetDataHeight() >> level);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
    EXPECT_TRUE(t.GetPixels32(level, out.data(), w * h));
    return out;
}
} // namespace

class SplatBaseMapTest : public TerrainTest
{
protected:
    // A side x side texture where pixel (x, y) has colour at(x, y).
    template<class F> Texture2D* MakeTexture(int side, int format, F at)
    {
        auto* t = Make<Texture2D>();
        EXPECT_TRUE(t->InitTexture(side, side, format, kTextureInitMipMaps, 1));
        std::vector<uint8_t> px(size_t(side) * size_t(side) * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const Rgba c = at(x, y);
                uint8_t* p = px.data() + 4 * (size_t(y) * size_t(side) + size_t(x));
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        t->SetPixels32(0, px.data(), side * side);
        t->RebuildMipMap();
        return t;
    }
    Texture2D* Solid(int side, int format, Rgba c)
    {
        return MakeTexture(side, format, [c](int, int) { return c; });
    }
    TerrainData* Data(int baseMap, int alphamap)
    {
        TerrainData* d = MakeTerrainData(0, Vector3f(1, 1, 1), &Flat);
        EXPECT_TRUE(d->GetSplatDatabase().SetBaseMapResolution(baseMap));
        EXPECT_TRUE(d->GetSplatDatabase().SetAlphamapResolution(alphamap));
        return d;
    }
    void AddLayer(TerrainData& d, Texture2D* texture, float smoothness = 0, Vector4f specularMetallic = Vector4f(0, 0, 0, 0))
    {
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(texture != nullptr ? texture->GetInstanceID() : 0);
        layer.tileSize = Vector2f(16, 16); // the whole 16-unit terrain is one tile
        layer.smoothness = smoothness;
        layer.specularMetallic = specularMetallic;
        d.GetSplatDatabase().GetSplatPrototypes().push_back(layer);
    }
    void AddAlphamap(TerrainData& d, Texture2D* t)
    {
        d.GetSplatDatabase().GetAlphaTextures().push_back(PPtr<Texture2D>(t != nullptr ? t->GetInstanceID() : 0));
    }
    // Alphamaps made by the repair are the caller's to destroy.
    void AdoptAlphamaps(TerrainData& d)
    {
        for (const PPtr<Texture2D>& a : d.GetSplatDatabase().GetAlphaTextures())
            m_Created.push_back(a.GetInstanceID());
    }
};

TEST_F(SplatBaseMapTest, WithoutLayersTheBaseMapIsWhiteAndTheMetallicMapTransparentBlack)
{
    TerrainData* d = Data(64, 64);
    SplatDatabase& s = d->GetSplatDatabase();
    EXPECT_TRUE(s.IsBaseMapDirty());
    ASSERT_TRUE(s.RecalculateBaseMap(false));
    Texture2D* base = s.GetBaseMap();
    Texture2D* metal = s.GetMetallicOrSpecularBaseMap();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(metal, nullptr);
    EXPECT_FALSE(s.IsBaseMapDirty());
    EXPECT_EQ(base->GetDataWidth(), 64);
    EXPECT_EQ(base->GetStoredFormat(), kRGBA32);
    EXPECT_GT(base->GetMipmapCount(), 1);
    EXPECT_EQ(base->GetHideFlags(), 61);
    EXPECT_EQ(metal->GetDataWidth(), 16); // min(alphamap 64, 64 / 4)
    for (uint8_t v : Pixels(*base))
        ASSERT_EQ(v, 255);
    for (uint8_t v : Pixels(*metal))
        ASSERT_EQ(v, 0);
    // A second computation reuses the textures.
    const InstanceID id = base->GetInstanceID();
    s.SetBaseMapDirty();
    s.RecalculateBaseMapIfDirty();
    EXPECT_EQ(s.GetBaseMap()->GetInstanceID(), id);
}

TEST_F(SplatBaseMapTest, MetallicMapSideIsTheSmallerOfAlphamapAndAQuarterBaseMap)
{
    const struct
    {
        int baseMap, alphamap, side;
    } cases[] = {{512, 512, 128}, {512, 64, 64}, {64, 512, 16}};
    for (const auto& c : cases)
    {
        TerrainData* d = Data(c.baseMap, c.alphamap);
        ASSERT_TRUE(d->GetSplatDatabase().RecalculateBaseMap(false));
        EXPECT_EQ(d->GetSplatDatabase().GetMetallicOrSpecularBaseMap()->GetDataWidth(), c.side) << c.baseMap << " " << c.alphamap;
    }
}

TEST_F(SplatBaseMapTest, RepairMakesMissingAlphamapsAndWeightsInterleaveFiveLayers)
{
    TerrainData* d = Data(64, 16);
    for (int i = 0; i < 5; ++i)
        AddLayer(*d, Solid(4, kRGBA32, {255, 255, 255, 255}));
    AddAlphamap(*d, nullptr);
    // The second alphamap's G, B and A belong to no layer.
    AddAlphamap(*d, Solid(16, 5, {40, 50, 60, 70}));
    SplatDatabase& s = d->GetSplatDatabase();
    s.RecalculateBaseMap(false);
    s.RepairAlphamaps();
    AdoptAlphamaps(*d);
    EXPECT_TRUE(s.IsBaseMapDirty());
    Texture2D* first = s.GetAlphaTexture(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetStoredFormat(), 5);
    EXPECT_EQ(first->GetDataWidth(), 16);
    EXPECT_STREQ(first->GetName(), "SplatAlpha 2");

    dynamic_array<uint8_t> w(kMemTempAlloc);
    EXPECT_EQ(s.ReadAlphamapWeights(w, false), 16);
    ASSERT_EQ(w.size(), 16u * 16u * 5u);
    for (size_t p : {size_t(0), size_t(17), size_t(255)})
    {
        const uint8_t expected[5] = {255, 0, 0, 0, 40};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(w[p * 5 + size_t(k)], expected[k]) << "pixel " << p << " layer " << k;
    }
}

TEST_F(SplatBaseMapTest, LayersBlendByTheirWeights)
{
    // Layer 0 red on the left half of the alphamap, layer 1 blue on the right half; at the seam
    // column both share.
    TerrainData* d = Data(16, 16);
    AddLayer(*d, Solid(4, kRGBA32, {255, 0, 0, 255}), 0, Vector4f(0, 0, 0, 1));
    AddLayer(*d, Solid(4, kRGBA32, {0, 0, 255, 255}), 0, Vector4f(0, 0, 0, 0));
    AddAlphamap(*d, MakeTexture(16, 5, [](int x, int) {
                    return x < 8 ? Rgba{255, 0, 0, 0} : x == 8 ? Rgba{128, 127, 0, 0} : Rgba{0, 255, 0, 0};
                }));
    SplatDatabase& s = d->GetSplatDatabase();
    ASSERT_TRUE(s.RecalculateBaseMap(false));
    const std::vector<uint8_t> base = Pixels(*s.GetBaseMap());
    auto at = [&](int x, int y) { return base.data() + 4 * (size_t(y) * 16 + size_t(x)); };
    // (255 * 255) >> 8 = 254 at full weight.
    EXPECT_EQ(at(2, 5)[0], 254);
    EXPECT_EQ(at(2, 5)[2], 0);
    EXPECT_EQ(at(12, 5)[0], 0);
    EXPECT_EQ(at(12, 5)[2], 254);
    // Seam: (255 * 128) >> 8 = 127 red, (255 * 127) >> 8 = 126 blue, alpha 127 + 126.
    EXPECT_EQ(at(8, 0)[0], 127);
    EXPECT_EQ(at(8, 0)[2], 126);
    EXPECT_EQ(at(8, 0)[3], 253);
    // The metallic map (4 x 4): layer 0 is fully metallic, layer 1 not at all.
    const std::vector<uint8_t> metal = Pixels(*s.GetMetallicOrSpecularBaseMap());
    ASSERT_EQ(metal.size(), 4u * 4u * 4u);
    EXPECT_EQ(metal[0], 254);
    EXPECT_EQ(metal[4 * 3], 0);
    EXPECT_EQ(metal[4 * 3 + 3], 254);
}

TEST_F(SplatBaseMapTest, ExtremeTilingStillSamplesTheLayer)
{
    // Tile sizes read from the data: a vanishing one tiles the layer billions of times, a huge
    // one not even once. The fixed-point steps wrap inside the texture either way.
    for (float tile : {1e-7f, -1e-7f, 1e12f})
    {
        TerrainData* d = Data(16, 16);
        AddLayer(*d, Solid(4, kRGBA32, {0, 255, 0, 255}));
        d->GetSplatDatabase().GetSplatPrototypes()[0].tileSize = Vector2f(tile, tile);
        d->GetSplatDatabase().GetSplatPrototypes()[0].tileOffset = Vector2f(3, 5);
        AddAlphamap(*d, Solid(16, 5, {255, 0, 0, 0}));
        SplatDatabase& s = d->GetSplatDatabase();
        ASSERT_TRUE(s.RecalculateBaseMap(false)) << tile;
        const std::vector<uint8_t> base = Pixels(*s.GetBaseMap());
        for (size_t i = 0; i < base.size(); i += 4)
            ASSERT_EQ(base[i + 1], 254) << tile << " at " << i / 4;
    }
}

TEST_F(SplatBaseMapTest, RgbLayerTakesItsAlphaFromSmoothness)
{
    TerrainData* d = Data(16, 16);
    AddLayer(*d, Solid(4, kRGB24, {10, 20, 30, 255}), 0.5f);
    AddAlphamap(*d, Solid(16, 5, {255, 0, 0, 0}));
    SplatDatabase& s = d->GetSplatDatabase();
    ASSERT_TRUE(s.RecalculateBaseMap(false));
    EXPECT_EQ(Pixels(*s.GetBaseMap())[3], (127 * 255) >> 8);
    // Without the smoothness requirement the texture's own (opaque) alpha is blended.
    s.SetMaterialRequiresSmoothness(false);
    EXPECT_TRUE(s.IsBaseMapDirty());
    s.RecalculateBaseMapIfDirty();
    EXPECT_EQ(Pixels(*s.GetBaseMap())[3], 254);
}

TEST_F(SplatBaseMapTest, MissingAndMismatchedTexturesAreReported)
{
    TerrainData* d = Data(16, 16);
    AddLayer(*d, nullptr);
    AddLayer(*d, Solid(4, kRGBA32, {0, 255, 0, 255}));
    AddAlphamap(*d, Solid(32, 5, {0, 255, 0, 0})); // the first alphamap decides R
    SplatDatabase& s = d->GetSplatDatabase();
    ASSERT_TRUE(s.RecalculateBaseMap(false));
    EXPECT_TRUE(LogContains("TerrainData is missing splat texture 0."));
    EXPECT_TRUE(LogContains("splatdatabase alphamap 0 texture size doesn't match alphamap resolution setting"));
    EXPECT_EQ(Pixels(*s.GetBaseMap())[1], 254);

    // A later alphamap of another size is refused and weighs nothing.
    TerrainData* e = Data(16, 16);
    for (int i = 0; i < 5; ++i)
        AddLayer(*e, Solid(4, kRGBA32, {255, 255, 255, 255}));
    AddAlphamap(*e, Solid(16, 5, {0, 0, 0, 0}));
    AddAlphamap(*e, Solid(8, 5, {255, 0, 0, 0}));
    dynamic_array<uint8_t> w(kMemTempAlloc);
    e->GetSplatDatabase().ReadAlphamapWeights(w, false);
    EXPECT_TRUE(LogContains("splatdatabase alphamap 1 texture size doesn't match to other alphamap textures."));
    EXPECT_TRUE(LogContains("splatdatabase alphamap 1 is invalid"));
    EXPECT_EQ(w[4], 0);
}

TEST_F(SplatBaseMapTest, LoadingThreadResultIsRegisteredOnlyByTheMainThread)
{
    TerrainData* d = Data(16, 16);
    AddLayer(*d, Solid(4, kRGBA32, {0, 0, 255, 255}));
    AddAlphamap(*d, Solid(16, 5, {255, 0, 0, 0}));
    SplatDatabase& s = d->GetSplatDatabase();
    std::thread loading([&] { s.RecalculateBaseMapThreaded(); });
    loading.join();
    EXPECT_EQ(s.GetMetallicOrSpecularBaseMap(), nullptr);
    EXPECT_FALSE(s.IsBaseMapDirty());
    s.AwakeFromLoad();
    Texture2D* base = s.GetBaseMap();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Pixels(*base)[2], 254);
    EXPECT_EQ(base->GetHideFlags(), 61);

    // A layer texture that is not loaded stops the threaded pass; the main thread computes later.
    TerrainData* e = Data(16, 16);
    SplatPrototype unloaded;
    unloaded.texture = PPtr<Texture2D>(123456789);
    e->GetSplatDatabase().GetSplatPrototypes().push_back(unloaded);
    EXPECT_FALSE(e->GetSplatDatabase().RecalculateBaseMap(true));
    EXPECT_TRUE(e->GetSplatDatabase().IsBaseMapDirty());
}

TEST_F(SplatBaseMapTest, ALayerIsSampledFromTheMipWhoseTexelsMatchTheBaseMapPixels)
{
    // A 1024 texture tiled every 15 units across a 600-unit terrain (40 tiles) on a 512 base map:
    // a = b = 12, ratio 1048576 / 144 = 7281, level (int)(0.5 log2 7281) = 6, 16 x 16 texels.
    TerrainData* d = MakeTerrainData(0, Vector3f(37.5f, 1, 37.5f), &Flat);
    ASSERT_TRUE(d->GetSplatDatabase().SetBaseMapResolution(512));
    ASSERT_TRUE(d->GetSplatDatabase().SetAlphamapResolution(16));
    Texture2D* layer = Solid(1024, kRGBA32, {255, 0, 0, 255});
    std::vector<uint8_t> level6(16 * 16 * 4, 0); // green only on that level
    for (size_t p = 0; p < level6.size(); p += 4)
        level6[p + 1] = 255, level6[p + 3] = 255;
    layer->SetPixels32(6, level6.data(), 16 * 16);
    AddLayer(*d, layer);
    d->GetSplatDatabase().GetSplatPrototypes()[0].tileSize = Vector2f(15, 15);
    AddAlphamap(*d, Solid(16, 5, {255, 0, 0, 0}));
    SplatDatabase& s = d->GetSplatDatabase();
    ASSERT_TRUE(s.RecalculateBaseMap(false));
    const std::vector<uint8_t> base = Pixels(*s.GetBaseMap());
    for (size_t p = 0; p < base.size(); p += 4 * 997)
    {
        ASSERT_EQ(base[p], 0) << "pixel " << p / 4;
        ASSERT_EQ(base[p + 1], 254) << "pixel " << p / 4;
    }
}

namespace
{
bool s_LinearSupported = false;

// Player settings asking for linear colour; the device's sRGB support decides what is active.
struct LinearPlayerSettings
{
    explicit LinearPlayerSettings(PlayerSettings* settings)
    {
        settings->m_ActiveColorSpace = 1;
        SetPlayerSettingsGraphicsHooks({nullptr, [] { return s_LinearSupported; }});
        GetManagerRegistry().Set(kPlayerSettingsSlot, settings);
    }
    ~LinearPlayerSettings()
    {
        GetManagerRegistry().Set(kPlayerSettingsSlot, nullptr);
        SetPlayerSettingsGraphicsHooks(PlayerSettingsGraphicsHooks());
        ResetActiveColorSpaceCache();
        s_LinearSupported = false;
    }
};
} // namespace

TEST_F(SplatBaseMapTest, SrgbLayersBlendInLinearSpaceAndAColourSpaceSwitchRecomputes)
{
    LinearPlayerSettings settings(Make<PlayerSettings>());
    // Half red at weight 128, blue at 127: the 8-bit blend gives (c * w) >> 8, the linear one
    // (int)(sqrt((c / 255)^2 * w / 255) * 255).
    TerrainData* d = Data(16, 16);
    Texture2D* red = Solid(4, kRGBA32, {128, 0, 0, 255});
    Texture2D* blue = Solid(4, kRGBA32, {0, 0, 255, 255});
    red->SetColorSpaceNoApply(1);
    AddLayer(*d, red);
    AddLayer(*d, blue);
    AddAlphamap(*d, Solid(16, 5, {128, 127, 0, 0}));
    SplatDatabase& s = d->GetSplatDatabase();
    ASSERT_NE(GetActiveColorSpace(), 1);
    ASSERT_TRUE(s.RecalculateBaseMap(false));
    EXPECT_EQ(s.GetBaseMap()->GetColorSpace(), 1) << "an sRGB layer makes an sRGB base map";
    const struct
    {
        bool linear;
        int r, b;
    } steps[] = {{false, 64, 126}, {true, 90, 179}, {false, 64, 126}};
    for (const auto& step : steps)
    {
        s_LinearSupported = step.linear;
        const std::vector<uint8_t> base = Pixels(*s.GetBaseMap());
        EXPECT_EQ(s.GetColorSpace(), step.linear ? 1 : 0);
        EXPECT_NEAR(base[0], step.r, 1) << step.linear;
        EXPECT_EQ(base[1], 0) << step.linear;
        EXPECT_NEAR(base[2], step.b, 1) << step.linear;
    }

    // Without an sRGB layer the blend stays 8-bit in linear space too.
    red->SetColorSpaceNoApply(0);
    s_LinearSupported = true;
    ASSERT_TRUE(s.RecalculateBaseMap(false));
    EXPECT_EQ(s.GetBaseMap()->GetColorSpace(), 0);
    EXPECT_NEAR(Pixels(*s.GetBaseMap())[0], 64, 1);
}
