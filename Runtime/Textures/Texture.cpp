/*
 * Holds what textures share: clamping and applying of sampler settings, the release of device ids,
 * and the process-wide limits and id registry, which live in one function-local static. A setter
 * stores its value and calls the virtual ApplySettings, which sends the whole sampler state to the
 * device. The global setters store their new value first and then walk the live textures, because
 * the upload and apply code reads the globals back while it runs. Reload callbacks run after the
 * textures, so they see the finished state.
 */
#include "Runtime/Textures/Texture.h"

#include <map>

#include "Runtime/Core/Containers/dynamic_array.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/PersistentManager.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Texture)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Texture)

namespace
{
// Main thread only, like every texture operation.
struct TextureGlobals
{
    // The start values match what SetAnisotropicFiltering sets for mode 1, limits 1 to 16, so mode
    // and limits agree before anyone calls it.
    int masterTextureLimit = 0;
    int anisoMode = 1;
    int userMinAniso = 1;
    int userMaxAniso = 16;
    std::map<int, Texture*> registry;
};
TextureGlobals& Globals()
{
    // Built on first use, so a caller that runs during static initialisation still finds a
    // constructed registry.
    static TextureGlobals g;
    return g;
}

// The objects are gathered into a temporary list before the first call of f. The cast holds
// because the query asks for Texture's class id.
template<class F> void ForEachLiveTexture(F&& f)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindAllObjectsOfClass(Texture::kClassID, objects, false);
    for (Object* o : objects)
        f(static_cast<Texture*>(o));
}
} // namespace

// ---- GLTextureSettings

void GLTextureSettings::CheckConsistency()
{
    m_FilterMode = m_FilterMode < 0 ? 0 : (m_FilterMode > 2 ? 2 : m_FilterMode);
    m_WrapMode = m_WrapMode < 0 ? 0 : (m_WrapMode > 1 ? 1 : m_WrapMode);
}

// Level 0 and point filtering switch anisotropy off whatever the limits say. Otherwise the level
// is clamped to the user limits: with limits 9 to 16, a level of 1 gives 9 and a level of 12 stays
// 12.
int GLTextureSettings::GetEffectiveAniso() const
{
    if (m_Aniso == 0 || m_FilterMode == 0)
        return 1;
    const TextureGlobals& g = Globals();
    if (m_Aniso < g.userMinAniso)
        return g.userMinAniso;
    if (m_Aniso > g.userMaxAniso)
        return g.userMaxAniso;
    return m_Aniso;
}

void GLTextureSettings::Apply(int textureID, int dimension, bool hasMipMap, int colorSpace, int shadowCompareMode) const
{
    // The device clamps anisotropy and drops trilinear without mips.
    GetGfxDevice().SetTextureParams(textureID, dimension, m_FilterMode, m_WrapMode, GetEffectiveAniso(), hasMipMap,
                                    shadowCompareMode, m_MipBias, colorSpace);
}

// ---- Texture

Texture::Texture(MemLabelId label) : NamedObject(label), m_TextureID(GfxDevice::CreateTextureID()) {}

Texture::~Texture() {}

void Texture::CleanupBeforeDelete()
{
    if (m_TextureID != 0)
    {
        // The registry entry goes before the id is given back, so a lookup cannot return this
        // texture for an id that is free again. Zeroing the id turns a repeated call into a no-op.
        TextureIdRegistry::Remove(m_TextureID);
        if (IsGfxDevice()) // tools load textures without a device
            GetGfxDevice().FreeTextureID(m_TextureID);
        m_TextureID = 0;
    }
    Super::CleanupBeforeDelete();
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}

// Gives 0 unless the active colour space is 1, whatever the texture itself stores.
int Texture::GetDeviceColorSpace() const { return GetActiveColorSpace() == 1 ? m_ColorSpace : 0; }

void Texture::ReloadFromFileKeepingSettings()
{
    if (!IsPersistent())
        return;
    // The re-read overwrites the settings with the file's, so they are copied out first, put back
    // afterwards and then sent to the device.
    const GLTextureSettings settings = m_TextureSettings;
    GetPersistentManager().ReloadFromDisk(this);
    m_TextureSettings = settings;
    Texture::ApplySettings();
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), HasMipMap(), GetDeviceColorSpace(), GetShadowCompareMode());
}

// Setting the value already held returns early and costs no device call. A changed value is stored
// as given, without the clamping of CheckConsistency, and the full sampler state is applied.
#define TEXTURE_SETTER(Name, Type, Field)   \
    void Texture::Name(Type value)          \
    {                                       \
        if (Field == value)                 \
            return;                         \
        Field = value;                      \
        ApplySettings();                    \
    }
TEXTURE_SETTER(SetFilterMode, int, m_TextureSettings.m_FilterMode)
TEXTURE_SETTER(SetAnisoLevel, int, m_TextureSettings.m_Aniso)
TEXTURE_SETTER(SetMipMapBias, float, m_TextureSettings.m_MipBias)
TEXTURE_SETTER(SetWrapMode, int, m_TextureSettings.m_WrapMode)
TEXTURE_SETTER(SetLightmapFormat, int, m_LightmapFormat)
TEXTURE_SETTER(SetColorSpace, int, m_ColorSpace)
#undef TEXTURE_SETTER

// ---- Process-wide state

int GetMasterTextureLimit() { return Globals().masterTextureLimit; }

namespace
{
TexturesReloadedCallback s_TexturesReloaded = nullptr;
ProceduralMaterialsReloadCallback s_ProceduralReload = nullptr;
}

void SetMasterTextureLimit(int limit, bool reloadTextures)
{
    if (Globals().masterTextureLimit == limit)
        return;
    // Stored before the reload loop because UploadTexture reads the limit through
    // GetMasterTextureLimit. Without reloadTextures, a texture picks up the new limit at its next
    // upload.
    Globals().masterTextureLimit = limit;
    if (!reloadTextures)
        return;
    ForEachLiveTexture([](Texture* t) {
        if (t->GetDynamicClassID() == 186)
            return;
        t->UnloadFromGfxDevice(false);
        t->UploadToGfxDevice();
    });
    if (s_ProceduralReload != nullptr)
        s_ProceduralReload(true, true);
    // Sprites cache texture-space data of the textures just uploaded at the new size.
    if (TexturesReloadedCallback reloaded = GetTexturesReloadedCallback())
        reloaded();
}

void SetTexturesReloadedCallback(TexturesReloadedCallback callback) { s_TexturesReloaded = callback; }
void SetProceduralMaterialsReloadCallback(ProceduralMaterialsReloadCallback callback) { s_ProceduralReload = callback; }
ProceduralMaterialsReloadCallback GetProceduralMaterialsReloadCallback() { return s_ProceduralReload; }
TexturesReloadedCallback GetTexturesReloadedCallback() { return s_TexturesReloaded; }

Texture* FindTextureByInstanceID(InstanceID id) { return FindObjectOfType<Texture>(id); }

void ReloadAllTextures(bool unload, bool reload, bool force)
{
    // Works on ids, not pointers: each id is looked up when its turn comes, so an object that is
    // gone by then yields null and is skipped.
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    Object::FindAllInstanceIDsOfClass(Texture::kClassID, ids, true);
    for (InstanceID id : ids)
    {
        Texture* t = FindTextureByInstanceID(id);
        if (t == nullptr || t->GetDynamicClassID() == 186)
            continue;
        if (unload)
            t->UnloadFromGfxDevice(force);
        if (reload)
            t->UploadToGfxDevice();
    }
    // Both callbacks run even when unload and reload are false; the first one is told which of the
    // two took place.
    if (s_ProceduralReload != nullptr)
        s_ProceduralReload(unload, reload);
    if (s_TexturesReloaded != nullptr)
        s_TexturesReloaded();
}

int GetAnisotropicFilteringMode() { return Globals().anisoMode; }

void SetAnisotropicFiltering(int mode, bool force)
{
    if (Globals().anisoMode == mode && !force)
        return;
    // Mode and limits are set before the loop, since ApplySettings reads the limits through
    // GetEffectiveAniso. Mode 2 lifts a texture of level 1 to 9, mode 0 brings every level down to
    // 1, and other modes let levels 1 to 16 through.
    Globals().anisoMode = mode;
    if (mode == 2)
        SetAnisoLimits(9, 16);
    else if (mode == 0)
        SetAnisoLimits(1, 1);
    else
        SetAnisoLimits(1, 16);
    ForEachLiveTexture([](Texture* t) { t->ApplySettings(); });
}

void SetAnisoLimits(int minAniso, int maxAniso)
{
    // Only stores the limits. Sampler state already on the device changes when settings are next
    // applied, which SetAnisotropicFiltering does itself.
    Globals().userMinAniso = minAniso;
    Globals().userMaxAniso = maxAniso;
    if (minAniso <= 0)
        ErrorString("gUserMinAniso < 1");
    if (maxAniso >= 17)
        ErrorString("gUserMaxAniso > 16");
}

void GetAnisoLimits(int& minAniso, int& maxAniso)
{
    minAniso = Globals().userMinAniso;
    maxAniso = Globals().userMaxAniso;
}

void ResetTextureGlobalsForTests()
{
    TextureGlobals& g = Globals();
    g.masterTextureLimit = 0;
    g.anisoMode = 1;
    g.userMinAniso = 1;
    g.userMaxAniso = 16;
    g.registry.clear();
}

// Returns false when the id is already registered, so registering the same texture again after a
// re-upload changes nothing.
bool TextureIdRegistry::Add(int textureID, Texture* texture) { return Globals().registry.emplace(textureID, texture).second; }
bool TextureIdRegistry::Remove(int textureID) { return Globals().registry.erase(textureID) != 0; }
Texture* TextureIdRegistry::Find(int textureID)
{
    auto it = Globals().registry.find(textureID);
    return it == Globals().registry.end() ? nullptr : it->second;
}
void TextureIdRegistry::Clear() { Globals().registry.clear(); }
