/*
 * Runs one registration function for each area of the managed engine API, one after another and in
 * a fixed order; an area whose function is not called from here is not registered by this
 * function.
 */
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"

void RegisterZavelEngineClasses()
{
    RegisterZavelEngineCoreClasses();
    RegisterZavelEngineMathClasses();
    RegisterZavelEngineDiagnosticsClasses();
    RegisterZavelEnginePhysicsClasses();
    RegisterZavelEngineAnimationClasses();
    RegisterZavelEngineAudioClasses();
    RegisterZavelEngineInputClasses();
    RegisterZavelEngineAndroidClasses();
    RegisterZavelEngineTextClasses();
    RegisterZavelEngineTextRenderingClasses();
    RegisterZavelEngineNavigationClasses();
    RegisterZavelEngineNetworkingClasses();
    RegisterZavelEngineRenderingClasses();
    RegisterZavelEngineParticleClasses();
    RegisterZavelEngineSpriteClasses();
    RegisterZavelEngineCanvasClasses();
}
