// The GLSL program class and the shader helpers of the GL layer (internal: GL headers).
#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GLES/GLDispatch.h"

#include <string>
#include <vector>

class GfxDeviceGLES;

// Shader helpers: failures are printed with the shader source; the variables become 0.
GLuint GLCreateShader(GLDispatchGLES& api, GLenum stage, const char* source);
// A program with the shaders attached (0 entries skipped); where the context can hand programs
// back as binaries it is created with the retrievable-binary hint.
GLuint GLCreateProgram(GLDispatchGLES& api, const GraphicsCapabilities& caps, const GLuint* shaders, int shaderCount);
// The stage a GL shader type names, for compile-failure reports.
const char* ShaderStageNameGLES(GLenum type);
bool GLCheckShader(GLDispatchGLES& api, GLuint& shader);
bool GLCheckProgram(GLDispatchGLES& api, GLuint& program);
// Deletes a program; when it is the current program of the state cache, unbinds it first.
void GLDeleteProgram(GLDispatchGLES& api, GLuint& program);

// Binds the standard vertex attributes the source uses and fills the channel assignment. False
// (after the "too many vertex attributes" error) when a location is beyond the platform limit:
// the caller must not link such a program.
bool GLBindStandardAttributes(GLDispatchGLES& api, GLuint program, const std::string& vertexSource, int maxVertexAttribs,
                              ChannelAssignment& channels);

// Fills params from the linked program's active uniforms and blocks.
void GLReflectProgram(GLDispatchGLES& api, GLuint program, GpuProgramParameters& params, BuiltinMatrixParam* builtinMatrices);
// The engine property name of a GL uniform name: translated fixed-function names (light sources,
// the ambient light) map to their built-in properties, "hlslcc_zcmp" comparison samplers to the
// name after the prefix. False for other names (their GL name is the property name).
bool MapBuiltinUniformName(const std::string& glName, std::string& engineName);

// The last value sent to each uniform location of a program (one row of four 32-bit values per
// location), so that repeated sets of an unchanged value stay away from the driver. Every bit is
// set at creation: the first set always reaches GL.
struct UniformValueCache
{
    uint32_t count = 0;
    uint32_t* values = nullptr;
};
// count = 1 + the highest location among the loose single vector parameters (0 when none).
void InitUniformValueCache(UniformValueCache& cache, const GpuProgramParameters& params);
void ReleaseUniformValueCache(UniformValueCache& cache);
// Sends the first N values at the location unless they equal the cached ones bit for bit;
// integer uniforms get the values truncated toward zero (glUniformNiv), others glUniformNfv.
void SetUniform1(UniformValueCache& cache, GLDispatchGLES& api, bool isInt, int location, const float v[4]);
void SetUniform2(UniformValueCache& cache, GLDispatchGLES& api, bool isInt, int location, const float v[4]);
void SetUniform3(UniformValueCache& cache, GLDispatchGLES& api, bool isInt, int location, const float v[4]);
void SetUniform4(UniformValueCache& cache, GLDispatchGLES& api, bool isInt, int location, const float v[4]);
// The same for unsigned uniforms (glUniformNuiv; negative values become 0).
void SetUniformUnsigned(UniformValueCache& cache, GLDispatchGLES& api, int components, int location, const float v[4]);

class GlslGpuProgramGLES : public GpuProgram
{
public:
    GlslGpuProgramGLES(int type, const std::string& source, GpuProgramParameters* params);
    ~GlslGpuProgramGLES() override;

    GLuint GetGLProgram() const { return m_Program; }
    const ChannelAssignment& GetChannels() const { return m_Channels; }
    const ChannelAssignment* GetVertexChannels() const override { return m_Program != 0 ? &m_Channels : nullptr; }
    const BuiltinMatrixParam* GetBuiltinMatrices() const { return m_BuiltinMatrices; }
    // Stages linked into the program (vertex and fragment always; geometry, hull, domain when
    // the source had them).
    bool HasStage(int stage) const { return stage >= 0 && stage < kShaderStageCount && m_StagePresent[stage]; }
    bool HasTessellation() const { return m_StagePresent[kShaderHull] || m_StagePresent[kShaderDomain]; }
    // Vertices per patch of a program with a hull stage; the topology the geometry stage reads.
    int GetPatchVertices() const { return m_PatchVertices; }
    int GetGeometryInputTopology() const { return m_GeometryInputTopology; }
    // Makes the program current and sends the values of a buffer laid out by params.
    void Apply(GfxDeviceGLES& device, const GpuProgramParameters* params, const uint8_t* values, size_t size);

private:
    bool Create(const std::string& source, GpuProgramParameters* params);

    GLuint m_Shaders[kShaderStageCount] = {};
    GLuint m_Program = 0;
    bool m_StagePresent[kShaderStageCount] = {};
    int m_PatchVertices = 0;
    int m_GeometryInputTopology = -1;
    ChannelAssignment m_Channels;
    BuiltinMatrixParam m_BuiltinMatrices[kBuiltinMatrixParamCount];
    UniformValueCache m_UniformCache;
};
