// Runs an engine object's own transfer entry points from the tests' byte helpers and writers.
#pragma once

#include <type_traits>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Serialization/TransferPasses.h"

// Lets helpers that expect a templated Transfer method drive an engine object through its own
// transfer functions. The exact transfer type picks the function at compile time, and a type
// outside the five listed compiles to a call that does nothing. The object is held by reference
// and must outlive this adapter.
struct ThroughEntryPoints
{
    Object& object;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        if constexpr (std::is_same_v<TransferFunction, StreamWriteTransfer>)
            object.TransferWrite(transfer);
        else if constexpr (std::is_same_v<TransferFunction, StreamReadTransfer>)
            object.TransferRead(transfer);
        else if constexpr (std::is_same_v<TransferFunction, SwappedStreamReadTransfer>)
            object.TransferReadSwapped(transfer);
        else if constexpr (std::is_same_v<TransferFunction, TypeTreeTransfer>)
            object.TransferTypeTree(transfer);
        else if constexpr (std::is_same_v<TransferFunction, PPtrRemapTransfer>)
            object.TransferRemapPPtrs(transfer);
    }
    const char* GetTypeString() const { return object.GetClassName(); }
};
