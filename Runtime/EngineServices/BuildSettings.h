// BuildSettings (141, manager slot 10): what the build the player runs holds: the scenes in build
// order, plugins to preload, rendering switches fixed at build time, the engine version the
// content was built with, the graphics APIs to try and the hashes bundles are checked against.
// Read once from the global managers file, then only queried. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Objects/GameManager.h"

class BuildSettings : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(BuildSettings, GlobalGameManager, 141)
public:
    explicit BuildSettings(MemLabelId label);

    void PostLoadActivate(int mode) override;

    // Empty for an index outside the scene list.
    std::string GetScenePathAt(int buildIndex) const;
    int GetSceneCount() const { return (int)scenes.size(); }
    // Matches the file name without extension, or the path without extension and without its
    // first folder, ignoring ASCII case; -1 when no scene matches.
    int FindSceneIndexByName(const std::string& name) const;
    // All zeros when not listed.
    Hash128 GetRuntimeClassHash(int32_t classID) const;
    Hash128 GetScriptHash(const Hash128& key) const;

    std::vector<std::string> scenes;
    std::vector<std::string> levelNames; // "level%d" per scene; built after load
    std::vector<std::string> preloadedPlugins;
    // Kept as maps: a look-up stays right even when a file lists its keys out of order.
    std::map<int32_t, Hash128> runtimeClassHashes;
    std::map<Hash128, Hash128> scriptHashes;
    bool hasShadows = true;
    bool hasSoftShadows = true;
    bool hasLocalLightShadows = true;
    bool enableDynamicBatching = true;
    bool isDebugBuild = true;
    bool usesOnMouseEvents = true;
    bool hasClusterRendering = false;
    std::string authToken;
    uint32_t versionNumber = 0;
    std::string version = "1.6.0";
    std::vector<int32_t> graphicsAPIs;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.SetVersion(2);
        transfer.Transfer(scenes, "scenes");
        transfer.Transfer(preloadedPlugins, "preloadedPlugins");
        transfer.Transfer(hasShadows, "hasShadows");
        transfer.Transfer(hasSoftShadows, "hasSoftShadows");
        transfer.Transfer(hasLocalLightShadows, "hasLocalLightShadows");
        transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
        transfer.Transfer(isDebugBuild, "isDebugBuild");
        transfer.Transfer(usesOnMouseEvents, "usesOnMouseEvents");
        transfer.Transfer(hasClusterRendering, "hasClusterRendering");
        transfer.Align();
        transfer.Transfer(version, "m_Version");
        transfer.Align();
        transfer.Transfer(authToken, "m_AuthToken");
        transfer.Align();
        transfer.Transfer(runtimeClassHashes, "runtimeClassHashes");
        transfer.Transfer(scriptHashes, "scriptHashes");
        transfer.Transfer(graphicsAPIs, "m_GraphicsAPIs");
    }
};

// Manager slot 10; null when none was loaded.
BuildSettings* GetBuildSettingsPtr();
BuildSettings& GetBuildSettings();
