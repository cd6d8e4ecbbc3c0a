/*
 * Turns mono sound into an Ogg Vorbis file in memory and reads such a file back, through
 * libvorbis, libogg and vorbisfile. Encoding writes the header pages first, then feeds the samples
 * in chunks; after each chunk Drain moves the finished blocks on into packets and pages, which
 * AppendPage copies to the output. Decoding lets vorbisfile pull bytes through ReadMemory and
 * keeps the first channel only.
 */
#include "OggVorbisCodec.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace SoundGen
{
namespace
{
// Copies the page at once, since header and body point into memory of the ogg stream that its next
// call may reuse.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Owns the encoder's state so every exit path clears it.
struct Encoder
{
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    bool analysing = false;
    bool streaming = false;

    Encoder() { vorbis_info_init(&info); vorbis_comment_init(&comment); }
    // The flags tell which parts were set up: when the format is refused, only comment and info
    // are cleared. The block goes before the dsp state it belongs to, and info last because the
    // dsp state refers to it.
    ~Encoder()
    {
        if (streaming)
            ogg_stream_clear(&stream);
        if (analysing)
        {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

// Takes every finished block through the analysis into pages.
void Drain(Encoder& e, std::vector<std::uint8_t>& out)
{
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1)
    {
        // No packet is taken here: the bitrate engine gets the block and hands the packets out
        // below.
        vorbis_analysis(&e.block, nullptr);
        vorbis_bitrate_addblock(&e.block);
        while (vorbis_bitrate_flushpacket(&e.dsp, &packet))
        {
            ogg_stream_packetin(&e.stream, &packet);
            while (ogg_stream_pageout(&e.stream, &page))
                AppendPage(out, page);
        }
    }
}

struct MemorySource
{
    const std::vector<std::uint8_t>* bytes;
    std::size_t cursor;
};

size_t ReadMemory(void* destination, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<MemorySource*>(source);
    // Clipped to what is left, so the cursor stops at the end of the data and further reads return
    // 0, which vorbisfile takes as the end.
    const std::size_t n = std::min(size * count, memory->bytes->size() - memory->cursor);
    std::memcpy(destination, memory->bytes->data() + memory->cursor, n);
    memory->cursor += n;
    return size ? n / size : 0;
}
}

std::vector<std::uint8_t> EncodeOggVorbis(const Pcm& pcm, float quality, std::uint32_t serial, int channels)
{
    Encoder e;
    if (vorbis_encode_init_vbr(&e.info, channels, pcm.sampleRate, quality) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr refused the format");
    vorbis_comment_add_tag(&e.comment, "ENCODER", "soundgen");
    vorbis_analysis_init(&e.dsp, &e.info);
    vorbis_block_init(&e.dsp, &e.block);
    e.analysing = true;
    ogg_stream_init(&e.stream, static_cast<int>(serial));
    e.streaming = true;

    std::vector<std::uint8_t> out;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&e.stream, &header);
    ogg_stream_packetin(&e.stream, &commentHeader);
    ogg_stream_packetin(&e.stream, &codeHeader);
    ogg_page page;
    // The headers stand on pages of their own before the first audio page.
    while (ogg_stream_flush(&e.stream, &page))
        AppendPage(out, page);

    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at < pcm.samples.size(); at += kChunk)
    {
        const std::size_t n = std::min(kChunk, pcm.samples.size() - at);
        float** buffer = vorbis_analysis_buffer(&e.dsp, static_cast<int>(n));
        for (int channel = 0; channel < channels; ++channel)
            std::copy_n(pcm.samples.begin() + static_cast<std::ptrdiff_t>(at), n, buffer[channel]);
        vorbis_analysis_wrote(&e.dsp, static_cast<int>(n));
        Drain(e, out);
    }
    // Zero samples mark the end of the sound, so that the encoder releases its last blocks; the
    // flush below then writes out a page that never filled up.
    vorbis_analysis_wrote(&e.dsp, 0);
    Drain(e, out);
    while (ogg_stream_flush(&e.stream, &page))
        AppendPage(out, page);
    return out;
}

DecodedSound DecodeOggVorbis(const std::vector<std::uint8_t>& bytes)
{
    MemorySource source{&bytes, 0};
    // Without a seek callback vorbisfile reads straight through from the front; without a close
    // callback the bytes stay the caller's.
    ov_callbacks callbacks{&ReadMemory, nullptr, nullptr, nullptr};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) < 0)
        throw std::runtime_error("not an Ogg Vorbis stream");
    DecodedSound sound;
    const vorbis_info* info = ov_info(&file, -1);
    sound.channels = info->channels;
    sound.pcm.sampleRate = static_cast<int>(info->rate);
    for (;;)
    {
        float** channels = nullptr;
        int section = 0;
        const long n = ov_read_float(&file, &channels, 4096, &section);
        // A gap in the stream also arrives as a negative count, so one lost page refuses the whole
        // file.
        if (n < 0)
        {
            ov_clear(&file);
            throw std::runtime_error("damaged Ogg Vorbis stream");
        }
        if (n == 0)
            break;
        sound.pcm.samples.insert(sound.pcm.samples.end(), channels[0], channels[0] + n);
    }
    // Sample count times 2 bytes times channels: 44100 samples in stereo give 176400.
    sound.pcmBytes = sound.pcm.samples.size() * 2ull * static_cast<unsigned>(sound.channels);
    ov_clear(&file);
    return sound;
}
}
