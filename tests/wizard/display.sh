# Sourced by the wizard walks: they need a virtual X display of their own, and are skipped (exit 77) on a
# machine without one. Source this before anything costly; call `walk_display` once the walk's `cleanup` is
# defined. The display is a free one that Xvfb picks, so that walks of several trees, or two copies of one
# walk, never meet on one display; FERRY_TEST_DISPLAY names one instead.
# `ui ARGS...` runs the UI driver named by $driver, its output without carriage returns.
command -v Xvfb >/dev/null || { echo "skip: no Xvfb on this machine"; exit 77; }

walk_display() {
  local picked
  picked=$(mktemp)
  if [ -n "${FERRY_TEST_DISPLAY:-}" ]; then
    Xvfb "$FERRY_TEST_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    echo "${FERRY_TEST_DISPLAY#:}" >"$picked"
  else
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$picked" 2>/dev/null &
  fi
  xvfb=$!
  trap 'cleanup; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$picked" ] && break; sleep 0.1; done
  display=:$(head -1 "$picked"); rm -f "$picked"
  export DISPLAY=$display
  sleep 1
  kill -0 "$xvfb" 2>/dev/null && [ "$display" != : ] || { echo "skip: no display could be opened"; exit 77; }
}

# How long a program's first window may take: a fresh prefix starts Wine's own services first, which on a
# loaded two-core machine has taken more than a minute.
first=180000
ui() { wine "$driver" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
