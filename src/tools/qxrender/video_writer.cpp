// Video writer: encoders, pixel and sample conversion, and the muxer, on FFmpeg's libraries.
#include "video_writer.h"

#ifdef QX_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace qxrender {

namespace {

constexpr int kAacBitRate = 192000;   // bits per second, stereo
// x264's speed/size trade-off. The constant rate factor sets the picture quality; the preset
// only trades file size for encoding time. At "veryfast" encoding a 1280 x 720 frame costs
// about as much as drawing one of the sample demo on two cores, so the two halves of a capture
// fight for the processor; "superfast" costs about a fifth less for files about 70% larger.
constexpr const char* kX264Preset = "superfast";
constexpr int kKeyframeSeconds = 2;   // H.264 group of pictures

std::string avError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

}   // namespace

struct VideoWriter {
    VideoSettings settings;
    AVFormatContext* muxer = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* picture = nullptr;   // the encoder's input picture
    AVFrame* sound = nullptr;     // the encoder's input audio frame
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;      // BGRA -> yuv420p (H.264 only)
    SwrContext* resampler = nullptr;   // s16 interleaved -> float planar (AAC only)
    std::vector<int16_t> pending;      // interleaved samples not yet in an audio frame
    int64_t frames_written = 0;        // video frames sent
    int64_t samples_written = 0;       // audio sample frames sent
    bool header_written = false;
};

namespace {

// Sends one frame (null: drain) and writes every packet the encoder has ready.
bool encodeAndWrite(VideoWriter* w, AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
    int status = avcodec_send_frame(codec, frame);
    if (status < 0) {
        *error = avError("encoding failed", status);
        return false;
    }
    for (;;) {
        status = avcodec_receive_packet(codec, w->packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) {
            *error = avError("encoding failed", status);
            return false;
        }
        av_packet_rescale_ts(w->packet, codec->time_base, stream->time_base);
        w->packet->stream_index = stream->index;
        status = av_interleaved_write_frame(w->muxer, w->packet);
        if (status < 0) {
            *error = avError("cannot write the file", status);
            return false;
        }
    }
}

bool openVideoEncoder(VideoWriter* w, std::string* error) {
    const VideoSettings& s = w->settings;
    const AVCodec* codec = avcodec_find_encoder_by_name(s.lossless ? "ffv1" : "libx264");
    if (!codec) {
        *error = s.lossless ? "this FFmpeg has no FFV1 encoder" : "this FFmpeg has no libx264 encoder";
        return false;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    w->video = c;
    c->width = s.width;
    c->height = s.height;
    c->time_base = AVRational{1, s.fps};
    c->framerate = AVRational{s.fps, 1};
    c->thread_count = 0;   // as many as the machine has
    if (s.lossless) {
        c->pix_fmt = AV_PIX_FMT_BGR0;
        c->level = 3;   // version 3: slices, so the encoder can use several threads
        av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = s.fps * kKeyframeSeconds;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        av_opt_set(c->priv_data, "preset", s.x264_preset ? s.x264_preset : kX264Preset, 0);
        if (s.pass == kVideoOnePass) {
            av_opt_set(c->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
        } else {
            // Average bitrate over the whole capture, the decoder's buffer capped at twice the
            // average so that no stretch asks more of a player than its level allows.
            c->bit_rate = s.bit_rate;
            c->rc_max_rate = int64_t(s.bit_rate) * 2;
            c->rc_buffer_size = s.bit_rate * 2;
            c->flags |= s.pass == kVideoFirstPass ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
            av_opt_set(c->priv_data, "stats", s.stats_path.c_str(), 0);
        }
        if (s.profile) av_opt_set(c->priv_data, "profile", s.profile, 0);
        if (s.level > 0) c->level = s.level;
    }
    if (w->muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(c, codec, nullptr);
    if (status < 0) {
        *error = avError("cannot open the video encoder", status);
        return false;
    }
    w->video_stream = avformat_new_stream(w->muxer, nullptr);
    if (!w->video_stream || avcodec_parameters_from_context(w->video_stream->codecpar, c) < 0) {
        *error = "cannot add the video stream";
        return false;
    }
    w->video_stream->time_base = c->time_base;
    w->video_stream->avg_frame_rate = c->framerate;

    w->picture = av_frame_alloc();
    w->picture->format = c->pix_fmt;
    w->picture->width = c->width;
    w->picture->height = c->height;
    if (av_frame_get_buffer(w->picture, 0) < 0) {
        *error = "out of memory";
        return false;
    }
    if (!s.lossless) {
        w->scaler = sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!w->scaler) {
            *error = "cannot convert pixels to yuv420p";
            return false;
        }
        // Full-range RGB in, BT.709 limited range out, as the stream is tagged.
        int* inv_table = nullptr;
        int* table = nullptr;
        int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(w->scaler, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                                 &saturation);
        sws_setColorspaceDetails(w->scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, brightness, contrast, saturation);
    }
    return true;
}

bool openAudioEncoder(VideoWriter* w, std::string* error) {
    const bool flac = w->settings.lossless;
    const AVCodec* codec = avcodec_find_encoder(flac ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
    if (!codec) {
        *error = flac ? "this FFmpeg has no FLAC encoder" : "this FFmpeg has no AAC encoder";
        return false;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    w->audio = c;
    c->sample_fmt = flac ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kAudioRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&c->ch_layout, &stereo);
    c->time_base = AVRational{1, kAudioRate};
    if (!flac) c->bit_rate = w->settings.audio_bit_rate > 0 ? w->settings.audio_bit_rate : kAacBitRate;
    if (w->muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(c, codec, nullptr);
    if (status < 0) {
        *error = avError("cannot open the audio encoder", status);
        return false;
    }
    w->audio_stream = avformat_new_stream(w->muxer, nullptr);
    if (!w->audio_stream || avcodec_parameters_from_context(w->audio_stream->codecpar, c) < 0) {
        *error = "cannot add the audio stream";
        return false;
    }
    w->audio_stream->time_base = c->time_base;

    w->sound = av_frame_alloc();
    w->sound->format = c->sample_fmt;
    av_channel_layout_copy(&w->sound->ch_layout, &c->ch_layout);
    w->sound->sample_rate = c->sample_rate;
    w->sound->nb_samples = c->frame_size > 0 ? c->frame_size : 4096;
    if (av_frame_get_buffer(w->sound, 0) < 0) {
        *error = "out of memory";
        return false;
    }
    if (!flac) {
        if (swr_alloc_set_opts2(&w->resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout,
                                AV_SAMPLE_FMT_S16, kAudioRate, 0, nullptr) < 0 ||
            swr_init(w->resampler) < 0) {
            *error = "cannot convert samples for the AAC encoder";
            return false;
        }
    }
    return true;
}

// Encodes `frames` pending sample frames (at most one encoder frame) and drops them.
bool encodePending(VideoWriter* w, int frames, std::string* error) {
    if (av_frame_make_writable(w->sound) < 0) {
        *error = "out of memory";
        return false;
    }
    w->sound->nb_samples = frames;
    if (w->resampler) {
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(w->pending.data())};
        if (swr_convert(w->resampler, w->sound->data, frames, in, frames) != frames) {
            *error = "cannot convert samples for the AAC encoder";
            return false;
        }
    } else {
        std::memcpy(w->sound->data[0], w->pending.data(), static_cast<size_t>(frames) * kAudioChannels * 2);
    }
    w->sound->pts = w->samples_written;
    w->samples_written += frames;
    w->pending.erase(w->pending.begin(), w->pending.begin() + static_cast<ptrdiff_t>(frames) * kAudioChannels);
    return encodeAndWrite(w, w->audio, w->audio_stream, w->sound, error);
}

int audioFrameSize(const VideoWriter* w) { return w->audio->frame_size > 0 ? w->audio->frame_size : 4096; }

}   // namespace

bool videoWriterAvailable(std::string*) { return true; }

VideoWriter* videoWriterOpen(const VideoSettings& settings, const std::string& path, std::string* error) {
    // The libraries' own progress and statistics lines would mix with ours; errors still show.
    av_log_set_level(AV_LOG_ERROR);
    VideoWriter* w = new VideoWriter;
    w->settings = settings;
    w->packet = av_packet_alloc();
    const char* container = settings.format == kVideoMp4 ? "mp4" : "matroska";
    if (avformat_alloc_output_context2(&w->muxer, nullptr, container, nullptr) < 0 || !w->muxer) {
        *error = std::string("this FFmpeg cannot write ") + container;
        videoWriterClose(w);
        return nullptr;
    }
    if (!openVideoEncoder(w, error) || (settings.audio && !openAudioEncoder(w, error))) {
        videoWriterClose(w);
        return nullptr;
    }
    // "file:" keeps any name a plain file name (no other protocol is ever chosen by the name).
    // The muxer reopens it by this name to move the MP4 index to the front.
    const std::string url = "file:" + path;
    w->muxer->url = av_strdup(url.c_str());
    int status = avio_open(&w->muxer->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) {
        *error = avError(("cannot write " + path).c_str(), status);
        videoWriterClose(w);
        return nullptr;
    }
    AVDictionary* options = nullptr;
    if (settings.format == kVideoMp4) av_dict_set(&options, "movflags", "+faststart", 0);
    status = avformat_write_header(w->muxer, &options);
    av_dict_free(&options);
    if (status < 0) {
        *error = avError("cannot write the file header", status);
        videoWriterClose(w);
        return nullptr;
    }
    w->header_written = true;
    return w;
}

bool videoWriterFrame(VideoWriter* w, const uint8_t* bgra, std::string* error) {
    const VideoSettings& s = w->settings;
    if (av_frame_make_writable(w->picture) < 0) {
        *error = "out of memory";
        return false;
    }
    const int row = s.width * 4;
    const uint8_t* top = bgra + static_cast<size_t>(row) * (s.height - 1);   // rows go upward in memory
    if (w->scaler) {
        const uint8_t* source[1] = {top};
        const int stride[1] = {-row};
        sws_scale(w->scaler, source, stride, 0, s.height, w->picture->data, w->picture->linesize);
    } else {
        for (int y = 0; y < s.height; ++y)
            std::memcpy(w->picture->data[0] + static_cast<size_t>(w->picture->linesize[0]) * y,
                        top - static_cast<ptrdiff_t>(row) * y, static_cast<size_t>(row));
    }
    w->picture->pts = w->frames_written++;
    return encodeAndWrite(w, w->video, w->video_stream, w->picture, error);
}

bool videoWriterAudio(VideoWriter* w, const int16_t* samples, int frames, std::string* error) {
    if (!w->audio || frames <= 0) return true;
    w->pending.insert(w->pending.end(), samples, samples + static_cast<size_t>(frames) * kAudioChannels);
    const int size = audioFrameSize(w);
    while (static_cast<int>(w->pending.size() / kAudioChannels) >= size)
        if (!encodePending(w, size, error)) return false;
    return true;
}

bool videoWriterFinish(VideoWriter* w, std::string* error) {
    if (w->audio) {
        // Both encoders take a shorter last frame, so the stream ends on the last real sample.
        const int rest = static_cast<int>(w->pending.size() / kAudioChannels);
        if (rest > 0 && !encodePending(w, rest, error)) return false;
        if (!encodeAndWrite(w, w->audio, w->audio_stream, nullptr, error)) return false;
    }
    if (!encodeAndWrite(w, w->video, w->video_stream, nullptr, error)) return false;
    const int status = av_write_trailer(w->muxer);
    if (status < 0) {
        *error = avError("cannot complete the file", status);
        return false;
    }
    w->header_written = false;
    return true;
}

void videoWriterClose(VideoWriter* w) {
    if (!w) return;
    if (w->muxer) {
        if (w->muxer->pb) avio_closep(&w->muxer->pb);
        avformat_free_context(w->muxer);
    }
    avcodec_free_context(&w->video);
    avcodec_free_context(&w->audio);
    av_frame_free(&w->picture);
    av_frame_free(&w->sound);
    av_packet_free(&w->packet);
    sws_freeContext(w->scaler);
    swr_free(&w->resampler);
    delete w;
}

}   // namespace qxrender

#else   // no FFmpeg in this build

namespace qxrender {

namespace {
const char kNoVideo[] = "video capture needs the Linux build of qxrender (this build has no FFmpeg)";
}   // namespace

bool videoWriterAvailable(std::string* error) {
    *error = kNoVideo;
    return false;
}

VideoWriter* videoWriterOpen(const VideoSettings&, const std::string&, std::string* error) {
    *error = kNoVideo;
    return nullptr;
}

bool videoWriterFrame(VideoWriter*, const uint8_t*, std::string* error) {
    *error = kNoVideo;
    return false;
}

bool videoWriterAudio(VideoWriter*, const int16_t*, int, std::string* error) {
    *error = kNoVideo;
    return false;
}

bool videoWriterFinish(VideoWriter*, std::string* error) {
    *error = kNoVideo;
    return false;
}

void videoWriterClose(VideoWriter*) {}

}   // namespace qxrender

#endif
