/*
 * Keeps a list of quality levels with one selected index, brings stored values into their
 * permitted ranges, and pushes parts of the selected level to other systems through optional
 * hooks. After loading, PostLoadActivate picks the saved level through the preference reader and
 * applies it. The hooks and the reader are shared by the whole file, so they must be installed
 * before that point to take part in it. The two value setters change only the stored level and
 * call no hook.
 */
#include "Runtime/EngineServices/Quality/QualitySettings.h"

#include <algorithm>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"

ZAVEL_IMPLEMENT_CLASS(QualitySettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(QualitySettings)

namespace
{
QualityApplyHooks s_Hooks;
// Never null: SetQualityPreferenceReader replaces a null argument with the platform preference
// store, so RestoreSavedQualityLevel calls it without a test.
QualityPreferenceReader s_ReadPreference = &GetPreferenceInt;

// Gives `hi` when `hi` is below `lo`: Clamp(0, 0, -1) is -1. Code that clamps a list index must
// therefore rule out an empty list first.
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }
}

void SetQualityApplyHooks(const QualityApplyHooks& hooks) { s_Hooks = hooks; }

void SetQualityPreferenceReader(QualityPreferenceReader reader) { s_ReadPreference = reader != nullptr ? reader : &GetPreferenceInt; }

QualitySettings::QualitySettings(MemLabelId label) : GlobalGameManager(label) {}

std::vector<QualitySetting> QualitySettings::MakeDefaultLevels()
{
    struct Row
    {
        const char* name;
        int pixelLights, shadows, shadowResolution, cascades;
        float shadowDistance;
        int blendWeights, textureQuality, anisotropic, antiAliasing, vSync;
        bool softParticles, softVegetationAndProbes;
        float lodBias;
        int raycastBudget;
    };
    // The columns follow the field order of Row, and a row's position is its quality index: "Good"
    // is 3 and "Fantastic" is 5. SetDefaultValues and CheckConsistency use these positions as
    // plain numbers, so inserting or moving a row means changing them too.
    static const Row kRows[] = {
        {"Fastest", 0, 0, 0, 1, 15, 1, 1, 0, 0, 0, false, false, 0.3f, 4},
        {"Fast", 0, 0, 0, 1, 20, 2, 1, 0, 0, 0, false, false, 0.4f, 16},
        {"Simple", 1, 1, 0, 1, 20, 2, 0, 1, 0, 0, false, false, 0.7f, 64},
        {"Good", 2, 2, 1, 2, 40, 2, 0, 1, 0, 1, false, true, 1.0f, 256},
        {"Beautiful", 3, 2, 2, 2, 70, 4, 0, 2, 2, 1, true, true, 1.5f, 1024},
        {"Fantastic", 4, 2, 2, 4, 150, 4, 0, 2, 2, 1, true, true, 2.0f, 4096},
    };
    std::vector<QualitySetting> levels;
    for (const Row& r : kRows)
    {
        QualitySetting q;
        q.name = r.name;
        q.pixelLightCount = r.pixelLights;
        q.shadows = r.shadows;
        q.shadowResolution = r.shadowResolution;
        q.shadowCascades = r.cascades;
        q.shadowDistance = r.shadowDistance;
        q.blendWeights = r.blendWeights;
        q.textureQuality = r.textureQuality;
        q.anisotropicTextures = r.anisotropic;
        q.antiAliasing = r.antiAliasing;
        q.vSyncCount = r.vSync;
        q.softParticles = r.softParticles;
        // One table column drives three switches. Fields without a column keep the defaults of
        // QualitySetting.
        q.softVegetation = q.realtimeReflectionProbes = q.billboardsFaceCameraPosition = r.softVegetationAndProbes;
        q.lodBias = r.lodBias;
        q.particleRaycastBudget = r.raycastBudget;
        levels.push_back(q);
    }
    return levels;
}

void QualitySettings::SetDefaultValues()
{
    m_QualitySettings = MakeDefaultLevels();
    // The last of the six default rows, "Fantastic".
    m_CurrentQuality = 5;
}

void QualitySettings::CheckConsistency()
{
    // An empty list receives the "Good" row, because the index clamp at the end needs at least one
    // level; with none its upper bound would be -1.
    if (m_QualitySettings.empty())
        m_QualitySettings.push_back(MakeDefaultLevels()[3]);
    for (QualitySetting& q : m_QualitySettings)
    {
        q.pixelLightCount = std::max(0, q.pixelLightCount);
        q.shadows = Clamp(q.shadows, 0, 2);
        q.shadowResolution = Clamp(q.shadowResolution, 0, 3);
        q.shadowProjection = Clamp(q.shadowProjection, 0, 1);
        q.shadowCascades = Clamp(q.shadowCascades, 1, 4);
        // Leaves 1, 2 or 4 cascades: 3 goes down to 2, while a stored 9 has already been clamped
        // to 4.
        if (q.shadowCascades == 3)
            q.shadowCascades = 2;
        // Rounds down to 0, 2, 4 or 8: 1 and negative values give 0, 3 gives 2, 7 gives 4 and 16
        // gives 8.
        if (q.antiAliasing <= 1)
            q.antiAliasing = 0;
        else if (q.antiAliasing <= 3)
            q.antiAliasing = 2;
        else if (q.antiAliasing <= 7)
            q.antiAliasing = 4;
        else
            q.antiAliasing = 8;
        if (q.shadowDistance < 0.0f)
            q.shadowDistance = 0.0f;
        if (q.shadowNearPlaneOffset < 0.0f)
            q.shadowNearPlaneOffset = 0.0f;
        q.blendWeights = Clamp(q.blendWeights, 1, 4);
        // As with the cascades, 3 is not kept, which leaves 1, 2 or 4.
        if (q.blendWeights == 3)
            q.blendWeights = 2;
        q.textureQuality = Clamp(q.textureQuality, 0, 10);
        q.anisotropicTextures = Clamp(q.anisotropicTextures, 0, 2);
        q.vSyncCount = Clamp(q.vSyncCount, 0, 2);
        // The negated form matters: a comparison with NaN is false, so NaN becomes 0 here, whereas
        // testing for <= 0 would let it through.
        if (!(q.lodBias > 0.0f)) // NaN too
            q.lodBias = 0.0f;
        q.maximumLODLevel = Clamp(q.maximumLODLevel, 0, 7);
    }
    // Comes after the list has been filled, since the bound depends on its size: a stored index of
    // 9 with six levels becomes 5.
    m_CurrentQuality = Clamp(m_CurrentQuality, 0, int(m_QualitySettings.size()) - 1);
}

void QualitySettings::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    RestoreSavedQualityLevel();
}

// The reference points into the level list or to a shared constant, so it must not be held across
// a change to the list's size.
const QualitySetting& QualitySettings::GetCurrent() const
{
    // The consistency check keeps the index inside a non-empty list; before it runs (or for an
    // object made in code and left empty) a default level stands in.
    if (m_CurrentQuality >= 0 && size_t(m_CurrentQuality) < m_QualitySettings.size())
        return m_QualitySettings[size_t(m_CurrentQuality)];
    static const QualitySetting s_Fallback;
    return s_Fallback;
}

void QualitySettings::RestoreSavedQualityLevel()
{
    // The loaded index is passed as the default, so it stays selected when no number was saved.
    int level = s_ReadPreference("ZavelGraphicsQuality", m_CurrentQuality);
    if (level < 0)
        m_CurrentQuality = 0;
    else
        m_CurrentQuality = std::min(level, std::max(0, int(m_QualitySettings.size()) - 1));
    ApplySettings();
}

void QualitySettings::ApplySettings()
{
    const QualitySetting& level = GetCurrent();
    if (s_Hooks.setAnisotropicFilteringMode)
        s_Hooks.setAnisotropicFilteringMode(level.anisotropicTextures);
    if (s_Hooks.setGlobalTextureQuality)
        s_Hooks.setGlobalTextureQuality(level.textureQuality, true);
    if (s_Hooks.setLODBias)
        s_Hooks.setLODBias(level.lodBias);
    // With the runtime mode flag set, the stripped level acts as a lower bound: a level value of 1
    // and a stripped value of 2 send 2. The stored level itself is not changed.
    int maximumLOD = level.maximumLODLevel;
    if (GetRuntimeModeFlag())
        maximumLOD = std::max(maximumLOD, int(m_StrippedMaximumLODLevel));
    if (s_Hooks.setMaximumLODLevel)
        s_Hooks.setMaximumLODLevel(maximumLOD);
}

void QualitySettings::SetPixelLightCount(int count)
{
    // An empty list is left alone, as there is no level to write to. Otherwise the index is
    // clamped again, so a call made before CheckConsistency still lands inside the list.
    if (!m_QualitySettings.empty())
        m_QualitySettings[size_t(Clamp(m_CurrentQuality, 0, int(m_QualitySettings.size()) - 1))].pixelLightCount = count;
}

void QualitySettings::SetShadowDistance(float distance)
{
    // Negative distances are stored as 0; the index is handled as in SetPixelLightCount.
    if (!m_QualitySettings.empty())
        m_QualitySettings[size_t(Clamp(m_CurrentQuality, 0, int(m_QualitySettings.size()) - 1))].shadowDistance = std::max(distance, 0.0f);
}

float QualitySettings::GetShadowDistance() const { return GetCurrent().shadowDistance; }

QualitySettings* GetQualitySettings()
{
    Object* o = GetManagerRegistry().Get(kQualitySettingsSlot);
    // The registry returns a plain Object, so the class ID is compared before the cast. An empty
    // slot or an object of another class gives null, which callers have to expect.
    if (o == nullptr || o->GetDynamicClassID() != QualitySettings::kClassID)
        return nullptr;
    return static_cast<QualitySettings*>(o);
}

void QueueQualityClassRegistrations()
{
    ClassRegistry::QueueRegistration(QualitySettings::kClassID, &QualitySettings::RegisterClass, nullptr, nullptr, nullptr);
}
