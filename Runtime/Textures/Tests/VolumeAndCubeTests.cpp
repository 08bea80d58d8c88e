// Cube maps and volume textures: creation rules, stored forms written by hand, and what reaches
// the device.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <cstring>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture3D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// Creates through the registry by class id, so the fixture's SetUp must have registered the
// classes. Adding the instance id to the fixture's list leaves the destruction to TearDown.
template<class T> T* Make(std::vector<int>& created)
{
    auto* t = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    created.push_back(t->GetInstanceID());
    return t;
}

// byteCount sets both the stored count and the number of bytes that follow, while dataSize is
// written as given, so a test can make the two disagree. The bytes count up from 0, which lets a
// reader check their position: byte 8 holds 8.
std::vector<uint8_t> StoredVolume(int w, int h, int d, int format, int mips, uint32_t byteCount, uint32_t dataSize)
{
    ByteWriter out;
    out.String("Volume");
    out.I32(w).I32(h).I32(d).I32(format).I32(mips);
    out.U32(dataSize);
    out.I32(1).I32(1).F32(0).I32(0);
    out.U32(byteCount);
    for (uint32_t i = 0; i < byteCount; ++i)
        out.U8(uint8_t(i));
    return out.Align().bytes;
}
} // namespace

TEST_F(TextureTest, CubemapsNeedSixSquarePowerOfTwoFaces)
{
    Cubemap* cube = Make<Cubemap>(m_Created);
    EXPECT_EQ(6u, cube->GetSourceTextures().size());
    EXPECT_FALSE(cube->InitTexture(64, 32, 4));
    EXPECT_TRUE(LogContains("Cubemap faces must be square"));
    EXPECT_FALSE(cube->InitTexture(48, 48, 4));
    EXPECT_TRUE(LogContains("Texture has non-power of two size"));

    SetMasterTextureLimit(2, false);
    ASSERT_TRUE(cube->InitTexture(1024, 1024, 1));
    cube->SetWrapMode(0);
    cube->UploadTexture(true);
    const RecordingGfxDevice::RecordedTexture& up = m_Device.textures[cube->GetTextureID()];
    // Halving 1024 down to 1 gives 11 levels, and the data holds that whole chain once for each of
    // the six faces.
    EXPECT_EQ(11, up.mipCount); // the master limit does not shrink cube maps
    EXPECT_EQ(6u * Textures::ComputeFullMipChainSize(1024, 1024, 1), up.data.size());
    // Wrap mode 0 was asked for above, but a cube map ends up with 1.
    EXPECT_EQ(1, cube->GetSettings().m_WrapMode);

    // A stored cube map with five faces reads (the sizes agree) but never reaches the device.
    StoredTexture2D f;
    f.imageCount = 5;
    // Five images of 10 bytes: at two bytes per texel, 8 for the 2x2 level and 2 for the 1x1
    // level. Write divides 50 by the image count and stores 10 as the image size.
    f.pixels.resize(50);
    f.cubemapSources = 6;
    Cubemap* five = Make<Cubemap>(m_Created);
    ReadObjectBytes(*five, f.Write(), false);
    ASSERT_NE(nullptr, five->GetSharedData());
    EXPECT_EQ(5, five->GetImageCount());
    ClearLog();
    five->UploadTexture(true);
    EXPECT_TRUE(LogContains("GetImageCount() != 6"));
    // Looks the id up with count, because indexing would insert an empty entry and hide the
    // difference.
    EXPECT_EQ(0u, m_Device.textures.count(five->GetTextureID()));
}

namespace
{
// Records the upload through the base class and then reports failure, so a test sees both what was
// sent and how the cube map takes the refusal.
struct RefusingCubeDevice : RecordingGfxDevice
{
    bool UploadTextureCube(int id, const void* data, size_t size, size_t faceSize, int edge, int format, int mips, uint32_t flags,
                           int colorSpace) override
    {
        lastFaceSize = faceSize;
        lastFlags = flags;
        RecordingGfxDevice::UploadTextureCube(id, data, size, faceSize, edge, format, mips, flags, colorSpace);
        return false;
    }
    size_t lastFaceSize = 0;
    uint32_t lastFlags = 0;
};
} // namespace

TEST_F(TextureTest, ARefusedCubeUploadIsNotCountedAsDone)
{
    Cubemap* cube = Make<Cubemap>(m_Created);
    ASSERT_TRUE(cube->InitTexture(8, 8, 4, 0));
    cube->UploadTexture(false);
    EXPECT_TRUE(cube->IsUploaded());

    RefusingCubeDevice refusing;
    SetGfxDevice(&refusing);
    cube->UploadTexture(false);
    SetGfxDevice(&m_Device);
    EXPECT_EQ(256u, refusing.lastFaceSize); // one 8x8 RGBA32 face
    // Bit 2, which asks for creation, is absent here because the upload to the first device
    // succeeded.
    EXPECT_EQ(1u, refusing.lastFlags);
    // The refusal also takes back the mark left by the earlier successful upload.
    EXPECT_FALSE(cube->IsUploaded());
    EXPECT_EQ(6u * 256u, refusing.textures[cube->GetTextureID()].data.size());

    // Not uploaded, so the next upload creates the texture (flags 3) even without recreate.
    RefusingCubeDevice second;
    SetGfxDevice(&second);
    cube->UploadTexture(false);
    // The local device goes out of scope with the test body, before TearDown destroys the cube
    // map, so it must not stay current.
    SetGfxDevice(&m_Device);
    EXPECT_EQ(3u, second.lastFlags);
}

TEST_F(TextureTest, VolumeCreationChecksAndLeavesTheTextureAloneOnFailure)
{
    Texture3D* v = Make<Texture3D>(m_Created);
    ASSERT_TRUE(v->InitTexture(32, 32, 32, 5, false));
    EXPECT_EQ(131072u, v->GetDataSize());
    // Reads past the reported size on purpose: the allocation continues behind the pixels, and the
    // fourth byte there holds the fill value 0xCD.
    EXPECT_EQ(0xCD, v->GetData()[131072 + 3]);
    ASSERT_TRUE(v->InitTexture(32, 32, 32, 5, true));
    // The levels hold 32768 + 4096 + 512 + 64 + 8 + 1 = 37449 texels, at 4 bytes each.
    EXPECT_EQ(149796u, v->GetDataSize());
    EXPECT_EQ(6, v->GetMipCount());

    // A good 16x16x16 volume of 16384 bytes, which each refused call below has to leave as it is.
    ASSERT_TRUE(v->InitTexture(16, 16, 16, 5, false));
    struct Case { int w, h, d, format; const char* message; };
    // The messages tell the checks apart: 2048 cubed at 4 bytes is 2^35 bytes, more than 32 bits
    // can count, while 4096x1x1 is small in bytes and a power of two but too wide.
    const Case cases[] = {
        {2048, 2048, 2048, 5, "Texture3D is too large"},
        {16, 16, 16, 10, "Invalid texture format for Texture3D"},
        {3, 16, 16, 5, "Texture3D has non-power of two size"},
        {4096, 1, 1, 1, "Texture3D has out of range width / height / depth"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        ClearLog();
        EXPECT_FALSE(v->InitTexture(c.w, c.h, c.d, c.format, false));
        EXPECT_TRUE(LogContains(c.message));
        EXPECT_EQ(16, v->GetDataWidth());
        EXPECT_EQ(16u * 16 * 16 * 4, v->GetDataSize());
    }

    GetGraphicsCaps().has3DTextures = true;
    v->UploadTexture(false);
    EXPECT_EQ(2u, m_Device.textures[v->GetTextureID()].uploadFlags) << "the first upload creates the texture";
    v->UploadTexture(false);
    EXPECT_EQ(0u, m_Device.textures[v->GetTextureID()].uploadFlags) << "a second one only updates it";
    // Asking for recreation brings the creation flag back although the texture is uploaded
    // already.
    v->UploadTexture(true);
    EXPECT_EQ(2u, m_Device.textures[v->GetTextureID()].uploadFlags);
    EXPECT_EQ(16, m_Device.textures[v->GetTextureID()].depth);
}

// Level 1 of a 2x2x2 volume is the mean of its two slices, per channel whatever the format.
TEST_F(TextureTest, VolumeMipsAverageTheSlicesPerChannel)
{
    Texture3D* v = Make<Texture3D>(m_Created);
    struct Case { int format; float front, back, mean; };
    // The float case catches averaging by raw bytes: halving each byte of 1.0f (0x3F800000) gives
    // 0x1F400000, a tiny number, instead of 0.5.
    const Case cases[] = {
        {4, 200.0f, 100.0f, 150.0f}, // RGBA32: one byte per channel
        {6, 1.0f, 0.0f, 0.5f},       // four floats
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(v->InitTexture(2, 2, 2, c.format, true));
        ASSERT_EQ(2, v->GetMipCount());
        // A slice is four texels: 16 bytes for RGBA32, 64 for four floats. Level 1 is a single
        // texel and starts after two slices, at byte 32 or 128.
        const size_t bpp = c.format == 4 ? 4 : 16, slice = 4 * bpp;
        for (size_t i = 0; i < 2 * slice; i += (c.format == 4 ? 1 : 4))
        {
            const float value = i < slice ? c.front : c.back;
            if (c.format == 4)
                v->GetData()[i] = uint8_t(value);
            else
                std::memcpy(v->GetData() + i, &value, 4);
        }
        v->RebuildMipMap();
        const uint8_t* level1 = v->GetData() + 2 * slice;
        for (size_t k = 0; k < bpp / (c.format == 4 ? 1 : 4); ++k)
        {
            float got = 0.0f;
            if (c.format == 4)
                got = float(level1[k]);
            else
                std::memcpy(&got, level1 + 4 * k, 4);
            // Bytes may be off by one step through rounding; 0.5 is exact as a float, so its
            // tolerance is far tighter.
            EXPECT_NEAR(c.mean, got, c.format == 4 ? 1.0f : 1e-6f) << "channel " << k;
        }
    }
}

TEST_F(TextureTest, StoredVolumesMustHoldExactlyTheBytesTheirSizesNeed)
{
    Texture3D* v = Make<Texture3D>(m_Created);
    // One byte per texel and two levels: 8 for 2x2x2 plus 1 for 1x1x1 make 9, and the last byte is
    // the single texel of level 1.
    ReadObjectBytes(*v, StoredVolume(2, 2, 2, 1, 2, 9, 9), false);
    EXPECT_FALSE(LogContains("refused"));
    ASSERT_EQ(9u, v->GetDataSize());
    EXPECT_EQ(8, v->GetData()[8]);
    EXPECT_EQ(2, v->GetMipCount());

    struct Case { const char* what; int w, h, d, format, mips; uint32_t count, dataSize; };
    // Each row breaks the match in its own way. An edge of 2 has only two levels, so three is
    // beyond the chain. The 3x2x2 row carries exactly the 12 bytes it needs, so its refusal comes
    // from the edge of 3 and not from the count.
    const Case cases[] = {
        {"fewer bytes than the levels", 2, 2, 2, 1, 2, 8, 8},
        {"more bytes than the levels", 2, 2, 2, 1, 1, 9, 9},
        {"data size field disagrees", 2, 2, 2, 1, 2, 9, 4096},
        {"mip count beyond the chain", 2, 2, 2, 1, 3, 9, 9},
        {"not a power of two", 3, 2, 2, 1, 1, 12, 12},
        {"compressed format", 4, 4, 4, 10, 1, 32, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClearLog();
        ReadObjectBytes(*v, StoredVolume(c.w, c.h, c.d, c.format, c.mips, c.count, c.dataSize), false);
        EXPECT_TRUE(LogContains("refused"));
        // The same object is read into each time, so these values show that a refused read keeps
        // the volume loaded first.
        EXPECT_EQ(9u, v->GetDataSize());
        EXPECT_EQ(2, v->GetDataWidth());
    }
}
