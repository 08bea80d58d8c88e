// Opening sounds: byte sources, the PCM, Vorbis and user decoders, WAV, Ogg and sound banks.
#include "Platform/AudioKit/AudioKitInternal.h"
#include "Platform/AudioKit/SoundBank.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace AudioKit
{

// ---------------------------------------------------------------------------------------------
// Byte sources

namespace
{

// A window of an open stdio file: offset 0 of the source is byte m_Offset of the file. The source
// owns the FILE and closes it on destruction, so the file stays open for as long as a decoder
// shares the source.
class StdioSource : public ByteSource
{
public:
    StdioSource(FILE* f, uint64_t offset, uint64_t size) : m_File(f), m_Offset(offset), m_Size(size) {}
    ~StdioSource() override { std::fclose(m_File); }
    uint64_t Size() const override { return m_Size; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override
    {
        if (offset >= m_Size)
            return 0;
        // The subtraction cannot wrap, because offsets at or past the end have already returned.
        // The clamp keeps a read from running into bytes that follow the window.
        count = size_t(std::min<uint64_t>(count, m_Size - offset));
        // Seeking on every read means no position is carried over between calls, so decoders that
        // share the source can each read from their own place.
        if (fseeko(m_File, off_t(m_Offset + offset), SEEK_SET) != 0)
            return 0;
        return std::fread(buffer, 1, count, m_File);
    }

private:
    FILE* m_File;
    uint64_t m_Offset, m_Size;
};

// The same kind of window over caller-supplied file callbacks. m_Cursor remembers where the handle
// stands, so consecutive reads skip the seek callback; UINT64_MAX stands for an unknown position
// and forces a seek.
class CallbackSource : public ByteSource
{
public:
    CallbackSource(const FileCallbacks& cb, void* handle, void* user, uint64_t offset, uint64_t size)
        : m_Callbacks(cb), m_Handle(handle), m_User(user), m_Offset(offset), m_Size(size) {}
    ~CallbackSource() override
    {
        // The close callback is optional: OpenFileSource requires just open, read and seek.
        if (m_Callbacks.close != nullptr)
            m_Callbacks.close(m_Handle, m_User);
    }
    uint64_t Size() const override { return m_Size; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override
    {
        if (offset >= m_Size)
            return 0;
        count = size_t(std::min<uint64_t>(count, m_Size - offset));
        const uint64_t where = m_Offset + offset;
        // The seek callback takes a 32-bit position, so a start beyond that range yields no bytes
        // instead of being truncated to a wrong place.
        if (where > 0xFFFFFFFFu)
            return 0;
        if (where != m_Cursor)
        {
            if (m_Callbacks.seek(m_Handle, unsigned(where), m_User) != FMOD_OK)
                return 0;
            m_Cursor = where;
        }
        unsigned got = 0;
        const FMOD_RESULT r = m_Callbacks.read(m_Handle, buffer, unsigned(count), &got, m_User);
        // End of file counts as a short read, and the bytes reported in got are still used. After
        // another error the handle's position is unknown, so the cursor is invalidated and the
        // next read seeks again.
        if (r != FMOD_OK && r != FMOD_ERR_FILE_EOF)
        {
            m_Cursor = UINT64_MAX;
            return 0;
        }
        // A callback that reports more than was asked for must not push the cursor or the caller
        // past the buffer.
        got = std::min<unsigned>(got, unsigned(count));
        m_Cursor = where + got;
        return got;
    }

private:
    FileCallbacks m_Callbacks;
    void* m_Handle;
    void* m_User;
    uint64_t m_Offset, m_Size;
    uint64_t m_Cursor = UINT64_MAX;
};

// Holds its own copy of the bytes, so the caller's buffer may go away once the constructor
// returns.
class MemorySource : public ByteSource
{
public:
    MemorySource(const uint8_t* data, size_t size) : m_Data(data, data + size) {}
    uint64_t Size() const override { return m_Data.size(); }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override
    {
        if (offset >= m_Data.size())
            return 0;
        count = size_t(std::min<uint64_t>(count, m_Data.size() - offset));
        std::memcpy(buffer, m_Data.data() + offset, count);
        return count;
    }

private:
    std::vector<uint8_t> m_Data;
};

// A window onto another source, which it keeps alive through the shared pointer. With an offset of
// 1000, reading at 20 reads the parent at 1020. The range is not compared with the parent's size
// here; a window that reaches past the parent's end gets a short read from the parent's own clamp.
class SubSource : public ByteSource
{
public:
    SubSource(std::shared_ptr<ByteSource> parent, uint64_t offset, uint64_t size)
        : m_Parent(std::move(parent)), m_Offset(offset), m_Size(size) {}
    uint64_t Size() const override { return m_Size; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override
    {
        if (offset >= m_Size)
            return 0;
        count = size_t(std::min<uint64_t>(count, m_Size - offset));
        return m_Parent->ReadAt(m_Offset + offset, buffer, count);
    }

private:
    std::shared_ptr<ByteSource> m_Parent;
    uint64_t m_Offset, m_Size;
};

} // namespace

// Opens a file through the callbacks if open, read and seek are all set, otherwise through stdio.
// A length of 0 means everything from offset to the end: offset 40 in a 100-byte file gives a
// 60-byte source. On failure, out is left untouched.
FMOD_RESULT OpenFileSource(const char* name, const FileCallbacks& cb, uint64_t offset, uint64_t length,
                           std::shared_ptr<ByteSource>& out)
{
    if (name == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    uint64_t fileSize = 0;
    if (cb.open != nullptr && cb.read != nullptr && cb.seek != nullptr)
    {
        unsigned size = 0;
        void* handle = nullptr;
        void* user = nullptr;
        const FMOD_RESULT r = cb.open(name, 0, &size, &handle, &user);
        if (r != FMOD_OK)
            return r;
        fileSize = size;
        // Once offset is known to lie within the file, comparing length with the remainder avoids
        // the wraparound that offset + length could suffer.
        if (offset > fileSize || (length != 0 && length > fileSize - offset))
        {
            // No source owns the handle yet, so it has to be closed here.
            if (cb.close != nullptr)
                cb.close(handle, user);
            return FMOD_ERR_FILE_BAD;
        }
        out = std::make_shared<CallbackSource>(cb, handle, user, offset, length != 0 ? length : fileSize - offset);
        return FMOD_OK;
    }
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        return FMOD_ERR_FILE_NOTFOUND;
    if (fseeko(f, 0, SEEK_END) != 0)
    {
        std::fclose(f);
        return FMOD_ERR_FILE_BAD;
    }
    fileSize = uint64_t(ftello(f));
    if (offset > fileSize || (length != 0 && length > fileSize - offset))
    {
        // As with the callbacks, the FILE has no owner until StdioSource is built.
        std::fclose(f);
        return FMOD_ERR_FILE_BAD;
    }
    out = std::make_shared<StdioSource>(f, offset, length != 0 ? length : fileSize - offset);
    return FMOD_OK;
}

std::shared_ptr<ByteSource> MakeMemorySource(const uint8_t* data, size_t size)
{
    return std::make_shared<MemorySource>(data, size);
}

std::shared_ptr<ByteSource> MakeSubSource(std::shared_ptr<ByteSource> parent, uint64_t offset, uint64_t size)
{
    return std::make_shared<SubSource>(std::move(parent), offset, size);
}

// ---------------------------------------------------------------------------------------------
// Decoders

namespace
{

// Returns 0 for a format that cannot be read as plain PCM; callers use that as their test for
// unsupported formats and must not divide by it.
int BytesPerSample(FMOD_SOUND_FORMAT f)
{
    switch (f)
    {
        case FMOD_SOUND_FORMAT_PCM8: return 1;
        case FMOD_SOUND_FORMAT_PCM16: return 2;
        case FMOD_SOUND_FORMAT_PCM24: return 3;
        case FMOD_SOUND_FORMAT_PCM32: return 4;
        case FMOD_SOUND_FORMAT_PCMFLOAT: return 4;
        default: return 0;
    }
}

// Converts interleaved samples to float, scaling integers by their full range, so a PCM16 value of
// 16384 becomes 0.5. The count is in samples over all channels, not in frames.
void ConvertToFloat(const uint8_t* in, float* out, size_t count, FMOD_SOUND_FORMAT f)
{
    for (size_t i = 0; i < count; ++i)
    {
        float v = 0;
        switch (f)
        {
            // Eight-bit samples are taken as signed; OpenWav converts the unsigned WAV form before
            // the data gets here.
            case FMOD_SOUND_FORMAT_PCM8: v = float(int8_t(in[i])) / 128.0f; break;
            case FMOD_SOUND_FORMAT_PCM16: v = float(int16_t(uint16_t(in[2 * i] | in[2 * i + 1] << 8))) / 32768.0f; break;
            case FMOD_SOUND_FORMAT_PCM24:
            {
                const uint8_t* s = in + 3 * i;
                // The three bytes go into the top of a 32-bit word and are shifted back down,
                // which extends the sign: bytes 00 00 C0 become 0xC0000000, then -4194304, then
                // -0.5.
                v = float(int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8) / 8388608.0f;
                break;
            }
            case FMOD_SOUND_FORMAT_PCM32:
            {
                int32_t x;
                std::memcpy(&x, in + 4 * i, 4);
                v = float(double(x) / 2147483648.0);
                break;
            }
            case FMOD_SOUND_FORMAT_PCMFLOAT:
                std::memcpy(&v, in + 4 * i, 4);
                // NaN and infinity become silence, so they cannot spread through later mixing.
                if (!std::isfinite(v))
                    v = 0;
                break;
            default: break;
        }
        out[i] = v;
    }
}

// Reads uncompressed frames of a fixed byte size, so a frame number converts directly to a byte
// offset and seeking just moves the cursor.
class PcmDecoder : public Decoder
{
public:
    PcmDecoder(std::shared_ptr<ByteSource> src, FMOD_SOUND_FORMAT format, int ch, uint64_t frames)
        : m_Source(std::move(src)), m_Format(format), m_Frames(frames)
    {
        channels = ch;
    }
    int Read(float* out, int frames) override
    {
        const int width = BytesPerSample(m_Format) * channels;
        // The inner minimum keeps the unsigned subtraction from wrapping if the cursor were ever
        // past the end.
        const uint64_t left = m_Frames - std::min(m_Frames, m_Cursor);
        frames = int(std::min<uint64_t>(uint64_t(frames), left));
        if (frames <= 0 || width <= 0)
            return 0;
        m_Bytes.resize(size_t(frames) * size_t(width));
        const size_t got = m_Source->ReadAt(m_Cursor * uint64_t(width), m_Bytes.data(), m_Bytes.size());
        // A short read may end inside a frame. Converting whole frames and advancing the cursor by
        // the same number keeps the channels aligned: for 16-bit stereo, 10 bytes give two frames
        // and the last 2 bytes are not consumed.
        const int whole = int(got / size_t(width));
        ConvertToFloat(m_Bytes.data(), out, size_t(whole) * size_t(channels), m_Format);
        m_Cursor += uint64_t(whole);
        return whole;
    }
    bool Seek(uint64_t frame) override
    {
        // The position just past the last frame is accepted; the next Read then returns 0.
        if (frame > m_Frames)
            return false;
        m_Cursor = frame;
        return true;
    }

private:
    std::shared_ptr<ByteSource> m_Source;
    FMOD_SOUND_FORMAT m_Format;
    uint64_t m_Frames;
    uint64_t m_Cursor = 0;
    std::vector<uint8_t> m_Bytes;
};

// Ogg Vorbis through libvorbisfile, reading from a byte source.
class VorbisDecoder : public Decoder
{
public:
    explicit VorbisDecoder(std::shared_ptr<ByteSource> src) : m_Source(std::move(src)) {}
    ~VorbisDecoder() override
    {
        // Open can fail its later checks after the library has already opened the stream. m_Open
        // is set by then, so the library's memory is still released here.
        if (m_Open)
            ov_clear(&m_File);
    }
    // Has to succeed before Read or Seek is used. The library keeps this as its data source
    // pointer, so the decoder must stay at the same address while the stream is open; SetupCodec
    // holds it in a unique_ptr.
    bool Open(int& rate, uint64_t& frames)
    {
        ov_callbacks cb;
        cb.read_func = [](void* ptr, size_t size, size_t n, void* user) -> size_t {
            auto* self = static_cast<VorbisDecoder*>(user);
            if (size == 0)
                return 0;
            // The position belongs to the decoder, not to the source, so several decoders can work
            // over the same bytes.
            const size_t got = self->m_Source->ReadAt(self->m_Cursor, ptr, size * n);
            self->m_Cursor += got;
            return got / size;
        };
        cb.seek_func = [](void* user, ogg_int64_t offset, int whence) -> int {
            auto* self = static_cast<VorbisDecoder*>(user);
            int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(self->m_Cursor) : int64_t(self->m_Source->Size());
            const int64_t to = base + offset;
            // Seeking to exactly the end is allowed, since the library does that to find the
            // stream's length.
            if (to < 0 || uint64_t(to) > self->m_Source->Size())
                return -1;
            self->m_Cursor = uint64_t(to);
            return 0;
        };
        // The source is released through its shared pointer, so ov_clear must not close anything.
        cb.close_func = nullptr;
        cb.tell_func = [](void* user) -> long { return long(static_cast<VorbisDecoder*>(user)->m_Cursor); };
        if (ov_open_callbacks(this, &m_File, nullptr, 0, cb) != 0)
            return false;
        m_Open = true;
        vorbis_info* info = ov_info(&m_File, -1);
        if (info == nullptr || info->channels < 1 || info->channels > kSoundBankMaxChannels || info->rate < 1 || info->rate > long(kSoundBankMaxFrequency))
            return false;
        channels = info->channels;
        rate = int(info->rate);
        // The total is negative when the length cannot be determined. Such a stream is refused,
        // because the sound's length comes from this value.
        const ogg_int64_t total = ov_pcm_total(&m_File, -1);
        if (total < 0)
            return false;
        frames = uint64_t(total);
        return true;
    }
    int Read(float* out, int frames) override
    {
        int done = 0;
        // The library hands out at most one decoded block per call, often less than requested, so
        // reading repeats until the buffer is full or the stream ends or fails.
        while (done < frames)
        {
            float** pcm = nullptr;
            int section = 0;
            const long got = ov_read_float(&m_File, &pcm, frames - done, &section);
            // A hole reports a gap in the data, after which decoding can continue, so the read is
            // simply retried.
            if (got == OV_HOLE)
                continue;
            if (got <= 0)
                break;
            // A chained stream may change its layout; the first section's channels stand.
            const int ch = std::min(channels, ov_info(&m_File, section) != nullptr ? ov_info(&m_File, section)->channels : channels);
            // The library delivers one array per channel, while the output is interleaved. In a
            // stereo sound, a mono section fills the left channel and leaves the right one silent.
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < channels; ++c)
                    out[(done + i) * channels + c] = c < ch ? pcm[c][i] : 0.0f;
            done += int(got);
        }
        return done;
    }
    bool Seek(uint64_t frame) override { return ov_pcm_seek(&m_File, ogg_int64_t(frame)) == 0; }

private:
    std::shared_ptr<ByteSource> m_Source;
    uint64_t m_Cursor = 0;
    OggVorbis_File m_File{};
    bool m_Open = false;
};

// Samples the owner's read callback produces.
class UserDecoder : public Decoder
{
public:
    // Keeps a plain pointer to the sound, so the sound must outlive the decoder.
    UserDecoder(Sound::Impl* sound, FMOD_SOUND_FORMAT format) : m_Sound(sound), m_Format(format) { channels = sound->channels; }
    int Read(float* out, int frames) override
    {
        const int width = BytesPerSample(m_Format) * channels;
        if (width <= 0 || m_Sound->pcmRead == nullptr)
            return 0;
        // UINT64_MAX marks an endless sound, which is not clamped; otherwise reading stops at the
        // sound's length.
        if (m_Sound->lengthFrames != UINT64_MAX)
            frames = int(std::min<uint64_t>(uint64_t(frames), m_Sound->lengthFrames - std::min(m_Sound->lengthFrames, m_Cursor)));
        if (frames <= 0)
            return 0;
        // Zeroing the buffer first makes any part the callback leaves unwritten play as silence
        // instead of stale data.
        m_Bytes.assign(size_t(frames) * size_t(width), 0);
        // A failing callback yields silence but still counts as played frames, so the sound keeps
        // its timing and does not end early.
        if (m_Sound->pcmRead(&m_Sound->facade, m_Bytes.data(), unsigned(m_Bytes.size())) != FMOD_OK)
        {
            std::fill(out, out + size_t(frames) * size_t(channels), 0.0f);
        }
        else
            ConvertToFloat(m_Bytes.data(), out, size_t(frames) * size_t(channels), m_Format);
        m_Cursor += uint64_t(frames);
        return frames;
    }
    bool Seek(uint64_t frame) override
    {
        m_Cursor = frame;
        // The position callback is optional and its result is not consulted, so a seek reports
        // success either way.
        if (m_Sound->pcmSetPos != nullptr && frame <= 0xFFFFFFFFu)
            m_Sound->pcmSetPos(&m_Sound->facade, 0, unsigned(frame), FMOD_TIMEUNIT_PCM);
        return true;
    }

private:
    Sound::Impl* m_Sound;
    FMOD_SOUND_FORMAT m_Format;
    uint64_t m_Cursor = 0;
    std::vector<uint8_t> m_Bytes;
};

// Decodes a whole sound into the sound's sample memory.
FMOD_RESULT DecodeAll(Sound::Impl* sound, Decoder& decoder)
{
    const uint64_t frames = sound->lengthFrames;
    const uint64_t maxSamples = uint64_t(1) << 31;
    // An endless sound has no size to allocate. The cap counts samples over all channels, so a
    // stereo sound may have at most 2^30 frames.
    if (frames == UINT64_MAX || frames * uint64_t(sound->channels) > maxSamples)
        return FMOD_ERR_MEMORY;
    if (!sound->pcm.Resize(size_t(frames) * size_t(sound->channels)))
        return FMOD_ERR_MEMORY;
    uint64_t done = 0;
    while (done < frames)
    {
        // Working in blocks of up to 16384 frames keeps the request within an int and limits the
        // size of the decoder's scratch buffer.
        const int want = int(std::min<uint64_t>(frames - done, 16384));
        const int got = decoder.Read(sound->pcm.data() + done * uint64_t(sound->channels), want);
        if (got <= 0)
            break;
        done += uint64_t(got);
    }
    // A file shorter than its header says plays what it has.
    if (done < frames)
        sound->lengthFrames = done;
    return FMOD_OK;
}

// Makes a decoded, compressed or streamed sound of one codec over bytes.
FMOD_RESULT SetupCodec(Sound::Impl* sound, std::shared_ptr<ByteSource> bytes, bool vorbis, FMOD_SOUND_FORMAT format,
                       FMOD_MODE mode)
{
    sound->format = vorbis ? FMOD_SOUND_FORMAT_PCM16 : format;
    // For PCM the caller must have set channels and lengthFrames beforehand. Vorbis takes both
    // from the stream instead.
    const int channels = sound->channels;
    const uint64_t frames = sound->lengthFrames;
    if (vorbis)
    {
        int rate = 0;
        uint64_t total = 0;
        // The probe verifies the stream and supplies its layout. For a sound that is neither
        // streamed nor kept compressed, the same decoder goes on to decode all of it.
        auto probe = std::make_unique<VorbisDecoder>(bytes);
        if (!probe->Open(rate, total))
            return FMOD_ERR_FORMAT;
        // These replace what the caller stored, including the values of a bank entry.
        sound->channels = probe->channels;
        sound->frequency = rate;
        sound->lengthFrames = total;
        if ((mode & FMOD_CREATESTREAM) == 0 && (mode & FMOD_CREATECOMPRESSEDSAMPLE) == 0)
            return DecodeAll(sound, *probe);
        if (mode & FMOD_CREATECOMPRESSEDSAMPLE)
        {
            // Keep the compressed bytes in memory; each playback decodes its own copy.
            std::vector<uint8_t> data(size_t(bytes->Size()));
            // Compressed samples need all their bytes now, so a short read is an error here,
            // unlike in DecodeAll.
            if (bytes->ReadAt(0, data.data(), data.size()) != data.size())
                return FMOD_ERR_FILE_BAD;
            bytes = MakeMemorySource(data.data(), data.size());
        }
        sound->source = bytes;
        sound->isStream = (mode & FMOD_CREATESTREAM) != 0;
        // The lambda shares ownership of the bytes and builds a new decoder per call, so each
        // playback has its own position. It returns null if the stream cannot be opened again,
        // which callers have to expect.
        sound->makeDecoder = [bytes]() -> std::unique_ptr<Decoder> {
            auto d = std::make_unique<VorbisDecoder>(bytes);
            int r;
            uint64_t f;
            if (!d->Open(r, f))
                return nullptr;
            return d;
        };
        return FMOD_OK;
    }
    if (BytesPerSample(format) == 0)
        return FMOD_ERR_FORMAT;
    // The compressed-sample flag has no effect on PCM: whatever is not streamed is decoded into
    // memory at once.
    if ((mode & FMOD_CREATESTREAM) == 0)
    {
        PcmDecoder d(bytes, format, channels, frames);
        return DecodeAll(sound, d);
    }
    sound->source = bytes;
    sound->isStream = true;
    // Captures the layout by value rather than the sound, so later changes to the sound's fields
    // do not reach new decoders.
    sound->makeDecoder = [bytes, format, channels, frames]() -> std::unique_ptr<Decoder> {
        return std::make_unique<PcmDecoder>(bytes, format, channels, frames);
    };
    return FMOD_OK;
}

// Assembling the value byte by byte makes it independent of the host's byte order and of
// alignment: 44 AC 00 00 gives 44100.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Walks the chunks that follow the 12-byte RIFF header, skipping unknown ones, and finishes at the
// first data chunk. The format chunk must come before it. The RIFF and WAVE tags are checked by
// OpenSoundData, not here.
FMOD_RESULT OpenWav(Sound::Impl* sound, std::shared_ptr<ByteSource> bytes, FMOD_MODE mode)
{
    uint8_t head[12];
    if (bytes->ReadAt(0, head, 12) != 12)
        return FMOD_ERR_FORMAT;
    uint64_t pos = 12;
    int fmt = 0, bits = 0;
    bool haveFormat = false;
    // Continues while a full 8-byte chunk header fits. Positions are 64-bit, so adding a 32-bit
    // chunk size cannot wrap.
    while (pos + 8 <= bytes->Size())
    {
        uint8_t chunk[8];
        if (bytes->ReadAt(pos, chunk, 8) != 8)
            return FMOD_ERR_FILE_BAD;
        const uint64_t size = Le32(chunk + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            // Sixteen bytes hold the basic format; the read extends to 26 to reach the sub-format
            // code of the extensible form.
            uint8_t f[26] = {};
            if (size < 16 || bytes->ReadAt(body, f, size_t(std::min<uint64_t>(size, 26))) < 16)
                return FMOD_ERR_FILE_BAD;
            fmt = f[0] | f[1] << 8;
            sound->channels = f[2] | f[3] << 8;
            sound->frequency = int(Le32(f + 4));
            bits = f[14] | f[15] << 8;
            // 0xFFFE marks the extensible form, whose actual format code is the first two bytes of
            // the sub-format identifier at offset 24.
            if (fmt == 0xFFFE && size >= 26)
                fmt = f[24] | f[25] << 8;
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat)
                return FMOD_ERR_FORMAT;
            FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
            // Code 1 is integer PCM and code 3 is floating point, which is accepted at 32 bits.
            if (fmt == 1)
                format = bits == 8 ? FMOD_SOUND_FORMAT_PCM8 : bits == 16 ? FMOD_SOUND_FORMAT_PCM16 : bits == 24 ? FMOD_SOUND_FORMAT_PCM24 : bits == 32 ? FMOD_SOUND_FORMAT_PCM32 : FMOD_SOUND_FORMAT_NONE;
            else if (fmt == 3 && bits == 32)
                format = FMOD_SOUND_FORMAT_PCMFLOAT;
            // These tests must precede the length calculation, which divides by the frame size.
            if (format == FMOD_SOUND_FORMAT_NONE || sound->channels < 1 || sound->channels > kSoundBankMaxChannels ||
                sound->frequency < 1 || sound->frequency > int(kSoundBankMaxFrequency))
                return FMOD_ERR_FORMAT;
            // The chunk may claim more than the file holds. If it says 1000 bytes but 600 remain,
            // 16-bit stereo gets 600 / 4 = 150 frames.
            const uint64_t available = std::min<uint64_t>(size, bytes->Size() - body);
            // 8-bit WAV data is unsigned; convert through a signed view.
            sound->lengthFrames = available / uint64_t(BytesPerSample(format) * sound->channels);
            sound->loopStart = 0;
            sound->loopEnd = sound->lengthFrames;
            sound->type = FMOD_SOUND_TYPE_WAV;
            if (format == FMOD_SOUND_FORMAT_PCM8)
            {
                std::vector<uint8_t> data(static_cast<size_t>(available));
                if (bytes->ReadAt(body, data.data(), data.size()) != data.size())
                    return FMOD_ERR_FILE_BAD;
                // Flipping the top bit moves the midpoint from 128 to 0: 0x80 becomes 0, 0xFF
                // becomes 127 and 0x00 becomes -128. The change is made on a copy, so 8-bit data
                // is loaded whole even for a stream.
                for (uint8_t& b : data)
                    b = uint8_t(b ^ 0x80);
                return SetupCodec(sound, MakeMemorySource(data.data(), data.size()), false, format, mode);
            }
            return SetupCodec(sound, MakeSubSource(bytes, body, available), false, format, mode);
        }
        // Chunks are padded to an even length, so a 5-byte body advances the position by 6.
        pos = body + size + (size & 1);
    }
    return FMOD_ERR_FORMAT;
}

// Creates one child sound per bank entry. Each child reads through its own window onto the bank's
// bytes, so streamed children share a single underlying source.
FMOD_RESULT OpenBank(Sound::Impl* sound, std::shared_ptr<ByteSource> bytes, FMOD_MODE mode)
{
    uint8_t head[kSoundBankHeaderSize];
    if (bytes->ReadAt(0, head, sizeof(head)) != sizeof(head))
        return FMOD_ERR_FORMAT;
    uint32_t count = 0, headerSize = 0;
    std::string error;
    // The header is checked against the bank's size before the table is read; the parser then
    // reads only the table and checks every entry's data range against the bank's size.
    if (!ParseSoundBankHeader(head, bytes->Size(), count, headerSize, error))
        return FMOD_ERR_FORMAT;
    std::vector<uint8_t> table(headerSize);
    if (bytes->ReadAt(0, table.data(), headerSize) != headerSize)
        return FMOD_ERR_FILE_BAD;
    std::vector<SoundBankEntry> entries;
    if (!ParseSoundBank(table.data(), bytes->Size(), entries, error))
        return FMOD_ERR_FORMAT;
    sound->type = FMOD_SOUND_TYPE_FSB;
    for (const SoundBankEntry& e : entries)
    {
        Sound::Impl* sub;
        {
            // The guard covers just the creation of the child; its scope ends before the setup
            // below, which may decode a whole sound.
            std::lock_guard<std::recursive_mutex> guard(sound->system->lock);
            sub = sound->system->NewSound();
        }
        sub->parent = sound;
        sub->mode = mode;
        sub->channels = int(e.channels);
        sub->frequency = int(e.frequency);
        sub->lengthFrames = e.lengthFrames;
        sub->type = FMOD_SOUND_TYPE_FSB;
        // The child joins the parent's list before its setup, so after a failure the parent still
        // lists it along with the earlier ones.
        sound->subsounds.push_back(sub);
        const bool vorbis = e.codec == kBankCodecVorbis;
        const FMOD_RESULT r = SetupCodec(sub, MakeSubSource(bytes, e.dataOffset, e.dataSize), vorbis,
                                         e.codec == kBankCodecPCMFloat ? FMOD_SOUND_FORMAT_PCMFLOAT : FMOD_SOUND_FORMAT_PCM16, mode);
        if (r != FMOD_OK)
            return r;
        // An empty or reversed loop becomes the whole sound: start 500 and end 500 give 0 to the
        // full length. This follows SetupCodec because decoding may have changed lengthFrames.
        sub->loopStart = e.loopEnd > e.loopStart ? e.loopStart : 0;
        sub->loopEnd = e.loopEnd > e.loopStart ? e.loopEnd : sub->lengthFrames;
        // Marked ready last, once the child's format, length and loop are in place.
        sub->openState.store(FMOD_OPENSTATE_READY);
    }
    // The container itself plays its first entry's data.
    sound->channels = sound->subsounds[0]->channels;
    sound->frequency = sound->subsounds[0]->frequency;
    sound->lengthFrames = 0;
    return FMOD_OK;
}

} // namespace

// Chooses where the data comes from, then how to read it. User sounds have no byte source and are
// handled first. Other sounds get their bytes from memory or a file, then are either taken as raw
// PCM with the caller's layout or recognised by their leading bytes.
FMOD_RESULT OpenSoundData(Sound::Impl* sound, const std::string& name, const uint8_t* memory, FMOD_MODE mode,
                          const FMOD_CREATESOUNDEXINFO& info, const FileCallbacks& systemFiles)
{
    sound->mode = mode;
    if (mode & FMOD_OPENUSER)
    {
        if (info.numchannels < 1 || info.numchannels > kSoundBankMaxChannels || info.defaultfrequency < 1 ||
            info.defaultfrequency > int(kSoundBankMaxFrequency) || BytesPerSample(info.format) == 0)
            return FMOD_ERR_INVALID_PARAM;
        sound->type = FMOD_SOUND_TYPE_USER;
        sound->channels = info.numchannels;
        sound->frequency = info.defaultfrequency;
        sound->format = info.format;
        sound->pcmRead = info.pcmreadcallback;
        sound->pcmSetPos = info.pcmsetposcallback;
        const uint64_t frameBytes = uint64_t(BytesPerSample(info.format)) * uint64_t(info.numchannels);
        // The length is given in bytes: 176400 bytes of 16-bit stereo make 44100 frames. All bits
        // set means endless, which works for streams but is refused by DecodeAll.
        sound->lengthFrames = info.length == 0xFFFFFFFFu ? UINT64_MAX : info.length / frameBytes;
        sound->loopStart = 0;
        sound->loopEnd = sound->lengthFrames;
        const FMOD_SOUND_FORMAT format = info.format;
        if (mode & FMOD_CREATESTREAM)
        {
            sound->isStream = true;
            // The lambda captures the plain sound pointer, so it must not be called after the
            // sound is gone.
            sound->makeDecoder = [sound, format]() -> std::unique_ptr<Decoder> { return std::make_unique<UserDecoder>(sound, format); };
            return FMOD_OK;
        }
        UserDecoder d(sound, format);
        return DecodeAll(sound, d);
    }

    std::shared_ptr<ByteSource> bytes;
    if (mode & FMOD_OPENMEMORY)
    {
        if (memory == nullptr || info.length == 0)
            return FMOD_ERR_INVALID_PARAM;
        bytes = MakeMemorySource(memory, info.length);
    }
    else
    {
        FileCallbacks files = systemFiles;
        // The sound's own callbacks replace the system's as a set, and just when open, read and
        // seek are all present, so handles of the two sets never mix.
        if (info.useropen != nullptr && info.userread != nullptr && info.userseek != nullptr)
            files = FileCallbacks{info.useropen, info.userclose, info.userread, info.userseek};
        // The offset and length select a part of the file, which lets a sound embedded in a larger
        // file be treated as a file of its own.
        const FMOD_RESULT r = OpenFileSource(name.c_str(), files, info.fileoffset, info.length, bytes);
        if (r != FMOD_OK)
            return r;
    }

    if (mode & FMOD_OPENRAW)
    {
        if (info.numchannels < 1 || info.numchannels > kSoundBankMaxChannels || info.defaultfrequency < 1 || BytesPerSample(info.format) == 0)
            return FMOD_ERR_INVALID_PARAM;
        sound->type = FMOD_SOUND_TYPE_RAW;
        sound->channels = info.numchannels;
        sound->frequency = info.defaultfrequency;
        // Raw data has no header, so its length follows from the byte count; trailing bytes that
        // do not fill a frame are dropped by the division.
        sound->lengthFrames = bytes->Size() / uint64_t(BytesPerSample(info.format) * info.numchannels);
        sound->loopEnd = sound->lengthFrames;
        return SetupCodec(sound, bytes, false, info.format, mode);
    }

    uint8_t magic[12] = {};
    const size_t got = bytes->ReadAt(0, magic, sizeof(magic));
    FMOD_SOUND_TYPE detected = FMOD_SOUND_TYPE_UNKNOWN;
    // Each comparison first checks how many bytes were read, so a very short input is reported as
    // an unknown format.
    if (got >= 4 && std::memcmp(magic, "ZSB1", 4) == 0)
        detected = FMOD_SOUND_TYPE_FSB;
    else if (got >= 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0)
        detected = FMOD_SOUND_TYPE_WAV;
    else if (got >= 4 && std::memcmp(magic, "OggS", 4) == 0)
        detected = FMOD_SOUND_TYPE_OGGVORBIS;
    // A suggested type is tried alone: data of another kind is refused as unsupported.
    if (detected == FMOD_SOUND_TYPE_UNKNOWN ||
        (info.suggestedsoundtype != FMOD_SOUND_TYPE_UNKNOWN && info.suggestedsoundtype != detected))
        return FMOD_ERR_FORMAT;
    switch (detected)
    {
        case FMOD_SOUND_TYPE_FSB: return OpenBank(sound, bytes, mode);
        case FMOD_SOUND_TYPE_WAV: return OpenWav(sound, bytes, mode);
        default:
        {
            sound->type = FMOD_SOUND_TYPE_OGGVORBIS;
            const FMOD_RESULT r = SetupCodec(sound, bytes, true, FMOD_SOUND_FORMAT_PCM16, mode);
            // The loop is set after SetupCodec because the length is unknown until the stream has
            // been opened.
            sound->loopStart = 0;
            sound->loopEnd = sound->lengthFrames;
            return r;
        }
    }
}

} // namespace AudioKit
