// The built-in resource file as the benchmark programs serve it: what the program's own file
// holds that their engine set-up asks for, made from the engine's built-in texts.
#pragma once

#include "Runtime/Objects/PersistentObjectProvider.h"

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

// ... with what the immediate-mode GUI draws with as well: its four shaders and the built-in
// font ("Arial.ttf": the dynamic font over the installed Liberation Sans and its glyph texture),
// made as the content builder writes them into the program's file.
class BuiltinGUIResourceFile : public BuiltinErrorShaderFile
{
public:
    Object* LoadObject(InstanceID id) override;
};
