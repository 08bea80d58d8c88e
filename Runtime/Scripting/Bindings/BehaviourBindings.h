// Internal calls of ZavelEngine.Behaviour and of ZavelEngine.CodeBehaviour's delayed invokes
// and GUI-layout flag (its coroutine calls are registered beside the coroutines).
#pragma once

void RegisterBehaviourBindingsInternalCalls();
