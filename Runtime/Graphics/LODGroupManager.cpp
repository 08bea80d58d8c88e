/*
 * Chooses, per camera, which detail levels of each LOD group are drawn and how far they are
 * blended. UpdateGroup turns screen heights into switch distances and fade parameters;
 * ComputeForCamera compares a scaled camera distance with them and writes a level mask and a fade
 * per group. Each camera state holds arrays parallel to m_Groups, so whatever changes the group
 * count must resize them too. GetLODFade then turns a mask and fade into a renderer's value. Group
 * 0 is a placeholder, and manager index 0 belongs to the global manager.
 */
#include "Runtime/Graphics/LODGroupManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/BaseObject.h"

namespace
{
// Fade parameters that are not widths: float bit patterns.
const uint32_t kMarkerPercentage = 0x80000000u;
const uint32_t kMarkerAnimatedFirst = 0x80000001u;
const uint32_t kMarkerAnimatedLater = 0x80000003u;
const int kBillboardRendererClassID = 227;

// Markers are compared as bits, because the percentage marker is negative zero and as a float
// would equal 0.0f, the value for no fade.
uint32_t Bits(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }
float FromBits(uint32_t b) { float f; std::memcpy(&f, &b, 4); return f; }
bool IsAnimatedMarker(float f) { return Bits(f) == kMarkerAnimatedFirst || Bits(f) == kMarkerAnimatedLater; }

// Manager indices; index 0 is the global manager's.
std::vector<bool>& IndexPool()
{
    static std::vector<bool> s_Used = {true};  // index 0 stays the global manager's
    return s_Used;
}

// Reuses the lowest free index so that the pool, and with it the list GetLODGroupManagers builds,
// stays short.
int32_t TakeIndex()
{
    std::vector<bool>& used = IndexPool();
    for (size_t i = 1; i < used.size(); ++i)
        if (!used[i])
        {
            used[i] = true;
            return int32_t(i);
        }
    used.push_back(true);
    return int32_t(used.size() - 1);
}

void ReturnIndex(int32_t index)
{
    std::vector<bool>& used = IndexPool();
    if (index >= 1 && size_t(index) < used.size())
        used[size_t(index)] = false;
    // Trims free entries at the end. With 0 to 3 in use, returning 2 leaves a hole; returning 3
    // afterwards drops both and the size becomes 2. Index 0 is not freed above, so the loop stops
    // there.
    while (!used.empty() && !used.back())
        used.pop_back();
}

LODGroupManagerProvider s_Provider = nullptr;

// The animated cross-fade step; false when it declines.
bool AnimatedStep(uint32_t marker, uint32_t m, uint8_t& c, float& v, float s)
{
    // c is the camera's current mask, m the bit of the level now wanted, v the weight of the finer
    // of two blended levels. Without a positive step, or when the change is not between
    // neighbouring levels, the caller snaps to m.
    if (s <= 0.0f)
        return false;
    // Moving to a coarser level: v falls from 1 to 0. From level 0 to 1 with s = 0.25, the mask
    // becomes 3 with v = 1, then v goes 0.75, 0.5, 0.25, and at 0 the mask is 2. Level 0 does not
    // get this marker, as its m >> 1 would match the empty mask of a new camera.
    if (marker == kMarkerAnimatedLater)
    {
        if (c == (m >> 1))
        {
            c = uint8_t(m | (m >> 1));
            v = 1.0f;
            return true;
        }
        if (c == (m | (m >> 1)))
        {
            v -= s;
            if (v <= 0.0f)
            {
                c = uint8_t(m);
                v = 0.0f;
            }
            return true;
        }
    }
    // Moving to a finer level: the same pair of bits, but v climbs from 0 to 1 before the coarser
    // bit is dropped.
    if (c == uint8_t(2 * m))
    {
        c = uint8_t(m | (2 * m));
        v = 0.0f;
        return true;
    }
    if (c == uint8_t(m | (2 * m)))
    {
        v += s;
        if (v >= 1.0f)
        {
            c = uint8_t(m);
            v = 0.0f;
        }
        return true;
    }
    return false;
}

void ChooseMaskAndFade(const LODGroupData& g, float r, int L, uint32_t m0, float s, uint8_t& mask, float& fade)
{
    if (g.forceLODMask != 0)
    {
        mask = uint8_t(g.forceLODMask);
        fade = 0.0f;
        return;
    }
    const int n = g.lodCount;
    // A group with no level at or after L is treated like one beyond its last distance.
    if (L >= n || r > g.maxDistance)
    {
        if (n == 0 || !IsAnimatedMarker(g.fadeParams[n - 1]))
        {
            mask = 0;
            fade = 0.0f;
            return;
        }
        // Animated groups use the bit after the last level as the culled state, so that coming
        // back can fade in. With three levels, fading out takes the mask from 4 through 12 to 8;
        // AnimatedStep later finds 8 as 2 * m and reverses it.
        const uint32_t m = 1u << n;
        const uint8_t both = uint8_t(m | (m >> 1));
        if (s > 0.0f && mask == uint8_t(m >> 1))
        {
            mask = both;
            fade = 1.0f;
        }
        else if (s > 0.0f && mask == both)
        {
            fade -= s;
            if (fade <= 0.0f)
            {
                mask = uint8_t(m);
                fade = 0.0f;
            }
        }
        else
        {
            mask = uint8_t(m);
            fade = 0.0f;
        }
        return;
    }
    uint32_t m = m0;
    for (int i = L; i < n; ++i, m <<= 1)
    {
        const float d = g.distances[i];
        if (r >= d)
            continue;
        const float q = g.fadeParams[i];
        const uint32_t qb = Bits(q);
        if (qb == kMarkerPercentage)
        {
            // Level 0 starts at worldSize, the distance for a relative height of 1. With worldSize
            // 2 and a first distance of 4, r = 3 gives (3 - 2) / (4 - 2) = 0.5. Nearer than
            // worldSize the value is negative, which GetLODFade turns into 0.
            const float start = i == 0 ? g.worldSize : g.distances[i - 1];
            mask = uint8_t(m);
            fade = (r - start) / (d - start);
        }
        else if (qb == kMarkerAnimatedFirst || qb == kMarkerAnimatedLater)
        {
            if (!AnimatedStep(qb, m, mask, fade, s))
            {
                mask = uint8_t(m);
                fade = 0.0f;
            }
        }
        else if (q > 0.0f && q > d - r)
        {
            // Inside the last q units before d both levels are drawn. With d = 8, q = 3 and r =
            // 6.5 the finer level's weight is 1.5 / 3 = 0.5.
            mask = uint8_t(m | (2 * m));
            fade = (d - r) / q;
        }
        else
        {
            mask = uint8_t(m);
            fade = 0.0f;
        }
        return;
    }
    // Reached when r equals the largest distance: the test above is strict, yet no level's range
    // contains r.
    mask = 0;
    fade = 0.0f;
}
} // namespace

// A renderer may be listed in several levels: one in levels 0 and 2 gets mask 5, and an unlisted
// one gets 0.
void GetRendererLODInfo(const LODGroupOwner& owner, int32_t rendererInstanceID, int32_t& groupIndex, uint32_t& mask)
{
    groupIndex = owner.groupIndex;
    mask = 0;
    for (size_t i = 0; i < owner.lods.size() && i < 8; ++i)
        for (int32_t id : owner.lods[i].renderers)
            if (id == rendererInstanceID)
                mask |= 1u << i;
}

void RemoveRendererFromLODGroup(LODGroupOwner& owner, int32_t rendererInstanceID)
{
    for (LODLevel& level : owner.lods)
        for (size_t i = 0; i < level.renderers.size();)
            if (level.renderers[i] == rendererInstanceID)
            {
                // The last entry fills the gap, so i stays put to check it as well; the order of
                // the list is not kept.
                level.renderers[i] = level.renderers.back();
                level.renderers.pop_back();
            }
            else
                ++i;
}

LODGroupManager::LODGroupManager(bool global) : m_ManagerIndex(global ? 0 : TakeIndex()), m_Groups(kMemRenderer)
{
    m_Groups.push_back(LODGroupData());
}

LODGroupManager::~LODGroupManager()
{
    for (CameraLODState* state : m_Cameras)
        delete state;
    ReturnIndex(m_ManagerIndex);
}

int32_t LODGroupManager::AddGroup(const LODGroupOwner& owner, const Vector3f& referencePoint, float worldSize)
{
    const int32_t index = int32_t(m_Groups.size());
    m_Groups.push_back(LODGroupData());
    UpdateGroup(index, owner, referencePoint, worldSize);
    for (CameraLODState* state : m_Cameras)
    {
        // Keeps the camera arrays as long as m_Groups, because ComputeForCamera indexes them by
        // group. This may reallocate them, which ends the use of pointers it handed out earlier.
        state->masks.push_back(0);
        state->fades.push_back(0.0f);
    }
    m_Groups[index].forceLODMask = 0;
    return index;
}

void LODGroupManager::UpdateGroup(int32_t group, const LODGroupOwner& owner, const Vector3f& referencePoint, float worldSize)
{
    LODGroupData& g = m_Groups[group];
    g.worldReferencePoint = referencePoint;
    g.worldSize = worldSize;
    // Stores a pointer, so the owner must outlive the group or be replaced by another update.
    g.owner = &owner;
    const int n = int(std::min<size_t>(owner.lods.size(), kMaxLODLevels));
    g.lodCount = n;
    g.maxDistance = 0.0f;

    int p = 0;
    if (owner.fadeMode == kLODFadePercentage)
    {
        // p is the first level that cross-fades; those before it use the percentage marker. Four
        // levels ending in a single billboard give p = 2, so the step into the billboard is
        // blended too. In the other fade modes p stays 0.
        p = n - 1;
        if (n > 0 && owner.lods[n - 1].renderers.size() == 1)
        {
            Object* last = Object::FindOrLoadByInstanceID(owner.lods[n - 1].renderers[0]);
            if (last && last->IsDerivedFrom(kBillboardRendererClassID))
                p = std::max(n - 2, 0);
        }
        p = std::max(p, 0);
    }
    bool animate = owner.animateCrossFading;
    // The culled state needs bit n in an eight-bit mask, so animation works with at most seven
    // levels.
    if (animate && n == kMaxLODLevels)
    {
        ReportLogMessage(FormatLogString("Animated Cross-fading is disabled for LODGroups with %d LODs.", n).c_str(), 0,
                         __FILE__, __LINE__, kLogModeScriptingWarning, owner.instanceID);
        animate = false;
    }
    for (int i = 0; i < kMaxLODLevels; ++i)
    {
        g.distances[i] = 0.0f;
        g.fadeParams[i] = 0.0f;
    }
    for (int i = 0; i < n; ++i)
    {
        const float height = owner.lods[i].screenRelativeHeight;
        // A positive size with height 0 gives infinity, so such a level is not culled by distance.
        const float d = worldSize / height;
        g.distances[i] = d;
        float param = 0.0f;
        if (std::fabs(worldSize) > 0.000001f)
        {
            if (i >= p && owner.fadeMode != kLODFadeNone)
            {
                if (animate)
                    param = FromBits(i == p ? kMarkerAnimatedFirst : kMarkerAnimatedLater);
                else if (owner.lods[i].fadeTransitionWidth > 0.00001f)
                {
                    // The transition width is a fraction of the height gap to the previous level.
                    // With worldSize 2, heights 0.5 and 0.25 and width 0.6, the fade starts at
                    // height 0.4, distance 5, and d is 8, so the parameter is 3.
                    const float hPrev = i == 0 ? 1.0f : owner.lods[i - 1].screenRelativeHeight;
                    param = d - worldSize / (height + owner.lods[i].fadeTransitionWidth * (hPrev - height));
                }
            }
            else if (i < p && owner.fadeMode == kLODFadePercentage)
                param = FromBits(kMarkerPercentage);
        }
        g.fadeParams[i] = param;
        g.maxDistance = std::max(g.maxDistance, d);
    }
}

void LODGroupManager::Resize(size_t count)
{
    // Entry 0 survives even a count of 0, which Clear relies on through its count of 1.
    m_Groups.resize_initialized(std::max<size_t>(count, 1), LODGroupData());
    for (CameraLODState* state : m_Cameras)
    {
        state->masks.resize_initialized(m_Groups.size(), 0);
        state->fades.resize_initialized(m_Groups.size(), 0.0f);
    }
}

void LODGroupManager::Clear() { Resize(1); }

LODGroupManager::CameraLODState* LODGroupManager::FindOrCreateState(const void* camera)
{
    for (CameraLODState* state : m_Cameras)
        if (state->camera == camera)
            return state;
    // The far-past time keeps a new camera from passing for one already updated at this moment.
    CameraLODState* state = new CameraLODState{camera, -1e30, dynamic_array<uint8_t>(kMemRenderer), dynamic_array<float>(kMemRenderer)};
    state->masks.resize_initialized(m_Groups.size(), 0);
    state->fades.resize_initialized(m_Groups.size(), 0.0f);
    m_Cameras.push_back(state);
    return state;
}

void LODGroupManager::ComputeForCamera(const LODCameraParameters& params, float deltaTime, double now,
                                       const uint8_t*& masks, const float*& fades, size_t& count)
{
    CameraLODState* state = FindOrCreateState(params.camera);
    masks = state->masks.data();
    fades = state->fades.data();
    count = state->masks.size();
    // A second call at the same time returns the stored results, so animated fades do not advance
    // twice.
    if (now - state->lastUpdate < 0.001)
        return;
    state->lastUpdate = now;

    // Scales distance to match worldSize / height. A 90 degree view gives s = 1, so with bias 1 a
    // group 10 away has r = 20 and a size of 5 fills 0.25 of the height. Bias 2 halves r and keeps
    // finer levels longer.
    const float s = params.orthographic ? params.orthographicSize : std::tan(params.fieldOfView * 0.5f * 3.1415927f / 180.0f);
    const float f = 2.0f * s / m_LODBias;
    const int L = std::max(m_MaximumLODLevel, 0);
    const uint32_t m0 = L >= 8 ? 128u : (1u << L);
    const float step = m_CrossFadeDuration > 0.0f ? deltaTime / m_CrossFadeDuration : 1.0f;
    for (size_t j = 1; j < m_Groups.size(); ++j)
    {
        const LODGroupData& g = m_Groups[j];
        const float r = params.orthographic ? f : f * Magnitude(params.position - g.worldReferencePoint);
        ChooseMaskAndFade(g, r, L, m0, step, state->masks[j], state->fades[j]);
    }
    state->fades[0] = 0.0f;
}

void LODGroupManager::RemoveCamera(const void* camera)
{
    for (size_t i = 0; i < m_Cameras.size(); ++i)
        if (m_Cameras[i]->camera == camera)
        {
            delete m_Cameras[i];
            m_Cameras[i] = m_Cameras.back();
            m_Cameras.pop_back();
            return;
        }
}

void LODGroupManager::RemoveStaleCameras(double now)
{
    for (size_t i = 0; i < m_Cameras.size();)
        if (now - m_Cameras[i]->lastUpdate > m_CrossFadeDuration)
        {
            delete m_Cameras[i];
            m_Cameras[i] = m_Cameras.back();
            m_Cameras.pop_back();
        }
        else
            ++i;
}

LODGroupManager& GetLODGroupManager()
{
    static LODGroupManager s_Global(true);
    return s_Global;
}

int32_t GetLODGroupManagerIndexCount()
{
    GetLODGroupManager();
    return int32_t(IndexPool().size());
}

void SetLODGroupManagerProvider(LODGroupManagerProvider provider) { s_Provider = provider; }

void GetLODGroupManagers(const void* camera, std::vector<LODGroupManager*>& managers, uint32_t flags)
{
    // Slots are manager indices, and those nobody fills stay null. The provider receives the list
    // already sized, with slot 0 set.
    managers.assign(size_t(GetLODGroupManagerIndexCount()), nullptr);
    managers[0] = &GetLODGroupManager();
    if ((flags & 1) == 0 && s_Provider)
        s_Provider(camera, managers);
}

// a holds the renderer's level bits, b the group's chosen mask. A negative result carries a
// percentage fade, a positive one a cross-fade, and 0 means no fade.
float GetLODFade(uint32_t a, uint32_t b, float v)
{
    if (a == 0)
        return 0.0f;
    const int bits = __builtin_popcount(b);
    if (bits == 1)
        return v < 0.0f ? 0.0f : -v;
    // A renderer present in both blended levels is drawn unfaded, or it would dissolve while
    // staying visible.
    if (bits >= 3 || (a & b) == b || bits == 0)
        return 0.0f;
    const int high = 31 - __builtin_clz(b);
    // The finer level takes v and the coarser the rest: with b = 6 and v = 0.25, a = 2 gives 0.25
    // and a = 4 gives 0.75. The clamp keeps the result off 0, 0.5 and 1.
    float g = v;
    if ((a & (1u << (high - 1))) == 0)
        g = 1.0f - v;
    return g <= 0.5f ? std::clamp(g, 0.0001f, 0.4999f) : std::clamp(g, 0.5001f, 0.9999f);
}
