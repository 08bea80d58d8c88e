// MemoryStream, BinaryWriter, BinaryReader.
#include "Platform/Vantix/VantixIO.h"

#include <cstring>
#include <string>

#include "Platform/Vantix/VantixException.h"

namespace System::IO
{
using namespace Vantix;

namespace
{
// Managed streams address at most int32 bytes.
constexpr int64_t kMaxStreamLength = INT32_MAX;

void CheckBufferArgs(const ArrayRef<uint8_t>& buffer, int32_t offset, int32_t count)
{
    if (buffer.Get() == nullptr)
        ThrowArgumentNull("buffer");
    if (offset < 0)
        ThrowArgumentOutOfRange("offset", "Non-negative number required.");
    if (count < 0)
        ThrowArgumentOutOfRange("count", "Non-negative number required.");
    if (buffer.Get()->Length() - offset < count)
        Throw<System::ArgumentException>("Offset and length were out of bounds for the array or count is greater than the number of elements from index to the end of the source collection.");
}
[[noreturn]] void ThrowEndOfStream() { Throw<EndOfStreamException>("Unable to read beyond the end of the stream."); }
} // namespace

// ---- MemoryStream --------------------------------------------------------------------------------

MemoryStream::MemoryStream(int32_t capacity)
{
    if (capacity < 0)
        ThrowArgumentOutOfRange("capacity", "Capacity must be positive.");
    if (capacity > 0)
        _buffer = System::Array<uint8_t>::New(capacity);
    _capacity = capacity;
}

MemoryStream::MemoryStream(ArrayRef<uint8_t> buffer, bool writable)
{
    if (buffer.Get() == nullptr)
        ThrowArgumentNull("buffer");
    _buffer = buffer;
    _length = _capacity = buffer.Get()->Length();
    _expandable = false;
    _writable = writable;
}

void MemoryStream::CheckOpen() const
{
    if (!_isOpen)
        Throw<System::ObjectDisposedException>("Cannot access a closed Stream.");
}

int64_t MemoryStream::Length() const
{
    CheckOpen();
    return _length;
}

int64_t MemoryStream::Position() const
{
    CheckOpen();
    return _position;
}

void MemoryStream::SetPosition(int64_t value)
{
    CheckOpen();
    if (value < 0)
        ThrowArgumentOutOfRange("value", "Non-negative number required.");
    if (value > kMaxStreamLength)
        ThrowArgumentOutOfRange("value", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    _position = static_cast<int32_t>(value);
}

int32_t MemoryStream::Capacity() const
{
    CheckOpen();
    return _capacity;
}

void MemoryStream::SetCapacity(int32_t value)
{
    CheckOpen();
    if (value < _length)
        ThrowArgumentOutOfRange("value", "capacity was less than the current size.");
    if (!_expandable && value != _capacity)
        Throw<System::NotSupportedException>("Memory stream is not expandable.");
    if (!_expandable || value == _capacity)
        return;
    ArrayRef<uint8_t> b = value > 0 ? System::Array<uint8_t>::New(value) : ArrayRef<uint8_t>();
    if (_length > 0)
        std::memcpy(b.Get()->Data(), _buffer.Get()->Data(), static_cast<size_t>(_length));
    _buffer = b;
    _capacity = value;
}

void MemoryStream::EnsureCapacity(int64_t value)
{
    if (value > kMaxStreamLength)
        Throw<IOException>("Stream was too long.");
    if (value <= _capacity)
        return;
    int64_t n = value < 256 ? 256 : value;
    if (n < static_cast<int64_t>(_capacity) * 2)
        n = static_cast<int64_t>(_capacity) * 2;
    if (n > kMaxStreamLength)
        n = kMaxStreamLength;
    SetCapacity(static_cast<int32_t>(n));
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin)
{
    CheckOpen();
    int64_t base;
    switch (origin)
    {
        case SeekOrigin::Begin: base = 0; break;
        case SeekOrigin::Current: base = _position; break;
        case SeekOrigin::End: base = _length; break;
        default: Throw<System::ArgumentException>("Invalid seek origin.");
    }
    if (offset > kMaxStreamLength || offset < -kMaxStreamLength || base + offset > kMaxStreamLength)
        ThrowArgumentOutOfRange("offset", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    if (base + offset < 0)
        Throw<IOException>("An attempt was made to move the position before the beginning of the stream.");
    _position = static_cast<int32_t>(base + offset);
    return _position;
}

void MemoryStream::SetLength(int64_t value)
{
    CheckOpen();
    if (!_writable)
        Throw<System::NotSupportedException>("Stream does not support writing.");
    if (value < 0 || value > kMaxStreamLength)
        ThrowArgumentOutOfRange("value", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    if (value > _capacity)
    {
        if (!_expandable)
            Throw<System::NotSupportedException>("Memory stream is not expandable.");
        EnsureCapacity(value);
    }
    if (value > _length)
        std::memset(_buffer.Get()->Data() + _length, 0, static_cast<size_t>(value - _length));
    _length = static_cast<int32_t>(value);
    if (_position > _length)
        _position = _length;
}

int32_t MemoryStream::ReadRaw(void* dst, int32_t count)
{
    CheckOpen();
    int32_t n = Remaining();
    if (n > count)
        n = count;
    if (n <= 0)
        return 0;
    std::memcpy(dst, _buffer.Get()->Data() + _position, static_cast<size_t>(n));
    _position += n;
    return n;
}

int32_t MemoryStream::Read(ArrayRef<uint8_t> buffer, int32_t offset, int32_t count)
{
    CheckBufferArgs(buffer, offset, count);
    return ReadRaw(buffer.Get()->Data() + offset, count);
}

int32_t MemoryStream::ReadByte()
{
    uint8_t b;
    return ReadRaw(&b, 1) == 1 ? b : -1;
}

void MemoryStream::WriteRaw(const void* src, int32_t count)
{
    CheckOpen();
    if (!_writable)
        Throw<System::NotSupportedException>("Stream does not support writing.");
    if (count <= 0)
        return;
    const int64_t end = static_cast<int64_t>(_position) + count;
    if (end > _capacity)
    {
        if (!_expandable)
            Throw<System::NotSupportedException>("Memory stream is not expandable.");
        EnsureCapacity(end);
    }
    if (_position > _length) // written after a seek past the end: the gap reads as zeros
        std::memset(_buffer.Get()->Data() + _length, 0, static_cast<size_t>(_position - _length));
    std::memmove(_buffer.Get()->Data() + _position, src, static_cast<size_t>(count));
    _position = static_cast<int32_t>(end);
    if (_position > _length)
        _length = _position;
}

void MemoryStream::Write(ArrayRef<uint8_t> buffer, int32_t offset, int32_t count)
{
    CheckBufferArgs(buffer, offset, count);
    WriteRaw(buffer.Get()->Data() + offset, count);
}

void MemoryStream::WriteByte(uint8_t value) { WriteRaw(&value, 1); }

ArrayRef<uint8_t> MemoryStream::ToArray() const
{
    ArrayRef<uint8_t> a = System::Array<uint8_t>::New(_length);
    if (_length > 0)
        std::memcpy(a.Get()->Data(), _buffer.Get()->Data(), static_cast<size_t>(_length));
    return a;
}

ArrayRef<uint8_t> MemoryStream::GetBuffer() const
{
    return _buffer.Get() ? _buffer : System::Array<uint8_t>::New(0);
}

// ---- BinaryWriter --------------------------------------------------------------------------------

BinaryWriter::BinaryWriter(Ref<MemoryStream> output) : _stream(output)
{
    if (output.Get() == nullptr)
        ThrowArgumentNull("output");
    if (!output->CanWrite())
        Throw<System::ArgumentException>("Stream was not writable.");
}

MemoryStream* BinaryWriter::Out() const { return _stream.Checked(); }

void BinaryWriter::Write(bool v) { Write(static_cast<uint8_t>(v ? 1 : 0)); }
void BinaryWriter::Write(uint8_t v) { Out()->WriteRaw(&v, 1); }
void BinaryWriter::Write(int8_t v) { Out()->WriteRaw(&v, 1); }
void BinaryWriter::Write(int16_t v) { Out()->WriteRaw(&v, 2); }
void BinaryWriter::Write(uint16_t v) { Out()->WriteRaw(&v, 2); }
void BinaryWriter::Write(int32_t v) { Out()->WriteRaw(&v, 4); }
void BinaryWriter::Write(uint32_t v) { Out()->WriteRaw(&v, 4); }
void BinaryWriter::Write(int64_t v) { Out()->WriteRaw(&v, 8); }
void BinaryWriter::Write(uint64_t v) { Out()->WriteRaw(&v, 8); }
void BinaryWriter::Write(float v) { Out()->WriteRaw(&v, 4); }
void BinaryWriter::Write(double v) { Out()->WriteRaw(&v, 8); }
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the managed byte format is little-endian");

void BinaryWriter::Write(char16_t c)
{
    std::string utf8;
    Utf16ToUtf8(&c, 1, utf8);
    Out()->WriteRaw(utf8.data(), static_cast<int32_t>(utf8.size()));
}

void BinaryWriter::Write(const String* s)
{
    if (s == nullptr)
        ThrowArgumentNull("value");
    std::string utf8;
    Utf16ToUtf8(s->chars, static_cast<size_t>(s->length), utf8);
    if (utf8.size() > static_cast<size_t>(INT32_MAX))
        Throw<IOException>("Stream was too long.");
    Write7BitEncodedInt(static_cast<int32_t>(utf8.size()));
    Out()->WriteRaw(utf8.data(), static_cast<int32_t>(utf8.size()));
}

void BinaryWriter::Write(ArrayRef<uint8_t> bytes)
{
    if (bytes.Get() == nullptr)
        ThrowArgumentNull("buffer");
    Out()->Write(bytes, 0, bytes.Get()->Length());
}

void BinaryWriter::Write(ArrayRef<uint8_t> bytes, int32_t index, int32_t count) { Out()->Write(bytes, index, count); }

void BinaryWriter::Write7BitEncodedInt(int32_t value)
{
    uint8_t bytes[5];
    int n = 0;
    uint32_t v = static_cast<uint32_t>(value);
    while (v >= 0x80)
    {
        bytes[n++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    bytes[n++] = static_cast<uint8_t>(v);
    Out()->WriteRaw(bytes, n);
}

// ---- BinaryReader --------------------------------------------------------------------------------

BinaryReader::BinaryReader(Ref<MemoryStream> input) : _stream(input)
{
    if (input.Get() == nullptr)
        ThrowArgumentNull("input");
    if (!input->CanRead())
        Throw<System::ArgumentException>("Stream was not readable.");
}

MemoryStream* BinaryReader::In() const { return _stream.Checked(); }

void BinaryReader::ReadExactly(void* dst, int32_t count)
{
    MemoryStream* s = In();
    if (s->Remaining() < count)
    {
        s->SetPosition(s->Length()); // what a partial read consumes
        ThrowEndOfStream();
    }
    s->ReadRaw(dst, count);
}

bool BinaryReader::ReadBoolean() { return ReadByte() != 0; }
uint8_t BinaryReader::ReadByte()
{
    uint8_t v;
    ReadExactly(&v, 1);
    return v;
}
int8_t BinaryReader::ReadSByte() { return static_cast<int8_t>(ReadByte()); }
int16_t BinaryReader::ReadInt16()
{
    int16_t v;
    ReadExactly(&v, 2);
    return v;
}
uint16_t BinaryReader::ReadUInt16() { return static_cast<uint16_t>(ReadInt16()); }
int32_t BinaryReader::ReadInt32()
{
    int32_t v;
    ReadExactly(&v, 4);
    return v;
}
uint32_t BinaryReader::ReadUInt32() { return static_cast<uint32_t>(ReadInt32()); }
int64_t BinaryReader::ReadInt64()
{
    int64_t v;
    ReadExactly(&v, 8);
    return v;
}
uint64_t BinaryReader::ReadUInt64() { return static_cast<uint64_t>(ReadInt64()); }
float BinaryReader::ReadSingle()
{
    float v;
    ReadExactly(&v, 4);
    return v;
}
double BinaryReader::ReadDouble()
{
    double v;
    ReadExactly(&v, 8);
    return v;
}

char16_t BinaryReader::ReadChar()
{
    // One UTF-8 sequence; its length comes from the lead byte.
    uint8_t buf[4];
    buf[0] = ReadByte();
    int n = buf[0] < 0x80 ? 1 : (buf[0] & 0xE0) == 0xC0 ? 2 : (buf[0] & 0xF0) == 0xE0 ? 3 : (buf[0] & 0xF8) == 0xF0 ? 4 : 1;
    if (n > 1)
        ReadExactly(buf + 1, n - 1);
    std::u16string u;
    Utf8ToUtf16(reinterpret_cast<const char*>(buf), static_cast<size_t>(n), u);
    return u.empty() ? u'\uFFFD' : u[0]; // a supplementary character gives its high surrogate
}

int32_t BinaryReader::Read7BitEncodedInt()
{
    uint32_t result = 0;
    for (int shift = 0; shift < 28; shift += 7)
    {
        const uint8_t b = ReadByte();
        result |= static_cast<uint32_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return static_cast<int32_t>(result);
    }
    const uint8_t last = ReadByte(); // the fifth byte carries the top four bits only
    if (last > 0x0F)
        Throw<System::FormatException>("Too many bytes in what should have been a 7-bit encoded integer.");
    return static_cast<int32_t>(result | static_cast<uint32_t>(last) << 28);
}

StringRef BinaryReader::ReadString()
{
    const int32_t length = Read7BitEncodedInt();
    if (length < 0)
        ThrowFormat(ClassOf<IOException>(), "BinaryReader encountered an invalid string length of %d characters.", length);
    if (length == 0)
        return String::Empty();
    MemoryStream* s = In();
    if (s->Remaining() < length) // checked before anything is allocated
    {
        s->SetPosition(s->Length());
        ThrowEndOfStream();
    }
    std::string utf8(static_cast<size_t>(length), '\0');
    s->ReadRaw(utf8.data(), length);
    return String::FromUTF8(utf8.data(), utf8.size());
}

ArrayRef<uint8_t> BinaryReader::ReadBytes(int32_t count)
{
    if (count < 0)
        ThrowArgumentOutOfRange("count", "Non-negative number required.");
    MemoryStream* s = In();
    const int32_t n = s->Remaining() < count ? s->Remaining() : count;
    ArrayRef<uint8_t> a = System::Array<uint8_t>::New(n);
    s->ReadRaw(a.Get()->Data(), n);
    return a;
}

int32_t BinaryReader::PeekChar()
{
    MemoryStream* s = In();
    if (s->Remaining() == 0)
        return -1;
    return s->GetBuffer().Get()->Data()[s->Position()];
}
} // namespace System::IO

VANTIX_DEFINE(System::IO::MemoryStream, System::Object, "mscorlib.dll", "System.IO", "MemoryStream", Vantix::kTypePublic)
{
    b.Method<&VantixSelf::Length>("get_Length");
    b.Method<&VantixSelf::Position>("get_Position");
    b.Method<&VantixSelf::ToArray>("ToArray");
    b.Method<&VantixSelf::Dispose>("Dispose");
    // After Dispose: the interface's slot takes the method of that name registered before it.
    b.Implements<System::IDisposableTag>();
}
VANTIX_DEFINE(System::IO::BinaryWriter, System::Object, "mscorlib.dll", "System.IO", "BinaryWriter", Vantix::kTypePublic)
{
    b.Method<&VantixSelf::Dispose>("Dispose");
    b.Implements<System::IDisposableTag>();
}
VANTIX_DEFINE(System::IO::BinaryReader, System::Object, "mscorlib.dll", "System.IO", "BinaryReader", Vantix::kTypePublic)
{
    b.Method<&VantixSelf::Dispose>("Dispose");
    b.Implements<System::IDisposableTag>();
}
