// Defaults for the sanitizer build of the tool (-DAUTOCOLOR_SANITIZE=ON);
// in other builds nothing calls these.
//
// OpenImageIO's PNG reader leaks one small string when libpng gives up on a
// damaged file (libpng leaves by longjmp, past the string's destructor).  It
// is not the tool's leak and cannot be mended here, so LeakSanitizer is told
// to ignore leaks allocated from that library, and only those.  The same
// holds for x265 (the HEVC encoder), which keeps one block it allocates
// when an encoder opens after the encoder is closed.  And the C library's
// pthread_getattr_np, which the sanitizer itself calls as each thread
// starts, leaks the CPU set it allocates (__pthread_attr_extension, or the
// buffer it grows for it when a thread still starting at exit is caught in
// the middle) when a thread is started with an affinity, as oneTBB's
// workers are: neither the tool's nor avoidable here.  Matching a
// library in a stack needs full stacks: the library and the C++ runtime are
// built without frame pointers, so the fast unwinder would stop short.
extern "C" {

__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libOpenImageIO.so\nleak:libx265.so\nleak:__pthread_attr_extension\nleak:__pthread_"
         "getattr_np\n";
}

// The list of suppressions used would be a second line on stderr.
__attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}

// The sanitizer's record of dynamically allocated thread-local storage
// (kept by intercepting __tls_get_addr) can hold a stale range with
// Debian 12's C library, and LeakSanitizer then faults scanning it at exit
// ("Tracer caught signal 11") after a run that wrote a float EXR's frame as
// a PNG.  Without the interception the leak check scans static TLS only;
// nothing of the tool's is reachable from dynamic TLS alone.
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0:intercept_tls_get_addr=0";
}

}  // extern "C"
