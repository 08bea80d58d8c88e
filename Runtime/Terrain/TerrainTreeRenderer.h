// Draws a terrain's trees for one camera. Only the reload bookkeeping exists so far: tree
// meshes, billboards and imposters are not built yet, so it draws nothing.
#pragma once

#include "Runtime/Math/Vector3.h"

class TreeDatabase;

class TerrainTreeRenderer
{
public:
    TerrainTreeRenderer(TreeDatabase& database, const Vector3f& position) : m_Database(&database), m_Position(position) {}
    void ReloadTrees() { ++m_Reloads; }
    int GetReloadCount() const { return m_Reloads; }
    TreeDatabase& GetDatabase() const { return *m_Database; }
    const Vector3f& GetPosition() const { return m_Position; }

private:
    TreeDatabase* m_Database;
    Vector3f m_Position;
    int m_Reloads = 0;
};
