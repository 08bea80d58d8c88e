// Transform-feedback skinning: a generated vertex shader blends the bone matrices of each source
// vertex and writes the skinned position, normal and tangent into the destination buffer through
// transform feedback, with rasterisation off. Bone matrices reach the shader as a uniform array
// while they fit the vertex uniforms, else through a uniform block where the context's blocks hold
// them, else through a float texture.
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"
#include "Runtime/Core/Log/LogReport.h"

#include <cstring>

struct GPUSkinPoseBuffer
{
    uint32_t capacity = 0;       // bones, a multiple of 8; 0 before the first update
    uint32_t boneCount = 0;
    int method = -1;             // 0 uniform array, 1 uniform block, 2 texture
    std::vector<float> rows;     // three rows of four floats per bone
    GLuint texture = 0;
    int textureHeight = 0;
    GLuint block = 0;            // the uniform block's buffer, storage renewed at each update
};

namespace
{
    int OutputStride(uint32_t mask)
    {
        return 12 + ((mask & (1u << kShaderChannelNormal)) ? 12 : 0) + ((mask & (1u << kShaderChannelTangent)) ? 16 : 0);
    }
    int InfluenceStride(int bonesPerVertex)
    {
        return bonesPerVertex == 1 ? 4 : bonesPerVertex * 8;
    }
}

GPUSkinPoseBuffer* GfxDeviceGLES::CreateGPUSkinPoseBuffer()
{
    if (!GetGraphicsCaps().hasTransformFeedback)
        return nullptr;
    return new GPUSkinPoseBuffer();
}

void GfxDeviceGLES::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* pose)
{
    if (!pose)
        return;
    // A queued job must not outlive its pose.
    for (size_t i = 0; i < m_SkinJobs.size();)
        if (m_SkinJobs[i].pose == pose)
            m_SkinJobs.erase(m_SkinJobs.begin() + i);
        else
            ++i;
    if (pose->texture)
    {
        m_Api.ForgetTexture(pose->texture);
        m_Api.gl.DeleteTextures(1, &pose->texture);
    }
    if (pose->block)
        m_Api.DeleteBuffer(pose->block, GetGraphicsCaps());
    delete pose;
}

void GfxDeviceGLES::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* pose, const Matrix4x4f* bones, int boneCount)
{
    if (!pose || !bones || boneCount <= 0)
        return;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const uint32_t capacity = ((uint32_t)boneCount + 7) & ~7u;
    const int uniformLimit = (caps.gles.maxVertexUniforms / 4 - 10) / 3;
    const bool blockHolds = caps.gles.useUniformBufferSkinning && caps.gles.hasUniformBuffer && caps.gles.maxUniformBlockSize / 48 >= (int)capacity;
    const int method = (int)capacity < uniformLimit ? 0 : blockHolds ? 1 : 2;
    if (method == 2 && (int)capacity > caps.maxTextureSize)
    {
        ErrorStringMsg("UpdateSkinPoseBuffer: %d bones exceed what this device can skin", boneCount);
        return;
    }
    pose->capacity = capacity;
    pose->boneCount = (uint32_t)boneCount;
    pose->method = method;
    pose->rows.resize((size_t)capacity * 12);
    for (int b = 0; b < boneCount; ++b)
    {
        const float* m = bones[b].m_Data;
        float* r = &pose->rows[(size_t)b * 12];
        const float rows[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
        memcpy(r, rows, sizeof(rows));
    }
    if (method == 1)
    {
        // New storage for every pose: a draw still reading the previous one is not waited for.
        auto& gl = m_Api.gl;
        if (!pose->block)
            gl.GenBuffers(1, &pose->block);
        const GLenum target = m_Api.BindBuffer(pose->block, 1, caps);
        gl.BufferData(target, (GLsizeiptr)(pose->rows.size() * sizeof(float)), pose->rows.data(), GL_STREAM_DRAW);
    }
    if (method == 2)
    {
        auto& gl = m_Api.gl;
        if (!pose->texture || pose->textureHeight < (int)capacity)
        {
            if (pose->texture)
            {
                m_Api.ForgetTexture(pose->texture);
                gl.DeleteTextures(1, &pose->texture);
            }
            gl.GenTextures(1, &pose->texture);
            m_Api.BindTextureToUnit(0, pose->texture, kTexDim2D);
            gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, 3, (GLsizei)capacity);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            pose->textureHeight = (int)capacity;
        }
        m_Api.BindTextureToUnit(0, pose->texture, kTexDim2D);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, (GLsizei)capacity, GL_RGBA, GL_FLOAT, pose->rows.data());
    }
}

const GfxDeviceGLES::SkinProgram* GfxDeviceGLES::GetSkinProgram(int bonesPerVertex, uint32_t mask, int methodKind, uint32_t capacity)
{
    const uint64_t key = (uint64_t)bonesPerVertex * 0x10000 + mask + (uint64_t)methodKind * 0x80000 + (uint64_t)capacity * 0x2000000;
    auto it = m_SkinPrograms.find(key);
    if (it != m_SkinPrograms.end())
        return &it->second;
    const bool es = m_Api.level >= 1 && m_Api.level <= 4;
    const std::string version = std::string("#version ") + (es ? "300 es" : "150") + "\n\n";
    if (!m_SkinFragmentShader)
    {
        const std::string fs = version + (es ? "precision lowp float;\n" : "") + "out vec4 outcol;\nvoid main(void) { outcol = vec4(1.0, 1.0, 1.0, 1.0); }\n";
        m_SkinFragmentShader = GLCreateShader(m_Api, GL_FRAGMENT_SHADER, fs.c_str());
        if (!GLCheckShader(m_Api, m_SkinFragmentShader))
        {
            PrintfConsole("ERROR: Unable to compile Transform Feedback fragment shader!\n");
            return nullptr;
        }
    }
    const bool normal = (mask & (1u << kShaderChannelNormal)) != 0;
    const bool tangent = (mask & (1u << kShaderChannelTangent)) != 0;
    const char* P = es ? " highp " : " ";
    std::string vs = version;
    vs += "const int max_bone_count = " + std::to_string(capacity) + ";\nconst" + P +
          "float max_bone_count_inv = 1.0 / float(max_bone_count); \nconst" + P + "float half_texel = 0.5 * max_bone_count_inv; \n";
    vs += "layout(location=0) in vec3 in_vertex;\n";
    if (normal)
        vs += "layout(location=2) in vec3 in_normal;\n";
    if (tangent)
        vs += "layout(location=3) in vec4 in_tangent;\n";
    if (bonesPerVertex == 2)
        vs += "layout(location=4) in ivec2 in_boneIndices;\nlayout(location=5) in vec2  in_boneWeights;\n";
    else if (bonesPerVertex == 4)
        vs += "layout(location=4) in ivec4 in_boneIndices;\nlayout(location=5) in vec4  in_boneWeights;\n";
    else
        vs += "layout(location=4) in int in_boneIndices;\n";
    vs += "out vec3 out_pos;\n";
    if (normal)
        vs += "out vec3 out_normal;\n";
    if (tangent)
        vs += "out vec4 out_tangent;\n";
    vs += "\n";
    // Indices are clamped to the pose: an index past the bones reads the last row, never outside.
    if (methodKind == 1)
        vs += "uniform MtxBlock { vec4 bones[max_bone_count*3]; } Matrices;\n#define GET_MATRIX(idx) transpose(mat4("
              "Matrices.bones[clamp(int(idx), 0, max_bone_count - 1)*3 + 0], Matrices.bones[clamp(int(idx), 0, max_bone_count - 1)*3 + 1], "
              "Matrices.bones[clamp(int(idx), 0, max_bone_count - 1)*3 + 2], vec4(0.0, 0.0, 0.0, 1.0)))\n";
    else if (methodKind == 2)
        vs += "uniform highp sampler2D bones;\n#define GET_MATRIX(idx) transpose(mat4("
              "textureLod(bones, vec2(0.166, (float(clamp(int(idx), 0, max_bone_count - 1)) * max_bone_count_inv) + half_texel), 0.0), "
              "textureLod(bones, vec2(0.5, (float(clamp(int(idx), 0, max_bone_count - 1)) * max_bone_count_inv) + half_texel), 0.0), "
              "textureLod(bones, vec2(0.833, (float(clamp(int(idx), 0, max_bone_count - 1)) * max_bone_count_inv) + half_texel), 0.0), "
              "vec4(0.0, 0.0, 0.0, 1.0)))\n";
    else
        vs += "uniform vec4 bones[max_bone_count*3];\n#define GET_MATRIX(idx) transpose(mat4("
              "bones[clamp(int(idx), 0, max_bone_count - 1)*3 + 0], bones[clamp(int(idx), 0, max_bone_count - 1)*3 + 1], "
              "bones[clamp(int(idx), 0, max_bone_count - 1)*3 + 2], vec4(0.0, 0.0, 0.0, 1.0)))\n";
    vs += "\nvoid main(void)\n{\n\tvec4 inpos = vec4(in_vertex.xyz, 1.0);\n";
    if (bonesPerVertex == 1)
        vs += "\tmat4 m = GET_MATRIX(in_boneIndices);\n";
    else if (bonesPerVertex == 2)
        vs += "\tmat4 m = GET_MATRIX(in_boneIndices.x) * in_boneWeights.x + GET_MATRIX(in_boneIndices.y) * in_boneWeights.y;\n";
    else
        vs += "\tmat4 m = GET_MATRIX(in_boneIndices.x) * in_boneWeights.x + GET_MATRIX(in_boneIndices.y) * in_boneWeights.y"
              " + GET_MATRIX(in_boneIndices.z) * in_boneWeights.z + GET_MATRIX(in_boneIndices.w) * in_boneWeights.w;\n";
    vs += "\tout_pos = (m * inpos).xyz;\n";
    if (normal)
        vs += "\tout_normal = (m * vec4(in_normal, 0.0)).xyz;\n";
    if (tangent)
        vs += "\tout_tangent = vec4((m * vec4(in_tangent.xyz, 0.0)).xyz, in_tangent.w);\n";
    vs += "\tgl_Position = vec4(0.0);\n}\n";

    SkinProgram entry;
    entry.vertexShader = GLCreateShader(m_Api, GL_VERTEX_SHADER, vs.c_str());
    if (!GLCheckShader(m_Api, entry.vertexShader))
    {
        PrintfConsole("ERROR: Unable to compile Transform Feedback vertex shader!\n");
        return nullptr;
    }
    auto& gl = m_Api.gl;
    entry.program = gl.CreateProgram();
    gl.AttachShader(entry.program, entry.vertexShader);
    gl.AttachShader(entry.program, m_SkinFragmentShader);
    const char* varyings[3];
    int varyingCount = 0;
    varyings[varyingCount++] = "out_pos";
    if (normal)
        varyings[varyingCount++] = "out_normal";
    if (tangent)
        varyings[varyingCount++] = "out_tangent";
    gl.TransformFeedbackVaryings(entry.program, varyingCount, varyings, GL_INTERLEAVED_ATTRIBS);
    gl.LinkProgram(entry.program);
    if (!GLCheckProgram(m_Api, entry.program))
    {
        PrintfConsole("ERROR: Unable to link Transform Feedback shader!\n");
        gl.DeleteShader(entry.vertexShader);
        return nullptr;
    }
    entry.bonesLocation = gl.GetUniformLocation(entry.program, "bones");
    if (methodKind == 1)
    {
        const GLuint block = gl.GetUniformBlockIndex(entry.program, "MtxBlock");
        if (block != GL_INVALID_INDEX)
            gl.UniformBlockBinding(entry.program, block, 0);
    }
    if (methodKind == 2)
    {
        m_Api.UseProgram(entry.program);
        gl.Uniform1i(entry.bonesLocation, 0);
    }
    return &m_SkinPrograms.emplace(key, entry).first->second;
}

void GfxDeviceGLES::SkinOnGPU(GfxBuffer* sourceVertices, GfxBuffer* sourceInfluences, GPUSkinPoseBuffer* pose, GfxBuffer* dest,
                              int vertexCount, int bonesPerVertex, uint32_t mask, int stride, bool flushNow)
{
    if (!sourceVertices || !sourceInfluences || !pose || !dest || vertexCount <= 0)
        return;
    if (bonesPerVertex != 1 && bonesPerVertex != 2 && bonesPerVertex != 4)
    {
        ErrorStringMsg("SkinOnGPU: %d bones per vertex (1, 2 or 4)", bonesPerVertex);
        return;
    }
    if (pose->method < 0)
    {
        ErrorString("SkinOnGPU: the pose buffer was never updated");
        return;
    }
    mask |= 1u << kShaderChannelVertex;
    if ((mask & (1u << kShaderChannelTangent)) && !(mask & (1u << kShaderChannelNormal)))
        mask &= ~(1u << kShaderChannelTangent); // tangents need normals in the packed layouts
    const int inputSize = OutputStride(mask);
    GfxBufferGLES* src = static_cast<GfxBufferGLES*>(sourceVertices);
    GfxBufferGLES* inf = static_cast<GfxBufferGLES*>(sourceInfluences);
    GfxBufferGLES* dst = static_cast<GfxBufferGLES*>(dest);
    if (stride < inputSize || (uint64_t)stride * (vertexCount - 1) + inputSize > src->size ||
        (uint64_t)InfluenceStride(bonesPerVertex) * vertexCount > inf->size ||
        (uint64_t)OutputStride(mask) * vertexCount > dst->size || !src->name || !inf->name || !dst->name)
    {
        ErrorStringMsg("SkinOnGPU: %d vertices do not fit the source, influence or destination buffers", vertexCount);
        return;
    }
    const SkinProgram* program = GetSkinProgram(bonesPerVertex, mask, pose->method, pose->capacity);
    if (!program)
        return;
    m_SkinJobs.push_back(SkinJob{src, inf, dst, pose, program, vertexCount, bonesPerVertex, stride, mask});
    if (flushNow)
        FlushSkinJobs();
}

void GfxDeviceGLES::FlushSkinJobs()
{
    if (m_SkinJobs.empty())
        return;
    auto& gl = m_Api.gl;
    if (!m_SkinVertexArray)
        gl.GenVertexArrays(1, &m_SkinVertexArray);
    // The jobs' attributes live in a vertex array of their own, so the state cache's view of the
    // context's attributes stays true.
    m_Api.BindVertexArray(m_SkinVertexArray);
    m_Api.Enable(kGLCapRasterizerDiscard);
    for (const SkinJob& job : m_SkinJobs)
    {
        m_Api.BindTransformFeedbackBuffer(0, job.dest->name);
        m_Api.UseProgram(job.program->program);
        if (job.pose->method == 2)
            m_Api.BindTextureToUnit(0, job.pose->texture, kTexDim2D);
        else if (job.pose->method == 1)
            m_Api.BindUniformBuffer(0, job.pose->block);
        else
            gl.Uniform4fv(job.program->bonesLocation, (GLsizei)(job.pose->capacity * 3), job.pose->rows.data());
        m_Api.BindArrayBuffer(job.source->name);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, job.stride, nullptr);
        const bool normal = (job.mask & (1u << kShaderChannelNormal)) != 0;
        if (normal)
        {
            gl.EnableVertexAttribArray(2);
            gl.VertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, job.stride, reinterpret_cast<const void*>(12));
        }
        else
            gl.DisableVertexAttribArray(2);
        if (job.mask & (1u << kShaderChannelTangent))
        {
            gl.EnableVertexAttribArray(3);
            gl.VertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, job.stride, reinterpret_cast<const void*>(24));
        }
        else
            gl.DisableVertexAttribArray(3);
        m_Api.BindArrayBuffer(job.influences->name);
        const int infStride = InfluenceStride(job.bonesPerVertex);
        gl.EnableVertexAttribArray(4);
        if (job.bonesPerVertex == 1)
        {
            gl.VertexAttribIPointer(4, 1, GL_INT, infStride, nullptr);
            gl.DisableVertexAttribArray(5);
        }
        else
        {
            const int n = job.bonesPerVertex;
            gl.VertexAttribIPointer(4, n, GL_INT, infStride, reinterpret_cast<const void*>((uintptr_t)(4 * n)));
            gl.EnableVertexAttribArray(5);
            gl.VertexAttribPointer(5, n, GL_FLOAT, GL_FALSE, infStride, nullptr);
        }
        gl.BeginTransformFeedback(GL_POINTS);
        gl.DrawArrays(GL_POINTS, 0, job.vertexCount);
        gl.EndTransformFeedback();
    }
    m_SkinJobs.clear();
    m_Api.Disable(kGLCapRasterizerDiscard);
    if (GetGraphicsCaps().gles.maxUniformBufferBindings > 0)
        m_Api.BindUniformBuffer(0, 0);
    m_Api.BindTransformFeedbackBuffer(0, 0);
    m_Api.BindVertexArray(0);
    InvalidateState(); // back to the context's vertex array and a known program
}

void GfxDeviceGLES::ReleaseSkinningPrograms()
{
    auto& gl = m_Api.gl;
    for (auto& kv : m_SkinPrograms)
    {
        GLDeleteProgram(m_Api, kv.second.program);
        gl.DeleteShader(kv.second.vertexShader);
    }
    m_SkinPrograms.clear();
    if (m_SkinFragmentShader)
        gl.DeleteShader(m_SkinFragmentShader);
    m_SkinFragmentShader = 0;
    if (m_SkinVertexArray)
        gl.DeleteVertexArrays(1, &m_SkinVertexArray);
    m_SkinVertexArray = 0;
}
