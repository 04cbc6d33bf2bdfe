# Functions the dependency builds of scripts/build-windows.sh and scripts/build-web.sh share:
# Debian's source packages (deb-src entries, apt-get source) and pkg-config files for the static
# libraries built from them, each built once into the script's cache. Sourced; needs say, die and
# SUDO from the script, CACHE (the cache folder), PC_FOR (the platform's name in the .pc files'
# descriptions) and a build_PACKAGE function per source package.

# The source package and version behind an installed Linux development package.
source_of() {
  dpkg-query -W -f='${source:Package} ${source:Version}' "$1" 2>/dev/null ||
    die "$1 is not installed: run scripts/install-deps.sh"
}

# Adds deb-src entries mirroring the deb entries (same archive, suites and components) when apt
# knows no source packages yet.
have_deb_src() { [ -n "$(apt-cache showsrc zlib 2>/dev/null)" ]; }
ensure_deb_src() {
  if have_deb_src; then return 0; fi
  local list=/etc/apt/sources.list.d/qxplayer-deb-src
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas whose Types include deb, with only deb-src left in Types.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Enabled: *no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
  done | $SUDO tee "$list.sources" >/dev/null
  [ -s "$list.sources" ] || $SUDO rm -f "$list.sources"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list | $SUDO tee "$list.list" >/dev/null
    [ -s "$list.list" ] || $SUDO rm -f "$list.list"
  fi
  $SUDO apt-get update -qq
  have_deb_src || die "no deb-src entry could be added"
}

# Unpacks the source package at the version into $1/src and prints that directory (call
# ensure_deb_src first). Falls back to the archive's current version (with a warning) when the
# exact one is no longer served.
fetch_source() {
  local work=$1 package=$2 version=$3
  mkdir -p "$work/src"
  (cd "$work/src" && apt-get source -qq "$package=$version" >/dev/null 2>"$work/fetch.log") || {
    say "warning: $package $version is not in the archive any more; building its current version"
    (cd "$work/src" && apt-get source -qq "$package" >/dev/null 2>>"$work/fetch.log") ||
      { cat "$work/fetch.log" >&2; die "apt-get source $package failed"; }
  }
  find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Writes prefix/lib/pkgconfig/NAME.pc.   prefix name version libs cflags [includedir]
write_pc() {
  local include=${6:-\${prefix\}/include}
  cat >"$1/lib/pkgconfig/$2.pc" <<PC
prefix=$1
libdir=\${prefix}/lib
includedir=$include

Name: $2
Description: $2 for $PC_FOR (static, built from Debian's source package)
Version: $3
Libs: -L\${libdir} $4
Cflags: -I\${includedir} $5
PC
}


# build_dependency PACKAGE VERSION KEY: fetches the source package and builds it with the
# script's build_PACKAGE function into $CACHE/KEY, marked complete only when that succeeded.
build_dependency() {
  local package=$1 version=$2 key=$3 prefix=$CACHE/$3 work=$CACHE/work-$3 src t0
  t0=$(date +%s)
  rm -rf "$prefix" "$work"
  mkdir -p "$work" "$prefix/lib/pkgconfig"
  src=$(fetch_source "$work" "$package" "$version")
  "build_${package//[.-]/_}" "$src" "$prefix" "${version#*:}" || die "$key: the build for $PC_FOR failed"
  rm -rf "$work"
  touch "$prefix/.complete"
  say "$key: built in $(( $(date +%s) - t0 )) s"
}
