// The GL state shadow on the recording GL table: which binding calls reach GL after the
// context-state reset, and which the shadow skips.
#include "Runtime/GfxDevice/GLES/GLDispatch.h"
#include "TestSupport/GfxDevice/RecordingGLTable.h"

#include <gtest/gtest.h>

#include <set>

#include <functional>

namespace
{
    struct StateCacheTest : ::testing::Test
    {
        RecordingGLTable table;
        GLDispatchGLES api;
        GraphicsCapabilities caps;

        void SetUp() override
        {
            InitializeGraphicsCapabilityDefaults(caps);
            caps.maxTexUnits = 8;
            caps.hasTransformFeedback = true;
            caps.hasComputeShaders = true;
            caps.gles.hasUniformBuffer = true;
            caps.gles.hasSamplerObjects = true;
            caps.gles.maxUniformBufferBindings = 12;
            caps.gles.maxTransformFeedbackBuffers = 4;
            caps.gles.maxShaderStorageBufferBindings = 8;
            caps.gles.maxImageUnits = 4;
            caps.gles.hasCopyBuffer = true;
            caps.gles.hasDrawIndirect = true;
            api.LoadEntryPoints(2, table.GetProcFunc(), &table);
            ASSERT_NE(api.gl.BindBufferBase, nullptr);
            ASSERT_NE(api.gl.BindSampler, nullptr);
        }
        void Reset()
        {
            api.ResetContextState(caps);
            table.ClearCalls();
        }
    };
}

TEST_F(StateCacheTest, TheResetUnbindsEveryOfferedSlotAndLeavesTheShadowsKnown)
{
    api.ResetContextState(caps);
    EXPECT_EQ(table.CountCalls("glBindBufferBase"), 12 + 4 + 8 + 4);
    EXPECT_EQ(table.CountCalls("glBindSampler"), 8);
    // Array, element, draw indirect, copy read and write, dispatch indirect.
    EXPECT_EQ(table.CountCalls("glBindBuffer"), 6);
    EXPECT_EQ(api.GetIndexedBinding(GLDispatchGLES::kIndexedUniform, 3), -1);
    EXPECT_EQ(api.GetBoundSampler(2), 0);
    EXPECT_EQ(api.GetBoundSampler(9), -1); // past the context's units
    EXPECT_EQ(api.GetBufferTargetBinding(3), -1);
    // Pixel transfers are tightly packed again whatever the context was left with.
    std::set<std::pair<int64_t, int64_t>> store;
    for (const RecordingGLTable::Call& c : table.GetCalls())
        if (c.name == "glPixelStorei")
            store.insert({c.args[0], c.args[1]});
    EXPECT_EQ(store, (std::set<std::pair<int64_t, int64_t>>{{GL_UNPACK_ROW_LENGTH, 0}, {GL_PACK_ALIGNMENT, 1}, {GL_UNPACK_ALIGNMENT, 1}}));
}

TEST_F(StateCacheTest, TheResetPutsTheFixedFunctionStateAndEveryAttributeArrayInGLsDefaults)
{
    auto calls = [this](const char* name) {
        std::vector<std::vector<int64_t>> out;
        for (const RecordingGLTable::Call& c : table.GetCalls())
            if (c.name == name)
                out.push_back(c.args);
        return out;
    };
    auto has = [](const std::vector<std::vector<int64_t>>& list, int64_t value) {
        for (const std::vector<int64_t>& args : list)
            if (!args.empty() && args[0] == value)
                return true;
        return false;
    };
    struct Case
    {
        int level;
        bool srgbControl, multisample, desktopContext;
    };
    for (const Case& c : {Case{4, false, true, false}, Case{4, true, true, true}, Case{13, false, true, false}})
    {
        caps.gles.level = c.level;
        caps.gles.hasSRGBWriteControl = c.srgbControl;
        caps.hasMultiSample = c.multisample;
        caps.gles.forceDesktopContext = c.desktopContext;
        caps.gles.maxVertexAttribs = 16;
        table.ClearCalls();
        api.ResetContextState(caps);
        const auto enables = calls("glEnable"), disables = calls("glDisable");
        EXPECT_TRUE(has(enables, GL_DITHER)) << "level " << c.level;
        EXPECT_EQ(has(disables, 0x8DB9 /* GL_FRAMEBUFFER_SRGB */), c.srgbControl) << "level " << c.level;
        EXPECT_EQ(has(enables, 0x809D /* GL_MULTISAMPLE */), c.level >= 6) << "desktop levels only, level " << c.level;
        EXPECT_EQ(has(enables, 0x884F /* GL_TEXTURE_CUBE_MAP_SEAMLESS */), c.desktopContext) << "level " << c.level;
        EXPECT_EQ(calls("glDepthFunc"), (std::vector<std::vector<int64_t>>{{GL_NEVER}}));
        EXPECT_EQ(calls("glDepthMask"), (std::vector<std::vector<int64_t>>{{GL_FALSE}}));
        EXPECT_EQ(calls("glBlendFuncSeparate"), (std::vector<std::vector<int64_t>>{{GL_ONE, GL_ZERO, GL_ONE, GL_ZERO}}));
        EXPECT_EQ(calls("glStencilFuncSeparate"),
                  (std::vector<std::vector<int64_t>>{{GL_FRONT, GL_ALWAYS, 0, 255}, {GL_BACK, GL_ALWAYS, 0, 255}}));
        EXPECT_EQ(calls("glStencilMask"), (std::vector<std::vector<int64_t>>{{255}}));
        EXPECT_EQ(calls("glCullFace"), (std::vector<std::vector<int64_t>>{{GL_BACK}}));
        EXPECT_TRUE(has(enables, GL_CULL_FACE));
        EXPECT_EQ(calls("glFrontFace"), (std::vector<std::vector<int64_t>>{{GL_CW}}));
        // Every array the context has, past the cached ones.
        const auto arrays = calls("glDisableVertexAttribArray");
        ASSERT_EQ(arrays.size(), 16u);
        EXPECT_EQ(arrays.back()[0], 15);
    }
}

TEST_F(StateCacheTest, IndexedSlotsSamplersAndPatchesSkipRepeatedBindings)
{
    struct Case
    {
        const char* glName;
        std::function<void(GLuint)> bind;
    };
    const Case cases[] = {
        {"glBindBufferBase", [&](GLuint n) { api.BindUniformBuffer(5, n); }},
        {"glBindBufferBase", [&](GLuint n) { api.BindTransformFeedbackBuffer(1, n); }},
        {"glBindBufferBase", [&](GLuint n) { api.BindShaderStorageBuffer(20, n); }},
        {"glBindBufferBase", [&](GLuint n) { api.BindAtomicCounterBuffer(7, n); }},
        {"glBindSampler", [&](GLuint n) { api.BindSampler(3, n); }},
        {"glPatchParameteri", [&](GLuint n) { api.SetPatchVertices((int)n); }},
        {"glBindBuffer", [&](GLuint n) { api.BindDrawIndirectBuffer(n); }},
        {"glBindBuffer", [&](GLuint n) { api.BindBuffer(n, 3, caps); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.glName);
        // Before any reset nothing is trusted.
        table.ClearCalls();
        api.Invalidate();
        c.bind(4);
        c.bind(4);
        EXPECT_EQ(table.CountCalls(c.glName), 2);
        Reset();
        c.bind(4);
        c.bind(4);
        c.bind(6);
        EXPECT_EQ(table.CountCalls(c.glName), 2);
    }
}

TEST_F(StateCacheTest, ADeletedBufferIsBoundAgainUnderItsReusedName)
{
    Reset();
    api.BindUniformBuffer(2, 9);
    api.BindShaderStorageBuffer(0, 9);
    api.BindBuffer(9, 3, caps);
    api.ForgetBuffer(9); // GL unbound it everywhere; the name can come back
    table.ClearCalls();
    api.BindUniformBuffer(2, 9);
    api.BindShaderStorageBuffer(0, 9);
    api.BindBuffer(9, 3, caps);
    EXPECT_EQ(table.CountCalls("glBindBufferBase"), 2);
    EXPECT_EQ(table.CountCalls("glBindBuffer"), 1);
}

TEST_F(StateCacheTest, BufferTargetsFollowTheUploadModeUnlessKeptApart)
{
    struct Case { int mode; bool keepApart; int target; GLenum expected; };
    const Case cases[] = {
        {1, false, 3, GL_ARRAY_BUFFER},
        {2, false, 0, GL_COPY_WRITE_BUFFER},
        {2, true, 0, GL_ELEMENT_ARRAY_BUFFER},
        {0, false, 5, GL_PIXEL_UNPACK_BUFFER},
    };
    for (const Case& c : cases)
    {
        caps.gles.bufferUploadMode = c.mode;
        caps.gles.maliBufferWorkaround = c.keepApart;
        Reset();
        EXPECT_EQ(api.BindBuffer(11, c.target, caps), c.expected) << c.mode << " " << c.target;
        ASSERT_EQ(table.CountCalls("glBindBuffer"), 1);
        EXPECT_EQ(table.GetCalls().back().args[0], (int64_t)c.expected);
        // Unbinding always reaches GL.
        api.UnbindBuffer(c.target, caps);
        api.UnbindBuffer(c.target, caps);
        EXPECT_EQ(table.CountCalls("glBindBuffer"), 3);
    }
}

TEST_F(StateCacheTest, WireframeOnlyOnDesktopCoreContexts)
{
    for (bool desktop : {false, true})
    {
        caps.gles.isDesktopCore = desktop;
        Reset();
        api.SetWireframe(true, caps);
        api.SetWireframe(true, caps);
        api.SetWireframe(false, caps);
        EXPECT_EQ(table.CountCalls("glPolygonMode"), desktop ? 2 : 0);
        if (desktop)
        {
            EXPECT_EQ(table.GetCalls()[table.FindCall("glPolygonMode")].args[1], 0x1B01);
        }
    }
}
