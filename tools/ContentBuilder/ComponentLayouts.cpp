/*
 * Turns the builder's component forms into the byte images that ReadFromLayout feeds to a fresh
 * component's own read pass. Each function appends fields to a local LayoutBytes in stored order,
 * pads after runs of one-byte flags, and hands the buffer back. Order and width are the contract:
 * the builder refuses a component whose read pass errors or does not consume exactly these bytes.
 * Swapping two fields of equal size passes that check, yet loads each value into the other's
 * field.
 */
#include "tools/ContentBuilder/ComponentLayouts.h"

#include "tools/ContentBuilder/ContentSources.h"

namespace
{
struct LayoutBytes
{
    dynamic_array<uint8_t> bytes{kMemTempAlloc};
    // Callers spell out T because it sets the stored width, whatever type the source field has.
    // The value's memory is copied as it stands, so T must be trivially copyable.
    template<class T> void Put(T value)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes.push_back(p[i]);
    }
    // Counts from the start of the buffer and adds nothing when already aligned: a 12-byte
    // reference and one flag make 13 bytes, padded to 16.
    void Align4()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
};
} // namespace

dynamic_array<uint8_t> CameraLayout(const CameraSource& c, bool enabled)
{
    LayoutBytes b;
    b.Put<int32_t>(0); // m_GameObject: file id, path id
    b.Put<int64_t>(0);
    b.Put<uint8_t>(enabled ? 1 : 0); // m_Enabled
    b.Align4();
    b.Put<uint32_t>(c.clearFlags);
    for (float f : c.backgroundColor)
        b.Put<float>(f);
    for (float f : c.viewport)
        b.Put<float>(f);
    b.Put<float>(c.nearClipPlane);
    b.Put<float>(c.farClipPlane);
    b.Put<float>(c.fieldOfView);
    b.Put<uint8_t>(c.orthographic ? 1 : 0);
    b.Align4();
    b.Put<float>(c.orthographicSize);
    b.Put<float>(c.depth);
    b.Put<uint32_t>(c.cullingMask); // m_CullingMask.m_Bits
    b.Put<int32_t>(c.renderingPath);
    b.Put<int32_t>(0); // m_TargetTexture: none
    b.Put<int64_t>(0);
    b.Put<int32_t>(c.targetDisplay);
    b.Put<int32_t>(c.targetEye);
    b.Put<uint8_t>(c.hdr ? 1 : 0);
    b.Put<uint8_t>(c.occlusionCulling ? 1 : 0);
    b.Align4();
    b.Put<float>(c.stereoConvergence);
    b.Put<float>(c.stereoSeparation);
    // Padding here would add three bytes to the length the read pass must match.
    b.Put<uint8_t>(c.stereoMirrorMode ? 1 : 0); // last: no alignment after it
    // A member of a local is not moved implicitly; without std::move the buffer would be copied.
    return std::move(b.bytes);
}

dynamic_array<uint8_t> ColliderLayout(const ColliderSource& c, int shape, bool enabled)
{
    LayoutBytes b;
    b.Put<int32_t>(0); // m_GameObject
    b.Put<int64_t>(0);
    b.Put<int32_t>(0); // m_Material: none
    b.Put<int64_t>(0);
    // Unlike the Behaviour layouts, the enabled flag follows the material and trigger: the flags
    // sit at offsets 24 and 25, padded to 28.
    b.Put<uint8_t>(c.isTrigger ? 1 : 0);
    b.Put<uint8_t>(enabled ? 1 : 0);
    b.Align4();
    auto vector = [&b](const std::array<float, 3>& v) {
        for (float f : v)
            b.Put<float>(f);
    };
    // The shape's own fields start at offset 28, so a box ends at 52 bytes and a sphere at 44.
    switch (shape)
    {
    case 0:
        vector(c.size);
        vector(c.center);
        break;
    case 1:
        b.Put<float>(c.radius);
        vector(c.center);
        break;
    case 2:
        b.Put<float>(c.radius);
        b.Put<float>(c.height);
        b.Put<int32_t>(c.direction);
        vector(c.center);
        break;
    // The builder calls SetSharedMesh once the collider is attached, replacing this null
    // reference.
    default:
        b.Put<uint8_t>(c.convex ? 1 : 0);
        b.Align4();
        b.Put<int32_t>(0); // m_Mesh
        b.Put<int64_t>(0);
        break;
    }
    return std::move(b.bytes);
}

dynamic_array<uint8_t> RigidbodyLayout(const RigidbodySource& r)
{
    LayoutBytes b;
    b.Put<int32_t>(0); // m_GameObject
    b.Put<int64_t>(0);
    // No enabled flag here: mass directly follows the 12-byte reference.
    b.Put<float>(r.mass);
    b.Put<float>(r.drag);
    b.Put<float>(r.angularDrag);
    b.Put<uint8_t>(r.useGravity ? 1 : 0);
    b.Put<uint8_t>(r.isKinematic ? 1 : 0);
    b.Put<uint8_t>(uint8_t(r.interpolation));
    b.Align4();
    b.Put<int32_t>(r.constraints);
    b.Put<int32_t>(r.collisionDetection);
    return std::move(b.bytes);
}

dynamic_array<uint8_t> NavMeshAgentLayout(const NavMeshAgentSource& a, bool enabled)
{
    LayoutBytes b;
    b.Put<int32_t>(0); // m_GameObject
    b.Put<int64_t>(0);
    b.Put<uint8_t>(enabled ? 1 : 0); // m_Enabled
    b.Align4();
    b.Put<float>(a.radius);
    b.Put<float>(a.speed);
    b.Put<float>(a.acceleration);
    b.Put<int32_t>(a.avoidancePriority);
    b.Put<float>(a.angularSpeed);
    b.Put<float>(a.stoppingDistance);
    // Three flags at offsets 40 to 42 share one word, so height starts at 44.
    b.Put<uint8_t>(a.autoTraverseOffMeshLink ? 1 : 0);
    b.Put<uint8_t>(a.autoBraking ? 1 : 0);
    b.Put<uint8_t>(a.autoRepath ? 1 : 0);
    b.Align4();
    b.Put<float>(a.height);
    b.Put<float>(a.baseOffset);
    b.Put<uint32_t>(a.areaMask); // m_WalkableMask
    b.Put<int32_t>(a.obstacleAvoidanceType);
    return std::move(b.bytes);
}

dynamic_array<uint8_t> NavMeshObstacleLayout(const NavMeshObstacleSource& o, bool enabled)
{
    LayoutBytes b;
    b.Put<int32_t>(0); // m_GameObject
    b.Put<int64_t>(0);
    b.Put<uint8_t>(enabled ? 1 : 0); // m_Enabled
    b.Align4();
    // Shape also picks the extents below: 1 halves the size, any other value uses radius and
    // height. A capsule of radius 0.5 and height 2 stores 0.5, 1, 0.5.
    b.Put<int32_t>(o.shape);
    // Half sizes: a box's half edges; a capsule's radius, half height, radius.
    const float extents[3] = {o.shape == 1 ? o.size[0] * 0.5f : o.radius, o.shape == 1 ? o.size[1] * 0.5f : o.height * 0.5f,
                              o.shape == 1 ? o.size[2] * 0.5f : o.radius};
    for (float f : extents)
        b.Put<float>(f);
    b.Put<float>(o.moveThreshold);
    b.Put<uint8_t>(o.carve ? 1 : 0);
    b.Put<uint8_t>(o.carveOnlyStationary ? 1 : 0);
    b.Align4();
    for (float f : o.center)
        b.Put<float>(f);
    b.Put<float>(o.timeToStationary);
    return std::move(b.bytes);
}
