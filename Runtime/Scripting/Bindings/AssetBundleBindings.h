// Asset bundle internal calls; the type test they give a bundle's asset loads.
#pragma once

#include "Runtime/Loading/AssetBundleLoadAssetOperation.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// Takes an object whose managed wrapper is of the class or derives from it; objects without a
// wrapper are never taken. Several script classes share one engine class, so only the managed
// class tells them apart. A null class takes every object that has a wrapper.
AssetTypeTest ManagedAssetTypeTest(ScriptingClassPtr klass);

void RegisterAssetBundleBindingsInternalCalls();
