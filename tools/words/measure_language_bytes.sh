#!/bin/sh
# The bytes the languages cost each program: builds a copy of the sources with every language
# of po/LINGUAS, then again without some (their catalogue and their pictures' words taken out),
# and prints each program's size (stripped, for the native programs: their debug information
# is no part of what is shipped) and the words files' sizes. Slow: a release, a Windows and a
# web build, each once in full and then again for each variant (only the catalogue, the packed
# words and the links are rebuilt then).
#
#   tools/words/measure_language_bytes.sh WORK_DIR [CODE ...]     (default: ja de)
#
# WORK_DIR receives the copy (git archive of HEAD) and its builds. JOBS (default 4) sets -j.
set -eu
work=$(realpath -m "$1")
shift
[ $# -gt 0 ] || set -- ja de
jobs=${JOBS:-4}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"
src=$work/src
rm -rf "$src"
mkdir -p "$src"
git -C "$root" archive HEAD | tar -x -C "$src"

strippedSize() {  # FILE [STRIP]
  tmp=$work/stripped
  ${2:-strip} -o "$tmp" "$1"
  stat -c %s "$tmp"
}

build() {  # VARIANT
  cd "$src"
  cmake --preset release -DQUELLPAD_FIRMWARE_DIR= >/dev/null
  cmake --build --preset release -j"$jobs" --target quellpad-updater quellpad-flash \
      quellpad_drawn_pictures >/dev/null
  cmake --preset windows -DQUELLPAD_FIRMWARE_DIR= -DQUELLPAD_HOST_TOOLS_DIR= >/dev/null
  cmake --build --preset windows -j"$jobs" --target quellpad-updater >/dev/null
  cmake --preset web -DQUELLPAD_FIRMWARE_DIR= \
      -DQUELLPAD_DRAWN_PICTURES_DIR="$src/build/release/src/pictures" >/dev/null
  cmake --build --preset web -j"$jobs" --target web_site >/dev/null
  qt=$(find build/release -name quellpad-updater -type f -perm -u+x | head -n 1)
  flash=$(find build/release -name quellpad-flash -type f -perm -u+x | head -n 1)
  exe=$(find build/windows -name quellpad-updater.exe -type f | head -n 1)
  wasm=build/web/site/quellpad.wasm
  printf '%s\tqt\t%s\n' "$1" "$(strippedSize "$qt")"
  printf '%s\tflash\t%s\n' "$1" "$(strippedSize "$flash")"
  printf '%s\texe\t%s\n' "$1" "$(strippedSize "$exe" x86_64-w64-mingw32-strip)"
  printf '%s\twasm\t%s\n' "$1" "$(stat -c %s "$wasm")"
  for packed in build/web/site/words/*.words.gz; do
    printf '%s\twords.gz:%s\t%s\n' "$1" "$(basename "$packed" .words.gz)" "$(stat -c %s "$packed")"
  done
}

build all
for code in "$@"; do
  # Without this language: its line in LINGUAS and its words file.
  grep -v "^$code\$" "$src/po/LINGUAS" >"$work/LINGUAS" && cp "$work/LINGUAS" "$src/po/LINGUAS"
  mv "$src/src/pictures/words/$code.words" "$work/$code.words"
  build "without-$code"
done
for code in "$@"; do
  printf 'words\t%s\t%s\n' "$code" "$(stat -c %s "$work/$code.words")"
done
