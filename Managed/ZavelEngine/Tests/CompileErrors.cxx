// Script-class mistakes that must not compile. Built once per CASE by CompileErrors.cmake, which
// expects case 0 to compile and every other case to fail with the message listed there.
#include "Managed/ZavelEngine/Animation/Animation.h"

using namespace Vantix;
using namespace ZavelEngine;

#if CASE == 0 // the correct forms
struct Wiper : CodeBehaviour
{
    VANTIX_OBJECT(Wiper);
    void Update() {} // registered with the class by itself
};
VANTIX_DEFINE(Wiper, CodeBehaviour, "Test.dll", "", "Wiper", kTypePublic) {}
struct Blinker : StateMachineBehaviour
{
    VANTIX_OBJECT(Blinker);
    VANTIX_OVERRIDE(void, OnStateEnter, (Ref<Animator> animator, AnimatorStateInfo stateInfo, int32_t layerIndex)) {}
};
VANTIX_DEFINE(Blinker, StateMachineBehaviour, "Test.dll", "", "Blinker", kTypePublic) {}
#elif CASE == 1 // a state callback declared as a plain method: it would hide the slot
struct Blinker : StateMachineBehaviour
{
    VANTIX_OBJECT(Blinker);
    void OnStateEnter(Ref<Animator> animator, AnimatorStateInfo stateInfo, int32_t layerIndex) {}
};
VANTIX_DEFINE(Blinker, StateMachineBehaviour, "Test.dll", "", "Blinker", kTypePublic) {}
#endif
