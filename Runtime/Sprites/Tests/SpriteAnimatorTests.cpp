// A sprite renderer animated by an animator: the animated material values are drawn over the
// sprite's texture while the animator is active, and released with its deactivation.
#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Graphics/RendererAnimationBindings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Sprites/Tests/SpriteTestSupport.h"

void RegisterRenderServicesModule();

namespace
{
// Joins two helpers: SpriteTest makes the textures, sprites and renderers, and
// AnimatorSceneBuilder makes the animator, controller and clip.
class SpriteAnimatorTest : public SpriteTest, public AnimatorSceneBuilder
{
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        // The registry may already exist when this runs, and nothing here tears it down, so it is
        // created only when absent.
        if (!FastPropertyName::RegistryExists())
            FastPropertyName::InitRegistry();
    }
    void TearDown() override
    {
        SpriteTest::TearDown();
        ReleaseBlocks();
    }
    // Gives default values to each object made here and tracks it with the sprite fixture.
    Object* MakeObject(int classID) override
    {
        Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        o->SetDefaultValues();
        Track(o);
        return o;
    }
};

TEST_F(SpriteAnimatorTest, AnAnimatedTintIsDrawnWhileActiveAndReleasedOnDeactivationKeepingTheTexture)
{
    // The render services' start-up, as the engine runs it.
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    // Copied before init() runs and put back at the end, so a change the start-up makes to this
    // slot does not outlast the test.
    const PlayerLoopCallbacks::Slot windZones = GetPlayerLoopCallbacks().slots[kLoopWindZones];
    // The count before registration is also the index of the entry about to be appended, which is
    // how init is found below; second and cleanup are taken as the last entries of their lists.
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterRenderServicesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    init();
    RendererMaterialAnimationBinding material;
    AnimationBindingCache* cache = AnimationBindingCache::Get();
    ASSERT_NE(nullptr, cache);
    // The cache is given the address of a local, so the null registration near the end must come
    // before this function returns.
    cache->RegisterCustomBinding(Renderer::kClassID, kRendererMaterialPropertyBinding, &material);

    Texture2D* texture = MakeTexture(32, 32);
    SpriteRenderer* r = MakeRenderer(MakeSprite(texture, Rectf(0, 0, 32, 32), Vector2f(0.5f, 0.5f)));
    const FastPropertyName tint = ShaderPropertyID("_Tint");
    // Gives -1 both when the renderer has no property sheet and when the sheet has no _MainTex.
    auto drawnTexture = [&] {
        const Shaders::TexEnv* t = r->GetCustomProperties() ? r->GetCustomProperties()->GetTexEnv(ShaderPropertyID("_MainTex")) : nullptr;
        return t ? t->textureID : -1;
    };
    // -1 means _Tint is absent, which cannot be confused with an animated value because the curve
    // stays within 0 to 1.
    auto drawnRed = [&] {
        const int pos = r->GetCustomProperties() ? r->GetCustomProperties()->FindPosition(Shaders::kShaderPropVector, tint) : -1;
        return pos >= 0 ? r->GetCustomProperties()->GetVectorAt(pos).x : -1.0f;
    };

    GenericBinding red;
    // The ".r" suffix picks the red channel, which drawnRed reads back as the vector's x.
    ASSERT_TRUE(ParseRendererMaterialPropertyPath("material._Tint.r", false, red.attribute));
    red.classID = Renderer::kClassID;
    red.customType = kRendererMaterialPropertyBinding;
    Animator* animator = AddAnimator(&r->GetGameObject(), MakeOneStateController(MakeFloatCurveClip("Pulse", red, 0.0f, 1.0f)));
    ASSERT_TRUE(animator->IsReady());
    ASSERT_EQ(1u, animator->GetPropertyRenderers().size());

    // Half a second into a curve from 0 to 1 should draw 0.5.
    animator->Update(0.5f);
    EXPECT_NEAR(0.5f, drawnRed(), 1e-4f);
    EXPECT_EQ(texture->GetTextureID(), drawnTexture());

    r->GetGameObject().SetActive(false);
    EXPECT_EQ(nullptr, r->GetAnimatedPropertyBlock());
    EXPECT_EQ(-1.0f, drawnRed()) << "the animated tint is no longer drawn";
    EXPECT_EQ(texture->GetTextureID(), drawnTexture()) << "the sprite's texture is";

    r->GetGameObject().SetActive(true);
    animator->Update(0.25f);
    // Above zero rules out both the absent marker, -1, and the curve's start value, 0, without
    // fixing whether playback resumes or restarts.
    EXPECT_GT(drawnRed(), 0.0f);
    EXPECT_EQ(texture->GetTextureID(), drawnTexture());

    cache->RegisterCustomBinding(Renderer::kClassID, kRendererMaterialPropertyBinding, nullptr);
    cleanup();
    // Takes the three entries out again, so the callback lists no longer hold this registration.
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
    GetPlayerLoopCallbacks().slots[kLoopWindZones] = windZones;
}
} // namespace
