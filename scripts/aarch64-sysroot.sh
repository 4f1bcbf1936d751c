#!/usr/bin/env bash
# Lays out a Debian arm64 root in DIR from Debian's own packages, unpacked and
# never installed: the C runtime, SQLite for "vorn-text index", and on
# request a JVM and Python with numpy. qemu-aarch64 -L DIR then runs arm64
# programs against it, and the cross build finds SQLite in it. The host's
# packages stay as they are; only the arm64 package lists are added to apt.
#
#   aarch64-sysroot.sh DIR [java] [python]
#
# A root that is complete for what was asked is kept: the list of packages it
# was made from is stored beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"

[ $# -ge 1 ] || {
  echo "usage: aarch64-sysroot.sh DIR [java] [python]" >&2
  exit 2
}
dir=$1
shift

# Libraries the tool, the tests and the wheel load, with what they load.
pkgs=(libc6 libgcc-s1 libstdc++6 zlib1g libsqlite3-0 libsqlite3-dev)
for extra in "$@"; do
  case $extra in
    java) pkgs+=(openjdk-17-jre-headless) ;;
    # The interpreter, its standard library's extension modules' libraries,
    # pyconfig.h for building an extension against it, and numpy with the
    # BLAS it links.
    python)
      pkgs+=(python3.11-minimal libpython3.11-minimal libpython3.11-stdlib libpython3.11-dev
        libexpat1 libffi8 libssl3 libbz2-1.0 liblzma5 libuuid1 libncursesw6 libtinfo6
        libreadline8 libcrypt1 libdb5.3 libnsl2 libtirpc3 libgssapi-krb5-2
        libkrb5-3 libk5crypto3 libkrb5support0 libcom-err2 libkeyutils1
        python3-numpy libblas3 liblapack3 libgfortran5)
      ;;
    *)
      echo "aarch64-sysroot: unknown part '$extra' (known: java, python)" >&2
      exit 2
      ;;
  esac
done
want=$(printf '%s:arm64\n' "${pkgs[@]}" | sort)
# A root made with more parts serves a request for fewer.
if [ -d "$dir" ] && [ -f "$dir.packages" ] &&
  [ -z "$(comm -23 <(echo "$want") <(sort "$dir.packages"))" ]; then
  exit 0
fi

# The arm64 package lists: apt-get download needs them, nothing is installed.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo dpkg --add-architecture arm64
  rm -f /tmp/.vorn-apt-updated
fi
if [ ! -f /tmp/.vorn-apt-updated ] || ! apt-cache show libc6:arm64 >/dev/null 2>&1; then
  ${sudo:-} apt-get update -qq && touch /tmp/.vorn-apt-updated
fi

rm -rf "$dir" "$dir.debs" "$dir.packages"
mkdir -p "$dir" "$dir.debs"
# apt-get download runs as the _apt user where it can; the folder must be its.
chmod 777 "$dir.debs"
(cd "$dir.debs" && apt-get download -qq $(printf '%s:arm64 ' "${pkgs[@]}"))
for deb in "$dir.debs"/*.deb; do
  dpkg-deb -x "$deb" "$dir"
done
rm -rf "$dir.debs"
# What update-alternatives would link on an installed system.
libs=$dir/usr/lib/aarch64-linux-gnu
for lib in blas/libblas.so.3 lapack/liblapack.so.3; do
  [ -e "$libs/$lib" ] && ln -sf "$lib" "$libs/${lib#*/}"
done
echo "$want" >"$dir.packages"
echo "arm64 root in $dir: ${#pkgs[@]} packages"
