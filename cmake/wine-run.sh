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

# Under a lock, since ctest starts tests in parallel; what is started here does not inherit it.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 </dev/null 9>&-
    wineserver -w 9>&-
  fi
  # Succeeds only when no server runs yet: then this one stays a minute past its last program.
  if wineserver -p60 >/dev/null 2>&1 </dev/null 9>&-; then
    wineboot >/dev/null 2>&1 </dev/null 9>&-
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
