// Transfer option word and field meta flags shared by every transfer pass.
#pragma once

#include <cstdint>

// Bits of the 32-bit option word every pass carries; class bodies may test them.
enum TransferInstructionFlags : int32_t
{
    kNoTransferInstructionFlags = 0,
    // References are (file id, path id) of a serialized file, converted to and from instance ids.
    kReadWriteFromSerializedFile = 0x1,
    // Type-tree pass: fields flagged kIgnoreInMetaFiles get no running index.
    kIgnoreDebugPropertiesForIndex = 0x20,
    kSerializedFileOptions = 0x100,
    // Data is big-endian: the converting reader and the converters swap every value.
    kSwapEndianess = 0x200,
    kBuildTypeTreeForComparison = 0x2000,
    // Object cloning: a component's owner reference is skipped.
    kIsCloningObject = 0x4000,
    kLoadingThreadReferences = 0x800000,
    kIsBuiltinResourcesFile = 0x1000000,
    kCloneReadPass = 0x10000000,
};

// Bits of the 32-bit meta-flag word of every field step.
enum TransferMetaFlags : uint32_t
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 0x1,
    kStrongPPtrMask = 0x40,
    kTransferUsingFlowMappingStyle = 0x800,
    kIgnoreInMetaFiles = 0x1000,
    kAlignBytesFlag = 0x4000,
    kAnyChildUsesAlignBytesFlag = 0x8000,
    kDontAnimate = 0x10000,
    kIgnoreWithInspectorUndo = 0x200000,
};

// Stream form of a persistent reference: file id then path id, no padding.
struct PPtrIDs
{
    int32_t fileID = 0;
    int64_t pathID = 0;
};

// The body of every reference type: the pass turns the instance id into (file id, path id) when
// writing, remaps it in the remap pass, and turns the ids back into an instance id when reading.
template<class TransferFunction>
void TransferReferenceIDs(TransferFunction& transfer, int32_t& instanceID)
{
    PPtrIDs ids;
    transfer.BeginPPtr(instanceID, ids);
    transfer.Transfer(ids.fileID, "m_FileID", kHideInEditorMask);
    transfer.Transfer(ids.pathID, "m_PathID", kHideInEditorMask);
    transfer.EndPPtr(instanceID, ids);
}
