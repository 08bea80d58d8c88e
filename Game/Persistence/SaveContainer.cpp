/*
 * Turns a payload's JSON text into an enciphered container and back. Encode wraps the payload with
 * its version and stamps, compresses that, appends a checksum, enciphers the result and puts a
 * plain header in front. Open undoes those layers down to the document text; Decode then parses
 * it, migrates an older payload and fills the result, while LooksWhole stops after Open and keeps
 * only the verdict. Both directions measure nesting on the text before parsing it. No state is
 * kept between calls.
 */
#include "Game/Persistence/SaveContainer.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Game/Persistence/Checksum.h"
#include "Game/Persistence/Gzip.h"

namespace Game
{
namespace
{
// Low byte first whatever the machine's own order, so kMagic 0x27EADB42 is stored as 42 DB EA 27.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    // The top byte is widened to unsigned before its shift; as a promoted int, 0x80 or more would
    // be shifted into the sign bit. The caller must have four bytes at `p`.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Note(std::string* message, const std::string& text)
{
    if (message)
        *message = text;
}

// Deciphers and checks a container; on 0 `text` holds the decompressed document.
// With `mismatch`, a checksum that does not match is noted there and the body is still
// decompressed, so a body that does not decompress reads as damaged rather than mismatched.
int32_t Open(const uint8_t* data, size_t size, const std::vector<uint8_t>& key, DecodedSave& out, std::string& text,
             bool* mismatch = nullptr)
{
    if (size < 8)
    {
        out.message = "container shorter than its header";
        return kSaveDecodeFailed;
    }
    // Magic and version are not enciphered, so a foreign file or an unknown version gets its own
    // code before the key is used at all.
    if (GetU32(data) != SaveContainer::kMagic)
    {
        out.message = "not a save container";
        return kSaveNotAContainer;
    }
    out.containerVersion = static_cast<int32_t>(GetU32(data + 4));
    if (out.containerVersion != 1 && out.containerVersion != 2)
    {
        out.message = "unsupported container version " + std::to_string(out.containerVersion);
        return kSaveUnsupportedContainer;
    }
    const std::vector<uint8_t> sealed(data + 8, data + size);
    auto body = Xxtea::Decrypt(sealed, key);
    if (!body)
    {
        out.message = "body does not decipher";
        return kSaveDecodeFailed;
    }
    out.checksummed = out.containerVersion == 2;
    if (out.checksummed)
    {
        if (body->size() < 4)
        {
            out.message = "body shorter than its checksum";
            return kSaveDecodeFailed;
        }
        // The checksum is the last four bytes of the deciphered body and covers those before it: a
        // body of 104 bytes is checked over its first 100.
        const size_t n = body->size() - 4;
        if (GetU32(body->data() + n) != Crc32::Compute(body->data(), n))
        {
            out.message = "checksum mismatch";
            if (mismatch == nullptr)
                return kSaveChecksumMismatch;
            *mismatch = true;
        }
        else
            body->resize(n);
    }
    // A version 2 body that was nothing but a matching checksum also ends up here, once its four
    // bytes are cut off.
    if (body->empty())
    {
        out.message = "empty body";
        return kSaveDecodeFailed;
    }
    try
    {
        const std::vector<uint8_t> plain = Gzip::Decompress(body->data(), body->size());
        text.assign(plain.begin(), plain.end());
    }
    catch (const CompressedDataError& e)
    {
        out.message = std::string("corrupt compressed data: ") + e.what();
        return kSaveDecodeFailed;
    }
    return kSaveOk;
}
} // namespace

int32_t SaveContainer::Encode(const std::string& payloadJson, int32_t dataVersion, int64_t firstStamp, int64_t secondStamp,
                              const std::vector<uint8_t>& key, std::vector<uint8_t>& out, std::string* message)
{
    std::string text;
    try
    {
        // Measured on the raw text, so a payload that is too deep is refused before a tree is
        // built from it.
        if (NestingDepth(payloadJson) > kMaxPayloadDepth)
        {
            Note(message, "payload nested more than " + std::to_string(kMaxPayloadDepth) + " deep");
            return kSaveSerializeFailed;
        }
        nlohmann::ordered_json doc = nlohmann::ordered_json::object();
        // Malformed text throws here, and the catch below turns that into kSaveSerializeFailed.
        // The ordered type keeps insertion order, so the payload is written first, then the
        // version and the stamps.
        doc[kPayloadKey] = nlohmann::ordered_json::parse(payloadJson);
        if (!doc[kPayloadKey].is_object())
        {
            Note(message, "payload is not a JSON object");
            return kSaveSerializeFailed;
        }
        doc[kVersionKey] = dataVersion;
        doc[kFirstStampKey] = firstStamp;
        doc[kSecondStampKey] = secondStamp;
        text = WriteCompact(doc); // compact, ASCII with \u escapes
    }
    catch (const std::exception& e)
    {
        Note(message, e.what());
        return kSaveSerializeFailed;
    }
    std::vector<uint8_t> body = Gzip::Compress(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The sum is computed before PutU32 appends to the same vector, so it covers the gzip bytes
    // alone. It has to go in before enciphering, because Open looks for it in the deciphered body.
    PutU32(body, Crc32::Compute(body.data(), body.size()));
    const std::vector<uint8_t> sealed = Xxtea::Encrypt(body, key);
    // Touched only after the steps that return a failure code, so on such a return the caller's
    // buffer is as it was.
    out.clear();
    out.reserve(8 + sealed.size());
    PutU32(out, kMagic);
    PutU32(out, static_cast<uint32_t>(kVersion));
    out.insert(out.end(), sealed.begin(), sealed.end());
    return kSaveOk;
}

int32_t SaveContainer::Migrate(const MigrationTable* table, int32_t current, nlohmann::ordered_json& payload, int32_t stored,
                               std::string& message)
{
    if (!table)
    {
        message = "no migration table for version " + std::to_string(stored) + " to " + std::to_string(current);
        return stored == current ? kSaveOk : kSaveNoMigrationStep;
    }
    std::set<int32_t> visited;
    // Each step names the version it leads to, so steps may skip: one from 1 to 3 needs no entry
    // for 2. The payload changes in place, and a failure part way leaves the earlier steps'
    // changes in it.
    for (int32_t v = stored; v != current;)
    {
        const auto step = table->find(v);
        if (step == table->end())
        {
            message = "no migration step from version " + std::to_string(v) + "; steps exist from:";
            for (const auto& [from, _] : *table)
                message += " " + std::to_string(from);
            return kSaveNoMigrationStep;
        }
        // With steps 1 to 2 and 2 to 1 and a target of 3, the third turn meets 1 again and stops;
        // without the set the loop would never end.
        if (!visited.insert(v).second)
        {
            message = "migration steps form a cycle at version " + std::to_string(v);
            return kSaveMigrationCycle;
        }
        int32_t next = v;
        // Calling an empty function would throw, so one in the table counts as a failed step. A
        // step that succeeds without setting `next` leaves it at `v`, which the next turn reports
        // as a cycle.
        if (!step->second || !step->second(payload, next))
        {
            message = "migration step from version " + std::to_string(v) + " failed";
            return kSaveMigrationStepFailed;
        }
        v = next;
    }
    return kSaveOk;
}

int32_t SaveContainer::Decode(const uint8_t* data, size_t size, const std::vector<uint8_t>& key, int32_t currentVersion,
                              const MigrationTable* table, DecodedSave& out)
{
    out = DecodedSave{};
    std::string text;
    bool mismatch = false;
    if (const int32_t rc = Open(data, size, key, out, text, &mismatch); rc != kSaveOk)
        return rc;
    // The wrapping object is one level itself: a payload 512 deep makes a document 513 deep, which
    // still passes.
    if (NestingDepth(text) > kMaxPayloadDepth + 1)
    {
        out.message = "document nested more than " + std::to_string(kMaxPayloadDepth) + " deep in its payload";
        return kSaveDecodeFailed;
    }
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
    {
        out.message = "document is not a JSON object";
        return kSaveDecodeFailed;
    }
    // Reported only now, so a body that fails its checksum and also does not decompress or parse
    // has already returned kSaveDecodeFailed. Stored version, stamps and payload are not yet in
    // `out`, so a mismatched save hands none of them over.
    if (mismatch)
    {
        out.message = "checksum mismatch";
        return kSaveChecksumMismatch;
    }
    const auto version = doc.find(kVersionKey);
    // The library keeps signed and unsigned integers apart, so each is range-checked in its own
    // type before narrowing: 2147483648 is refused here rather than wrapping to a negative
    // version.
    if (version == doc.end() || !version->is_number_integer() ||
        (version->is_number_unsigned() && version->get<uint64_t>() > INT32_MAX) ||
        (!version->is_number_unsigned() && (version->get<int64_t>() < INT32_MIN || version->get<int64_t>() > INT32_MAX)))
    {
        out.message = "data version missing or not an integer";
        return kSaveVersionMissing;
    }
    // Stays the version found in the file, even when the payload is migrated below.
    out.storedVersion = version->get<int32_t>();
    if (out.storedVersion > currentVersion)
    {
        out.message = "stored data version " + std::to_string(out.storedVersion) + " is newer than " + std::to_string(currentVersion);
        return kSaveVersionTooNew;
    }
    if (out.storedVersion < currentVersion)
    {
        const auto payload = doc.find(kPayloadKey);
        if (payload == doc.end() || !payload->is_object())
        {
            out.message = "migration needed but the payload is missing or not an object";
            return kSaveMigrationNoPayload;
        }
        if (const int32_t rc = Migrate(table, currentVersion, *payload, out.storedVersion, out.message); rc != kSaveOk)
            return rc;
        doc[kVersionKey] = currentVersion;
    }
    // A stamp that is missing, not an integer or above INT64_MAX reads as 0 and does not fail the
    // load.
    auto stamp = [&](const char* name) -> int64_t {
        const auto it = doc.find(name);
        return it != doc.end() && it->is_number_integer() && !(it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX)
                   ? it->get<int64_t>()
                   : 0;
    };
    out.firstStamp = stamp(kFirstStampKey);
    out.secondStamp = stamp(kSecondStampKey);
    const auto payload = doc.find(kPayloadKey);
    if (payload == doc.end())
    {
        out.message = "no payload";
        return kSaveNoPayload;
    }
    out.payload = WriteCompact(*payload);
    if (!out.checksummed)
        out.message = "version 1 container: read without a checksum";
    return kSaveOk;
}

std::string SaveContainer::WriteCompact(const nlohmann::ordered_json& value)
{
    // Containers are walked with a stack of their own; every leaf and key is written by the
    // library, so the text is the library's to the byte.
    struct Open
    {
        nlohmann::ordered_json::const_iterator at, end;
        bool object;
        bool started = false;
    };
    std::string out;
    std::vector<Open> stack;
    // Writes a leaf whole, but for a container only the opening bracket; its iterators go on the
    // stack and the loop below writes the rest.
    auto begin = [&](const nlohmann::ordered_json& v) {
        if (v.is_object() || v.is_array())
        {
            out += v.is_object() ? '{' : '[';
            stack.push_back({v.cbegin(), v.cend(), v.is_object(), false});
        }
        else
            out += v.dump(-1, ' ', true);
    };
    begin(value);
    while (!stack.empty())
    {
        Open& top = stack.back();
        if (top.at == top.end)
        {
            out += top.object ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (top.started)
            out += ',';
        top.started = true;
        // Stepped on before the child is opened, so that once the child's entry is popped the
        // parent resumes at its next element.
        const auto at = top.at++;
        if (top.object)
        {
            // Wrapping the key as a JSON string gives it the same quotes and escapes as a string
            // value.
            out += nlohmann::ordered_json(at.key()).dump(-1, ' ', true);
            out += ':';
        }
        begin(*at); // may grow the stack: `top` is not used after this
    }
    return out;
}

size_t SaveContainer::NestingDepth(const std::string& text)
{
    // For {"a":[1,"["]} this gives 2, as the quoted bracket is skipped. The text need not be valid
    // JSON: a stray closing bracket at depth 0 is ignored, so the unsigned count cannot wrap.
    size_t depth = 0, deepest = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quoted)
        {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        }
        else if (c == '"')
            quoted = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

// The JSON inside is not parsed, so true does not promise that Decode will succeed.
bool SaveContainer::LooksWhole(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key)
{
    DecodedSave scratch;
    std::string text;
    return Open(bytes.data(), bytes.size(), key, scratch, text) == kSaveOk;
}
} // namespace Game
