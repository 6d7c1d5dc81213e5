#!/bin/sh
# Runs the program with no arguments, as a new user might, on a copy of the
# bundled example batch file in a scratch folder (the tree stays as it is),
# and shows the file before and after: with fewer than four arguments the
# program shows its usage message, then rewrites toprn.bat with its
# built-in defaults into toprn1.bat.
set -eu
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$0")/../examples/toprn.bat" "$work/toprn.bat"
cd "$work"
echo "== toprn.bat (before; a copy of examples/toprn.bat in $work)"
cat toprn.bat
echo
echo "== $1 with no arguments: first its usage message, which waits until you close it"
echo "   (at a terminal, press Enter; on a desktop, close its window); then the defaults"
"$exe" </dev/null
printf '%s\n' '== toprn1.bat (after: every %1 replaced by %UserProfile%\Downloads\txt.txt)'
cat toprn1.bat
