/*
 * Prepares the process for a sprite test, supplies the objects a test draws with, and takes
 * everything down again. SetUp registers the engine classes only if the sprite renderer class is
 * not known yet, then installs the fixture's recording device and a log handler. The Make methods
 * create objects and record their instance ids through Track, and TearDown destroys those objects
 * from the newest to the oldest. Captured messages go into a list shared by the whole process,
 * which SetUp empties and LogContains searches under the same lock.
 */
#include "Runtime/Sprites/Tests/SpriteTestSupport.h"

#include <mutex>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"

void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();
void QueueSpriteRendererClassRegistrations();

namespace
{
// Guards s_Log, since a message may be logged on a worker thread while the test thread reads the
// list.
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
}
} // namespace

void SpriteTest::SetUp()
{
    Thread::RecordMainThreadID();
    // The sprite renderer class stands for the whole set below. Registration outlives a test, so
    // later tests skip the block.
    if (ClassRegistry::FindClass(SpriteRenderer::kClassID) == nullptr)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueShadersClassRegistrations();
        QueueSpritesClassRegistrations();
        // Checked separately so that a Renderer class that is already registered is not queued
        // twice.
        if (ClassRegistry::FindClass(Renderer::kClassID) == nullptr)
            QueueRendererClassRegistrations();
        QueueSpriteRendererClassRegistrations();
        QueueAnimationClasses(); // sprites animated by an animator
        RegisterQueuedObjectModelClasses();
        ClassRegistry::RegisterAllQueued();
    }
    // The device is a member of the fixture, so TearDown must clear this pointer before the
    // fixture is destroyed.
    SetGfxDevice(&m_Device);
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}

void SpriteTest::TearDown()
{
    // Reverse order removes a renderer before its transform and game object, and a sprite before
    // its texture. Ids are looked up again because an object may be gone already, in which case it
    // is skipped.
    for (size_t i = m_Created.size(); i-- > 0;)
        if (Object* o = Object::FindLiveObjectLocked(m_Created[i]))
        {
            if (o->GetDynamicClassID() != Transform::kClassID)
                o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    Renderer::ResetSceneUpdateListsForTests();
    GetRendererScene().Clear();
    SetGfxDevice(nullptr);
    ResetLogStateForTests();
}

Texture2D* SpriteTest::MakeTexture(int width, int height, uint8_t (*alpha)(int x, int y))
{
    auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(t);
    t->SetName("SpriteTexture");
    EXPECT_TRUE(t->InitTexture(width, height, 4, 0));
    // Starts as opaque white. Only byte 3 of a pixel is replaced by alpha: pixel (2, 1) of an
    // 8-wide texture is byte (8 + 2) x 4 + 3 = 43.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 255);
    if (alpha != nullptr)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] = alpha(x, y);
    t->SetPixels32(0, rgba.data(), width * height);
    return t;
}

Sprite* SpriteTest::MakeSprite(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, float pixelsToUnits)
{
    Sprite* s = Sprite::Create(texture, rect, pivot, pixelsToUnits, 0, kSpriteMeshTypeFullRect, Vector4f(0, 0, 0, 0), nullptr, 0);
    // Create returns null for a refused sprite, and Track would dereference it.
    if (s != nullptr)
        Track(s);
    return s;
}

SpriteRenderer* SpriteTest::MakeRenderer(Sprite* sprite, const char* name)
{
    auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(go);
    Track(t);
    go->SetName(name);
    // The transform is attached before the object is activated. The renderer joins the active
    // object afterwards and gets its sprite last.
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    auto* r = static_cast<SpriteRenderer*>(ClassRegistry::CreateObject(SpriteRenderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(r);
    go->AddComponentInternal(*r);
    r->SetDefaultValues();
    r->ResetWithOwner();
    r->PostLoadActivate(8);
    if (sprite != nullptr)
        r->SetSprite(sprite->GetInstanceID());
    return r;
}

bool SpriteTest::LogContains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}
