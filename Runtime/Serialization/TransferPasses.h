// The six transfer passes and the root steps of the two passes that open a root node. The
// object model instantiates every engine class's virtual entry points against these
// (Runtime/Objects/TransferEntryPoints.h). Include only from .cpp files.
#pragma once

#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

// Type-tree pass: the root node "Base" of the class's type, at the object's address.
template<class T>
void TransferTypeTreeRoot(TypeTreeTransfer& transfer, T& object, const char* className)
{
    transfer.BeginField("Base", className, &object, 0);
    object.Transfer(transfer);
    transfer.EndField();
}

// Converting read: the stored root is matched as "Base" (the root is always pushed, a name
// mismatch is reported by the reader) and the class's body reads its fields by name.
template<class T>
void TransferSafeReadRoot(SafeReadTransfer& transfer, T& object, const char* className)
{
    if (transfer.FindField("Base", className, nullptr, kSafeReadAcceptOtherType) == 0)
        return;
    object.Transfer(transfer);
    transfer.EndField();
}
