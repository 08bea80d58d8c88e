/*
 * Keeps one pointer slot per registrable engine module and hands it out through a getter and
 * setter pair, so code that uses a module depends on this registry and not on the module. A slot
 * starts null and holds whatever its setter last received; nothing here creates or deletes a
 * module. The getters without a setter always answer null.
 */
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"

namespace
{
IEnlighten* s_Enlighten = nullptr;
IIMGUI* s_IMGUI = nullptr;
TextRendering::ITextRendering* s_TextRendering = nullptr;
IRaycast* s_Raycast = nullptr;
ITerrainManager* s_TerrainManager = nullptr;
ITerrainPhysics* s_TerrainPhysics = nullptr;
IParticleSystem* s_ParticleSystem = nullptr;
}

IEnlighten* GetIEnlighten() { return s_Enlighten; }
void SetIEnlighten(IEnlighten* module) { s_Enlighten = module; }
IIMGUI* GetIMGUI() { return s_IMGUI; }
void SetIMGUI(IIMGUI* module) { s_IMGUI = module; }
TextRendering::ITextRendering* GetITextRendering() { return s_TextRendering; }
void SetITextRendering(TextRendering::ITextRendering* module) { s_TextRendering = module; }
IRaycast* GetIRaycast() { return s_Raycast; }
void SetIRaycast(IRaycast* module) { s_Raycast = module; }
ITerrainManager* GetITerrainManager() { return s_TerrainManager; }
void SetITerrainManager(ITerrainManager* module) { s_TerrainManager = module; }
ITerrainPhysics* GetITerrainPhysics() { return s_TerrainPhysics; }
void SetITerrainPhysics(ITerrainPhysics* module) { s_TerrainPhysics = module; }
IParticleSystem* GetIParticleSystem() { return s_ParticleSystem; }
void SetIParticleSystem(IParticleSystem* module) { s_ParticleSystem = module; }

// No slot stands behind these four, so nothing can be registered for them at run time.
ICullingModule* GetCullingModule() { return nullptr; }
IFrameTimingModule* GetFrameTimingModule() { return nullptr; }
IAudioResumeModule* GetAudioResumeModule() { return nullptr; }
INetworkViewStateModule* GetNetworkViewStateModule() { return nullptr; }

// Only a stereo display device could overrule a pause request, and none exists here.
int FilterPauseRequest(int requested) { return requested; }
