#include "tools/ContentBuilder/ContentBuilder.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "Game/Demo/DemoConstants.h"
#include "Game/GameRegistration.h"
#include "tools/ContentBuilder/GameDataResources.h"
#include "tools/ContentBuilder/NavigationBake.h"
#include "tools/ContentBuilder/ParticleComponents.h"
#include "tools/ContentBuilder/TerrainComponents.h"
#include "tools/ContentBuilder/RenderComponents.h"
#include "tools/ContentBuilder/AnimationContent.h"
#include "tools/ContentBuilder/ScriptFieldValues.h"
#include "tools/ContentBuilder/UIContent.h"
#include "tools/ContentBuilder/SourceNode.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Managed/ZavelEngine.UI/UIRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavMeshSettings.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"
#include "tools/ContentBuilder/ShaderPrograms.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/ContentBuilder/ComponentLayouts.h"
#include "tools/ContentBuilder/ContentSources.h"
#include "tools/ContentBuilder/Writer/ObjectFileSet.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/mixer/AudioMixer.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Navigation/NavMeshObstacle.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Sprites/Sprite.h"

namespace fs = std::filesystem;

namespace
{
const char* const kManagersFile = "globalgamemanagers";
const char* const kManagerAssetsFile = "globalgamemanagers.assets";
const char* const kResourcesFile = "resources.assets";
// Mapped by the player as the engine's built-in resources; read by local id, so the ids are the
// built-in resource manager's rows.
const char* const kBuiltinResourcesFile = "zavel default resources";
struct BuiltinShaderEntry
{
    int64_t localID;
    const char* textName;
};
const BuiltinShaderEntry kBuiltinShaders[] = {
    {17, "Internal-ErrorShader.shader"},
    {66, "Hidden/BlitCopy"}, // the row "Internal-BlitCopy.shader"
    {68, "Internal-Clear.shader"},
    {46, "Standard"}, // no row of its own: found by name through the script mapper
    // The skies, found by name as Standard is; ids past the rows of the built-in resources.
    {20001, "Skybox/6 Sided"},
    {20002, "Skybox/Cubemap"},
    {20003, "Skybox/Procedural"},
    {20004, "UI/Default"}, // the canvases' default material is made from it
    {10753, "Sprites/Default"}, // the row "Sprites-Default.shader"
    // The terrain's, found by name by the terrain's splat, tree and detail renderers. Shaders load
    // in id order, so a shader that others name as a dependency has a smaller id than they.
    {20098, "Nature/Soft Occlusion Bark rendertex"},
    {20099, "Nature/Soft Occlusion Leaves rendertex"},
    {20101, "Nature/Terrain/Diffuse"},
    {20102, "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass"},
    {20103, "Nature/Terrain/Specular"},
    {20104, "Hidden/TerrainEngine/Splatmap/Specular-AddPass"},
    {20105, "Hidden/TerrainEngine/Splatmap/Specular-Base"},
    {20106, "Nature/Terrain/Standard"},
    {20107, "Hidden/TerrainEngine/Splatmap/Standard-AddPass"},
    {20108, "Legacy Shaders/Diffuse"},
    {20109, "Hidden/TerrainEngine/BillboardTree"},
    {20110, "Nature/Soft Occlusion Bark"},
    {20111, "Nature/Soft Occlusion Leaves"},
    {20112, "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"},
    {20113, "Hidden/TerrainEngine/Details/Vertexlit"},
    {20114, "Hidden/TerrainEngine/Details/WavingDoublePass"},
    // The game's water, named by its materials.
    {20201, "Game/Water"},
    {20202, "Game/Water Tiles"},
    // The immediate-mode GUI's, by the rows of the built-in resource manager.
    {9000, "Internal-GUITextureClip.shader"},
    {9001, "Internal-GUITextureClipText.shader"},
    {9002, "Internal-GUITexture.shader"},
    {9003, "Internal-GUITextureBlit.shader"},
};
// How other files name the built-in resources: the player maps this path onto the file.
const char* const kBuiltinResourcesExternalPath = "library/zavel default resources";
const int kCameraClassID = 20;
const int64_t kSoftTextureLocalID = 10001; // the built-in resource manager's row for "Soft.psd"
// The rows of "Arial.ttf" (material, font, glyph texture) and "Sprites-Default.mat".
const int64_t kBuiltinFontMaterialLocalID = 10100;
const int64_t kBuiltinFontLocalID = 10102;
const int64_t kBuiltinFontTextureLocalID = 10103;
const int64_t kSpritesDefaultMaterialLocalID = 10754;

// Fills a fresh object through its own read pass; the pass must take exactly these bytes, or
// the class and the layout the builder knows disagree.
bool ReadFromLayout(Object& object, const dynamic_array<uint8_t>& bytes)
{
    MemoryCacherRead source(bytes.data(), bytes.size());
    StreamReadTransfer t;
    t.SetupRead(kReadWriteFromSerializedFile, kMemTempAlloc, &source, 0, bytes.size());
    object.TransferRead(t);
    return !t.GetCache().HasError() && t.GetCache().GetPosition() == bytes.size();
}

// The engine's console lines during a build: the managed API's start-up notes are noise to
// someone building content, and worth seeing only when the build fails.
std::string* s_EngineLog = nullptr;
int KeepEngineLine(int, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (s_EngineLog != nullptr && n > 0)
    {
        std::string line(size_t(n) + 1, '\0');
        vsnprintf(line.data(), line.size(), format, args);
        line.resize(size_t(n));
        s_EngineLog->append(line);
    }
    return 0;
}

class DataBuilder
{
public:
    DataBuilder(const ProjectSource& project, ContentBuildReport& report) : m_Project(project), m_Report(report) {}

    // Empty on success.
    std::string Build(const std::string& data)
    {
        const std::string managed = data + "/Managed";
        std::error_code ec;
        fs::create_directories(managed, ec);
        if (ec)
            return managed + ": cannot be made (" + ec.message() + ")";
        const char* images[] = {DemoConstants::kEngineAssembly, kUILibraryAssembly, kTextKitAssembly, DemoConstants::kGameAssembly};
        if (rt_write_managed_manifest(managed.c_str(), images, 4) != 1)
            return managed + ": the manifest cannot be written";
        m_Report.files.push_back("Managed/");
        if (std::string e = StartEngine(managed); !e.empty())
            return e;
        if (std::string e = ValidateGameData(m_Project); !e.empty())
            return e;

        // Shaders find the shaders they name (fallbacks, UsePass) through the global script
        // mapper, as in the player, and keep them as their baked dependencies: the player looks
        // only there. The builder's mapper stands in for the build.
        struct MapperSlot
        {
            Object* was = GetManagerRegistry().Get(kScriptMapperSlot);
            ~MapperSlot() { GetManagerRegistry().Set(kScriptMapperSlot, was); }
        } restoreMapper;
        WriteManagers();
        if (std::string e = AddLoadMethods(); !e.empty())
            return e;
        // The shaders first: the scenes' materials find theirs by name.
        if (std::string e = AddBuiltinShaders(); !e.empty())
            return e;
        AddShaderProgramStore();
        // The built-in font before the scenes: texts name it.
        AddBuiltinFontAndMaterials();
        for (size_t i = 0; i < m_Project.scenes.size(); ++i)
            if (std::string e = AddScene(int(i), m_Project.scenes[i]); !e.empty())
                return e;
        if (std::string e = AddResources(); !e.empty())
            return e;
        if (std::string e = AddPrefabs(); !e.empty())
            return e;
        AddBuiltinTextures();

        // Global copies of every script, listed by the global preload data.
        PreloadData* globalPreload = Create<PreloadData>(kManagerAssetsFile, 1);
        int64_t path = 2;
        for (const ScriptName& name : m_ScriptNames)
            globalPreload->m_Assets.push_back(PPtr<Object>(MakeScript(name, kManagerAssetsFile, path++)));

        std::vector<std::string> files = {kManagersFile, kManagerAssetsFile, kBuiltinResourcesFile};
        for (size_t i = 0; i < m_Project.scenes.size(); ++i)
        {
            files.push_back("level" + std::to_string(i));
            files.push_back("sharedassets" + std::to_string(i) + ".assets");
        }
        if ((!m_Project.resources.empty() || !m_Project.textureResources.empty() || !m_Project.prefabs.empty()) && m_Resources != nullptr)
            files.push_back(kResourcesFile);
        for (const std::string& f : files)
        {
            std::string error;
            if (!m_Files.Write(f, data + "/" + f, &error))
                return error;
            m_Report.files.push_back(f);
        }
        for (const auto& [name, bytes] : m_ResourceFiles)
        {
            std::ofstream out(data + "/" + name, std::ios::binary);
            out.write(bytes.data(), std::streamsize(bytes.size()));
            if (!out.flush())
                return data + "/" + name + ": cannot be written";
            m_Report.files.push_back(name);
        }
        return std::string();
    }

private:
    std::string StartEngine(const std::string& managed)
    {
        // Property names resolve only once the registry runs; before that a name given to a
        // material is queued against a variable that is gone by the time it would be filled.
        FastPropertyName::InitRegistry();
        RegisterZavelEngineClasses();
        RegisterZavelEngineUILibraryClasses();
        RegisterGameClasses();
        InstallBuiltinRegistration();
        if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
            return managed + ": the managed runtime does not start";
        ClassRegistry::StaticInitialize();
        RegisterBuiltinClasses();
        InstallScriptingEngineHooks();
        CodeManager* code = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        code->SetDefaultValues();
        code->SetAssemblyNames({DemoConstants::kEngineAssembly, kUILibraryAssembly, kTextKitAssembly, DemoConstants::kGameAssembly});
        code->PostLoadActivate(0);
        GetManagerRegistry().Set(kCodeManagerSlot, code);
        m_Files.Place(*code, kManagersFile, kCodeManagerSlot + 1);
        return std::string();
    }

    template<class T> T* Create(const std::string& file, int64_t pathID)
    {
        return static_cast<T*>(CreateByClassID(T::kClassID, file, pathID));
    }
    Object* CreateByClassID(int classID, const std::string& file, int64_t pathID, Object* script = nullptr)
    {
        Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        o->SetDefaultValues();
        m_Files.Place(*o, file, pathID, script);
        return o;
    }

    // The project's level becomes the current one; its given values replace the engine's there.
    static void ApplyQuality(const QualitySource& source, QualitySettings& settings)
    {
        settings.SetCurrentIndexForLoad(source.level);
        QualitySetting& q = settings.GetLevels()[size_t(source.level)];
        auto keep = [](int32_t given, int32_t& value) {
            if (given >= 0)
                value = given;
        };
        keep(source.antiAliasing, q.antiAliasing);
        keep(source.shadows, q.shadows);
        keep(source.shadowResolution, q.shadowResolution);
        keep(source.shadowCascades, q.shadowCascades);
        keep(source.pixelLightCount, q.pixelLightCount);
        if (source.shadowDistance >= 0.0f)
            q.shadowDistance = source.shadowDistance;
    }

    // Every global manager this build has a class for, with its defaults unless the project says
    // otherwise. The delayed-call manager is the player's own and is never stored.
    void WriteManagers()
    {
        ManagerRegistry& r = GetManagerRegistry();
        for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        {
            if (r.classIDs[slot] == -1 || slot == kCodeManagerSlot || slot == kDelayedCallManagerSlot)
                continue;
            Object* m = CreateByClassID(r.classIDs[slot], kManagersFile, slot + 1);
            switch (slot)
            {
            case kPlayerSettingsSlot:
            {
                PlayerSettings* s = static_cast<PlayerSettings*>(m);
                s->companyName = m_Project.companyName;
                s->productName = m_Project.productName;
                s->bundleIdentifier = m_Project.bundleIdentifier;
                s->bundleVersion = m_Project.bundleVersion;
                s->defaultScreenOrientation = m_Project.defaultScreenOrientation;
                s->runInBackground = m_Project.runInBackground;
                break;
            }
            case kTimeManagerSlot:
            {
                TimeManager* t = static_cast<TimeManager*>(m);
                t->SetFixedDeltaTime(m_Project.fixedDeltaTime);
                t->SetMaximumDeltaTime(m_Project.maximumDeltaTime);
                t->SetTimeScale(m_Project.timeScale);
                break;
            }
            case kBuildSettingsSlot:
            {
                BuildSettings* b = static_cast<BuildSettings*>(m);
                b->scenes.clear();
                for (const SceneSource& s : m_Project.scenes)
                    b->scenes.push_back(s.buildPath);
                b->version = GetEngineVersionString();
                b->graphicsAPIs = m_Project.graphicsAPIs;
                b->usesOnMouseEvents = m_Project.usesOnMouseEvents;
                break;
            }
            case kGraphicsSettingsSlot:
                static_cast<GraphicsSettings*>(m)->m_ShaderSettings.useScreenSpaceShadows = m_Project.useScreenSpaceShadows;
                break;
            case kQualitySettingsSlot:
                ApplyQuality(m_Project.quality, *static_cast<QualitySettings*>(m));
                break;
            case kResourceManagerSlot:
                m_Resources = static_cast<ResourceManager*>(m);
                break;
            case kScriptMapperSlot:
                m_Mapper = static_cast<ScriptMapper*>(m);
                r.Set(kScriptMapperSlot, m);
                break;
            case kRuntimeInitializeOnLoadManagerSlot:
                m_LoadList = static_cast<RuntimeInitializeOnLoadManager*>(m);
                break;
            case kTagManagerSlot:
            {
                // The project's tags take the user ids in their order, as the manager reads them back.
                TagManager* tags = static_cast<TagManager*>(m);
                int id = TagManager::kFirstUserTag;
                for (const std::string& name : m_Project.tags)
                    tags->RegisterTag(id++, name);
                m_Tags = tags;
                break;
            }
            default:
                break;
            }
        }
    }

    // The project's load methods as the manager's tables, each checked against the game's
    // classes: the player skips an entry it cannot find without a word.
    std::string AddLoadMethods()
    {
        if (m_Project.loadMethods.empty())
            return std::string();
        if (m_LoadList == nullptr)
            return "project.json: loadMethods: this build has no load-list manager";
        m_LoadList->GetAssemblyNames().push_back(DemoConstants::kGameAssembly);
        m_LoadList->GetNamespaceNames().push_back(DemoConstants::kGameNamespace);
        for (const std::string& entry : m_Project.loadMethods)
        {
            const size_t dot = entry.find('.');
            const std::string className = entry.substr(0, dot), methodName = entry.substr(dot + 1);
            ScriptingClassPtr klass = Scripting::FindClassInAssemblies(DemoConstants::kGameAssembly, DemoConstants::kGameNamespace, className.c_str());
            if (klass == nullptr)
                return "project.json: loadMethods: no managed class " + std::string(DemoConstants::kGameNamespace) + "." + className;
            if (Scripting::FindMethod(klass, methodName.c_str(), 0, kMethodSearchStaticOnly) == nullptr)
                return "project.json: loadMethods: " + entry + " is not a static method without parameters";
            auto& classes = m_LoadList->GetClassInfos();
            int32_t classIndex = -1;
            for (size_t i = 0; i < classes.size(); ++i)
                if (classes[i].m_ClassName == className)
                    classIndex = int32_t(i);
            if (classIndex < 0)
            {
                RuntimeInitializeOnLoadManager::ClassInfo info;
                info.m_ClassName = className;
                classes.push_back(info);
                classIndex = int32_t(classes.size() - 1);
            }
            RuntimeInitializeOnLoadManager::ClassMethodInfo method;
            method.m_ClassIndex = classIndex;
            method.m_MethodName = methodName;
            method.m_OrderNumber = int32_t(m_LoadList->GetClassMethodInfos().size());
            m_LoadList->GetClassMethodInfos().push_back(method);
            classes[size_t(classIndex)].m_NumOfMethods++;
            m_LoadList->GetAfterMethodExecutionOrders().push_back(method.m_OrderNumber);
        }
        return std::string();
    }

    // A script class: the game's (by its name) or the UI library's.
    struct ScriptName
    {
        std::string className;
        bool uiLibrary = false;
        bool operator==(const ScriptName& o) const { return className == o.className && uiLibrary == o.uiLibrary; }
    };
    CodeScript* MakeScript(const ScriptName& name, const std::string& file, int64_t pathID)
    {
        CodeScript* s = Create<CodeScript>(file, pathID);
        // "TextKit.KitUiText": a class of another managed assembly, named by its namespace.
        const size_t dot = name.uiLibrary ? std::string::npos : name.className.find_last_of('.');
        if (dot != std::string::npos)
        {
            const std::string space = name.className.substr(0, dot);
            s->Init("", name.className.substr(dot + 1), space, space + ".dll", false);
        }
        else
            s->Init("", name.className, name.uiLibrary ? kUILibraryNamespace : DemoConstants::kGameNamespace,
                    name.uiLibrary ? kUILibraryAssembly : DemoConstants::kGameAssembly, false);
        s->PostLoadActivate(4);
        return s;
    }

    std::string AddScene(int index, const SceneSource& scene)
    {
        m_Level = "level" + std::to_string(index);
        m_Shared = "sharedassets" + std::to_string(index) + ".assets";
        m_NextPath = 1;
        m_AssetPathBase = 0;
        m_LevelScripts.clear();
        m_Clips.clear();
        m_SharedPreload = Create<PreloadData>(m_Shared, 1);
        if (std::string e = RenderBuilder().BeginScene(scene.render, m_Shared, *m_SharedPreload, m_Level, m_NextPath); !e.empty())
            return e;
        if (std::string e = UIBuilder().BeginScene(scene.ui, m_Shared, *m_SharedPreload, kFirstUIAssetPath, true); !e.empty())
            return e;
        AddNavigation(scene.render.navigation);
        m_Mixers.Clear();
        const int64_t kFirstMixerPath = 850000; // past the clips, before the navigation data
        m_Mixers.Build(
            scene.audioMixers, [this](int classID, int64_t pathID) { return CreateByClassID(classID, m_Shared, pathID); }, kFirstMixerPath,
            [this](Object* asset) { m_SharedPreload->m_Assets.push_back(PPtr<Object>(asset)); });
        if (std::string e = AddAnimation(scene); !e.empty())
            return e;
        m_ObjectsByPath.clear();
        m_FieldsToSet.clear();
        for (const GameObjectSource& g : scene.objects)
            if (std::string e = AddGameObject(g, nullptr, std::string()); !e.empty())
                return e;
        return SetFieldsAndOrder(0);
    }

    // Sets the script fields of the objects just added and stores behaviours whose fields name
    // objects after them (from `pathBase` + 500000 on).
    std::string SetFieldsAndOrder(int64_t pathBase)
    {
        if (std::string e = m_Particles.ResolveReferences([this](const std::string& path) {
                auto found = m_ObjectsByPath.find(path);
                return found == m_ObjectsByPath.end() ? nullptr : found->second;
            });
            !e.empty())
            return e;
        if (std::string e = UIBuilder().SetCanvasCameras([this](const std::string& path) {
                auto found = m_ObjectsByPath.find(path);
                return found == m_ObjectsByPath.end() ? nullptr : found->second;
            });
            !e.empty())
            return e;
        // Once every object exists, so a field may name one that comes later in the source.
        std::vector<std::vector<size_t>> named(m_FieldsToSet.size()); // behaviours with fields each one's fields name
        for (size_t i = 0; i < m_FieldsToSet.size(); ++i)
        {
            const ComponentSource& c = *m_FieldsToSet[i].second;
            auto find = [this, &c](const SourceNode& n) { return FindReference(n, c); };
            // The behaviour a field names exactly (a game object field names no behaviour).
            auto referenced = [this, &named, i](Object* target) {
                for (size_t j = 0; j < m_FieldsToSet.size(); ++j)
                    if (j != i && static_cast<Object*>(m_FieldsToSet[j].first) == target)
                        named[i].push_back(j);
            };
            if (std::string e = SetScriptFieldValues(*m_FieldsToSet[i].first, c, find, referenced); !e.empty())
                return e;
        }
        StoreNamedObjectsFirst(named, pathBase + 500000);
        return std::string();
    }

    // The player reads a level in path-id order and cannot load an object while reading another:
    // a behaviour whose fields name objects goes after every other object of the level and after
    // the behaviours it names (a cycle of names keeps the order it meets).
    void StoreNamedObjectsFirst(const std::vector<std::vector<size_t>>& named, int64_t firstLatePath)
    {
        int64_t next = firstLatePath;
        std::vector<int> state(named.size(), 0); // 0 not yet, 1 being placed, 2 placed
        std::function<void(size_t)> place = [&](size_t i) {
            if (state[i] != 0)
                return;
            state[i] = 1;
            for (size_t j : named[i])
                place(j);
            state[i] = 2;
            m_Files.Move(*m_FieldsToSet[i].first, next++);
        };
        for (size_t i = 0; i < named.size(); ++i)
            place(i);
    }

    // The scene's clips, controllers and avatars in its shared assets, listed by its preload data.
    std::string AddAnimation(const SceneSource& scene)
    {
        // Past the render assets, and past a prefab's base.
        const int64_t kFirstClipPath = m_AssetPathBase + 700000, kFirstControllerPath = m_AssetPathBase + 710000,
                      kFirstAvatarPath = m_AssetPathBase + 720000;
        m_AnimationClips.clear();
        m_Controllers.clear();
        m_Avatars.clear();
        for (const AvatarSource& source : scene.avatars)
        {
            bool ambiguous = false;
            const GameObjectSource* root = FindSourceObject(scene.objects, source.object, &ambiguous);
            if (root == nullptr || ambiguous)
                return scene.file + ": avatars." + source.name + ".object: no single object \"" + source.object + "\"";
            Avatar* avatar = Create<Avatar>(m_Shared, kFirstAvatarPath + int64_t(m_Avatars.size()));
            if (std::string e = FillAvatar(*avatar, source, *root); !e.empty())
                return scene.file + ": avatars." + source.name + ": " + e;
            m_SharedPreload->m_Assets.push_back(PPtr<Object>(avatar));
            m_Avatars.emplace_back(source.name, avatar);
        }
        for (const AnimationClipSource& source : scene.animationClips)
        {
            AnimationClip* clip = Create<AnimationClip>(m_Shared, kFirstClipPath + int64_t(m_AnimationClips.size()));
            FillAnimationClip(*clip, source);
            m_SharedPreload->m_Assets.push_back(PPtr<Object>(clip));
            m_AnimationClips.push_back(clip);
        }
        for (const AnimatorControllerSource& source : scene.animatorControllers)
        {
            AnimatorController* controller = Create<AnimatorController>(m_Shared, kFirstControllerPath + int64_t(m_Controllers.size()));
            if (std::string e = FillAnimatorController(*controller, source, scene.animationClips, m_AnimationClips); !e.empty())
                return scene.file + ": animatorControllers." + source.name + ": " + e;
            m_SharedPreload->m_Assets.push_back(PPtr<Object>(controller));
            m_Controllers.emplace_back(source.name, controller);
        }
        return std::string();
    }

    // What a script field's reference names in the scene being built; fails naming the field.
    Object* FindReference(const SourceNode& n, const ComponentSource& c)
    {
        if (n.Has("object"))
        {
            const SourceNode path = n.At("object");
            auto found = m_ObjectsByPath.find(path.String());
            if (found == m_ObjectsByPath.end())
                path.Fail("no object \"" + path.String() + "\" in this scene (a path of names from the top: \"Taxi/Body\")");
            if (found->second == nullptr)
                path.Fail("more than one object has the path \"" + path.String() + "\"");
            return found->second;
        }
        if (n.Has("mesh"))
            if (Mesh* mesh = RenderBuilder().FindMesh(n.At("mesh").String()))
                return mesh;
        if (n.Has("material"))
            if (Material* material = RenderBuilder().FindMaterial(n.At("material").String()))
                return material;
        if (n.Has("sprite"))
            if (Sprite* sprite = UIBuilder().FindSprite(n.At("sprite").String()))
                return sprite;
        if (n.Has("font"))
            if (Font* font = UIBuilder().FindFont(n.At("font").String()))
                return font;
        if (n.Has("texture"))
            if (Texture2D* texture = UIBuilder().FindTexture(n.At("texture").String()))
                return texture;
        if (n.Has("audioClip"))
        {
            const std::string file = n.At("audioClip").String();
            for (const AudioClipSource& clip : c.fieldClips)
                if (clip.file == file)
                    return ClipFor(clip);
        }
        if (n.Has("audioMixerGroup"))
        {
            if (AudioMixerGroup* group = m_Mixers.FindGroup(n.At("audioMixerGroup").String()))
                return group;
            n.At("audioMixerGroup").Fail("no mixer group \"" + n.At("audioMixerGroup").String() + "\" in this scene (\"Mixer/Group\" of its audioMixers)");
        }
        n.Fail("names nothing this scene has");
    }

    // The baked navigation mesh in the shared assets, named by the level's navigation settings.
    void AddNavigation(const NavigationSource& source)
    {
        if (source.walkable.empty())
            return;
        const int64_t kNavMeshDataPath = 900000; // beyond the render assets and scripts
        NavMeshData* data = Create<NavMeshData>(m_Shared, kNavMeshDataPath);
        data->m_NavMeshParams = NavigationParams(source);
        for (const BakedNavTile& baked : BakeNavigation(source))
        {
            NavMeshTileData tile;
            for (unsigned char c : baked.blob)
                tile.m_MeshData.push_back(c);
            data->m_NavMeshTiles.push_back(tile);
        }
        m_SharedPreload->m_Assets.push_back(PPtr<Object>(data));
        Create<NavMeshSettings>(m_Level, m_NextPath++)->SetNavMeshData(data);
    }

    // A component as the engine's required-component rule sees it: its class and, for a script,
    // its managed class. `source` is its form, or the form of the component that needs it.
    struct ComponentClass
    {
        int classID = -1;
        ScriptingClassPtr klass = nullptr;
        const ComponentSource* source = nullptr;
        ComponentSource::Kind kind = ComponentSource::kScript; // the form that adds it
        UIComponentKind ui = UIComponentKind::kNone;
        std::string scriptClass;
        static ComponentClass Of(int classID, ScriptingClassPtr klass, const ComponentSource* source)
        {
            ComponentClass k;
            k.classID = classID;
            k.klass = klass;
            k.source = source;
            return k;
        }
    };
    struct EngineKind
    {
        ComponentSource::Kind kind;
        UIComponentKind ui;
        int classID;
        bool addableWithDefaults; // its form needs nothing named (no mesh, clip or controller)
    };
    static constexpr int kMeshFilterClassID = 33, kMeshRendererClassID = 23, kLightClassID = 108, kParticleSystemClassID = 198,
                         kWindZoneClassID = 182, kTerrainClassID = 218, kCanvasClassID = 223, kCanvasRendererClassID = 222,
                         kCanvasGroupClassID = 225, kParticleSystemRendererClassID = 199, kTerrainColliderClassID = 154;
    static const std::vector<EngineKind>& EngineKinds()
    {
        using C = ComponentSource;
        using U = UIComponentKind;
        static const std::vector<EngineKind> kinds = {
            {C::kCamera, U::kNone, kCameraClassID, true},
            {C::kMeshFilter, U::kNone, kMeshFilterClassID, false},
            {C::kMeshRenderer, U::kNone, kMeshRendererClassID, false},
            {C::kLight, U::kNone, kLightClassID, false},
            {C::kAudioSource, U::kNone, AudioSource::kClassID, false},
            {C::kAudioListener, U::kNone, AudioListener::kClassID, true},
            {C::kBoxCollider, U::kNone, BoxCollider::kClassID, true},
            {C::kSphereCollider, U::kNone, SphereCollider::kClassID, true},
            {C::kCapsuleCollider, U::kNone, CapsuleCollider::kClassID, true},
            {C::kMeshCollider, U::kNone, MeshCollider::kClassID, false},
            {C::kRigidbody, U::kNone, Rigidbody::kClassID, true},
            {C::kAnimator, U::kNone, Animator::kClassID, false},
            {C::kNavMeshAgent, U::kNone, NavMeshAgent::kClassID, false},
            {C::kNavMeshObstacle, U::kNone, NavMeshObstacle::kClassID, false},
            {C::kParticleSystem, U::kNone, kParticleSystemClassID, false},
            {C::kWindZone, U::kNone, kWindZoneClassID, false},
            {C::kTerrain, U::kNone, kTerrainClassID, false},
            {C::kUI, U::kCanvas, kCanvasClassID, true},
            {C::kUI, U::kCanvasRenderer, kCanvasRendererClassID, true},
            {C::kUI, U::kCanvasGroup, kCanvasGroupClassID, true},
        };
        return kinds;
    }

    // The class a listed form makes; none for the rect form (it shapes the object's transform).
    ComponentClass ClassOfSource(const ComponentSource& c)
    {
        ComponentClass k;
        k.source = &c;
        const bool uiBehaviour = c.kind == ComponentSource::kUI && c.ui == UIComponentKind::kBehaviour;
        if (c.kind == ComponentSource::kScript || uiBehaviour)
        {
            // The script the component will hold, so its class is the one the player resolves.
            k.classID = CodeBehaviour::kClassID;
            k.klass = ScriptFor({c.scriptClass, uiBehaviour})->GetClass();
            return k;
        }
        for (const EngineKind& e : EngineKinds())
            if (e.kind == c.kind && (c.kind != ComponentSource::kUI || e.ui == c.ui))
                k.classID = ClassRegistry::FindClass(e.classID) != nullptr ? e.classID : -1;
        return k;
    }

    // The form that adds a required component with its defaults.
    static ComponentSource DefaultSource(const ComponentClass& k)
    {
        ComponentSource s;
        s.kind = k.kind;
        s.ui = k.ui;
        s.scriptClass = k.scriptClass;
        s.where = k.source->where;
        return s;
    }

    static std::string ClassNameOf(const ComponentClass& k)
    {
        if (k.klass != nullptr)
            return Scripting::GetClassName(k.klass);
        const char* name = ClassRegistry::ClassNameForID(k.classID);
        return name != nullptr ? name : "class " + std::to_string(k.classID);
    }

    // What `needer` requires: the engine's required classes of its class, and what its managed
    // class declares (as the engine's AddComponent reads it), an engine component type as its class.
    static std::vector<ComponentClass> RequiredBy(const ComponentClass& needer)
    {
        std::vector<ComponentClass> out;
        const std::set<int> engine = FindRequiredComponentClasses(needer.classID); // a copy: lookups may add rows
        for (int r : engine)
            out.push_back(ComponentClass::Of(r, nullptr, needer.source));
        if (needer.klass == nullptr)
            return out;
        ScriptingArrayPtr types = reinterpret_cast<ScriptingArrayPtr>(InvokeGetRequiredComponents(needer.klass));
        const size_t count = types != nullptr ? Scripting::GetArrayLengthNoCheck(types) : 0;
        for (size_t i = 0; i < count; ++i)
        {
            ScriptingObjectPtr type = Scripting::GetArrayElementRef(types, i);
            ScriptingClassPtr h = type != nullptr ? Scripting::ClassFromSystemType(type) : nullptr;
            if (h == nullptr)
                continue;
            const char* space = Scripting::GetClassNamespace(h);
            const int engineID = ClassRegistry::FindClassIDByCString(Scripting::GetClassName(h));
            if (space != nullptr && std::string(space) == "ZavelEngine" && engineID >= 0 && ClassRegistry::IsDerivedFrom(engineID, Component::kClassID))
                out.push_back(ComponentClass::Of(engineID, nullptr, needer.source));
            else
                out.push_back(ComponentClass::Of(CodeBehaviour::kClassID, h, needer.source));
        }
        return out;
    }

    // Adds to `required` (in the order AddComponent would add them: a requirement before what
    // needs it) what `needer` requires and neither the object's transform nor the components
    // listed or required so far (`present`) give; a component the file lists is never doubled.
    // A required rect makes the object's transform one.
    std::string Require(const ComponentClass& needer, const std::string& path, std::vector<ComponentClass>& present,
                        std::vector<ComponentClass>& required, bool& needsRect)
    {
        for (ComponentClass w : RequiredBy(needer))
        {
            if (w.klass == nullptr && ClassRegistry::IsDerivedFrom(w.classID, Transform::kClassID))
            {
                needsRect = needsRect || ClassRegistry::IsDerivedFrom(w.classID, RectTransform::kClassID);
                continue;
            }
            const bool given = std::any_of(present.begin(), present.end(), [&w](const ComponentClass& p) {
                return w.klass != nullptr ? p.klass != nullptr && Scripting::HasParentClass(p.klass, w.klass)
                                          : ClassRegistry::IsDerivedFrom(p.classID, w.classID);
            });
            if (given)
                continue;
            const std::string refused = needer.source->where + ": \"" + path + "\" lacks the " + ClassNameOf(w) + " that " + ClassNameOf(needer) +
                                        " requires, and it cannot be added: ";
            if (std::string why = HowToAdd(w, present); !why.empty())
                return refused + why;
            present.push_back(w);
            if (std::string e = Require(w, path, present, required, needsRect); !e.empty())
                return e;
            required.push_back(w);
        }
        return std::string();
    }

    // Why AddComponent would refuse the listed `k` beside the ones listed before it: a second of
    // a class an object holds once, a second script of a single-instance class, or a conflict.
    static std::string RefusedBeside(const ComponentClass& k, const std::vector<ComponentClass>& before, const std::string& path)
    {
        const std::string at = k.source->where + ": \"" + path + "\" ";
        ScriptingClassPtr single = nullptr;
        if (k.klass != nullptr)
        {
            const ScriptingMethod method = GetCommonScriptingClasses().getParentTypeDisallowingMultipleInclusion;
            if (method != nullptr)
            {
                ScriptingInvocation invocation(method);
                invocation.arguments.AddObject(Scripting::GetSystemTypeObject(k.klass));
                ScriptingExceptionPtr exception = nullptr;
                ScriptingObjectPtr type = invocation.Invoke(&exception);
                single = type != nullptr ? Scripting::ClassFromSystemType(type) : nullptr;
            }
        }
        for (const ComponentClass& p : before)
        {
            if (single != nullptr && p.klass != nullptr && Scripting::HasParentClass(p.klass, single))
                return at + "has a " + ClassNameOf(p) + " already; it holds one " + Scripting::GetClassName(single);
            if (k.klass == nullptr && ClassRegistry::IsDerivedFrom(p.classID, k.classID) && !DoesComponentAllowMultipleInclusion(k.classID))
                return at + "has a " + ClassNameOf(p) + " already; it holds one " + ClassNameOf(k);
            for (int x : FindConflictingComponentClasses(k.classID))
                if (ClassRegistry::IsDerivedFrom(p.classID, x))
                    return at + "has a " + ClassNameOf(p) + ", which a " + ClassNameOf(k) + " conflicts with";
        }
        return std::string();
    }

    // Fills in the form that adds `w` with its defaults; otherwise why it cannot be added.
    std::string HowToAdd(ComponentClass& w, const std::vector<ComponentClass>& present)
    {
        if (w.klass != nullptr)
        {
            if (Scripting::IsAbstract(w.klass) || Scripting::IsInterface(w.klass))
                return "it is abstract; list a class derived from it on the object";
            const std::string space = Scripting::GetClassNamespace(w.klass) != nullptr ? Scripting::GetClassNamespace(w.klass) : "";
            const std::string name = Scripting::GetClassName(w.klass);
            // Named as a script form names it, if that name finds this very class.
            auto finds = [&](const std::string& assembly) {
                return Scripting::FindClassInAssemblies(assembly.c_str(), space.c_str(), name.c_str()) == w.klass;
            };
            w.kind = ComponentSource::kScript;
            if (space == kUILibraryNamespace && finds(kUILibraryAssembly))
            {
                w.kind = ComponentSource::kUI;
                w.ui = UIComponentKind::kBehaviour;
                w.scriptClass = name;
            }
            else if (space == DemoConstants::kGameNamespace && finds(DemoConstants::kGameAssembly))
                w.scriptClass = name;
            else if (!space.empty() && finds(space + ".dll"))
                w.scriptClass = space + "." + name;
            else
                return "its managed class is not one of the game's or the UI library's; list it on the object";
            return std::string();
        }
        const ClassInfo* info = ClassRegistry::FindClass(w.classID);
        if (info == nullptr)
            return "this build has no such class";
        if (info->isAbstract)
        {
            dynamic_array<int> derived(kMemTempAlloc);
            ClassRegistry::FindAllDerivedClasses(w.classID, derived, true);
            std::vector<std::string> names;
            for (int d : derived)
                names.push_back(ClassNameOf(ComponentClass::Of(d, nullptr, nullptr)));
            std::sort(names.begin(), names.end());
            std::string list;
            for (size_t i = 0; i < names.size(); ++i)
                list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
            return "it is abstract; list " + (list.empty() ? std::string("a component derived from it") : "a " + list) + " on the object";
        }
        for (const ComponentClass& p : present)
        {
            bool conflicts = false;
            for (int x : FindConflictingComponentClasses(w.classID))
                conflicts = conflicts || ClassRegistry::IsDerivedFrom(p.classID, x);
            for (int x : FindConflictingComponentClasses(p.classID))
                conflicts = conflicts || ClassRegistry::IsDerivedFrom(w.classID, x);
            if (conflicts)
                return "it conflicts with the object's " + ClassNameOf(p);
        }
        for (const EngineKind& e : EngineKinds())
            if (e.classID == w.classID && e.addableWithDefaults)
            {
                w.kind = e.kind;
                w.ui = e.ui;
                return std::string();
            }
        return "its form names assets the builder cannot choose; list it on the object";
    }

    std::string AddGameObject(const GameObjectSource& source, Transform* parent, const std::string& parentPath)
    {
        GameObject* go = Create<GameObject>(m_Level, m_NextPath++);
        go->SetName(source.name.c_str());
        const std::string path = parentPath.empty() ? source.name : parentPath + "/" + source.name;
        // A path two objects share names neither: a reference to it is refused.
        auto [slot, fresh] = m_ObjectsByPath.emplace(path, go);
        if (!fresh)
            slot->second = nullptr;
        go->SetLayer(source.layer);
        {
            const int tag = m_Tags != nullptr ? m_Tags->StringToTag(source.tag) : (source.tag == "Untagged" ? 0 : -1);
            if (tag < 0)
                return path + ": no tag \"" + source.tag + "\" in the tag manager";
            go->SetTag(uint16_t(tag));
        }
        // An object of the UI lives on a rect: its own form's values, or the rect's defaults.
        const ComponentSource* rectSource = nullptr;
        bool needsRect = false;
        for (const ComponentSource& c : source.components)
            if (c.kind == ComponentSource::kUI)
            {
                if (c.ui == UIComponentKind::kRectTransform && rectSource == nullptr)
                    rectSource = &c;
                needsRect = needsRect || c.ui != UIComponentKind::kBehaviour || UIBehaviourNeedsRect(c.scriptClass);
            }
        // What each listed component requires and none of them gives, as AddComponent would add it.
        std::vector<ComponentClass> listed;
        for (const ComponentSource& c : source.components)
        {
            if (c.kind == ComponentSource::kUI && c.ui == UIComponentKind::kRectTransform && rectSource != &c)
                return c.where + ": \"" + path + "\" has a RectTransform already; an object has one transform";
            ComponentClass k = ClassOfSource(c);
            if (k.classID < 0)
                continue;
            if (std::string e = RefusedBeside(k, listed, path); !e.empty())
                return e;
            listed.push_back(k);
            // The forms that make two components: an effect's renderer, a terrain's collider.
            if (c.kind == ComponentSource::kParticleSystem || (c.kind == ComponentSource::kTerrain && c.terrain.collider))
                listed.push_back(ComponentClass::Of(c.kind == ComponentSource::kTerrain ? kTerrainColliderClassID : kParticleSystemRendererClassID,
                                                    nullptr, &c));
        }
        std::vector<ComponentClass> required;
        for (size_t i = 0, n = listed.size(); i < n; ++i)
        {
            const ComponentClass needer = listed[i]; // a copy: Require grows the list
            if (std::string e = Require(needer, path, listed, required, needsRect); !e.empty())
                return e;
        }
        Transform* t = needsRect ? Create<RectTransform>(m_Level, m_NextPath++) : Create<Transform>(m_Level, m_NextPath++);
        t->SetLocalPosition(Vector3f(source.position[0], source.position[1], source.position[2]));
        t->SetLocalEulerAngles(Vector3f(source.rotation[0], source.rotation[1], source.rotation[2]));
        t->SetLocalScale(Vector3f(source.scale[0], source.scale[1], source.scale[2]));
        go->AddComponentInternal(*t);
        if (parent != nullptr)
        {
            t->SetParentInternal(parent);
            parent->GetChildrenInternal().push_back(t);
        }
        if (needsRect)
            ApplyRectTransformSource(*static_cast<RectTransform*>(t), rectSource != nullptr ? rectSource->rect : RectTransformSource());
        // Required components with their defaults, after the transform and before every listed
        // one (so each comes before what needs it, and the listed ones keep their path ids).
        for (const ComponentClass& k : required)
            if (std::string e = AddComponent(*go, DefaultSource(k)); !e.empty())
                return e;
        for (const ComponentSource& c : source.components)
            if (std::string e = AddComponent(*go, c); !e.empty())
                return e;
        go->SetSelfActiveInternal(source.active);
        for (const GameObjectSource& child : source.children)
            if (std::string e = AddGameObject(child, t, path); !e.empty())
                return e;
        return std::string();
    }

    std::string AddComponent(GameObject& go, const ComponentSource& c)
    {
        if (c.kind == ComponentSource::kCamera)
        {
            // A build without the component leaves it out rather than failing: the content
            // grows ahead of the engine.
            const ClassInfo* info = ClassRegistry::FindClass(kCameraClassID);
            if (info == nullptr || info->isAbstract || info->factory == nullptr)
            {
                m_Report.warnings.push_back(c.where + ": this build has no Camera class; the camera is left out");
                return std::string();
            }
            Object* camera = CreateByClassID(kCameraClassID, m_Level, m_NextPath++);
            if (!ReadFromLayout(*camera, CameraLayout(c.camera, c.enabled)))
                return c.where + ": the Camera class of this build does not read the camera's stored layout";
            go.AddComponentInternal(*static_cast<Component*>(camera));
            return std::string();
        }
        if (c.kind == ComponentSource::kAudioSource)
        {
            AudioSource* source = Create<AudioSource>(m_Level, m_NextPath++);
            go.AddComponentInternal(*source);
            source->m_AudioClip = PPtr<AudioClip>(ClipFor(c.audio.clip));
            source->m_Volume = c.audio.volume;
            source->m_Pitch = c.audio.pitch;
            source->m_Loop = c.audio.loop;
            source->m_PlayOnAwake = c.audio.playOnAwake;
            if (!c.audio.output.empty())
            {
                AudioMixerGroup* group = m_Mixers.FindGroup(c.audio.output);
                if (group == nullptr)
                    return c.where + ": output: no mixer group \"" + c.audio.output + "\" in this scene (\"Mixer/Group\" of its audioMixers)";
                source->m_OutputAudioMixerGroup = PPtr<AudioMixerGroup>(group);
            }
            if (!c.enabled)
                source->SetEnabled(false);
            return std::string();
        }
        if (c.kind >= ComponentSource::kBoxCollider && c.kind <= ComponentSource::kMeshCollider)
        {
            static const int kShapeClassIDs[] = {BoxCollider::kClassID, SphereCollider::kClassID, CapsuleCollider::kClassID,
                                                 MeshCollider::kClassID};
            const int shape = int(c.kind) - int(ComponentSource::kBoxCollider);
            Object* collider = CreateByClassID(kShapeClassIDs[shape], m_Level, m_NextPath++);
            if (!ReadFromLayout(*collider, ColliderLayout(c.collider, shape, c.enabled)))
                return c.where + ": the collider class of this build does not read the collider's stored layout";
            go.AddComponentInternal(*static_cast<Component*>(collider));
            if (c.kind == ComponentSource::kMeshCollider)
            {
                Mesh* mesh = RenderBuilder().FindMesh(c.collider.mesh);
                if (mesh == nullptr)
                    return c.where + ".mesh: no mesh \"" + c.collider.mesh + "\" in this scene";
                static_cast<MeshCollider*>(collider)->SetSharedMesh(mesh->GetInstanceID());
            }
            return std::string();
        }
        if (c.kind == ComponentSource::kAnimator)
        {
            AnimatorController* controller = nullptr;
            for (const auto& [name, made] : m_Controllers)
                if (name == c.animator.controller)
                    controller = made;
            if (controller == nullptr)
                return c.where + ".controller: no animator controller \"" + c.animator.controller + "\" in this scene";
            Animator* animator = Create<Animator>(m_Level, m_NextPath++);
            animator->SetCullingMode(c.animator.cullingMode);
            animator->SetApplyRootMotion(c.animator.applyRootMotion);
            animator->SetHasTransformHierarchy(true);
            go.AddComponentInternal(*animator);
            for (const auto& [name, avatar] : m_Avatars)
                if (name == c.animator.avatar)
                    animator->SetAvatar(avatar);
            animator->AssignController(controller);
            if (!c.enabled)
                animator->SetEnabled(false);
            return std::string();
        }
        if (c.kind == ComponentSource::kNavMeshAgent || c.kind == ComponentSource::kNavMeshObstacle)
        {
            const bool agent = c.kind == ComponentSource::kNavMeshAgent;
            Object* made = CreateByClassID(agent ? NavMeshAgent::kClassID : NavMeshObstacle::kClassID, m_Level, m_NextPath++);
            if (!ReadFromLayout(*made, agent ? NavMeshAgentLayout(c.agent, c.enabled) : NavMeshObstacleLayout(c.obstacle, c.enabled)))
                return c.where + ": the " + (agent ? "NavMeshAgent" : "NavMeshObstacle") + " class of this build does not read its stored layout";
            go.AddComponentInternal(*static_cast<Component*>(made));
            return std::string();
        }
        if (c.kind == ComponentSource::kRigidbody)
        {
            Rigidbody* body = Create<Rigidbody>(m_Level, m_NextPath++);
            if (!ReadFromLayout(*body, RigidbodyLayout(c.rigidbody)))
                return c.where + ": the Rigidbody class of this build does not read the body's stored layout";
            go.AddComponentInternal(*body);
            return std::string();
        }
        if (c.kind == ComponentSource::kAudioListener)
        {
            AudioListener* listener = Create<AudioListener>(m_Level, m_NextPath++);
            go.AddComponentInternal(*listener);
            if (!c.enabled)
                listener->SetEnabled(false);
            return std::string();
        }
        if (c.kind == ComponentSource::kParticleSystem || c.kind == ComponentSource::kWindZone)
            return m_Particles.AddComponent(
                go, c, [this](int classID, const std::string& file, int64_t pathID) { return CreateByClassID(classID, file, pathID); },
                [this](const std::string& name) { return RenderBuilder().FindMaterial(name); },
                [this](const std::string& name) { return RenderBuilder().FindMesh(name); }, m_Level, m_NextPath);
        if (c.kind == ComponentSource::kTerrain)
            return TerrainContentBuilder::AddComponent(
                go, c.terrain, c.where, c.enabled,
                [this](int classID, const std::string& file, int64_t pathID) { return CreateByClassID(classID, file, pathID); },
                [this](const std::string& name) { return RenderBuilder().FindMaterial(name); }, m_Level, m_NextPath);
        const bool uiBehaviour = c.kind == ComponentSource::kUI && c.ui == UIComponentKind::kBehaviour;
        if (c.kind == ComponentSource::kUI && !uiBehaviour)
            return c.ui == UIComponentKind::kRectTransform ? std::string() : UIBuilder().AddComponent(go, c, m_Level, m_NextPath);
        if (c.kind != ComponentSource::kScript && !uiBehaviour)
            return RenderBuilder().AddComponent(go, c, m_Level, m_NextPath);
        CodeScript* script = ScriptFor({c.scriptClass, uiBehaviour});
        CodeBehaviour* b = static_cast<CodeBehaviour*>(CreateByClassID(CodeBehaviour::kClassID, m_Level, m_NextPath++, script));
        go.AddComponentInternal(*b);
        b->SetScript(PPtr<CodeScript>(script));
        if (b->GetInstance() == nullptr)
        {
            if (uiBehaviour)
                return c.where + ".type: this build's UI library has no class " + kUILibraryNamespace + "." + c.scriptClass;
            return c.where + ".class: no managed class " + DemoConstants::kGameNamespace + "." + c.scriptClass +
                   " that derives from CodeBehaviour in " + DemoConstants::kGameAssembly;
        }
        if (!c.enabled)
            b->SetEnabled(false);
        if (!c.fields.empty())
            m_FieldsToSet.emplace_back(b, &c);
        return std::string();
    }

    // A sound file becomes one clip of the scene's shared assets; its bytes go whole into the
    // shared assets' resource file, where the clip's sound loader reads them.
    AudioClip* ClipFor(const AudioClipSource& source)
    {
        for (auto& [file, clip] : m_Clips)
            if (file == source.file)
                return clip;
        const int64_t kFirstClipPath = 800000; // past the render assets, before the navigation data
        AudioClip* clip = Create<AudioClip>(m_Shared, m_AssetPathBase + kFirstClipPath + int64_t(m_Clips.size()));
        const size_t slash = source.file.find_last_of('/');
        std::string name = source.file.substr(slash == std::string::npos ? 0 : slash + 1);
        name = name.substr(0, name.find_last_of('.'));
        clip->SetName(name.c_str());
        const std::string resourceFile = m_Shared.substr(0, m_Shared.find_last_of('.')) + ".resource";
        std::string& bytes = m_ResourceFiles[resourceFile];
        bytes.resize((bytes.size() + 15) & ~size_t(15), '\0'); // each sound starts aligned
        clip->m_Resource.m_Source = resourceFile;
        clip->m_Resource.m_Offset = bytes.size();
        clip->m_Resource.m_Size = source.bytes.size();
        bytes += source.bytes;
        clip->m_Channels = source.channels;
        clip->m_Frequency = source.frequency;
        clip->m_BitsPerSample = source.bitsPerSample;
        clip->m_Length = source.length;
        clip->m_LoadType = kDecompressOnLoad;
        clip->m_PreloadAudioData = true;
        clip->m_CompressionFormat = kAudioCompressionPCM;
        m_SharedPreload->m_Assets.push_back(PPtr<Object>(clip));
        m_Clips.emplace_back(source.file, clip);
        return clip;
    }

    // The level's own copy of a script, made on first use and listed by its preload data.
    CodeScript* ScriptFor(const ScriptName& className)
    {
        for (auto& [name, script] : m_LevelScripts)
            if (name == className)
                return script;
        CodeScript* s = MakeScript(className, m_Shared, m_AssetPathBase + int64_t(m_LevelScripts.size()) + 2);
        m_LevelScripts.emplace_back(className, s);
        m_SharedPreload->m_Assets.push_back(PPtr<Object>(s));
        if (std::find(m_ScriptNames.begin(), m_ScriptNames.end(), className) == m_ScriptNames.end())
            m_ScriptNames.push_back(className);
        return s;
    }

    // Texts and textures, each under the path Resources.Load is given.
    std::string AddResources()
    {
        if (m_Project.resources.empty() && m_Project.textureResources.empty())
            return std::string();
        if (m_Resources == nullptr)
        {
            m_Report.warnings.push_back("project.json: resources: this build has no resource manager; the resources are left out");
            return std::string();
        }
        auto nameOf = [](const std::string& path) {
            const size_t slash = path.find_last_of('/');
            return path.substr(slash == std::string::npos ? 0 : slash + 1);
        };
        int64_t path = 1;
        for (const ResourceSource& r : m_Project.resources)
        {
            TextAsset* text = Create<TextAsset>(kResourcesFile, path++);
            text->SetName(nameOf(r.path).c_str());
            text->SetScriptText(r.text);
            m_Resources->AddResource(ToLowerAscii(r.path), PPtr<Object>(text));
        }
        for (const TextureResourceSource& r : m_Project.textureResources)
        {
            Texture2D* texture = Create<Texture2D>(kResourcesFile, path++);
            texture->SetName(nameOf(r.path).c_str());
            if (!texture->LoadImage(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size()))
                return "project.json: resources: " + r.file + ": cannot be decoded as a PNG image";
            texture->RebuildMipMap();
            m_Resources->AddResource(ToLowerAscii(r.path), PPtr<Object>(texture));
        }
        return std::string();
    }

    // Each prefab in the resources file, in path ids of its own past the text resources: its
    // meshes, materials, scripts and objects as a scene's would be, none of them in a level. The
    // player keeps objects of an asset file out of the scene until a script instantiates them.
    std::string AddPrefabs()
    {
        if (m_Project.prefabs.empty())
            return std::string();
        if (m_Resources == nullptr)
        {
            m_Report.warnings.push_back("project.json: prefabs: this build has no resource manager; the prefabs are left out");
            return std::string();
        }
        const int64_t kPrefabPathStride = 1000000;
        if (m_Project.resources.size() + m_Project.textureResources.size() >= size_t(kPrefabPathStride))
            return "project.json: resources: more than " + std::to_string(kPrefabPathStride - 1) + " text resources";
        for (size_t k = 0; k < m_Project.prefabs.size(); ++k)
        {
            const PrefabSource& prefab = m_Project.prefabs[k];
            m_Level = m_Shared = kResourcesFile;
            m_AssetPathBase = kPrefabPathStride * int64_t(k + 1);
            m_NextPath = m_AssetPathBase + 300000; // past the prefab's render assets
            m_LevelScripts.clear();
            m_Clips.clear();
            m_Mixers.Clear(); // a prefab has no mixers of its own and may not name a scene's
            // Nothing preloads a prefab's assets: loading the prefab loads what it references.
            m_SharedPreload = static_cast<PreloadData*>(ClassRegistry::CreateObject(PreloadData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            int64_t unused = 0;
            if (std::string e = RenderBuilder().BeginScene(prefab.scene.render, m_Shared, *m_SharedPreload, m_Level, unused); !e.empty())
                return e;
            if (std::string e = UIBuilder().BeginScene(prefab.scene.ui, m_Shared, *m_SharedPreload, m_AssetPathBase + kFirstUIAssetPath); !e.empty())
                return e;
            m_ObjectsByPath.clear();
            m_FieldsToSet.clear();
            if (std::string e = AddAnimation(prefab.scene); !e.empty())
                return e;
            const GameObjectSource& root = prefab.scene.objects.front();
            if (std::string e = AddGameObject(root, nullptr, std::string()); !e.empty())
                return e;
            if (std::string e = SetFieldsAndOrder(m_AssetPathBase); !e.empty())
                return e;
            m_Resources->AddResource(ToLowerAscii(prefab.path), PPtr<Object>(m_ObjectsByPath[root.name]));
        }
        m_AssetPathBase = 0;
        return std::string();
    }

    // The shaders the engine loads by name from the built-in resources, as source texts: the
    // player builds their runtimes when it loads them. The script mapper lists them by their
    // parsed names, so materials find "Standard".
    std::string AddBuiltinShaders()
    {
        m_Files.SetExternalPath(kBuiltinResourcesFile, kBuiltinResourcesExternalPath);
        for (const BuiltinShaderEntry& e : kBuiltinShaders)
        {
            const std::string& text = Shaders::GetBuiltinShaderText(e.textName);
            if (text.empty())
                return std::string(kBuiltinResourcesFile) + ": the engine has no built-in shader " + e.textName;
            Shader* s = Create<Shader>(kBuiltinResourcesFile, e.localID);
            s->SetScript(text, false);
            if (m_Mapper != nullptr)
                m_Mapper->AddShader(s, s->GetParsedName());
        }
        return std::string();
    }

    // The shaders' GLSL programs as SPIR-V, for the Vulkan device.
    void AddShaderProgramStore()
    {
        std::vector<std::string> texts;
        for (const BuiltinShaderEntry& e : kBuiltinShaders)
            texts.push_back(Shaders::GetBuiltinShaderText(e.textName));
        ShaderProgramStoreReport programs = BuildShaderProgramStore(texts);
        for (std::string& w : programs.warnings)
            m_Report.warnings.push_back(std::move(w));
        m_ResourceFiles[spirv::kProgramStoreFileName].assign(programs.store.begin(), programs.store.end());
    }

    RenderContentBuilder& RenderBuilder()
    {
        if (!m_Render)
            m_Render = std::make_unique<RenderContentBuilder>(
                [this](int classID, const std::string& file, int64_t pathID) {
                    // The render builder numbers its assets from a fixed start; a prefab's go past
                    // its base. Components it adds come numbered already (from m_NextPath).
                    return CreateByClassID(classID, file, pathID < m_AssetPathBase ? m_AssetPathBase + pathID : pathID);
                },
                m_Mapper);
        return *m_Render;
    }

    UIContentBuilder& UIBuilder()
    {
        if (!m_UI)
            m_UI = std::make_unique<UIContentBuilder>(
                [this](int classID, const std::string& file, int64_t pathID) { return CreateByClassID(classID, file, pathID); },
                m_Mapper != nullptr ? m_Mapper->FindShader("UI/Default") : nullptr);
        return *m_UI;
    }

    const ProjectSource& m_Project;
    std::unique_ptr<RenderContentBuilder> m_Render;
    ParticleContentBuilder m_Particles;
    std::unique_ptr<UIContentBuilder> m_UI;
    // A scene's sprites, fonts and textures: past its animation, before its navigation data (and
    // past a prefab's base).
    static constexpr int64_t kFirstUIAssetPath = 600000;
    // "Soft.psd", the round spot render settings use for spot cookies and halos: white, its alpha
    // falling smoothly from the centre to zero at the rim.
    void AddBuiltinTextures()
    {
        const int kSide = 64;
        Texture2D* soft = Create<Texture2D>(kBuiltinResourcesFile, kSoftTextureLocalID);
        soft->SetName("Soft.psd");
        if (!soft->InitTexture(kSide, kSide, kTexFormatRGBA32, kTextureInitMipMaps))
            return;
        std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                const float dx = (x + 0.5f) / kSide * 2.0f - 1.0f, dy = (y + 0.5f) / kSide * 2.0f - 1.0f;
                const float t = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = uint8_t(std::lround(t * t * (3.0f - 2.0f * t) * 255.0f));
            }
        soft->SetPixels32(0, rgba.data(), kSide * kSide);
        soft->RebuildMipMap();
    }

    // The built-in font "Arial.ttf": a dynamic font whose glyphs come from the installed
    // "Liberation Sans" (Debian's fonts-liberation, metric-compatible); no font file is copied.
    // With it its glyph texture and material, and the sprite renderers' default material.
    void AddBuiltinFontAndMaterials()
    {
        FastPropertyName mainTex;
        FastPropertyName::Init(mainTex, "_MainTex");
        Texture2D* glyphs = Create<Texture2D>(kBuiltinResourcesFile, kBuiltinFontTextureLocalID);
        glyphs->SetName("Font Texture");
        Font* font = Create<Font>(kBuiltinResourcesFile, kBuiltinFontLocalID);
        font->SetName("Arial");
        font->m_ConvertCase = Font::kDynamicConvertCase;
        font->m_FontSize = 16;
        font->m_FontNames = {"Liberation Sans", "Arial"};
        font->m_Texture = PPtr<Texture>(glyphs);
        UIBuilder().SetBuiltinFont(font);
        Shader* ui = m_Mapper != nullptr ? m_Mapper->FindShader("UI/Default") : nullptr;
        if (ui != nullptr)
        {
            Material* fontMaterial = Create<Material>(kBuiltinResourcesFile, kBuiltinFontMaterialLocalID);
            fontMaterial->SetName("Font Material");
            fontMaterial->SetShader(ui);
            fontMaterial->GetSavedProperties().GetOrAddTexEnv(mainTex).texture = PPtr<Texture>(glyphs);
            font->m_DefaultMaterial = PPtr<Material>(fontMaterial);
        }
        if (Shader* sprites = m_Mapper != nullptr ? m_Mapper->FindShader("Sprites/Default") : nullptr)
        {
            Material* spriteMaterial = Create<Material>(kBuiltinResourcesFile, kSpritesDefaultMaterialLocalID);
            spriteMaterial->SetName("Sprites-Default");
            spriteMaterial->SetShader(sprites);
        }
    }

    ContentBuildReport& m_Report;
    ObjectFileSet m_Files;
    ResourceManager* m_Resources = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    RuntimeInitializeOnLoadManager* m_LoadList = nullptr;
    TagManager* m_Tags = nullptr;
    std::vector<ScriptName> m_ScriptNames; // every script class, in order of first use
    // The scene being added.
    std::string m_Level, m_Shared;
    std::vector<std::pair<std::string, AudioClip*>> m_Clips; // this scene's, by source file
    AudioMixerAssets m_Mixers;                               // this scene's mixers and their groups
    std::map<std::string, std::string> m_ResourceFiles;      // name in Data/ -> bytes
    int64_t m_NextPath = 1;
    int64_t m_AssetPathBase = 0; // added to the path ids of the assets of the scene or prefab being added
    PreloadData* m_SharedPreload = nullptr;
    std::vector<std::pair<ScriptName, CodeScript*>> m_LevelScripts;
    std::vector<AnimationClip*> m_AnimationClips; // this scene's, in source order
    std::vector<std::pair<std::string, AnimatorController*>> m_Controllers;
    std::vector<std::pair<std::string, Avatar*>> m_Avatars;
    std::map<std::string, GameObject*> m_ObjectsByPath; // "Taxi/Body"; null where two share a path
    std::vector<std::pair<CodeBehaviour*, const ComponentSource*>> m_FieldsToSet;
};
} // namespace

ContentBuildReport BuildContent(const ProjectSource& project, const std::string& outFolder)
{
    ContentBuildReport report;
    const std::string building = outFolder + "/Data.building";
    const std::string data = outFolder + "/Data";
    std::error_code ec;
    fs::remove_all(building, ec);
    s_EngineLog = &report.engineLog;
    SetConsoleHook(&KeepEngineLine);
    DataBuilder builder(project, report);
    report.error = builder.Build(building);
    SetConsoleHook(nullptr);
    s_EngineLog = nullptr;
    if (report.error.empty())
    {
        fs::remove_all(data, ec);
        fs::rename(building, data, ec);
        if (ec)
            report.error = data + ": cannot be replaced (" + ec.message() + ")";
    }
    if (!report.error.empty())
        fs::remove_all(building, ec);
    return report;
}

ContentBuildReport BuildContent(const std::string& contentFolder, const std::string& outFolder, const std::string& projectFile)
{
    ProjectSource project;
    ContentBuildReport report;
    report.error = ReadProjectSources(contentFolder, &project, projectFile);
    if (report.error.empty())
        report.error = AddGameDataResources(contentFolder, &project);
    if (!report.error.empty())
        return report;
    return BuildContent(project, outFolder);
}
