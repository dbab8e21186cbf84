// Built into every program of the sanitizer build (KAVRI_SANITIZE): the options the sanitizer
// runtime starts from, whoever starts the program (run-tests.sh, ctest by hand, a test that
// starts it). ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS from the environment are read after
// these and add to them.
//
// intercept_tls_get_addr=0: the runtime of LLVM 16 and GCC 13 and older (the test build uses
// clang 14's) records dynamic TLS blocks by intercepting __tls_get_addr, and takes a block that
// starts at one offset within a page for one with an old glibc header: it records the two words
// before the block as a range, and LeakSanitizer's tracer dies scanning it at the program's
// exit ("Tracer caught signal 11"). Where the block lands is chance, so it struck at random,
// oftener on a loaded machine. Without the record, memory reachable only from dynamic TLS could
// be reported as leaked; it hides no fault. A runtime with the defect mended no longer needs
// this.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
