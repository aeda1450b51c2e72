#!/bin/bash
# Installs the Debian packages the project needs, just those missing.
#
#   setup/prerequisites.sh [native] [arm] [fuzz] [ci]
#
#   native  the build, `make demo` and `make test` (the default)
#   arm     the cross builds and the armhf suite under qemu-user
#   fuzz    `make fuzz` (clang with libFuzzer)
#   ci      what CI adds for itself (the compiler cache)
#
# As root it installs what is missing with apt-get (and registers qemu-user
# with binfmt_misc for the arm part); as anyone else it prints the one command
# to run and fails. With nothing missing it prints nothing.
set -euo pipefail

native=(
  # build
  make cmake ninja-build g++ libcrypt-dev libgtest-dev googletest
  # the demo and the page tests: lighttpd with mod_cgi for qovweb
  lighttpd
  # the browser tests
  python3 chromium chromium-driver python3-selenium python3-html5lib
  # peers of single tests: the Art-Net dissector, the ultrasonic gateway's tools,
  # the firmware page's archives
  tshark curl jq zip unzip
)
fuzz=(clang)
arm=(
  g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user qemu-user-binfmt
  libcrypt-dev:armhf libgtest-dev:armhf libstdc++6:armhf
)
ci=(ccache)

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(native)
want=()
wants_arm=no
for part in "${parts[@]}"; do
  case "$part" in
    native) want+=("${native[@]}") ;;
    arm) want+=("${arm[@]}"); wants_arm=yes ;;
    fuzz) want+=("${fuzz[@]}") ;;
    ci) want+=("${ci[@]}") ;;
    *) echo "usage: $0 [native] [arm] [fuzz] [ci]" >&2; exit 2 ;;
  esac
done

# One dpkg query for all of them; a package dpkg does not know is missing too.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' 2>/dev/null | awk '$1 == "ii" { print $2 }')
native_arch=$(dpkg --print-architecture)
missing=()
for pkg in "${want[@]}"; do
  # dpkg names a package of several architectures with its own (libc6:amd64)
  if ! grep -qxF -e "$pkg" -e "$pkg:$native_arch" <<<"$installed"; then
    missing+=("$pkg")
  fi
done

foreign_arch=no
for pkg in "${missing[@]}"; do case "$pkg" in *:armhf) foreign_arch=yes ;; esac; done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them with:" >&2
    cmd="sudo apt-get update && sudo apt-get install ${missing[*]}"
    [ $foreign_arch = yes ] && cmd="sudo dpkg --add-architecture armhf && $cmd"
    echo "  $cmd" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # tshark asks whether to install its capture helper setuid; answer no in advance.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  if [ $foreign_arch = yes ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
  fi
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
fi

# ARM programs, the daemon's children among them, run as they are through
# qemu-user registered with binfmt_misc.
if [ $wants_arm = yes ]; then
  binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e $binfmt/qemu-arm ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "qemu-arm is not registered with binfmt_misc; as root:" >&2
      echo "  grep -v '^#' /usr/lib/binfmt.d/qemu-arm.conf > $binfmt/register" >&2
      exit 1
    fi
    [ -e $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt
    [ -e $binfmt/qemu-arm ] || grep -v '^#' /usr/lib/binfmt.d/qemu-arm.conf > $binfmt/register
  fi
fi
exit 0
