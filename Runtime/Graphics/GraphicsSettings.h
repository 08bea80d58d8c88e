// GraphicsSettings (30, manager slot 6): the shaders of the built-in deferred render paths, the
// shaders always included, the variant collections warmed up at start, and the screen-space
// shadow switch. Loaded once with the global managers; read by the cameras and render loops.
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/PPtr.h"

class Shader;
class Material;
class ShaderVariantCollection;

struct BuiltinShaderSettings
{
    PPtr<Shader> m_Shader;
    int32_t m_Mode = 1;  // 0: the step is off

    static const char* GetTypeString() { return "BuiltinShaderSettings"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Mode, "m_Mode");  // stored before the shader
        transfer.Transfer(m_Shader, "m_Shader");
    }
    // Keeps `cache` a hidden material of this shader: switches the cached material's shader, or
    // makes one. A missing shader leaves the cache as it is; a shader whose active subshader has
    // fewer than minimumPasses passes is reported and leaves it too.
    void CreateMaterial(Material*& cache, int minimumPasses) const;
};

struct PlatformShaderSettings
{
    bool useScreenSpaceShadows = false;

    static const char* GetTypeString() { return "PlatformShaderSettings"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(useScreenSpaceShadows, "useScreenSpaceShadows");
        transfer.Align();
    }
};

class GraphicsSettings : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(GraphicsSettings, GlobalGameManager, 30)
public:
    enum Step { kDeferred = 0, kDeferredReflections = 1, kLegacyDeferred = 2 };

    explicit GraphicsSettings(MemLabelId label);
    void ResetWithOwner() override;
    // A loaded manager hands its shadow switch to the loops, which read it every frame.
    void PostLoadActivate(int mode) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.SetVersion(5);
        transfer.Transfer(m_Deferred, "m_Deferred");
        transfer.Transfer(m_DeferredReflections, "m_DeferredReflections");
        transfer.Transfer(m_LegacyDeferred, "m_LegacyDeferred");
        transfer.Transfer(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
        transfer.Transfer(m_PreloadedShaders, "m_PreloadedShaders");
        transfer.Transfer(m_ShaderSettings, "m_ShaderSettings");
    }

    // Step 0 deferred lighting, 1 deferred reflections, 2 legacy deferred; null otherwise.
    BuiltinShaderSettings* GetBuiltinShaderSettings(int step);
    // Warms up every preloaded collection that resolves, in order; returns how many were.
    int WarmUpPreloadedShaders();
    // Loads every always-included shader not loaded yet (the graphics start); returns how many
    // resolve.
    int LoadAlwaysIncludedShaders();
    // Stores the switch and applies it to the loops at once.
    void SetUseScreenSpaceShadows(bool on);
    bool GetUseScreenSpaceShadows() const { return m_ShaderSettings.useScreenSpaceShadows; }

    BuiltinShaderSettings m_Deferred;
    BuiltinShaderSettings m_DeferredReflections;
    BuiltinShaderSettings m_LegacyDeferred;
    std::vector<PPtr<Shader>> m_AlwaysIncludedShaders;
    std::vector<PPtr<ShaderVariantCollection>> m_PreloadedShaders;
    PlatformShaderSettings m_ShaderSettings;
};

// Where the switch goes: the shadow code (a module above this one) installs its setter with its
// start-up and clears it at its clean-up. Installing applies the loaded manager's value at once,
// so the order of loading and installing does not matter.
void SetScreenSpaceShadowsHook(void (*apply)(bool on));

// The manager in slot 6, or null before the global managers are loaded.
GraphicsSettings* GetGraphicsSettings();
void QueueGraphicsSettingsClassRegistrations();
