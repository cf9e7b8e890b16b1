#!/usr/bin/env bash
# After a failed test run, in a ctest build folder: the cases that failed
# and what they said, once more at the very end of the output, where the
# tail of a long log still shows them (a test shard's own output can run
# to thousands of lines before its failure).
log="${1:-Testing/Temporary/LastTest.log}"
[ -f "$log" ] || exit 0
echo
echo "The failed cases and what they said (from $log):"
grep -a -A8 -E ': Failure$|^\[  FAILED  \] [A-Za-z_]|==[0-9]+==ERROR: ' "$log" |
  grep -a -v -E '^\[ RUN      \]|^\[       OK \]' | head -n 200
exit 0
