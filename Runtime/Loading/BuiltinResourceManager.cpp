#include "Runtime/Loading/BuiltinResourceManager.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"

namespace
{
BuiltinResourceManager* s_Manager = nullptr;

struct Row
{
    int64_t localID;
    const char* name;
    int classID;
};

const Row kPlayerRows[] = {
    {17, "Internal-ErrorShader.shader", 48}, {62, "Camera-DepthNormalTexture.shader", 48}, {64, "Internal-PrePassCollectShadows.shader", 48},
    {65, "Internal-CombineDepthNormals.shader", 48}, {66, "Internal-BlitCopy.shader", 48}, {68, "Internal-Clear.shader", 48},
    {69, "Internal-Colored.shader", 48}, {102, "Internal-Flare.shader", 48}, {105, "Internal-Halo.shader", 48},
    {10001, "Soft.psd", 28}, {9000, "Internal-GUITextureClip.shader", 48}, {9001, "Internal-GUITextureClipText.shader", 48},
    {9002, "Internal-GUITexture.shader", 48}, {9003, "Internal-GUITextureBlit.shader", 48}, {10100, "Arial.ttf", 21},
    {10101, "Font.shader", 48}, {10102, "Arial.ttf", 128}, {10103, "Arial.ttf", 28}, {10202, "Cube.fbx", 43},
    {10206, "New-Cylinder.fbx", 43}, {10207, "New-Sphere.fbx", 43}, {10208, "New-Capsule.fbx", 43}, {10209, "New-Plane.fbx", 43},
    {10210, "Quad.fbx", 43}, {10211, "icosphere.fbx", 43}, {10212, "icosahedron.fbx", 43}, {10213, "pyramid.fbx", 43},
    {10200, "Sphere.fbx", 43}, {10203, "Cylinder.fbx", 43}, {10204, "Plane.fbx", 43}, {10205, "Capsule.fbx", 43},
    {10401, "EscToExit_back.png", 28}, {10402, "EscToExit_text.png", 28}, {10411, "WarningSign.psd", 28},
    {10753, "Sprites-Default.shader", 48}, {10754, "Sprites-Default.mat", 21}, {11000, "GameSkin/GameSkin.guiskin", 114},
};

const char* const kSkinTextures[] = {
    "GameSkin/box.png", "GameSkin/button active.png", "GameSkin/button hover.png", "GameSkin/button on hover.png",
    "GameSkin/button on.png", "GameSkin/button.png", "GameSkin/horizontal scrollbar thumb.png", "GameSkin/horizontal scrollbar.png",
    "GameSkin/horizontalslider.png", "GameSkin/slider thumb active.png", "GameSkin/slider thumb.png", "GameSkin/slidert humb hover.png",
    "GameSkin/toggle active.png", "GameSkin/toggle hover.png", "GameSkin/toggle on hover.png", "GameSkin/toggle on.png",
    "GameSkin/toggle on active.png", "GameSkin/toggle.png", "GameSkin/vertical scrollbar thumb.png", "GameSkin/vertical scrollbar.png",
    "GameSkin/verticalslider.png", "GameSkin/window on.png", "GameSkin/window.png", "GameSkin/textfield.png",
    "GameSkin/textfield on.png", "GameSkin/textfield hover.png",
};

const Row kScriptRows[] = {{11998, "DeveloperConsole", 115}, {11999, "UserAuthorizationDialog", 115}, {12001, "GUISkin", 115}};

bool RowLess(const BuiltinResourceRecord& a, const char* name, int classID)
{
    int c = strcmp(a.name, name);
    return c < 0 || (c == 0 && a.classID < classID);
}
}

const char* const BuiltinResourceManager::kResourceFilePath = "Library/zavel default resources";

BuiltinResourceManager& GetBuiltinResourceManager()
{
    if (s_Manager == nullptr)
        s_Manager = new BuiltinResourceManager();
    return *s_Manager;
}

void DestroyBuiltinResourceManager()
{
    delete s_Manager;
    s_Manager = nullptr;
}

void InitializeBuiltinResources() { GetBuiltinResourceManager().Initialize(); }

void BuiltinResourceManager::Initialize()
{
    m_ResourceFilePath = kResourceFilePath;
    m_Rows.clear();
    for (const Row& r : kPlayerRows)
        Register(r.name, r.classID, r.localID);
    for (size_t i = 0; i < sizeof(kSkinTextures) / sizeof(kSkinTextures[0]); ++i)
        Register(kSkinTextures[i], 28, 11001 + (int64_t)i);
    for (const Row& r : kScriptRows)
        Register(r.name, r.classID, r.localID);
    std::sort(m_Rows.begin(), m_Rows.end(), [](const BuiltinResourceRecord& a, const BuiltinResourceRecord& b) {
        return RowLess(a, b.name, b.classID);
    });
    m_Ready = true;
}

void BuiltinResourceManager::Register(const char* name, int classID, int64_t localID)
{
    PersistentObjectProvider* provider = GetPersistentObjectProvider();
    InstanceID id = provider != nullptr ? provider->GetInstanceIDForPath(m_ResourceFilePath.c_str(), localID) : 0;
    m_Rows.push_back(BuiltinResourceRecord{name, classID, localID, id});
}

InstanceID BuiltinResourceManager::Find(int classID, const char* name) const
{
    if (name == nullptr)
        return 0;
    auto it = std::lower_bound(m_Rows.begin(), m_Rows.end(), 0, [&](const BuiltinResourceRecord& r, int) { return RowLess(r, name, classID); });
    if (it == m_Rows.end() || strcmp(it->name, name) != 0 || it->classID != classID)
        return 0;
    return it->instanceID;
}

Object* BuiltinResourceManager::GetResource(int classID, const char* name) const
{
    Object* o = Object::FindOrLoadByInstanceID(Find(classID, name));
    if (o != nullptr && o->IsDerivedFrom(classID))
        return o;
    ErrorString(FormatLogString("The resource %s could not be loaded from the resource file!", name != nullptr ? name : "").c_str());
    return nullptr;
}

void BuiltinResourceManager::DestroyLoadedResources()
{
    for (const BuiltinResourceRecord& r : m_Rows)
        if (Object* o = Object::FindLiveObjectLocked(r.instanceID))
            Object::DestroyAndFree(o);
    m_Rows.clear();
    m_Ready = false;
}
