/*
 * Answers questions about the scenes, hashes and version of the running build. Loading fills the
 * serialized fields, then PostLoadActivate derives the level names and the numeric version from
 * them. The look-ups afterwards change nothing, and access goes through the manager registry.
 */
#include "Runtime/EngineServices/BuildSettings.h"


#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(BuildSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(BuildSettings)

BuildSettings::BuildSettings(MemLabelId label) : GlobalGameManager(label)
{
    // Keeps the number in step with the default version text, even for an object that is never
    // loaded.
    versionNumber = VersionStringToNumber(version.c_str());
}

void BuildSettings::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Cleared first so that a second activation does not append the names again. Three scenes give
    // level0, level1 and level2.
    levelNames.clear();
    for (size_t i = 0; i < scenes.size(); ++i)
        levelNames.push_back(FormatLogString("level%d", (int)i));
    // The number is not serialized, so it has to be worked out again from the loaded text.
    versionNumber = VersionStringToNumber(version.c_str());
}

std::string BuildSettings::GetScenePathAt(int buildIndex) const
{
    return buildIndex >= 0 && (size_t)buildIndex < scenes.size() ? scenes[(size_t)buildIndex] : std::string();
}

int BuildSettings::FindSceneIndexByName(const std::string& name) const
{
    // For "Assets/Levels/Intro.scene" both "intro" and "levels/intro" match. If two folders hold a
    // scene of the same name, the lower build index wins.
    for (size_t i = 0; i < scenes.size(); ++i)
    {
        const std::string& path = scenes[i];
        std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        file = file.substr(0, file.rfind('.'));
        const size_t slash = path.find('/');
        std::string withoutFolder = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        withoutFolder = withoutFolder.substr(0, withoutFolder.rfind('.'));
        if (StrICmp(name.c_str(), file.c_str()) == 0 || StrICmp(name.c_str(), withoutFolder.c_str()) == 0)
            return (int)i;
    }
    return -1;
}

Hash128 BuildSettings::GetRuntimeClassHash(int32_t classID) const
{
    auto it = runtimeClassHashes.find(classID);
    return it != runtimeClassHashes.end() ? it->second : Hash128();
}

Hash128 BuildSettings::GetScriptHash(const Hash128& key) const
{
    auto it = scriptHashes.find(key);
    return it != scriptHashes.end() ? it->second : Hash128();
}

BuildSettings* GetBuildSettingsPtr()
{
    Object* o = GetManagerRegistry().Get(kBuildSettingsSlot);
    return o != nullptr && o->IsDerivedFrom(BuildSettings::kClassID) ? static_cast<BuildSettings*>(o) : nullptr;
}

// Only for callers that know the settings are loaded, as the pointer is not tested.
BuildSettings& GetBuildSettings() { return *GetBuildSettingsPtr(); }
