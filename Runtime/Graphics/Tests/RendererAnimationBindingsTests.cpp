#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererAnimationBindings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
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
void RecordEmission(Renderer&, float, float, float b, float) { ++s_EmissionCalls; s_EmissionBlue = b; }

TEST(RendererAnimationPaths, SlotAndPropertyPathsBindOnlyInTheirForms)
{
    uint32_t a = 0;
    EXPECT_TRUE(ParseRendererMaterialSlotPath("m_Materials.Array.data[2]", true, a));
    EXPECT_EQ(2u, a);
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Materials.Array.data[2]", false, a));
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Materials.Array.data[-1]", true, a));
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Materials.Array.data[2", true, a));
    EXPECT_FALSE(ParseRendererMaterialSlotPath("m_Other.Array.data[2]", true, a));

    if (!FastPropertyName::RegistryExists())
        FastPropertyName::InitRegistry();
    const uint32_t hash = FastPropertyName::NameHash("_EmissionColor") & 0x0FFFFFFFu;
    struct Case { const char* path; bool binds; uint32_t flags; };
    const Case cases[] = {
        {"material._EmissionColor.a", true, 0x70000000u}, {"material._EmissionColor.r", true, 0x40000000u},
        {"material._EmissionColor.z", true, 0x20000000u}, {"material._EmissionColor.x", true, 0},
        {"material._EmissionColor", true, 0x80000000u},   {"material._EmissionColor.q", false, 0},
        {"material._EmissionColor.rg", false, 0},         {"renderer._EmissionColor", false, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.binds, ParseRendererMaterialPropertyPath(c.path, false, a)) << c.path;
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
        if (ClassRegistry::FindClass(PlainRenderer::kClassID) == nullptr)
        {
            if (ClassRegistry::FindClass(Renderer::kClassID) == nullptr)
                QueueRendererClassRegistrations();
            ClassRegistry::RegisterAllQueued();
            PlainRenderer::RegisterClass();
        }
        s_EmissionCalls = 0;
        SetRendererEmissionHook(&RecordEmission);
    }
    void TearDown() override
    {
        SetRendererEmissionHook(nullptr);
        RenderServicesTest::TearDown();
    }
    PlainRenderer* MakeRenderer(Material* m)
    {
        auto* r = static_cast<PlainRenderer*>(ClassRegistry::CreateObject(PlainRenderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(r->GetInstanceID());
        r->SetMaterialCount(2);
        r->SetMaterial(m ? m->GetInstanceID() : 0, 1);
        return r;
    }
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
    EXPECT_EQ(0.0f, GetRendererMaterialFloat(*a, Bound("material._Missing.x")));
    EXPECT_EQ(nullptr, a->GetCustomProperties());

    SetRendererMaterialFloat(*a, Bound("material._EmissionColor.g"), 0.9f);
    ASSERT_NE(nullptr, a->GetCustomProperties());
    EXPECT_FLOAT_EQ(0.9f, GetRendererMaterialFloat(*a, Bound("material._EmissionColor.g")));
    EXPECT_FLOAT_EQ(0.2f, GetRendererMaterialFloat(*b, Bound("material._EmissionColor.g")));
    EXPECT_FLOAT_EQ(0.2f, material->GetColor(ShaderPropertyID("_EmissionColor")).y);
}

TEST_F(RendererAnimationTest, EmissionReachesGlobalIlluminationAfterTheBlueComponent)
{
    PlainRenderer* r = MakeRenderer(MakeMaterial());
    for (const char* c : {"r", "g", "b", "a"})
        SetRendererMaterialFloat(*r, Bound((std::string("material._EmissionColor.") + c).c_str()), 0.5f);
    EXPECT_EQ(0, s_EmissionCalls);  // no real-time lightmap
    r->SetLightmapIndex(3, 1);
    for (const char* c : {"r", "g", "b", "a"})
        SetRendererMaterialFloat(*r, Bound((std::string("material._EmissionColor.") + c).c_str()), 0.25f);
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
    target.target = reinterpret_cast<void*>(intptr_t(1));
    binding.SetObjectReferenceValue(target, m->GetInstanceID());
    EXPECT_EQ(m->GetInstanceID(), binding.GetObjectReferenceValue(target));
    target.target = reinterpret_cast<void*>(intptr_t(2));
    binding.SetObjectReferenceValue(target, m->GetInstanceID());
    EXPECT_EQ(0, binding.GetObjectReferenceValue(target));
    EXPECT_EQ(2, r->GetMaterialCount());
}
} // namespace
