#!/bin/sh
# Rewrites the bundled example batch file with the built-in defaults, in a
# scratch folder, and shows it before and after.
set -eu
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$0")/../examples/toprn.bat" "$work/toprn.bat"
cd "$work"
echo "== toprn.bat (before)"
cat toprn.bat
echo
echo "== linesubst (no arguments: usage message, then the defaults)"
"$exe" </dev/null
echo "== toprn1.bat (after)"
cat toprn1.bat
