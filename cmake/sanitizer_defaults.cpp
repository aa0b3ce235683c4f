// Default sanitizer options of the sanitizer and fuzz builds, compiled into
// their test programs so that every way of running them (ctest, by hand,
// gdb) behaves alike. The environment variables still override them.

extern "C" {

// Leaks are errors; death tests end their child through the production exit
// path, where memory still referenced from globals or the stack is not a leak.
const char* __asan_default_options() {
  return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:"
         "check_initialization_order=1:strict_init_order=1";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"
