// About, global setup and global setdown.
//
// Global data is one 8-byte host handle whose block holds the host's
// reference to our registered string table; every later command that shows
// text (about, parameter names) finds the table through it.
#include "host/global_commands.h"

#include "host/plugin_properties.h"
#include "hostlink/host_variant.h"
#include "hostlink/owners.h"
#include "hostlink/string_table.h"

namespace autocolor {

const char kInitFailedMessage[] = "Auto Color could not be initialized.";

namespace {

// The editing host asks which pixel layouts an effect takes; we take exactly
// one, 8-bit blue, green, red, alpha.
KxErr DeclarePixelFormat(const InData* in) {
  SuiteLease<KxPixelFormatSuite1> formats(in, KX_PIXEL_FORMAT_SUITE, KX_PIXEL_FORMAT_SUITE_VERSION);
  if (!formats) return formats.status() ? formats.status() : kKxErrUnsupported;
  KxErr err = formats->clearSupportedPixelFormats(in->effectRef);
  if (err == kKxErrNone)
    err = formats->addSupportedPixelFormat(in->effectRef, KX_PIXEL_FORMAT_BGRA8);
  return err;
}

KxErr DeclareEffect(InData* in, OutData* out) {
  if (!in || !out) return kKxErrInternal;
  out->flags |= kGlobalFlags;
  out->version = kEffectVersion;
  out->globalData = in->globalData;
  return IsEditingHost(*in) ? DeclarePixelFormat(in) : kKxErrNone;
}

void ReleaseTable(const InData* in, void* tableRef) {
  if (tableRef && in->strings && in->strings->releaseTable) in->strings->releaseTable(&tableRef);
}

KxErr RegisterTable(const InData* in, void** tableRef) {
  if (!in->strings || !in->strings->registerTable) return kKxErrInternal;
  return in->strings->registerTable(tableRef, KX_STRING_TABLE_ID);
}

void ReportInitFailure(const InData* in, OutData* out) {
  out->flags |= kKxOutFlagShowMessage;
  if (in->utils && in->utils->copyText)
    in->utils->copyText(out->returnMessage, sizeof out->returnMessage, kInitFailedMessage);
}

}  // namespace

KxErr About(InData* in, OutData* out) {
  const char* text = FetchString(in, kStrAbout);
  if (!out || !text || !in->utils || !in->utils->formatText) return kKxErrInternal;
  // The localised text is data, never a format: a '%' in a translation must
  // not make the host read arguments that were never passed.
  in->utils->formatText(out->returnMessage, sizeof out->returnMessage, "%s", text);
  return kKxErrNone;
}

KxErr GlobalSetup(InData* in, OutData* out) {
  // Whatever the declaration reports is ignored: a host without a pixel
  // format suite still runs the effect in its default layout.
  (void)DeclareEffect(in, out);
  if (!in || !out) return kKxErrInternal;

  // The host swaps the descriptor's address for its own table reference.
  void* table = const_cast<KxStringTableDesc*>(&StringTableDescriptor());
  KxErr err = RegisterTable(in, &table);
  if (err == kKxErrNone) {
    HandleOwner global(in, sizeof(void*));
    if (global) {
      *BlockAs<void*>(global.get()) = table;
      out->globalData = in->globalData = global.Release();
      return kKxErrNone;
    }
    err = kKxErrOutOfMemory;
  }
  ReleaseTable(in, table);
  ReportInitFailure(in, out);
  return err;
}

KxErr GlobalSetdown(InData* in, OutData* out) {
  if (!in) return kKxErrInternal;
  if (void** block = BlockAs<void*>(in->globalData)) {
    ReleaseTable(in, *block);
    *block = nullptr;
  }
  DisposeHandle(in, in->globalData);
  in->globalData = nullptr;
  in->sequenceData = nullptr;
  if (out) {
    out->globalData = nullptr;
    out->sequenceData = nullptr;
  }
  return kKxErrNone;
}

}  // namespace autocolor
