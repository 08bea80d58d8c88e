// Internal calls of ZavelEngine.SceneManagement.SceneManager and Scene (the start-up list
// registers them), and the wrapper an engine operation is handed to managed code in.
#pragma once

#include "Runtime/Scripting/ScriptingTypes.h"

class AsyncOperation;

// A new managed AsyncOperation that owns the caller's reference of the operation; null for null.
ScriptingObjectPtr WrapAsyncOperation(AsyncOperation* operation);
// The same with a subclass of AsyncOperation (created without running its constructor). Without
// a class the reference is released and the result is null.
ScriptingObjectPtr WrapAsyncOperationAs(AsyncOperation* operation, ScriptingClassPtr klass);

void RegisterSceneBindingsInternalCalls();
