/*
 * Prepares shared engine state so that render tests can run in one process, and undoes the
 * per-test part afterwards. Class registration happens once behind a flag, while the capabilities,
 * device and log capture are set anew by each SetUp. Log messages arrive through a handler into a
 * file-wide list, which LogCount searches under the same mutex that guards the writes.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Texture.h"

void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();
#include "Runtime/Graphics/CameraLayers.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
bool s_Built = false;
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    // A null message is kept as an empty string, because building a std::string from a null
    // pointer is undefined.
    s_Log.push_back(message ? message : "");
}
} // namespace

void RenderServicesTest::SetUp()
{
    // Registration is process-wide, so later tests skip it. The queued classes are registered
    // after the last Queue call has run.
    if (!s_Built)
    {
        StaticInitRegistry::ExecuteInitializations();
        FastPropertyName::InitRegistry();
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueShadersClassRegistrations();
        QueueRenderSettingsClassRegistrations();
        QueueGraphicsSettingsClassRegistrations();
        QueueCameraLayersClassRegistrations();
        RegisterQueuedObjectModelClasses();
        if (!ShaderKeywordMap::Exists())
            ShaderKeywordMap::CreateWithBuiltins();
        s_Built = true;
    }
    // A copy by value, taken before the overrides below so that TearDown can write the original
    // capabilities back.
    m_SavedCaps = *GetGraphicsCapabilities();
    GraphicsCapabilities& caps = GetGraphicsCaps();
    caps.maxTextureSize = 4096;
    caps.npotSupport = 2;
    caps.supportsRenderTextures = true;
    caps.maxRenderTextureSize = 4096;
    caps.npotRenderTextureSupport = 1;
    for (bool& b : caps.supportsRenderTextureFormat)
        b = true;
    SetGfxDevice(&m_Device);
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}

void RenderServicesTest::TearDown()
{
    // IDs are looked up again instead of keeping pointers, so an object already destroyed, or
    // tracked twice, is skipped.
    for (int id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    SetGfxDevice(nullptr);
    *GetGraphicsCapabilities() = m_SavedCaps;
    ResetTextureGlobalsForTests();
    ResetLogStateForTests();
}

int RenderServicesTest::LogCount(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    int n = 0;
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            ++n;
    return n;
}
