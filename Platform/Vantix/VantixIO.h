// System.IO: MemoryStream, BinaryWriter and BinaryReader, in the managed library's byte format
// (little-endian values; strings as a 7-bit encoded byte count followed by UTF-8 bytes).
// Readers check every count against the bytes that remain before they allocate: malformed input
// raises EndOfStreamException, IOException or FormatException and never reads out of range.
#pragma once

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixString.h"

namespace System::IO
{
using Vantix::ArrayRef;
using Vantix::Ref;

enum class SeekOrigin : int32_t
{
    Begin = 0,
    Current = 1,
    End = 2,
};

// A stream over a managed byte array. Built with no buffer it grows as it is written; built
// over a caller's array it has that array's fixed size (and may be read-only).
struct MemoryStream : System::Object
{
    VANTIX_OBJECT(MemoryStream);
    VANTIX_FIELD(ArrayRef<uint8_t>, _buffer, kFieldPrivate);
    VANTIX_FIELD(int32_t, _position, kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, _length, kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, _capacity, kFieldPrivate) = 0;
    VANTIX_FIELD(bool, _expandable, kFieldPrivate) = true;
    VANTIX_FIELD(bool, _writable, kFieldPrivate) = true;
    VANTIX_FIELD(bool, _isOpen, kFieldPrivate) = true;

    MemoryStream() {}
    explicit MemoryStream(int32_t capacity);
    explicit MemoryStream(ArrayRef<uint8_t> buffer, bool writable = true);

    bool CanRead() const { return _isOpen; }
    bool CanSeek() const { return _isOpen; }
    bool CanWrite() const { return _isOpen && _writable; }
    int64_t Length() const;
    int64_t Position() const;
    void SetPosition(int64_t value);
    int32_t Capacity() const;
    void SetCapacity(int32_t value);
    int64_t Seek(int64_t offset, SeekOrigin origin);
    void SetLength(int64_t value);

    // Up to `count` bytes into buffer[offset...]; the number read (0 at the end).
    int32_t Read(ArrayRef<uint8_t> buffer, int32_t offset, int32_t count);
    int32_t ReadByte(); // -1 at the end
    void Write(ArrayRef<uint8_t> buffer, int32_t offset, int32_t count);
    void WriteByte(uint8_t value);
    // C++ callers: raw bytes in and out (the same checks as the managed forms).
    int32_t ReadRaw(void* dst, int32_t count);
    void WriteRaw(const void* src, int32_t count);
    int32_t Remaining() const { return _length > _position ? _length - _position : 0; }

    ArrayRef<uint8_t> ToArray() const;   // a copy of the bytes written
    ArrayRef<uint8_t> GetBuffer() const; // the buffer itself (may be longer than Length)
    void Flush() {}
    void Dispose() { _isOpen = false; }
    void Close() { Dispose(); }

private:
    void CheckOpen() const;
    void EnsureCapacity(int64_t value);
};

struct BinaryWriter : System::Object
{
    VANTIX_OBJECT(BinaryWriter);
    VANTIX_FIELD(Ref<MemoryStream>, _stream, kFieldPrivate);

    BinaryWriter() {}
    explicit BinaryWriter(Ref<MemoryStream> output); // ArgumentNullException for null

    Ref<MemoryStream> BaseStream() const { return _stream; }
    void Write(bool v);
    void Write(uint8_t v);
    void Write(int8_t v);
    void Write(int16_t v);
    void Write(uint16_t v);
    void Write(int32_t v);
    void Write(uint32_t v);
    void Write(int64_t v);
    void Write(uint64_t v);
    void Write(float v);
    void Write(double v);
    void Write(char16_t c); // UTF-8, as the managed writer encodes a char
    // Length-prefixed UTF-8 string; null raises ArgumentNullException.
    void Write(const String* s);
    void Write(const Vantix::StringRef& s) { Write(s.Get()); }
    void Write(ArrayRef<uint8_t> bytes);
    void Write(ArrayRef<uint8_t> bytes, int32_t index, int32_t count);
    // Low 7 bits per byte, low groups first, high bit set while more follow (negative values
    // take five bytes, as the value is written unsigned).
    void Write7BitEncodedInt(int32_t value);
    void Flush() {}
    void Dispose() {}
    void Close() {}

private:
    MemoryStream* Out() const;
};

struct BinaryReader : System::Object
{
    VANTIX_OBJECT(BinaryReader);
    VANTIX_FIELD(Ref<MemoryStream>, _stream, kFieldPrivate);

    BinaryReader() {}
    explicit BinaryReader(Ref<MemoryStream> input); // ArgumentNullException for null

    Ref<MemoryStream> BaseStream() const { return _stream; }
    bool ReadBoolean();
    uint8_t ReadByte();
    int8_t ReadSByte();
    int16_t ReadInt16();
    uint16_t ReadUInt16();
    int32_t ReadInt32();
    uint32_t ReadUInt32();
    int64_t ReadInt64();
    uint64_t ReadUInt64();
    float ReadSingle();
    double ReadDouble();
    char16_t ReadChar();
    Vantix::StringRef ReadString();
    // Up to `count` bytes (fewer at the end of the stream); negative raises.
    ArrayRef<uint8_t> ReadBytes(int32_t count);
    int32_t Read7BitEncodedInt();
    int32_t PeekChar(); // the next byte as a char, -1 at the end (ASCII; enough for format sniffing)
    void Dispose() {}
    void Close() {}

private:
    MemoryStream* In() const;
    void ReadExactly(void* dst, int32_t count);
};
} // namespace System::IO
