# Shared by scripts/test and scripts/fuzz (sourced, from the project root):
# the tools of the hardening checks and the sanitizers' settings.

# Installs Debian packages when this runs as root; otherwise says what is
# missing and returns non-zero.
install_packages() {
  local why=$1
  shift
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing $* ($why)"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
  else
    echo "Missing for the $why: $*. Install them (Debian: apt-get install $*) and run again." >&2
    return 1
  fi
}

# LeakSanitizer cannot run under ptrace (some containers, debuggers); a
# tiny program tells whether it works here.
leak_checks_work() {
  local compiler=$1 dir ok=0
  dir=$(mktemp -d)
  printf 'int main() { return 0; }\n' >"$dir/probe.cpp"
  if ! "$compiler" -fsanitize=address "$dir/probe.cpp" -o "$dir/probe" 2>/dev/null ||
    ! ASAN_OPTIONS=detect_leaks=1 "$dir/probe" >/dev/null 2>&1; then
    ok=1
  fi
  rm -rf "$dir"
  return $ok
}

# Any sanitizer report ends the program with a failure.
export_sanitizer_options() {
  local compiler=$1 leaks=1
  if ! leak_checks_work "$compiler"; then
    echo "LeakSanitizer does not work here: leaks are not checked."
    leaks=0
  fi
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=$leaks:strict_init_order=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export ROLLSHEAR_DETECT_LEAKS=$leaks
}

# Configures, builds and runs the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer in its own build directory. Warnings are not
# errors here: the plain build checks them, and the sanitizers' code makes
# the compiler warn where nothing is wrong.
run_sanitized_suite() {
  local build_dir=$1 jobs=$2
  export_sanitizer_options "${CXX:-c++}"
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROLLSHEAR_SANITIZE=ON -DROLLSHEAR_TESTS=ON
  cmake --build "$build_dir" -j "$jobs"
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
}
