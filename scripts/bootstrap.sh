#!/bin/bash
# Installs what a fresh Debian 12 machine lacks for building and testing
# Quillo SFX (both toolchains, Wine, Xvfb, the test and benchmark libraries)
# and generates the zh_CN.UTF-8 locale the Wine tests run in.
#
# Idempotent: when everything is present it only checks (no apt-get call)
# and takes well under a second. Installing needs root.
set -euo pipefail

packages=(
  # host toolchain, build tools, and what the scripts and the e2e driver use
  g++ make cmake ninja-build pkg-config git procps util-linux python3
  # 32-bit Windows cross toolchain
  g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
  # Wine, a headless X server and the tools that drive and photograph dialogs
  wine wine32:i386 xvfb xauth xdotool imagemagick fonts-wqy-microhei locales
  # unit tests (googletest sources are cross-built for the win32 tree)
  googletest libgtest-dev libgmock-dev
  # benchmarks and their peers
  libbenchmark-dev zlib1g-dev liblzma-dev libbz2-dev libssl-dev
  # signing installers (the e2e case of a signed installer, the user guide's recipe)
  osslsigncode openssl
  # fuzzing and sanitizers
  clang libfuzzer-14-dev libclang-rt-14-dev
)
locale_name=zh_CN.UTF-8

say() { printf 'bootstrap: %s\n' "$*"; }

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    say "$1 is missing; run this script (or make) as root to install it" >&2
    exit 1
  fi
}

export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_root "the i386 architecture (for wine32)"
  say "adding the i386 architecture"
  dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [ "${status:0:2}" = "ii" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  need_root "${missing[*]}"
  say "installing: ${missing[*]}"
  apt-get -q update
  apt-get -y -q install --no-install-recommends "${missing[@]}"
fi

# glibc ignores LANG=zh_CN.UTF-8 unless the locale was generated; Wine then
# falls back to code page 1252 and the tests see the wrong ANSI code page.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  need_root "the $locale_name locale"
  say "generating the $locale_name locale"
  if grep -q "^# *$locale_name UTF-8" /etc/locale.gen; then
    sed -i "s/^# *\($locale_name UTF-8\)/\1/" /etc/locale.gen
  elif ! grep -q "^$locale_name UTF-8" /etc/locale.gen; then
    echo "$locale_name UTF-8" >>/etc/locale.gen
  fi
  locale-gen >/dev/null
fi

exit 0
