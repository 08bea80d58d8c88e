// Skeletons (flat node lists, parents first), poses of them, and the pose operations the rest of
// the runtime composes: local/global conversion, chains, id lookups and muscle conversion.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Animation/Korvath/KorvathMath.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/KorvathTransfer.h"

namespace korvath
{
using math::float4;
using math::xform;

struct Node
{
    static const char* GetTypeString() { return "Node"; }
    int32_t m_ParentId = -1;
    int32_t m_AxesId = -1;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ParentId, "m_ParentId");
        transfer.Transfer(m_AxesId, "m_AxesId");
    }
};

struct Limit
{
    static const char* GetTypeString() { return "Limit"; }
    float4 m_Min = float4(1, 1, 1, 1);
    float4 m_Max = float4(-1, -1, -1, -1);

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Min, "m_Min");
        transfer.Transfer(m_Max, "m_Max");
    }
};

struct Axes
{
    static const char* GetTypeString() { return "Axes"; }
    float4 m_PreQ = float4(0, 0, 0, 1);
    float4 m_PostQ = float4(0, 0, 0, 1);
    float4 m_Sgn = float4(1, 1, 1, 1);
    Limit m_Limit;
    float m_Length = 1.0f;
    uint32_t m_Type = 3;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PreQ, "m_PreQ");
        transfer.Transfer(m_PostQ, "m_PostQ");
        transfer.Transfer(m_Sgn, "m_Sgn");
        transfer.Transfer(m_Limit, "m_Limit");
        transfer.Transfer(m_Length, "m_Length");
        transfer.Transfer(m_Type, "m_Type");
    }
};

struct Skeleton
{
    static const char* GetTypeString() { return "Skeleton"; }
    uint32_t m_Count = 0;
    OffsetPtr<Node> m_Node;
    OffsetPtr<uint32_t> m_ID;
    uint32_t m_AxesCount = 0;
    OffsetPtr<Axes> m_AxesArray;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_Count, m_Node, "m_Node");
        // The id array shares the node count; a stream whose two counts differ is refused.
        uint32_t idCount = m_Count;
        const uint32_t nodeCount = m_Count;
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, idCount, m_ID, "m_ID");
        if (transfer.IsReading() && idCount != nodeCount)
        {
            ReportMismatchedIdCount(nodeCount, idCount);
            detail::MarkFailed(transfer);
            // Give the two arrays back: once reset, a refused read can no longer reach them.
            if (memory::Allocator* alloc = detail::TransferAllocator(transfer))
            {
                alloc->Destroy(m_Node.Get());
                alloc->Destroy(m_ID.Get());
            }
            m_Count = 0;
            m_Node.Reset();
            m_ID.Reset();
        }
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_AxesCount, m_AxesArray, "m_AxesArray");
    }
    static void ReportMismatchedIdCount(uint32_t nodes, uint32_t ids);
};

struct SkeletonPose
{
    static const char* GetTypeString() { return "SkeletonPose"; }
    uint32_t m_Count = 0;
    OffsetPtr<xform> m_X;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_Count, m_X, "m_X");
    }
};

struct alignas(16) float4x4
{
    float4 c[4] = {float4(1, 0, 0, 0), float4(0, 1, 0, 0), float4(0, 0, 1, 0), float4(0, 0, 0, 0)};
};

struct SkeletonMatrixPose
{
    uint32_t m_Count = 0;
    OffsetPtr<float4x4> m_X;
};

// True when the skeleton keeps its invariants: every parent index below its own (so no index out
// of range and no cycle), axes ids valid.
bool ValidateSkeleton(const Skeleton* skeleton);
// What breaks those invariants, in words, or empty when nothing does.
std::string FindSkeletonFault(const Skeleton* skeleton);
bool ValidateSkeletonPose(const SkeletonPose* pose);

Skeleton* CreateSkeleton(uint32_t nodeCount, uint32_t axesCount, memory::Allocator& alloc);
void DestroySkeleton(Skeleton* skeleton, memory::Allocator& alloc);
void CopySkeleton(const Skeleton* source, Skeleton* destination);
SkeletonPose* CreateSkeletonPose(const Skeleton* skeleton, memory::Allocator& alloc);
SkeletonPose* CreateSkeletonPose(uint32_t count, memory::Allocator& alloc);
void DestroySkeletonPose(SkeletonPose* pose, memory::Allocator& alloc);
SkeletonMatrixPose* CreateSkeletonMatrixPose(const Skeleton* skeleton, memory::Allocator& alloc);
void DestroySkeletonMatrixPose(SkeletonMatrixPose* pose, memory::Allocator& alloc);

int32_t SkeletonFindNode(const Skeleton* skeleton, uint32_t id);
void SkeletonBuildIndexArray(int32_t* out, const Skeleton* source, const Skeleton* destination);
void SkeletonBuildReverseIndexArray(int32_t* out, const int32_t* index, const Skeleton* source, const Skeleton* destination);

void SkeletonPoseCopy(const SkeletonPose* source, SkeletonPose* destination);
// destination[index[i]] = source[i]; entries of -1 or out of range are skipped.
void SkeletonPoseCopyMapped(const SkeletonPose* source, SkeletonPose* destination, uint32_t count, const int32_t* index);

float4x4 XFormToMatrix(const xform& x);
xform MatrixToXForm(const float4x4& m);
float4x4 MatrixMul(const float4x4& a, const float4x4& b);
// Affine inverse; a 3x3 part whose determinant is below 1e-6 in magnitude inverts to the identity.
float4x4 MatrixInverse(const float4x4& m);
void SkeletonPoseToMatrixPose(const SkeletonPose* pose, SkeletonMatrixPose* matrices);
// matrices[index[i]] = matrix of pose[i] for i below count; entries of -1 or out of range are skipped.
void SkeletonPoseToMatrixPoseMapped(const SkeletonPose* pose, SkeletonMatrixPose* matrices, uint32_t count, const int32_t* index);

void SkeletonPoseComputeGlobal(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global);
void SkeletonPoseComputeLocal(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local);
void SkeletonMatrixPoseComputeGlobal(const Skeleton* skeleton, const SkeletonMatrixPose* local, SkeletonMatrixPose* global);
// Chains run from node a up to the stop node b (or the root when b is not an ancestor); local and
// global may be the same pose.
void SkeletonMatrixPoseComputeGlobalChain(const Skeleton* skeleton, const SkeletonMatrixPose* local, SkeletonMatrixPose* global,
                                          int32_t a, int32_t b);
void SkeletonMatrixPoseComputeLocalChain(const Skeleton* skeleton, const SkeletonMatrixPose* global, SkeletonMatrixPose* local,
                                         int32_t a, int32_t b);
void SkeletonPoseComputeGlobalChain(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global, int32_t a, int32_t b);
void SkeletonPoseComputeLocalChain(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local, int32_t a, int32_t b);
void SkeletonPoseComputeGlobalQ(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global, int32_t a, int32_t b);
void SkeletonPoseComputeLocalQ(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local, int32_t a, int32_t b);

// Muscle conversion through one axes record.
float4 LimitProject(const float4& min, const float4& max, const float4& angle);
float4 LimitUnproject(const float4& min, const float4& max, const float4& value);
float4 RotationToMuscles(const Axes& axes, const float4& q);
float4 MusclesToRotation(const Axes& axes, const float4& m);
void SkeletonMusclesToRotation(const Skeleton* skeleton, SkeletonPose* pose, const float4& m, int32_t node);
float4 SkeletonRotationToMuscles(const Skeleton* skeleton, const SkeletonPose* pose, int32_t node);
}
