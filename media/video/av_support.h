// Owners of FFmpeg's codec, demuxer and muxer objects and the helpers every
// user of them needs: the video reader and writer (reader.cpp, writer.cpp),
// the audio re-encoder (audio_encoder.cpp) and the join's piece reading.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "media/media.h"

namespace autocolor::media {

struct CodecCloser {
  void operator()(AVCodecContext* c) const;
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// Outputs write through an AVIOContext of the writer's own (writer.cpp),
// which the writer frees after the muxer.
struct OutputCloser {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
// Buffers handed out stay valid after the pool is closed; it goes once the
// last is back.
struct BufferPoolCloser {
  void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
// A context of the caller's own for a muxer or demuxer, with its buffer.
struct AvioCloser {
  void operator()(AVIOContext* c) const {
    av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using AvFramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;  // an opened demuxer
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using AvioPtr = std::unique_ptr<AVIOContext, AvioCloser>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolCloser>;

// The libraries speak through our own error lines only; what their
// decoders log as errors is counted (DecoderErrors).
void QuietLibraries();

// Errors the decoders reported since the process started.  Decoders conceal
// damage they find (a slice whose checksum fails is patched from the frame
// before) and say so only in their log, so the log is where a damaged frame
// shows; frame threads log through copies of the codec context, so any
// decoder's error counts.
int64_t DecoderErrors();

// Sends `packet` to `decoder` (avcodec_send_packet), counting it.
int SendPacket(AVCodecContext* decoder, const AVPacket* packet);

// Packets sent to the decoders since the process started (SendPacket): what
// reading a clip cost, for the tests that hold a run to the frames it needs.
int64_t PacketsDecoded();

inline std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Whether two codec headers (extradata) hold the same bytes.
inline bool SameExtradata(const uint8_t* a, int aSize, const uint8_t* b, int bSize) {
  return aSize == bSize && (aSize <= 0 || std::memcmp(a, b, size_t(aSize)) == 0);
}

inline PacketPtr NewPacket() {
  PacketPtr p(av_packet_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

inline AvFramePtr NewFrame() {
  AvFramePtr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

}  // namespace autocolor::media
