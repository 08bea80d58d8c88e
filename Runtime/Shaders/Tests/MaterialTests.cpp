#include <cstring>
#include <memory>
#include <string>

#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Shaders;

namespace
{
class MaterialTest : public ShaderRegistryTest
{
protected:
    void TearDown() override
    {
        SetErrorShaderRuntime(nullptr);
        ShaderRegistryTest::TearDown();
    }

    std::unique_ptr<Quarnelle::RuntimeShader> Build(const std::string& text)
    {
        Quarnelle::ShaderErrors errors;
        auto parsed = Quarnelle::ParseShaderText(text.data(), text.size(), Quarnelle::ParseOptions(), errors);
        EXPECT_NE(parsed, nullptr);
        return parsed ? Quarnelle::RuntimeShader::Build(*parsed, errors) : nullptr;
    }
    static FastPropertyName N(const char* s) { return ShaderPropertyID(s); }

    const std::string kProgram = "Program \"vp\" { SubProgram \"gles3 \" { \"v\" } }";
    const std::string kLit =
        "Shader \"Lit\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) _Glossiness (\"g\", Range(0, 1)) = 0.5"
        " _SrcBlend (\"s\", Float) = 1 }"
        " SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Blend [_SrcBlend] Zero " + kProgram + " } Pass { " + kProgram + " } } }";
    const std::string kPlain = "Shader \"Plain\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }";
};

TEST_F(MaterialTest, ValuesStartFromTheShaderAndOnlyDeclaredOnesAreSaved)
{
    auto shader = Build(kLit);
    Material m(shader.get(), "Mat");
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.5f);
    m.SetFloat(N("_Glossiness"), 0.25f);
    m.SetColor(N("_Undeclared"), Shaders::Vector4f{1, 2, 3, 4});
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.25f);
    EXPECT_EQ(m.GetColor(N("_Undeclared")), (Shaders::Vector4f{1, 2, 3, 4})); // used by passes
    EXPECT_EQ(m.SavedFloats().at(N("_Glossiness").index), 0.25f);
    EXPECT_EQ(m.SavedColors().count(N("_Undeclared").index), 0u); // but not kept in files
    EXPECT_EQ(m.GetFloat(N("_Missing")), 0.0f);
    EXPECT_FALSE(m.HasProperty(N("_Missing")));
}

TEST_F(MaterialTest, RenderNodesKeepTheBlockTheyHold)
{
    auto shader = Build(kLit);
    Material m(shader.get(), "Mat");
    SharedMaterialData* held = m.AcquireSharedMaterialDataForRender();
    EXPECT_TRUE(m.IsShared());
    m.SetFloat(N("_Glossiness"), 0.9f);
    const int heldPos = held->properties.FindPosition(kShaderPropFloat, N("_Glossiness"));
    EXPECT_EQ(held->properties.GetFloatAt(heldPos), 0.5f);
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.9f);
    EXPECT_FALSE(m.IsShared());
    held->Release(kMemMaterial);

    // A blend writes a block of its own too; the ends are read built.
    Material low(shader.get(), "Low"), high(shader.get(), "High");
    low.SetFloat(N("_Glossiness"), 0.0f);
    high.SetFloat(N("_Glossiness"), 1.0f);
    held = m.AcquireSharedMaterialDataForRender();
    m.LerpFrom(low, high, 0.25f);
    EXPECT_EQ(held->properties.GetFloatAt(held->properties.FindPosition(kShaderPropFloat, N("_Glossiness"))), 0.9f);
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.25f);
    EXPECT_TRUE(m.AcquireSharedMaterialData().flags & SharedMaterialData::kCachesStale);
    held->Release(kMemMaterial);
}

// Per-pass caches hold device blocks for the built values: a change of values or shader empties
// them before the next draw, and their references go back.
TEST_F(MaterialTest, PerPassCachesAreEmptiedWhenTheValuesOrTheShaderChange)
{
    struct CountedBlock : ThreadSharedObject
    {
        explicit CountedBlock(int& alive) : alive(alive) { ++alive; }
        ~CountedBlock() override { --alive; }
        int& alive;
    };
    int alive = 0;
    auto block = [&alive] {
        void* memory = MemAlloc(sizeof(CountedBlock), alignof(CountedBlock), kMemGfxDevice, 0, __FILE__, __LINE__);
        return new (memory) CountedBlock(alive);
    };
    auto shader = Build(kLit), plain = Build(kPlain);
    Material m(shader.get(), "Mat");
    auto fill = [&] {
        m.GetPerPassCaches().resize(1);
        PerPassCacheEntry& e = m.GetPerPassCaches()[0];
        e.slots[0].block = block();
        e.slots[2].block = block();
        const uint8_t used[4] = {0, 1, 2, 3};
        memcpy(e.useOrder, used, 4);
    };
    auto expectEmpty = [&](const char* what) {
        EXPECT_EQ(alive, 0) << what;
        const PerPassCacheEntry& e = m.GetPerPassCaches()[0];
        for (const PerPassCacheEntry::Slot& slot : e.slots)
            EXPECT_EQ(slot.block, nullptr) << what;
        EXPECT_EQ(e.useOrder[0], 3) << what;
        EXPECT_EQ(e.useOrder[3], 0) << what;
        EXPECT_FALSE(m.AcquireSharedMaterialData().flags & SharedMaterialData::kCachesStale) << what;
    };

    SharedMaterialData* held = m.AcquireSharedMaterialDataForRender();
    held->Release(kMemMaterial);
    fill();
    held = m.AcquireSharedMaterialDataForRender();
    EXPECT_EQ(alive, 2) << "current caches are kept";
    held->Release(kMemMaterial);

    m.SetFloat(N("_Glossiness"), 0.75f);
    EXPECT_EQ(alive, 2) << "emptied when next used, not at every write";
    held = m.AcquireSharedMaterialDataForRender();
    expectEmpty("values changed");
    held->Release(kMemMaterial);

    fill();
    m.SetShader(plain.get());
    expectEmpty("shader changed");

    fill(); // the material's own references go with it
}

TEST_F(MaterialTest, StateKeyFollowsPropertiesThatRenderStatesRead)
{
    auto shader = Build(kLit);
    Material m(shader.get(), "Mat");
    const int32_t key = m.GetStateKey();
    EXPECT_NE(key, 0);
    m.SetFloat(N("_Glossiness"), 0.1f);
    EXPECT_EQ(m.GetStateKey(), key);
    m.SetFloat(N("_SrcBlend"), 5);
    EXPECT_NE(m.GetStateKey(), key);
    Material plain(Build(kPlain).get(), "P");
    EXPECT_EQ(plain.GetStateKey(), 0);
}

TEST_F(MaterialTest, KeywordsAndTheirString)
{
    auto shader = Build(kLit);
    Material m(shader.get(), "Mat");
    m.EnableKeyword("_EMISSION");
    m.EnableKeyword("FOG_EXP");
    m.EnableKeyword("_EMISSION");
    EXPECT_EQ(m.GetKeywordString(), "FOG_EXP _EMISSION");
    m.DisableKeyword("FOG_EXP");
    EXPECT_EQ(m.GetKeywordString(), "_EMISSION");
    EXPECT_TRUE(m.GetKeywords().IsEnabled(23));
}

TEST_F(MaterialTest, InstancesAndQueues)
{
    auto lit = Build(kLit);
    auto plain = Build(kPlain);
    Material m(lit.get(), "Mat");
    m.SetFloat(N("_Glossiness"), 0.75f);
    EXPECT_EQ(m.GetActualRenderQueue(), 3000);
    std::unique_ptr<Material> inst(m.CreateInstance(42));
    EXPECT_EQ(inst->GetName(), "Mat (Instance)");
    EXPECT_EQ(inst->GetFloat(N("_Glossiness")), 0.75f);
    EXPECT_EQ(inst->CreateInstance(42), inst.get()); // already this renderer's
    std::unique_ptr<Material> second(m.CreateInstance(42));
    EXPECT_NE(second.get(), inst.get());

    m.SetCustomRenderQueue(2500);
    EXPECT_EQ(m.GetActualRenderQueue(), 2500);
    m.SetShader(plain.get());
    EXPECT_EQ(m.GetActualRenderQueue(), 2000); // the new shader's queue replaces the custom one
    EXPECT_EQ(m.SavedFloats().at(N("_Glossiness").index), 0.75f); // saved values survive
}

TEST_F(MaterialTest, NoShaderAndNoErrorShaderIsSafe)
{
    Material m(nullptr, "Empty");
    RecordingGfxDevice device;
    ShaderPassContext context(kMemShader);
    EXPECT_EQ(m.GetPassCount(), 0);
    EXPECT_EQ(m.GetActualRenderQueue(), -1);
    EXPECT_FALSE(m.SetPass(0, context, device));
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.0f);

    auto error = Build(kPlain);
    SetErrorShaderRuntime(error.get());
    EXPECT_EQ(m.GetPassCount(), 1);
    EXPECT_EQ(m.GetActualRenderQueue(), 2000);
}
} // namespace

namespace
{
TEST_F(MaterialTest, EachPassApplicationCountsOnePassChangeAndLeavesTheContextsKeywords)
{
    auto shader = Build(kLit);
    Material m(shader.get(), "Mat");
    m.EnableKeyword("_EMISSION");
    Material empty(nullptr, "Empty");
    RecordingGfxDevice device;
    ShaderPassContext context(kMemShader);
    const int32_t before = device.GetFrameStats().counters.passChanges;
    m.SetPass(0, context, device);
    m.SetPassWithShader(shader.get(), 0, 1, context, device);
    empty.SetPass(0, context, device); // nothing to draw with, still asked for
    EXPECT_EQ(before + 3, device.GetFrameStats().counters.passChanges);
    // The material's keywords join the pass's choice only.
    EXPECT_FALSE(context.keywords.IsEnabled(ShaderKeywordMap::GetOrCreate("_EMISSION")));
}
} // namespace
