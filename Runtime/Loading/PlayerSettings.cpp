#include "Runtime/Loading/PlayerSettings.h"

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
    AndroidProfiler = false;
    defaultScreenOrientation = 4;
    targetDevice = 2;
    useOnDemandResources = false;
    accelerometerFrequency = 60;
    cursorHotspot = Vector2f(0.0f, 0.0f);
    reservedFlagA = true;
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    defaultScreenWidthWeb = 960;
    defaultScreenHeightWeb = 600;
    m_RenderingPath = 1;
    m_MobileRenderingPath = 1;
    m_ActiveColorSpace = 0;
    m_MTRendering = true;
    m_MobileMTRendering = false;
    m_Stereoscopic3D = false;
    iosShowActivityIndicatorOnLoading = -1;
    androidShowActivityIndicatorOnLoading = -1;
    iosAppInBackgroundBehavior = 0;
    displayResolutionDialog = 1;
    iosAllowHTTPDownload = true;
    allowedAutorotateToPortrait = true;
    allowedAutorotateToPortraitUpsideDown = true;
    allowedAutorotateToLandscapeRight = true;
    allowedAutorotateToLandscapeLeft = true;
    useOSAutorotation = true;
    use32BitDisplayBuffer = true;
    disableDepthAndStencilBuffers = false;
    defaultIsFullScreen = true;
    defaultIsNativeResolution = true;
    runInBackground = false;
    captureSingleScreen = false;
    overrideIPodMusic = false;
    prepareIOSForRecording = false;
    submitAnalytics = true;
    usePlayerLog = true;
    bakeCollisionMeshes = false;
    forceSingleInstance = false;
    resizableWindow = false;
    reservedFlagB = false;
    gpuSkinning = false;
    xboxPIXTextureCapture = false;
    xboxEnableAvatar = false;
    xboxEnableKinect = false;
    xboxEnableKinectAutoTracking = false;
    xboxEnableFitness = false;
    visibleInBackground = false;
    allowFullscreenSwitch = true;
    macFullscreenMode = 2;
    d3d9FullscreenMode = 1;
    d3d11FullscreenMode = 1;
    xboxSpeechDB = 0;
    xboxEnableHeadOrientation = false;
    xboxEnableGuest = false;
    xboxEnablePIXSampling = false;
    n3dsDisableStereoscopicView = false;
    n3dsEnableSharedListOpt = true;
    n3dsEnableVSync = false;
    uiUse16BitDepthBuffer = false;
    ignoreAlphaClear = false;
    xboxOneResolution = 0;
    videoMemoryForVertexBuffers = 0;
    psp2PowerMode = 0;
    psp2AcquireBGM = true;
    wiiUTVResolution = 0;
    wiiUGamePadMSAA = 1;
    wiiUSupportsNunchuk = false;
    wiiUSupportsClassicController = false;
    wiiUSupportsBalanceBoard = false;
    wiiUSupportsMotionPlus = false;
    wiiUSupportsProController = false;
    wiiUAllowScreenCapture = true;
    wiiUControllerCount = 0;
    bundleIdentifier = "com.Company.ProductName";
    bundleVersion = "1.0";
    metroEnableIndependentInputSource = false;
    metroEnableLowLatencyPresentationAPI = false;
    xboxOneDisableKinectGpuReservation = false;
    virtualRealitySupported = false;
    cloudProjectId.clear();
    projectName.clear();
    organizationId.clear();
    cloudEnabled = false;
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

int GetActiveColorSpace()
{
    PlayerSettings* settings = GetPlayerSettings();
    return settings != nullptr ? settings->GetActiveColorSpace() : -1;
}
