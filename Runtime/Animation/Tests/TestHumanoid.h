// A small humanoid built in code: no chest, neck or shoulders; one axes record per bone.
#pragma once

#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/Human.h"

namespace animtest
{
using namespace korvath;

// One row of the skeleton table. The parent is a row index, -1 for the root, and the position is
// an offset from that parent: the left foot ends up at height 1 - 0.45 - 0.45 = 0.1.
struct TestNode
{
    int32_t parent;
    int32_t bone; // human bone slot or -1
    float x, y, z;
};

inline const TestNode* TestHumanoidNodes(uint32_t& count)
{
    // Parents come before their children, and rows are referred to by number: 1 is the hips, 8 the
    // spine, 14 the right hand. Inserting a row shifts the parent numbers after it and also the
    // literal 14 in BuildTestAvatar.
    static const TestNode nodes[] = {
        {-1, -1, 0, 0, 0},            {0, kHips, 0, 1, 0},
        {1, kLeftUpperLeg, -0.1f, 0, 0}, {2, kLeftLowerLeg, 0, -0.45f, 0}, {3, kLeftFoot, 0, -0.45f, 0},
        {1, kRightUpperLeg, 0.1f, 0, 0}, {5, kRightLowerLeg, 0, -0.45f, 0}, {6, kRightFoot, 0, -0.45f, 0},
        {1, kSpine, 0, 0.1f, 0},
        {8, kLeftUpperArm, -0.2f, 0.4f, 0}, {9, kLeftLowerArm, -0.3f, 0, 0}, {10, kLeftHand, -0.25f, 0, 0},
        {8, kRightUpperArm, 0.2f, 0.4f, 0}, {12, kRightLowerArm, 0.3f, 0, 0}, {13, kRightHand, 0.25f, 0, 0},
        {8, kHead, 0, 0.6f, 0}};
    count = sizeof(nodes) / sizeof(nodes[0]);
    return nodes;
}

inline Human* BuildTestHuman(memory::Allocator& a)
{
    uint32_t n;
    const TestNode* nodes = TestHumanoidNodes(n);
    Human* h = a.Construct<Human>();
    // One axes record fewer than nodes, because the root has none: 16 nodes give 15 records.
    Skeleton* s = CreateSkeleton(n, n - 1, a);
    SkeletonPose* rest = CreateSkeletonPose(s, a);
    for (uint32_t i = 0; i < n; ++i)
    {
        s->m_Node[i].m_ParentId = nodes[i].parent;
        // Node i uses record i - 1, so the hips take 0 and the head, node 15, takes 14.
        s->m_Node[i].m_AxesId = i == 0 ? -1 : int32_t(i - 1);
        s->m_ID[i] = 1000 + i;
        rest->m_X[i].t = math::float4(nodes[i].x, nodes[i].y, nodes[i].z, 0);
        // Bones without a row, such as the neck, keep the -1 that a new Human starts with.
        if (nodes[i].bone >= 0)
            h->m_HumanBoneIndex[nodes[i].bone] = int32_t(i);
    }
    for (uint32_t k = 0; k < s->m_AxesCount; ++k)
    {
        Axes& ax = s->m_AxesArray[k];
        ax.m_Type = 1;
        // A new Axes record has its minimum above its maximum, so usable limits have to be written
        // for each one.
        ax.m_Limit.m_Min = math::float4(-1, -1, -1, 0);
        ax.m_Limit.m_Max = math::float4(1, 1, 1, 0);
        ax.m_Length = 0.1f;
    }
    h->m_Skeleton.Set(s);
    h->m_SkeletonPose.Set(rest);
    return h;
}

// Avatar skeleton: the human nodes plus one prop node under the right hand.
inline AvatarConstant* BuildTestAvatar(memory::Allocator& a, Human* h)
{
    const Skeleton* hs = h->m_Skeleton.Get();
    Skeleton* s = CreateSkeleton(hs->m_Count + 1, 0, a);
    SkeletonPose* pose = CreateSkeletonPose(s, a);
    // Nodes are copied in the same order, so a human node has the same index in both skeletons.
    // The prop is appended last, at index 16, to keep that true.
    for (uint32_t i = 0; i < hs->m_Count; ++i)
    {
        s->m_Node[i].m_ParentId = hs->m_Node[i].m_ParentId;
        s->m_ID[i] = hs->m_ID[i];
        pose->m_X[i] = h->m_SkeletonPose->m_X[i];
    }
    s->m_Node[hs->m_Count].m_ParentId = 14;
    // Human ids run from 1000 to 1015, so this one cannot collide with them.
    s->m_ID[hs->m_Count] = 5000;
    return CreateAvatarConstant(s, pose, pose, h, nullptr, -1, math::xform(), a);
}
}
