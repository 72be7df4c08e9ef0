#include "media/video/av_support.h"

#include <atomic>
#include <cstdarg>

namespace autocolor::media {
namespace {
// What DecoderErrors tells.
std::atomic<int64_t> gDecoderErrors{0};
// What PacketsDecoded tells.
std::atomic<int64_t> gPacketsDecoded{0};

void CountDecoderErrors(void* avcl, int level, const char*, va_list) {
  if (level > AV_LOG_ERROR || !avcl) return;
  const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
  if (!cls || std::strcmp(cls->class_name, "AVCodecContext") != 0) return;
  const auto* context = static_cast<const AVCodecContext*>(avcl);
  if (context->codec && av_codec_is_decoder(context->codec)) ++gDecoderErrors;
}

}  // namespace

void PacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

namespace {

// SVT-AV1 (1.4) waits in its deinit for the end of its stream, and at the
// end of a stream for a picture it has not had yet: an encoder freed
// unflushed, as on any failure after it opened, hung the process, and so
// did one flushed before its first frame.  It is given a blank picture
// (its output dropped) and the end of the stream first, unless it has had
// the end already.
void EndSvtAv1Stream(AVCodecContext* c) {
  AvFramePtr blank(av_frame_alloc());
  if (!blank) return;
  blank->format = c->pix_fmt;
  blank->width = c->width;
  blank->height = c->height;
  if (av_frame_get_buffer(blank.get(), 0) < 0) return;
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && blank->buf[plane]; ++plane)
    std::memset(blank->buf[plane]->data, 0, blank->buf[plane]->size);
  if (avcodec_send_frame(c, blank.get()) < 0 || avcodec_send_frame(c, nullptr) < 0) return;
  AVPacket* p = av_packet_alloc();
  while (p && avcodec_receive_packet(c, p) >= 0) av_packet_unref(p);
  av_packet_free(&p);
}

}  // namespace

void CodecCloser::operator()(AVCodecContext* c) const {
  if (c && avcodec_is_open(c) && av_codec_is_encoder(c->codec) &&
      std::strcmp(c->codec->name, "libsvtav1") == 0)
    EndSvtAv1Stream(c);
  avcodec_free_context(&c);
}

void QuietLibraries() {
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(&CountDecoderErrors);
}

int64_t DecoderErrors() {
  return gDecoderErrors.load();
}

int SendPacket(AVCodecContext* decoder, const AVPacket* packet) {
  if (packet) ++gPacketsDecoded;
  return avcodec_send_packet(decoder, packet);
}

int64_t PacketsDecoded() {
  return gPacketsDecoded.load();
}

}  // namespace autocolor::media
