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
