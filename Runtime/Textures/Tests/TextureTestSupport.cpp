/*
 * Gives each texture test a known starting state and takes it away again. Class registration
 * happens in the first SetUp only, guarded by a static flag, while the device, the capabilities
 * and the log handler are set for each test and cleared or restored in TearDown. Log messages pass
 * through a plain function into one mutex-guarded list, which LogContains searches by substring
 * and ClearLog empties. Textures are remembered by instance id, so teardown can destroy the ones
 * still alive.
 */
#include "Runtime/Textures/Tests/TextureTestSupport.h"

#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TransferOptions.h"

void QueueTexturesClassRegistrations();

namespace
{
bool s_Built = false;
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
}
} // namespace

void TextureTest::SetUp()
{
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    m_SavedCaps = *GetGraphicsCapabilities();
    GetGraphicsCaps().maxTextureSize = 4096;
    GetGraphicsCaps().npotSupport = 2;
    SetGfxDevice(&m_Device);
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    ClearLog();
}

void TextureTest::TearDown()
{
    // Runs before the device is unset, so the textures are destroyed while one is still current.
    // Going by id rather than by pointer skips objects the test has destroyed already.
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

Texture2D* TextureTest::MakeTexture2D(const char* name)
{
    auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    t->SetName(name);
    m_Created.push_back(t->GetInstanceID());
    return t;
}

bool TextureTest::LogContains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

void TextureTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}

