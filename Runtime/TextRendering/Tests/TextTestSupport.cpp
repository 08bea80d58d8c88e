/*
 * Starts the font engine and the text module afresh for each text test, on top of object classes
 * that are registered once per process. Objects a test needs go through Make, which records their
 * instance IDs, and TearDown walks that list to destroy them after it has cleaned up the module.
 * Global settings the fixture changes, such as the texture size limit, are put back at the end.
 * Log messages are gathered in one list behind a mutex, and LogCount and LogContains search it.
 */
#include "Runtime/TextRendering/Tests/TextTestSupport.h"

#include <cstdio>
#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/TextRendering/TextMesh.h"
#include "Runtime/TextRendering/FontEngine.h"

void QueueTextRenderingClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueRendererClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void QueueShadersClassRegistrations();
void QueueTextMeshClassRegistrations();

const char* const kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kTestBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace
{
// Stays true for the life of the process, because the classes remain registered from one test to
// the next.
bool s_Built = false;
// Guards s_Log, so a message logged on another thread can't change the list while a test reads it.
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    // A null message is stored as empty text, since building a std::string from null is undefined.
    s_Log.push_back(message ? message : "");
}
} // namespace

// A file that can't be opened gives an empty vector, just as an empty file does, so callers can't
// tell the two apart.
std::vector<char> ReadFileBytes(const char* path)
{
    std::vector<char> bytes;
    if (FILE* f = std::fopen(path, "rb"))
    {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void TextTest::SetUp()
{
    Thread::RecordMainThreadID();
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        // The ID checks keep a class that is already registered in this process from being queued
        // a second time.
        if (ClassRegistry::FindClass(28) == nullptr)
            QueueTexturesClassRegistrations();
        if (ClassRegistry::FindClass(43) == nullptr)
            QueueMeshesClassRegistrations();
        if (ClassRegistry::FindClass(25) == nullptr)
            QueueRendererClassRegistrations();
        if (ClassRegistry::FindClass(23) == nullptr)
            QueueMeshRenderingClassRegistrations();
        if (ClassRegistry::FindClass(21) == nullptr)
            QueueShadersClassRegistrations();
        QueueTextRenderingClassRegistrations();
        QueueTextMeshClassRegistrations();
        // Registers what was queued above, so the queue calls have to come first.
        RegisterQueuedObjectModelClasses();
        TextMesh::InitializeClass();
        s_Built = true;
    }
    InitializeFontEngine();
    InitializeTextRenderingModuleForTests();
    // A device that takes 4096-pixel textures, as the phones did.
    m_SavedMaxTextureSize = GetGraphicsCaps().maxTextureSize;
    GetGraphicsCaps().maxTextureSize = 4096;
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    // s_Log outlives the fixture, so messages left by the previous test are dropped here.
    ClearLog();
}

void TextTest::TearDown()
{
    CleanupTextRenderingModuleForTests();
    // Newest first, so a transform or texture goes before the game object or font it was made for.
    // An object the test has already destroyed is no longer found under its ID and is skipped.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        if (Object* o = Object::FindLiveObjectLocked(*it))
        {
            if (o->GetDynamicClassID() != Transform::kClassID)
                o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    Renderer::ResetSceneUpdateListsForTests();
    GetRendererScene().Clear();
    // These settings are global, and a value left by one test would otherwise carry over into the
    // next.
    SetTextFrameCountForTests(-1);
    SetFindSystemFontFileFunction(nullptr);
    GetGraphicsCaps().maxTextureSize = m_SavedMaxTextureSize;
    CleanupFontEngine();
    ResetBuiltinFontForTests();
    ResetLogStateForTests();
}

// The transform and the active flag are in place before PostLoadActivate, so activation sees the
// finished object.
GameObject* TextTest::MakeGameObject(bool active)
{
    auto* go = static_cast<GameObject*>(Make(GameObject::kClassID));
    go->AddComponentInternal(*static_cast<Transform*>(Make(Transform::kClassID)));
    go->SetSelfActiveInternal(active);
    go->PostLoadActivate(3);
    return go;
}

// Gives the object its default values but doesn't activate it; callers fill in fields first and
// then activate. TearDown works from the recorded ID and not the pointer, so a test may destroy
// the object early.
Object* TextTest::Make(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    m_Created.push_back(o->GetInstanceID());
    return o;
}

Font* TextTest::MakeDynamicFont(int fontSize, const char* path)
{
    auto* font = static_cast<Font*>(Make(Font::kClassID));
    font->SetName("Test Font");
    font->m_ConvertCase = Font::kDynamicConvertCase;
    font->m_FontSize = fontSize;
    font->m_FontData = ReadFileBytes(path);
    auto* texture = static_cast<Texture2D*>(Make(Texture2D::kClassID));
    font->m_Texture = PPtr<Texture>(texture->GetInstanceID());
    font->PostLoadActivate(3);
    return font;
}

// Lists the glyph rectangles by hand, so a test can work out a layout on paper: at size 16 the
// line spacing is 16, the ascent is 12 and a glyph advances by 10.
Font* TextTest::MakeStaticFont(int fontSize)
{
    auto* font = static_cast<Font*>(Make(Font::kClassID));
    font->SetName("Grid Font");
    font->m_FontSize = fontSize;
    font->m_LineSpacing = float(fontSize);
    font->m_Ascent = float(fontSize) * 0.75f;
    auto add = [&](int code, float advance) {
        CharacterInfo info;
        info.index = code;
        // Places glyphs on a 16 by 16 grid by character code: 'A' is 65, so column 1 and row 4,
        // and its uv starts at (0.0625, 0.25).
        info.uv = Rectf(float(code % 16) / 16.0f, float(code / 16) / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f);
        // The negative height makes the rectangle reach down from y 0, as glyph rectangles have y
        // pointing up.
        info.vert = Rectf(0, 0, advance, -float(fontSize));
        info.advance = advance;
        font->m_CharacterRects.push_back(info);
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        add(c, 10.0f);
    for (int c = 'a'; c <= 'z'; ++c)
        add(c, 10.0f);
    add(' ', 10.0f);
    font->PostLoadActivate(3);
    return font;
}

bool TextTest::LogContains(const std::string& text) const { return LogCount(text) > 0; }

// Counts messages and not occurrences, so a message that holds the text twice adds one.
int TextTest::LogCount(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    int n = 0;
    for (const std::string& m : s_Log)
        n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void TextTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}
