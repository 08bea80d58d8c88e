/*
 * Tests the graphics settings object from its stored bytes to its effects. One test reads a
 * hand-written version 5 layout and expects the same bytes back, and another walks the type tree
 * that describes this layout. The others cover the cached materials for render path shaders and
 * the switch passed on to the shadow code. That switch goes through a global hook and a manager
 * slot, so the last test puts the old manager back and removes its hook.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <string>
#include <vector>

#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
class GraphicsSettingsTest : public RenderServicesTest
{
protected:
    // The cast is unchecked, so classID must be the id of T. The object is tracked at once, and
    // callers do not destroy it.
    template<class T> T* Make(int classID)
    {
        auto* o = static_cast<T*>(ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault));
        Track(o->GetInstanceID());
        return o;
    }
    // Builds one subshader with the given number of passes, since the pass count is what
    // CreateMaterial checks. Each call makes a new object, even for a count used before.
    Shader* MakeShader(int passes)
    {
        std::string text = "Shader \"Test/Passes" + std::to_string(passes) + "\" { SubShader {";
        for (int i = 0; i < passes; ++i)
            text += " Pass { Program \"vp\" { SubProgram \"gles3 \" { \"v\" } } }";
        text += " } }";
        Shader* s = Make<Shader>(Shader::kClassID);
        s->SetScript(text, false);
        return s;
    }
};

// The stored layout of version 5, field by field.
std::vector<uint8_t> StoredVersion5(int alwaysIncluded, bool screenSpaceShadows)
{
    ByteWriter w;
    // Three different modes, so records read in the wrong order would show up in the test.
    const int32_t modes[3] = {1, 0, 2};
    for (int32_t mode : modes)
        w.I32(mode).I32(0).Put<int64_t>(0);  // m_Mode, then m_Shader
    w.I32(alwaysIncluded);
    // The entries are null references, but they still count: an array of 2 must come back with
    // size 2.
    for (int i = 0; i < alwaysIncluded; ++i)
        w.I32(0).Put<int64_t>(0);
    w.I32(0);                                  // m_PreloadedShaders
    // The flag takes one byte, and the padding after it belongs to the stored form; without it the
    // bytes written back would not match.
    w.U8(screenSpaceShadows ? 1 : 0).Align();  // m_ShaderSettings
    return w.bytes;
}

TEST_F(GraphicsSettingsTest, StoredFormReadsAndWritesByteForByte)
{
    struct Case { int alwaysIncluded; bool shadows; };
    for (const Case& c : {Case{0, false}, Case{2, true}})
    {
        auto* gs = Make<GraphicsSettings>(GraphicsSettings::kClassID);
        const std::vector<uint8_t> stored = StoredVersion5(c.alwaysIncluded, c.shadows);
        ReadObjectBytes(*gs, stored, false);
        EXPECT_EQ(1, gs->m_Deferred.m_Mode);
        // A new object has mode 1 here, as checked below, so the 0 must have come from the stored
        // bytes.
        EXPECT_EQ(0, gs->m_DeferredReflections.m_Mode);
        EXPECT_EQ(2, gs->GetBuiltinShaderSettings(GraphicsSettings::kLegacyDeferred)->m_Mode);
        EXPECT_EQ(size_t(c.alwaysIncluded), gs->m_AlwaysIncludedShaders.size());
        EXPECT_EQ(c.shadows, gs->m_ShaderSettings.useScreenSpaceShadows);
        EXPECT_EQ(stored, WriteObjectBytes(*gs));
    }
    auto* fresh = Make<GraphicsSettings>(GraphicsSettings::kClassID);
    EXPECT_EQ(1, fresh->m_DeferredReflections.m_Mode);
    // The stored form has three settings records; index 3 is past them and gives null instead of a
    // pointer beyond the last.
    EXPECT_EQ(nullptr, fresh->GetBuiltinShaderSettings(3));
}

TEST_F(GraphicsSettingsTest, TypeTreeStoresTheModeBeforeTheShaderAndEmptyArrays)
{
    auto* gs = Make<GraphicsSettings>(GraphicsSettings::kClassID);
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, gs, sizeof(GraphicsSettings));
    gs->TransferTypeTree(transfer);
    TypeTreeCursor root = tree.Root();
    EXPECT_STREQ("GraphicsSettings", root.GetTypeName());
    EXPECT_EQ(5, root.GetNode().m_Version);
    TypeTreeCursor deferred = root.FirstChild();
    EXPECT_STREQ("BuiltinShaderSettings", deferred.GetTypeName());
    EXPECT_STREQ("m_Mode", deferred.FirstChild().GetName());
    EXPECT_STREQ("PPtr<Shader>", deferred.FirstChild().NextSibling().GetTypeName());
    // Three steps from m_Deferred pass the two other settings records and reach the first array.
    TypeTreeCursor always = deferred.NextSibling().NextSibling().NextSibling();
    EXPECT_STREQ("m_AlwaysIncludedShaders", always.GetName());
    EXPECT_STREQ("Array", always.FirstChild().GetName());
    TypeTreeCursor preloaded = always.NextSibling();
    EXPECT_STREQ("Array", preloaded.FirstChild().GetName());
    // The element is the second child of the Array node. It is described although the object's
    // array is empty, so the tree does not depend on the contents.
    EXPECT_STREQ("PPtr<ShaderVariantCollection>", preloaded.FirstChild().FirstChild().NextSibling().GetTypeName());
    EXPECT_STREQ("PlatformShaderSettings", preloaded.NextSibling().GetTypeName());
}

TEST_F(GraphicsSettingsTest, RenderPathMaterialsNeedEnoughPassesAndFollowTheShader)
{
    auto* gs = Make<GraphicsSettings>(GraphicsSettings::kClassID);
    Material* cache = nullptr;

    gs->m_LegacyDeferred.CreateMaterial(cache, 2);  // no shader: nothing, silently
    EXPECT_EQ(nullptr, cache);
    EXPECT_EQ(0, LogCount("passes"));

    gs->m_LegacyDeferred.m_Shader = PPtr<Shader>(MakeShader(1));
    // The second argument is the least number of passes. One pass is too few, so the cache stays
    // null and, unlike with no shader, a message is logged.
    gs->m_LegacyDeferred.CreateMaterial(cache, 2);
    EXPECT_EQ(nullptr, cache);
    EXPECT_EQ(1, LogCount("This custom render path shader needs to have at least 2 passes."));

    Shader* two = MakeShader(2);
    gs->m_Deferred.m_Shader = PPtr<Shader>(two);
    gs->m_Deferred.CreateMaterial(cache, 2);
    ASSERT_NE(nullptr, cache);
    // CreateMaterial leaves the new material to the holder of the cache, so the test tracks it.
    // Once is enough, because later calls keep the same object.
    Track(cache->GetInstanceID());
    EXPECT_EQ(two, cache->GetShader());
    EXPECT_EQ(61, cache->GetHideFlags());

    Material* first = cache;
    Shader* three = MakeShader(3);
    gs->m_Deferred.m_Shader = PPtr<Shader>(three);
    gs->m_Deferred.CreateMaterial(cache, 2);
    // A changed shader is put into the existing material, so pointers to it held elsewhere stay
    // valid.
    EXPECT_EQ(first, cache);
    EXPECT_EQ(three, cache->GetShader());

    // A shader with too few passes keeps the previously cached material.
    gs->m_Deferred.m_Shader = PPtr<Shader>(MakeShader(1));
    gs->m_Deferred.CreateMaterial(cache, 2);
    EXPECT_EQ(three, cache->GetShader());
}

// The shadow code learns the switch from the manager: when it loads, when it changes, and when
// the shadow code arrives after the manager did.
TEST_F(GraphicsSettingsTest, ScreenSpaceShadowSwitchReachesTheShadowCode)
{
    // A static local can be used by a lambda without capturing it. It also keeps its contents
    // between runs in one process, hence the clear.
    static std::vector<bool> applied;
    applied.clear();
    SetScreenSpaceShadowsHook([](bool on) { applied.push_back(on); });

    auto* gs = Make<GraphicsSettings>(GraphicsSettings::kClassID);
    EXPECT_TRUE(applied.empty()) << "a new manager is not a loaded one";
    ReadObjectBytes(*gs, StoredVersion5(0, true), false);
    // Reading the bytes only fills the fields; the hook is expected to have run once this call is
    // done.
    gs->PostLoadActivate(3);
    EXPECT_EQ(std::vector<bool>{true}, applied);

    gs->SetUseScreenSpaceShadows(false);
    EXPECT_FALSE(gs->GetUseScreenSpaceShadows());
    EXPECT_EQ((std::vector<bool>{true, false}), applied);

    Object* previous = GetManagerRegistry().Get(kGraphicsSettingsSlot);
    GetManagerRegistry().Set(kGraphicsSettingsSlot, gs);
    // This hook stores the opposite value. The switch is off, so the true it adds proves that the
    // new hook ran, not the old one.
    SetScreenSpaceShadowsHook([](bool on) { applied.push_back(!on); });
    EXPECT_EQ((std::vector<bool>{true, false, true}), applied) << "installing applies the manager's value";
    GetManagerRegistry().Set(kGraphicsSettingsSlot, previous);

    SetScreenSpaceShadowsHook(nullptr);
    gs->SetUseScreenSpaceShadows(true);  // no shadow code: stored only
    EXPECT_TRUE(gs->GetUseScreenSpaceShadows());
    // Still three entries: with the hook removed, changing the switch reaches neither lambda.
    EXPECT_EQ(3u, applied.size());
}
} // namespace
