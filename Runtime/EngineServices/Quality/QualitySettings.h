// QualitySettings (47): the named quality levels (rendering budgets) and the index of the current
// one. Renderers, cameras, shadows, skinning, particles, texture uploads and the player loop's
// frame timing read the current level; a few values are pushed into global state when the level
// is applied. Loaded from the global managers file; the level saved under the preference
// "ZavelGraphicsQuality" then takes precedence. Registry slot 11. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/GameManager.h"

// One level.
struct QualitySetting
{
    std::string name = "Fastest";
    int32_t pixelLightCount = 0;
    int32_t shadows = 0;
    int32_t shadowResolution = 0;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 2.0f;
    float shadowCascade2Split = 1.0f / 3.0f;
    Vector3f shadowCascade4Split{1.0f / 15.0f, 0.2f, 7.0f / 15.0f};
    int32_t blendWeights = 1;
    int32_t textureQuality = 1;
    int32_t anisotropicTextures = 0;
    int32_t antiAliasing = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = false;
    int32_t vSyncCount = 0;
    float lodBias = 0.3f;
    int32_t maximumLODLevel = 0;
    int32_t particleRaycastBudget = 4;
    int32_t asyncUploadTimeSlice = 2;
    int32_t asyncUploadBufferSize = 4;

    static const char* GetTypeString() { return "QualitySetting"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
};

// Where the applied level's global values go. The texture and LOD modules install their
// receivers; a missing receiver skips its value.
struct QualityApplyHooks
{
    void (*setAnisotropicFilteringMode)(int mode) = nullptr;
    void (*setGlobalTextureQuality)(int quality, bool reload) = nullptr;
    // Null while no LOD group manager exists.
    void (*setLODBias)(float bias) = nullptr;
    void (*setMaximumLODLevel)(int level) = nullptr;
};
void SetQualityApplyHooks(const QualityApplyHooks& hooks);

// The integer preference reader (key, default) the saved level comes through: the platform's
// preference store unless a test puts another in (null puts the store back).
typedef int (*QualityPreferenceReader)(const std::string& key, int defaultValue);
void SetQualityPreferenceReader(QualityPreferenceReader reader);

class QualitySettings : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(QualitySettings, GlobalGameManager, 47)
public:
    explicit QualitySettings(MemLabelId label);

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static std::vector<QualitySetting> MakeDefaultLevels();

    const QualitySetting& GetCurrent() const;
    int GetCurrentIndex() const { return m_CurrentQuality; }
    const std::vector<QualitySetting>& GetLevels() const { return m_QualitySettings; }
    std::vector<QualitySetting>& GetLevels() { return m_QualitySettings; }
    void SetCurrentIndexForLoad(int index) { m_CurrentQuality = index; }
    int GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }
    void SetStrippedMaximumLODLevel(int level) { m_StrippedMaximumLODLevel = level; }

    // After load: the saved preference (clamped to the list) becomes the current level.
    void RestoreSavedQualityLevel();
    // Pushes the current level's global values.
    void ApplySettings();
    void SetPixelLightCount(int count);
    void SetShadowDistance(float distance);
    float GetShadowDistance() const;

private:
    template<class TransferFunction> void TransferOldNamedLevels(TransferFunction& transfer);

    std::vector<QualitySetting> m_QualitySettings;
    int32_t m_StrippedMaximumLODLevel = 0;
    int32_t m_CurrentQuality = 0;
};

// The manager in registry slot 11, or null before the global managers are loaded.
QualitySettings* GetQualitySettings();
// Queues QualitySettings with the class registry (the generated start-up list and tests call it).
void QueueQualityClassRegistrations();

template<class TransferFunction> void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(name, "name", 0x800);
    transfer.Align();
    transfer.Transfer(pixelLightCount, "pixelLightCount", 0x800);
    transfer.Transfer(shadows, "shadows", 0x800);
    transfer.Transfer(shadowResolution, "shadowResolution", 0x800);
    transfer.Transfer(shadowProjection, "shadowProjection", 0x800);
    transfer.Transfer(shadowCascades, "shadowCascades", 0x800);
    transfer.Transfer(shadowDistance, "shadowDistance", 0x800);
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset", 0x800);
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split", 0x800);
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split", 0x200800);
    transfer.Transfer(blendWeights, "blendWeights", 0x800);
    transfer.Transfer(textureQuality, "textureQuality", 0x800);
    transfer.Transfer(anisotropicTextures, "anisotropicTextures", 0x800);
    transfer.Transfer(antiAliasing, "antiAliasing", 0x800);
    transfer.Transfer(softParticles, "softParticles", 0x800);
    transfer.Transfer(softVegetation, "softVegetation", 0x801);
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes", 0x800);
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition", 0x800);
    transfer.Align();
    // Levels of version 1 stored a vertical-sync switch; when that is absent too, the count stays.
    bool oldLayout = false;
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        oldLayout = transfer.IsReading() && transfer.StoredVersionAtMost(1);
        if (oldLayout && transfer.FindField("syncToVBL", "bool", nullptr, 1 /* accept another type */) != 0)
        {
            transfer.EndField();
            bool sync = false;
            transfer.Transfer(sync, "syncToVBL");
            vSyncCount = sync ? 1 : 0;
        }
    }
    if (!oldLayout)
        transfer.Transfer(vSyncCount, "vSyncCount", 0x800);
    transfer.Transfer(lodBias, "lodBias", 0x800);
    transfer.Transfer(maximumLODLevel, "maximumLODLevel", 0x800);
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget", 0x800);
    transfer.Transfer(asyncUploadTimeSlice, "asyncUploadTimeSlice", 0x800);
    transfer.Transfer(asyncUploadBufferSize, "asyncUploadBufferSize", 0x800);
    transfer.Align();
}

template<class TransferFunction> void QualitySettings::TransferOldNamedLevels(TransferFunction& transfer)
{
    static const char* const kNames[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    std::vector<QualitySetting> levels = MakeDefaultLevels();
    for (size_t i = 0; i < levels.size(); ++i)
        transfer.Transfer(levels[i], kNames[i]);
    m_QualitySettings = levels;
}

template<class TransferFunction> void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality", 0x800);
    transfer.Transfer(m_QualitySettings, "m_QualitySettings", 0x800);
    if constexpr (requires { transfer.StoredVersionAtMost(4); })
    {
        if (transfer.IsReading() && transfer.StoredVersionAtMost(4))
        {
            int32_t defaultMobile = 2;
            transfer.Transfer(defaultMobile, "m_DefaultMobileQuality");
            m_CurrentQuality = defaultMobile;
            static const char* const kNames[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
            if (m_QualitySettings.size() == 6)
                for (size_t i = 0; i < 6; ++i)
                    m_QualitySettings[i].name = kNames[i];
            if (transfer.StoredVersionAtMost(3))
            {
                TransferOldNamedLevels(transfer);
                if (transfer.StoredVersionAtMost(2))
                    for (QualitySetting& level : m_QualitySettings)
                        level.shadowProjection = 0;
            }
        }
    }
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
}
