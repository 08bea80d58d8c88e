#include "Runtime/Graphics/GraphicsSettings.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderVariantCollection.h"

ZAVEL_IMPLEMENT_CLASS(GraphicsSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(GraphicsSettings)

namespace
{
void (*s_ApplyScreenSpaceShadows)(bool) = nullptr;
}

void SetScreenSpaceShadowsHook(void (*apply)(bool on))
{
    s_ApplyScreenSpaceShadows = apply;
    if (apply != nullptr)
        if (GraphicsSettings* settings = GetGraphicsSettings())
            apply(settings->GetUseScreenSpaceShadows());
}

void BuiltinShaderSettings::CreateMaterial(Material*& cache, int minimumPasses) const
{
    Shader* shader = m_Shader.Get();
    if (shader == nullptr)
        return;
    shader->ParseIfNeeded();
    Quarnelle::RuntimeShader* runtime = shader->GetRuntime();
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0 || runtime->GetPassCount() < minimumPasses)
    {
        ErrorStringObject(FormatLogString("This custom render path shader needs to have at least %i passes.", minimumPasses).c_str(),
                          shader->GetInstanceID());
        return;
    }
    if (cache != nullptr)
    {
        if (cache->GetShader() != shader)
            cache->SetShader(shader);
        return;
    }
    auto* material = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (material == nullptr)
        return;
    material->SetHideFlags(61);
    material->SetShader(shader);
    cache = material;
}

GraphicsSettings::GraphicsSettings(MemLabelId label) : GlobalGameManager(label) { ResetWithOwner(); }

void GraphicsSettings::ResetWithOwner()
{
    m_Deferred = m_DeferredReflections = m_LegacyDeferred = BuiltinShaderSettings();
    m_AlwaysIncludedShaders.clear();
    m_PreloadedShaders.clear();
    m_ShaderSettings = PlatformShaderSettings();
}

void GraphicsSettings::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (s_ApplyScreenSpaceShadows != nullptr)
        s_ApplyScreenSpaceShadows(m_ShaderSettings.useScreenSpaceShadows);
}

void GraphicsSettings::SetUseScreenSpaceShadows(bool on)
{
    m_ShaderSettings.useScreenSpaceShadows = on;
    if (s_ApplyScreenSpaceShadows != nullptr)
        s_ApplyScreenSpaceShadows(on);
}

BuiltinShaderSettings* GraphicsSettings::GetBuiltinShaderSettings(int step)
{
    switch (step)
    {
        case kDeferred: return &m_Deferred;
        case kDeferredReflections: return &m_DeferredReflections;
        case kLegacyDeferred: return &m_LegacyDeferred;
        default: return nullptr;
    }
}

int GraphicsSettings::WarmUpPreloadedShaders()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    int warmed = 0;
    for (const PPtr<ShaderVariantCollection>& ref : m_PreloadedShaders)
        if (ShaderVariantCollection* collection = ref.Get())
        {
            if (device)
                collection->WarmUp(*device);
            ++warmed;
        }
    return warmed;
}

int GraphicsSettings::LoadAlwaysIncludedShaders()
{
    int loaded = 0;
    for (const PPtr<Shader>& ref : m_AlwaysIncludedShaders)
        if (ref.Get() != nullptr)
            ++loaded;
    return loaded;
}

GraphicsSettings* GetGraphicsSettings()
{
    Object* o = GetManagerRegistry().Get(kGraphicsSettingsSlot);
    if (o == nullptr || o->GetDynamicClassID() != GraphicsSettings::kClassID)
        return nullptr;
    return static_cast<GraphicsSettings*>(o);
}

void QueueGraphicsSettingsClassRegistrations()
{
    ClassRegistry::QueueRegistration(GraphicsSettings::kClassID, &GraphicsSettings::RegisterClass, nullptr, nullptr, nullptr);
}
