// The texture internal calls as managed code reaches them: by name, with an engine-object
// wrapper as self (instance id then native pointer), colours by address; textures that are
// not readable refuse pixel calls, and a null self raises.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <functional>
#include <utility>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "TestSupport/Scripting/InternalCallSupport.h"
#include "Runtime/Textures/ImageDecoders.h"
#include "Runtime/Textures/RenderTexture.h"

void RegisterTexturesInternalCalls();

namespace
{
using InternalCallTest::Call;
using InternalCallTest::Wrapper;

class TextureInternalCallTest : public InternalCallTest::Fixture<TextureTest, &RegisterTexturesInternalCalls>
{
protected:
    // Wrappers the create calls bind: they outlive the objects, which TearDown destroys.
    Wrapper m_Bound[2];
};
} // namespace

TEST_F(TextureInternalCallTest, PixelCallsReachReadableTexturesOnly)
{
    EXPECT_EQ(21u, Vantix::InternalCallCount());
    auto setPixel = Call<void (*)(RtObject*, int32_t, int32_t, const ColorRGBAf*)>("ZavelEngine.Texture2D::INTERNAL_CALL_SetPixel");
    auto bilinear = Call<void (*)(RtObject*, float, float, ColorRGBAf*)>("ZavelEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear");
    auto width = Call<int32_t (*)(RtObject*)>("ZavelEngine.Texture::Internal_GetWidth");

    Texture2D* t = MakeTexture2D("Scripted");
    ASSERT_TRUE(t->InitTexture(4, 2, 4, 0));
    Wrapper self(t);
    EXPECT_EQ(4, width(self.Get()));
    const ColorRGBAf red(1, 0, 0, 1);
    setPixel(self.Get(), 2, 1, &red);
    ColorRGBAf got;
    bilinear(self.Get(), 2.0f / 4, 1.0f / 2, &got); // texel (2, 1) exactly
    EXPECT_FLOAT_EQ(1.0f, got.r);
    EXPECT_FLOAT_EQ(0.0f, got.g);

    // Every pixel call of a texture that is not readable raises the engine's exception.
    auto setPixels = Call<void (*)(RtObject*, int32_t, int32_t, int32_t, int32_t, RtArray*, int32_t)>("ZavelEngine.Texture2D::SetPixels");
    auto getPixels = Call<RtArray* (*)(RtObject*, int32_t, int32_t, int32_t, int32_t, int32_t)>("ZavelEngine.Texture2D::GetPixels");
    auto setAll = Call<void (*)(RtObject*, RtArray*, int32_t)>("ZavelEngine.Texture2D::SetAllPixels32");
    auto getPixels32 = Call<RtArray* (*)(RtObject*, int32_t)>("ZavelEngine.Texture2D::GetPixels32");
    auto apply = Call<void (*)(RtObject*, int32_t, int32_t)>("ZavelEngine.Texture2D::Apply");
    const ColorRGBAf blue(0, 0, 1, 1);
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"SetPixel", [&] { setPixel(self.Get(), 2, 1, &blue); }},
        {"GetPixelBilinear", [&] { bilinear(self.Get(), 0.5f, 0.5f, &got); }},
        {"SetPixels", [&] { setPixels(self.Get(), 0, 0, 4, 2, nullptr, 0); }}, // refused before the array is read
        {"GetPixels", [&] { getPixels(self.Get(), 0, 0, 4, 2, 0); }},
        {"SetAllPixels32", [&] { setAll(self.Get(), nullptr, 0); }},
        {"GetPixels32", [&] { getPixels32(self.Get(), 0); }},
        {"Apply", [&] { apply(self.Get(), 0, 0); }},
    };
    t->SetIsReadable(false);
    for (const auto& [name, call] : calls)
    {
        std::string message = "no exception";
        try
        {
            call();
        }
        catch (const Vantix::ManagedException& e)
        {
            message = e.Message();
        }
        EXPECT_EQ("Texture 'Scripted' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
                  "readable in the Texture Import Settings.",
                  message)
            << name;
    }
    t->SetIsReadable(true);
    bilinear(self.Get(), 2.0f / 4, 1.0f / 2, &got); // texel (2, 1) exactly
    EXPECT_FLOAT_EQ(1.0f, got.r) << "the refused writes changed nothing";

    EXPECT_THROW(setPixel(nullptr, 0, 0, &red), Vantix::ManagedException);
    EXPECT_THROW(width(Wrapper().Get()), Vantix::ManagedException);
}

// Whole-level pixel calls name the valid mip range and touch nothing outside it.
TEST_F(TextureInternalCallTest, WholeLevelPixelCallsRefuseMipLevelsTheTextureLacks)
{
    auto getPixels32 = Call<RtArray* (*)(RtObject*, int32_t)>("ZavelEngine.Texture2D::GetPixels32");
    auto setAllPixels32 = Call<void (*)(RtObject*, RtArray*, int32_t)>("ZavelEngine.Texture2D::SetAllPixels32");
    Texture2D* t = MakeTexture2D("Levels");
    ASSERT_TRUE(t->InitTexture(4, 2, 4, 0));
    Wrapper self(t);
    const int mips = t->GetMipCount();
    for (const int level : {-1, mips})
    {
        EXPECT_EQ(getPixels32(self.Get(), level), nullptr) << level;
        EXPECT_TRUE(LogContains("GetPixels32 failed: invalid miplevel, must be between 0 and " + std::to_string(mips))) << level;
        setAllPixels32(self.Get(), nullptr, level);
        EXPECT_TRUE(LogContains("SetPixels32 failed: invalid miplevel, must be between 0 and " + std::to_string(mips))) << level;
    }
}

TEST_F(TextureInternalCallTest, RenderTextureSettingsGoThroughTheirSetters)
{
    auto setWidth = Call<void (*)(RtObject*, int32_t)>("ZavelEngine.RenderTexture::Internal_SetWidth");
    auto getWidth = Call<int32_t (*)(RtObject*)>("ZavelEngine.RenderTexture::Internal_GetWidth");
    auto setDepth = Call<void (*)(RtObject*, int32_t)>("ZavelEngine.RenderTexture::set_depth");
    auto* rt = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(rt->GetInstanceID());
    Wrapper self(rt);
    setWidth(self.Get(), 64);
    EXPECT_EQ(64, getWidth(self.Get()));
    struct Case { int bits, format; };
    for (const Case& c : {Case{0, 0}, Case{-8, 0}, Case{1, 1}, Case{16, 1}, Case{24, 2}, Case{32, 2}})
    {
        setDepth(self.Get(), c.bits);
        EXPECT_EQ(c.format, rt->GetDepthFormat()) << c.bits;
    }
}

// A texture made from script is set up as one made from code: bound to its wrapper, its pixels
// on the device at once and, for a render target, known to the device-reset release.
TEST_F(TextureInternalCallTest, ScriptMadeTexturesAreActivatedAsMadeFromCode)
{
    using Create2D = void (*)(RtObject*, int32_t, int32_t, int32_t, int32_t, int32_t, intptr_t);
    auto create2D = Call<Create2D>("ZavelEngine.Texture2D::Internal_Create");
    create2D(m_Bound[0].Get(), 8, 4, 4, 0, 0, 0);
    auto* t = dynamic_cast<Texture2D*>(Scripting::GetCachedPtrFromWrapper(m_Bound[0].Get()));
    ASSERT_NE(t, nullptr);
    m_Created.push_back(t->GetInstanceID());
    EXPECT_EQ(t->GetInstanceID(), Scripting::GetInstanceIDFromWrapper(m_Bound[0].Get()));
    EXPECT_EQ(8, t->GetDataWidth());
    EXPECT_EQ(1, t->GetColorSpace()) << "not linear: sampled as sRGB";
    EXPECT_TRUE(t->IsUploaded()) << "uploaded without waiting for Apply";

    const size_t live = Object::GetLiveObjectCount();
    Wrapper refused;
    EXPECT_THROW(create2D(refused.Get(), 8, 4, 9999, 0, 0, 0), Vantix::ManagedException);
    EXPECT_TRUE(LogContains("TextureFormat is invalid!"));
    EXPECT_EQ(live, Object::GetLiveObjectCount()) << "a refused texture leaves no object";
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(refused.Get()), nullptr);

    GraphicsCapabilities& caps = GetGraphicsCaps();
    caps.supportsRenderTextures = true;
    caps.maxRenderTextureSize = 1024;
    caps.npotRenderTextureSupport = 1;
    for (bool& b : caps.supportsRenderTextureFormat)
        b = true;
    auto createRT = Call<void (*)(RtObject*)>("ZavelEngine.RenderTexture::Internal_CreateRenderTexture");
    createRT(m_Bound[1].Get());
    auto* rt = dynamic_cast<RenderTexture*>(Scripting::GetCachedPtrFromWrapper(m_Bound[1].Get()));
    ASSERT_NE(rt, nullptr);
    m_Created.push_back(rt->GetInstanceID());
    m_Device.log.clear();
    ASSERT_TRUE(rt->Create());
    EXPECT_EQ(2, std::count(m_Device.log.begin(), m_Device.log.end(), std::string("SetRenderSurfaceHint")));
    RenderTexture::ReleaseAll();
    EXPECT_FALSE(rt->IsCreated()) << "a device reset releases script-made targets too";
}

// A script's LoadImage puts the picture on the device without an Apply, and so does a load that
// fell back to the placeholder.
TEST_F(TextureInternalCallTest, LoadImageUploadsThePictureOrThePlaceholder)
{
    using LoadImage = int32_t (*)(RtObject*, RtArray*, int32_t);
    auto loadImage = Call<LoadImage>("ZavelEngine.Texture2D::LoadImage");
    uint8_t rgb[3 * 2 * 2] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    Images::ImageRef image;
    image.format = 3;
    image.width = 2;
    image.height = 2;
    image.rowBytes = 6;
    image.pixels = rgb;
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeImageToPNG(image, png));
    struct Case { std::vector<uint8_t> bytes; bool loaded; int width; } cases[] = {{png, true, 2}, {{1, 2, 3}, false, 8}};
    for (const Case& c : cases)
    {
        Texture2D* t = MakeTexture2D();
        t->SetIsReadable(false); // decoding needs no readable texture
        ASSERT_FALSE(t->IsUploaded());
        auto bytes = System::Array<uint8_t>::New(int64_t(c.bytes.size()));
        std::memcpy(bytes->Data(), c.bytes.data(), c.bytes.size());
        Wrapper self(t);
        EXPECT_EQ(c.loaded, loadImage(self.Get(), reinterpret_cast<RtArray*>(bytes.Get()), 0) != 0) << c.width;
        EXPECT_EQ(c.width, t->GetDataWidth());
        EXPECT_TRUE(t->IsUploaded()) << c.width;
    }
}
