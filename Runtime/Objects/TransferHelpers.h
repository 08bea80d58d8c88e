// Small steps shared by the transfer bodies of the object model.
#pragma once

#include <string>

#include "Runtime/Objects/SharedConstString.h"

// Strings travel through the visitors as std::string; a name read from a stream is stored with
// label String. The body aligns after it.
template<class TransferFunction>
void TransferSharedString(TransferFunction& transfer, SharedConstString& value, const char* name, int metaFlags)
{
    std::string text;
    if (!transfer.IsReading())
        text.assign(value.c_str(), value.length());
    transfer.Transfer(text, name, metaFlags);
    if (transfer.IsReading() && !value.Equals(text.data(), text.size()))
        value.Assign(text.data(), text.size(), kMemString);
}
