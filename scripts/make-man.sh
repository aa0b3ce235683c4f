#!/bin/bash
# make-man.sh [JOX]: writes docs/jox.1 from the help texts of jox (jox --man),
# so that the manual page says what jox --help says. JOX defaults to the
# host tree's build/host/cli/jox. A unit test fails while the page is stale.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jox=${1:-$root/build/host/cli/jox}
if [ ! -x "$jox" ]; then
  echo "make-man.sh: $jox is not built (scripts/trees.sh build host)" >&2
  exit 1
fi
"$jox" --man > "$root/docs/jox.1.new"
mv "$root/docs/jox.1.new" "$root/docs/jox.1"
echo "docs/jox.1 written"
