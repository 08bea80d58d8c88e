// The texture internal calls as managed code reaches them: by name, with an engine-object
// wrapper as self (instance id then native pointer), colours by address; textures that are
// not readable refuse pixel calls, and a null self raises.
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/RenderTexture.h"

void RegisterTexturesInternalCalls();

namespace
{
// An engine-object wrapper of the layout the calls read: instance id at 16, native pointer at 24.
struct Wrapper
{
    alignas(16) unsigned char bytes[32] = {};
    explicit Wrapper(Object* o = nullptr)
    {
        const int32_t id = o ? o->GetInstanceID() : 0;
        std::memcpy(bytes + 16, &id, sizeof(id));
        std::memcpy(bytes + 24, &o, sizeof(o));
    }
    RtObject* Get() { return reinterpret_cast<RtObject*>(bytes); }
};

template<class Fn> Fn Call(const char* name)
{
    const void* fn = rt_lookup_internal_call(name);
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(fn));
}

class TextureInternalCallTest : public TextureTest
{
protected:
    void SetUp() override
    {
        static bool s_Core = false;
        if (!s_Core)
        {
            Vantix::InitializeCore();
            s_Core = true;
        }
        Vantix::AttachCurrentThread();
        TextureTest::SetUp();
        Vantix::ResetInternalCalls();
        RegisterTexturesInternalCalls();
    }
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

    t->SetIsReadable(false);
    const ColorRGBAf blue(0, 0, 1, 1);
    setPixel(self.Get(), 2, 1, &blue);
    EXPECT_TRUE(LogContains("Texture 'Scripted' is not readable, the texture memory can not be accessed from scripts."));
    t->SetIsReadable(true);
    bilinear(self.Get(), 2.0f / 4, 1.0f / 2, &got); // texel (2, 1) exactly
    EXPECT_FLOAT_EQ(1.0f, got.r) << "the refused write changed nothing";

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
    for (const Case& c : {Case{0, 0}, Case{16, 1}, Case{24, 2}, Case{32, 2}})
    {
        setDepth(self.Get(), c.bits);
        EXPECT_EQ(c.format, rt->GetDepthFormat()) << c.bits;
    }
}
