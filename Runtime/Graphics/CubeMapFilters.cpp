/*
 * Renders into cube textures one face and mip at a time, using quads whose texture coordinates are
 * cube directions. CubeBlend and CubeBlur fetch a cached material, set its values for a level,
 * then have DrawCubeFace draw the faces. CubeBlur alternates between its two textures, because
 * each level is made from the one before it, and afterwards gathers the levels spread over both.
 * DrawCubeFace leaves its target active, so both filters reset the active target when they finish.
 */
#include "Runtime/Graphics/CubeMapFilters.h"

#include <algorithm>
#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// One coordinate is constant within each face and gives its axis, in the order +X, -X, +Y, -Y, +Z,
// -Z.
const float kFaceCorners[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
};
const float kStartDepth = 0.99998474f;

// Instance ids, resolved on each use; an id that no longer resolves leads to a new material.
InstanceID s_Materials[3] = {0, 0, 0};
const char* const kShaders[3] = {"Hidden/CubeBlend", "Hidden/CubeBlur", "Hidden/CubeCopy"};

Material* GetFilterMaterial(int which)
{
    if (Material* m = PPtr<Material>(s_Materials[which]).Get())
        return m;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper ? mapper->FindShader(kShaders[which]) : nullptr;
    // The id stays unset here, so a later call searches again.
    if (shader == nullptr)
        return nullptr;
    auto* m = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m->SetHideFlags(61);
    m->SetShader(shader);
    s_Materials[which] = m->GetInstanceID();
    return m;
}

FastPropertyName Name(const char* n) { return ShaderPropertyID(n); }

void SetTexture(Material& m, const char* name, Texture* t) { m.SetTexture(Name(name), t); }
void SetFloat(Material& m, const char* name, float v) { m.SetFloat(Name(name), v); }
} // namespace

Vector3f CubeFaceCorner(int face, int corner)
{
    // A face out of range is clamped and a corner wraps: face 9 reads face 5, corner 5 reads
    // corner 1.
    const float* c = kFaceCorners[std::clamp(face, 0, 5)][corner & 3];
    return Vector3f(c[0], c[1], c[2]);
}

void DrawCubeFace(GfxDevice& device, CubeFaceBlitter& blitter, RenderTexture* destination, int mip, int face, float depth)
{
    if (blitter.material == nullptr)
        return;
    RenderTexture::SetActive(destination, mip, face);
    // A target whose old contents are not reloaded holds undefined values until written.
    if (GetGraphicsCaps().discardsRenderTargetContents)
    {
        const float color[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(kGfxClearAll, color, 1.0f, 0);
    }
    LoadFullScreenBlitMatrix();
    blitter.material->GetCore().SetPass(blitter.pass, Shaders::GetDefaultPassContext(), device);
    // Corners (0,0), (0,1), (1,1), (1,0) with the table's corner numbering.
    const int order[4] = {0, 3, 2, 1};
    const float xy[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f d = CubeFaceCorner(face, order[i]);
        // The direction is interpolated across the quad, which gives each pixel its own lookup
        // direction.
        device.ImmediateTexCoordAll(d.x, d.y, d.z);
        device.ImmediateVertex(xy[i][0], xy[i][1], depth);
    }
    device.ImmediateEnd();
}

bool CubeBlend(Texture* a, Texture* b, RenderTexture* destination, float factor)
{
    Material* m = GetFilterMaterial(0);
    if (m == nullptr || destination == nullptr)
        return false;
    SetTexture(*m, "_TexA", a);
    SetTexture(*m, "_TexB", b);
    SetFloat(*m, "_value", std::clamp(factor, 0.0f, 1.0f));
    GfxDevice& device = GetGfxDevice();
    CubeFaceBlitter blitter(device);
    blitter.SetMaterial(*m);
    // Runs until the width shifts to 0, so a width of 4 draws mips 0, 1 and 2.
    for (int mip = 0; (destination->GetDataWidth() >> mip) > 0; ++mip)
        for (int face = 0; face < 6; ++face)
        {
            SetFloat(*m, "_Level", float(mip));
            DrawCubeFace(device, blitter, destination, mip, face, kStartDepth);
        }
    RenderTexture::SetActive(nullptr);
    return true;
}

// Blurs level by level between S and D, then finishes in one of two ways: rebuilding S from a full
// chain gathered in D, or copying D's odd levels back into S.
int CubeBlur(RenderTexture* S, RenderTexture* D, int flags, int faceMask, int firstMip, int lastMip, bool finalPass, int* facesDrawn)
{
    if (facesDrawn)
        *facesDrawn = 0;
    if (S == nullptr || D == nullptr)
        return -1;
    Material* blur = GetFilterMaterial(1);
    Material* copy = GetFilterMaterial(2);
    if (blur == nullptr || copy == nullptr)
        return -1;
    GfxDevice& device = GetGfxDevice();
    S->SetFilterMode(0);
    D->SetFilterMode(0);
    // Drawing a face loads the full-screen blit matrices, so the caller's matrices are saved here
    // and restored at the end.
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix(), proj = device.GetProjectionMatrix();
    // A frame is opened only when the caller has none, and only that frame is closed again.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();

    float z = kStartDepth;
    int drawn = 0;
    CubeFaceBlitter blitter(device);
    // Draws the faces chosen by faceMask, bit 0 for face 0. Depth and face count carry on across
    // calls, so each quad lies 1/65536 below the previous one in depth.
    auto drawFaces = [&](Material& m, RenderTexture* target, int level) {
        blitter.SetMaterial(m);
        for (int face = 0; face < 6; ++face)
            if (faceMask & (1 << face))
            {
                DrawCubeFace(device, blitter, target, level, face, z);
                z -= 1.0f / 65536.0f;
                ++drawn;
            }
    };

    const int W = S->GetDataWidth();
    int result = 0;
    bool reachedEnd = W < 2;
    // For power-of-two widths this is one over the level's width: W = 8 gives 0.25, 0.5 and 1 for
    // levels 1, 2 and 3.
    float texel = W >= 2 ? 1.0f / float(W >> 1) : 1.0f;
    for (int i = 1; (W >> i) >= 1; ++i, texel *= 2.0f)
    {
        if (i > lastMip)
            break;
        if (i < firstMip)
        {
            // When the first blurred level is even it reads the odd level before it from D, which
            // no blur has written. With firstMip 2, level 1 is therefore copied from S to D,
            // unless bit 0 of flags turns this off.
            if (S != D && (flags & 1) == 0 && (i & 1) == 1 && i == firstMip - 1)
            {
                SetTexture(*copy, "_MainTex", S);
                SetFloat(*copy, "_Level", float(i));
                drawFaces(*copy, D, i);
            }
            continue;
        }
        // Odd levels go from S to D and even ones from D to S. Level i thus reads level i - 1 from
        // the texture that received it in the previous step.
        RenderTexture* read = (i & 1) ? S : D;
        RenderTexture* write = (i & 1) ? D : S;
        SetTexture(*blur, "_MainTex", read);
        SetFloat(*blur, "_Texel", texel);
        SetFloat(*blur, "_Scale", 1.0f);
        SetFloat(*blur, "_Radius", 3.0f);
        SetFloat(*blur, "_Level", float(i - 1));
        drawFaces(*blur, write, i);
        // The smallest level has been blurred: for W = 8 this happens at level 3.
        if ((W >> (i + 1)) < 1)
            reachedEnd = true;
    }
    if (reachedEnd && W >= 2 && finalPass)
    {
        SetTexture(*copy, "_MainTex", S);
        for (int j = 0; (W >> j) >= 1; ++j)
            if (j < firstMip || (j & 1) == 0)
            {
                SetFloat(*copy, "_Level", float(j));
                drawFaces(*copy, D, j);
            }
        D->SetFilterMode(2);
        SetTexture(*copy, "_MainTex", D);
        int step = 1;
        for (int t = 1; (W >> t) >= 1; ++t, ++step)
        {
            const float k = float(step) / 6.0f;
            // b grows with the step and is turned into a fractional level: e picks the power of
            // two at or below b, and the rest is the linear position up to the next power. With W
            // = 128, step 3 gives b of about 68.6, e = 5 and a level of about 5.07; step 6 gives
            // exactly 7.
            const float b = std::pow(k, 1.9f) * 2.0f * float(W);
            float level = 7.0f;
            if ((W >> (t + 1)) >= 1)
            {
                int e = 7;
                while (e > 0 && float(1 << (e + 1)) > b)
                    --e;
                level = float(e) + (b - float(1 << (e + 1))) / float(1 << (e + 1));
            }
            SetFloat(*copy, "_Level", level);
            drawFaces(*copy, S, t);
        }
        result = (faceMask >> 5) & 1;
    }
    else if (S != D && W >= 2)
    {
        // Without the final pass, S lacks only the odd blurred levels, which were written to D, so
        // just those in the mip range are copied back.
        bool last = false;
        for (int i = 1; (W >> i) >= 1; i += 2)
        {
            if (i < firstMip || i > lastMip)
                continue;
            SetTexture(*copy, "_MainTex", D);
            SetFloat(*copy, "_Level", float(i));
            drawFaces(*copy, S, i);
            last = (W >> (i + 1)) < 1;
        }
        result = last ? (faceMask >> 5) & 1 : 0;
    }
    RenderTexture::SetActive(nullptr);
    if (result == 1)
        S->SetFilterMode(2);
    if (beganFrame)
        device.EndFrame();
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(proj);
    if (facesDrawn)
        *facesDrawn = drawn;
    return result;
}

Material* GetCubeFilterMaterial(int which) { return which >= 0 && which < 3 ? GetFilterMaterial(which) : nullptr; }

void ReleaseCubeFilterMaterials()
{
    for (InstanceID& id : s_Materials)
    {
        // A material that is already gone is skipped. Clearing the id makes the next request build
        // a new one.
        if (Object* o = Object::FindLiveObjectLocked(id))
            DestroyObjectImmediate(o);
        id = 0;
    }
}
