#pragma once
// Registers every class of the managed engine API with the managed runtime. The program calls it
// once at start-up, before the scripting manager looks classes up by name.
void RegisterZavelEngineClasses();

// One list per area of the API.
void RegisterZavelEngineCoreClasses();
void RegisterZavelEngineMathClasses();
void RegisterZavelEngineDiagnosticsClasses();
void RegisterZavelEnginePhysicsClasses();
void RegisterZavelEngineAnimationClasses();
void RegisterZavelEngineAudioClasses();
void RegisterZavelEngineInputClasses();
void RegisterZavelEngineAndroidClasses();
void RegisterZavelEngineTextClasses();
void RegisterZavelEngineTextRenderingClasses();
void RegisterZavelEngineNavigationClasses();
void RegisterZavelEngineNetworkingClasses();
void RegisterZavelEngineRenderingClasses();
void RegisterZavelEngineParticleClasses();
void RegisterZavelEngineSpriteClasses();
void RegisterZavelEngineCanvasClasses();
