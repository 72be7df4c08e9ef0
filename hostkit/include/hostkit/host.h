// The reference host.
//
// A Host plays one host application for one effect instance: it owns the
// InData and OutData records, the parameter array and every callback table,
// and it keeps a ledger of what it lends the module.  It can play the
// compositing host (pixels alpha, red, green, blue) or the editing host
// (application code "QdLk", or "QQdk"; pixels blue, green, red, alpha).
//
// Callbacks that carry no effect reference (handles, strings, text) reach the
// host that is running the current command; one Host runs one command at a
// time on the calling thread, as a real host does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/faults.h"
#include "hostkit/frames.h"
#include "hostkit/ledger.h"
#include "hostkit/module.h"
#include "kx_sdk.h"

namespace hostkit {

enum class HostKind { kCompositing, kEditing, kEditingAlt };

uint32_t AppIdOf(HostKind kind);
const char* HostKindName(HostKind kind);

// `image` at the resolution a host renders at with downsample factors x and
// y: every (den / num)-th column and row, the first one included, so that
// vertical 1/2 is field rendering (the upper field).  Factors that do not
// shrink (1/1, a zero term) keep the axis.  Frames served at other times
// are scaled this way; tests scale the current input the same way.
RgbaImage ScaleToResolution(const RgbaImage& image, KxRational x, KxRational y);

// What the host saw of one string-table registration.
struct TableRegistration {
  std::string kind;                // descriptor text, "FX"
  int64_t count = 0;               // entries, terminator included
  int32_t tableId = 0;             // number passed with the registration
  std::vector<std::string> keys;   // "key" part of each entry
  std::vector<std::string> texts;  // the text the host serves for each entry
};

// A key of a parameter's timeline, in host time units.
struct TimedKey {
  int32_t time;  // in units of InData's timeScale
  double value;  // slider value, or nonzero for a checked box
};

// The value of a timeline of `keys` (sorted by time, at least one) at
// `time`: a slider moves linearly between keys, a checkbox holds the value
// of the last key at or before the time; both hold beyond the ends.  This
// is the host's arithmetic, in time units, for every value it serves; what
// works out a parameter's value without asking a host (the tool's analyze)
// calls it too, so that the two agree to the last bit: a division by key
// distances in frames rounds differently from one in time units.
double ValueOnTimeline(const std::vector<TimedKey>& keys, int32_t time, bool slider);

// One call of the parameter-UI update.
struct UiUpdate {
  int32_t index;  // parameter index
  ParamDef def;   // what the module passed
};

class Host {
 public:
  explicit Host(const Module& module, HostKind kind = HostKind::kCompositing);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs one command as a host does: a fresh OutData carrying the current
  // global and sequence handles, the call, then the handles the module
  // returned kept for the next command and any message it asked to show
  // recorded.
  KxErr Call(int32_t command, World* output = nullptr, void* extra = nullptr);
  // Calls the entry point with InData and OutData exactly as they stand.
  KxErr CallRaw(int32_t command, World* output = nullptr, void* extra = nullptr);

  // The global commands.
  KxErr GlobalSetup() { return Call(kKxCmdGlobalSetup); }
  KxErr GlobalSetdown() { return Call(kKxCmdGlobalSetdown); }
  // Runs about; `text` receives the return message.
  KxErr About(std::string* text);

  HostKind kind() const { return kind_; }
  InData& in() { return in_; }
  OutData& out() { return out_; }
  Ledger& ledger() { return ledger_; }
  const Ledger& ledger() const { return ledger_; }
  FaultPlan& faults() { return faults_; }

  // Pixel formats the module declares now (editing host).
  const std::vector<uint32_t>& pixelFormats() const { return pixelFormats_; }
  // Every string-table registration seen, in order.
  const std::vector<TableRegistration>& tableRegistrations() const { return registrations_; }
  // Messages the host was asked to show, in order.
  const std::vector<std::string>& shownMessages() const { return shownMessages_; }
  // Parameter definitions added during parameter setup, by index.
  const std::vector<ParamDef>& paramDefs() const { return paramDefs_; }
  // Parameter-UI updates, in order.
  const std::vector<UiUpdate>& uiUpdates() const { return uiUpdates_; }
  // Arguments of the last string fetch other than the table and index.
  std::pair<int32_t, int32_t> lastStringReserved() const { return lastStringReserved_; }

  // --- Parameters -------------------------------------------------------
  // Parameters, the input included: 1 before parameter setup.
  int32_t paramCount() const { return int32_t(paramDefs_.size()); }
  // A value constant over time (checkbox: nonzero is on).
  void SetParamValue(int32_t index, double value);
  // A timeline: sliders move linearly between keys, checkboxes hold the
  // value of the last key at or before the time; both hold beyond the ends.
  // Keys are sorted by time here.
  void SetParamKeys(int32_t index, std::vector<TimedKey> keys);
  // The value parameter `index` has at `time` (host units).
  double ParamValueAt(int32_t index, int32_t time) const;
  // Makes find-keyframe answer "not supported" (515), as some hosts do.
  void SetKeyframeLookupUnsupported(bool unsupported) { keyLookupUnsupported_ = unsupported; }

  // --- Frames -----------------------------------------------------------
  // Renders the frame at `time`: element 0 of the parameter array holds
  // `input`, the parameters hold their values at that time.
  KxErr Render(int32_t time, const World& input, World* output);
  // The input frame element 0 carries in the next commands.
  void SetInputFrame(const World& input) { inputWorld_ = input; }
  // Where frames at other times come from (temporal smoothing checks them
  // out); such frames are always served in the compositing host's order, at
  // the resolution of InData's downsample factors (ScaleToResolution).  The
  // input checked out at the current time is element 0's frame, converted
  // to that order in the editing host.
  void SetFrameSource(std::function<bool(int32_t frame, RgbaImage* image)> source) {
    frameSource_ = std::move(source);
  }
  // Frames at other times from a holder that has them in the order
  // check-outs serve (SharedFrame), or null where there is none.  Each
  // check-out lends the frame itself, or its copy at the render's
  // resolution, without converting it again.  Takes the place of
  // SetFrameSource's frames.
  void SetSharedFrameSource(std::function<SharedFramePtr(int32_t frame)> source) {
    sharedSource_ = std::move(source);
  }
  // Render from a shared frame: element 0 holds `input` at the render's
  // resolution (in the editing host, a copy in its own order, made once per
  // render), and a check-out at the current time lends `input` itself.
  KxErr RenderShared(int32_t time, const SharedFramePtr& input, World* output);
  // Check-outs of the input frame at each frame index other than the
  // current one, since CountCheckouts(true); empty without it.
  const std::map<int32_t, int>& frameCheckouts() const { return frameCheckouts_; }
  // Counts check-outs by frame index from now on (tests, benchmarks).  Off
  // by default: a host rendering a long clip would keep one record a frame,
  // and those small blocks, scattered among the frames freed, hold the
  // process's memory growing with the clip.
  void CountCheckouts(bool on) { countCheckouts_ = on; }

  // Serves `text` (already rendered: real line breaks) for the string-table
  // key `key` in tables registered from now on, as a localised host would.
  void SetTranslation(const std::string& key, const std::string& text) {
    translations_[key] = text;
  }
  // The text this host shows for a localised entry "$$$/.../Key=Default"
  // of the module's (its property list's name and category): the text of
  // its key in a table the module registered, else this host's translation
  // of the key, else its default.  Anything else is shown as it is.
  std::string ShownText(const std::string& entry) const;
  // Whether `ref` is the reference of a string table registered now.
  bool IsRegisteredTable(void* ref) const { return tables_.count(ref) != 0; }

  // Called with true right before the module's entry point runs and with
  // false right after it returns (for tests that act only while module code
  // runs, such as allocation-failure sweeps).
  void SetEntryObserver(std::function<void(bool entering)> observer) {
    entryObserver_ = std::move(observer);
  }

  // Makes the `poll`-th cancel poll from now, and every one after it, answer
  // "user cancelled"; 0 never cancels.
  void CancelAtPoll(int64_t poll);

  // --- Entry points of the callbacks, for the C tables. ---
  struct Callbacks;

 private:
  struct HandleBox;
  struct StringTable;

  // The Host running the current command on this thread, or null.
  static Host* Active();
  void RecordViolation(std::string what) { ledger_.violations.push_back(std::move(what)); }
  // Fills the parameter array with every parameter as it is at `time`.
  void LoadParamsAt(int32_t time);
  // Parameter `index` as it is at `time`, in the scale given.
  ParamDef ParamAt(int32_t index, int32_t time) const;
  int32_t ToHostTime(int32_t time, uint32_t scale) const;
  // Fetches the input at `time` from the frame source into a frame the
  // module holds until it checks the parameter in.
  KxErr LendFrameAt(int32_t time, World* world);
  // Takes back a frame lent at `data` (one lending of it).
  void ReturnFrame(const void* data);
  KxHandle NewHandle(uint64_t bytes);
  void Dispose(KxHandle handle);

  const Module& module_;
  HostKind kind_;
  InData in_ = {};
  OutData out_ = {};
  Ledger ledger_;
  FaultPlan faults_;

  std::map<KxHandle, std::unique_ptr<HandleBox>> handles_;  // handles out now
  std::map<void*, std::unique_ptr<StringTable>> tables_;    // registered tables
  std::vector<TableRegistration> registrations_;            // every registration seen
  std::vector<uint32_t> pixelFormats_;                      // declared formats
  std::vector<std::string> shownMessages_;                  // messages shown to the user
  std::vector<ParamDef> paramDefs_;                         // added definitions
  std::vector<ParamDef> params_;                            // values passed to commands
  std::vector<ParamDef*> paramPointers_;                    // the array EffectMain gets
  std::vector<UiUpdate> uiUpdates_;                         // UI updates received
  std::pair<int32_t, int32_t> lastStringReserved_{0, 0};    // last getString extras
  std::map<std::string, std::string> translations_;         // key -> served text
  std::map<int32_t, std::vector<TimedKey>> timelines_;      // keyed parameters
  std::map<int32_t, double> constants_;                     // values set without keys
  bool keyLookupUnsupported_ = false;                       // find-keyframe answers 515
  World inputWorld_ = {};                                   // element 0's frame
  std::function<bool(int32_t, RgbaImage*)> frameSource_;    // frames at other times
  std::function<SharedFramePtr(int32_t)> sharedSource_;     // shared frames at other times
  SharedFramePtr currentShared_;                            // input of RenderShared
  HostFrame editingInput_{0, 0, 8, PixelOrder::kBgra};      // its copy in the editing order
  std::multimap<const void*, SharedFramePtr> lentFrames_;   // checked-out frames by pixels
  std::function<void(bool)> entryObserver_;                 // around each entry-point call
  std::map<int32_t, int> frameCheckouts_;                   // frame index -> check-outs
  bool countCheckouts_ = false;                             // keep frameCheckouts_
  int64_t cancelAtPoll_ = 0;                                // poll that cancels, 0 none
  int64_t polls_ = 0;                                       // cancel polls since armed
};

}  // namespace hostkit
