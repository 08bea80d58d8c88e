// The scripting layer's access to the running application and the device: log-message handlers,
// application facts and actions, the external-call text builder, integer preferences, screen
// facts, system information and quality settings. Apart from the log delivery, the call text and
// the preference failure rule, each operation is one internal call. Main thread, except
// CallLogCallback, which the engine calls on whichever thread logs.
#pragma once

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
using LogMessageCallback = System::Delegate<void(StringRef, StringRef, LogType)>;
using AdvertisingIdentifierCallback = System::Delegate<void(StringRef, bool, StringRef)>;

struct Application : System::Object
{
    VANTIX_OBJECT(Application);
    // The handler chain; replaced as a whole on add and remove, so a delivery in progress keeps
    // the chain it started with.
    static Vantix::DelegateRef<void(StringRef, StringRef, LogType)> s_LogCallbackHandler;

    static void AddLogMessageHandler(Vantix::DelegateRef<void(StringRef, StringRef, LogType)> handler);
    static void RemoveLogMessageHandler(Vantix::DelegateRef<void(StringRef, StringRef, LogType)> handler);
    // Called by the engine's log writer by name for every message it logs.
    static void CallLogCallback(StringRef message, StringRef stackTrace, LogType type, bool isMainThread);

    static void Quit();
    static bool get_isPlaying();
    static bool get_isEditor();
    static bool get_isWebPlayer();
    static int32_t get_platform();
    // The platform code's text as its enumerator name reads: the running player's name, any other
    // code in decimal.
    static StringRef PlatformText(int32_t platform);
    static constexpr int32_t kPhonePlayerPlatform = 8; // what get_platform reports here
    static void set_runInBackground(bool value);
    static bool get_isHumanControllingUs();
    static StringRef get_persistentDataPath();
    static StringRef get_zavelVersion();
    static StringRef get_version();
    static StringRef get_bundleIdentifier();
    static int32_t get_installMode();
    static StringRef get_cloudProjectId();
    static bool RequestAdvertisingIdentifierAsync(Vantix::DelegateRef<void(StringRef, bool, StringRef)> callback);
    static void OpenURL(StringRef url);
    static int32_t get_systemLanguage();
    static int32_t get_internetReachability();

    static void ExternalCall(StringRef functionName, ArrayRef<Ref<System::Object>> args);
    static void ExternalEval(StringRef script);
    static StringRef BuildExternalCallText(StringRef functionName, ArrayRef<Ref<System::Object>> args);
    static StringRef ObjectToScriptText(Ref<System::Object> value);

private:
    static void Internal_ExternalCall(StringRef script);
};

struct PreferencesException : System::Exception
{
    VANTIX_OBJECT(PreferencesException);
};

struct PlayerPrefs : System::Object
{
    VANTIX_OBJECT(PlayerPrefs);
    // PreferencesException when the store does not take the value.
    static void SetInt(StringRef key, int32_t value);
    static int32_t GetInt(StringRef key, int32_t defaultValue);
    static int32_t GetInt(StringRef key) { return GetInt(key, 0); }
};

struct Screen : System::Object
{
    VANTIX_OBJECT(Screen);
    static int32_t get_width();
    static int32_t get_height();
    static float get_dpi();
    static bool get_fullScreen();
    static void set_fullScreen(bool value);
};

struct SystemInfo : System::Object
{
    VANTIX_OBJECT(SystemInfo);
    static StringRef get_operatingSystem();
    static StringRef get_processorType();
    static int32_t get_systemMemorySize();
    static bool get_supportsRenderTextures();
    static bool SupportsRenderTextureFormat(int32_t format);
    static StringRef get_deviceName();
    static StringRef get_deviceModel();
    static int32_t get_deviceType();
};

struct QualitySettings : System::Object
{
    VANTIX_OBJECT(QualitySettings);
    static int32_t get_pixelLightCount();
    static void set_pixelLightCount(int32_t value);
    static int32_t get_activeColorSpace();
};

// An attribute without data that the engine looks up by name.
struct AssemblyIsEditorAssembly : System::Attribute
{
    VANTIX_OBJECT(AssemblyIsEditorAssembly);
};
} // namespace ZavelEngine
