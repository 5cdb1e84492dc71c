# Sourced by the wizard walks: they need a virtual X display of their own, and are skipped (exit 77) on a
# machine without one. Source this before anything costly; call `walk_display DEFAULT` once the walk's
# `cleanup` is defined (FERRY_TEST_DISPLAY overrides the display, so that two copies of a walk can run).
# `ui ARGS...` runs the UI driver named by $driver, its output without carriage returns.
command -v Xvfb >/dev/null || { echo "skip: no Xvfb on this machine"; exit 77; }

walk_display() {
  display=${FERRY_TEST_DISPLAY:-$1}
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  trap 'cleanup; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
  sleep 1
  kill -0 "$xvfb" 2>/dev/null || { echo "skip: the display $display cannot be opened"; exit 77; }
}

# How long a program's first window may take: a fresh prefix starts Wine's own services first, which on a
# loaded two-core machine has taken more than a minute.
first=180000
ui() { wine "$driver" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
