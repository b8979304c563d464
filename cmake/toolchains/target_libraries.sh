#!/usr/bin/env bash
# Puts MPFR and GMP for the given target triplets where the toolchain files
# look for them, for the MPFR comparison in the tests of a cross build.
#   bash cmake/toolchains/target_libraries.sh aarch64-linux-gnu s390x-linux-gnu i386-linux-gnu
# i386 takes Debian's multiarch packages (libmpfr-dev:i386), whose C library
# is this machine's own version. An emulated target runs with the C library of
# its cross toolchain instead, and a multiarch libc6 of another version beside
# it gets mixed into the emulated programs (they hang), so its packages are
# unpacked into build/target-libraries/<triplet>; so are i386's where the
# multiarch install fails. Needs root for apt.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
packages=(libmpfr-dev libmpfr6 libgmp-dev libgmp10)

debian_arch() {
  case "$1" in
    aarch64-linux-gnu) echo arm64 ;;
    s390x-linux-gnu) echo s390x ;;
    i386-linux-gnu) echo i386 ;;
    *) echo "unknown target $1" >&2; return 1 ;;
  esac
}

lists_current=no
for triplet in "$@"; do
  arch=$(debian_arch "$triplet")
  unpacked="build/target-libraries/$triplet"
  if [ -e "/usr/lib/$triplet/libmpfr.a" ] || [ -e "$unpacked/usr/lib/$triplet/libmpfr.a" ]; then
    continue
  fi
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    lists_current=no
  fi
  if [ "$lists_current" = no ]; then
    apt-get update -q
    lists_current=yes
  fi
  if [ "$arch" = i386 ] && apt-get install -y -q --no-install-recommends "libmpfr-dev:$arch"; then
    continue
  fi
  echo "unpacking ${packages[*]} for $arch into $unpacked"
  download=$(mktemp -d)
  chown _apt "$download" 2>/dev/null || true # apt fetches as its own user where it has one
  (cd "$download" && apt-get download -q "${packages[@]/%/:$arch}")
  mkdir -p "$unpacked"
  for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$unpacked"; done
  rm -rf "$download"
done
