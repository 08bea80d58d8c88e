// The managed sprite calls, on objects the engine made.
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Sprites/SpriteRenderer.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"


using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
// Before any test of the binary: sprites are engine objects made from textures. The texture and
// renderer classes are queued by the rendering tests' environment in this binary (a class
// queued twice is an error).
struct SpriteClasses : ::testing::Environment
{
    void SetUp() override
    {
        // The registry is initialised before anything is queued on it.
        ClassRegistry::StaticInitialize();
        QueueSpritesClassRegistrations();
        ClassRegistry::QueueRegistration(SpriteRenderer::kClassID, &SpriteRenderer::RegisterClass, &SpriteRenderer::InitializeClass, nullptr,
                                         &SpriteRenderer::CleanupClass);
    }
};
// Added during static initialisation so that its SetUp runs ahead of the first test. GoogleTest
// owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const s_SpriteClasses = ::testing::AddGlobalTestEnvironment(new SpriteClasses);

class SpriteFixture : public CoreApiFixture
{
protected:
    // Puts the component on a new game object of its own, so components made by separate calls
    // never share an object.
    template<class T>
    Ref<T> Make(const char* name)
    {
        return ZE::GameObject::Create(Str(name))->AddComponent<T>();
    }
};

class SpriteApiTests : public SpriteFixture
{
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        SetGfxDevice(&Device());
    }
    void TearDown() override
    {
        // The device stays current while the base fixture tears down, and is cleared afterwards.
        SpriteFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    // Lives as long as the process: objects the collector frees later may still release on it.
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // Turns the outcome of a call into text: empty when nothing was thrown, otherwise a prefix for
    // the kind of exception followed by its message. The call is a plain function pointer, so the
    // lambdas passed in cannot capture, and the texture reaches them as an argument. Exceptions
    // that are not managed ones pass through to the test framework.
    static std::string ThrownBy(void (*call)(Ref<ZE::Texture2D>), Ref<ZE::Texture2D> texture)
    {
        try
        {
            call(texture);
        }
        catch (const Vantix::ManagedException& e)
        {
            // The null case is tested first because ArgumentNullException derives from
            // ArgumentException; in the other order it would be reported as "argument: ".
            return (e.Is<System::ArgumentNullException>() ? "null: " : e.Is<System::ArgumentException>() ? "argument: " : "other: ") +
                   e.Message();
        }
        return "";
    }
};

TEST_F(SpriteApiTests, ASpriteIsAnEngineObjectOverItsTexturesRectangle)
{
    Ref<ZE::Texture2D> texture = ZE::Texture2D::Create(64, 32);
    // The rectangle is in texture pixels and the pivot is a fraction of it. With 16 pixels per
    // unit, the 32 x 16 pixel rectangle measures 2 x 1 units.
    Ref<ZE::Sprite> sprite = ZE::Sprite::Create(texture, ZE::Rect(8, 4, 32, 16), ZE::Vector2(0.25f, 0.5f), 16.0f);
    ASSERT_TRUE(ZE::Object::OperatorBool(sprite));
    EXPECT_EQ(sprite->get_texture().Get(), texture.Get());
    EXPECT_EQ(sprite->get_rect().m_XMin, 8.0f);
    EXPECT_EQ(sprite->get_rect().m_Height, 16.0f);
    EXPECT_EQ(sprite->get_pixelsPerUnit(), 16.0f);
    // 0.25 of the width 32 is 8, and 0.5 of the height 16 is also 8. The rectangle's own offset
    // (8, 4) is not added.
    EXPECT_EQ(sprite->get_pivot().x, 8.0f); // pixels from the rect's left edge
    EXPECT_EQ(sprite->get_pivot().y, 8.0f);
    EXPECT_EQ(sprite->get_textureRect().m_Width, 32.0f);
    // The bounds in units: 2 x 1 around the pivot.
    EXPECT_FLOAT_EQ(sprite->get_bounds().m_Center.x, 0.5f);
    EXPECT_FLOAT_EQ(sprite->get_bounds().m_Extents.x, 1.0f);
    const ZE::Vector4 outer = ZE::Sprites::DataUtility::GetOuterUV(sprite);
    // The outer coordinates are fractions of the whole texture: x is the left edge, 8 / 64, and w
    // is the top edge, (4 + 16) / 32.
    EXPECT_FLOAT_EQ(outer.x, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(outer.w, 20.0f / 32.0f);

    // The native object behind the wrapper is the engine's sprite.
    Object* native = Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(sprite.Get()));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetDynamicClassID(), Sprite::kClassID);
    // Asking for the native object's wrapper gives back the same managed object, not a second one.
    EXPECT_EQ(Wrapper<ZE::Sprite>(native).Get(), sprite.Get());
    ZE::Object::DestroyImmediate(sprite);
    // The managed reference is still held after the destroy, so the engine's own truth test is
    // used here instead of a comparison with null.
    EXPECT_FALSE(ZE::Object::OperatorBool(sprite));

    // The short form: 100 pixels per unit, no extrusion, a tight mesh, no border.
    Ref<ZE::Sprite> plain = ZE::Sprite::Create(texture, ZE::Rect(0, 0, 16, 16), ZE::Vector2(0.5f, 0.5f));
    EXPECT_EQ(plain->get_pixelsPerUnit(), 100.0f);
    EXPECT_EQ(plain->get_border().x + plain->get_border().y + plain->get_border().z + plain->get_border().w, 0.0f);
    auto* plainNative = static_cast<Sprite*>(Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(plain.Get())));
    EXPECT_NE(plainNative->GetRenderData().settingsRaw & kSpriteMeshTight, 0u);
}

TEST_F(SpriteApiTests, CreatingASpriteFromNoTextureGivesNoneAndARectangleOutsideItRaises)
{
    Ref<ZE::Texture2D> texture = ZE::Texture2D::Create(16, 8);
    // No texture, or a destroyed one: no sprite and no exception.
    EXPECT_EQ(ThrownBy([](Ref<ZE::Texture2D>) { EXPECT_EQ(ZE::Sprite::Create(nullptr, ZE::Rect(0, 0, 1, 1), ZE::Vector2()).Get(), nullptr); }, texture), "");
    Ref<ZE::Texture2D> gone = ZE::Texture2D::Create(4, 4);
    ZE::Object::DestroyImmediate(gone);
    EXPECT_EQ(ThrownBy([](Ref<ZE::Texture2D> t) { EXPECT_FALSE(ZE::Object::OperatorBool(ZE::Sprite::Create(t, ZE::Rect(0, 0, 1, 1), ZE::Vector2()))); }, gone), "");
    // One pixel too wide: 8 + 9 = 17 in a texture 16 wide. The message carries the rectangle and
    // the texture size.
    EXPECT_EQ(ThrownBy([](Ref<ZE::Texture2D> t) { ZE::Sprite::Create(t, ZE::Rect(8, 0, 9, 8), ZE::Vector2()); }, texture),
              "argument: Could not create sprite (8.000000, 0.000000, 9.000000, 8.000000) from a 16x8 texture.");
    // One pixel too high: 1 + 8 = 9 in a texture 8 high. Searching back from position 0 makes this
    // a prefix check, so the rest of the message is left open.
    EXPECT_EQ(ThrownBy([](Ref<ZE::Texture2D> t) { ZE::Sprite::Create(t, ZE::Rect(0, 1, 16, 8), ZE::Vector2()); }, texture).rfind("argument: ", 0),
              0u);
    // A rectangle that ends exactly on the texture's edges is accepted.
    EXPECT_EQ(ThrownBy([](Ref<ZE::Texture2D> t) { ZE::Sprite::Create(t, ZE::Rect(0, 0, 16, 8), ZE::Vector2()); }, texture), "");
}

TEST_F(SpriteApiTests, ASpriteRendererShowsTheSpriteItWasGiven)
{
    Ref<ZE::Texture2D> texture = ZE::Texture2D::Create(8, 8);
    Ref<ZE::Sprite> sprite = ZE::Sprite::Create(texture, ZE::Rect(0, 0, 8, 8), ZE::Vector2(0.5f, 0.5f));
    Ref<ZE::SpriteRenderer> renderer = Make<ZE::SpriteRenderer>("renderer");
    ASSERT_TRUE(ZE::Object::OperatorBool(renderer));
    EXPECT_EQ(renderer->get_sprite().Get(), nullptr);
    renderer->set_sprite(sprite);
    EXPECT_EQ(renderer->get_sprite().Get(), sprite.Get());
    auto* native = static_cast<SpriteRenderer*>(Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(renderer.Get())));
    ASSERT_NE(native, nullptr);
    // Compares native pointers, so the setter is shown to reach the engine's renderer and not just
    // the managed side.
    EXPECT_EQ(native->GetSprite(), Scripting::GetCachedPtrFromWrapper(reinterpret_cast<RtObject*>(sprite.Get())));
    renderer->set_color(ZE::Color(1, 0.5f, 0, 1));
    EXPECT_EQ(renderer->get_color().g, 0.5f);
    renderer->set_flipX(true);
    EXPECT_TRUE(renderer->get_flipX());
    renderer->set_sprite(nullptr);
    EXPECT_EQ(renderer->get_sprite().Get(), nullptr);

    // A destroyed sprite reads as null where it was shown.
    renderer->set_sprite(sprite);
    ZE::Object::DestroyImmediate(sprite);
    // The truth test accepts either a null reference or a wrapper whose native object is gone.
    EXPECT_FALSE(ZE::Object::OperatorBool(renderer->get_sprite()));
}
} // namespace
