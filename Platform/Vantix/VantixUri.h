// System.Uri as the managed code uses it: parsing absolute and relative references, resolving a
// reference against a base (RFC 3986, section 5), the relative reference from one URI to
// another, and percent escaping of data.
//
// An absolute path ("/home/user/file") is taken as a file URI, as the managed library does on
// this platform. Host names are kept as written apart from lower-casing ASCII (no IDN
// conversion). Malformed input raises UriFormatException.
#pragma once

#include "Platform/Vantix/VantixString.h"

namespace System
{
using Vantix::Ref;
using Vantix::StringRef;

enum class UriKind : int32_t
{
    RelativeOrAbsolute = 0,
    Absolute = 1,
    Relative = 2,
};

struct Uri : Object
{
    VANTIX_OBJECT(Uri);
    VANTIX_FIELD(StringRef, _original, kFieldPrivate);
    VANTIX_FIELD(StringRef, _scheme, kFieldPrivate);   // lower case; null for a relative reference
    VANTIX_FIELD(StringRef, _userInfo, kFieldPrivate); // without the "@"; null when absent
    VANTIX_FIELD(StringRef, _host, kFieldPrivate);     // lower case ASCII; empty for none
    VANTIX_FIELD(StringRef, _path, kFieldPrivate);     // escaped; "/" at least for a hierarchical URI with an authority
    VANTIX_FIELD(StringRef, _query, kFieldPrivate);    // with its "?"; empty when absent
    VANTIX_FIELD(StringRef, _fragment, kFieldPrivate); // with its "#"; empty when absent
    VANTIX_FIELD(int32_t, _port, kFieldPrivate) = -1;  // as written; -1 when none
    VANTIX_FIELD(bool, _isAbsolute, kFieldPrivate) = false;
    VANTIX_FIELD(bool, _hasAuthority, kFieldPrivate) = false;

    Uri() {}
    // new Uri(text): an absolute URI (a relative one raises UriFormatException).
    explicit Uri(const StringRef& uriString);
    Uri(const StringRef& uriString, UriKind kind);
    // new Uri(baseUri, relative): the reference resolved against an absolute base.
    Uri(const Ref<Uri>& baseUri, const StringRef& relativeUri);
    Uri(const Ref<Uri>& baseUri, const Ref<Uri>& relativeUri);
    // false (and null) where the constructor would raise UriFormatException.
    static bool TryCreate(const StringRef& uriString, UriKind kind, Ref<Uri>& result);

    bool IsAbsoluteUri() const { return _isAbsolute; }
    StringRef OriginalString() const { return _original; }
    // The members below are for absolute URIs; on a relative one they raise InvalidOperationException.
    StringRef Scheme() const;
    StringRef Host() const;
    int32_t Port() const; // the scheme's default port when none was written (-1 when it has none)
    bool IsDefaultPort() const;
    bool IsFile() const;
    StringRef Authority() const;
    StringRef AbsolutePath() const;
    StringRef PathAndQuery() const;
    StringRef Query() const;
    StringRef Fragment() const;
    StringRef AbsoluteUri() const; // the canonical, escaped form
    StringRef LocalPath() const;   // a file URI's path, unescaped
    // The canonical form with escapes that do not change the meaning decoded (relative: as written).
    StringRef ToString() const;
    // The relative reference that leads from this URI to `uri` (the other URI itself when the
    // scheme, host or port differ).
    Ref<Uri> MakeRelativeUri(const Ref<Uri>& uri) const;
    bool Equals(const Ref<Uri>& other) const;

    // Escapes everything but the unreserved characters (A-Z a-z 0-9 - _ . ~) as UTF-8 %XX.
    static StringRef EscapeDataString(const StringRef& stringToEscape);
    // Decodes %XX escapes; escapes that do not form valid UTF-8 stay as written.
    static StringRef UnescapeDataString(const StringRef& stringToUnescape);

private:
    void CheckAbsolute() const;
};
} // namespace System

namespace Vantix
{
using System::Uri;
using System::UriKind;
} // namespace Vantix
