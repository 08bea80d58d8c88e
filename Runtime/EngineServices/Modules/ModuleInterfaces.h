// The registry of optional engine modules: one implementation object per interface, registered
// by its module at start-up and cleared at module cleanup. Every client asks through a getter
// and skips its work when the getter returns null. Animation, audio, physics and 2D physics keep
// their getters in their own modules (GetIAnimation, GetIAudio, GetIPhysics, GetIPhysics2D).
//
// Threads: the slots are written on the main thread during module registration and cleanup
// only, so readers need no lock; the getters are single loads for per-object paths.
#pragma once

class IEnlighten;
class IIMGUI;
class IRaycast;
class ITerrainManager;
class ITerrainPhysics;
class IParticleSystem;
namespace TextRendering { class ITextRendering; }

IEnlighten* GetIEnlighten();
void SetIEnlighten(IEnlighten* module);
IIMGUI* GetIMGUI();
void SetIMGUI(IIMGUI* module);
TextRendering::ITextRendering* GetITextRendering();
void SetITextRendering(TextRendering::ITextRendering* module);
IRaycast* GetIRaycast();
void SetIRaycast(IRaycast* module);
ITerrainManager* GetITerrainManager();
void SetITerrainManager(ITerrainManager* module);
ITerrainPhysics* GetITerrainPhysics();
void SetITerrainPhysics(ITerrainPhysics* module);
IParticleSystem* GetIParticleSystem();
void SetIParticleSystem(IParticleSystem* module);

// Interfaces with call sites but no implementation in this system: always null, so every client
// takes its no-module path.
class ICullingModule;
class IStereoDeviceModule;
class IFrameTimingModule;
class IAudioResumeModule;
class INetworkViewStateModule;
ICullingModule* GetCullingModule();
IStereoDeviceModule* GetStereoDeviceModule(); // the graphics device layer keeps its slot
IFrameTimingModule* GetFrameTimingModule();
IAudioResumeModule* GetAudioResumeModule();
INetworkViewStateModule* GetNetworkViewStateModule();

// The colour space now in effect (-1 before the player settings are loaded, 0 without sRGB
// support, else the settings' choice); each call with loaded settings refreshes the cache.
int GetActiveColorSpace();
// The last result of GetActiveColorSpace with loaded settings; -1 until then.
int GetCachedActiveColorSpace();

// The pause state after the stereo display device's say; without one, the request itself.
int FilterPauseRequest(int requested);
