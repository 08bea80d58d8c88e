/*
 * Builds small UI scenes for the canvas tests and steps them frame by frame. SetUp fixes the
 * screen size, hooks the will-render callback and the log, and makes the shared UI material on top
 * of the base scene. The helpers then build from the bottom up: Node makes an active game object,
 * the Add functions attach components to it, and Element joins a node, renderer, quad and
 * material. UpdateFrame runs the manager's passes and waits for the canvas jobs, so results are
 * read after it. The log and the call counter are shared by all tests, hence their reset in SetUp.
 */
#include "Runtime/UICanvas/Tests/CanvasTestSupport.h"

#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"

void QueueUICanvasClassRegistrations();

namespace
{
// The comma expression queues the registration during static initialisation and yields true.
const bool s_Registered = (AddMesaSceneClassRegistrations(&QueueUICanvasClassRegistrations), true);

std::mutex s_LogLock;
std::vector<std::string> s_Log;
void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    // A null message is stored as an empty entry, because std::string cannot be built from a null
    // pointer.
    s_Log.push_back(message != nullptr ? message : "");
}

void CountWillRender() { ++CanvasSceneTest::s_WillRenderCalls; }

// Vertex colours times the draw call's clip-free values: what the overlay shows.
std::string UIShaderText()
{
    // Without depth testing or culling, draw order alone decides which element ends up on top, and
    // quads of either winding show.
    return std::string("Shader \"Test/UI\" {\n  SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Cull Off ZWrite Off ZTest Always "
                       "Blend SrcAlpha OneMinusSrcAlpha Program \"vp\" { SubProgram \"gles3 \" { \"") +
           MesaProgram("in vec4 in_POSITION0;\nin vec4 in_COLOR0;\nuniform mat4 glstate_matrix_mvp;\nout vec4 c;\n"
                       "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; c = in_COLOR0; }",
                       "in vec4 c;\nout vec4 color;\nvoid main() { color = c; }") +
           "\" } } } } }\n";
}
} // namespace

int CanvasSceneTest::s_WillRenderCalls = 0;

void CanvasSceneTest::SetUp()
{
    (void)s_Registered;
    MesaSceneTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so it has to be checked again
    // here before the device is used.
    if (IsSkipped() || m_Device == nullptr)
        return;
    UI::SetCanvasScreenSizeForTests(kSize, kSize);
    UI::SetWillRenderCanvasesForTests(&CountWillRender);
    s_WillRenderCalls = 0;
    RegisterLogHandler(&LogHandler);
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
    m_UIMaterial = MakeMaterial(MakeShader(UIShaderText()), 1, 1, 1, 1);
}

void CanvasSceneTest::TearDown()
{
    // Canvases wait for their jobs and free their buffers through the device while it lives.
    MesaSceneTest::TearDown();
    UI::SetCanvasScreenSizeForTests(-1, -1);
    UI::SetWillRenderCanvasesForTests(nullptr);
}

GameObject* CanvasSceneTest::Node(const char* name, GameObject* parent)
{
    auto* go = Make<GameObject>();
    go->SetName(name);
    auto* rt = Make<RectTransform>();
    rt->SetDefaultValues();
    go->AddComponentInternal(*rt);
    // Parenting comes before activation, so the node already has its place in the tree when it
    // wakes.
    if (parent != nullptr)
        rt->SetParent(parent->GetTransformPtr());
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

RectTransform* CanvasSceneTest::RectOf(GameObject* go) { return static_cast<RectTransform*>(go->GetComponentByExactClassID(RectTransform::kClassID)); }

UI::Canvas* CanvasSceneTest::AddCanvas(GameObject* go, int renderMode)
{
    auto* c = Make<UI::Canvas>();
    c->SetDefaultValues();
    go->AttachComponent(*c);
    // On a nested canvas this call acts on the root, so adding a child canvas also applies
    // renderMode to its root.
    c->SetRenderMode(renderMode);
    return c;
}

UI::CanvasRenderer* CanvasSceneTest::AddRenderer(GameObject* go)
{
    auto* r = Make<UI::CanvasRenderer>();
    r->SetDefaultValues();
    go->AttachComponent(*r);
    return r;
}

UI::CanvasGroup* CanvasSceneTest::AddGroup(GameObject* go, float alpha)
{
    auto* g = Make<UI::CanvasGroup>();
    g->SetDefaultValues();
    go->AttachComponent(*g);
    g->SetAlpha(alpha);
    return g;
}

// Corners run (x0,y0), (x0,y1), (x1,y1), (x1,y0). Quad(2, 0, 3, 1) gives two triangles sharing the
// diagonal from (2,0) to (3,1).
Mesh* CanvasSceneTest::Quad(float x0, float y0, float x1, float y1, uint32_t rgba, bool withNormals)
{
    Mesh* m = Make<Mesh>();
    const Vector3f p[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    const uint32_t c[4] = {rgba, rgba, rgba, rgba};
    const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    const uint32_t tris[6] = {0, 1, 2, 2, 3, 0};
    EXPECT_TRUE(m->SetVertices(p, 4));
    // Colours and UVs go in together with the normals; without them the mesh has positions only
    // and rgba has no effect.
    if (withNormals)
    {
        const Vector3f n[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        EXPECT_TRUE(m->SetNormals(n, 4));
        EXPECT_TRUE(m->SetColors32(c, 4));
        EXPECT_TRUE(m->SetUVs(0, uv, 2, 4));
    }
    EXPECT_TRUE(m->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
    m->RecalculateBounds();
    return m;
}

UI::CanvasRenderer* CanvasSceneTest::Element(GameObject* parent, ::Material* material, float x0, float y0, float x1, float y1, uint32_t rgba)
{
    UI::CanvasRenderer* r = AddRenderer(Node("element", parent));
    r->SetMesh(Quad(x0, y0, x1, y1, rgba));
    // The slot must exist before a material is put at index 0.
    r->SetMaterialCount(1);
    r->SetMaterial(material, 0);
    return r;
}

namespace
{
// Nested canvases that do not sort on their own are absent from the manager's list, so they are
// reached by recursion from their parent.
void WaitForCanvas(UI::Canvas& c)
{
    c.GetBatchData().WaitForJobs();
    for (UI::Canvas* nested : c.GetNestedCanvases())
        WaitForCanvas(*nested);
}
} // namespace

void CanvasSceneTest::UpdateFrame()
{
    UI::CanvasManager& manager = *UI::GetCanvasManager();
    manager.UpdateCanvasRectTransforms();
    manager.UpdateCameraPlacements();
    manager.UpdateCanvases();
    for (UI::Canvas* c : manager.GetCanvases())
        WaitForCanvas(*c);
}

bool CanvasSceneTest::LogContains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

void CanvasSceneTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}
