// Texture2D: creation rules, the stored form (written here field by field from the stored
// layout, not by the texture's own writer), files that must be refused, and uploads as the
// recording device sees them.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <algorithm>

#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "TestSupport/Serialization/OldLayoutRead.h"


TEST_F(TextureTest, InitTextureChecksItsArguments)
{
    Texture2D* t = MakeTexture2D();
    // 16385 is one above the largest side accepted, 16384.
    EXPECT_FALSE(t->InitTexture(16385, 4, 4));
    EXPECT_TRUE(LogContains("Texture has out of range width / height"));
    EXPECT_FALSE(t->InitTexture(-1, 4, 4));
    EXPECT_FALSE(t->InitTexture(4, 4, 0));
    EXPECT_TRUE(LogContains("TextureFormat is invalid!"));
    // The checks come before any allocation, so a texture whose first set-up failed is left
    // without a store.
    EXPECT_EQ(nullptr, t->GetSharedData());

    // A 64 x 64 chain has seven levels: 64, 32, 16, 8, 4, 2 and 1. Asking for 20 doesn't give the
    // longest chain possible but falls back to a single level.
    ASSERT_TRUE(t->InitTexture(64, 64, 4, kTextureInitMipMaps, 1, 20));
    EXPECT_EQ(1, t->GetMipCount()); // above the full chain of 7
    ASSERT_TRUE(t->InitTexture(2, 2, 4, 0));
    Images::ImageRef view;
    ASSERT_TRUE(t->GetWritableImageRef(0, 0, view));
    // Four pixels at four bytes make 16, so index 15 is the last byte. A new store is filled with
    // 0xCD to its end, which makes pixels nobody has written easy to spot.
    EXPECT_EQ(0xCD, view.pixels[15]);
    ASSERT_TRUE(t->InitTexture(30, 30, 10, kTextureInitMipMaps));
    // With mip levels the side is rounded up to a power of two for the device, from 30 to 32.
    EXPECT_EQ(32, t->GetGLWidth());
}

TEST_F(TextureTest, HandWrittenStoredTextureReadsInBothByteOrders)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        StoredTexture2D f;
        f.bigEndian = big;
        Texture2D* t = MakeTexture2D();
        // The byte order is given twice, in the written file and to the reader, and both must
        // agree.
        ReadObjectBytes(*t, f.Write(), big);
        t->CheckConsistency();
        EXPECT_FALSE(LogContains("refused"));
        EXPECT_EQ(2, t->GetDataWidth());
        EXPECT_EQ(7, t->GetTextureFormat());
        EXPECT_EQ(2, t->GetMipCount());
        EXPECT_EQ(1, t->GetColorSpace());
        EXPECT_EQ(2, t->GetSettings().m_FilterMode); // 7 clamps to trilinear
        EXPECT_EQ(0, t->GetSettings().m_WrapMode);   // -3 clamps to repeat
        EXPECT_FLOAT_EQ(0.5f, t->GetSettings().m_MipBias);
        ASSERT_NE(nullptr, t->GetSharedData());
        // The 2 x 2 level takes 2 * 2 * 2 = 8 bytes and the 1 x 1 level 2 more.
        EXPECT_EQ(10u, t->GetSharedData()->GetImageSize());
        // 16-bit pixels are swapped from big-endian files: the stored bytes 01 02 read as 0x0102
        // either way.
        uint16_t first = 0;
        // Copied out as a number because the swap happens inside each 16-bit pixel. Without a
        // swap, bytes 01 02 read as 0x0201 on a little-endian machine.
        std::memcpy(&first, t->GetSharedData()->GetData(), 2);
        EXPECT_EQ(big ? 0x0102 : 0x0201, first);

        // Writes the texture with its own writer and reads that in little-endian order. For the
        // big-endian round this also shows that the swapped pixels are what gets saved.
        const std::vector<uint8_t> again = WriteObjectBytes(*t);
        Texture2D* copy = MakeTexture2D();
        ReadObjectBytes(*copy, again, false);
        EXPECT_EQ(0, std::memcmp(copy->GetSharedData()->GetData(), t->GetSharedData()->GetData(), 10));
    }
}

TEST_F(TextureTest, StoredSizesThatDisagreeAreRefusedAndTheTextureKeepsWhatItHad)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, since none of the lambdas below captures anything.
        void (*edit)(StoredTexture2D&);
    };
    // Each entry alters the default stored texture, which is accepted as it stands: 2 x 2, two
    // levels, 10 bytes. The last two aim at wrapping sizes. 16384 * 16384 * 16 is 2^32, which cut
    // to 32 bits is 0 and would match the stored size of 0. Four images of 2^30 bytes wrap in the
    // same way.
    const Case cases[] = {
        {"image size larger than the chain", [](StoredTexture2D& f) { f.completeImageSize = 4096; f.pixels.resize(4096); }},
        {"image size smaller than the chain", [](StoredTexture2D& f) { f.completeImageSize = 8; f.pixels.resize(8); }},
        {"more images than bytes", [](StoredTexture2D& f) { f.imageCount = 0; f.completeImageSize = 10; }},
        {"image data shorter than its image", [](StoredTexture2D& f) { f.completeImageSize = 10; f.pixels.resize(6); }},
        {"one stored byte for 3 GiB of images", [](StoredTexture2D& f) {
             // One image is 16384 * 16384 * 4 = 2^30 bytes, so the sizes agree with each other.
             // Only the single stored byte gives the file away, and it has to be noticed before 3
             // GiB are allocated.
             f.width = f.height = 16384;
             f.format = 4;
             f.mipCount = 1;
             f.completeImageSize = 1 << 30;
             f.imageCount = 3;
             f.pixels = {0x01};
         }},
        // The reader cannot take a count of 2^31: it must not read as "no stored pixels".
        {"byte count 2^31 with one byte behind it", [](StoredTexture2D& f) {
             // The image size is right for the default chain, so the refusal has to come from the
             // byte count, which is written apart from the real length.
             f.completeImageSize = 10;
             f.byteCount = int64_t(1) << 31;
             f.pixels = {0x01};
         }},
        // Ten bytes remain after the count, but only two are pixels: the rest are the fields
        // behind them.
        {"byte count taking the fields behind the pixels", [](StoredTexture2D& f) {
             f.completeImageSize = 10;
             // The count equals the image size, so comparing those two finds nothing wrong; the
             // pixels have to end where the fields behind them begin.
             f.byteCount = 10;
             f.pixels = {0x01, 0x02};
         }},
        {"mip count above the full chain", [](StoredTexture2D& f) { f.mipCount = 3; }},
        {"mip count zero", [](StoredTexture2D& f) { f.mipCount = 0; }},
        {"width out of range", [](StoredTexture2D& f) { f.width = 16385; }},
        {"negative height", [](StoredTexture2D& f) { f.height = -2; }},
        {"invalid format", [](StoredTexture2D& f) { f.format = 25; }},
        {"chain larger than 32 bits", [](StoredTexture2D& f) { f.width = f.height = 16384; f.format = 20; f.mipCount = 1; f.completeImageSize = 0; }},
        {"image count overflows", [](StoredTexture2D& f) { f.width = f.height = 8192; f.format = 20; f.mipCount = 1; f.completeImageSize = 1 << 30; f.imageCount = 4; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Texture2D* t = MakeTexture2D();
        // Gives the texture a valid 4 x 4 store first, so the test can see whether a refused read
        // has touched it.
        ASSERT_TRUE(t->InitTexture(4, 4, 4, 0));
        SharedTextureData* before = t->GetSharedData();
        StoredTexture2D f;
        c.edit(f);
        // The case before has logged a refusal too, so the log starts empty for each one.
        ClearLog();
        ReadObjectBytes(*t, f.Write(), false);
        EXPECT_TRUE(LogContains("refused"));
        // The same pointer means the old store was not even replaced by an equal one: sizes are
        // checked before anything is taken over.
        EXPECT_EQ(before, t->GetSharedData());
        EXPECT_EQ(4, t->GetDataWidth());
        EXPECT_EQ(4, t->GetTextureFormat());
    }
}

TEST_F(TextureTest, UploadSkipsLevelsByTheMasterLimitAndTheDeviceMaximum)
{
    struct Case { int size, mips, limit, maxSize, uploadedSize, uploadedMips, format; };
    // Row one skips two levels, 1024 to 512 to 256, leaving 9 of 11. Row two skips one, 16 to 8,
    // leaving 4 of 5. Row three has no limit set but a device maximum of 2048, so one level goes.
    // Row four has a single level and nothing smaller to fall back to, so it gets the placeholder.
    const Case cases[] = {
        {1024, 11, 2, 4096, 256, 9, 1},
        {16, 5, 2, 4096, 8, 4, 1},    // the second skip would leave 4 < 8
        {4096, 13, 0, 2048, 2048, 12, 1},
        {4096, 1, 0, 2048, 1, 1, 5},  // the 1x1 placeholder
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        GetGraphicsCaps().maxTextureSize = c.maxSize;
        // Passing false only stores the limit, without reloading the live textures left from
        // earlier rows.
        SetMasterTextureLimit(c.limit, false);
        Texture2D* t = MakeTexture2D();
        ASSERT_TRUE(t->InitTexture(c.size, c.size, 1, c.mips > 1 ? kTextureInitMipMaps : 0, 1, c.mips));
        t->UploadTexture(true);
        const RecordingGfxDevice::RecordedTexture& up = m_Device.textures[t->GetTextureID()];
        EXPECT_EQ(c.uploadedSize, up.width);
        EXPECT_EQ(c.uploadedMips, up.mipCount);
        EXPECT_EQ(c.format, up.format);
        // The placeholder is one fixed pixel in format 5. For the other rows the byte count must
        // equal the chain from the first uploaded level down, so skipped levels were not sent.
        if (c.uploadedSize == 1)
            EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x80, 0x80, 0xFF}), up.data);
        else
            EXPECT_EQ(Textures::ComputeMipChainSize(c.uploadedSize, c.uploadedSize, 1, c.uploadedMips), up.data.size());
        EXPECT_EQ(t, TextureIdRegistry::Find(t->GetTextureID()));
    }
}

TEST_F(TextureTest, SizesTheDeviceCannotTakeGetAScaledAndAPaddedTexture)
{
    // At this support level a size that isn't a power of two is taken only without mip levels. The
    // first texture keeps 100 x 60, but with a wrap mode of 1 instead of repeat.
    GetGraphicsCaps().npotSupport = 1;
    Texture2D* plain = MakeTexture2D();
    ASSERT_TRUE(plain->InitTexture(100, 60, 4, 0));
    EXPECT_EQ(100, plain->GetGLWidth());
    EXPECT_EQ(1, plain->GetSettings().m_WrapMode);

    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(100, 60, 4, kTextureInitMipMaps));
    // Each side is rounded up by itself: 100 to 128 and 60 to 64.
    EXPECT_EQ(128, t->GetGLWidth());
    EXPECT_EQ(64, t->GetGLHeight());
    // Kept before the upload, because afterwards GetTextureID() answers with the padded texture's
    // id.
    const int mainID = t->GetTextureID();
    t->UploadTexture(true);
    ASSERT_TRUE(t->IsPaddedUploaded());
    EXPECT_NE(mainID, t->GetTextureID());
    EXPECT_EQ(128, m_Device.textures[mainID].width);
    EXPECT_EQ(128, m_Device.textures[t->GetTextureID()].width);
    // The padded id has to lead back to the same texture object, just as the main id does.
    EXPECT_EQ(t, TextureIdRegistry::Find(t->GetTextureID()));
}

TEST_F(TextureTest, ReadableTexturesKeepTheirPixelsAndOthersDropThem)
{
    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(8, 8, 4, 0));
    SharedTextureData* store = t->GetSharedData();
    // A second holder makes the store shared, so asking for a writable image has to give the
    // texture its own copy, or the other holder's pixels would change too.
    store->AddRef(); // someone else (the device) still holds it
    Images::ImageRef view;
    ASSERT_TRUE(t->GetWritableImageRef(0, 0, view));
    EXPECT_NE(store, t->GetSharedData()); // copy-on-write
    // Gives back the extra reference. The texture has moved on to its copy, so this is the old
    // store's last known holder.
    store->Release(kMemTexture);

    t->UploadTexture(true);
    EXPECT_NE(nullptr, t->GetSharedData());
    t->SetIsReadable(false);
    // On a texture that is not readable the upload gives up the store, so the next upload has
    // nothing to send and reports it.
    t->UploadTexture(false);
    EXPECT_EQ(nullptr, t->GetSharedData());
    ClearLog();
    t->UploadTexture(false);
    EXPECT_TRUE(LogContains("No texture data available to upload"));
}

TEST_F(TextureTest, EffectiveAnisotropyFollowsTheFilteringMode)
{
    GLTextureSettings s;
    s.m_FilterMode = 0;
    s.m_Aniso = 8;
    // Point filtering makes anisotropy useless, so the stored 8 counts as 1.
    EXPECT_EQ(1, s.GetEffectiveAniso());
    s.m_FilterMode = 1;
    s.m_Aniso = 40;
    // Values above the upper limit are cut, here from 40 to 16.
    EXPECT_EQ(16, s.GetEffectiveAniso());
    SetAnisotropicFiltering(2);
    s.m_Aniso = 1;
    // Mode 2 lifts even a texture set to 1 up to 9, while mode 0 below brings any setting down to
    // 1, as the 8 shows.
    EXPECT_EQ(9, s.GetEffectiveAniso());
    SetAnisotropicFiltering(0);
    s.m_Aniso = 8;
    EXPECT_EQ(1, s.GetEffectiveAniso());
    // Both values are just outside the range of 1 to 16, and each end is reported with its own
    // message.
    SetAnisoLimits(0, 17);
    EXPECT_TRUE(LogContains("gUserMinAniso < 1"));
    EXPECT_TRUE(LogContains("gUserMaxAniso > 16"));

    Texture2D* a = MakeTexture2D();
    Texture2D* b = MakeTexture2D();
    EXPECT_TRUE(TextureIdRegistry::Add(77, a));
    // The first owner of an id stays: a second Add() fails and changes nothing.
    EXPECT_FALSE(TextureIdRegistry::Add(77, b));
    EXPECT_EQ(a, TextureIdRegistry::Find(77));
    // The id is made up for this test and belongs to no device texture, so the test has to take
    // the entry out itself.
    TextureIdRegistry::Remove(77);
}

// Textures are found by instance id; a limit set again to its value reloads nothing.
TEST_F(TextureTest, TexturesAreFoundByInstanceIdAndAnUnchangedLimitReloadsNothing)
{
    Texture2D* t = MakeTexture2D();
    EXPECT_EQ(t, FindTextureByInstanceID(t->GetInstanceID()));
    EXPECT_EQ(nullptr, FindTextureByInstanceID(0));
    EXPECT_EQ(nullptr, FindTextureByInstanceID(t->GetInstanceID() + 100000));
    ASSERT_TRUE(t->InitTexture(4, 4, 4, 0));
    t->Apply(false, false);
    // Counts uploads in the whole log, so the tests below compare with an earlier count instead of
    // expecting a fixed number.
    auto uploads = [&] { return std::count(m_Device.log.begin(), m_Device.log.end(), std::string("UploadTexture2D")); };
    const auto before = uploads();
    ASSERT_GT(before, 0);
    // Even with reload asked for, setting the current value again does no work.
    SetMasterTextureLimit(GetMasterTextureLimit(), true);
    EXPECT_EQ(before, uploads());
    SetMasterTextureLimit(GetMasterTextureLimit() + 1, true);
    EXPECT_GT(uploads(), before) << "a changed limit uploads the texture again";
    // The limit is global, so it goes back to 0, without another reload.
    SetMasterTextureLimit(0, false);
}

TEST_F(TextureTest, SizesWithoutStoredBytesAllocateNothing)
{
    StoredTexture2D f;
    f.width = f.height = 16384;
    f.format = 20;
    f.mipCount = 1;
    // 16384 * 4096 * 16 = 2^30, which still fits a signed 32-bit field. The height is lowered to
    // 4096 right after, so header and size agree.
    f.completeImageSize = int32_t(Textures::ComputeTextureSize(16384, 4096, 20)); // 1 GiB
    f.height = 4096;
    f.pixels.clear();
    Texture2D* t = MakeTexture2D();
    ReadObjectBytes(*t, f.Write(), false);
    EXPECT_FALSE(LogContains("refused"));
    ASSERT_NE(nullptr, t->GetSharedData());
    // A file with valid sizes but no stored bytes is accepted, and its store carries only the
    // description. A few header bytes therefore can't make the reader allocate 1 GiB.
    EXPECT_FALSE(t->GetSharedData()->HasData());
    EXPECT_EQ(16384, t->GetDataWidth());
}

#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

namespace
{
// A version-1 texture as its writer laid it out: a mip flag where the mip count is now.
struct OldTexture2D
{
    std::string name = "Old";
    // 84 bytes are a full chain at four bytes per pixel: 64 for 4 x 4, 16 for 2 x 2 and 4 for 1 x
    // 1.
    int32_t width = 4, height = 4, completeImageSize = 84, format = 4;
    bool mipMap = true, readable = true, readAllowed = true;
    int32_t imageCount = 1, dimension = 2;
    GLTextureSettings settings;
    int32_t usage = 0, colorSpace = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(84, 0x42);
    StreamingInfo stream;
    static const char* GetTypeString() { return "Texture2D"; }
    // The order of the calls is the stored layout, so fields can't be moved or renamed here
    // without describing a different file.
    template<class T> void Transfer(T& t)
    {
        // The version is what marks the data as old, so that the mip flag is turned into a count
        // on reading.
        t.SetVersion(1);
        t.Transfer(name, "m_Name");
        t.Align();
        t.Transfer(width, "m_Width");
        t.Transfer(height, "m_Height");
        t.Transfer(completeImageSize, "m_CompleteImageSize");
        t.Transfer(format, "m_TextureFormat");
        t.Transfer(mipMap, "m_MipMap");
        t.Transfer(readable, "m_IsReadable");
        t.Transfer(readAllowed, "m_ReadAllowed");
        // Three one-byte flags come before this, so the stream is padded before the next integer.
        t.Align();
        t.Transfer(imageCount, "m_ImageCount");
        t.Transfer(dimension, "m_TextureDimension");
        t.Transfer(settings, "m_TextureSettings");
        t.Transfer(usage, "m_LightmapFormat");
        t.Transfer(colorSpace, "m_ColorSpace");
        uint32_t count = uint32_t(pixels.size());
        // Raw bytes go in two steps, first the count and then the data, and the count must match
        // the buffer handed over next.
        t.TransferTypeless(&count, "image data");
        t.TransferTypelessData(count, pixels.data());
        t.Transfer(stream, "m_StreamData");
    }
};

void ReadOld(OldTexture2D& old, Texture2D& texture)
{
    ReadThroughOldLayout(old, texture);
}
} // namespace

TEST_F(TextureTest, VersionOneMipFlagBecomesTheFullChainAndSizesAreStillChecked)
{
    OldTexture2D old;
    Texture2D* t = MakeTexture2D();
    ReadOld(old, *t);
    EXPECT_FALSE(LogContains("refused"));
    // The flag says only that there are mip levels; their number is worked out from the size: 4,
    // 2, 1.
    EXPECT_EQ(3, t->GetMipCount());
    ASSERT_NE(nullptr, t->GetSharedData());
    // Index 83 is the last of the 84 bytes, so the whole chain has come across.
    EXPECT_EQ(0x42, t->GetSharedData()->GetData()[83]);

    OldTexture2D flat;
    flat.mipMap = false; // one level: 84 bytes no longer match 4x4 RGBA32
    Texture2D* refused = MakeTexture2D();
    ReadOld(flat, *refused);
    EXPECT_TRUE(LogContains("refused"));
    EXPECT_EQ(nullptr, refused->GetSharedData());
}

TEST(StreamingInfoLayout, OffsetSizeThenAlignedPath)
{
    StreamingInfo info;
    // The tree is built from the struct's own transfer code, so the test fails if a field is
    // added, dropped or moved there.
    TypeTree tree;
    BuildTypeTreeForStruct(info, tree, 0);
    TypeTreeCursor offset = tree.Root().FirstChild();
    TypeTreeCursor size = offset.NextSibling();
    TypeTreeCursor path = size.NextSibling();
    EXPECT_STREQ("offset", offset.GetName());
    EXPECT_STREQ("unsigned int", offset.GetTypeName());
    EXPECT_STREQ("unsigned int", size.GetTypeName());
    EXPECT_STREQ("path", path.GetName());
    EXPECT_STREQ("string", path.GetTypeName());
    EXPECT_TRUE(path.GetMetaFlags() & kAlignBytesFlag) << "the stream aligns after the path";
    // Nothing may follow the path: an extra field would shift everything stored behind this
    // struct.
    EXPECT_FALSE(path.NextSibling().IsValid());
}

TEST_F(TextureTest, MasterLimitChangesReloadLiveTexturesOnlyWhenTheValueChanges)
{
    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(64, 64, 1, kTextureInitMipMaps));
    t->UploadTexture(true);
    ASSERT_EQ(64, m_Device.textures[t->GetTextureID()].width);
    // Emptied after the upload, so that an empty log afterwards means no device call at all was
    // made.
    m_Device.log.clear();
    SetMasterTextureLimit(0, true); // unchanged: nothing reloads
    EXPECT_TRUE(m_Device.log.empty());
    SetMasterTextureLimit(1, true);
    // A limit of 1 skips the 64 level, so the reloaded texture starts at 32.
    EXPECT_EQ(32, m_Device.textures[t->GetTextureID()].width);
    // Unload without reload: the texture object stays alive but is no longer on the device.
    ReloadAllTextures(true, false, false);
    EXPECT_FALSE(t->IsUploaded());
}

namespace
{
// The callback takes no argument, so its count is kept at file level and reset by the test.
int s_ReloadedCalls = 0;
void CountReloaded() { ++s_ReloadedCalls; }
} // namespace

// Sprites keep texture-space data: every reload of the live textures tells them, and only then.
TEST_F(TextureTest, TexturesReloadedHookRunsAfterEveryReloadOfTheLiveTextures)
{
    // Keeps the callback that was installed, to hand it back when this part of the test is done.
    const TexturesReloadedCallback previous = GetTexturesReloadedCallback();
    SetTexturesReloadedCallback(&CountReloaded);
    s_ReloadedCalls = 0;
    SetMasterTextureLimit(1, false); // stored, nothing reloaded
    EXPECT_EQ(0, s_ReloadedCalls);
    SetMasterTextureLimit(1, true); // unchanged
    EXPECT_EQ(0, s_ReloadedCalls);
    SetMasterTextureLimit(2, true);
    // One limit change makes one call, whatever the number of textures reloaded.
    EXPECT_EQ(1, s_ReloadedCalls);
    ReloadAllTextures(true, false, false); // unloading only still tells them
    EXPECT_EQ(2, s_ReloadedCalls);
    SetTexturesReloadedCallback(previous);

    // Procedural materials are told with the reload's flags; a limit change reloads them fully.
    static std::vector<std::pair<bool, bool>> procedural;
    // The list is static because a lambda used as a plain function pointer can't capture a local
    // one. It is emptied here since it outlives a single run of the test.
    procedural.clear();
    const ProceduralMaterialsReloadCallback previousProcedural = GetProceduralMaterialsReloadCallback();
    SetProceduralMaterialsReloadCallback([](bool unload, bool reload) { procedural.emplace_back(unload, reload); });
    ReloadAllTextures(true, false, false);
    // The limit still stands at 2 from above, so 0 is a real change and reloads with both flags
    // set. It also puts the global limit back to its starting value.
    SetMasterTextureLimit(0, true);
    SetProceduralMaterialsReloadCallback(previousProcedural);
    EXPECT_EQ(procedural, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
}

void RegisterTexturesModule();

// After a lost context the device's reload puts every texture back through the hook this
// module's start-up installs; its clean-up removes the hook again.
TEST_F(TextureTest, ADeviceReloadUploadsLiveTexturesAgainThroughTheModulesHook)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    // The index of the callback that the registration below adds; the assert after it confirms
    // that exactly one came in.
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterTexturesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    init();

    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(16, 16, 4, 0));
    t->UploadTexture(true);
    const size_t uploadsBefore = m_Device.textures.size();
    // Only the device forgets its textures. The texture object still counts itself as uploaded, so
    // the reload must not skip it on that ground.
    m_Device.textures.clear(); // the context lost what it held
    ReloadDeviceResources(kReloadTextures);
    EXPECT_TRUE(t->IsUploaded());
    // Asserted before the entry is read, because indexing the map would create a missing one.
    ASSERT_EQ(1u, m_Device.textures.count(t->GetTextureID()));
    EXPECT_EQ(16, m_Device.textures[t->GetTextureID()].width);
    EXPECT_GE(uploadsBefore, 1u);

    cleanup();
    // Emptied again, so that a texture found afterwards could only come from a new upload.
    m_Device.textures.clear();
    ReloadDeviceResources(kReloadTextures); // no hook: nothing is uploaded
    EXPECT_EQ(0u, m_Device.textures.count(t->GetTextureID()));
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}

#include <filesystem>
#include <map>
#include <stdlib.h>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Serialization/ObjectReadTarget.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

TEST_F(TextureTest, StoredLayoutCarriesTheMetaFlagsOfItsFields)
{
    Texture2D* t = MakeTexture2D();
    ASSERT_TRUE(t->InitTexture(4, 4, 4, 0));
    TypeTree tree;
    BuildTypeTreeForObject(*t, tree, 0);
    std::map<std::string, uint32_t> flags;
    for (TypeTreeCursor c = tree.Root().FirstChild(); c.IsValid(); c = c.NextSibling())
        flags[c.GetName()] = c.GetMetaFlags();
    const struct
    {
        const char* name;
        uint32_t bits; // of 0x10 and 0x01
    } cases[] = {{"m_Width", 0x10},         {"m_Height", 0x10},       {"m_CompleteImageSize", 0x10}, {"m_TextureFormat", 0x01},
                 {"m_MipCount", 0x10},      {"m_IsReadable", 0x00},   {"m_ReadAllowed", 0x10},       {"m_ImageCount", 0x10},
                 {"m_TextureDimension", 0x01}, {"m_TextureSettings", 0x00}, {"image data", 0x01},    {"m_StreamData", 0x00}};
    for (const auto& c : cases)
    {
        // Presence is checked first, because indexing the map would add a missing field with flags
        // 0, and fields expected to have 0 would then pass.
        ASSERT_TRUE(flags.count(c.name)) << c.name;
        // The mask 0x11 keeps the two bits under test, so other flags on a field don't matter
        // here.
        EXPECT_EQ(c.bits, flags[c.name] & 0x11u) << c.name;
    }
}

// A texture that dropped its CPU copy comes back from its file after an unload; settings a
// script changed after loading survive the re-read. Cube maps go the same way.
TEST_F(TextureTest, NonReadableTexturesUploadAgainFromTheirFile)
{
    // mkdtemp writes the final name over the X characters, so this has to be an array of its own
    // and not a pointer to a literal.
    char pattern[] = "/tmp/zavel-texture-reload-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    CreatePersistentManager();
    for (const int classID : {int(Texture2D::kClassID), int(Cubemap::kClassID)})
    {
        SCOPED_TRACE(classID);
        auto make = [&](const char* name) {
            auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault));
            t->SetName(name);
            m_Created.push_back(t->GetInstanceID());
            // The cast makes a cube map use its own InitTexture(), which sets up six images where
            // the plain texture has one.
            const bool made = classID == Cubemap::kClassID ? static_cast<Cubemap*>(t)->InitTexture(4, 4, 4, 0)
                                                           : t->InitTexture(4, 4, 4, 0);
            EXPECT_TRUE(made);
            return t;
        };
        const int images = classID == Cubemap::kClassID ? 6 : 1;
        Texture2D* source = make("OnDisk");
        Images::ImageRef view;
        // Only the first image is filled with the pattern, which is why the comparison further
        // down stops at 64 bytes.
        ASSERT_TRUE(source->GetWritableImageRef(0, 0, view));
        for (int i = 0; i < 64; ++i)
            view.pixels[i] = uint8_t(i * 5);
        // Stored with the object, so the copy loaded from the file drops its pixels after its
        // upload.
        source->SetIsReadable(false);
        source->SetFilterMode(1);

        const std::string name = "textures" + std::to_string(classID);
        SerializedFileWriter writer;
        TypeTree layout;
        BuildTypeTreeForObject(*source, layout, 0);
        writer.SetTypeTree(classID, layout);
        const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kReadWriteFromSerializedFile);
        // The object gets local id 1, and the same number is used below to find its instance id.
        writer.AddRawObject(1, classID, bytes.data(), bytes.size());
        ASSERT_TRUE(writer.WriteFile(dir + "/" + name));
        // Lets the short name lead to the file in the temporary directory; it has to be known
        // before the object is looked up.
        GetPersistentManager().SetPathRemap(name, dir + "/" + name);
        Object* o = Object::FindOrLoadByInstanceID(GetPersistentManager().GetInstanceIDForPath(name.c_str(), 1));
        ASSERT_NE(nullptr, o);
        m_Created.push_back(o->GetInstanceID());
        auto* t = static_cast<Texture2D*>(o);
        ASSERT_TRUE(t->IsUploaded());
        // The pixels now exist on the device and in the file only, which is the state the rest of
        // this test starts from.
        EXPECT_EQ(nullptr, t->GetSharedData());

        t->UnloadFromGfxDevice(false);
        EXPECT_EQ(0u, m_Device.textures.count(t->GetTextureID()));
        // The file says 1. Changing the mode while the texture is unloaded shows whether the
        // second read overwrites it.
        t->SetFilterMode(2);
        // There is no store to upload from, so this call has to read the file again; the store it
        // needs for that is gone again afterwards.
        t->UploadToGfxDevice();
        ASSERT_EQ(1u, m_Device.textures.count(t->GetTextureID()));
        const std::vector<uint8_t>& uploaded = m_Device.textures[t->GetTextureID()].data;
        // 64 bytes for a plain texture, and 6 * 64 = 384 for a cube map.
        ASSERT_EQ(size_t(64 * images), uploaded.size());
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(uint8_t(i * 5), uploaded[i]) << i;
        EXPECT_EQ(2, t->GetSettings().m_FilterMode);
        EXPECT_EQ(nullptr, t->GetSharedData());

        // A texture made in code has no file to come back from: it stays unloaded.
        Texture2D* made = make("Made");
        // Its first upload drops the store. After the unload there is neither a store nor a file,
        // so the second upload leaves the texture as it was, without a crash.
        made->SetIsReadable(false);
        made->UploadToGfxDevice();
        ASSERT_TRUE(made->IsUploaded());
        made->UnloadFromGfxDevice(false);
        made->UploadToGfxDevice();
        EXPECT_FALSE(made->IsUploaded());
    }

    // Objects loaded from the file are destroyed before the persistent manager goes. An id may no
    // longer have a live object, so each is looked up first.
    for (int id : m_Created)
        if (Object* live = Object::FindLiveObjectLocked(id))
        {
            live->CleanupBeforeDelete();
            Object::DestroyAndFree(live);
        }
    // Leaves no ids of destroyed objects in the list for later clean-up.
    m_Created.clear();
    CleanupPersistentManager();
    std::filesystem::remove_all(dir);
}
