// The GL layer on the recording GL entry-point table: entry-point loading rules, extension
// queries, capability detection from fake GL strings, call sequences of the device.
#include "Runtime/GfxDevice/GLES/GLDispatch.h"
#include "Runtime/GfxDevice/GLES/DataBufferGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "TestSupport/GfxDevice/RecordingGLTable.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <cstdio>

namespace
{
    // Saves and restores the process-wide capability record around a test.
    class GLLayerTest : public ::testing::Test
    {
    protected:
        // A derived fixture that overrides this has to call it before it creates a device, as
        // RecordingDeviceTest does. Otherwise TearDown would write a record that was never filled
        // back over the one the process shares.
        void SetUp() override { m_Saved = *GetGraphicsCapabilities(); }
        // Runs before the fixture's members are destroyed, so a device held by a derived fixture
        // is still alive while the record goes back. The command line is reset too, because an
        // option such as -no-extensions set in one test would otherwise still be in force in the
        // next.
        void TearDown() override
        {
            *GetGraphicsCapabilities() = m_Saved;
            ResetCommandLine();
        }
        GraphicsCapabilities m_Saved;
    };

    // Runs loading and detection without a device. The level goes in as the requested one and
    // comes back as the one detection settled on, so callers that reuse the variable must set it
    // again. The result is a copy built in a local record, and the dispatch object is gone on
    // return.
    GraphicsCapabilities Detect(RecordingGLTable& table, int& level)
    {
        GLDispatchGLES api;
        GraphicsCapabilities caps;
        // The defaults have to be in place before detection, and the entry points have to be
        // loaded before it as well, because detection queries the strings and limits through the
        // dispatch object.
        InitializeGraphicsCapabilityDefaults(caps);
        api.LoadEntryPoints(level, table.GetProcFunc(), &table);
        DetectGLESCapabilities(api, caps, &level);
        return caps;
    }
}

TEST_F(GLLayerTest, VendorTableFromRendererAndVendorStrings)
{
    // The flags are independent of each other and not a single choice. The Tegra row expects both
    // tegra and nvidia, since its renderer names the one and its vendor the other, while the
    // llvmpipe row expects none of the seven. A new flag needs a column here and a check in the
    // loop.
    struct Case
    {
        const char* renderer;
        const char* vendor;
        bool mali, adreno, tegra, intel, amd, vivante, nvidia;
    } cases[] = {
        {"Mali-T760", "ARM", true, false, false, false, false, false, false},
        {"Adreno (TM) 530", "Qualcomm", false, true, false, false, false, false, false},
        {"NVIDIA Tegra 3", "NVIDIA Corporation", false, false, true, false, false, false, true},
        {"Intel(R) HD Graphics", "Intel", false, false, false, true, false, false, false},
        {"AMD Radeon", "ATI Technologies", false, false, false, false, true, false, false},
        {"ATI Radeon HD", "ATI", false, false, false, false, true, false, false},
        {"GC1000 core", "Vivante Corporation", false, false, false, false, false, true, false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        RecordingGLTable table;
        table.renderer = c.renderer;
        table.vendor = c.vendor;
        table.integers[GL_MAJOR_VERSION] = 3;
        // Declared inside the loop because Detect writes to it; a level lowered by one case must
        // not become the request of the next.
        int level = 2;
        const GraphicsCapabilities caps = Detect(table, level);
        const GraphicsCapsGLES& g = caps.gles;
        EXPECT_EQ(g.isMali, c.mali) << c.renderer;
        EXPECT_EQ(g.isAdreno, c.adreno) << c.renderer;
        EXPECT_EQ(g.isTegra, c.tegra) << c.renderer;
        EXPECT_EQ(g.isIntel, c.intel) << c.renderer;
        EXPECT_EQ(g.isAMD, c.amd) << c.renderer;
        EXPECT_EQ(g.isVivante, c.vivante) << c.renderer;
        EXPECT_EQ(g.isNvidia, c.nvidia) << c.renderer;
        // True in all eight rows, llvmpipe included, so this flag cannot be used to tell one
        // vendor from another.
        EXPECT_TRUE(g.isPowerVR) << "every GPU is treated as a PowerVR";
        // These two follow a vendor flag: the buffer workaround is expected on the Mali row alone,
        // and uniform-buffer skinning is on everywhere except the Adreno row.
        EXPECT_EQ(g.maliBufferWorkaround, c.mali);
        EXPECT_EQ(g.useUniformBufferSkinning, !c.adreno);
        // EAC/ETC2 are never used on AMD.
        EXPECT_EQ(caps.supportsTextureFormat[45], !c.amd) << c.renderer;
    }
}

// The renderers that draw on the processor are known by name; a GPU's is not one of them.
TEST_F(GLLayerTest, SoftwareRasterizersFromRendererString)
{
    // The loop gives each row the same vendor, "Mesa", so the vendor string cannot be what
    // decides. The last row is the telling one: a real GPU under a Mesa driver names Mesa in its
    // renderer too and must still come out as hardware.
    const struct
    {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true}, {"Google SwiftShader", true},
        {"Mali-T760", false},                      {"Adreno (TM) 530", false}, {"Mesa Intel(R) UHD Graphics 620", false},
    };
    for (const auto& c : cases)
    {
        RecordingGLTable table;
        table.renderer = c.renderer;
        table.vendor = "Mesa";
        table.integers[GL_MAJOR_VERSION] = 3;
        int level = 2;
        EXPECT_EQ(Detect(table, level).isSoftwareRasterizer, c.software) << c.renderer;
    }
}

TEST_F(GLLayerTest, VersionStringParsing)
{
    RecordingGLTable table;
    // The API name and the version number are cut off and the rest is kept as it stands, including
    // the double space: "Driver  build 7.1". The fixed string equals the input here because it
    // already starts with "OpenGL".
    table.version = "OpenGL ES 3.0 Driver  build 7.1";
    table.integers[GL_MAJOR_VERSION] = 3;
    int level = 2;
    GraphicsCapabilities caps = Detect(table, level);
    EXPECT_EQ(caps.gles.esVersionNumber, 3);
    EXPECT_EQ(caps.driverVersionString, "Driver  build 7.1");
    EXPECT_EQ(caps.fixedVersionString, table.version);

    // A string that starts with the bare number gets "OpenGL " put in front. The driver part then
    // reads "n/a", even though the word "Vendor" follows the number.
    RecordingGLTable table2;
    table2.version = "3.0 Vendor";
    level = 2;
    caps = Detect(table2, level);
    EXPECT_EQ(caps.fixedVersionString, "OpenGL 3.0 Vendor");
    EXPECT_EQ(caps.driverVersionString, "n/a");
}

TEST_F(GLLayerTest, DesktopLevelIsLoweredToTheReportedVersion)
{
    RecordingGLTable table;
    table.version = "3.3 core";
    table.integers[GL_MAJOR_VERSION] = 3;
    table.integers[GL_MINOR_VERSION] = 3;
    // Asks for the highest level used in this test from a context that reports 3.3. Detection
    // steps down to 7 and writes it both to this variable and to the record, and the two have to
    // agree because later code may read either.
    int level = 13;
    GraphicsCapabilities caps = Detect(table, level);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(caps.gles.level, 7);
    EXPECT_EQ(caps.shaderCapsLevel, 40);

    // Reports major version 5, so the requested 13 stands. This is the counterpart that shows the
    // level drops because of the version and not in every case.
    RecordingGLTable table5;
    table5.integers[GL_MAJOR_VERSION] = 5;
    // GL 4 desktop levels count transform-feedback buffers (not separate attributes), at most 4.
    table5.integers[0x8E70] = 8; // GL_MAX_TRANSFORM_FEEDBACK_BUFFERS
    // A different number from the buffer limit on purpose. Reading this limit by mistake would
    // give 2, whereas the right one gives 8, cut down to 4.
    table5.integers[GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS] = 2;
    level = 13;
    caps = Detect(table5, level);
    EXPECT_EQ(level, 13);
    EXPECT_EQ(caps.gles.maxTransformFeedbackBuffers, 4);
    EXPECT_TRUE(caps.hasTransformFeedback);
}

TEST_F(GLLayerTest, LimitsAreClamped)
{
    RecordingGLTable table;
    table.integers[GL_MAJOR_VERSION] = 3;
    // Each of these three is above the engine's own maximum, so the results can come only from
    // clamping: 16 attributes become 11, 80 texture units become 32 and 12 colour attachments
    // become 8.
    table.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
    table.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 80;
    table.integers[GL_MAX_COLOR_ATTACHMENTS] = 12;
    table.integers[GL_MAX_SAMPLES] = 0;
    int level = 2;
    const GraphicsCapabilities caps = Detect(table, level);
    EXPECT_EQ(caps.gles.maxVertexAttribs, 11);
    EXPECT_EQ(caps.maxTexUnits, 32);
    EXPECT_EQ(caps.maxMRTs, 8);
    EXPECT_FALSE(caps.hasMultiSample) << "zero samples turn multisampling off";
    // The driver's zero is raised to one, so the stored sample count stays usable as a count even
    // when multisampling is off.
    EXPECT_EQ(caps.gles.maxAASamples, 1);
}

TEST_F(GLLayerTest, ForceClampedIgnoresExtensionsAtES2)
{
    const char* argv[] = {"test", "-force-clamped"};
    SetCommandLine(2, argv);
    RecordingGLTable table;
    table.version = "OpenGL ES 2.0";
    // The list mixes two kinds of extension. Compression, instancing and full non-power-of-two
    // support are held back by the option although their names are listed here, while 3D textures,
    // depth textures and min/max blending are still taken from the list.
    table.extensions = {"GL_OES_texture_3D", "GL_OES_depth_texture", "GL_EXT_blend_minmax", "GL_OES_texture_npot",
                        "GL_EXT_texture_compression_s3tc", "GL_EXT_draw_instanced"};
    int level = 1;
    const GraphicsCapabilities caps = Detect(table, level);
    EXPECT_TRUE(caps.gles.forceClamped);
    EXPECT_FALSE(caps.hasS3TCCompression);
    EXPECT_FALSE(caps.hasInstancing);
    // Stays at 1 despite GL_OES_texture_npot in the list, because the option makes detection
    // disregard that name.
    EXPECT_EQ(caps.npotSupport, 1);
    // Rules that are not extension-clamped still read the extensions.
    EXPECT_TRUE(caps.has3DTextures);
    EXPECT_TRUE(caps.hasNativeDepthTexture);
    EXPECT_TRUE(caps.hasBlendMinMax);
}

TEST_F(GLLayerTest, StartUpCountsTheExtensionsAndListsThemOnlyWhenVerbose)
{
    for (bool verbose : {false, true})
    {
        // Both passes use the same array. With a count of 1 the option lies beyond the end of the
        // command line and is not seen; with 2 it is.
        const char* argv[] = {"test", "-verbose"};
        SetCommandLine(verbose ? 2 : 1, argv);
        RecordingGLTable table;
        table.integers[GL_MAJOR_VERSION] = 3;
        table.extensions = {"GL_OES_texture_3D", "GL_OES_depth_texture", "GL_EXT_blend_minmax"};
        // Has to exist before Detect, since the lines it counts are printed during detection.
        ConsoleCapture console;
        int level = 2;
        Detect(table, level);
        EXPECT_EQ(console.Count("Renderer: "), 1);
        EXPECT_EQ(console.Count("GL_OES_depth_texture"), verbose ? 1 : 0) << "verbose " << verbose;
        // The summary and the list exclude each other: without the option one line gives the
        // number, here 3 for the three names above, and with it the names appear and the summary
        // does not. The text includes the line break, so the whole end of the line is compared.
        EXPECT_EQ(console.Count("Extensions: 3 (-verbose lists them)\n"), verbose ? 0 : 1) << "verbose " << verbose;
    }
}

TEST_F(GLLayerTest, ExtensionQueriesByLevel)
{
    RecordingGLTable table;
    // The longer name stands first on purpose. A plain substring search for GL_EXT_texture_storage
    // would stop inside it and would have to look further to find the real entry.
    table.extensions = {"GL_EXT_texture_storage_more", "GL_EXT_texture_storage", "GL_OES_x"};
    GLDispatchGLES api;
    api.LoadEntryPoints(1, table.GetProcFunc(), &table);
    // At level 1 a whole name of the string counts, wherever it stands: a longer name that starts
    // or ends with it (found first) does not hide it and does not stand in for it.
    EXPECT_TRUE(api.HasExtension("GL_EXT_texture_storage"));
    EXPECT_TRUE(api.HasGLExtension("GL_OES_x"));
    // Partial names are refused from both ends: this one is the beginning of two listed names, and
    // OES_x below is the end of one.
    EXPECT_FALSE(api.HasExtension("GL_EXT_texture"));
    EXPECT_FALSE(api.HasExtension("OES_x"));
    // The level 1 string carries the names with single spaces between them and none in front. The
    // level 2 string further down has a space before each name, the first included, so code that
    // compares or splits the string must allow for both forms.
    EXPECT_EQ(api.GetExtensionString(), "GL_EXT_texture_storage_more GL_EXT_texture_storage GL_OES_x");

    GLDispatchGLES api3;
    api3.LoadEntryPoints(2, table.GetProcFunc(), &table);
    EXPECT_TRUE(api3.HasExtension("GL_EXT_texture_storage"));
    EXPECT_FALSE(api3.HasExtension("GL_EXT_texture"));
    EXPECT_EQ(api3.GetExtensionString(), " GL_EXT_texture_storage_more GL_EXT_texture_storage GL_OES_x");

    // The option is set after api3 has loaded its entry points and answered queries, and still
    // takes effect. The query therefore consults the command line when it is called and not just
    // at load time.
    const char* argv[] = {"test", "-no-extensions"};
    SetCommandLine(2, argv);
    EXPECT_FALSE(api3.HasExtension("GL_OES_x"));
}

TEST_F(GLLayerTest, EntryPointVariantsFollowTheLoadingRules)
{
    RecordingGLTable table;
    // Both vendor forms are listed and the NV function can be resolved, while the core one cannot.
    // What is being tested is therefore the order of preference and not whether the functions
    // exist.
    table.extensions = {"GL_EXT_draw_buffers", "GL_NV_draw_buffers"};
    table.MakeAvailable("glRenderbufferStorageMultisampleEXT");
    table.MakeAvailable("glDrawBuffersNV");
    table.MakeUnavailable("glDrawBuffers");
    GLDispatchGLES api;
    api.LoadEntryPoints(2, table.GetProcFunc(), &table);
    // The EXT multisample storage replaces a resolved core function.
    EXPECT_EQ(reinterpret_cast<GLProc>(api.gl.RenderbufferStorageMultisample), table.Lookup("glRenderbufferStorageMultisampleEXT"));
    // With GL_EXT_draw_buffers present the NV variant is never looked up.
    const auto lookups = table.GetLookups();
    EXPECT_EQ(std::count(lookups.begin(), lookups.end(), std::string("glDrawBuffersNV")), 0);
    // Nothing is left to fill the pointer: the core name fails to resolve and the NV name is not
    // tried. Code that draws to several buffers has to test this pointer before calling through
    // it.
    EXPECT_EQ(api.gl.DrawBuffers, nullptr);
    // No entry is ever looked up with dlsym: every name went through the table.
    EXPECT_NE(api.gl.Clear, nullptr);
}

// With the hook, every element-buffer binding is followed by the last array buffer again.
TEST_F(GLLayerTest, TheBindBufferHookRebindsTheArrayBufferAfterAnElementBuffer)
{
    RecordingGLTable table;
    GLDispatchGLES api;
    api.LoadEntryPoints(2, table.GetProcFunc(), &table);
    // The hook forwards to the function it replaced. If the second install stored the hook itself
    // as that function, the first binding below would call itself without end.
    api.InstallBindBufferHook();
    api.InstallBindBufferHook(); // a second install keeps the real function
    // Loading and installing may leave calls behind; clearing them leaves just the bindings made
    // below.
    table.ClearCalls();
    api.gl.BindBuffer(GL_ARRAY_BUFFER, 5);
    api.gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 6);
    // Collects the bindings that reached the driver, in order. Two calls go in and three come out:
    // the third, array buffer 5 again, is the one the hook adds after the element buffer.
    std::vector<std::vector<int64_t>> binds;
    for (const RecordingGLTable::Call& c : table.GetCalls())
        if (c.name == "glBindBuffer")
            binds.push_back(c.args);
    const std::vector<std::vector<int64_t>> expected = {
        {GL_ARRAY_BUFFER, 5}, {GL_ELEMENT_ARRAY_BUFFER, 6}, {GL_ARRAY_BUFFER, 5}};
    EXPECT_EQ(binds, expected);
}

TEST_F(GLLayerTest, AttributeLimitStopsTheLink)
{
    RecordingGLTable table;
    GLDispatchGLES api;
    api.LoadEntryPoints(2, table.GetProcFunc(), &table);
    ChannelAssignment channels;
    LogCapture log;
    const std::string vs = "in vec4 in_POSITION0; in vec4 in_TEXCOORD3;";
    // The shader has two attributes and the limit is four, yet the link is refused. The limit is
    // thus held against the location an attribute needs and not against how many there are;
    // TEXCOORD3 needs one that lies too high.
    EXPECT_FALSE(GLBindStandardAttributes(api, 1, vs, 4, channels));
    EXPECT_TRUE(log.Contains("Shader uses too many vertex attributes for this platform"));
    // With the limit at 11 the same function succeeds. Slots are fixed for each kind of attribute
    // and not packed: the normal is the second attribute of the shader but lands in slot 2.
    EXPECT_TRUE(GLBindStandardAttributes(api, 1, "in vec4 in_POSITION0; in vec4 in_NORMAL0;", 11, channels));
    EXPECT_EQ(channels.sourceChannel[0], kShaderChannelVertex);
    EXPECT_EQ(channels.sourceChannel[2], kShaderChannelNormal);
}

namespace
{
    // Gives a test an initialised device whose GL calls land in a table it can read. The device is
    // real code, so its caches filter calls as in production, and tests clear the recorded calls
    // just before the step they want to measure.
    class RecordingDeviceTest : public GLLayerTest
    {
    protected:
        void SetUp() override
        {
            // First, because Init detects the capabilities of the fake context into the record the
            // process shares; saving after it would keep the fake values for later tests.
            GLLayerTest::SetUp();
            table.version = "OpenGL ES 3.0 Recording";
            table.integers[GL_MAJOR_VERSION] = 3;
            table.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
            table.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 16;
            table.integers[GL_MAX_TEXTURE_SIZE] = 4096;
            table.integers[GL_MAX_RENDERBUFFER_SIZE] = 4096;
            table.integers[GL_MAX_COLOR_ATTACHMENTS] = 4;
            // A fatal failure here makes the test framework skip the test body, so tests can use
            // the device without checking it again.
            ASSERT_TRUE(device.Init(2, table.GetProcFunc(), &table));
            // Drops the calls made during start-up. Several tests count calls without clearing
            // first and depend on this.
            table.ClearCalls();
        }
        // Declared before the device so that it is destroyed after it; the device may still call
        // GL through the table while it shuts down.
        RecordingGLTable table;
        GfxDeviceGLES device;
    };
}

TEST_F(RecordingDeviceTest, InvalidBufferUsageNeverReachesGL)
{
    LogCapture log;
    GfxBuffer* vb = device.CreateVertexBuffer();
    const uint8_t data[16] = {};
    // 77 is not one of the buffer usages. The update is refused before the buffer is even bound,
    // so no GL state changes, and the valid update below shows that the buffer can still be used
    // afterwards.
    device.UpdateBuffer(vb, 77, 0, sizeof(data), data, 0);
    EXPECT_TRUE(log.Contains("invalid buffer usage"));
    EXPECT_EQ(table.CountCalls("glBindBuffer"), 0);
    EXPECT_EQ(table.CountCalls("glBufferData"), 0);
    device.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, sizeof(data), data, 0);
    const int i = table.FindCall("glBufferData");
    // FindCall gives -1 when there is no such call. Stopping here keeps the index used below from
    // being negative.
    ASSERT_GE(i, 0);
    // Uploads go through the copy-write target where the context has one.
    EXPECT_EQ(table.GetCalls()[i].args[0], GetGraphicsCaps().gles.hasCopyBuffer ? GL_COPY_WRITE_BUFFER : GL_ARRAY_BUFFER);
    EXPECT_EQ(table.GetCalls()[i].args[3], GL_STATIC_DRAW);
    device.DeleteBuffer(vb);
}

TEST_F(RecordingDeviceTest, BufferStorageTheGPUMayStillReadIsReplacedNotOverwritten)
{
    // Set by hand so that the path with glCopyBufferSubData is taken whatever detection found; the
    // fixture puts the record back.
    GetGraphicsCapabilities()->gles.hasCopyBuffer = true;
    GfxBuffer* vb = device.CreateVertexBuffer();
    // The test watches the GL name to see whether storage was replaced, and that name is visible
    // only on the GLES type.
    GfxBufferGLES* b = static_cast<GfxBufferGLES*>(vb);
    // Three vertices of 16 bytes, 48 bytes in all. The partial write further down starts at byte
    // 16 and covers the remaining 32.
    std::vector<uint8_t> vertices(3 * 16, 1);
    const uint32_t size = (uint32_t)vertices.size();
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    VertexStreamSource stream{vb, 16};
    // No draw call is issued. Binding the buffer as a vertex source for three vertices is enough
    // for the device to count its storage as possibly still being read.
    auto draw = [&] { BindVertexAttributesGLES(device, device.GetDispatch(), channels, layout, &stream, 1, 0, 3); };

    device.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, size, vertices.data(), 0);
    const GLuint first = b->name;
    // Same size, same usage and no read since the last update, so the storage is written again in
    // place and the name stays.
    device.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, size, vertices.data(), 0);
    EXPECT_EQ(b->name, first); // nothing read it yet
    draw();
    // Now a draw may still be reading the old contents. Writing in place could change what that
    // draw sees or make the driver wait, so the buffer takes other storage.
    device.UpdateBuffer(vb, kGfxBufferUsageDynamic, 0, size, vertices.data(), 0);
    const GLuint second = b->name;
    EXPECT_NE(second, first);

    // A partial write into storage being read keeps the rest of the contents.
    draw();
    // Cleared after the draw so that the copy and the upload counted below belong to the partial
    // write alone.
    table.ClearCalls();
    uint8_t* w = static_cast<uint8_t*>(device.BeginBufferWrite(vb, 16, 0));
    ASSERT_NE(w, nullptr);
    memset(w, 7, 32);
    device.EndBufferWrite(vb, 32);
    // Three things have to happen together: the buffer takes new storage, one copy on the GPU
    // brings the old contents over, and the 32 written bytes go in at offset 16. Without the copy
    // the first vertex, bytes 0 to 15, would be lost.
    EXPECT_NE(b->name, second);
    EXPECT_EQ(table.CountCalls("glCopyBufferSubData"), 1);
    const int sub = table.FindCall("glBufferSubData");
    ASSERT_GE(sub, 0);
    EXPECT_EQ(table.GetCalls()[sub].args[1], 16); // offset
    EXPECT_EQ(table.GetCalls()[sub].args[2], 32); // bytes

    // Another usage takes other storage.
    const GLuint third = b->name;
    // Nothing has read the third storage since it was taken, so the change of name here comes from
    // the new usage and not from a pending read.
    device.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, size, vertices.data(), 0);
    EXPECT_NE(b->name, third);
    EXPECT_EQ(b->poolUsage, 0);
    device.DeleteBuffer(vb);
}

// A reset unbinds every unit for real; after it the cache knows them empty.
TEST_F(RecordingDeviceTest, AResetUnbindsEveryTextureUnitAndTheCacheThenKnowsThem)
{
    const int units = std::min<int>(GetGraphicsCaps().maxTexUnits, 32);
    // Unit 3 is used further down as an example of a unit that is not active, so the context must
    // have at least four.
    ASSERT_GT(units, 3);
    device.InvalidateState();
    int unbinds = 0;
    // Counts just the bindings of name 0 to the 2D target. A reset may unbind other targets as
    // well, and those must not disturb the comparison with the number of units.
    for (const RecordingGLTable::Call& c : table.GetCalls())
        if (c.name == "glBindTexture" && c.args.size() == 2 && c.args[0] == GL_TEXTURE_2D && c.args[1] == 0)
            ++unbinds;
    EXPECT_EQ(unbinds, units);
    const int last = table.FindCall("glActiveTexture", table.FindCall("glBindTexture"));
    ASSERT_GE(last, 0);
    table.ClearCalls();
    GLDispatchGLES& api = device.GetDispatch();
    // No call at all is expected, which also shows that the reset ends with unit 0 active. If it
    // ended on another unit, a glActiveTexture would appear here.
    api.BindTextureToUnit(0, 0, kTexDim2D);
    EXPECT_TRUE(table.GetCalls().empty()) << "unit 0 is active and empty";
    // The switch to unit 3 is sent but no glBindTexture follows, because the cache already knows
    // that the unit holds nothing.
    api.BindTextureToUnit(3, 0, kTexDim2D);
    ASSERT_EQ(table.GetCalls().size(), 1u);
    EXPECT_EQ(table.GetCalls()[0].name, "glActiveTexture");
}

// A reference alone goes out with the stencil state that is set.
TEST_F(RecordingDeviceTest, AStencilReferenceAloneKeepsTheStateThatIsSet)
{
    GfxStencilState st;
    st.stencilEnable = 1;
    st.readMask = 0x0F;
    // Set with reference 1, so that the 5 below is a real change and is not filtered as redundant.
    device.SetStencilState(device.CreateStencilState(st), 1);
    table.ClearCalls();
    device.SetStencilRef(5);
    bool sawRef = false;
    for (const RecordingGLTable::Call& c : table.GetCalls())
        if ((c.name == "glStencilFuncSeparate" && c.args.size() == 4) || (c.name == "glStencilFunc" && c.args.size() == 3))
        {
            // The two GL functions place the reference differently: glStencilFunc takes function,
            // reference, mask, and the separate form has the face in front, which moves the
            // reference from index 1 to 2. The mask follows directly in both.
            const size_t at = c.name == "glStencilFunc" ? 1 : 2;
            EXPECT_EQ(c.args[at], 5);
            EXPECT_EQ(c.args[at + 1], 0x0F) << "the state's read mask stays";
            sawRef = true;
        }
    EXPECT_TRUE(sawRef);
    table.ClearCalls();
    device.SetStencilRef(5);
    EXPECT_TRUE(table.GetCalls().empty()) << "the same reference again changes nothing";
}

TEST_F(RecordingDeviceTest, ConstantBuffersOfLargeSizesDoNotCollide)
{
    // A buffer is identified by its name id together with its size. Sizes 16 and 65552 have the
    // same low 16 bits, and so do the name ids 1 and 1048577, so a key that kept just those bits
    // would merge these three into one.
    device.RegisterConstantBuffer(1, 16);
    device.RegisterConstantBuffer(1, 16 + 65536);
    device.RegisterConstantBuffer(1 + 65536 * 16, 0x10); // a name id that the old packing folded onto (1, 16 + ...)
    ASSERT_NE(device.GetConstantBufferSet(), nullptr);
    EXPECT_EQ(device.GetConstantBufferSet()->GetCount(), 3u);
    // Registering a pair that is already known adds nothing, so the count stays at three.
    device.RegisterConstantBuffer(1, 16);
    EXPECT_EQ(device.GetConstantBufferSet()->GetCount(), 3u);
}

TEST_F(RecordingDeviceTest, InvalidateStateMakesTheNextSetReachGL)
{
    GfxDepthState d;
    d.depthFunc = kFuncLess;
    const DeviceDepthState* state = device.CreateDepthState(d);
    device.SetDepthState(state);
    table.ClearCalls();
    // The state is the one just set, so the device's cache swallows the call. This is the
    // filtering that InvalidateState has to switch off for the next set.
    device.SetDepthState(state);
    EXPECT_EQ(table.CountCalls("glDepthFunc"), 0) << "redundant state is filtered";
    device.InvalidateState();
    // Needed after the invalidation, which can issue GL calls of its own; what is counted below is
    // just the set that follows.
    table.ClearCalls();
    device.SetDepthState(state);
    EXPECT_EQ(table.CountCalls("glDepthFunc"), 1);
}

TEST_F(RecordingDeviceTest, SamplerSettingsReachTheTextureAndTrilinearNeedsMipLevels)
{
    LogCapture log;
    const int single = GfxDevice::CreateTextureID(), chain = GfxDevice::CreateTextureID();
    // One chain of four RGBA levels: 8x8 takes 256 bytes, 4x4 takes 64, 2x2 takes 16 and 1x1 takes
    // 4, together 340. The single-level texture uses the first 256 of them.
    std::vector<uint8_t> pixels(256 + 64 + 16 + 4);
    ASSERT_TRUE(device.UploadTexture2D(single, kTexDim2D, pixels.data(), 256, 8, 8, kTexFormatRGBA32, 1, 0, 0));
    ASSERT_TRUE(device.UploadTexture2D(chain, kTexDim2D, pixels.data(), pixels.size(), 8, 8, kTexFormatRGBA32, 4, 0, 0));
    // Gives the value that was sent last for a parameter, which is the one in force afterwards, or
    // -1 if the parameter was not sent since the calls were last cleared.
    auto last = [&](const char* name, int64_t pname) {
        int64_t value = -1;
        for (const RecordingGLTable::Call& c : table.GetCalls())
            if (c.name == name && c.args.size() == 3 && c.args[1] == pname)
                value = c.args[2];
        return value;
    };
    // A filter that uses mip levels needs two things at once: a texture with more than one level
    // and a caller that says it has mip maps. If either is missing, trilinear falls back to
    // GL_LINEAR. The magnification filter has no mip form and so depends on the filter alone.
    struct Case { int texture, filter; bool hasMipMaps; int64_t minFilter, magFilter; } cases[] = {
        {single, kTexFilterTrilinear, true, GL_LINEAR, GL_LINEAR}, // one level: nothing to blend
        {single, kTexFilterTrilinear, false, GL_LINEAR, GL_LINEAR},
        {chain, kTexFilterTrilinear, false, GL_LINEAR, GL_LINEAR},
        {chain, kTexFilterTrilinear, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {chain, kTexFilterNearest, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {chain, kTexFilterBilinear, false, GL_LINEAR, GL_LINEAR},
    };
    for (const Case& c : cases)
    {
        table.ClearCalls();
        device.SetTextureParams(c.texture, kTexDim2D, c.filter, kTexWrapRepeat, 1, c.hasMipMaps, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
        EXPECT_EQ(last("glTexParameteri", GL_TEXTURE_MIN_FILTER), c.minFilter) << c.filter << " " << c.hasMipMaps;
        EXPECT_EQ(last("glTexParameteri", GL_TEXTURE_MAG_FILTER), c.magFilter);
        EXPECT_EQ(last("glTexParameteri", GL_TEXTURE_WRAP_S), GL_REPEAT);
    }
    EXPECT_FALSE(log.Contains("invalid sampler"));

    // The mip bias is a desktop texture parameter.
    const int64_t lodBias = 0x8501;
    table.ClearCalls();
    device.SetTextureParams(chain, kTexDim2D, kTexFilterTrilinear, kTexWrapClamp, 1, true, kTexCompareUnchanged, -2.0f, kTexColorSpaceLinear);
    // The -1 is the helper's answer for "not sent", not a value; the bias asked for is -2.
    EXPECT_EQ(last("glTexParameterf", lodBias), -1) << "not on ES";
    // Turned on for a single call and off again right after, so the rest of the test runs with the
    // abilities of an ES context.
    GetGraphicsCapabilities()->hasMipLodBias = true;
    device.SetTextureParams(chain, kTexDim2D, kTexFilterTrilinear, kTexWrapClamp, 1, true, kTexCompareUnchanged, -2.0f, kTexColorSpaceLinear);
    GetGraphicsCapabilities()->hasMipLodBias = false;
    EXPECT_EQ(last("glTexParameterf", lodBias), -2);
    device.DeleteTexture(single);
    device.DeleteTexture(chain);

    // Settings given before the first upload, and kept when an upload makes new storage.
    const int early = GfxDevice::CreateTextureID();
    // There is no storage yet for these settings to go to, so the device has to remember them for
    // the id.
    device.SetTextureParams(early, kTexDim2D, kTexFilterNearest, kTexWrapRepeat, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    // The second size does not fit the first storage and forces new storage. The calls are cleared
    // on each pass, so the settings must be sent again each time and not just remembered.
    for (int size : {8, 4})
    {
        table.ClearCalls();
        ASSERT_TRUE(device.UploadTexture2D(early, kTexDim2D, pixels.data(), size * size * 4, size, size, kTexFormatRGBA32, 1, 0, 0));
        EXPECT_EQ(last("glTexParameteri", GL_TEXTURE_MIN_FILTER), GL_NEAREST) << size;
        EXPECT_EQ(last("glTexParameteri", GL_TEXTURE_MAG_FILTER), GL_NEAREST) << size;
        EXPECT_EQ(last("glTexParameteri", GL_TEXTURE_WRAP_T), GL_REPEAT) << size;
    }
    device.DeleteTexture(early);
}

TEST_F(RecordingDeviceTest, ComparisonAndSRGBDecodeFollowTheirArguments)
{
    const int id = GfxDevice::CreateTextureID();
    std::vector<uint8_t> pixels(4 * 4 * 4);
    ASSERT_TRUE(device.UploadTexture2D(id, kTexDim2D, pixels.data(), pixels.size(), 4, 4, kTexFormatRGBA32, 1, 0, 1));
    // Gathers each value sent for a parameter, in order. An empty list means the parameter was
    // left alone, which is a different result from being set to GL_NONE.
    auto values = [&](int64_t pname) {
        std::vector<int64_t> v;
        for (const RecordingGLTable::Call& c : table.GetCalls())
            if (c.name == "glTexParameteri" && c.args.size() == 3 && c.args[1] == pname)
                v.push_back(c.args[2]);
        return v;
    };
    using V = std::vector<int64_t>;
    // Turning comparison off sends the mode but no function, since GL ignores the function then.
    // The 7 in the third row is not one of the named colour spaces, and such a value leaves the
    // decode setting as it was instead of choosing a default.
    struct Case { int compareMode, colorSpace; bool hasDecode; V compare, func, decode; } cases[] = {
        {kTexCompareLessEqual, kTexColorSpaceSRGB, true, {GL_COMPARE_REF_TO_TEXTURE}, {GL_LEQUAL}, {GL_DECODE_EXT}},
        {kTexCompareNone, kTexColorSpaceLinear, true, {GL_NONE}, {}, {GL_SKIP_DECODE_EXT}},
        {kTexCompareUnchanged, 7, true, {}, {}, {}},                        // both left alone
        {kTexCompareNone, kTexColorSpaceLinear, false, {GL_NONE}, {}, {}},  // no decode switch in the context
    };
    const bool hadDecode = GetGraphicsCapabilities()->gles.hasSRGBDecode;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.compareMode << " " << c.colorSpace << " " << c.hasDecode);
        GetGraphicsCapabilities()->gles.hasSRGBDecode = c.hasDecode;
        table.ClearCalls();
        device.SetTextureParams(id, kTexDim2D, kTexFilterBilinear, kTexWrapClamp, 1, false, c.compareMode, 0.0f, c.colorSpace);
        EXPECT_EQ(values(GL_TEXTURE_COMPARE_MODE), c.compare);
        EXPECT_EQ(values(GL_TEXTURE_COMPARE_FUNC), c.func);
        EXPECT_EQ(values(GL_TEXTURE_SRGB_DECODE_EXT), c.decode);
    }
    // The switch is kept with the other settings and set again on new storage.
    GetGraphicsCapabilities()->gles.hasSRGBDecode = true;
    // Leaves a known decode setting on the texture. The upload below then has to send it again
    // without another call to SetTextureParams.
    device.SetTextureParams(id, kTexDim2D, kTexFilterBilinear, kTexWrapClamp, 1, false, kTexCompareUnchanged, 0.0f, kTexColorSpaceLinear);
    table.ClearCalls();
    // 2x2 instead of the earlier 4x4, so new storage is needed. The expected list has exactly one
    // entry: the setting is sent once for the new storage.
    ASSERT_TRUE(device.UploadTexture2D(id, kTexDim2D, pixels.data(), 2 * 2 * 4, 2, 2, kTexFormatRGBA32, 1, 0, 0));
    EXPECT_EQ(values(GL_TEXTURE_SRGB_DECODE_EXT), V{GL_SKIP_DECODE_EXT});
    GetGraphicsCapabilities()->gles.hasSRGBDecode = hadDecode;
    device.DeleteTexture(id);
}

TEST_F(RecordingDeviceTest, NativeTexturesWithFixedStorageAreFilledNeverReplaced)
{
    LogCapture log;
    const int id = GfxDevice::CreateTextureID();
    const GLuint native = 4242;
    device.RegisterNativeTexture(id, native, kTexDim2D);
    // The table now answers the query for immutable storage with yes. That makes the device treat
    // the registered texture as one it may fill but not resize.
    table.integers[GL_TEXTURE_IMMUTABLE_FORMAT] = GL_TRUE;
    std::vector<uint8_t> pixels(8 * 8 * 4);
    table.ClearCalls();
    ASSERT_TRUE(device.UploadTexture2D(id, kTexDim2D, pixels.data(), 4 * 4 * 4, 4, 4, kTexFormatRGBA32, 1, 0, 0));
    // An upload that fits goes in as a sub-image. Neither call that defines storage may appear,
    // since GL rejects both on a texture with immutable storage.
    EXPECT_EQ(table.CountCalls("glTexStorage2D") + table.CountCalls("glTexImage2D"), 0);
    EXPECT_EQ(table.CountCalls("glTexSubImage2D"), 1);
    // Another size would need new storage: the shell's texture is neither deleted nor replaced.
    table.ClearCalls();
    EXPECT_FALSE(device.UploadTexture2D(id, kTexDim2D, pixels.data(), pixels.size(), 8, 8, kTexFormatRGBA32, 1, 0, 0));
    EXPECT_TRUE(log.Contains("fixed storage"));
    EXPECT_EQ(table.CountCalls("glDeleteTextures") + table.CountCalls("glGenTextures"), 0);
    EXPECT_EQ(table.CountCalls("glTexSubImage2D") + table.CountCalls("glTexImage2D"), 0);
    table.integers.erase(GL_TEXTURE_IMMUTABLE_FORMAT);
    // Unregistered instead of deleted: the GL name came from outside, and the device merely drops
    // its link from the id to it.
    device.UnregisterNativeTexture(id);
}

// ETC textures keep no levels below their 4x4 block: 256x256 with 9 levels gets 7.
TEST_F(RecordingDeviceTest, BlockCompressedTexturesDropTheLevelsBelowTheirBlock)
{
    const int kETC = 34;
    GetGraphicsCapabilities()->supportsTextureFormat[kETC] = true;
    // The data covers the nine levels from 256x256 down to 1x1. Levels that are missing from GL
    // afterwards were therefore dropped by the rule under test and not because the data ran out.
    size_t size = 0;
    for (int level = 0; level < 9; ++level)
        size += ComputeTextureSize(std::max(1, 256 >> level), std::max(1, 256 >> level), kETC);
    std::vector<uint8_t> data(size, 0x55);
    const int id = GfxDevice::CreateTextureID();
    ASSERT_TRUE(device.UploadTexture2D(id, kTexDim2D, data.data(), data.size(), 256, 256, kETC, 9, 0, 0));
    // The levels 256, 128, 64, 32, 16, 8 and 4 are kept; those of size 2 and 1 are smaller than a
    // block and are left out.
    EXPECT_EQ(table.CountCalls("glCompressedTexSubImage2D") + table.CountCalls("glCompressedTexImage2D"), 7);
    const int maxLevel = table.FindCall("glTexParameteri");
    ASSERT_GE(maxLevel, 0);
    // With seven levels the last index is 6. GL must be told, because by default it expects a
    // chain down to 1x1 and treats a shorter one as incomplete when a mip filter is used. The loop
    // keeps the result of the last such call.
    bool maxLevelSix = false;
    for (const RecordingGLTable::Call& c : table.GetCalls())
        if (c.name == "glTexParameteri" && c.args.size() == 3 && c.args[1] == GL_TEXTURE_MAX_LEVEL)
            maxLevelSix = c.args[2] == 6;
    EXPECT_TRUE(maxLevelSix);
    device.DeleteTexture(id);
}

// A surface whose storage could not be made is still set: its attachment stays empty, and
// blend and depth states write nothing onto it.
TEST_F(RecordingDeviceTest, ATargetWithoutStorageIsSetEmptyAndNothingIsWrittenOntoIt)
{
    RenderSurfaceBase* good = device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 16, 16, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    RenderSurfaceBase* failed = device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), 16, 16, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    ASSERT_NE(good, nullptr);
    ASSERT_NE(failed, nullptr);
    // Makes sure the flag means something: a surface created normally does not carry it.
    ASSERT_FALSE(good->flags & kSurfaceNoStorage);
    failed->flags |= kSurfaceNoStorage; // as a failed creation leaves it
    RenderTargetSetup setup;
    // The surface without storage goes into slot 0 and the good one into slot 1. This way the test
    // would notice if the empty slot were skipped and the good surface moved up.
    setup.color[0] = failed;
    setup.color[1] = good;
    setup.colorCount = 2;
    LogCapture log;
    table.ClearCalls();
    device.SetRenderTargets(setup);
    const float c[4] = {0, 0, 0, 0};
    device.Clear(kGfxClearColor, c, 1, 0);
    EXPECT_FALSE(log.Contains("GfxDeviceGLES"));
    // The empty slot still counts and still returns its surface, so shader outputs keep their
    // numbers and callers read back what they set.
    EXPECT_EQ(device.GetActiveRenderTargetCount(), 2);
    EXPECT_EQ(device.GetActiveRenderColorSurface(0), failed);
    EXPECT_EQ(table.CountCalls("glFramebufferTexture2D") + table.CountCalls("glFramebufferRenderbuffer"), 1)
        << "only the surface with storage is attached";
    // Nothing is written onto it: blend states lose their colour mask, depth states their test.
    table.ClearCalls();
    GfxBlendState blend;
    // Asks for all four channels. The mask that reaches GL must still be zero in each of them,
    // since the device overrides the state while a target lacks storage.
    blend.renderTargetWriteMask = 15;
    blend.srcBlend = kBlendSrcAlpha;
    device.SetBlendState(device.CreateBlendState(blend));
    const int mask = table.FindCall("glColorMask");
    ASSERT_GE(mask, 0);
    EXPECT_EQ(table.GetCalls()[mask].args, (std::vector<int64_t>{0, 0, 0, 0}));
    RenderSurfaceBase* depth = device.CreateRenderDepthSurface(0, 16, 16, 1, kTexDim2D, kDepthFormat24, 0);
    ASSERT_NE(depth, nullptr);
    depth->flags |= kSurfaceNoStorage;
    setup.color[0] = good;
    setup.colorCount = 1;
    setup.depth = depth;
    device.SetRenderTargets(setup);
    // Setting the targets may send state of its own; clearing here limits the checks below to what
    // the depth state sends.
    table.ClearCalls();
    GfxDepthState writeAndTest;
    writeAndTest.depthWrite = 1;
    writeAndTest.depthFunc = kFuncLEqual;
    device.SetDepthState(device.CreateDepthState(writeAndTest));
    // The state asks for writing and a less-or-equal test. Against a depth surface without storage
    // the comparison function is not sent at all, and the write mask goes out as 0.
    EXPECT_EQ(table.FindCall("glDepthFunc"), -1);
    const int depthMask = table.FindCall("glDepthMask");
    ASSERT_GE(depthMask, 0);
    EXPECT_EQ(table.GetCalls()[depthMask].args, (std::vector<int64_t>{0}));
    // The surfaces are taken off the device before they are destroyed, so that the active set does
    // not keep pointers to freed ones.
    device.SetRenderTargets(RenderTargetSetup());
    // Both surfaces really have storage and the flag was put on by hand. It comes off again so
    // that they are destroyed like the ordinary surfaces they are.
    failed->flags &= ~kSurfaceNoStorage;
    depth->flags &= ~kSurfaceNoStorage;
    device.DestroyRenderSurface(failed);
    device.DestroyRenderSurface(good);
    device.DestroyRenderSurface(depth);
}

TEST_F(RecordingDeviceTest, UploadsAreCheckedAgainstTheData)
{
    LogCapture log;
    const int id = GfxDevice::CreateTextureID();
    std::vector<uint8_t> pixels(8 * 8 * 4);
    // An 8x8 RGBA level needs 256 bytes. The second row offers 255; the third needs 256 + 64 = 320
    // for two levels; the fourth asks for five levels where 8, 4, 2 and 1 make four. The first row
    // has to succeed, because the sub-rectangle checks below need the texture it creates.
    struct Case { size_t size; int w, h, format, mips; bool ok; } cases[] = {
        {pixels.size(), 8, 8, kTexFormatRGBA32, 1, true},
        {pixels.size() - 1, 8, 8, kTexFormatRGBA32, 1, false},      // short data
        {pixels.size(), 8, 8, kTexFormatRGBA32, 2, false},          // chain larger than the data
        {pixels.size(), 8, 8, kTexFormatRGBA32, 5, false},          // more levels than 8x8 has
        {pixels.size(), 8, 8, 99, 1, false},                        // unknown format
        {pixels.size(), -8, 8, kTexFormatRGBA32, 1, false},         // negative size
        {pixels.size(), 8, 8, kTexFormatRGBA32, 0, false},          // no levels
    };
    for (const Case& c : cases)
    {
        table.ClearCalls();
        EXPECT_EQ(device.UploadTexture2D(id, kTexDim2D, pixels.data(), c.size, c.w, c.h, c.format, c.mips, 0, 0), c.ok);
        if (!c.ok)
        {
            // A refused upload must not reach GL even in part, so the texture from the first case
            // keeps its size and contents.
            EXPECT_EQ(table.CountCalls("glTexSubImage2D") + table.CountCalls("glTexImage2D"), 0);
        }
    }
    // Sub-rectangles and mip levels outside the texture are refused.
    EXPECT_FALSE(device.UploadTextureSubData2D(id, pixels.data(), pixels.size(), 1, 0, 0, 1, 1, kTexFormatRGBA32, 0));
    // Starts at x = 6 and is 4 wide, which ends at 10 in a texture 8 wide. The call before it
    // names level 1 of a texture that has just level 0.
    EXPECT_FALSE(device.UploadTextureSubData2D(id, pixels.data(), pixels.size(), 0, 6, 0, 4, 4, kTexFormatRGBA32, 0));
    // A 2x2 rectangle needs 16 bytes and gets 15. The next call passes with exactly 16 bytes and a
    // rectangle that ends exactly at the corner, 6 + 2 = 8, so both limits are inclusive.
    EXPECT_FALSE(device.UploadTextureSubData2D(id, pixels.data(), 15, 0, 0, 0, 2, 2, kTexFormatRGBA32, 0));
    EXPECT_TRUE(device.UploadTextureSubData2D(id, pixels.data(), 16, 0, 6, 6, 2, 2, kTexFormatRGBA32, 0));
    device.DeleteTexture(id);
}

TEST_F(RecordingDeviceTest, StreamCountsAreChecked)
{
    LogCapture log;
    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    // One entry longer than the limit, so the count passed below matches a real array and reading
    // it would stay in bounds.
    VertexStreamSource streams[kMaxVertexStreams + 1] = {};
    DrawBuffersRange range;
    // The range itself is valid. An empty one could also lead to no draw, and then the test would
    // not show that the stream count was the reason.
    range.vertexCount = 3;
    ChannelAssignment ch;
    device.DrawBuffers(nullptr, streams, kMaxVertexStreams + 1, &range, 1, device.GetVertexDeclaration(layout), ch);
    EXPECT_TRUE(log.Contains("vertex streams"));
    EXPECT_EQ(table.CountCalls("glDrawArrays"), 0);
}

TEST_F(RecordingDeviceTest, UniformValuesReachGLOnlyWhenTheyChange)
{
    GpuProgramParameters params;
    params.AddVectorParam(2, kShaderParamFloat, 4, "_A", -1);
    params.AddVectorParam(5, kShaderParamInt, 2, "_B", -1);
    params.AddMatrixParam(9, kShaderParamFloat, "_M", 4, 4, -1);
    UniformValueCache cache;
    InitUniformValueCache(cache, params);
    // The vectors sit at locations 2 and 5, so rows 0 to 5 are kept, six in all. The matrix at
    // location 9 does not enlarge the cache.
    EXPECT_EQ(cache.count, 6u) << "one row per location up to the highest vector's; matrices are not cached";
    GLDispatchGLES& api = device.GetDispatch();
    // The two vectors differ just in the fourth component, which lets the steps tell a comparison
    // of three components from one of four.
    const float a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5}, zero[4] = {};
    struct Step { const char* name; void (*set)(UniformValueCache&, GLDispatchGLES&, bool, int, const float*); bool isInt; int location;
                  const float* v; const char* call; int calls; };
    // The counts add up over the whole list because the calls are not cleared between steps.
    // Setting three components of a after b was stored sends nothing, since 1, 2, 3 match. The
    // first zero at location 5 must be sent, so a fresh row may not look like a stored zero.
    // Location 40 has no row and goes to GL each time.
    const Step steps[] = {
        {"first set", SetUniform4, false, 2, a, "glUniform4fv", 1},
        {"same value", SetUniform4, false, 2, a, "glUniform4fv", 1},
        {"changed value", SetUniform4, false, 2, b, "glUniform4fv", 2},
        {"first three unchanged", SetUniform3, false, 2, a, "glUniform3fv", 0},
        {"zero at a fresh location", SetUniform2, true, 5, zero, "glUniform2iv", 1},
        {"zero again", SetUniform2, true, 5, zero, "glUniform2iv", 1},
        {"past the cache", SetUniform1, false, 40, a, "glUniform1fv", 1},
        {"past the cache again", SetUniform1, false, 40, a, "glUniform1fv", 2},
    };
    for (const Step& s : steps)
    {
        s.set(cache, api, s.isInt, s.location, s.v);
        EXPECT_EQ(table.CountCalls(s.call), s.calls) << s.name;
    }
    // Leaves a null pointer behind, and the same cache object can then be initialised again for
    // another program. One without parameters gets no rows.
    ReleaseUniformValueCache(cache);
    EXPECT_EQ(cache.values, nullptr);
    GpuProgramParameters none;
    InitUniformValueCache(cache, none);
    EXPECT_EQ(cache.count, 0u);
}

TEST_F(RecordingDeviceTest, VertexAttributesFollowTheirSlotsAndTheAttributeLimit)
{
    // Lowered to 8 so that locations 8, 9 and 10 fall outside it while 0 to 7 remain.
    GetGraphicsCapabilities()->gles.maxVertexAttribs = 8;
    GfxBuffer* vb = device.CreateVertexBuffer();
    std::vector<uint8_t> vertices(3 * 64);
    device.UpdateBuffer(vb, kGfxBufferUsageStatic, 0, (uint32_t)vertices.size(), vertices.data(), 0);
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    for (int t = 0; t < 4; ++t)
        layout.channels[kShaderChannelTexCoord0 + t] = ChannelInfo{0, (uint8_t)(12 + 8 * t), kChannelFormatFloat, 2};
    // The colour is missing from the mesh: its stream index is the stream count.
    layout.channels[kShaderChannelColor] = ChannelInfo{1, 0, kChannelFormatColor, 4};
    // Slots and locations differ from slot 4 on. Slot 3 has no location, so each later slot maps
    // to one less: slot 4 is location 3 and slot 9 is location 8.
    ChannelAssignment channels;
    channels.Bind(0, kShaderChannelVertex);
    channels.Bind(1, kShaderChannelColor);
    channels.Bind(3, kShaderChannelTexCoord0);  // the unused slot
    channels.Bind(4, kShaderChannelTexCoord0);  // location 3
    channels.Bind(9, kShaderChannelTexCoord1);  // location 8: past the limit
    channels.Bind(10, kShaderChannelTexCoord2); // location 9
    channels.Bind(11, kShaderChannelTexCoord3); // location 10
    VertexStreamSource stream{vb, 64};
    ConsoleCapture console;
    BindVertexAttributesGLES(device, device.GetDispatch(), channels, layout, &stream, 1, 0, 3);
    // One warning comes from the unused slot and three from the slots past the limit. These
    // bindings are skipped one by one and the remaining attributes are still set up.
    EXPECT_EQ(console.Count("Warning: unspecified texcoord bound"), 1);
    EXPECT_EQ(console.Count("Warning: Exceeds maximum vertex attributes."), 3);
    std::vector<int64_t> locations;
    for (const auto& call : table.GetCalls())
        if (call.name == "glVertexAttribPointer")
            locations.push_back(call.args[0]);
    // Location 1 is the colour that the mesh does not have. It gets a pointer as well, taken from
    // the device's default stream, so the shader still has something to read.
    EXPECT_EQ(locations, (std::vector<int64_t>{0, 1, 3}));
    // Without vertices the default stream is not consulted.
    table.ClearCalls();
    // Forgets the cached attribute pointers. Otherwise the second binding could be filtered as
    // unchanged and the list would come out empty for the wrong reason.
    device.GetDispatch().Invalidate();
    // The last argument is the vertex count, now zero. Location 1 drops out because its data would
    // come from the default stream; the attributes of the mesh itself are bound as before.
    BindVertexAttributesGLES(device, device.GetDispatch(), channels, layout, &stream, 1, 0, 0);
    locations.clear();
    for (const auto& call : table.GetCalls())
        if (call.name == "glVertexAttribPointer")
            locations.push_back(call.args[0]);
    EXPECT_EQ(locations, (std::vector<int64_t>{0, 3}));
    device.DeleteBuffer(vb);
}

TEST_F(RecordingDeviceTest, MemoryBarriersOnlyWhereAShaderWriteIsUsed)
{
    // Switched on by hand, because the context in this fixture reports ES 3.0, which has no
    // compute shaders.
    GetGraphicsCapabilities()->hasComputeShaders = true;
    const int buffer = GfxDevice::CreateComputeBufferID();
    device.CreateComputeBuffer(buffer, 16, 4, 0);
    ComputeProgramHandle program;
    // A made-up GL program name: the table records the calls and runs nothing, so no program has
    // to exist. It is set back to 0 at the end, so that the handle does not leave the test holding
    // a name nobody created.
    program.program = 9;
    // Bound as a target for shader writes, so the device must assume that each dispatch writes to
    // it.
    device.SetRandomWriteTargetBuffer(0, buffer);
    struct Step { const char* name; std::function<void()> run; int barriers; int64_t bits; };
    uint32_t out[16];
    // The order matters, since each step depends on the writes and barriers before it. A barrier
    // is due when shader writes are pending, and its bit names the coming use: storage access for
    // the second dispatch, buffer update for the read-back. That barrier settles the writes, so
    // the last two steps need none.
    const Step steps[] = {
        {"first dispatch: nothing written yet", [&] { device.DispatchComputeProgram(&program, 1, 1, 1); }, 0, 0},
        {"second dispatch reads the first one's writes", [&] { device.DispatchComputeProgram(&program, 1, 1, 1); }, 1,
         GL_SHADER_STORAGE_BARRIER_BIT},
        {"read-back after the writes", [&] { device.GetComputeBufferData(buffer, out, sizeof(out)); }, 1, GL_BUFFER_UPDATE_BARRIER_BIT},
        {"read-back again", [&] { device.GetComputeBufferData(buffer, out, sizeof(out)); }, 0, 0},
        {"CPU write after the read-back's barrier", [&] { device.SetComputeBufferData(buffer, out, sizeof(out)); }, 0, 0},
    };
    for (const Step& step : steps)
    {
        table.ClearCalls();
        step.run();
        EXPECT_EQ(table.CountCalls("glMemoryBarrier"), step.barriers) << step.name;
        const int i = table.FindCall("glMemoryBarrier");
        if (step.barriers > 0 && i >= 0)
        {
            EXPECT_EQ(table.GetCalls()[i].args[0], step.bits) << step.name;
        }
    }
    device.ClearRandomWriteTargets();
    device.DestroyComputeBuffer(buffer);
    program.program = 0;
}

TEST_F(GLLayerTest, SparseTexturesCommitTilesAndTheMipTail)
{
    RecordingGLTable table;
    table.version = "OpenGL ES 3.2 Recording";
    table.integers[GL_MAJOR_VERSION] = 3;
    table.integers[GL_MINOR_VERSION] = 2;
    table.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
    table.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 16;
    table.integers[GL_MAX_TEXTURE_SIZE] = 4096;
    table.integers[GL_MAX_RENDERBUFFER_SIZE] = 4096;
    // Extensions and limits have to be in the table before Init, because capabilities are detected
    // there. The test therefore builds its own device instead of using the fixture that comes with
    // one.
    table.extensions.push_back("GL_EXT_sparse_texture");
    table.MakeAvailable("glTexPageCommitmentEXT");
    table.integers[GL_VIRTUAL_PAGE_SIZE_X_EXT] = 128;
    table.integers[GL_VIRTUAL_PAGE_SIZE_Y_EXT] = 64;
    table.integers[GL_NUM_SPARSE_LEVELS_EXT] = 2;
    GfxDeviceGLES device;
    ASSERT_TRUE(device.Init(4, table.GetProcFunc(), &table));
    ASSERT_TRUE(GetGraphicsCaps().hasSparseTextures);
    LogCapture log;
    table.ClearCalls();

    int tw = 0, th = 0;
    // Four levels: 512x256, 256x128, 128x64 and 64x32. The first two are sparse and are committed
    // tile by tile; the other two form the tail. The tile size comes back through the last two
    // arguments.
    device.CreateSparseTexture(5, 512, 256, kTexFormatRGBA32, 4, tw, th);
    EXPECT_EQ(tw, 128);
    EXPECT_EQ(th, 64);
    ASSERT_TRUE(device.IsSparseTexture(5));
    const int storage = table.FindCall("glTexStorage2D");
    ASSERT_GE(storage, 0);
    // GL accepts the sparse setting only while the texture has no immutable storage, so the order
    // of the two calls is a requirement and not a matter of style.
    EXPECT_LT(table.FindCall("glTexParameteri"), storage) << "sparse is chosen before the storage exists";
    // The two levels beyond the sparse ones are committed whole: level 2 is 128x64.
    const int tail = table.FindCall("<extension variant>");
    ASSERT_GE(tail, 0);
    // The arguments are target, level, x, y, z, width, height, depth and commit. FindCall returns
    // the first such call, which is the one for level 2.
    EXPECT_EQ(table.GetCalls()[tail].args, (std::vector<int64_t>{GL_TEXTURE_2D, 2, 0, 0, 0, 128, 64, 1, GL_TRUE}));

    struct Case { int tileX, tileY, mip; bool data; std::vector<int64_t> commit; bool upload; const char* error; };
    // Offsets are the tile index times the tile size: tile (1, 2) starts at 1 * 128 = 128 and 2 *
    // 64 = 128. A null data pointer means release the tile, so the commit flag is GL_FALSE and
    // nothing is uploaded. Tail levels were committed at creation and need just the upload. Mip 4
    // does not exist, as the levels end at 3.
    const Case cases[] = {
        {1, 2, 0, true, {GL_TEXTURE_2D, 0, 128, 128, 0, 128, 64, 1, GL_TRUE}, true, nullptr},
        {1, 2, 0, false, {GL_TEXTURE_2D, 0, 128, 128, 0, 128, 64, 1, GL_FALSE}, false, nullptr},
        {1, 1, 1, true, {GL_TEXTURE_2D, 1, 128, 64, 0, 128, 64, 1, GL_TRUE}, true, nullptr},
        {0, 0, 3, true, {}, true, nullptr},                    // in the mip tail: upload only, clipped to 64x32
        {4, 0, 0, true, {}, false, "outside the texture"},      // x = 512 is past the level
        {0, 0, 4, true, {}, false, "outside the texture"},
    };
    const std::vector<uint8_t> pixels(128 * 64 * 4, 9);
    for (const Case& c : cases)
    {
        table.ClearCalls();
        device.UploadSparseTextureTile(5, c.tileX, c.tileY, c.mip, c.data ? pixels.data() : nullptr, c.data ? pixels.size() : 0);
        const int commit = table.FindCall("<extension variant>");
        if (c.commit.empty())
        {
            EXPECT_EQ(commit, -1) << c.tileX << "," << c.tileY << " mip " << c.mip;
        }
        else
        {
            ASSERT_GE(commit, 0);
            EXPECT_EQ(table.GetCalls()[commit].args, c.commit);
        }
        EXPECT_EQ(table.CountCalls("glTexSubImage2D"), c.upload ? 1 : 0) << c.tileX << "," << c.tileY << " mip " << c.mip;
        if (c.error)
        {
            EXPECT_TRUE(log.Contains(c.error));
        }
    }
    table.ClearCalls();
    // A full tile takes 128 * 64 * 4 = 32768 bytes and 16 are offered.
    device.UploadSparseTextureTile(5, 0, 0, 0, pixels.data(), 16);
    EXPECT_EQ(table.CountCalls("glTexSubImage2D"), 0) << "a short tile is refused";
    EXPECT_TRUE(log.Contains("bytes of data for a tile"));

    device.CreateSparseTexture(6, 500, 256, kTexFormatRGBA32, 1, tw, th);
    // 500 is not a multiple of 128, so no sparse texture is made. The tile size comes back as 1
    // instead of keeping the 128 from the earlier call, and a caller can recognise the refusal by
    // it.
    EXPECT_EQ(tw, 1);
    EXPECT_FALSE(device.IsSparseTexture(6));
    EXPECT_TRUE(log.Contains("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is 128x64; "
                             "trying to create texture of size 500x256"));
    device.DeleteTexture(5);
    EXPECT_FALSE(device.IsSparseTexture(5));
    table.ClearCalls();
    device.UploadSparseTextureTile(5, 0, 0, 0, pixels.data(), pixels.size());
    EXPECT_TRUE(table.GetCalls().empty()) << "a deleted sparse texture takes no tiles";
}

TEST_F(GLLayerTest, DebugOutputIsInstalledWhenOfferedAndFormatsItsMessages)
{
    for (bool offered : {false, true})
    {
        RecordingGLTable table;
        table.integers[GL_MAJOR_VERSION] = 3;
        table.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
        table.integers[GL_MAX_TEXTURE_SIZE] = 4096;
        if (offered)
        {
            table.extensions.push_back("GL_KHR_debug");
            for (const char* n : {"glDebugMessageControlKHR", "glDebugMessageCallbackKHR", "glDebugMessageInsertKHR"})
                table.MakeAvailable(n);
        }
        GfxDeviceGLES device;
        ASSERT_TRUE(device.Init(2, table.GetProcFunc(), &table));
        // Without the extension start-up must still succeed; the debug output is simply not
        // installed.
        EXPECT_EQ(device.GetDispatch().IsDebugOutputInstalled(), offered);
        // Compares two truth values. When the extension is offered at least six calls are
        // expected, and when it is not there must be fewer than six.
        EXPECT_EQ(table.CountCalls("<extension variant>") >= 6, offered) << "callback, five filters and the start-up message";
    }
    // Static because the hook below captures nothing and could not reach a local variable. It is
    // cleared at once, since a static keeps its contents if the test is repeated in the same
    // process.
    static std::vector<std::string> console;
    console.clear();
    SetConsoleHook([](int, const char* format, va_list args) {
        char buffer[512];
        vsnprintf(buffer, sizeof(buffer), format, args);
        console.emplace_back(buffer);
        return 0;
    });
    GLDebugRecord record;
    record.function = "glClear";
    record.file = "Draw.cpp";
    record.line = 12;
    GLDebugOutputCallback(GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_PERFORMANCE, 7, GL_DEBUG_SEVERITY_MEDIUM, -1, "slow", &record);
    GLDebugOutputCallback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 131222, GL_DEBUG_SEVERITY_HIGH, -1, "clear", nullptr);
    // The drop rule depends on this flag. It is set between the two calls so that the flag is what
    // makes the difference, and the fixture restores it.
    GetGraphicsCapabilities()->gles.isTegra = true;
    GLDebugOutputCallback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 131222, GL_DEBUG_SEVERITY_HIGH, -1, "clear", &record);
    // The hook serves the whole process and would go on collecting the output of later tests if it
    // stayed.
    SetConsoleHook(nullptr);
    ASSERT_EQ(console.size(), 2u) << "the one known report of that driver about clears is dropped";
    EXPECT_EQ(console[0], "OPENGL DEBUG: Shader Compiler: performance(medium) 7: slow (Draw.cpp:12, glClear)\n");
    EXPECT_EQ(console[1], "OPENGL DEBUG: OpenGL: error(high) 131222: clear (:0, )\n");
}

TEST_F(RecordingDeviceTest, VertexDeclarationsAreOnePerLayout)
{
    // Both start with every field zeroed, since the whole structure is compared as raw bytes
    // further down and an unset field would make that comparison meaningless.
    VertexChannelsLayout a{}, b{};
    a.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    b = a;
    b.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
    VertexDeclaration* first = device.GetVertexDeclaration(a);
    ASSERT_NE(first, nullptr);
    // Asking again for an equal layout returns the same object, so declarations can be compared by
    // pointer. The second layout differs by one channel and gets its own.
    EXPECT_EQ(device.GetVertexDeclaration(a), first);
    VertexDeclaration* second = device.GetVertexDeclaration(b);
    EXPECT_NE(second, first);
    EXPECT_EQ(memcmp(&second->layout, &b, sizeof(b)), 0);
    EXPECT_NE(dynamic_cast<VertexDeclarationGLES*>(first), nullptr);
}

TEST(GLSLProgram, BuiltinUniformNamesMapToTheirProperties)
{
    struct Case { const char* gl; const char* engine; };
    // Four lights are known, 0 to 3, so index 4 finds nothing, and neither does a light field
    // without an engine property, such as specular. The last two names do not have the built-in
    // form and are left for the caller to use as they are.
    const Case cases[] = {
        {"_glesLightSource[0].diffuse", "zavel_LightColor0"},
        {"_glesLightSource[3].position", "zavel_LightPosition3"},
        {"_glesLightSource[2].spotDirection", "zavel_SpotDirection2"},
        {"_glesLightSource[1].atten", "zavel_LightAtten1"},
        {"_glesLightModel.ambient", "glstate_lightmodel_ambient"},
        {"hlslcc_zcmp_ShadowMapTexture", "_ShadowMapTexture"},
        {"_glesLightSource[4].diffuse", nullptr},
        {"_glesLightSource[0].specular", nullptr},
        {"_MainTex", nullptr},
        {"glstate_matrix_mvp", nullptr},
    };
    for (const Case& c : cases)
    {
        // A marker value shows that the output is written only on success; a caller may rely on
        // its string staying as it was when the function returns false.
        std::string engine = "unchanged";
        EXPECT_EQ(c.engine != nullptr, MapBuiltinUniformName(c.gl, engine)) << c.gl;
        EXPECT_EQ(c.engine ? std::string(c.engine) : std::string("unchanged"), engine) << c.gl;
    }
}

TEST(GLTranslation, InternalFormatsFindTheirRows)
{
    struct Case { uint32_t format; int row; };
    // Several formats may share a row, as GL_ALPHA and GL_ALPHA8_EXT do. The default row is 3,
    // which GL_RGBA8 gets too, so the result alone does not tell an unknown format from that one.
    const Case cases[] = {
        {GL_ALPHA, 13}, {GL_ALPHA8_EXT, 13}, {0x803E /* GL_ALPHA16 */, 14}, {GL_RGB8, 1}, {GL_SRGB8, 2},
        {GL_SRGB_ALPHA_EXT, 4}, {GL_SRGB8_ALPHA8, 4}, {GL_BGRA8_EXT, 7}, {GL_RGB10_A2, 11}, {GL_RGB565, 15},
        {GL_RGB5_A1, 16}, {GL_RGBA4, 17}, {GL_R16_EXT, 14}, {GL_R16F, 19}, {GL_RG16F, 20}, {GL_RGBA16F, 21},
        {GL_R32F, 22}, {GL_RG32F, 23}, {GL_RGB32F, 24}, {GL_RGBA32F, 25}, {GL_DEPTH_COMPONENT16, 29},
        {GL_DEPTH_COMPONENT16_NONLINEAR_NV, 29}, {GL_DEPTH_COMPONENT24, 30}, {GL_DEPTH24_STENCIL8, 30},
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 33}, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 38},
        {GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, 46}, {0x8C92 /* ATC RGB */, 47}, {GL_ETC1_RGB8_OES, 49},
        {GL_COMPRESSED_RGB8_ETC2, 51}, {GL_COMPRESSED_RGBA8_ETC2_EAC, 55}, {GL_COMPRESSED_SIGNED_RG11_EAC, 60},
        {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 61}, {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 72},
        // Not listed: the default row.
        {GL_R8, 3}, {GL_RGBA8, 3}, {GL_COMPRESSED_SRGB8_ETC2, 3}, {0x12345, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.row, GLTranslationGLES::GetFormatRowOfInternalFormat(c.format)) << std::hex << c.format;
}

// A translation filled again for another context takes that context's enums, whatever an
// earlier device of the process used.
TEST(GLTranslation, ARefillFollowsTheNewContext)
{
    struct Case { int level; bool blit; uint32_t half, draw, read; };
    // The third case repeats the first. Going from level 2 to 1 and back shows that nothing from
    // the fill in between survives. Without the resolve blit there are no separate draw and read
    // targets, so both become GL_FRAMEBUFFER.
    const Case cases[] = {
        {2, true, GL_HALF_FLOAT, GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER},
        {1, false, GL_HALF_FLOAT_OES, GL_FRAMEBUFFER, GL_FRAMEBUFFER},
        {2, true, GL_HALF_FLOAT, GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER},
    };
    // One object for all the cases, declared outside the loop on purpose; a new one each time
    // could not show values left over from an earlier fill.
    GLTranslationGLES t;
    for (const Case& c : cases)
    {
        GraphicsCapabilities caps;
        InitializeGraphicsCapabilityDefaults(caps);
        caps.gles.hasMSAAResolveBlit = c.blit;
        t.Fill(caps, c.level);
        EXPECT_EQ(c.half, t.GetVertexComponentType(kChannelFormatFloat16)) << "level " << c.level;
        EXPECT_EQ(c.draw, t.GetFramebufferTarget(0)) << "level " << c.level;
        EXPECT_EQ(c.read, t.GetFramebufferTarget(1)) << "level " << c.level;
    }
}

// Advanced equations reach GL through glBlendEquation (they have no separate form) and only where
// the context has them; min and max need their extension; other operations go separately.
TEST_F(RecordingDeviceTest, BlendEquationsAreSetTheWayTheContextTakesThem)
{
    struct Case { const char* name; uint8_t op; bool advancedCap, minMaxCap; int single, separate; };
    // An operation the context lacks sends no equation at all, in either form, and is not replaced
    // by add. The last two columns are the expected numbers of calls to glBlendEquation and
    // glBlendEquationSeparate.
    const Case cases[] = {
        {"add", kBlendOpAdd, false, true, 0, 1},
        {"multiply with the extension", (uint8_t)kBlendOpAdvancedFirst, true, true, 1, 0},
        {"multiply without it", (uint8_t)kBlendOpAdvancedFirst, false, true, 0, 0},
        {"max with min/max", kBlendOpMax, false, true, 0, 1},
        {"max without min/max", kBlendOpMax, false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCapabilities()->hasBlendAdvanced = c.advancedCap;
        GetGraphicsCapabilities()->hasBlendMinMax = c.minMaxCap;
        // Makes the device forget the blend state of the previous case. Otherwise an equation or
        // factors that did not change would be filtered and the counts would depend on the order
        // of the cases.
        device.InvalidateState();
        GfxBlendState blend;
        blend.srcBlend = blend.srcBlendAlpha = kBlendSrcAlpha;
        blend.dstBlend = blend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
        blend.blendOp = blend.blendOpAlpha = c.op;
        table.ClearCalls();
        device.SetBlendState(device.CreateBlendState(blend));
        EXPECT_EQ(table.CountCalls("glBlendEquation"), c.single) << c.name;
        EXPECT_EQ(table.CountCalls("glBlendEquationSeparate"), c.separate) << c.name;
        // The factors are sent once in each case, even where the equation is left out.
        EXPECT_EQ(table.CountCalls("glBlendFuncSeparate"), 1) << c.name;
        for (const RecordingGLTable::Call& call : table.GetCalls())
        {
            if (call.name == "glBlendEquation")
            {
                EXPECT_EQ(call.args, (std::vector<int64_t>{GL_MULTIPLY_KHR})) << c.name;
            }
        }
    }
}
