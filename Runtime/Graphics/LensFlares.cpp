/*
 * Keeps a table of flare records and, per camera, a parallel array of brightness values indexed by
 * the same handle. A frame goes through RenderFlares: it resolves the material, UpdateVisibility
 * moves the brightnesses, GenerateQuads turns the lit flares into view-space vertices grouped by
 * texture, and the groups are drawn in immediate mode. The two middle steps split their work into
 * jobs and wait for them before returning, so the jobs can point straight into the manager's
 * arrays. A camera must be registered with AddCamera first, or nothing is updated or drawn for it.
 */
#include "Runtime/Graphics/LensFlares.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// Read by the visibility jobs without a lock: install it while none is running. The function
// itself is called from several jobs at once.
FlareRaycast s_Raycast = nullptr;
// Read in GenerateQuads on the calling thread, not inside a job.
FlareFogFactor s_Fog = nullptr;
const int kVisibilityBlock = 10;

uint8_t ToByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Up to ten flares tested by one job. The flare and brightness pointers lead into the manager's
// vectors, which must not grow or shrink until the fence completes.
struct VisibilityJob
{
    const FlareManager::Flare* flares[kVisibilityBlock];
    float* brightness[kVisibilityBlock];
    Vector3f viewport[kVisibilityBlock];
    int count;
    float farClip;
    Vector3f cameraPosition;
    float deltaTime;
};

// Each flare slot belongs to exactly one job, so the brightness writes need no synchronisation.
void RunVisibility(void* data, unsigned index)
{
    VisibilityJob& job = static_cast<VisibilityJob*>(data)[index];
    for (int i = 0; i < job.count; ++i)
    {
        const FlareManager::Flare& f = *job.flares[i];
        const Vector3f& vp = job.viewport[i];
        float target = 0.0f;
        // Directional lights have no distance, so the far plane does not apply to them. The bounds
        // are strict: a light exactly on the screen edge counts as hidden.
        if ((f.directional || vp.z < job.farClip) && vp.x > 0.0f && vp.x < 1.0f && vp.y > 0.0f && vp.y < 1.0f)
        {
            target = 1.0f;
            if (s_Raycast)
            {
                Vector3f dir;
                float distance;
                if (f.directional)
                {
                    // A directional record stores the way the light shines, so the ray towards the
                    // light runs against it, with a fixed length in place of a distance.
                    dir = -f.position;
                    distance = 10000.0f;
                }
                else
                {
                    // The ray ends at the light, so geometry behind the light cannot hide the
                    // flare.
                    const Vector3f to = f.position - job.cameraPosition;
                    distance = Magnitude(to);
                    // With the camera exactly at the light the division would be by zero; an
                    // arbitrary unit direction stands in.
                    dir = distance > 0.0f ? to / distance : Vector3f(0, 0, 1);
                }
                // ignoreLayers is inverted because the ray takes the layers it may hit. A record
                // left at the default of all bits set gives mask 0.
                if (s_Raycast(job.cameraPosition, dir, ~f.ignoreLayers, distance))
                    target = 0.0f;
            }
        }
        float& b = *job.brightness[i];
        // Fading out runs at half the speed of fading in. With fadeSpeed 3 and a delta of 0.02 s
        // the step is 0.06 up but 0.03 down; min and max stop it at 1 and 0.
        const float step = f.fadeSpeed * job.deltaTime;
        if (target > b)
            b = std::min(b + step, 1.0f);
        else if (target < b)
            b = std::max(b - step * 0.5f, 0.0f);
    }
}

// Element blocks of at most 64 elements: a flare with more is split over several blocks.
struct ElementRef
{
    // Points into the flare's asset, which the record's shared_ptr keeps alive while the quads are
    // generated.
    const FlareElement* element;
    float brightness;
    ColorRGBAf color;
    int layout;
    Vector3f viewPosition;
    float hx, hy;
};

// A slice of the element list with the place its vertices go. Slices do not overlap, so the jobs
// write to one vertex array without locking.
struct QuadBlock
{
    const ElementRef* elements;
    size_t count;
    FlareVertex* out;
    bool linear;
};

void RunQuads(void* data, unsigned index)
{
    const QuadBlock& block = static_cast<const QuadBlock*>(data)[index];
    for (size_t i = 0; i < block.count; ++i)
    {
        const ElementRef& e = block.elements[i];
        GenerateFlareElementQuad(*e.element, e.brightness, e.color, e.layout, e.viewPosition, e.hx, e.hy, block.linear, block.out + 4 * i);
    }
}

// Picks the atlas cell of image i, with v counted from the top (the quad code flips it). hx and hy
// are half a texel and pull the edges inwards so that filtering does not pick up the neighbouring
// cell.
void TextureRect(int layout, int i, float hx, float hy, float& umin, float& umax, float& vmin, float& vmax)
{
    if (layout >= 2)
    {
        // Layouts from 2 up are square grids of layout - 1 cells a side, filled row by row: layout
        // 3 is 2 x 2, and image 3 lands in column 1, row 1.
        const int n = layout - 1;
        const int column = i % n, row = i / n;
        umin = float(column) / float(n) + hx;
        umax = float(column + 1) / float(n) - hx;
        vmin = float(row) / float(n) + hy;
        vmax = float(row + 1) / float(n) - hy;
    }
    else if (layout == 0)
    {
        // Layout 0: one wide image over the first half, then four in two columns below it. Image 4
        // gives k = 1 and an even index, hence the right column with v from 0.75 to 1.
        if (i == 0)
        {
            umin = hx; umax = 1 - hx; vmin = hy; vmax = 0.5f - hy;
            return;
        }
        const int k = (i - 1) / 2;
        if (i % 2 == 1) { umin = hx; umax = 0.5f - hx; }
        else { umin = 0.5f + hx; umax = 1 - hx; }
        vmin = 0.5f + 0.25f * float(k) + hy;
        vmax = 0.5f + 0.25f * float(k + 1) - hy;
    }
    else
    {
        // Remaining layouts: one wide image, two of half width below it on the left, and from
        // index 3 small ones on the right, two per row. Image 6 gives k = 1, so u runs from 0.75
        // to 1 and v from 0.625 to 0.75.
        if (i == 0) { umin = 0; umax = 1 - hx; vmin = 0; vmax = 0.5f - hy; return; }
        if (i == 1) { umin = 0; umax = 0.5f - hx; vmin = 0.5f; vmax = 0.75f - hy; return; }
        if (i == 2) { umin = 0; umax = 0.5f - hx; vmin = 0.75f; vmax = 1 - hy; return; }
        const int k = (i - 3) / 2;
        if (i % 2 == 1) { umin = 0.5f + hx; umax = 0.75f - hx; }
        else { umin = 0.75f + hx; umax = 1 - hx; }
        vmin = 0.5f + 0.125f * float(k) + hy;
        vmax = 0.5f + 0.125f * float(k + 1) - hy;
    }
}

// Returns x and y in 0..1 across the screen and, in z, the distance in front of the camera. View
// space looks down negative z, hence the minus sign; the clip-space z row is not needed.
Vector3f ToViewport(const FlareCameraView& view, const Vector3f& p)
{
    const Matrix4x4f& m = view.worldToClip;
    const float x = m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3);
    const float y = m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3);
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3);
    const float depth = -view.worldToCamera.MultiplyPoint3(p).z;
    // A point in the camera plane has no projection; -1 lies outside the screen, so the visibility
    // test treats it as hidden.
    if (w == 0.0f)
        return Vector3f(-1, -1, depth);
    return Vector3f((x / w + 1.0f) * 0.5f, (y / w + 1.0f) * 0.5f, depth);
}
} // namespace

void SetFlareRaycast(FlareRaycast raycast) { s_Raycast = raycast; }
void SetFlareFogFactor(FlareFogFactor fog) { s_Fog = fog; }

// Red goes into the lowest byte and alpha into the highest: opaque red is 0xFF0000FF. RenderFlares
// unpacks in the same order, so change both together.
uint32_t PackColor32(const ColorRGBAf& c, bool linear)
{
    uint8_t r = ToByte(c.r), g = ToByte(c.g), b = ToByte(c.b);
    const uint8_t a = ToByte(c.a);
    // The colour is rounded to 8 bits before the conversion as well as after it. Alpha is
    // coverage, not colour, and stays as it is.
    if (linear)
    {
        r = ToByte(GammaToLinearSpace(r / 255.0f));
        g = ToByte(GammaToLinearSpace(g / 255.0f));
        b = ToByte(GammaToLinearSpace(b / 255.0f));
    }
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// Writes the four corners around a centre on the line from the light through the screen centre. It
// touches nothing but its arguments and out, which lets RunQuads call it from several jobs.
void GenerateFlareElementQuad(const FlareElement& e, float b, const ColorRGBAf& recordColor, int layout, const Vector3f& vp,
                              float hx, float hy, bool linear, FlareVertex out[4])
{
    const float l = std::sqrt(vp.x * vp.x + vp.y * vp.y);
    // Direction from the screen centre to the light. When the two coincide it has no length, and
    // the x axis is used to avoid dividing by zero.
    const float dx = l > 1e-5f ? vp.x / l : 1.0f, dy = l > 1e-5f ? vp.y / l : 0.0f;
    float umin, umax, vmin, vmax;
    TextureRect(layout, std::max(e.imageIndex, 0), hx, hy, umin, umax, vmin, vmax);
    // Scaling by depth cancels the perspective, so the size on screen does not depend on distance.
    // vp.z is negative in front of the camera and so is s: size 10 at z = -5 without zoom gives
    // -0.5, half the side of a quad 1 unit wide.
    const float s = e.size * vp.z * (e.zoom ? b * 0.01f : 0.01f);
    // An unrotated corner lies s times the square root of 2 from the centre; 1.4 keeps a rotated
    // quad about as large while turning one corner along the line to the light.
    const float a = e.rotate ? dx * s * 1.4f : s;
    const float c = e.rotate ? dy * s * 1.4f : s;
    const float g = LinearToGammaSpace(b);
    ColorRGBAf col;
    // The fade flag matters only with the light's colour; an element with its own colour is dimmed
    // by brightness in either case.
    if (e.useLightColor)
    {
        col = ColorRGBAf(e.color.r * recordColor.r, e.color.g * recordColor.g, e.color.b * recordColor.b, e.color.a * recordColor.a);
        if (e.fade)
            col = col * g;
    }
    else
        col = e.color * g;
    const uint32_t packed = PackColor32(col, linear);
    // Position 0 stays on the light, 1 falls on the screen centre and 2 on the mirrored point, as
    // 1 - 2 = -1.
    const Vector3f centre((1 - e.position) * vp.x, (1 - e.position) * vp.y, vp.z);
    // Because s is negative, this unrotated corner is the upper right one, which is why it takes
    // umax and 1 - vmin. The sign of s and the texture coordinates must change together.
    out[0] = FlareVertex{centre + Vector3f(-a, -c, 0), packed, umax, 1 - vmin};
    out[1] = FlareVertex{centre + Vector3f(c, -a, 0), packed, umin, 1 - vmin};
    out[2] = FlareVertex{centre + Vector3f(a, c, 0), packed, umin, 1 - vmax};
    out[3] = FlareVertex{centre + Vector3f(-c, a, 0), packed, umax, 1 - vmax};
}

FlareManager::~FlareManager() = default;

// Returns a handle that is also the index into each camera's brightness array. Freed slots are
// reused before the table grows, so handles of live flares never move.
int FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Flares.size(); ++i)
        if (!m_Flares[i].inUse)
        {
            m_Flares[i].inUse = true;
            // Without this a reused slot would start at the brightness its former flare had
            // reached.
            for (auto& entry : m_Brightness)
                entry.second[i] = 0.0f;
            return int(i);
        }
    m_Flares.push_back(Flare());
    // Every camera's array must stay as long as m_Flares, since the other methods index it without
    // a check.
    for (auto& entry : m_Brightness)
        entry.second.push_back(0.0f);
    return int(m_Flares.size() - 1);
}

void FlareManager::UpdateFlare(int handle, std::shared_ptr<const FlareAsset> asset, const Vector3f& position, bool directional,
                               const ColorRGBAf& color, uint32_t layers, uint32_t ignoreLayers, float brightness, float fadeSpeed)
{
    if (handle < 0 || size_t(handle) >= m_Flares.size())
        return;
    Flare& f = m_Flares[size_t(handle)];
    f.asset = std::move(asset);
    f.position = position;
    f.directional = directional;
    f.color = color;
    f.layers = layers;
    f.ignoreLayers = ignoreLayers;
    f.brightness = brightness;
    f.fadeSpeed = fadeSpeed;
}

// Only marks the slot free, as erasing it would shift the later handles. Dropping the asset also
// keeps a reused slot undrawn until UpdateFlare supplies one.
void FlareManager::DeleteFlare(int handle)
{
    if (handle >= 0 && size_t(handle) < m_Flares.size())
    {
        m_Flares[size_t(handle)].inUse = false;
        m_Flares[size_t(handle)].asset.reset();
    }
}

// Adding a camera again restarts all its flares from dark.
void FlareManager::AddCamera(const void* camera) { m_Brightness[camera].assign(m_Flares.size(), 0.0f); }
void FlareManager::RemoveCamera(const void* camera) { m_Brightness.erase(camera); }

// Unknown cameras and handles outside the array read as 0.
float FlareManager::GetBrightness(const void* camera, int handle) const
{
    auto it = m_Brightness.find(camera);
    return it == m_Brightness.end() || handle < 0 || size_t(handle) >= it->second.size() ? 0.0f : it->second[size_t(handle)];
}

void FlareManager::UpdateVisibility(const FlareCameraView& view, float deltaTime)
{
    auto it = m_Brightness.find(view.camera);
    if (it == m_Brightness.end())
        return;
    std::vector<VisibilityJob> jobs;
    for (size_t i = 0; i < m_Flares.size(); ++i)
    {
        const Flare& f = m_Flares[i];
        if (!f.inUse)
            continue;
        // A new job starts when the last one is full: 25 flares in use make jobs of 10, 10 and 5.
        if (jobs.empty() || jobs.back().count == kVisibilityBlock)
        {
            jobs.push_back(VisibilityJob());
            jobs.back().count = 0;
            jobs.back().farClip = view.farClip;
            jobs.back().cameraPosition = view.position;
            jobs.back().deltaTime = deltaTime;
        }
        VisibilityJob& job = jobs.back();
        job.flares[job.count] = &f;
        job.brightness[job.count] = &it->second[i];
        // For a directional light a point one direction vector from the camera is projected. In a
        // perspective view x / w is the same for a direction and its opposite, so the sign does
        // not matter here.
        job.viewport[job.count] = ToViewport(view, f.directional ? view.position + f.position : f.position);
        ++job.count;
    }
    if (jobs.empty())
        return;
    JobFence fence;
    ScheduleJobForEach(fence, &RunVisibility, jobs.data(), int(jobs.size()));
    // The jobs live in a local vector and write into m_Brightness, so the method must not return
    // earlier.
    CompleteJobFence(fence);
}

void FlareManager::GenerateQuads(const FlareCameraView& view, std::vector<FlareVertex>& vertices, std::vector<DrawRun>& runs) const
{
    vertices.clear();
    runs.clear();
    auto it = m_Brightness.find(view.camera);
    if (it == m_Brightness.end())
        return;
    std::vector<ElementRef> elements;
    // Marks where each flare's elements begin, so that the flat list can be cut into texture runs
    // afterwards.
    std::vector<std::pair<size_t, int32_t>> flareStarts;  // element index, texture
    for (size_t i = 0; i < m_Flares.size(); ++i)
    {
        const Flare& f = m_Flares[i];
        const float camBrightness = it->second[i];
        if (!f.inUse || !(camBrightness > 0.0f) || !f.asset)
            continue;
        Texture* texture = PPtr<Texture>(f.asset->textureInstanceID).Get();
        if (texture == nullptr)
            continue;
        Vector3f vp;
        if (f.directional)
        {
            // Puts a directional light at twice the near distance, just past the near plane.
            // MultiplyVector3 ignores the camera's translation, and the minus turns the shining
            // direction towards the light.
            const Vector3f d = view.worldToCamera.MultiplyVector3(f.position * (2.0f * view.nearClip));
            vp = -d;
        }
        else
            vp = view.worldToCamera.MultiplyPoint3(f.position);
        float b = camBrightness * f.brightness;
        if (f.asset->useFog && s_Fog)
            b *= 1.0f - s_Fog(vp.z);
        // The max avoids a division by zero for a texture that reports no size.
        const float hx = 0.5f / float(std::max(texture->GetDataWidth(), 1));
        const float hy = 0.5f / float(std::max(texture->GetDataHeight(), 1));
        flareStarts.emplace_back(elements.size(), f.asset->textureInstanceID);
        for (const FlareElement& e : f.asset->elements)
            elements.push_back(ElementRef{&e, b, f.color, f.asset->textureLayout, vp, hx, hy});
    }
    if (elements.empty())
        return;
    // Sized before the blocks take pointers into it; a later resize could leave them dangling.
    vertices.resize(elements.size() * 4);
    const bool linear = GetActiveColorSpace() == 1;
    std::vector<QuadBlock> blocks;
    // 70 elements make blocks of 64 and 6, the second writing from vertex 256 on.
    for (size_t first = 0; first < elements.size(); first += kElementsPerBlock)
    {
        const size_t count = std::min<size_t>(kElementsPerBlock, elements.size() - first);
        blocks.push_back(QuadBlock{elements.data() + first, count, vertices.data() + 4 * first, linear});
    }
    JobFence fence;
    ScheduleJobForEach(fence, &RunQuads, blocks.data(), int(blocks.size()));
    CompleteJobFence(fence);

    for (size_t k = 0; k < flareStarts.size(); ++k)
    {
        const size_t begin = flareStarts[k].first;
        const size_t end = k + 1 < flareStarts.size() ? flareStarts[k + 1].first : elements.size();
        // Only neighbouring flares with the same texture are merged. Sorting by texture would save
        // more draws but change the order in which flares blend.
        if (!runs.empty() && runs.back().textureInstanceID == flareStarts[k].second)
            runs.back().vertexCount += 4 * (end - begin);
        else
            runs.push_back(DrawRun{flareStarts[k].second, 4 * begin, 4 * (end - begin)});
    }
}

// Fading happens in here too, so a camera's brightnesses stand still in frames where the material
// cannot be had.
int FlareManager::RenderFlares(const FlareCameraView& view, float deltaTime)
{
    if (!HasCamera(view.camera))
        return 0;
    // Only the instance id is kept, so a destroyed material resolves to null and is built anew.
    Material* material = PPtr<Material>(m_MaterialID).Get();
    if (material == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper ? mapper->FindShader("Hidden/Internal-Flare") : nullptr;
        if (shader == nullptr)
            return 0;
        material = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        material->SetHideFlags(61);
        material->SetShader(shader);
        m_MaterialID = material->GetInstanceID();
    }
    UpdateVisibility(view, deltaTime);
    std::vector<FlareVertex> vertices;
    std::vector<DrawRun> runs;
    GenerateQuads(view, vertices, runs);
    if (runs.empty())
        return 0;

    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f world = device.GetWorldMatrix(), viewMatrix = device.GetViewMatrix();
    // The vertices are already in view space, so view and world must both be identity; the saved
    // matrices are put back after the last run.
    device.SetViewMatrix(Matrix4x4f());
    // View-space quads: a mirrored object drawn before must not flip their winding.
    device.SetWorldMatrixAndType(Matrix4x4f(), 0);
    const FastPropertyName flareTexture = ShaderPropertyID("_FlareTexture");
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    for (const DrawRun& run : runs)
    {
        Texture* texture = PPtr<Texture>(run.textureInstanceID).Get();
        // The texture has to be in the property sheet before SetPass applies it, so the pass is
        // set again for each run.
        context.properties.SetTextureIDAndDimension(flareTexture, texture ? texture->GetTextureID() : 0, 2);
        material->GetCore().SetPass(0, context, device);
        device.ImmediateBegin(kPrimitiveQuads);
        for (size_t i = run.firstVertex; i < run.firstVertex + run.vertexCount; ++i)
        {
            const FlareVertex& v = vertices[i];
            device.ImmediateColor((v.color & 0xFF) / 255.0f, ((v.color >> 8) & 0xFF) / 255.0f, ((v.color >> 16) & 0xFF) / 255.0f,
                                  (v.color >> 24) / 255.0f);
            device.ImmediateTexCoordAll(v.u, v.v, 0);
            device.ImmediateVertex(v.position.x, v.position.y, v.position.z);
        }
        device.ImmediateEnd();
    }
    device.SetViewMatrix(viewMatrix);
    device.SetWorldMatrix(world);
    return int(vertices.size() / 4);
}

FlareManager& GetFlareManager()
{
    static FlareManager s_Manager;
    return s_Manager;
}
