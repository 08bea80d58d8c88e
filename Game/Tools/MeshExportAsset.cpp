/*
 * Registers a data asset type whose one operation is empty.
 */
#include "Game/Tools/MeshExportAsset.h"

VANTIX_DEFINE(Game::MeshExportAsset, ZavelEngine::ScriptableObject, "Assembly-CSharp.dll", "Game", "MeshExportAsset", Vantix::kTypePublic)
{
    VANTIX_METHOD(Run);
}
