// The web transfer's response-header parser on untrusted header blocks: whatever it keeps,
// printed back as "Name: value" lines, parses to the same entries. The cloud REST client's
// response reader takes the same block (and the text as an error line): its code is never
// negative and its header names are upper case.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Runtime/Network/Cloud/RestClient.h"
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

    Cloud::WWWRestHeaderMap headers;
    const int32_t code = Cloud::WWWRestClient::ParseResponse(text, size > 0 && (data[0] & 1) ? text.substr(0, 8) : std::string(), headers);
    if (code < 0)
        abort();
    for (const auto& [name, value] : headers)
        for (char c : name)
            if (c >= 'a' && c <= 'z')
                abort();
    return 0;
}
