/*
 * Encodes generated pictures and 16-bit sound into a movie file with FFmpeg. WriteMovie picks the
 * container from the path, opens an encoder and a stream for each track, writes the header, then
 * feeds sound and pictures in time order through Writer::Send, which passes finished packets on to
 * the container. At the end both encoders are flushed before the trailer is written. The Writer
 * holds the FFmpeg objects throughout, and Av() supplies the library functions, so the libraries
 * have to be loaded before a Writer is made.
 */
#include "Platform/Media/MovieFile.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include "Platform/Media/MediaLibraries.h"

namespace media
{
namespace
{
std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(code, text, sizeof(text));
    return text;
}

// Owns everything one write makes, so every early return frees it.
struct Writer
{
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    // Calls into FFmpeg while the Writer is being constructed, which is why WriteMovie loads the
    // libraries first.
    AVPacket* packet = Av().av_packet_alloc();
    // Set only once avio_open has succeeded, so the destructor closes just what was opened here.
    bool opened = false;

    // The file is closed before the format context is freed, because `pb` is reached through
    // `out`. The streams belong to `out` and go with it. Members still null after an early return
    // are accepted by these free functions.
    ~Writer()
    {
        Av().sws_freeContext(scaler);
        Av().av_frame_free(&frame);
        Av().av_packet_free(&packet);
        Av().avcodec_free_context(&video);
        Av().avcodec_free_context(&audio);
        if (out && opened)
            Av().avio_closep(&out->pb);
        Av().avformat_free_context(out);
    }

    // Moves packets from the encoder to the container until the encoder has none left. EAGAIN (it
    // wants more input) and EOF (it is fully flushed) are both the normal way out.
    bool Drain(AVCodecContext* ctx, AVStream* stream, std::string& error)
    {
        for (;;)
        {
            int rc = Av().avcodec_receive_packet(ctx, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
            {
                error = "encoding failed: " + AvError(rc);
                return false;
            }
            // The encoder counts in its own time base and the container may have chosen another.
            // Frame 3 at 10 fps has pts 3 in units of 1/10 s; in a stream counting milliseconds it
            // becomes 300.
            Av().av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The call takes over the packet's data and leaves the packet blank, so the same one
            // serves the next round.
            rc = Av().av_interleaved_write_frame(out, packet);
            if (rc < 0)
            {
                error = "writing failed: " + AvError(rc);
                return false;
            }
        }
    }

    // A null `f` starts the flush: the encoder then gives up what it still holds. Draining after
    // each send keeps its output from filling up and refusing the next frame.
    bool Send(AVCodecContext* ctx, AVStream* stream, AVFrame* f, std::string& error)
    {
        const int rc = Av().avcodec_send_frame(ctx, f);
        if (rc < 0)
        {
            error = "encoding failed: " + AvError(rc);
            return false;
        }
        return Drain(ctx, stream, error);
    }
};

// Returns an open encoder that the caller must free, or null with `error` set. `setup` runs before
// avcodec_open2, since size, format and rates must be known when the encoder opens.
AVCodecContext* OpenEncoder(const AVCodec* codec, AVFormatContext* out, std::string& error,
                            const std::function<void(AVCodecContext*)>& setup)
{
    AVCodecContext* ctx = Av().avcodec_alloc_context3(codec);
    if (!ctx)
    {
        error = "out of memory";
        return nullptr;
    }
    setup(ctx);
    // Some containers keep the codec's setup data in the file header instead of in the packets;
    // the encoder has to know that before it opens.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = Av().avcodec_open2(ctx, codec, nullptr);
    if (rc < 0)
    {
        error = std::string("cannot open the ") + codec->name + " encoder: " + AvError(rc);
        // Also sets ctx to null, so the return below reports the failure.
        Av().avcodec_free_context(&ctx);
    }
    return ctx;
}
} // namespace

bool WriteMovie(const std::string& path, const MovieWriteSpec& spec, std::string& error)
{
    // Zero frames is allowed and gives a file with sound only.
    if (spec.width <= 0 || spec.height <= 0 || spec.fps <= 0 || spec.frames < 0)
    {
        error = "bad movie size or rate";
        return false;
    }
    if (LoadMediaLibraries(&error) == nullptr)
        return false;
    Writer w;
    int rc = Av().avformat_alloc_output_context2(&w.out, nullptr, nullptr, path.c_str());
    if (rc < 0 || !w.out)
    {
        error = path + ": no container for this name";
        return false;
    }

    const bool withVideo = spec.frames > 0;
    const AVCodec* vcodec = Av().avcodec_find_encoder(spec.codec == MovieWriteSpec::kFFV1 ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_MJPEG);
    if (!vcodec)
    {
        error = "no video encoder";
        return false;
    }
    // BGRA straight in when the encoder takes it (lossless round trip), else its first format.
    AVPixelFormat pixfmt = AV_PIX_FMT_NONE;
    for (const AVPixelFormat* f = vcodec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    {
        if (pixfmt == AV_PIX_FMT_NONE)
            pixfmt = *f;
        if (*f == AV_PIX_FMT_BGRA)
        {
            pixfmt = *f;
            break;
        }
    }
    if (withVideo)
        w.video = OpenEncoder(vcodec, w.out, error, [&](AVCodecContext* c) {
        c->width = spec.width;
        c->height = spec.height;
        // One tick per frame, so a frame's index can serve directly as its pts.
        c->time_base = AVRational{1, spec.fps};
        c->framerate = AVRational{spec.fps, 1};
        c->pix_fmt = pixfmt;
        // Makes each picture a key frame, decodable without its neighbours.
        c->gop_size = 1;
        c->color_range = AVCOL_RANGE_JPEG;
        // Takes effect together with the QSCALE flag below: a fixed quantizer of 2 in place of a
        // target bit rate.
        c->global_quality = FF_QP2LAMBDA * 2;
        c->flags |= AV_CODEC_FLAG_QSCALE;
    });
    if (withVideo && !w.video)
        return false;
    if (withVideo)
    {
        w.videoStream = Av().avformat_new_stream(w.out, nullptr);
        Av().avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        // Only a wish: writing the header may replace it, which is why Drain rescales from the
        // encoder's time base to the stream's.
        w.videoStream->time_base = w.video->time_base;
    }

    const bool withAudio = spec.audioRate > 0 && spec.audioChannels > 0 && !spec.audio.empty();
    if (withAudio)
    {
        const AVCodec* acodec = Av().avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audio = OpenEncoder(acodec, w.out, error, [&](AVCodecContext* c) {
            c->sample_rate = spec.audioRate;
            c->sample_fmt = AV_SAMPLE_FMT_S16;
            Av().av_channel_layout_default(&c->ch_layout, spec.audioChannels);
            c->time_base = AVRational{1, spec.audioRate};
        });
        if (!w.audio)
            return false;
        w.audioStream = Av().avformat_new_stream(w.out, nullptr);
        Av().avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }

    // Formats with this flag do their own input and output and must not be given a `pb`.
    if (!(w.out->oformat->flags & AVFMT_NOFILE))
    {
        rc = Av().avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0)
        {
            error = path + ": " + AvError(rc);
            return false;
        }
        w.opened = true;
    }
    // Has to follow the creation of both streams and the opening of the file, as it records the
    // tracks.
    rc = Av().avformat_write_header(w.out, nullptr);
    if (rc < 0)
    {
        error = path + ": " + AvError(rc);
        return false;
    }

    w.frame = Av().av_frame_alloc();
    std::vector<uint8_t> bgra(size_t(spec.width) * spec.height * 4);
    // Counts whole sample groups; an incomplete last one is dropped. Five values in stereo give 2.
    const size_t audioFrames = withAudio ? spec.audio.size() / size_t(spec.audioChannels) : 0;
    size_t audioAt = 0;
    const size_t chunk = 1024;
    // Runs one pass beyond the last picture. That pass sends the sound that is left, then breaks
    // out before any picture is made; with zero frames it is the only pass.
    for (int i = 0; i <= spec.frames; ++i)
    {
        // Audio up to this frame's time first, so the container interleaves in order.
        const size_t audioUntil = i == spec.frames ? audioFrames
                                                   : std::min(audioFrames, size_t(int64_t(i) * std::max(spec.audioRate, 0) / spec.fps));
        // At 8000 Hz and 10 fps, audioUntil is 2400 for picture 3, so that pass sends samples 1600
        // to 2399 in one chunk of 800. Longer stretches are cut into chunks of 1024.
        while (withAudio && audioAt < audioUntil)
        {
            const size_t n = std::min(chunk, audioUntil - audioAt);
            // Lets go of the last buffer, which the encoder may still be referring to, so a fresh
            // one can be allocated. It also resets the fields, so they are all set again.
            Av().av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = spec.audioRate;
            w.frame->nb_samples = int(n);
            Av().av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
            if (Av().av_frame_get_buffer(w.frame, 0) < 0)
            {
                error = "out of memory";
                return false;
            }
            std::copy_n(spec.audio.data() + audioAt * spec.audioChannels, n * spec.audioChannels,
                        reinterpret_cast<int16_t*>(w.frame->data[0]));
            // Counted in samples, matching the encoder's time base of 1 / audioRate.
            w.frame->pts = int64_t(audioAt);
            if (!w.Send(w.audio, w.audioStream, w.frame, error))
                return false;
            audioAt += n;
        }
        if (i == spec.frames)
            break;
        // Without this, pixels that `fill` leaves alone would show the previous picture; with no
        // `fill` the picture is all zero.
        std::fill(bgra.begin(), bgra.end(), 0);
        if (spec.fill)
            spec.fill(i, bgra.data());
        Av().av_frame_unref(w.frame);
        w.frame->format = w.video->pix_fmt;
        w.frame->width = spec.width;
        w.frame->height = spec.height;
        if (Av().av_frame_get_buffer(w.frame, 0) < 0)
        {
            error = "out of memory";
            return false;
        }
        // The context is made on the first picture and reused afterwards. Both sizes are equal, so
        // the step only converts the pixel format and fits the rows to the frame's own line sizes.
        w.scaler = Av().sws_getCachedContext(w.scaler, spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height,
                                        w.video->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
        const uint8_t* src[4] = {bgra.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {spec.width * 4, 0, 0, 0};
        Av().sws_scale(w.scaler, src, srcStride, 0, spec.height, w.frame->data, w.frame->linesize);
        w.frame->pts = i;
        if (!w.Send(w.video, w.videoStream, w.frame, error))
            return false;
    }
    // Flushes both encoders; packets they held back would otherwise be missing from the file. This
    // must come before the trailer.
    if ((w.video && !w.Send(w.video, w.videoStream, nullptr, error)) || (w.audio && !w.Send(w.audio, w.audioStream, nullptr, error)))
        return false;
    rc = Av().av_write_trailer(w.out);
    if (rc < 0)
    {
        error = path + ": " + AvError(rc);
        return false;
    }
    return true;
}
} // namespace media
