/*
 * Reads a movie through FFmpeg: video frame by frame as BGRA pictures, audio in one go as
 * interleaved floats. Open loads the libraries, opens the file and the video decoder, and must
 * succeed before the rest is useful. ReadVideoFrame and DecodeAudio pull packets from the same
 * AVFormatContext and reuse one packet and one frame, so they share a single read position.
 * SeekVideo moves that position and resets the decoder, and DecodeAudio calls it at the end to
 * bring the video back to the start. FFmpeg calls go through the table given by Av(), which is
 * filled only once the libraries are loaded.
 */
#include "Platform/Media/MovieFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Platform/Media/MediaLibraries.h"

namespace media
{
namespace
{

// Needs the libraries loaded, like every use of Av(). The zeroed buffer keeps the text terminated
// whatever the call writes.
std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(code, text, sizeof(text));
    return text;
}

// FFmpeg's free functions take the address of the pointer to null it, here the by-value parameter.
// unique_ptr does not call a deleter for null, so an Impl without loaded libraries never reaches
// Av() this way.
struct PacketDeleter
{
    void operator()(AVPacket* p) const { Av().av_packet_free(&p); }
};
struct FrameDeleter
{
    void operator()(AVFrame* f) const { Av().av_frame_free(&f); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Gives an opened decoder that the caller must free with avcodec_free_context, or null with the
// reason in error. The stream's parameters are copied into the context, and a failed step frees it
// again.
AVCodecContext* OpenDecoder(AVStream* stream, std::string& error)
{
    const AVCodec* codec = Av().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
    {
        error = std::string("no decoder for ") + Av().avcodec_get_name(stream->codecpar->codec_id);
        return nullptr;
    }
    AVCodecContext* ctx = Av().avcodec_alloc_context3(codec);
    // A failed allocation becomes an error code, so it takes the same failure path as the other
    // steps.
    int rc = ctx ? Av().avcodec_parameters_to_context(ctx, stream->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0)
    {
        // Tells the decoder which unit the packet timestamps are in; it is set before the decoder
        // opens.
        ctx->pkt_timebase = stream->time_base;
        rc = Av().avcodec_open2(ctx, codec, nullptr);
    }
    if (rc < 0)
    {
        error = std::string("cannot open the ") + codec->name + " decoder: " + AvError(rc);
        Av().avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}
} // namespace

struct MovieFile::Impl
{
    AVFormatContext* format = nullptr;
    int videoIndex = -1, audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr; // opened by DecodeAudio
    SwsContext* scaler = nullptr;
    PacketPtr packet; // made by Open, once the libraries are loaded
    FramePtr frame;
    bool videoDrained = false, sentFlush = false;
    int64_t skipBefore = AV_NOPTS_VALUE; // in the video stream's time base

    ~Impl()
    {
        // Without loaded libraries the function pointers are null and must not be called. Once
        // they are loaded, FFmpeg's free functions accept the members that are still null.
        if (!AreMediaLibrariesLoaded())
            return; // nothing was made
        Av().sws_freeContext(scaler);
        Av().avcodec_free_context(&video);
        Av().avcodec_free_context(&audio);
        Av().avformat_close_input(&format);
    }

    AVStream* VideoStream() const { return format->streams[videoIndex]; }

    // Turns the decoded picture in frame into tightly packed BGRA of the same size and sets its
    // time. The frame stays referenced; the caller unrefs it.
    bool ConvertFrame(MovieFrame& out, std::string& error)
    {
        AVFrame* f = frame.get();
        // Returns the same scaler while size and format stay the same and replaces it when they
        // change in mid-stream. Source and target size are equal, so only the pixel format changes
        // and SWS_POINT costs no sharpness.
        scaler = Av().sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler)
        {
            error = "no conversion to BGRA from the frame's pixel format";
            return false;
        }
        out.width = f->width;
        out.height = f->height;
        // Rows have no padding: a 640 x 480 picture takes 640 * 4 = 2560 bytes a row and 1228800
        // in all. The size_t casts keep the product out of int range limits.
        out.bgra.assign(size_t(f->width) * size_t(f->height) * 4, 0);
        uint8_t* planes[4] = {out.bgra.data(), nullptr, nullptr, nullptr};
        int strides[4] = {f->width * 4, 0, 0, 0};
        Av().sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides);
        const AVRational tb = VideoStream()->time_base;
        const int64_t pts = f->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : f->best_effort_timestamp;
        // The time stays an exact fraction. With a time base of 1001/30000, pts 2 gives 2002 over
        // 30000, about 0.067 s. A frame without a timestamp gets time 0.
        out.time.value = pts * tb.num;
        out.time.timescale = tb.den;
        return true;
    }
};

MovieFile::MovieFile() : m_Impl(std::make_unique<Impl>()) {}
MovieFile::~MovieFile() = default;

bool MovieFile::Open(const std::string& path, std::string& error)
{
    // A new Impl frees the previous movie and resets the indexes and flags, so Open can be called
    // again on the same object.
    m_Impl = std::make_unique<Impl>();
    if (LoadMediaLibraries(&error) == nullptr)
        return false;
    Impl& m = *m_Impl;
    m.packet.reset(Av().av_packet_alloc());
    m.frame.reset(Av().av_frame_alloc());
    if (!m.packet || !m.frame)
    {
        error = "out of memory";
        return false;
    }
    // On failure avformat_open_input frees the context and leaves the pointer null, so this path
    // has nothing to close.
    int rc = Av().avformat_open_input(&m.format, path.c_str(), nullptr, nullptr);
    if (rc < 0)
    {
        error = path + ": " + AvError(rc);
        return false;
    }
    rc = Av().avformat_find_stream_info(m.format, nullptr);
    if (rc < 0)
    {
        error = path + ": no stream information: " + AvError(rc);
        Av().avformat_close_input(&m.format);
        return false;
    }
    // A negative result means there is no such track. One missing track is accepted, two are an
    // error.
    m.videoIndex = Av().av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    m.audioIndex = Av().av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m.videoIndex < 0 && m.audioIndex < 0)
    {
        error = path + ": no video or audio track";
        Av().avformat_close_input(&m.format);
        return false;
    }
    if (m.videoIndex >= 0)
    {
        // Only the video decoder is opened here; the audio decoder waits for the first
        // DecodeAudio.
        m.video = OpenDecoder(m.VideoStream(), error);
        if (!m.video)
        {
            error = path + ": " + error;
            // Closing nulls m.format, so IsOpen and HasAudio are false after a failed Open even
            // though audioIndex may still be set.
            Av().avformat_close_input(&m.format);
            return false;
        }
    }
    return true;
}

bool MovieFile::IsOpen() const { return m_Impl->format != nullptr; }
bool MovieFile::HasVideo() const { return m_Impl->video != nullptr; }
bool MovieFile::HasAudio() const { return m_Impl->format && m_Impl->audioIndex >= 0; }
int MovieFile::GetWidth() const { return m_Impl->video ? m_Impl->video->width : 0; }
int MovieFile::GetHeight() const { return m_Impl->video ? m_Impl->video->height : 0; }

int64_t MovieFile::GetDurationMicros() const
{
    if (!m_Impl->format)
        return 0;
    // The container's duration is in AV_TIME_BASE units, which are microseconds, so it needs no
    // conversion.
    if (m_Impl->format->duration != AV_NOPTS_VALUE && m_Impl->format->duration > 0)
        return m_Impl->format->duration;
    // Without a container duration the longest track decides: 90000 ticks of 1/30000 s give
    // 3000000. The result is 0 when no track knows its length.
    int64_t longest = 0;
    for (unsigned i = 0; i < m_Impl->format->nb_streams; ++i)
    {
        const AVStream* s = m_Impl->format->streams[i];
        if (s->duration != AV_NOPTS_VALUE)
            longest = std::max(longest, Av().av_rescale_q(s->duration, s->time_base, AVRational{1, 1000000}));
    }
    return longest;
}

// Prefers the video track's own length, as the audio may run longer, and falls back to the length
// of the whole movie.
int64_t MovieFile::GetVideoDurationMicros() const
{
    if (m_Impl->format && m_Impl->videoIndex >= 0)
    {
        const AVStream* s = m_Impl->VideoStream();
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            return Av().av_rescale_q(s->duration, s->time_base, AVRational{1, 1000000});
    }
    return GetDurationMicros();
}

// Gives the next picture in display order. False with an empty error means the end or no video
// track; false with text means a failure. It takes what the decoder has ready first and feeds it
// packets only when it asks for more.
bool MovieFile::ReadVideoFrame(MovieFrame& out, std::string& error)
{
    error.clear();
    Impl& m = *m_Impl;
    if (!m.video || m.videoDrained)
        return false;
    for (;;)
    {
        int rc = Av().avcodec_receive_frame(m.video, m.frame.get());
        if (rc >= 0)
        {
            const int64_t pts = m.frame->best_effort_timestamp;
            if (m.skipBefore != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE)
            {
                // A frame that is still on screen at the target counts: keep the last one before it
                // only when the next one starts after the target.
                const int64_t end = pts + std::max<int64_t>(m.frame->pkt_duration, 1);
                // With a target of 300 and frames 33 ticks long, the frame at 264 ends at 297 and
                // is dropped, while the one at 297 ends at 330 and is returned. The minimum length
                // of 1 lets a frame without a duration still cover its own tick.
                if (end <= m.skipBefore)
                {
                    Av().av_frame_unref(m.frame.get());
                    continue;
                }
            }
            // The target matters only for the first frame after a seek. A frame without a
            // timestamp cannot be compared and is accepted.
            m.skipBefore = AV_NOPTS_VALUE;
            const bool ok = m.ConvertFrame(out, error);
            Av().av_frame_unref(m.frame.get());
            return ok;
        }
        if (rc == AVERROR_EOF)
        {
            m.videoDrained = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN))
        {
            error = "video decoding failed: " + AvError(rc);
            return false;
        }
        // After the flush there is no more input to give, so a decoder that still asks for some is
        // treated as finished instead of looping forever.
        if (m.sentFlush)
        {
            m.videoDrained = true;
            return false;
        }
        // The decoder wants input: the next packet of the video track, or the flush at the end.
        for (;;)
        {
            rc = Av().av_read_frame(m.format, m.packet.get());
            if (rc < 0)
            {
                if (rc != AVERROR_EOF)
                {
                    error = "reading the movie failed: " + AvError(rc);
                    return false;
                }
                // A null packet starts draining: the decoder then hands out the frames it held
                // back for reordering, and the outer loop collects them until AVERROR_EOF.
                Av().avcodec_send_packet(m.video, nullptr);
                m.sentFlush = true;
                break;
            }
            const bool isVideo = m.packet->stream_index == m.videoIndex;
            if (isVideo)
                rc = Av().avcodec_send_packet(m.video, m.packet.get());
            // Packets of other tracks are dropped here as well. The decoder keeps its own
            // reference to what it was sent, so the packet can be reused.
            Av().av_packet_unref(m.packet.get());
            if (isVideo)
            {
                if (rc < 0 && rc != AVERROR(EAGAIN))
                {
                    error = "video decoding failed: " + AvError(rc);
                    return false;
                }
                // Back to the outer loop to see whether this packet completed a frame; packets of
                // other tracks stay in the inner loop.
                break;
            }
        }
    }
}

// Positions the reader so that the next ReadVideoFrame returns the frame on screen at the given
// time. The file is moved to a key frame at or before the target, and skipBefore makes the reader
// decode and drop the frames in between.
bool MovieFile::SeekVideo(double seconds, std::string& error)
{
    Impl& m = *m_Impl;
    if (!m.video)
    {
        error = "no video track";
        return false;
    }
    const AVRational tb = m.VideoStream()->time_base;
    // Negative times become 0, and so does NaN, because std::max keeps its first argument when the
    // comparison fails.
    const double clamped = std::max(0.0, seconds);
    // The tick the time falls in (a hair of slack so 0.3 s is tick 300, not 299).
    const int64_t target = int64_t(std::floor(clamped * tb.den / tb.num + 1e-6));
    int rc = Av().av_seek_frame(m.format, m.videoIndex, target, AVSEEK_FLAG_BACKWARD);
    // The second try also accepts positions that are not key frames, for files where no key frame
    // is found.
    if (rc < 0)
        rc = Av().av_seek_frame(m.format, m.videoIndex, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (rc < 0)
    {
        error = "seeking failed: " + AvError(rc);
        return false;
    }
    // Drops frames buffered from the old position and ends draining, without which the decoder
    // would refuse new packets after the end was reached. The flags are cleared with it so reading
    // can go on.
    Av().avcodec_flush_buffers(m.video);
    m.videoDrained = m.sentFlush = false;
    // A target of 0 needs no skipping, so the first frame decoded is returned.
    m.skipBefore = target > 0 ? target : AV_NOPTS_VALUE;
    return true;
}

int MovieFile::GetAudioSampleRate() const
{
    return HasAudio() ? m_Impl->format->streams[m_Impl->audioIndex]->codecpar->sample_rate : 0;
}

int MovieFile::GetAudioChannels() const
{
    return HasAudio() ? m_Impl->format->streams[m_Impl->audioIndex]->codecpar->ch_layout.nb_channels : 0;
}

// Decodes the whole audio track into samples, interleaved at the asked rate and channel count.
// When it returns false during decoding, samples may hold the part made so far. The video position
// is lost in either case and goes back to the start.
bool MovieFile::DecodeAudio(int sampleRate, int channels, std::vector<float>& samples, std::string& error)
{
    Impl& m = *m_Impl;
    samples.clear();
    if (!HasAudio())
    {
        error = "no audio track";
        return false;
    }
    if (sampleRate <= 0 || channels <= 0 || channels > 8)
    {
        error = "unsupported output format";
        return false;
    }
    AVStream* stream = m.format->streams[m.audioIndex];
    // The decoder stays in m.audio for later calls, and Impl frees it.
    if (!m.audio && !(m.audio = OpenDecoder(stream, error)))
        return false;
    // An earlier call leaves the decoder drained, and the flush makes it accept packets again.
    Av().avcodec_flush_buffers(m.audio);
    int rc = Av().av_seek_frame(m.format, m.audioIndex, 0, AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        rc = Av().avformat_seek_file(m.format, -1, INT64_MIN, 0, 0, 0);
    (void)rc; // a file that cannot seek is read from where it stands

    AVChannelLayout outLayout;
    Av().av_channel_layout_default(&outLayout, channels);
    SwrContext* swr = nullptr;
    // AV_SAMPLE_FMT_FLT is the interleaved float format, which is why drain passes a single output
    // plane whatever the channel count.
    rc = Av().swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &m.audio->ch_layout,
                             m.audio->sample_fmt, m.audio->sample_rate, 0, nullptr);
    if (rc < 0 || Av().swr_init(swr) < 0)
    {
        Av().swr_free(&swr);
        Av().av_channel_layout_uninit(&outLayout);
        error = "no conversion from the track's sample format";
        return false;
    }
    // Appends one converted frame to samples; a null frame asks the resampler for the samples it
    // still holds.
    auto drain = [&](const AVFrame* in) {
        const int inCount = in ? in->nb_samples : 0;
        const int capacity = Av().swr_get_out_samples(swr, inCount);
        if (capacity <= 0)
            return;
        const size_t at = samples.size();
        // The capacity is an upper bound per channel, so the vector grows first and is trimmed to
        // the real count afterwards. With 2 channels, a capacity of 1200 adds 2400 floats, and
        // 1100 made samples leave 2200. A negative result adds nothing.
        samples.resize(at + size_t(capacity) * size_t(channels));
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(samples.data() + at)};
        const int made = Av().swr_convert(swr, outPlanes, capacity, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr, inCount);
        samples.resize(at + size_t(std::max(made, 0)) * size_t(channels));
    };
    // Takes out every frame the decoder has ready. Needing more input and reaching the end both
    // count as success.
    auto receive = [&]() -> bool {
        for (;;)
        {
            const int r = Av().avcodec_receive_frame(m.audio, m.frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
            {
                error = "audio decoding failed: " + AvError(r);
                return false;
            }
            drain(m.frame.get());
            Av().av_frame_unref(m.frame.get());
        }
    };
    bool ok = true;
    while (ok && Av().av_read_frame(m.format, m.packet.get()) >= 0)
    {
        if (m.packet->stream_index == m.audioIndex)
        {
            const int r = Av().avcodec_send_packet(m.audio, m.packet.get());
            if (r < 0 && r != AVERROR(EAGAIN))
            {
                error = "audio decoding failed: " + AvError(r);
                ok = false;
            }
            else
                ok = receive();
        }
        Av().av_packet_unref(m.packet.get());
    }
    if (ok)
    {
        // The decoder is drained before the resampler, because its last frames still have to pass
        // through the conversion.
        Av().avcodec_send_packet(m.audio, nullptr);
        ok = receive();
        drain(nullptr);
    }
    Av().swr_free(&swr);
    Av().av_channel_layout_uninit(&outLayout);
    // The video reader's position moved with ours: it starts over.
    if (m.video)
    {
        // Failing to rewind the video does not make the decoded audio invalid, so this error is
        // kept from the caller.
        std::string ignored;
        SeekVideo(0.0, ignored);
    }
    return ok;
}
} // namespace media
