// Transform-feedback skinning: a generated vertex shader blends the bone matrices of each source
// vertex and writes the skinned position, normal and tangent into the destination buffer through
// transform feedback, with rasterisation off. Bone matrices reach the shader as a uniform array
// while they fit the vertex uniforms, else through a uniform block where the context's blocks hold
// them, else through a float texture.
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLESImpl.h"
#include "Runtime/Core/Log/LogReport.h"

#include <cstring>

namespace
{
    // How the bone matrices (three rows of four floats per bone) reach the skinning shader.
    class TFMethod
    {
    public:
        // The values are part of the program key in GetSkinProgram, which also tests for 1 and 2
        // as plain literals when it picks the shader's bone declaration, so the numbers must stay
        // as they are.
        enum Kind { kUniformArray = 0, kUniformBlock = 1, kTexture = 2 };
        explicit TFMethod(Kind kind) : m_Kind(kind) {}
        // Destruction frees no GL object, because a destructor has no GLDispatchGLES to call.
        // Release has to run first, as it does in DeleteGPUSkinPoseBuffer and before a method is
        // swapped in UpdateSkinPoseBuffer.
        virtual ~TFMethod() = default;
        Kind GetKind() const { return m_Kind; }
        // Writable room for floatCount floats.
        virtual float* MapBones(size_t floatCount) = 0;
        // Makes what was written visible to the GPU.
        virtual void UploadBones(GLDispatchGLES& api, const GraphicsCapabilities& caps) = 0;
        // Binds the bones for the next draw (the block ignores the location).
        virtual void BindBones(GLDispatchGLES& api, GLint location) = 0;
        virtual void AfterDraw(GLDispatchGLES& api) { (void)api; }
        virtual bool CanHold(uint32_t bones, const GraphicsCapabilities& caps) const = 0;
        // The GL objects died with the context (or go with the device): drop or delete them.
        virtual void Release(GLDispatchGLES& api, const GraphicsCapabilities& caps) { (void)api; (void)caps; }

    private:
        Kind m_Kind;
    };

    class UniformTFMethod : public TFMethod
    {
    public:
        UniformTFMethod() : TFMethod(kUniformArray) {}
        float* MapBones(size_t floatCount) override
        {
            // Sized exactly, even when shrinking, because BindBones derives the number of vec4
            // rows from the vector's size.
            m_Rows.resize(floatCount);
            return m_Rows.data();
        }
        // Nothing to send yet: uniform values belong to a program, so BindBones sets them once the
        // job's program is current.
        void UploadBones(GLDispatchGLES&, const GraphicsCapabilities&) override {}
        void BindBones(GLDispatchGLES& api, GLint location) override
        {
            api.gl.Uniform4fv(location, (GLsizei)(m_Rows.size() / 4), m_Rows.data());
        }
        bool CanHold(uint32_t bones, const GraphicsCapabilities& caps) const override
        {
            // Four components make one vec4, 10 vec4s are held back, and each bone takes 3. With
            // 1024 components this gives (256 - 10) / 3 = 82, and the strict comparison makes 80
            // the largest capacity accepted, as capacities are multiples of 8.
            return (int)bones < (caps.gles.maxVertexUniforms / 4 - 10) / 3;
        }

    private:
        std::vector<float> m_Rows;
    };

    class UniformBufferTFMethod : public TFMethod
    {
    public:
        UniformBufferTFMethod() : TFMethod(kUniformBlock) {}
        float* MapBones(size_t floatCount) override
        {
            m_Rows.resize(floatCount);
            return m_Rows.data();
        }
        // New storage for every pose: a draw still reading the previous one is not waited for.
        void UploadBones(GLDispatchGLES& api, const GraphicsCapabilities& caps) override
        {
            if (!m_Buffer)
                api.gl.GenBuffers(1, &m_Buffer);
            const GLenum target = api.BindBuffer(m_Buffer, 1, caps);
            api.gl.BufferData(target, (GLsizeiptr)(m_Rows.size() * sizeof(float)), m_Rows.data(), GL_STREAM_DRAW);
        }
        void BindBones(GLDispatchGLES& api, GLint) override { api.BindUniformBuffer(0, m_Buffer); }
        bool CanHold(uint32_t bones, const GraphicsCapabilities& caps) const override
        {
            // A bone takes 48 bytes, three vec4 rows of 16. A 16384-byte block holds 341 bones, so
            // the largest capacity accepted is 336.
            return caps.gles.useUniformBufferSkinning && caps.gles.hasUniformBuffer && caps.gles.maxUniformBlockSize / 48 >= (int)bones;
        }
        void Release(GLDispatchGLES& api, const GraphicsCapabilities& caps) override
        {
            if (m_Buffer)
                api.DeleteBuffer(m_Buffer, caps);
            m_Buffer = 0;
        }

    private:
        std::vector<float> m_Rows;
        GLuint m_Buffer = 0;
    };

    class TextureTFMethod : public TFMethod
    {
    public:
        TextureTFMethod() : TFMethod(kTexture) {}
        float* MapBones(size_t floatCount) override
        {
            if (m_Rows.size() < floatCount)
                m_Rows.resize(floatCount);
            // Twelve floats fill one texture row of three RGBA texels, one row per bone. The
            // vector only grows, so the upload takes its extent from m_Height and not from the
            // vector's size.
            m_Height = (int)(floatCount / 12);
            return m_Rows.data();
        }
        void UploadBones(GLDispatchGLES& api, const GraphicsCapabilities&) override
        {
            auto& gl = api.gl;
            Ring& ring = m_Ring[m_Index];
            if (!ring.texture || ring.height < m_Height)
            {
                if (ring.texture)
                {
                    api.ForgetTexture(ring.texture);
                    gl.DeleteTextures(1, &ring.texture);
                }
                gl.GenTextures(1, &ring.texture);
                api.BindTextureToUnit(0, ring.texture, kTexDim2D);
                gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, 3, (GLsizei)m_Height);
                // The texels are matrix rows, not an image: linear filtering would mix the rows of
                // neighbouring bones, and ES 3.0 does not make 32-bit float textures filterable.
                gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                ring.height = m_Height;
            }
            api.BindTextureToUnit(0, ring.texture, kTexDim2D);
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, (GLsizei)m_Height, GL_RGBA, GL_FLOAT, m_Rows.data());
        }
        void BindBones(GLDispatchGLES& api, GLint) override { api.BindTextureToUnit(0, m_Ring[m_Index].texture, kTexDim2D); }
        // The next pose goes into the next texture, so an upload never waits for this draw.
        void AfterDraw(GLDispatchGLES&) override { m_Next = true; }
        bool CanHold(uint32_t bones, const GraphicsCapabilities& caps) const override { return caps.maxTextureSize >= (int)bones; }
        void Release(GLDispatchGLES& api, const GraphicsCapabilities&) override
        {
            for (Ring& ring : m_Ring)
                if (ring.texture)
                {
                    // The texture is reported to m_Api while its name is still valid, since GL may
                    // hand a deleted name out again for a later texture.
                    api.ForgetTexture(ring.texture);
                    api.gl.DeleteTextures(1, &ring.texture);
                    ring = Ring();
                }
        }
        // Called before each upload: a drawn texture is not written again until the ring comes round.
        void Advance()
        {
            // The index moves only if the current texture was drawn from. Two updates with no draw
            // between them rewrite the same texture, and several draws of one pose all bind the
            // same one.
            if (m_Next)
                m_Index = (m_Index + 1) % 3;
            m_Next = false;
        }

    private:
        struct Ring { GLuint texture = 0; int height = 0; };
        std::vector<float> m_Rows;
        Ring m_Ring[3];
        int m_Index = 0;
        int m_Height = 0;
        bool m_Next = false;
    };

    struct TransformFeedbackSkinPoseBuffer : GPUSkinPoseBuffer
    {
        uint32_t capacity = 0; // bones, a multiple of 8; 0 before the first update
        // Null until an update finds a method that can hold the pose. SkinOnGPU refuses a pose
        // without one.
        std::unique_ptr<TFMethod> method;
    };

    // An unchecked cast: the pose must come from CreateGPUSkinPoseBuffer of this backend.
    TransformFeedbackSkinPoseBuffer* AsTF(GPUSkinPoseBuffer* pose) { return static_cast<TransformFeedbackSkinPoseBuffer*>(pose); }
}

namespace
{
    // Bytes of one tightly packed output vertex: position 12, normal 12, tangent 16, so 40 with
    // all three. The position is counted whatever the mask says. SkinOnGPU also uses the result as
    // the bytes it reads from each source vertex.
    int OutputStride(uint32_t mask)
    {
        return 12 + ((mask & (1u << kShaderChannelNormal)) ? 12 : 0) + ((mask & (1u << kShaderChannelTangent)) ? 16 : 0);
    }
    // One bone is a lone 4-byte index with no weight. Otherwise each influence has a 4-byte weight
    // and a 4-byte index, which gives 16 bytes for two bones and 32 for four.
    int InfluenceStride(int bonesPerVertex)
    {
        return bonesPerVertex == 1 ? 4 : bonesPerVertex * 8;
    }
}

GPUSkinPoseBuffer* GfxDeviceGLES::CreateGPUSkinPoseBuffer()
{
    // Callers must expect null here, when the context has no transform feedback.
    if (!GetGraphicsCaps().hasTransformFeedback)
        return nullptr;
    // The pose starts without a method, because the choice depends on the bone count, which is
    // first known in UpdateSkinPoseBuffer.
    return new TransformFeedbackSkinPoseBuffer();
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
    // The GL objects go first, while the method that knows their names still exists; deleting the
    // pose then destroys the method. A pose that was never updated has none.
    if (TFMethod* method = AsTF(pose)->method.get())
        method->Release(m_Api, GetGraphicsCaps());
    delete pose;
}

// Chooses or keeps a method, copies the matrices into its CPU-side rows and uploads them. The
// skinning itself happens later, in FlushSkinJobs.
void GfxDeviceGLES::UpdateSkinPoseBuffer(GPUSkinPoseBuffer* posePtr, const Matrix4x4f* bones, int boneCount)
{
    if (!posePtr || !bones || boneCount <= 0)
        return;
    TransformFeedbackSkinPoseBuffer* pose = AsTF(posePtr);
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    // Rounded up to a multiple of 8, so 17 bones give 24 and 16 stay 16. The capacity is compiled
    // into the shader and is part of its key, so poses with similar bone counts share a program.
    const uint32_t capacity = ((uint32_t)boneCount + 7) & ~7u;
    // A capacity the method cannot hold takes another method: the first that can.
    if (pose->method && capacity != pose->capacity && !pose->method->CanHold(capacity, caps))
    {
        pose->method->Release(m_Api, caps);
        pose->method.reset();
    }
    // A method that still holds the new capacity is kept, even if one earlier in the list would
    // now fit as well.
    if (!pose->method)
    {
        // The order is the order of preference. Constructing a candidate makes no GL object, so
        // the ones not chosen can be dropped without Release.
        std::unique_ptr<TFMethod> candidates[3] = {std::make_unique<UniformTFMethod>(), std::make_unique<UniformBufferTFMethod>(),
                                                   std::make_unique<TextureTFMethod>()};
        for (std::unique_ptr<TFMethod>& m : candidates)
            if (m->CanHold(capacity, caps))
            {
                pose->method = std::move(m);
                break;
            }
        if (!pose->method)
        {
            ErrorStringMsg("UpdateSkinPoseBuffer: %d bones exceed what this device can skin", boneCount);
            return;
        }
    }
    pose->capacity = capacity;
    // The ring has to move before the upload, or the new matrices would overwrite the texture that
    // the last draw used.
    if (pose->method->GetKind() == TFMethod::kTexture)
        static_cast<TextureTFMethod*>(pose->method.get())->Advance();
    // Room is taken for the whole capacity and not just for boneCount, because the shader's bone
    // storage is declared with that length. The rows past boneCount are not written here.
    float* rows = pose->method->MapBones((size_t)capacity * 12);
    for (int b = 0; b < boneCount; ++b)
    {
        const float* m = bones[b].m_Data;
        // The source matrix is stored by columns and this gathers its first three rows, with the
        // translation from m[12], m[13] and m[14] as the fourth float of each. The last row is
        // left out, and GET_MATRIX puts back (0, 0, 0, 1) and transposes. Bone 2 starts at float
        // 24.
        const float r[12] = {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]};
        memcpy(rows + (size_t)b * 12, r, sizeof(r));
    }
    pose->method->UploadBones(m_Api, caps);
}

// Returns the cached program for this combination or generates, compiles and links it. Queued jobs
// keep the returned pointer, so an entry must stay in place until they are flushed. A failed build
// returns null and stores no entry.
const GfxDeviceGLES::SkinProgram* GfxDeviceGLES::GetSkinProgram(int bonesPerVertex, uint32_t mask, int methodKind, uint32_t capacity)
{
    // Each part has its own bits as long as mask stays below 0x10000: bones per vertex from bit
    // 16, method from bit 19, capacity from bit 25. Four bones, method 2 and capacity 24 give
    // 0x30140000 plus the mask.
    const uint64_t key = (uint64_t)bonesPerVertex * 0x10000 + mask + (uint64_t)methodKind * 0x80000 + (uint64_t)capacity * 0x2000000;
    auto it = m_SkinPrograms.find(key);
    if (it != m_SkinPrograms.end())
        return &it->second;
    const bool es = m_Api.level >= 1 && m_Api.level <= 4;
    const std::string version = std::string("#version ") + (es ? "300 es" : "150") + "\n\n";
    // One fragment shader serves every skinning program. Its colour is never seen, since
    // FlushSkinJobs draws with rasterisation discarded, but an ES 3.0 program needs a fragment
    // stage to link.
    if (!m_SkinFragmentShader)
    {
        // GLSL ES has no default float precision in fragment shaders, so the ES variant must
        // declare one before its vec4 output.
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
    // half_texel moves the lookup of the texture variant to the centre of a bone's row: with
    // capacity 8, bone 2 samples at 2 * 0.125 + 0.0625 = 0.3125. The x coordinates 0.166, 0.5 and
    // 0.833 are likewise the centres of the three texels.
    vs += "const int max_bone_count = " + std::to_string(capacity) + ";\nconst" + P +
          "float max_bone_count_inv = 1.0 / float(max_bone_count); \nconst" + P + "float half_texel = 0.5 * max_bone_count_inv; \n";
    // The attribute locations here and below (0 position, 2 normal, 3 tangent, 4 indices, 5
    // weights) are repeated as literals in FlushSkinJobs, so both places must change together.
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
    // With a single bone the matrix is used unweighted, and no weight attribute is declared. The
    // other variants sum the matrices by the weights as given, without normalising them, so the
    // source weights should add up to 1.
    if (bonesPerVertex == 1)
        vs += "\tmat4 m = GET_MATRIX(in_boneIndices);\n";
    else
    {
        // An influence of weight 0 reads no matrix: rows past the pose's bones may hold anything.
        vs += "\tmat4 m = GET_MATRIX(in_boneIndices.x) * in_boneWeights.x;\n"
              "\tif (in_boneWeights.y > 0.0)\n\t\tm += GET_MATRIX(in_boneIndices.y) * in_boneWeights.y;\n";
        if (bonesPerVertex == 4)
            vs += "\tif (in_boneWeights.z > 0.0)\n\t\tm += GET_MATRIX(in_boneIndices.z) * in_boneWeights.z;\n"
                  "\tif (in_boneWeights.w > 0.0)\n\t\tm += GET_MATRIX(in_boneIndices.w) * in_boneWeights.w;\n";
    }
    // The position has w = 1 and takes the bone's translation. Normal and tangent are multiplied
    // with w = 0, so only the 3x3 part acts on them, and the tangent's own w is copied through
    // unchanged.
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
    // The captured outputs take effect at link time, so this must come before LinkProgram.
    // Interleaved capture writes them in list order without gaps: position at byte 0, normal at
    // 12, tangent at 24, which is the layout OutputStride measures.
    gl.TransformFeedbackVaryings(entry.program, varyingCount, varyings, GL_INTERLEAVED_ATTRIBS);
    gl.LinkProgram(entry.program);
    if (!GLCheckProgram(m_Api, entry.program))
    {
        PrintfConsole("ERROR: Unable to link Transform Feedback shader!\n");
        gl.DeleteShader(entry.vertexShader);
        return nullptr;
    }
    // In the uniform block variant this lookup finds no plain uniform and gives -1, which does no
    // harm because that method's BindBones ignores the location.
    entry.bonesLocation = gl.GetUniformLocation(entry.program, "bones");
    if (methodKind == 1)
    {
        // Binding point 0 is the one UniformBufferTFMethod::BindBones attaches its buffer to.
        const GLuint block = gl.GetUniformBlockIndex(entry.program, "MtxBlock");
        if (block != GL_INVALID_INDEX)
            gl.UniformBlockBinding(entry.program, block, 0);
    }
    if (methodKind == 2)
    {
        // Uniform1i acts on the current program, so this one must be in use first. Unit 0 is where
        // TextureTFMethod binds its texture, and the setting stays with the program, so it is made
        // only once.
        m_Api.UseProgram(entry.program);
        gl.Uniform1i(entry.bonesLocation, 0);
    }
    return &m_SkinPrograms.emplace(key, entry).first->second;
}

// Checks the request, gets the program and queues a job; the draw is issued by FlushSkinJobs, at
// once if flushNow is set. A request that fails a check is dropped and leaves the queue as it was.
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
    if (!AsTF(pose)->method)
    {
        ErrorString("SkinOnGPU: the pose buffer was never updated");
        return;
    }
    mask |= 1u << kShaderChannelVertex;
    if ((mask & (1u << kShaderChannelTangent)) && !(mask & (1u << kShaderChannelNormal)))
        mask &= ~(1u << kShaderChannelTangent); // tangents need normals in the packed layouts
    // The source vertex starts with the same packed attributes as the output, but its stride may
    // be larger because of further data that skinning does not read.
    const int inputSize = OutputStride(mask);
    GfxBufferGLES* src = static_cast<GfxBufferGLES*>(sourceVertices);
    GfxBufferGLES* inf = static_cast<GfxBufferGLES*>(sourceInfluences);
    GfxBufferGLES* dst = static_cast<GfxBufferGLES*>(dest);
    // The last source vertex needs only its attributes, not a full stride: 10 vertices of 40 bytes
    // at stride 48 need 48 * 9 + 40 = 472 bytes. The destination is packed and needs 400. The
    // 64-bit products keep large counts from wrapping, and the first test also rejects a negative
    // stride before it is cast.
    if (stride < inputSize || (uint64_t)stride * (vertexCount - 1) + inputSize > src->size ||
        (uint64_t)InfluenceStride(bonesPerVertex) * vertexCount > inf->size ||
        (uint64_t)OutputStride(mask) * vertexCount > dst->size || !src->name || !inf->name || !dst->name)
    {
        ErrorStringMsg("SkinOnGPU: %d vertices do not fit the source, influence or destination buffers", vertexCount);
        return;
    }
    const SkinProgram* program = GetSkinProgram(bonesPerVertex, mask, AsTF(pose)->method->GetKind(), AsTF(pose)->capacity);
    if (!program)
        return;
    // The job holds bare pointers and the buffer names are read at flush time, so the three
    // buffers must stay alive until then. DeleteGPUSkinPoseBuffer takes care of the pose by
    // removing its jobs.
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
    // Only the captured vertices matter, so nothing is rasterised until the whole queue is drawn.
    m_Api.Enable(kGLCapRasterizerDiscard);
    for (const SkinJob& job : m_SkinJobs)
    {
        m_Api.BindTransformFeedbackBuffer(0, job.dest->name);
        // Must come before BindBones, because the uniform array method writes to whichever program
        // is current.
        m_Api.UseProgram(job.program->program);
        TFMethod& method = *AsTF(job.pose)->method;
        method.BindBones(m_Api, job.program->bonesLocation);
        // VertexAttribPointer records the buffer bound at the time of the call. This bind
        // therefore covers attributes 0, 2 and 3, and binding the influences later does not
        // disturb them.
        m_Api.BindArrayBuffer(job.source->name);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, job.stride, nullptr);
        // Enabled attributes stay enabled in the shared vertex array from job to job, so each
        // optional one is switched off explicitly. Otherwise it would still point into an earlier
        // job's buffer.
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
            // The tangent is always at byte 24, which holds only with a normal before it.
            // SkinOnGPU drops tangents from masks without normals for this reason.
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
            // The weights come first and the indices follow: with four bones, weights at bytes 0
            // to 15 and indices from 16, at stride 32. The integer form of the call is needed
            // because the shader declares the indices as ints.
            gl.VertexAttribIPointer(4, n, GL_INT, infStride, reinterpret_cast<const void*>((uintptr_t)(4 * n)));
            gl.EnableVertexAttribArray(5);
            gl.VertexAttribPointer(5, n, GL_FLOAT, GL_FALSE, infStride, nullptr);
        }
        // Points map one input vertex to one captured vertex, so order and count are kept: with a
        // 40-byte output, vertex 5 lands at byte 200. Program and output buffer are bound before
        // this call, as GL does not allow changing them while feedback is active.
        gl.BeginTransformFeedback(GL_POINTS);
        gl.DrawArrays(GL_POINTS, 0, job.vertexCount);
        gl.EndTransformFeedback();
        method.AfterDraw(m_Api);
    }
    m_SkinJobs.clear();
    m_Api.Disable(kGLCapRasterizerDiscard);
    // Binding point 0 is cleared whichever methods the jobs used, but only where the context has
    // uniform buffer bindings at all.
    if (GetGraphicsCaps().gles.maxUniformBufferBindings > 0)
        m_Api.BindUniformBuffer(0, 0);
    // Detaches the last destination, so it can be read as vertex data without still being bound as
    // a feedback output.
    m_Api.BindTransformFeedbackBuffer(0, 0);
    m_Api.BindVertexArray(0);
    InvalidateState(); // back to the context's vertex array and a known program
}

// Drops the shared programs, shaders and vertex array. The GL objects of the poses are not
// touched; each pose releases its own.
void GfxDeviceGLES::ReleaseSkinningPrograms()
{
    auto& gl = m_Api.gl;
    for (auto& kv : m_SkinPrograms)
    {
        GLDeleteProgram(m_Api, kv.second.program);
        gl.DeleteShader(kv.second.vertexShader);
    }
    // The program pointers held by queued jobs end here, so jobs queued before this call must not
    // be flushed after it.
    m_SkinPrograms.clear();
    if (m_SkinFragmentShader)
        gl.DeleteShader(m_SkinFragmentShader);
    // A zero name is what makes GetSkinProgram build the shader again on next use; the vertex
    // array below works the same way in FlushSkinJobs.
    m_SkinFragmentShader = 0;
    if (m_SkinVertexArray)
        gl.DeleteVertexArrays(1, &m_SkinVertexArray);
    m_SkinVertexArray = 0;
}
