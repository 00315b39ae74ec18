# The sanitizers' settings for the programs the test, stress and fuzz runs start, sourced by
# scripts/test.sh, scripts/stress.sh and scripts/fuzz.sh: a leak or any AddressSanitizer or
# UBSan report ends the program with an error and a stack trace.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
