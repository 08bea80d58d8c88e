/*
 * Builds the HTTP headers and body of a web form from four parallel lists: names, contents, file
 * names and types. AddBinaryData appends one entry to each list and sets containsFiles, and that
 * flag alone chooses the encoding in both get_headers and get_data. The two must therefore be read
 * from the same form state, or the announced type would not match the body.
 */
#include "Managed/ZavelEngine/Networking/WWWForms.h"

#include <string>
#include <vector>

#include "Managed/ZavelEngine/Networking/WWW.h"
#include "Platform/Vantix/VantixException.h"

namespace ZavelEngine
{
namespace
{
constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kMultipartType = "multipart/form-data; boundary=\"";
constexpr const char* kOctetStream = "application/octet-stream";

void Append(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void Append(std::vector<uint8_t>& out, const ByteArray& bytes)
{
    if (bytes.Get() != nullptr)
        out.insert(out.end(), bytes->Data(), bytes->Data() + bytes->Length());
}

std::string Utf8(const StringRef& s)
{
    return s.Get() != nullptr ? s->ToUTF8() : std::string();
}

// The form-encoding escape of WWW.PercentEscape over raw bytes.
std::string Escape(const std::string& bytes)
{
    return WWW::EscapeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
} // namespace

// Example: my file.txt stays as it is, since a space (0x20) is in the plain range, while a"b
// becomes =?utf-8?Q?a=22b?=.
std::string WWWForms::QuotedName(const std::string& utf8)
{
    bool plain = utf8.find("=?") == std::string::npos;
    for (unsigned char c : utf8)
        if (c < 0x20 || c > 0x7E || c == '"')
            plain = false;
    if (plain)
        return utf8;
    // Q-encoding: letters and digits as they are, a space as '_', every other byte as =XX.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "=?utf-8?Q?";
    for (unsigned char c : utf8)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '_';
        else
        {
            out += '=';
            // c is unsigned, so the shift gives an index from 0 to 15: byte 0xC3 gives 'C', then
            // '3'.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + "?=";
}

void WebForm::AddBinaryData(StringRef fieldName, ByteArray contents, StringRef fileName, StringRef mimeType)
{
    // Checked before the first Add, so a refused call leaves the four lists at equal length;
    // get_data indexes them together by one counter.
    if (contents.Get() == nullptr)
        Vantix::ThrowArgumentNull("contents");
    fieldNames->Add(fieldName);
    formData->Add(contents);
    fileNames->Add(fileName.Get() != nullptr ? fileName : Vantix::Str(("file.dat")));
    types->Add(mimeType.Get() != nullptr ? mimeType : Vantix::Str(kOctetStream));
    // Turns the whole form to multipart, including plain fields added earlier.
    containsFiles = true;
}

Vantix::Ref<System::Collections::Generic::Dictionary<StringRef, StringRef>> WebForm::get_headers()
{
    auto headers = Vantix::New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
    if (containsFiles)
    {
        // The same boundary bytes that get_data writes between parts; a receiver splits the body
        // by this value.
        const std::string text(reinterpret_cast<const char*>(boundary->Data()), static_cast<size_t>(boundary->Length()));
        headers->Set(Vantix::Str("Content-Type"), Vantix::Str((kMultipartType + text + "\"").c_str()));
    }
    else
        headers->Set(Vantix::Str("Content-Type"), Vantix::Str(kFormType));
    return headers;
}

ByteArray WebForm::get_data()
{
    Ref<WebForm> form(this);
    std::vector<uint8_t> out;
    out.reserve(1024);
    const int32_t n = form->formData->Count();
    if (containsFiles)
    {
        const ByteArray& b = form->boundary;
        const std::string boundary(reinterpret_cast<const char*>(b->Data()), static_cast<size_t>(b->Length()));
        for (int32_t i = 0; i < n; ++i)
        {
            // The leading line break ends the previous part's contents and belongs to the
            // delimiter, not to the data.
            Append(out, "\r\n--" + boundary + "\r\n");
            Append(out, "Content-Type: " + Utf8((*form->types)[i]) + "\r\n");
            Append(out, "Content-disposition: form-data; name=\"" + WWWForms::QuotedName(Utf8((*form->fieldNames)[i])) + "\"");
            // An entry with a null file name goes out without the filename attribute;
            // AddBinaryData never stores one, as it puts file.dat in its place.
            if (StringRef file = (*form->fileNames)[i]; file.Get() != nullptr)
                Append(out, "; filename=\"" + WWWForms::QuotedName(file->ToUTF8()) + "\"");
            Append(out, "\r\n\r\n");
            Append(out, (*form->formData)[i]);
        }
        Append(out, "\r\n--" + boundary + "--\r\n");
    }
    else
    {
        // Example: a = "1 2" and b = "x&y" give a=1+2&b=x%26y; escaping '&' and '=' inside names
        // and values keeps them from being taken as separators.
        for (int32_t i = 0; i < n; ++i)
        {
            if (i > 0)
                out.push_back('&');
            const ByteArray& data = (*form->formData)[i];
            Append(out, Escape(Utf8((*form->fieldNames)[i])) + "=");
            Append(out, Escape(std::string(reinterpret_cast<const char*>(data->Data()), static_cast<size_t>(data->Length()))));
        }
    }
    ByteArray body = System::Array<uint8_t>::New(static_cast<int32_t>(out.size()));
    std::copy(out.begin(), out.end(), body->Data());
    return body;
}
} // namespace ZavelEngine
