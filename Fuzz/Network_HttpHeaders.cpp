// The web transfer's response-header parser on untrusted header blocks: whatever it keeps,
// printed back as "Name: value" lines, parses to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Runtime/Network/Web/WebRequestHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at the first NUL
    HeaderHelper first;
    first.ParseBlock(text.c_str());
    HeaderHelper second;
    second.ParseBlock(first.ToText().c_str());
    if (second.Entries() != first.Entries())
        abort();
    return 0;
}
