// The audio module's face to the rest of the engine: the IAudio interface through which the
// player loop, pause handling and script behaviours reach audio without depending on it, and
// the registration of the module and of the audio internal calls.
#pragma once

#include <cstddef>

namespace AudioKit { class DSP; struct FMOD_GUID; }
class AudioClip;
class AudioCustomFilter;
class AudioDownload;
class AudioFilterScript;

class IAudio
{
public:
    virtual ~IAudio() = default;
    virtual void SetListenerPause(bool pause) = 0;
    virtual void SetPlayerPause(bool pause) = 0;
    // Once per fixed step with the fixed delta time (the player loop passes its time manager's).
    virtual void FixedUpdate(float fixedDeltaTime) = 0;
    // Once per frame with the frame's delta time (the player loop passes its time manager's).
    virtual void Update(float deltaTime) = 0;
    // Movie hooks: no movie class exists here, so they do nothing.
    virtual void StopMovies() = 0;
    virtual void UpdateMovies() = 0;
    virtual void PauseMovies() = 0;
    virtual void MovieHook7() = 0;
    virtual void MovieHook8() = 0;
    virtual AudioClip* CreateClipFromDownload(AudioDownload* download, bool stream, bool sample, int audioType) = 0;
    virtual bool IsSupportedStreamType(const char* extension) = 0;
    virtual AudioKit::DSP* GetOrCreateFilterDSP(AudioCustomFilter* filter) = 0;
    virtual AudioCustomFilter* CreateCustomFilter(AudioFilterScript* behaviour) = 0;
    virtual void DeleteObject(AudioCustomFilter* object) = 0;
    virtual AudioKit::DSP* GetFilterDSP(AudioCustomFilter* filter) = 0;
    virtual void SetDSPBypass(AudioKit::DSP* dsp, bool bypass) = 0;
    virtual void ActivateAudioManager(int mode) = 0;
    virtual bool SelectOutputDriver(const AudioKit::FMOD_GUID* id) = 0;
    virtual void SetOutputDeviceId(const AudioKit::FMOD_GUID* id) = 0;
};

// The registered module, or null before it is created and after it is destroyed.
IAudio* GetIAudio();

// Adds module creation and destruction to the engine's global callback lists.
void RegisterAudioModule();
void CreateAudioModule();
void DestroyAudioModule();

// Registers the audio internal calls with the managed runtime, and the configuration-change
// message to the managed AudioSettings class.
void RegisterAudioInternalCalls();
void InstallAudioScriptingCallbacks();

namespace Vantix { struct RtMethod; struct RtClass; }

// The managed members the audio engine calls, looked up in ZavelEngine.dll (a missing method is
// logged once per lookup and stays null). Main thread.
struct AudioScriptingClasses
{
    Vantix::RtMethod* invokePCMReaderCallback = nullptr;      // AudioClip.InvokePCMReaderCallback_Internal
    Vantix::RtMethod* invokePCMSetPositionCallback = nullptr; // AudioClip.InvokePCMSetPositionCallback_Internal
    Vantix::RtMethod* invokeOnAudioConfigurationChanged = nullptr; // AudioSettings.InvokeOnAudioConfigurationChanged
    Vantix::RtClass* webCamDevice = nullptr;
};
// Filled on first use; after that the scripting runtime's common-class callbacks rebuild it
// (Fill) and drop it (Clear). The table lives under the script-manager label.
const AudioScriptingClasses& GetAudioScriptingClasses();
void FillAudioScriptingClasses(void* coreClassTable);
void ClearAudioScriptingClasses();
