// Shared fixture of the terrain tests: the object model, mesh, texture, shader and terrain
// classes registered, a recording device, the terrain manager installed, and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Vector3.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

class Object;
class Terrain;
class TerrainData;
namespace Zavel { class GameObject; }
using Zavel::GameObject;

class TerrainTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Object* Make(int classID);
    template<class T> T* Make() { return static_cast<T*>(Make(T::kClassID)); }
    GameObject* MakeGameObject(const char* name, int componentClassID = 0);
    // Terrain data whose heightmap is (16 * 2^levels + 1)^2 samples of height(x, z).
    TerrainData* MakeTerrainData(int levels, const Vector3f& scale, int (*height)(int x, int z));
    // An active game object at `position` with an enabled terrain on `data` (registered).
    Terrain* MakeTerrain(TerrainData* data, const Vector3f& position = Vector3f(0, 0, 0));

    bool LogContains(const std::string& text) const;
    int LogCount() const;
    void ClearLog();

    static int s_Frame;
    RecordingGfxDevice m_Device;
    GraphicsCapabilities m_SavedCaps;
    std::vector<int> m_Created;
};
