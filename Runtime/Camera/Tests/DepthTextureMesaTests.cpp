// A camera's depth texture on Mesa: the depth pass draws into a depth-only render texture (its
// depth surface bound alone) and a later pass of the same frame reads the scene's depth from it.
// The scene's tear-down drops the log handler.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "TestSupport/Rendering/MesaScene.h"

namespace
{
std::vector<std::string> s_Log;
void CollectLog(const char* message, const char*, int, bool) { s_Log.push_back(message != nullptr ? message : ""); }

class DepthTextureTest : public MesaSceneTest
{
protected:
    void SetUp() override
    {
        MesaSceneTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        s_Log.clear();
        RegisterLogHandler(&CollectLog);
    }
};

// A quad on the left half at depth 10 casts depth; a transparent quad over everything shows the
// depth texture's red channel: the far plane's 1 where nothing was drawn, less where the quad is.
TEST_F(DepthTextureTest, DepthPassFillsTheCamerasDepthTextureForLaterPasses)
{
    const std::string position = "in vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
                                 "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }";
    const std::string caster = "Shader \"Test/Caster\" { SubShader { Tags { \"RenderType\" = \"Opaque\" }\n"
                               "  Pass { Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                               MesaProgram(position, "out vec4 color;\nvoid main() { color = vec4(0.0, 0.0, 1.0, 1.0); }") + "\" } } }\n"
                               "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                               MesaProgram(position, "out vec4 color;\nvoid main() { color = vec4(1.0); }") + "\" } } }\n} }\n";
    const std::string viewer = "Shader \"Test/ShowDepth\" { SubShader { Tags { \"Queue\" = \"Transparent\" }\n"
                               "  Pass { Cull Off ZTest Always ZWrite Off Program \"vp\" { SubProgram \"gles3 \" { \"" +
                               MesaProgram(position, "uniform highp sampler2D _CameraDepthTexture;\nout vec4 color;\n"
                                                     "void main() { color = vec4(texelFetch(_CameraDepthTexture, ivec2(gl_FragCoord.xy), 0).r, "
                                                     "0.0, 0.0, 1.0); }") +
                               "\" } } }\n} }\n";
    ::Material* viewerMaterial = Make<::Material>();
    viewerMaterial->SetShader(MakeShader(viewer));
    m_Camera->SetDepthTextureMode(kDepthTexDepthBit);
    AddQuad(MakeMaterial(MakeShader(caster), 1, 1, 1, 1), -5, 0, 10, 5);
    AddQuad(viewerMaterial, 0, 0, 5, 10);
    const std::vector<uint8_t> px = RenderFrame();
    EXPECT_EQ(At(px, 24, 16)[0], 255) << "nothing drawn there: the cleared far depth";
    EXPECT_LT(At(px, 8, 16)[0], 250) << "the quad's depth";
    EXPECT_GT(At(px, 8, 16)[0], 128) << "a perspective depth at 10 lies near the far end";
    for (const std::string& line : s_Log)
        EXPECT_EQ(line.find("without storage"), std::string::npos) << line;
    m_Camera->SetDepthTextureMode(0);
}
} // namespace
