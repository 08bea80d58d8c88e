// The command stream reader of rendering command buffers on the recording device: commands run
// in order, and a stream whose sizes or ids do not add up stops with an error without reading
// past its end. Plugin callbacks come only from the buffer's own table.
#include "Runtime/Camera/RenderingCommandBuffer.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_Log;
void CollectLog(const char* message, const char*, int, bool) { s_Log.push_back(message ? message : ""); }

std::vector<int> s_Events;
void RecordEvent(int id) { s_Events.push_back(id); }

class CommandBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StaticInitRegistry::ExecuteInitializations();
        FastPropertyName::InitRegistry();
        ShaderKeywordMap::CreateWithBuiltins();
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&CollectLog);
        s_Log.clear();
        s_Events.clear();
        SetGfxDevice(&m_Device);
        m_Buffer = RenderingCommandBuffer::Create("Test buffer");
    }
    void TearDown() override
    {
        m_Buffer->Release();
        SetGfxDevice(nullptr);
        Shaders::GetDefaultPassContext().properties.Clear(false);
        ShaderKeywordMap::Destroy();
        ResetLogStateForTests();
    }
    // The global value of a float property, -1 when unset.
    static float GlobalFloat(const char* name)
    {
        const Shaders::ShaderPropertySheet& sheet = Shaders::GetDefaultPassContext().properties;
        const int pos = sheet.FindPosition(Shaders::kShaderPropFloat, ShaderPropertyID(name));
        return pos < 0 ? -1.0f : sheet.GetFloatAt(pos);
    }
    static bool Logged(const std::string& text)
    {
        for (const std::string& m : s_Log)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    void AppendWords(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words)
            m_Buffer->AppendRaw(&w, 4);
    }

    RecordingGfxDevice m_Device;
    RenderingCommandBuffer* m_Buffer = nullptr;
};
} // namespace

TEST_F(CommandBufferTest, RunsRecordedCommandsInOrder)
{
    m_Buffer->SetGlobalFloat(ShaderPropertyID("_First").index, 1.5f);
    const float red[4] = {1, 0, 0, 1};
    m_Buffer->ClearRenderTarget(true, true, red, 1.0f, 0);
    m_Buffer->IssuePluginEvent(&RecordEvent, 42);
    m_Buffer->SetGlobalFloat(ShaderPropertyID("_First").index, 2.5f);
    m_Buffer->Execute();
    EXPECT_EQ(GlobalFloat("_First"), 2.5f);
    ASSERT_EQ(m_Device.clears.size(), 1u);
    EXPECT_EQ(m_Device.clears[0].color[0], 1.0f);
    EXPECT_EQ(s_Events, (std::vector<int>{42}));
    EXPECT_TRUE(s_Log.empty());

    // A copy runs the same commands, its callbacks included.
    RenderingCommandBuffer* copy = m_Buffer->Copy();
    copy->Execute();
    EXPECT_EQ(s_Events, (std::vector<int>{42, 42}));
    copy->Release();
}

TEST_F(CommandBufferTest, MalformedStreamsStopWithAnError)
{
    const int32_t first = ShaderPropertyID("_Before").index, after = ShaderPropertyID("_After").index;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> words; // appended between the two float commands
        const char* message;
    };
    // A DrawMesh payload is 80 bytes: a matrix, mesh, material, sub-mesh and pass, block size.
    auto drawMesh = [](uint32_t blockSize, size_t payloadWords) {
        std::vector<uint32_t> w = {kRenderCommandDrawMesh};
        for (size_t i = 0; i + 1 < payloadWords; ++i)
            w.push_back(0);
        w.push_back(blockSize);
        return w;
    };
    // A DrawMesh followed by a block of values (name id 5, the kinds given, zero values).
    auto drawMeshWithBlock = [&](std::initializer_list<std::pair<int32_t, int32_t>> entries) {
        std::vector<uint32_t> w = drawMesh(uint32_t(entries.size() * sizeof(CommandPropertyValue)), 20);
        for (const auto& e : entries)
            w.insert(w.end(), {uint32_t(e.first), uint32_t(e.second), 0, 0, 0, 0});
        return w;
    };
    const Case cases[] = {
        {"unknown property kind", drawMeshWithBlock({{5, 0}, {5, 9}}), "malformed property block in command 1"},
        {"matrix of three columns", drawMeshWithBlock({{5, 3}, {5, 3}, {5, 3}}), "malformed property block in command 1"},
        {"matrix columns of two names", drawMeshWithBlock({{5, 3}, {5, 3}, {6, 3}, {6, 3}}), "malformed property block in command 1"},
        {"property block larger than the data", drawMesh(1u << 20, 20), "property block of 1048576 bytes does not fit command 1"},
        {"negative-looking huge block size", drawMesh(0x7FFFFFF8u, 20), "does not fit command 1"},
        {"block size not a whole number of values", drawMesh(10, 20), "property block of 10 bytes"},
        {"payload cut short", {kRenderCommandDrawMesh, 0, 0}, "truncated command 1"},
        {"unknown command id", {99, 0, 0, 0}, "Unknown RenderingCommandBuffer command: 99 (previous command: 10) in Test buffer"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Buffer->Clear();
        Shaders::GetDefaultPassContext().properties.Clear(false);
        s_Log.clear();
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&CollectLog);
        m_Buffer->SetGlobalFloat(first, 1.0f);
        for (uint32_t w : c.words)
            m_Buffer->AppendRaw(&w, 4);
        m_Buffer->SetGlobalFloat(after, 2.0f);
        m_Buffer->Execute();
        EXPECT_EQ(GlobalFloat("_Before"), 1.0f);
        EXPECT_EQ(GlobalFloat("_After"), -1.0f); // nothing after the bad command runs
        EXPECT_TRUE(Logged(c.message)) << (s_Log.empty() ? std::string("no message") : s_Log[0]);
    }
}

TEST_F(CommandBufferTest, PluginEventsComeOnlyFromTheBuffersOwnTable)
{
    m_Buffer->IssuePluginEvent(&RecordEvent, 7);
    // A forged plugin command: an index no callback was recorded under, as if the stream held
    // an address.
    AppendWords({kRenderCommandIssuePluginEvent, 0, 0xDEADBEEFu, 0x7FFFu, 9, 0});
    m_Buffer->Execute();
    EXPECT_EQ(s_Events, (std::vector<int>{7}));
}
