// FFmpeg's libraries, opened at the first movie, movie write or capture device instead of being
// mapped at every start of the program: with what they pull in they are about two thirds of the
// player's shared libraries. Only this module's sources include this header: FFmpeg's headers
// give every function's type, and nothing links the libraries.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media
{
// The libraries in load order (each after those it needs), by index.
enum MediaLibrary
{
    kLibAvutil,
    kLibSwresample,
    kLibSwscale,
    kLibAvcodec,
    kLibAvformat,
    kMediaLibraryCount
};

// Every FFmpeg function the module calls, with the library that exports it.
#define ZAVEL_MEDIA_FUNCTIONS(X)                            \
    X(kLibAvutil, av_log_set_level)                         \
    X(kLibAvutil, av_strerror)                              \
    X(kLibAvutil, av_frame_alloc)                           \
    X(kLibAvutil, av_frame_free)                            \
    X(kLibAvutil, av_frame_get_buffer)                      \
    X(kLibAvutil, av_frame_unref)                           \
    X(kLibAvutil, av_rescale_q)                             \
    X(kLibAvutil, av_channel_layout_copy)                   \
    X(kLibAvutil, av_channel_layout_default)                \
    X(kLibAvutil, av_channel_layout_uninit)                 \
    X(kLibSwresample, swr_alloc_set_opts2)                  \
    X(kLibSwresample, swr_convert)                          \
    X(kLibSwresample, swr_free)                             \
    X(kLibSwresample, swr_get_out_samples)                  \
    X(kLibSwresample, swr_init)                             \
    X(kLibSwscale, sws_freeContext)                         \
    X(kLibSwscale, sws_getCachedContext)                    \
    X(kLibSwscale, sws_scale)                               \
    X(kLibAvcodec, av_packet_alloc)                         \
    X(kLibAvcodec, av_packet_free)                          \
    X(kLibAvcodec, av_packet_rescale_ts)                    \
    X(kLibAvcodec, av_packet_unref)                         \
    X(kLibAvcodec, avcodec_alloc_context3)                  \
    X(kLibAvcodec, avcodec_find_decoder)                    \
    X(kLibAvcodec, avcodec_find_encoder)                    \
    X(kLibAvcodec, avcodec_flush_buffers)                   \
    X(kLibAvcodec, avcodec_free_context)                    \
    X(kLibAvcodec, avcodec_get_name)                        \
    X(kLibAvcodec, avcodec_open2)                           \
    X(kLibAvcodec, avcodec_parameters_from_context)         \
    X(kLibAvcodec, avcodec_parameters_to_context)           \
    X(kLibAvcodec, avcodec_receive_frame)                   \
    X(kLibAvcodec, avcodec_receive_packet)                  \
    X(kLibAvcodec, avcodec_send_frame)                      \
    X(kLibAvcodec, avcodec_send_packet)                     \
    X(kLibAvformat, av_find_best_stream)                    \
    X(kLibAvformat, av_interleaved_write_frame)             \
    X(kLibAvformat, av_read_frame)                          \
    X(kLibAvformat, av_seek_frame)                          \
    X(kLibAvformat, av_write_trailer)                       \
    X(kLibAvformat, avformat_alloc_output_context2)         \
    X(kLibAvformat, avformat_close_input)                   \
    X(kLibAvformat, avformat_find_stream_info)              \
    X(kLibAvformat, avformat_free_context)                  \
    X(kLibAvformat, avformat_new_stream)                    \
    X(kLibAvformat, avformat_open_input)                    \
    X(kLibAvformat, avformat_seek_file)                     \
    X(kLibAvformat, avformat_write_header)                  \
    X(kLibAvformat, avio_closep)                            \
    X(kLibAvformat, avio_open)

struct MediaLibraries
{
#define ZAVEL_MEDIA_POINTER(library, name) decltype(&::name) name = nullptr;
    ZAVEL_MEDIA_FUNCTIONS(ZAVEL_MEDIA_POINTER)
#undef ZAVEL_MEDIA_POINTER
};

// Opens the libraries and resolves every function, once for the process (any thread); null when
// one is missing, with `error` naming the library or function and the package to install. Every
// call gives the first call's answer; the libraries stay loaded until the process ends.
const MediaLibraries* LoadMediaLibraries(std::string* error);
// Whether a call has loaded them (nothing is opened by asking).
bool AreMediaLibrariesLoaded();
// The loaded libraries: only after LoadMediaLibraries returned them.
const MediaLibraries& Av();

// The loading step itself, from the given file names (the sonames FFmpeg's headers give, in
// MediaLibrary order): empty on success, else the error. Tests point it at missing files.
std::string LoadMediaLibrariesFrom(const char* const (&files)[kMediaLibraryCount], MediaLibraries& out);
} // namespace media
