// A web form's headers and body as WWW sends them: form encoding for plain fields, multipart
// form data once a file is added. A field or file name that is not plain printable ASCII, holds
// an encoded-word opening, a quote or a line break is sent as a Q-encoded word, so no name can
// close its quotes or start a header of its own.
#pragma once

#include "Managed/ZavelEngine/Diagnostics/WebForms.h"

namespace ZavelEngine
{
struct WWWForms
{
    // A file part: bytes, the file name and its content type ("application/octet-stream" when
    // null). ArgumentNullException for null bytes.
    static void AddBinaryData(Ref<WebForm> form, StringRef fieldName, ByteArray contents, StringRef fileName, StringRef mimeType);
    static bool ContainsFiles(Ref<WebForm> form);
    // {"Content-Type": ...}
    static Vantix::Ref<System::Collections::Generic::Dictionary<StringRef, StringRef>> Headers(Ref<WebForm> form);
    static ByteArray Body(Ref<WebForm> form);
    // The name as it goes between quotes: itself when plain, else "=?utf-8?Q?...?=".
    static std::string QuotedName(const std::string& utf8);
};
} // namespace ZavelEngine
