#include "Runtime/Loading/PlayerSettings.h"

#include <atomic>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

// The converting reader's table of old field names. Declared here: its header and the object
// model's reference header cannot share a translation unit yet.
void RegisterRenamedField(const char* className, const char* oldName, const char* currentName);

ZAVEL_IMPLEMENT_CLASS(PlayerSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(PlayerSettings)

namespace
{
PlayerSettingsGraphicsHooks s_Graphics;

bool HasGraphicsDevice() { return s_Graphics.hasGraphicsDevice != nullptr && s_Graphics.hasGraphicsDevice(); }
}

void SetPlayerSettingsGraphicsHooks(const PlayerSettingsGraphicsHooks& hooks) { s_Graphics = hooks; }

PlayerSettings::PlayerSettings(MemLabelId label) : GlobalGameManager(label) {}

void PlayerSettings::InitializeClass()
{
    static const char* const kRenamed[][2] = {
        {"defaultWebScreenWidth", "defaultScreenWidthWeb"},
        {"defaultWebScreenHeight", "defaultScreenHeightWeb"},
        {"iPhoneBundleIdentifier", "bundleIdentifier"},
        {"iPhoneBundleVersion", "bundleVersion"},
        {"enableHWStatistics", "submitAnalytics"},
    };
    for (const auto& r : kRenamed)
        RegisterRenamedField("PlayerSettings", r[0], r[1]);
}

void PlayerSettings::PostInitializeClass()
{
    if (PlayerSettings* settings = GetPlayerSettings())
        settings->InstallDefaultCursor();
}

void PlayerSettings::SetDefaultValues()
{
    static_cast<PlayerSettingsResetFields&>(*this) = PlayerSettingsResetFields();
}

void PlayerSettings::CheckConsistency()
{
    if (m_RenderingPath < 0)
        m_RenderingPath = 0;
    else if (m_RenderingPath > 3)
        m_RenderingPath = 3;
    if (m_ActiveColorSpace < 0)
        m_ActiveColorSpace = 0;
    else if (m_ActiveColorSpace > 1)
        m_ActiveColorSpace = 1;
}

void PlayerSettings::InstallDefaultCursor() const
{
    Object* texture = defaultCursor.m_InstanceID != 0 ? Object::FindOrLoadByInstanceID(defaultCursor.m_InstanceID) : nullptr;
    SetDefaultCursor(texture, cursorHotspot.x, cursorHotspot.y);
}

void PlayerSettings::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if ((mode == 1 || mode == 2) && HasGraphicsDevice())
        InstallDefaultCursor();
}

int PlayerSettings::GetActiveColorSpace() const
{
    if (s_Graphics.supportsSRGBReadWrite != nullptr && s_Graphics.supportsSRGBReadWrite())
        return m_ActiveColorSpace;
    return 0;
}

bool PlayerSettings::GetAutorotationAllowed(int orientation) const
{
    switch (orientation)
    {
        case 0: return allowedAutorotateToPortrait;
        case 1: return allowedAutorotateToPortraitUpsideDown;
        case 2: return allowedAutorotateToLandscapeRight;
        case 3: return allowedAutorotateToLandscapeLeft;
        default:
            ErrorString("orientation out of range");
            return false;
    }
}

PlayerSettings* GetPlayerSettings()
{
    Object* o = GetManagerRegistry().Get(kPlayerSettingsSlot);
    if (o == nullptr || o->GetDynamicClassID() != PlayerSettings::kClassID)
        return nullptr;
    return static_cast<PlayerSettings*>(o);
}

namespace
{
// The last answer while settings existed; one texture upload path reads it without asking again.
// Canvas batching jobs ask too, beside the main thread.
std::atomic<int> s_CachedActiveColorSpace{-1};
}

int GetActiveColorSpace()
{
    PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr)
        return -1;
    const int space = settings->GetActiveColorSpace();
    s_CachedActiveColorSpace.store(space, std::memory_order_relaxed);
    return space;
}

int GetCachedActiveColorSpace() { return s_CachedActiveColorSpace.load(std::memory_order_relaxed); }

void ResetActiveColorSpaceCache() { s_CachedActiveColorSpace.store(-1, std::memory_order_relaxed); }
