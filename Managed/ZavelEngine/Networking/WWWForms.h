// The web form's file parts, headers and body (members of WebForm) as WWW sends them: form
// encoding for plain fields, multipart form data once a file is added. A field or file name that is not plain printable ASCII, holds
// an encoded-word opening, a quote or a line break is sent as a Q-encoded word, so no name can
// close its quotes or start a header of its own.
#pragma once

#include <string>

#include "Managed/ZavelEngine/Diagnostics/WebForms.h"

namespace ZavelEngine
{
struct WWWForms
{
    // The name as it goes between quotes: itself when plain, else "=?utf-8?Q?...?=".
    static std::string QuotedName(const std::string& utf8);
};
} // namespace ZavelEngine
