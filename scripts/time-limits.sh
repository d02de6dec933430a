# Time limits for scripts/check-fresh-install: sourced by it, by the checks it runs inside the
# fresh system, and by the tests. A program that hangs there (a Pondry that does not quit, a
# `pondry --version` that waits on something) must end the check with a failure, not stall it
# for good.

# Where each time-out is noted, one FAIL line each; whoever sourced this fails when it holds any.
: "${TIME_LIMIT_LOG:=/tmp/timed-out}"

# within SECONDS COMMAND [ARGUMENT...]: runs the program, terminated after SECONDS and killed 5 s
# later. Its status, or 124 (137 when it had to be killed) when its time ran out, which is noted
# in $TIME_LIMIT_LOG and on standard error.
within() {
  local limit=$1
  shift
  # Under `set -e` too: the time-out is noted before the caller stops.
  local status=0
  timeout --kill-after=5 "$limit" "$@" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAIL: '$*' did not end within $limit s" >>"$TIME_LIMIT_LOG"
    echo "FAIL: '$*' did not end within $limit s" >&2
  fi
  return "$status"
}

# timed_out: whether any call ran out of time.
timed_out() {
  [ -s "$TIME_LIMIT_LOG" ]
}
