// Definitions of the six virtual transfer entry points of a class, each running the class's one
// transfer body. Include only from .cpp files.
//
// The passes and the root steps of the type-tree and converting-read passes come from
// "Runtime/Serialization/TransferPasses.h".
#pragma once

#include "Runtime/Serialization/TransferPasses.h"
#define ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ClassName)                                                        \
    void ClassName::TransferWrite(StreamWriteTransfer& transfer) { Transfer(transfer); }                       \
    void ClassName::TransferRead(StreamReadTransfer& transfer) { Transfer(transfer); }                         \
    void ClassName::TransferRemapPPtrs(PPtrRemapTransfer& transfer) { Transfer(transfer); }                    \
    void ClassName::TransferTypeTree(TypeTreeTransfer& transfer) { TransferTypeTreeRoot(transfer, *this, ClassName::GetClassStringStatic()); } \
    void ClassName::TransferReadSwapped(SwappedStreamReadTransfer& transfer) { Transfer(transfer); }           \
    void ClassName::TransferSafeRead(SafeReadTransfer& transfer) { TransferSafeReadRoot(transfer, *this, ClassName::GetClassStringStatic()); }

// Classes that keep Object's empty entries (no root node, no fields).
#define ZAVEL_IMPLEMENT_EMPTY_TRANSFER_ENTRY_POINTS(ClassName)                                                  \
    void ClassName::TransferWrite(StreamWriteTransfer&) {}                                                     \
    void ClassName::TransferRead(StreamReadTransfer&) {}                                                       \
    void ClassName::TransferRemapPPtrs(PPtrRemapTransfer&) {}                                                  \
    void ClassName::TransferTypeTree(TypeTreeTransfer&) {}                                                     \
    void ClassName::TransferReadSwapped(SwappedStreamReadTransfer&) {}                                         \
    void ClassName::TransferSafeRead(SafeReadTransfer&) {}
