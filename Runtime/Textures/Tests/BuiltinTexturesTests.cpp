// The built-in textures on devices with and without volume textures and the 16-bit lookup
// format: the device's name table, default textures per dimension, contents and settings.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <cmath>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture3D.h"

using namespace BuiltinTextures;

namespace
{
class BuiltinTexturesTest : public TextureTest
{
protected:
    void TearDown() override
    {
        ReleaseBuiltinTextures();
        TextureTest::TearDown();
    }
    static Texture2D* Get2D(const char* name) { return dynamic_cast<Texture2D*>(FindBuiltinTexture(name)); }
    static const uint8_t* Pixels(const char* name) { return Get2D(name)->GetSharedData()->GetData(); }
};
} // namespace

TEST_F(BuiltinTexturesTest, DeviceTableAndDefaultsFollowTheCapabilities)
{
    for (const bool volumes : {true, false})
    {
        SCOPED_TRACE(volumes);
        GetGraphicsCaps().has3DTextures = volumes;
        CreateBuiltinTextures();
        const BuiltinParamValues& table = GetGfxDevice().GetBuiltinParamValues();
        ASSERT_NE(nullptr, GetWhiteTexture());
        EXPECT_EQ(GetWhiteTexture()->GetTextureID(), table.textures[0].textureID);
        EXPECT_EQ(kTexDim2D, table.textures[0].dimension);
        EXPECT_EQ(Get2D("ZavelGrey")->GetTextureID(), table.textures[4].textureID);
        EXPECT_EQ(GetBlackCubeTextureID(), table.textures[19].textureID);
        EXPECT_EQ(kTexDimCUBE, table.textures[8].dimension);
        EXPECT_EQ(Get2D("ZavelDitherMask2D")->GetTextureID(), table.textures[16].textureID);
        Object* mask3D = FindBuiltinTexture("ZavelDitherMask3D");
        EXPECT_EQ(volumes, mask3D != nullptr);
        EXPECT_EQ(volumes ? kTexDim3D : 0, table.textures[15].dimension);
        EXPECT_EQ(volumes ? static_cast<Texture*>(mask3D)->GetTextureID() : 0, table.textures[15].textureID);
        EXPECT_EQ(volumes, GetDefaultTextureID(3) != 0);

        // Dimension 5 uses the 2D default, but its texture record was taken before that.
        EXPECT_EQ(Get2D("ZavelDefault2D")->GetTextureID(), GetDefaultTextureID(5));
        EXPECT_EQ(0, GetDefaultTexEnv(5).textureID);
        EXPECT_EQ(GetDefaultTextureID(2), GetDefaultTexEnv(2).textureID);
        EXPECT_EQ(61, GetWhiteTexture()->GetHideFlags());

        // A second call changes nothing.
        const int white = GetWhiteTexture()->GetInstanceID();
        CreateBuiltinTextures();
        EXPECT_EQ(white, GetWhiteTexture()->GetInstanceID());
        ReleaseBuiltinTextures();
        EXPECT_EQ(nullptr, GetWhiteTexture());
    }
}

TEST_F(BuiltinTexturesTest, ContentsAndSettings)
{
    GetGraphicsCaps().supportsTextureFormat[9] = true;
    CreateBuiltinTextures();
    const uint8_t* normal = Pixels("ZavelNormalMap");
    EXPECT_EQ(255, normal[2]);
    EXPECT_EQ(127, normal[3]);
    EXPECT_EQ(200, Pixels("ZavelGrayscaleRamp")[200 * 4 + 3]);
    EXPECT_EQ(1, Get2D("ZavelGrayscaleRamp")->GetSettings().m_WrapMode);
    EXPECT_EQ(0, Get2D("ZavelWhite")->GetSettings().m_Aniso);
    EXPECT_EQ(kTexDimCUBE, GetBlackCubeTexture()->GetDimension());
    EXPECT_EQ(2, Get2D("ZavelRed")->GetMipCount() > 1 ? 2 : 0) << "the red texture has mip maps";

    // Halo: full at the centre, none in the corner.
    const uint8_t* halo = Pixels("ZavelHalo");
    EXPECT_GT(halo[32 * 64 + 32], 250);
    EXPECT_EQ(0, halo[0]);

    // Attenuation in 16 bits: 1 at the light, falling, and 0 at the range.
    const uint8_t* att = Pixels("ZavelAttenuation");
    EXPECT_EQ(9, Get2D("ZavelAttenuation")->GetTextureFormat());
    EXPECT_EQ(65535, att[0] | att[1] << 8);
    EXPECT_NEAR(65535.0 / 13.5, att[1024] | att[1025] << 8, 1.0); // t = 0.5
    EXPECT_LT(att[2 * 1023] | att[2 * 1023 + 1] << 8, 100);

    // Dither layers: 0 empty, 15 full, and layer 4 sets the four texels with thresholds 0..3.
    const uint8_t* dither = Pixels("ZavelDitherMask2D");
    EXPECT_EQ(0, Get2D("ZavelDitherMask2D")->GetSettings().m_FilterMode);
    int set[16] = {};
    for (int layer = 0; layer < 16; ++layer)
        for (int j = 0; j < 16; ++j)
            set[layer] += dither[layer * 16 + j] == 255;
    EXPECT_EQ(0, set[0]);
    EXPECT_EQ(16, set[15]);
    EXPECT_EQ(4, set[4]);
    for (int layer = 1; layer < 16; ++layer)
        EXPECT_GE(set[layer], set[layer - 1]) << layer;

    // Random rotations are unit vectors: (r, b) hold cos and sin, g mirrors b, a repeats r.
    const uint8_t* rotation = Pixels("ZavelRandomRotation");
    for (int i = 0; i < 256; ++i)
    {
        const uint8_t* p = rotation + i * 4;
        const float c = p[0] / 127.5f - 1.0f, s = p[2] / 127.5f - 1.0f;
        ASSERT_NEAR(1.0f, c * c + s * s, 0.03f) << i;
        ASSERT_NEAR(255, p[1] + p[2], 1) << i;
        ASSERT_EQ(p[0], p[3]) << i;
    }

    // Specular lookup: zero in the first column, rising along a row.
    const uint8_t* spec = Pixels("ZavelNHxRoughness");
    auto at = [&](int x, int y) { return spec[(y * 256 + x) * 2] | spec[(y * 256 + x) * 2 + 1] << 8; };
    EXPECT_EQ(0, at(0, 32));
    EXPECT_LT(at(128, 32), at(255, 32));
}

TEST_F(BuiltinTexturesTest, LookupsFallBackToEightBits)
{
    GetGraphicsCaps().supportsTextureFormat[9] = false;
    CreateBuiltinTextures();
    EXPECT_EQ(1, GetAttenuationTexture()->GetTextureFormat());
    EXPECT_EQ(255, GetAttenuationTexture()->GetSharedData()->GetData()[0]);
    EXPECT_EQ(1, Get2D("ZavelNHxRoughness")->GetTextureFormat());
}
