/*
 * Tests how a material turns shader defaults, its own writes, keywords and global values into what
 * a device receives when a pass is applied. Shader text is parsed and built into a runtime shader,
 * a Material is put on it, and SetPass sends program, values and stencil to a recording device
 * whose subclasses keep what arrived. The first tests look at the material itself: saved values,
 * shared blocks, caches, state key and instances. Those on KeptValuesTest mostly apply a pass
 * twice so that its kept buffer is in use, change something, and decode the next buffer by
 * property name. Devices and shaders must outlive what refers to them, so the order of locals
 * matters.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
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
    // A test may set a raw pointer to a shader that ends with its own body. Clearing it here keeps
    // that pointer from reaching the next test.
    void TearDown() override
    {
        SetErrorShaderRuntime(nullptr);
        ShaderRegistryTest::TearDown();
    }

    // Parses with default options and builds the result. A failed parse is recorded as a test
    // failure and gives null, so the caller gets a shader only when both steps worked.
    std::unique_ptr<Quarnelle::RuntimeShader> Build(const std::string& text)
    {
        Quarnelle::ShaderErrors errors;
        auto parsed = Quarnelle::ParseShaderText(text.data(), text.size(), Quarnelle::ParseOptions(), errors);
        EXPECT_NE(parsed, nullptr);
        return parsed ? Quarnelle::RuntimeShader::Build(*parsed, errors) : nullptr;
    }
    static FastPropertyName N(const char* s) { return ShaderPropertyID(s); }

    // Must stay declared before kLit: members are initialised in order of declaration, and kLit is
    // joined together from this string.
    const std::string kProgram = "Program \"vp\" { SubProgram \"gles3 \" { \"v\" } }";
    // Two passes, of which only the first reads a property in its render state, the source blend
    // from _SrcBlend. The tests of the state key depend on that, and the queue test on the
    // Transparent tag.
    const std::string kLit =
        "Shader \"Lit\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) _Glossiness (\"g\", Range(0, 1)) = 0.5"
        " _SrcBlend (\"s\", Float) = 1 }"
        " SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Blend [_SrcBlend] Zero " + kProgram + " } Pass { " + kProgram + " } } }";
    // The opposite of kLit: no properties, no queue tag and one pass with fixed state.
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
    // Saved values are keyed by the index of the property name, not by the text.
    EXPECT_EQ(m.SavedFloats().at(N("_Glossiness").index), 0.25f);
    EXPECT_EQ(m.SavedColors().count(N("_Undeclared").index), 0u); // but not kept in files
    // Reading a name that neither the shader nor the material has gives zero; HasProperty is what
    // tells it from a stored zero.
    EXPECT_EQ(m.GetFloat(N("_Missing")), 0.0f);
    EXPECT_FALSE(m.HasProperty(N("_Missing")));
}

TEST_F(MaterialTest, RenderNodesKeepTheBlockTheyHold)
{
    auto shader = Build(kLit);
    Material m(shader.get(), "Mat");
    // Taking the block for render adds a reference, which is what makes the material count as
    // sharing it. The next write must then go to a new block, and the test has to give this
    // reference back with Release.
    SharedMaterialData* held = m.AcquireSharedMaterialDataForRender();
    EXPECT_TRUE(m.IsShared());
    m.SetFloat(N("_Glossiness"), 0.9f);
    // The position is looked up in the held block itself, because positions belong to one sheet
    // and the material now has another.
    const int heldPos = held->properties.FindPosition(kShaderPropFloat, N("_Glossiness"));
    EXPECT_EQ(held->properties.GetFloatAt(heldPos), 0.5f);
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.9f);
    // After the write the material alone refers to its new block, although the old one is still
    // held here.
    EXPECT_FALSE(m.IsShared());
    held->Release(kMemMaterial);

    // A blend writes a block of its own too; the ends are read built.
    Material low(shader.get(), "Low"), high(shader.get(), "High");
    // With ends of 0 and 1 the blended value equals the weight: 0 + (1 - 0) * 0.25 = 0.25. That
    // differs from the 0.9 in the held block, so a blend written in place would show.
    low.SetFloat(N("_Glossiness"), 0.0f);
    high.SetFloat(N("_Glossiness"), 1.0f);
    held = m.AcquireSharedMaterialDataForRender();
    m.LerpFrom(low, high, 0.25f);
    EXPECT_EQ(held->properties.GetFloatAt(held->properties.FindPosition(kShaderPropFloat, N("_Glossiness"))), 0.9f);
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.25f);
    // The blend changed values and nothing has taken the block for render since, so the mark that
    // the caches are out of date is still up.
    EXPECT_TRUE(m.AcquireSharedMaterialData().flags & SharedMaterialData::kCachesStale);
    held->Release(kMemMaterial);
}

// Per-pass caches hold device blocks for the built values: a change of values or shader empties
// them before the next draw, and their references go back.
TEST_F(MaterialTest, PerPassCachesAreEmptiedWhenTheValuesOrTheShaderChange)
{
    // Counts the blocks alive through a reference to the test's counter, so a lost or doubled
    // release shows up as a wrong number.
    struct CountedBlock : ThreadSharedObject
    {
        explicit CountedBlock(int& alive) : alive(alive) { ++alive; }
        ~CountedBlock() override { --alive; }
        int& alive;
    };
    // Declared before the material so that it is destroyed after it: blocks released by the
    // material's destructor still decrement this counter.
    int alive = 0;
    auto block = [&alive] {
        // Built in labelled memory with placement new because the block ends when its last
        // reference is released, and nothing here deletes it.
        void* memory = MemAlloc(sizeof(CountedBlock), alignof(CountedBlock), kMemGfxDevice, 0, __FILE__, __LINE__);
        return new (memory) CountedBlock(alive);
    };
    auto shader = Build(kLit), plain = Build(kPlain);
    Material m(shader.get(), "Mat");
    // Puts two blocks in the cache entry of pass 0 and hands it their first references. Slots 0
    // and 2 are used and slot 1 is left empty, so emptying must go through the whole entry and not
    // stop at the first gap.
    auto fill = [&] {
        m.GetPerPassCaches().resize(1);
        PerPassCacheEntry& e = m.GetPerPassCaches()[0];
        e.slots[0].block = block();
        e.slots[2].block = block();
        // The reverse of the order expectEmpty looks for, 3 first and 0 last, so a reset that
        // leaves the order alone is caught.
        const uint8_t used[4] = {0, 1, 2, 3};
        memcpy(e.useOrder, used, 4);
    };
    // Checks the counter before it touches the material, so the blocks must already be gone when
    // it is called.
    auto expectEmpty = [&](const char* what) {
        EXPECT_EQ(alive, 0) << what;
        const PerPassCacheEntry& e = m.GetPerPassCaches()[0];
        for (const PerPassCacheEntry::Slot& slot : e.slots)
            EXPECT_EQ(slot.block, nullptr) << what;
        EXPECT_EQ(e.useOrder[0], 3) << what;
        EXPECT_EQ(e.useOrder[3], 0) << what;
        EXPECT_FALSE(m.AcquireSharedMaterialData().flags & SharedMaterialData::kCachesStale) << what;
    };

    // Taking the block once before filling settles any stale mark the new material starts with.
    // Otherwise the next acquire could empty the caches although no value had changed.
    SharedMaterialData* held = m.AcquireSharedMaterialDataForRender();
    held->Release(kMemMaterial);
    fill();
    held = m.AcquireSharedMaterialDataForRender();
    EXPECT_EQ(alive, 2) << "current caches are kept";
    held->Release(kMemMaterial);

    m.SetFloat(N("_Glossiness"), 0.75f);
    EXPECT_EQ(alive, 2) << "emptied when next used, not at every write";
    // The write only marked the caches as stale. This acquire empties them and takes the mark
    // down, which is why expectEmpty finds the flag clear.
    held = m.AcquireSharedMaterialDataForRender();
    expectEmpty("values changed");
    held->Release(kMemMaterial);

    fill();
    // No acquire follows this call, so a change of shader has to empty the caches at once, unlike
    // a change of value.
    m.SetShader(plain.get());
    expectEmpty("shader changed");

    fill(); // the material's own references go with it
}

TEST_F(MaterialTest, StateKeyFollowsPropertiesThatRenderStatesRead)
{
    auto shader = Build(kLit);
    Material m(shader.get(), "Mat");
    const int32_t key = m.GetStateKey();
    // Not zero because the first pass takes its source blend from _SrcBlend. No render state reads
    // _Glossiness, so writing that leaves the key alone, while writing _SrcBlend must change it.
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
    // Enabling a keyword a second time must not add it to the string again.
    m.EnableKeyword("_EMISSION");
    // FOG_EXP comes first although it was enabled second, so the string does not follow the order
    // of the calls.
    EXPECT_EQ(m.GetKeywordString(), "FOG_EXP _EMISSION");
    m.DisableKeyword("FOG_EXP");
    EXPECT_EQ(m.GetKeywordString(), "_EMISSION");
    // Only _EMISSION is enabled by now, so 23 must be its index. The number is written out, so
    // giving keywords other indices makes this check fail.
    EXPECT_TRUE(m.GetKeywords().IsEnabled(23));
}

TEST_F(MaterialTest, InstancesAndQueues)
{
    auto lit = Build(kLit);
    auto plain = Build(kPlain);
    Material m(lit.get(), "Mat");
    m.SetFloat(N("_Glossiness"), 0.75f);
    // 3000 comes from the Transparent queue tag in kLit. Without a tag, as in kPlain, the queue is
    // 2000.
    EXPECT_EQ(m.GetActualRenderQueue(), 3000);
    // The caller owns the instance, hence the unique_ptr. The argument stands for the renderer
    // that the instance belongs to.
    std::unique_ptr<Material> inst(m.CreateInstance(42));
    EXPECT_EQ(inst->GetName(), "Mat (Instance)");
    EXPECT_EQ(inst->GetFloat(N("_Glossiness")), 0.75f);
    // Asking an instance for its own renderer gives back the same object. The result is only
    // compared here: putting it in a second unique_ptr would delete it twice.
    EXPECT_EQ(inst->CreateInstance(42), inst.get()); // already this renderer's
    // The source material is not an instance itself and does not remember the one it made, so the
    // same renderer number gives a new object.
    std::unique_ptr<Material> second(m.CreateInstance(42));
    EXPECT_NE(second.get(), inst.get());

    m.SetCustomRenderQueue(2500);
    EXPECT_EQ(m.GetActualRenderQueue(), 2500);
    m.SetShader(plain.get());
    EXPECT_EQ(m.GetActualRenderQueue(), 2000); // the new shader's queue replaces the custom one
    // kPlain declares no _Glossiness, so the value is kept for a shader that cannot use it.
    EXPECT_EQ(m.SavedFloats().at(N("_Glossiness").index), 0.75f); // saved values survive
}

TEST_F(MaterialTest, NoShaderAndNoErrorShaderIsSafe)
{
    Material m(nullptr, "Empty");
    RecordingGfxDevice device;
    ShaderPassContext context(kMemShader);
    EXPECT_EQ(m.GetPassCount(), 0);
    // With neither a shader nor an error shader there is no queue to report, and -1 says so.
    EXPECT_EQ(m.GetActualRenderQueue(), -1);
    EXPECT_FALSE(m.SetPass(0, context, device));
    EXPECT_EQ(m.GetFloat(N("_Glossiness")), 0.0f);

    auto error = Build(kPlain);
    // Nothing is called on the material itself, yet its pass count and queue change. The fallback
    // is therefore looked up when asked for and not stored when the material is made.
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
    // The counter is read first and compared as a difference, so the test does not depend on where
    // it starts.
    const int32_t before = device.GetFrameStats().counters.passChanges;
    m.SetPass(0, context, device);
    // Applies the other pass of the same shader through the second entry point, which must count
    // one change just as SetPass does.
    m.SetPassWithShader(shader.get(), 0, 1, context, device);
    empty.SetPass(0, context, device); // nothing to draw with, still asked for
    EXPECT_EQ(before + 3, device.GetFrameStats().counters.passChanges);
    // The material's keywords join the pass's choice only.
    EXPECT_FALSE(context.keywords.IsEnabled(ShaderKeywordMap::GetOrCreate("_EMISSION")));
}
} // namespace

namespace
{
// Accepts every program and keeps what the last SetShaders handed over.
class ValueKeepingDevice : public RecordingGfxDevice
{
public:
    ValueKeepingDevice() { m_Renderer = kGfxRendererOpenGLES3x; }
    // The caller owns the program and returns it through DestroyGpuProgram, so this device must
    // outlive the shaders that draw on it.
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override { return new GpuProgram(); }
    void DestroyGpuProgram(GpuProgram* program) override { delete program; }
    void SetShaders(GpuProgram* program, const GpuProgramParameters* params, const uint8_t* bytes, size_t size) override
    {
        // The base class still records the call, so frame statistics and other recorded data stay
        // as they are on the plain device.
        RecordingGfxDevice::SetShaders(program, params, bytes, size);
        this->program = program;
        parameters = params;
        // The bytes are copied, so buffers of different applications can be compared. The program
        // and parameters are kept as plain pointers and can be followed only while their owner is
        // alive.
        values.assign(bytes, bytes + size);
    }
    const GpuProgram* program = nullptr;
    const GpuProgramParameters* parameters = nullptr;
    std::vector<uint8_t> values;
};

// A value buffer read back by device name: the floats of each value slot, the id of each texture.
struct DecodedValues
{
    std::map<std::string, std::vector<float>> floats;
    std::map<std::string, int> textures;
};
// Reads the buffer in the order it is laid out: one section for the loose values, one for each
// constant buffer, then the textures. A section is a run of entries, each an index into its
// parameter list followed by floats, and ends at a negative index. A wrong step anywhere shifts
// the reads after it, so the sections must be walked in this order.
DecodedValues Decode(const std::vector<uint8_t>& bytes, const GpuProgramParameters& params)
{
    DecodedValues d;
    GpuProgramValueReader reader{bytes.data(), bytes.data() + bytes.size()};
    auto section = [&](const std::vector<GpuProgramParameters::ValueParameter>& list) {
        // An index past the end of the list also stops the loop, so a misread buffer cannot index
        // outside the parameters.
        for (int32_t i = reader.ReadInt(); reader.ok && i >= 0 && size_t(i) < list.size(); i = reader.ReadInt())
        {
            const auto& v = list[size_t(i)];
            // A single float still takes four floats in the buffer. _Glossiness at 0.5 is
            // therefore found in component 0 of a four-float entry, and a matrix fills 16.
            const int count = v.isMatrix || v.arraySize > 1 ? 16 : 4;
            const float* f = reader.ReadFloats(count);
            // ReadFloats may give null, and then the slot is left out of the map; a later at() on
            // that name fails the test.
            if (f != nullptr)
                d.floats[GetShaderPropertyName(v.nameID)].assign(f, f + count);
        }
    };
    section(params.GetValueParams());
    for (const auto& cb : params.GetConstantBuffers())
        section(cb.values);
    // Textures come with a count in front instead of an end mark, and take three integers each.
    const int32_t textures = reader.ReadInt();
    for (int32_t i = 0; reader.ok && i < textures && size_t(i) < params.GetTextureParams().size(); ++i)
    {
        // The first two integers of a texture entry are stepped over; the third is the id that the
        // tests compare.
        reader.ReadInt();
        reader.ReadInt();
        d.textures[GetShaderPropertyName(params.GetTextureParams()[size_t(i)].nameID)] = reader.ReadInt();
    }
    // Checked once at the end: running out of bytes anywhere above means the layout and this
    // reader disagree.
    EXPECT_TRUE(reader.ok);
    return d;
}

class KeptValuesTest : public MaterialTest
{
protected:
    // A failed ASSERT leaves a test body early, past its own reset, while the device it made
    // current was a local. Clearing the pointer here keeps the next test from using it.
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        MaterialTest::TearDown();
    }
    // Like Build, but the options name the renderer and platform, so the slots written in a
    // SubProgram are read for that platform. The trailing space in the name is part of it and must
    // match the shader texts.
    std::unique_ptr<Quarnelle::RuntimeShader> BuildForDevice(const std::string& text)
    {
        Quarnelle::ParseOptions options;
        options.rendererKind = 11;
        options.platformNames = {"gles3 "};
        Quarnelle::ShaderErrors errors;
        auto parsed = Quarnelle::ParseShaderText(text.data(), text.size(), options, errors);
        EXPECT_NE(parsed, nullptr);
        return parsed ? Quarnelle::RuntimeShader::Build(*parsed, errors) : nullptr;
    }
    // Gives a pointer into the device's own storage. Writing through it changes a built-in with no
    // setter call, so a pass can notice the change only by looking at the value.
    static float* BuiltinVector(GfxDevice& device, const char* name)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinVector(name, index));
        return device.GetBuiltinParamValues().vectors[index];
    }
    // Like BuiltinVector, this is a reference into the device, so a change of textureID takes
    // effect without any call.
    static BuiltinParamValues::TextureRecord& BuiltinTextureRecord(GfxDevice& device, const char* name)
    {
        int index = -1;
        EXPECT_TRUE(FindBuiltinTexture(name, index));
        return device.GetBuiltinParamValues().textures[index];
    }

    // Material values, a global one from the context, a built-in, a name nobody has, a texture
    // the material sets and one falling to its declared default.
    const std::string kKept =
        "Shader \"Kept\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) _Glossiness (\"g\", Range(0, 1)) = 0.5"
        " _MainTex (\"t\", 2D) = \"white\" {} _Plain (\"p\", 2D) = \"white\" {} }"
        " SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { Vector 0 [_Color] Float 1 [_Glossiness] Vector 2 [_GlobalTint]"
        " Vector 3 [_Time] Vector 4 [_Absent] Matrix 5 [_GlobalMatrix] SetTexture 0 [_MainTex] 2D 0 SetTexture 1 [_Plain] 2D 1"
        " \"v\" } } } } }";
};

// A pass applied again with nothing changed hands over its kept buffer; each kind of change
// after that reaches the device on the next application.
TEST_F(KeptValuesTest, AChangeAfterAWarmSetPassReachesTheDevice)
{
    // Bundles what a change may touch, so that one function type serves for writes to the
    // material, the context and the device.
    struct World
    {
        ValueKeepingDevice& device;
        Material& material;
        ShaderPassContext& context;
    };
    struct Case
    {
        const char* what;
        std::function<void(World&)> change;
        const char* name; // a value slot, or with component -1 a texture
        // The float within the slot to compare. For the alpha of _Color it is 3, and for the last
        // element of _GlobalMatrix it is 15.
        int component;
        float expected;
    };
    const Case cases[] = {
        {"material float", [](World& w) { w.material.SetFloat(N("_Glossiness"), 0.75f); }, "_Glossiness", 0, 0.75f},
        {"material colour", [](World& w) { w.material.SetColor(N("_Color"), Shaders::Vector4f{1, 1, 1, 0.25f}); }, "_Color", 3, 0.25f},
        {"context value", [](World& w) { w.context.properties.SetVector(N("_GlobalTint"), Shaders::Vector4f{0.5f, 0, 0, 0}, false); }, "_GlobalTint", 0, 0.5f},
        {"context matrix", [](World& w) { const float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}; w.context.properties.SetMatrix(N("_GlobalMatrix"), m); },
         "_GlobalMatrix", 15, 6.0f},
        {"context copied from another", [](World& w) {
             // This context ends with the lambda, so the copy must stand on its own when the pass
             // is applied afterwards.
             ShaderPassContext other(kMemShader);
             other.properties.SetVector(N("_GlobalTint"), Shaders::Vector4f{0.125f, 0, 0, 0}, false);
             w.context.CopyFrom(other);
         }, "_GlobalTint", 0, 0.125f},
        {"built-in written in place", [](World& w) { BuiltinVector(w.device, "_Time")[1] = 9.0f; }, "_Time", 1, 9.0f},
        {"material texture", [](World& w) { w.material.SetTexture(N("_MainTex"), 42, 4, 4); }, "_MainTex", -1, 42.0f},
        {"built-in default texture", [](World& w) { BuiltinTextureRecord(w.device, "white").textureID = 78; }, "_Plain", -1, 78.0f},
        {"material takes a global's name", [](World& w) {
             // The shader does not declare _GlobalTint and the material did not have it during the
             // warm applications. Adding it changes where the slot is read from, not just a
             // number, so a remembered source for the slot would give the old value.
             w.material.EditProperties([](Shaders::ShaderPropertySheet& sheet) { sheet.SetVector(N("_GlobalTint"), Shaders::Vector4f{0.375f, 0, 0, 0}, false); });
         }, "_GlobalTint", 0, 0.375f},
        {"float twice", [](World& w) {
             // The SetPass in between sends 0.125 and brings the kept buffer up to date again. The
             // second write must then be noticed by itself.
             w.material.SetFloat(N("_Glossiness"), 0.125f);
             w.material.SetPass(0, w.context, w.device);
             w.material.SetFloat(N("_Glossiness"), 0.625f);
         }, "_Glossiness", 0, 0.625f},
    };
    for (const Case& c : cases)
    {
        // Declared first so that it is destroyed last: the shader gives its programs back to the
        // device that made them.
        ValueKeepingDevice device;
        SetGfxDevice(&device); // textures falling to their default read the current device's
        auto shader = BuildForDevice(kKept); // after the device: its passes free their programs there
        ASSERT_NE(shader, nullptr);
        BuiltinParamValues::TextureRecord& white = BuiltinTextureRecord(device, "white");
        // A number of its own, apart from 42 and 78 in the cases, so the decoded id shows which
        // source the texture came from.
        white.textureID = 77;
        white.dimension = 2;
        Material material(shader.get(), "Kept");
        ShaderPassContext context(kMemShader);
        World w{device, material, context};
        ASSERT_TRUE(material.SetPass(0, context, device)) << c.what;
        ASSERT_NE(device.parameters, nullptr);
        // A copy, because the next SetPass overwrites device.values.
        const std::vector<uint8_t> first = device.values;
        ASSERT_TRUE(material.SetPass(0, context, device));
        EXPECT_EQ(device.values, first) << c.what << ": unchanged values give the same buffer";
        const DecodedValues before = Decode(first, *device.parameters);
        // These three show that the starting point is right: the declared default, the built-in
        // white texture for an unset one, and four zeros for a name that nobody has. The slot of
        // _Absent is still sent, not left out.
        EXPECT_EQ(before.floats.at("_Glossiness")[0], 0.5f);
        EXPECT_EQ(before.textures.at("_Plain"), 77);
        EXPECT_EQ(before.floats.at("_Absent"), std::vector<float>(4, 0.0f));

        c.change(w);
        ASSERT_TRUE(material.SetPass(0, context, device)) << c.what;
        const DecodedValues after = Decode(device.values, *device.parameters);
        // Texture ids are compared as floats so that one field can serve both kinds of case. The
        // ids are small whole numbers, which a float holds exactly.
        if (c.component < 0)
            EXPECT_EQ(float(after.textures.at(c.name)), c.expected) << c.what;
        else
            EXPECT_EQ(after.floats.at(c.name).at(size_t(c.component)), c.expected) << c.what;
        // Everything else stays as it was.
        for (const auto& f : before.floats)
            EXPECT_TRUE(f.first == c.name || after.floats.at(f.first) == f.second) << c.what << ": " << f.first;
        // Done before the device leaves scope, so the current device never points at a destroyed
        // one between two cases.
        SetGfxDevice(nullptr);
    }
}

// Several writes between two applications, to one sheet or both, to one value or to several:
// the warm application hands the device what a first application with the same values does.
TEST_F(KeptValuesTest, EveryWriteSinceTheLastApplicationReachesTheDevice)
{
    using Writes = std::function<void(Material&, ShaderPassContext&)>;
    // Only the last element is set, so the matrix differs from an absent one in a single float.
    // One case captures it by reference, so it must live as long as the table.
    const float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6};
    const struct
    {
        const char* what;
        Writes writes;
    } cases[] = {
        {"float then colour", [](Material& mat, ShaderPassContext&) {
             mat.SetFloat(N("_Glossiness"), 0.75f);
             mat.SetColor(N("_Color"), Shaders::Vector4f{1, 1, 1, 0.25f});
         }},
        {"colour then float", [](Material& mat, ShaderPassContext&) {
             // The same two properties as the case before in the other order, so neither write may
             // hide the other, whichever comes last.
             mat.SetColor(N("_Color"), Shaders::Vector4f{0.5f, 1, 1, 1});
             mat.SetFloat(N("_Glossiness"), 0.125f);
         }},
        {"the same float twice", [](Material& mat, ShaderPassContext&) {
             mat.SetFloat(N("_Glossiness"), 0.125f);
             mat.SetFloat(N("_Glossiness"), 0.625f);
         }},
        {"one value in each sheet", [](Material& mat, ShaderPassContext& ctx) {
             // The material and the context each have a sheet of their own. Noticing a change in
             // one must not end the search before the other is looked at.
             mat.SetFloat(N("_Glossiness"), 0.25f);
             ctx.properties.SetVector(N("_GlobalTint"), Shaders::Vector4f{0.5f, 0, 0, 0}, false);
         }},
        {"a component, then a float", [](Material& mat, ShaderPassContext&) {
             // Writes component 1 of _Color alone, so the change is smaller than the whole vector,
             // and a float of another slot follows it.
             mat.EditProperties([](Shaders::ShaderPropertySheet& sheet) { sheet.SetVectorComponent(N("_Color"), 1, {}, false, 0.375f); });
             mat.SetFloat(N("_Glossiness"), 0.875f);
         }},
        {"context matrix then vector", [&m](Material&, ShaderPassContext& ctx) {
             ctx.properties.SetMatrix(N("_GlobalMatrix"), m);
             ctx.properties.SetVector(N("_GlobalTint"), Shaders::Vector4f{0.25f, 0, 0, 0}, false);
         }},
        {"a float, then a value the pass does not read", [](Material& mat, ShaderPassContext&) {
             mat.SetFloat(N("_Glossiness"), 0.5625f);
             // The pass has no slot for this name. The write still changes the sheet last, so it
             // must not cover up the write to _Glossiness before it.
             mat.SetFloat(N("_NotInThePass"), 3.0f);
         }},
    };
    // Gives _GlobalTint a value before the first application, so the writes to it in the cases
    // replace a value the context already has. The fresh context gets the same start, or the two
    // results could not be compared.
    auto start = [](ShaderPassContext& ctx) { ctx.properties.SetVector(N("_GlobalTint"), Shaders::Vector4f{1, 1, 1, 1}, false); };
    for (const auto& c : cases)
    {
        ValueKeepingDevice device;
        SetGfxDevice(&device);
        auto shader = BuildForDevice(kKept);
        ASSERT_NE(shader, nullptr);
        Material material(shader.get(), "Kept");
        ShaderPassContext context(kMemShader);
        start(context);
        ASSERT_TRUE(material.SetPass(0, context, device)) << c.what;
        ASSERT_TRUE(material.SetPass(0, context, device)) << c.what; // warm
        c.writes(material, context);
        ASSERT_TRUE(material.SetPass(0, context, device)) << c.what;
        ASSERT_NE(device.parameters, nullptr);
        // Decoded before the fresh material is applied, since that application replaces both the
        // values and the parameters kept in the device.
        const DecodedValues warm = Decode(device.values, *device.parameters);

        // The same values applied first on a fresh material and context.
        Material fresh(shader.get(), "Fresh");
        // New material and new context, but the same shader and device, so the two results can
        // differ only through what was kept from earlier applications.
        ShaderPassContext freshContext(kMemShader);
        start(freshContext);
        c.writes(fresh, freshContext);
        ASSERT_TRUE(fresh.SetPass(0, freshContext, device)) << c.what;
        const DecodedValues cold = Decode(device.values, *device.parameters);
        // Compares values by name and not raw bytes, so a mismatch points to a property and the
        // order of the entries does not matter.
        EXPECT_EQ(warm.floats, cold.floats) << c.what;
        EXPECT_EQ(warm.textures, cold.textures) << c.what;
        SetGfxDevice(nullptr);
    }
}

// Keeps each program's source, so a test can tell which variant was drawn.
class SourceKeepingDevice : public ValueKeepingDevice
{
public:
    // Frees the programs that were not handed back before the device ends. DestroyGpuProgram takes
    // a program out of the map, so none is deleted twice.
    ~SourceKeepingDevice() override
    {
        for (auto& kv : sources)
            delete kv.first;
    }
    GpuProgram* CreateGpuProgram(int, const char* code, size_t size, GpuProgramParameters*) override
    {
        GpuProgram* p = new GpuProgram();
        // The length is passed on because the code comes as a pointer and a size, and nothing here
        // relies on a closing zero.
        sources[p] = std::string(code, size);
        return p;
    }
    void DestroyGpuProgram(GpuProgram* program) override
    {
        sources.erase(program);
        delete program;
    }
    std::string Drawn() const
    {
        // The map is keyed by plain pointers while the program is kept as pointer to const, hence
        // the cast; it is only used for the lookup. With no program set, or one already destroyed,
        // the answer is "(none)".
        auto it = sources.find(const_cast<GpuProgram*>(program));
        return it == sources.end() ? std::string("(none)") : it->second;
    }
    std::map<GpuProgram*, std::string> sources;
};

// While the render loop owns the stencil buffer (the context's stencil flag clear) a pass hands
// the device only its reference, cold or replayed; with the flag it sets its stencil state.
TEST_F(KeptValuesTest, WithoutTheStencilFlagAPassGivesOnlyItsStencilReference)
{
    // Keeps the two stencil calls in separate lists, so the test can see which one was used as
    // well as the value it carried.
    struct StencilDevice : ValueKeepingDevice
    {
        void SetStencilState(const DeviceStencilState* s, int ref) override
        {
            ValueKeepingDevice::SetStencilState(s, ref);
            stateRefs.push_back(ref);
        }
        void SetStencilRef(int ref) override { refsOnly.push_back(ref); }
        std::vector<int> stateRefs, refsOnly;
    } device;
    auto shader = BuildForDevice("Shader \"Ref\" { Properties { _Ref (\"r\", Float) = 6 } SubShader { Pass {"
                                 " Stencil { Ref [_Ref] Comp Always Pass Replace }"
                                 " Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } } } }");
    ASSERT_NE(shader, nullptr);
    Material material(shader.get(), "Ref");
    ShaderPassContext context(kMemShader);
    // Clear for the first two applications, so the cold one and the replay must both take the path
    // that gives only the reference. Both read 6, the default of _Ref.
    context.setStencil = false;
    ASSERT_TRUE(material.SetPass(0, context, device));
    ASSERT_TRUE(material.SetPass(0, context, device)); // the warm replay
    EXPECT_EQ(device.refsOnly, (std::vector<int>{6, 6}));
    EXPECT_TRUE(device.stateRefs.empty());
    // Only the context changes here. The kept result of the earlier applications must not hold the
    // pass on the path without the state.
    context.setStencil = true;
    ASSERT_TRUE(material.SetPass(0, context, device));
    EXPECT_EQ(device.stateRefs, std::vector<int>{6});
    // Still the two from before: with the flag set, the reference goes along with the state and is
    // not sent a second time.
    EXPECT_EQ(device.refsOnly.size(), 2u);
    // A reference read from a property follows it after a warm application.
    context.setStencil = false;
    // The write follows applications that used 6, so a reference remembered with the pass would
    // show as 6 instead of 9.
    material.SetFloat(N("_Ref"), 9);
    ASSERT_TRUE(material.SetPass(0, context, device));
    EXPECT_EQ(device.refsOnly.back(), 9);
}

// A pass application answers what draws with it must feed: the chosen vertex program's bindings
// as its record gives them, or what the device found when it made the program; the same on a warm
// replay, and for each variant its own.
TEST_F(KeptValuesTest, SetPassAnswersTheVertexChannelsOfTheChosenProgram)
{
    struct ReportingProgram : GpuProgram
    {
        ChannelAssignment channels;
        // Null means that the device found nothing, and then the bindings of the shader's record
        // count. An empty assignment returned here would hide them.
        const ChannelAssignment* GetVertexChannels() const override { return channels.slotMask != 0 ? &channels : nullptr; }
    };
    struct ReportingDevice : ValueKeepingDevice
    {
        // Copied into a program when it is made, so it must be set before the first SetPass; later
        // changes do not reach existing programs.
        ChannelAssignment reported;
        GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override
        {
            auto* p = new ReportingProgram();
            p->channels = reported;
            return p;
        }
    };
    // The first pass has two variants with different bindings, one of them placing the tangent in
    // TexCoord5. The second pass has a program without bindings, for the cases where the record is
    // silent.
    const std::string text = "Shader \"Bound\" { SubShader {"
                             " Pass { Program \"vp\" { SubProgram \"gles3 \" { Keywords { \"PLAIN\" } \"plain\" Bind \"vertex\" Vertex"
                             " Bind \"texcoord\" TexCoord0 }"
                             " SubProgram \"gles3 \" { Keywords { \"BUMPED\" } \"bumped\" Bind \"vertex\" Vertex Bind \"normal\" Normal"
                             " Bind \"tangent\" TexCoord5 } } }"
                             " Pass { Program \"vp\" { SubProgram \"gles3 \" { \"silent\" } } } } }";
    const uint32_t kPos = 1u << kShaderChannelVertex, kNormal = 1u << kShaderChannelNormal, kUV = 1u << kShaderChannelTexCoord0,
                   kColor = 1u << kShaderChannelColor, kTangent = 1u << kShaderChannelTangent;
    // What a device would report: vertex in slot 0 and colour in slot 1, so the slot mask is 1 + 2
    // = 0x3. Colour appears in none of the records, which shows where an answer came from.
    ChannelAssignment reflected;
    reflected.Bind(0, kShaderChannelVertex);
    reflected.Bind(1, kShaderChannelColor);
    struct Case
    {
        const char* what;
        bool deviceReports;
        const char* keyword;
        int pass;
        // sourceMask has a bit for each channel read, slotMask one for each slot fed. Vertex and
        // TexCoord0 give 0x11, bits 0 and 4; Vertex, Normal and TexCoord5 give 0x205, bits 0, 2
        // and 9.
        uint32_t sourceMask, slotMask;
        // The slot that must carry the tangent, or -1 to skip the check. TexCoord0 is slot 4, so
        // TexCoord5 is slot 9.
        int tangentSlot;
    };
    const Case cases[] = {
        {"the record's bindings", false, "PLAIN", 0, kPos | kUV, 0x11, -1},
        {"another variant's own", false, "BUMPED", 0, kPos | kNormal | kTangent, 0x205, 9},
        {"a program that binds nothing says nothing", false, "PLAIN", 1, 0, 0, -1},
        {"the device's finding wins", true, "BUMPED", 0, kPos | kColor, 0x3, -1},
        {"the device's finding for a silent record", true, "PLAIN", 1, kPos | kColor, 0x3, -1},
    };
    for (const Case& c : cases)
    {
        ReportingDevice device;
        if (c.deviceReports)
            device.reported = reflected;
        SetGfxDevice(&device);
        {
            // The inner block ends the shader and material while their device is still the current
            // one; only then is the pointer cleared.
            auto shader = BuildForDevice(text);
            ASSERT_NE(shader, nullptr);
            Material material(shader.get(), "Bound");
            material.EnableKeyword(c.keyword);
            ShaderPassContext context(kMemShader);
            // The first round chooses the program and the second replays it. Both must give the
            // same answer.
            for (const char* when : {"cold", "warm"})
            {
                const ChannelAssignment* channels = material.SetPass(c.pass, context, device);
                // Not null even for the program that binds nothing: null is the answer of a pass
                // that could not be applied, while an empty assignment means there is nothing to
                // feed.
                ASSERT_NE(channels, nullptr) << c.what << " " << when;
                EXPECT_EQ(c.sourceMask, channels->sourceMask) << c.what << " " << when;
                EXPECT_EQ(c.slotMask, channels->slotMask) << c.what << " " << when;
                // The masks tell which channels and slots are in use but not how they are paired,
                // so the tangent's slot is looked at directly.
                if (c.tangentSlot >= 0)
                {
                    EXPECT_EQ(kShaderChannelTangent, channels->sourceChannel[c.tangentSlot]) << c.what << " " << when;
                }
            }
        }
        SetGfxDevice(nullptr);
    }
}

// Warm applications keep their variant only while the keywords and the shader stand: a change of
// the material's keywords, of the global (context) ones or of the shader picks the variant again.
TEST_F(KeptValuesTest, AKeywordOrShaderChangeAfterAWarmSetPassPicksItsVariant)
{
    SourceKeepingDevice device;
    // Both variants put _Glossiness in the same slot and differ in keyword and source text, so the
    // text tells which was chosen and the value can be checked in either.
    auto shader = BuildForDevice("Shader \"Variants\" { Properties { _Glossiness (\"g\", Range(0, 1)) = 0.5 } SubShader { Pass {"
                                 " Program \"vp\" { SubProgram \"gles3 \" { Keywords { \"FOG_OFF\" } Float 0 [_Glossiness] \"fog off\" }"
                                 " SubProgram \"gles3 \" { Keywords { \"FOG_ON\" } Float 0 [_Glossiness] \"fog on\" } } } } }");
    auto other = BuildForDevice("Shader \"Other\" { SubShader { Pass { Program \"vp\" { SubProgram \"gles3 \" { \"other\" } } } } }");
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(other, nullptr);
    Material material(shader.get(), "Variants");
    ShaderPassContext context(kMemShader);
    auto drawn = [&] {
        EXPECT_TRUE(material.SetPass(0, context, device));
        return device.Drawn();
    };
    // Applies the pass twice and gives back the first source. The steps below therefore each begin
    // from a warm state, and the next change has a remembered variant to get past.
    auto warm = [&](const char* what) {
        const std::string first = drawn();
        EXPECT_EQ(drawn(), first) << what << ": a warm application draws what the first did";
        return first;
    };
    // Neither keyword is enabled yet, and the pass takes the FOG_OFF variant.
    EXPECT_NE(warm("start").find("fog off"), std::string::npos);
    material.EnableKeyword("FOG_ON");
    EXPECT_NE(warm("material keyword on").find("fog on"), std::string::npos);
    material.DisableKeyword("FOG_ON");
    EXPECT_NE(warm("material keyword off").find("fog off"), std::string::npos);
    const int fogOn = ShaderKeywordMap::GetOrCreate("FOG_ON");
    // Written straight to the context, so the material is not told. The pass has to compare the
    // keywords of the context itself.
    context.keywords.Enable(fogOn);
    EXPECT_NE(warm("global keyword on").find("fog on"), std::string::npos);
    // A changed float reaches the device with the variant the keywords chose.
    material.SetFloat(N("_Glossiness"), 0.25f);
    EXPECT_NE(warm("float after keyword").find("fog on"), std::string::npos);
    EXPECT_EQ(Decode(device.values, *device.parameters).floats.at("_Glossiness")[0], 0.25f);
    context.keywords.Disable(fogOn);
    EXPECT_NE(warm("global keyword off").find("fog off"), std::string::npos);
    // The variant changed back after the float was written, so the value must follow to the other
    // program's buffer and not return to the 0.5 it had when that variant was last drawn.
    EXPECT_EQ(Decode(device.values, *device.parameters).floats.at("_Glossiness")[0], 0.25f);
    material.SetShader(other.get());
    EXPECT_NE(warm("other shader").find("other"), std::string::npos);
    // FOG_ON is off in both the material and the context by now, so returning to the first shader
    // must choose "fog off" again.
    material.SetShader(shader.get());
    EXPECT_NE(warm("first shader again").find("fog off"), std::string::npos);
}

// Owns the programs it makes, as a GL context does: those still alive go with it.
class OwningDevice : public ValueKeepingDevice
{
public:
    // Programs still in the list die with the device. A shader that outlives it must therefore not
    // hand them back afterwards.
    ~OwningDevice() override
    {
        for (GpuProgram* p : made)
            delete p;
    }
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override
    {
        made.push_back(new GpuProgram());
        return made.back();
    }
    void DestroyGpuProgram(GpuProgram* program) override
    {
        // Taken off the list before it is deleted, so the destructor does not delete it again.
        made.erase(std::remove(made.begin(), made.end(), program), made.end());
        delete program;
        ++destroyed;
    }
    // Compares addresses only, so it can be asked about a program that no longer exists.
    bool Made(const GpuProgram* program) const { return std::find(made.begin(), made.end(), program) != made.end(); }
    std::vector<GpuProgram*> made;
    int destroyed = 0;
};

// One material drawn on a device and then on another: the second device is handed a program it
// made itself and the material's values, whether the first device is still there (its program
// is destroyed through it) or gone and a new one was made at its very address.
TEST_F(KeptValuesTest, ASecondDeviceDrawsWithProgramsOfItsOwn)
{
    for (const bool firstGone : {false, true})
    {
        SCOPED_TRACE(firstGone ? "first device gone, its address reused" : "first device still there");
        // Raw storage instead of a plain local, so that a second device can be built at exactly
        // the same address. The devices in it are therefore ended by calling their destructors by
        // hand.
        alignas(OwningDevice) unsigned char slot[sizeof(OwningDevice)];
        OwningDevice* first = new (slot) OwningDevice();
        auto shader = BuildForDevice(kKept);
        ASSERT_NE(shader, nullptr);
        // Held by pointer so that the material can be ended before the shader and the device at
        // the close of the round.
        auto owned = std::make_unique<Material>(shader.get(), "Kept");
        Material& material = *owned;
        material.SetFloat(N("_Glossiness"), 0.25f);
        ShaderPassContext context(kMemShader);
        SetGfxDevice(first);
        ASSERT_TRUE(material.SetPass(0, context, *first));
        ASSERT_TRUE(material.SetPass(0, context, *first)); // warm: kept buffer and remembered variant
        // Two applications but one program: the second used the remembered one.
        ASSERT_EQ(first->made.size(), 1u);
        const std::vector<uint8_t> firstValues = first->values;

        std::unique_ptr<OwningDevice> kept;
        OwningDevice* second = nullptr;
        if (firstGone)
        {
            // Ends the device together with its program while shader and material still remember
            // both. Since the new device has the same address, comparing device pointers cannot
            // show that it is another one.
            first->~OwningDevice();
            second = new (slot) OwningDevice();
        }
        else
        {
            kept = std::make_unique<OwningDevice>();
            second = kept.get();
        }
        SetGfxDevice(second);
        // The first draw must make a new program and the second must keep it, so the count stays
        // at 1 for both.
        for (int draw = 0; draw < 2; ++draw)
        {
            ASSERT_TRUE(material.SetPass(0, context, *second)) << draw;
            ASSERT_EQ(second->made.size(), 1u) << draw;
            EXPECT_TRUE(second->Made(second->program)) << draw;
            // The bytes must equal those of the first device: a new program does not change the
            // material's values.
            EXPECT_EQ(second->values, firstValues) << draw;
            EXPECT_EQ(Decode(second->values, *second->parameters).floats.at("_Glossiness")[0], 0.25f) << draw;
        }
        if (!firstGone)
        {
            // By now the shader has given its old program back to the first device, which is
            // possible only because that device is still alive in this round.
            EXPECT_EQ(first->destroyed, 1);
            EXPECT_TRUE(first->made.empty());
            first->~OwningDevice();
        }
        SetGfxDevice(nullptr);
        // The material goes before the shader it uses, and both go before the second device, whose
        // list must be empty afterwards.
        owned.reset();
        shader.reset(); // its program goes through the device that made it
        EXPECT_TRUE(second->made.empty());
        // Only in this round does the second device live in the raw storage; otherwise kept owns
        // it and ends it.
        if (firstGone)
            second->~OwningDevice();
    }
}

// Two materials of one shader applied in turn each hand over their own values, every time.
TEST_F(KeptValuesTest, MaterialsTakingTurnsKeepTheirOwnValues)
{
    ValueKeepingDevice device;
    auto shader = BuildForDevice(kKept);
    ASSERT_NE(shader, nullptr);
    ShaderPassContext context(kMemShader);
    Material a(shader.get(), "A"), b(shader.get(), "B");
    a.SetFloat(N("_Glossiness"), 0.25f);
    b.SetFloat(N("_Glossiness"), 0.75f);
    // The first round is cold for both materials. In later rounds the other one was applied in
    // between, so a buffer kept for the shader and not per material would give the wrong value.
    for (int round = 0; round < 3; ++round)
        for (Material* m : {&a, &b})
        {
            ASSERT_TRUE(m->SetPass(0, context, device));
            // The two values differ from each other and from the default of 0.5, so a mix-up and a
            // lost write can be told apart.
            EXPECT_EQ(Decode(device.values, *device.parameters).floats.at("_Glossiness")[0], m == &a ? 0.25f : 0.75f) << round;
        }
}
} // namespace
