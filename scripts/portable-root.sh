# The Debian 11 (bullseye) roots of the portable Linux player, sourced by
# scripts/build-portable.sh (its build root) and tests/harness/portable_run.sh (a clean root with
# only the system libraries the player needs). Both are made by debootstrap into the cache
# $QX_PORTABLE_CACHE (default ~/.cache/qxplayer-portable), from the packages debootstrap keeps
# in its debs/ folder, so the second root downloads only what the first did not.
#
# Environment: QX_DEBIAN_MIRROR (default http://deb.debian.org/debian, and
# http://archive.debian.org/debian when that no longer serves bullseye), QX_PORTABLE_CACHE.

PORTABLE_SUITE=bullseye
PORTABLE_CACHE=${QX_PORTABLE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qxplayer-portable}
# What a machine the portable player runs on has: the C library, OpenGL with Mesa's software
# renderer, X11 and ALSA.
PORTABLE_TEST_PACKAGES=(libgl1 libgl1-mesa-dri libx11-6 libxext6 libasound2)

say() { echo "build-portable: $*"; }
die() { echo "build-portable: $*" >&2; exit 1; }
step_start() { STEP_T0=$(date +%s); }
step_end() { say "$1 ($(( $(date +%s) - STEP_T0 )) s)"; }

# Debian's archive serving the suite: QX_DEBIAN_MIRROR when set, else the main archive while it
# still has the suite, else the archive of old releases.
portable_mirror() {
  if [ -n "${QX_DEBIAN_MIRROR:-}" ]; then echo "$QX_DEBIAN_MIRROR"; return 0; fi
  local mirror
  for mirror in http://deb.debian.org/debian http://archive.debian.org/debian; do
    if curl -fsI --max-time 30 "$mirror/dists/$PORTABLE_SUITE/Release" >/dev/null 2>&1; then
      echo "$mirror"
      return 0
    fi
  done
  die "no archive serves Debian $PORTABLE_SUITE: set QX_DEBIAN_MIRROR"
}

# portable_root NAME PACKAGE...: prints the root $PORTABLE_CACHE/NAME, made first when it is
# missing or was made with other packages (a minimal system with the packages and what they
# depend on). .complete marks a finished root; it holds the package list.
portable_root() {
  local name=$1; shift
  local root=$PORTABLE_CACHE/$name list mirror
  list=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  if [ -f "$root/.complete" ] && [ "$(cat "$root/.complete")" = "$list" ]; then
    echo "$root"
    return 0
  fi
  mirror=$(portable_mirror)
  say "making $root with debootstrap from $mirror" >&2
  mkdir -p "$PORTABLE_CACHE/debs"
  rm -rf "$root" "$root.new"
  # Unpacked first, then installed with dpkg syncing nothing to disk (a root in a cache is made
  # again when lost), in a mount namespace of its own so that no mount outlives an interrupted
  # run.
  { debootstrap --foreign --variant=minbase --include="$(IFS=,; echo "$*")" \
      --cache-dir="$PORTABLE_CACHE/debs" "$PORTABLE_SUITE" "$root.new" "$mirror" &&
    echo force-unsafe-io >"$root.new/etc/dpkg/dpkg.cfg.d/qxplayer-unsafe-io" &&
    unshare --mount --propagation private -- chroot "$root.new" /debootstrap/debootstrap --second-stage
  } >"$PORTABLE_CACHE/$name.log" 2>&1 ||
    { tail -n 30 "$PORTABLE_CACHE/$name.log" >&2; die "debootstrap failed (log: $PORTABLE_CACHE/$name.log)"; }
  rm -f "$root.new"/var/cache/apt/archives/*.deb
  echo "$list" >"$root.new/.complete"
  mv "$root.new" "$root"
  echo "$root"
}

# portable_chroot [--userspec=USER:GROUP] ROOT COMMAND...: runs the command in the root (as the
# user when one is given) with /proc and /dev mounted, and the host's X11 socket folder when it
# has one (a client falls back to it when the abstract socket refuses a connection), in a mount
# namespace of its own: the mounts end with it.
portable_chroot() {
  local user=()
  case $1 in --userspec=*) user=("$1"); shift ;; esac
  local root=$1; shift
  unshare --mount --propagation private -- /bin/sh -ec '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    if [ -d /tmp/.X11-unix ]; then
      mkdir -p "$root/tmp/.X11-unix"
      mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    fi
    exec chroot "$@"' portable_chroot "$root" "${user[@]}" "$root" "$@"
}
