// The canvas tests' scene: the Mesa scene (device, camera, shaders) with the canvas classes
// registered, a fixed 32 x 32 screen, and helpers that build UI hierarchies through the engine.
#pragma once

#include <string>
#include <vector>

#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasGroup.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "Runtime/UICanvas/CanvasRenderer.h"
#include "TestSupport/Rendering/MesaScene.h"

class Mesh;
class RectTransform;

class CanvasSceneTest : public MesaSceneTest
{
protected:
    void SetUp() override;
    void TearDown() override;

public:

    // An active game object with a rect transform, below `parent` when given.
    GameObject* Node(const char* name, GameObject* parent = nullptr);
    UI::Canvas* AddCanvas(GameObject* go, int renderMode = UI::kRenderModeScreenSpaceOverlay);
    UI::CanvasRenderer* AddRenderer(GameObject* go);
    UI::CanvasGroup* AddGroup(GameObject* go, float alpha);
    // A quad over [x0, x1] x [y0, y1] at z 0 with colour bytes rgba on every vertex.
    Mesh* Quad(float x0, float y0, float x1, float y1, uint32_t rgba = 0xFFFFFFFFu, bool withNormals = true);
    // A renderer below `parent` drawing a quad with one material.
    UI::CanvasRenderer* Element(GameObject* parent, ::Material* material, float x0, float y0, float x1, float y1, uint32_t rgba = 0xFFFFFFFFu);
    // The frame's canvas passes up to the batches, then waits for the batch jobs.
    void UpdateFrame();
    static RectTransform* RectOf(GameObject* go);

    bool LogContains(const std::string& text) const;
    void ClearLog();
    static int s_WillRenderCalls;
    ::Material* m_UIMaterial = nullptr;
};
