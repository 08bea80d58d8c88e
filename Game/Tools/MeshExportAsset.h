// A data asset that marks a project's mesh-export settings; it holds nothing and its one
// operation does nothing (exports run through ObjExporter).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct MeshExportAsset : ZavelEngine::ScriptableObject
{
    VANTIX_OBJECT(MeshExportAsset);
    void Run() {}
};
} // namespace Game
