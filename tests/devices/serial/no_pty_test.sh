#!/bin/sh
# The serial tests where no pseudo-terminal can be opened, as in a container
# without /dev/pts: run in a mount namespace of their own whose /dev/pts is
# an empty folder, they must end at once, the ones that need a terminal
# skipped with the reason and every other one passed. Skips (77) where no
# such namespace can be made.
bin=$1
if ! unshare -rm sh -c 'mount -t tmpfs none /dev/pts' 2>/dev/null; then
  echo "no user and mount namespaces here: skipped"
  exit 77
fi
out=$(timeout 120 unshare -rm sh -c 'mount -t tmpfs none /dev/pts && exec "$0"' "$bin" 2>&1)
rc=$?
printf '%s\n' "$out" | grep -E '^\[  (PASSED|FAILED|SKIPPED) |no pseudo-terminal' | head -40
if [ $rc -eq 124 ]; then
  echo "FAIL: the tests were still running after 120 s"
  exit 1
fi
[ $rc -eq 0 ] || { echo "FAIL: status $rc"; exit 1; }
printf '%s\n' "$out" | grep -q 'no pseudo-terminal can be opened here' ||
  { echo "FAIL: no test said why it skipped"; exit 1; }
exit 0
