// What the benchmark programs that run managed scripts share with the program's start-up.
#pragma once

#include "Runtime/Objects/PersistentObjectProvider.h"

class CodeManager;

// The engine API and game images, loaded into the managed runtime from a manifest in a
// temporary folder, as the player loads them from its Data folder.
void LoadBenchScriptImages();
// The images loaded, every internal call of the build registered and the scripting engine's
// hooks installed.
void StartBenchScripting();
// A code manager over both images, activated, and the engine's common classes looked up after
// it: looked up before the images are loaded, every one of them is missing.
CodeManager* ActivateBenchScripts();

// The built-in resource file reduced to the error shader every material starts from, made from
// its built-in text when first asked; its ids lie far above those the benchmarks make.
class BuiltinErrorShaderFile : public PersistentObjectProvider
{
public:
    Object* LoadObject(InstanceID id) override;
    Object* GetOrCreateObject(InstanceID) override { return nullptr; }
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID) override { return true; }
    void MakeObjectUnpersistent(InstanceID, int) override {}
    InstanceID GetInstanceIDForPath(const char*, int64_t pathID) override { return InstanceID(3000000 + 2 * pathID); }
};
