// Draws a terrain's detail layers (grass and small meshes) for one camera. Only its lightmap
// state and patch bookkeeping exist so far: detail meshes are not generated yet, so it draws
// nothing.
#pragma once

#include <cstdint>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/ObjectDefines.h"

class DetailRenderer
{
public:
    DetailRenderer(InstanceID terrainData, const Vector3f& position) : m_TerrainData(terrainData), m_Position(position) {}

    void SetLightmapIndices(uint32_t pair) { m_LightmapIndices = pair; }
    void SetLightmapScaleOffset(int which, const Vector4f& st) { m_LightmapST[which & 1] = st; }
    uint32_t GetLightmapIndices() const { return m_LightmapIndices; }
    const Vector4f& GetLightmapScaleOffset(int which) const { return m_LightmapST[which & 1]; }
    // Drops the patches the detail database marks dirty, or all of them.
    void RemoveDirtyPatches() { ++m_DirtyRemovals; }
    void ReloadAllPatches() { ++m_Reloads; }
    int GetDirtyRemovalCount() const { return m_DirtyRemovals; }
    int GetReloadCount() const { return m_Reloads; }
    InstanceID GetTerrainDataID() const { return m_TerrainData; }
    const Vector3f& GetPosition() const { return m_Position; }

private:
    InstanceID m_TerrainData;
    Vector3f m_Position;
    uint32_t m_LightmapIndices = 0xFFFFFFFFu;
    Vector4f m_LightmapST[2] = {Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0)};
    int m_DirtyRemovals = 0;
    int m_Reloads = 0;
};
