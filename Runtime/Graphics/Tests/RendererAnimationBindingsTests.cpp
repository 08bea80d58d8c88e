/*
 * Exercises the way animation curves reach a renderer's material slots and material properties. A
 * curve path is parsed into an attribute, the attribute is resolved, and reads or writes through
 * it then act on a renderer made by the fixture. Written values gather in an animated block on
 * that renderer and are merged over its own sheet to give the sheet that is drawn, so a shared
 * material keeps its values. The fixture registers the renderer class and installs an emission
 * hook that records into file-level variables. The last test runs the start-up and clean-up
 * callbacks that give animators a way to release the block.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include "Runtime/Animation/Animator.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererAnimationBindings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

void RegisterRenderServicesModule();

namespace
{
// The smallest concrete renderer: it draws nothing and adds no stored fields, so what the tests
// see comes from the Renderer base.
class PlainRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(PlainRenderer, Renderer, 252)
public:
    explicit PlainRenderer(MemLabelId label) : Renderer(label, kRendererMesh) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    void DrawSubMesh(int, const RendererDrawContext&) override {}
};
ZAVEL_IMPLEMENT_CLASS(PlainRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(PlainRenderer)

int s_EmissionCalls = 0;
float s_EmissionBlue = 0;
// Keeps a running count and the last blue value, so a test can tell both how often the hook ran
// and what it was given.
void RecordEmission(Renderer&, float, float, float b, float) { ++s_EmissionCalls; s_EmissionBlue = b; }

TEST(RendererAnimationPaths, SlotAndPropertyPathsBindOnlyInTheirForms)
{
    uint32_t a = 0;
    // The bool separates the two kinds of path: slot paths bind with true and fail with false,
    // while the property paths below do the reverse.
    EXPECT_TRUE(ParseRendererMaterialSlotPath("m_Materials.Array.data[2]", true, a));
    EXPECT_EQ(2u, a);
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Materials.Array.data[2]", false, a));
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Materials.Array.data[-1]", true, a));
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Materials.Array.data[2", true, a));
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Other.Array.data[2]", true, a));

    if (!FastPropertyName::RegistryExists())
        FastPropertyName::InitRegistry();
    // The low 28 bits of the attribute hold the name hash, which leaves the top four bits for the
    // component.
    const uint32_t hash = FastPropertyName::NameHash("_EmissionColor") & 0x0FFFFFFFu;
    struct Case { const char* path; bool binds; uint32_t flags; };
    // Bits 28 and 29 give the component index, bit 30 marks the r/g/b/a spelling and bit 31 a path
    // without a component. So ".a" is 0x30000000 for index 3 plus 0x40000000, giving 0x70000000,
    // while ".z" is index 2 alone, 0x20000000.
    const Case cases[] = {
        {"material._EmissionColor.a", true, 0x70000000u}, {"material._EmissionColor.r", true, 0x40000000u},
        {"material._EmissionColor.z", true, 0x20000000u}, {"material._EmissionColor.x", true, 0},
        {"material._EmissionColor", true, 0x80000000u},   {"material._EmissionColor.q", false, 0},
        {"material._EmissionColor.rg", false, 0},         {"renderer._EmissionColor", false, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.binds, ParseRendererMaterialPropertyPath(c.path, false, a)) << c.path;
        // The attribute is compared only for paths that bind; after a refusal its content is not
        // relied on.
        if (c.binds)
        {
            EXPECT_EQ(hash | c.flags, a) << c.path;
        }
        EXPECT_FALSE(ParseRendererMaterialPropertyPath(c.path, true, a)) << c.path;
    }
}

class RendererAnimationTest : public RenderServicesTest
{
protected:
    void SetUp() override
    {
        RenderServicesTest::SetUp();
        Thread::RecordMainThreadID();
        // Registered classes outlive a single test, so the lookup keeps later tests from
        // registering the same ID again. The Renderer base is queued before the derived class when
        // it is absent too.
        if (ClassRegistry::FindClass(PlainRenderer::kClassID) == nullptr)
        {
            if (ClassRegistry::FindClass(Renderer::kClassID) == nullptr)
                QueueRendererClassRegistrations();
            // Queued, so that the derivation table knows it for a renderer.
            ClassRegistry::QueueRegistration(PlainRenderer::kClassID, &PlainRenderer::RegisterClass, nullptr, nullptr, nullptr);
            ClassRegistry::RegisterAllQueued();
        }
        // The counter is shared by the tests in this file and has to start from zero for each one.
        s_EmissionCalls = 0;
        SetRendererEmissionHook(&RecordEmission);
    }
    void TearDown() override
    {
        SetRendererEmissionHook(nullptr);
        RenderServicesTest::TearDown();
    }
    // Gives the renderer two slots and puts the material in slot 1, leaving slot 0 empty, so
    // property reads have to get past an empty slot to find the material. The count is set first
    // because slot 1 must exist before it is filled. A null material leaves both slots empty.
    PlainRenderer* MakeRenderer(Material* m)
    {
        auto* r = static_cast<PlainRenderer*>(ClassRegistry::CreateObject(PlainRenderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(r->GetInstanceID());
        r->SetMaterialCount(2);
        r->SetMaterial(m ? m->GetInstanceID() : 0, 1);
        return r;
    }
    // The shader's defaults are the numbers the tests read back: green of _EmissionColor is 0.2
    // and _Glow is 2. Names such as _Tint, _Own and _Missing are left out of it, so values for
    // those can't come from the material.
    Material* MakeMaterial()
    {
        auto* shader = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(shader->GetInstanceID());
        shader->SetScript("Shader \"Test/Emissive\" { Properties { _EmissionColor (\"E\", Color) = (0.1, 0.2, 0.3, 0.4) _Glow (\"G\", Float) = 2 }"
                          " SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }", false);
        auto* m = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(m->GetInstanceID());
        m->SetShader(shader);
        return m;
    }
    // Turns a path into the resolved attribute that the float getter and setter take. Both steps
    // are needed: parsing yields a name hash with component bits, and resolving converts that for
    // use on a renderer.
    static uint32_t Bound(const char* path)
    {
        uint32_t a = 0;
        EXPECT_TRUE(ParseRendererMaterialPropertyPath(path, false, a)) << path;
        return ResolveMaterialPropertyAttribute(a);
    }
};

TEST_F(RendererAnimationTest, ReadsFallBackToTheMaterialsAndWritesStayOnTheRenderer)
{
    Material* material = MakeMaterial();
    PlainRenderer* a = MakeRenderer(material);
    PlainRenderer* b = MakeRenderer(material);
    EXPECT_FLOAT_EQ(0.2f, GetRendererMaterialFloat(*a, Bound("material._EmissionColor.g")));
    EXPECT_FLOAT_EQ(2.0f, GetRendererMaterialFloat(*a, Bound("material._Glow")));
    // A property that neither the renderer nor its materials have reads as zero.
    EXPECT_EQ(0.0f, GetRendererMaterialFloat(*a, Bound("material._Missing.x")));
    // Reading must not create a property sheet; the first write below does.
    EXPECT_EQ(nullptr, a->GetCustomProperties());

    SetRendererMaterialFloat(*a, Bound("material._EmissionColor.g"), 0.9f);
    ASSERT_NE(nullptr, a->GetCustomProperties());
    EXPECT_FLOAT_EQ(0.9f, GetRendererMaterialFloat(*a, Bound("material._EmissionColor.g")));
    // The second renderer shares the material, so an unchanged 0.2 here shows that the write went
    // to the first renderer and not to the material.
    EXPECT_FLOAT_EQ(0.2f, GetRendererMaterialFloat(*b, Bound("material._EmissionColor.g")));
    EXPECT_FLOAT_EQ(0.2f, material->GetColor(ShaderPropertyID("_EmissionColor")).y);
}

TEST_F(RendererAnimationTest, EmissionReachesGlobalIlluminationAfterTheBlueComponent)
{
    PlainRenderer* r = MakeRenderer(MakeMaterial());
    // The components are written one at a time, as four separate curves would do.
    for (const char* c : {"r", "g", "b", "a"})
        SetRendererMaterialFloat(*r, Bound((std::string("material._EmissionColor.") + c).c_str()), 0.5f);
    EXPECT_EQ(0, s_EmissionCalls);  // no real-time lightmap
    r->SetLightmapIndex(3, 1);
    for (const char* c : {"r", "g", "b", "a"})
        SetRendererMaterialFloat(*r, Bound((std::string("material._EmissionColor.") + c).c_str()), 0.25f);
    // Four writes give one call, made on the blue one. Red, green and alpha don't trigger it, so a
    // colour animated in r, g, b order is reported once.
    EXPECT_EQ(1, s_EmissionCalls);
    EXPECT_EQ(0.25f, s_EmissionBlue);
}

TEST_F(RendererAnimationTest, MaterialSlotCurvesIgnoreSlotsPastTheList)
{
    Material* m = MakeMaterial();
    PlainRenderer* r = MakeRenderer(nullptr);
    RendererAnimationBinding binding;
    CurveTarget target;
    target.object = r;
    // The target pointer carries the slot index as an integer and is not an address to follow.
    target.target = reinterpret_cast<void*>(intptr_t(1));
    binding.SetObjectReferenceValue(target, m->GetInstanceID());
    EXPECT_EQ(m->GetInstanceID(), binding.GetObjectReferenceValue(target));
    // With two slots, 1 is the last valid index and 2 is the first past the end. The write is
    // dropped, the read gives 0 and the list doesn't grow.
    target.target = reinterpret_cast<void*>(intptr_t(2));
    binding.SetObjectReferenceValue(target, m->GetInstanceID());
    EXPECT_EQ(0, binding.GetObjectReferenceValue(target));
    EXPECT_EQ(2, r->GetMaterialCount());
}
} // namespace

namespace
{
// Returns -1 for a null sheet or a missing property. The tests store no negative values, so -1
// can't be mistaken for a stored one.
float SheetFloat(const Shaders::ShaderPropertySheet* sheet, const char* name)
{
    const int pos = sheet ? sheet->FindPosition(Shaders::kShaderPropFloat, ShaderPropertyID(name)) : -1;
    return pos >= 0 ? sheet->GetFloatAt(pos) : -1.0f;
}
Shaders::Vector4f SheetVector(const Shaders::ShaderPropertySheet* sheet, const char* name)
{
    const int pos = sheet ? sheet->FindPosition(Shaders::kShaderPropVector, ShaderPropertyID(name)) : -1;
    return pos >= 0 ? sheet->GetVectorAt(pos) : Shaders::Vector4f{-1, -1, -1, -1};
}

TEST_F(RendererAnimationTest, AnimatedValuesAreDrawnOverTheOwnSheetAndReleasedWithoutIt)
{
    PlainRenderer* r = MakeRenderer(MakeMaterial());
    // The renderer's own values, as a renderer kind sets them.
    Shaders::ShaderPropertySheet& own = r->GetWritablePropertySheet();
    own.SetFloat(ShaderPropertyID("_Own"), false, 5.0f);
    own.SetVector(ShaderPropertyID("_Tint"), Shaders::Vector4f{1.0f, 0.5f, 0.25f, 1.0f}, false);
    // The writes above went straight into the sheet, so the renderer has to be told before the
    // drawn sheet is read.
    r->PropertySheetChanged();
    const Shaders::ShaderPropertySheet* before = r->GetCustomProperties();
    EXPECT_EQ(nullptr, r->GetAnimatedPropertyBlock());

    SetRendererMaterialFloat(*r, Bound("material._Glow"), 3.0f);
    // Only green is animated, but the block stores whole vectors. The other components are taken
    // from the renderer's own {1, 0.5, 0.25, 1}, which gives {1, 0.9, 0.25, 1}.
    SetRendererMaterialFloat(*r, Bound("material._Tint.g"), 0.9f);
    const Shaders::ShaderPropertySheet* drawn = r->GetCustomProperties();
    ASSERT_NE(nullptr, r->GetAnimatedPropertyBlock());
    // The merge goes into a separate sheet, which leaves the own values intact for the release
    // further down.
    EXPECT_NE(before, drawn);
    EXPECT_EQ(5.0f, SheetFloat(drawn, "_Own"));
    EXPECT_EQ(3.0f, SheetFloat(drawn, "_Glow"));
    EXPECT_EQ((Shaders::Vector4f{1.0f, 0.9f, 0.25f, 1.0f}), SheetVector(drawn, "_Tint"));
    EXPECT_EQ(-1.0f, SheetFloat(r->GetAnimatedPropertyBlock(), "_Own")) << "the block holds animated values only";
    EXPECT_FLOAT_EQ(3.0f, GetRendererMaterialFloat(*r, Bound("material._Glow")));

    // A draw still holding the sheet keeps what it saw; the renderer writes a copy.
    Shaders::ShaderPropertySheet* held = r->GetCustomProperties();
    // The extra reference is what makes the sheet shared and forces the next write into a copy.
    held->AddRef();
    const int32_t heldHash = held->GetHash();
    SetRendererMaterialFloat(*r, Bound("material._Glow"), 4.0f);
    EXPECT_NE(held, r->GetCustomProperties());
    EXPECT_EQ(3.0f, SheetFloat(held, "_Glow"));
    EXPECT_EQ(heldHash, held->GetHash());
    held->Release(kMemShader);

    // The own values change under the animated ones: both are drawn, the whole animated vector kept.
    r->GetWritablePropertySheet().SetFloat(ShaderPropertyID("_Own"), false, 6.0f);
    // Without this call the drawn sheet would still hold the old merge with _Own at 5.
    r->PropertySheetChanged();
    EXPECT_EQ(6.0f, SheetFloat(r->GetCustomProperties(), "_Own"));
    EXPECT_EQ(4.0f, SheetFloat(r->GetCustomProperties(), "_Glow"));
    EXPECT_EQ((Shaders::Vector4f{1.0f, 0.9f, 0.25f, 1.0f}), SheetVector(r->GetCustomProperties(), "_Tint"));

    // Released: the own values alone are drawn, and reads fall back to the material.
    r->ReleaseAnimatedPropertyBlock();
    EXPECT_EQ(nullptr, r->GetAnimatedPropertyBlock());
    EXPECT_EQ(6.0f, SheetFloat(r->GetCustomProperties(), "_Own"));
    EXPECT_EQ(-1.0f, SheetFloat(r->GetCustomProperties(), "_Glow"));
    EXPECT_EQ((Shaders::Vector4f{1.0f, 0.5f, 0.25f, 1.0f}), SheetVector(r->GetCustomProperties(), "_Tint"));
    // With the block gone the value comes from the shader default again, 2 instead of the animated
    // 4.
    EXPECT_FLOAT_EQ(2.0f, GetRendererMaterialFloat(*r, Bound("material._Glow")));
    // A second release finds no block and must leave the own values as they are.
    r->ReleaseAnimatedPropertyBlock();
    EXPECT_EQ(6.0f, SheetFloat(r->GetCustomProperties(), "_Own"));

    // A renderer with nothing of its own draws nothing after the release.
    PlainRenderer* bare = MakeRenderer(nullptr);
    SetRendererMaterialFloat(*bare, Bound("material._Glow"), 1.0f);
    ASSERT_NE(nullptr, bare->GetCustomProperties());
    bare->ReleaseAnimatedPropertyBlock();
    EXPECT_EQ(nullptr, bare->GetCustomProperties());
}

// The render services' start-up gives a deactivated animator the way to release its renderers'
// animated values; their clean-up takes it away again.
TEST_F(RendererAnimationTest, RenderServicesLetAnimatorsReleaseTheAnimatedBlocks)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    // The callbacks run below work on process-wide tables, so this slot is saved here and put back
    // at the end.
    const PlayerLoopCallbacks::Slot windZones = GetPlayerLoopCallbacks().slots[kLoopWindZones];
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterRenderServicesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    // Registration appends, so the old count is the index of the new entry. Only the entries added
    // here are called, not the whole lists.
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);
    init();

    const AnimatorPropertyBlockRelease release = GetAnimatorPropertyBlockRelease();
    ASSERT_NE(nullptr, release);
    PlainRenderer* r = MakeRenderer(MakeMaterial());
    SetRendererMaterialFloat(*r, Bound("material._Glow"), 3.0f);
    ASSERT_NE(nullptr, r->GetAnimatedPropertyBlock());
    release(*r);
    EXPECT_EQ(nullptr, r->GetAnimatedPropertyBlock());
    // This renderer has no values of its own, so nothing is left to draw once the block is
    // released.
    EXPECT_EQ(nullptr, r->GetCustomProperties());
    auto* material = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(material->GetInstanceID());
    release(*material); // not a renderer: nothing

    cleanup();
    EXPECT_EQ(nullptr, GetAnimatorPropertyBlockRelease());
    // The registered entries are taken out again so that tests running later find the lists as
    // they were.
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
    GetPlayerLoopCallbacks().slots[kLoopWindZones] = windZones;
}
} // namespace
