// The sky: the Skybox component (class 45) that gives one camera its own sky material, and the
// drawing of a sky material around the camera behind everything else (six faces for a six-pass
// sky shader, else a sphere with every eligible pass). Main thread.
#pragma once

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/MaterialObject.h"

class Camera;

class Skybox : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(Skybox, Behaviour, 45)
public:
    explicit Skybox(MemLabelId label) : Behaviour(label) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", 2048);
    }
    void AddToManager() override {}
    void RemoveFromManager() override {}
    Material* GetMaterial() const { return m_CustomSkybox.Get(); }
    void SetMaterial(Material* material) { m_CustomSkybox = PPtr<Material>(material); }

private:
    PPtr<Material> m_CustomSkybox;
};

// Replaces where the scene's sky material comes from (the render settings by default; tests).
typedef Material* (*SkyboxMaterialQuery)();
void SetSceneSkyboxMaterialQuery(SkyboxMaterialQuery query);
SkyboxMaterialQuery GetSceneSkyboxMaterialQuery();

// Vertex counts of the shared sky meshes (cube faces are 6 vertices each).
int GetSkyboxSphereVertexCount();
void DrawSkybox(Material& material, Camera& camera);
// The sky with the device's matrices and light values as they are: of a six-pass material the
// face pass facePass (0-5) alone, or every face for -1; any other material draws its sphere.
void DrawSkyboxWithCurrentMatrices(Material& material, int facePass);
void ReleaseSkyboxMeshes();
