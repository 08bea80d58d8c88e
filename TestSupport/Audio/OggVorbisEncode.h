// Ogg Vorbis streams made by the reference encoder (libvorbisenc), not by our kit, for the
// decoding tests and benchmarks. Header-only so benchmark builds without the test library can
// use it; the user links vorbisenc, vorbis and ogg.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// `interleaved` holds frames x channels samples in -1..1.
inline std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate, float quality, int serial)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A failed setup returns an empty vector; vi is cleared here too, since vorbis_info_init has
    // already run.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0)
    {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    auto take = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    // Flushing forces the three header packets out now, so that the first audio packet starts on a
    // fresh page, as the Ogg mapping of Vorbis requires.
    while (ogg_stream_flush(&os, &page) != 0)
        take(page);
    // Integer division drops an incomplete last frame: 2049 stereo samples give 1024 frames.
    const int frames = int(interleaved.size() / size_t(channels));
    int done = 0;
    bool eos = false;
    while (!eos)
    {
        // 2500 frames go in as 1024, 1024 and 452; the next pass gets n = 0 and tells the encoder
        // that the input has ended.
        const int n = std::min(1024, frames - done);
        if (n > 0)
        {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            // The encoder takes one array per channel, so frame 3 of channel 1 in a stereo stream
            // comes from index 7.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = interleaved[size_t(done + i) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&vd, n);
            done += n;
        }
        else
            vorbis_analysis_wrote(&vd, 0);
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet))
            {
                ogg_stream_packetin(&os, &packet);
                // A page comes out once enough data has gathered or the stream's last packet is
                // in; the page with the end flag stops the outer loop.
                while (ogg_stream_pageout(&os, &page) != 0)
                {
                    take(page);
                    eos = eos || ogg_page_eos(&page);
                }
            }
        }
    }
    // The encoder state refers to vi, so vi is cleared after it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
