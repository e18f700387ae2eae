// LeakSanitizer suppressions of the test binaries that draw text: fontconfig keeps its
// configuration in allocations it never frees, reported as leaks at exit (not ours to fix).
// Compiled into the binaries whose tests lay out or draw text (tests/CMakeLists.txt).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
