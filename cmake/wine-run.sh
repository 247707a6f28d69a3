#!/bin/sh
# Starts a Windows program under wine for ctest and the end-to-end suite: quiet, in the prefix
# WINEPREFIX names (made on first use), with wine's server and background processes started
# here with their output sent nowhere. Started by a test instead, they would inherit its output
# pipe and hold it open after the test ends, so that ctest waits for them until its timeout;
# and a server that lingers between tests spares each start a wait for a new one.
#   WINEPREFIX=<folder> wine-run.sh PROGRAM [ARGUMENTS...]
: "${WINEPREFIX:?names the wine prefix to use}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"  # no mono or gecko installer

# True while wine's start-up in this prefix goes on: a wineboot or the desktop's explorer,
# which ends a few seconds after the server starts when there is no display. A program that
# wine starts meanwhile now and then ends with status 1 before its first instruction.
starting_up() {
  for process in /proc/[0-9]*; do
    read -r name < "$process/comm" 2>/dev/null || continue
    case "$name" in
      wineboot.exe|explorer.exe)
        tr '\0' '\n' 2>/dev/null < "$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0 ;;
    esac
  done
  return 1
}

# Under a lock, since ctest starts tests in parallel; what is started here does not inherit it.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 </dev/null 9>&-
    wineserver -w 9>&-
  fi
  # Succeeds only when no server runs yet: then this one stays a minute past its last program,
  # and no program starts before wine's own start-up has ended (at most 30 s).
  if wineserver -p60 >/dev/null 2>&1 </dev/null 9>&-; then
    wineboot >/dev/null 2>&1 </dev/null 9>&-
    waited=0
    while starting_up && [ "$waited" -lt 300 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
