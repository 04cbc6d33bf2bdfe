# Functions the dependency builds of scripts/build-windows.sh and scripts/build-web.sh share:
# Debian's source packages (deb-src entries, apt-get source) and pkg-config files for the static
# libraries built from them, each built once into the script's cache. Sourced; needs say, die and
# SUDO from the script, CACHE (the cache folder), PC_FOR (the platform's name in the .pc files'
# descriptions) and a build_PACKAGE function per source package. The recipes here that are the
# same for every platform (stb, TinyXML) build with the platform's tools, also set by the script:
# DEP_CC, DEP_CXX and DEP_AR (commands), DEP_CFLAGS, and DEP_OBJ (a word in their object files'
# names, so that builds for different platforms never share one).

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

build_libstb() {   # src prefix version
  # As Debian's libstb: stb_image, stb_image_write, stb_image_resize and stb_vorbis compiled
  # with their implementations; headers under include/stb.
  local obj="$1/$DEP_OBJ-obj" h name
  mkdir -p "$obj" "$2/include/stb" "$2/lib/pkgconfig"
  for h in stb_image stb_image_write stb_image_resize stb_vorbis; do
    name=$(echo "$h" | tr a-z A-Z)
    if [ "$h" = stb_vorbis ]; then cp "$1/stb_vorbis.c" "$obj/$h.c"; else cp "$1/$h.h" "$obj/$h.c"; fi
    $DEP_CC $DEP_CFLAGS -fwrapv -D"${name}_IMPLEMENTATION" -I"$1" -c "$obj/$h.c" -o "$obj/$h.o"
  done
  rm -f "$2/lib/libstb.a"
  $DEP_AR rcs "$2/lib/libstb.a" "$obj"/*.o
  install -m 644 "$1"/stb_image.h "$1"/stb_image_write.h "$1"/stb_image_resize.h "$2/include/stb/"
  install -m 644 "$1/stb_vorbis.c" "$2/include/stb/stb_vorbis.h"
  write_pc "$2" stb "$3" "-lstb" "" "\${prefix}/include/stb"
}

build_tinyxml() {   # src prefix version
  # As Debian builds it: TIXML_USE_STL, without the string class.
  local f
  mkdir -p "$2/include" "$2/lib/pkgconfig"
  for f in tinyxml tinyxmlparser tinyxmlerror; do
    $DEP_CXX $DEP_CFLAGS -DTIXML_USE_STL -c "$1/$f.cpp" -o "$1/$f.$DEP_OBJ.o"
  done
  rm -f "$2/lib/libtinyxml.a"
  $DEP_AR rcs "$2/lib/libtinyxml.a" "$1"/*."$DEP_OBJ".o
  install -m 644 "$1/tinyxml.h" "$2/include/"
  write_pc "$2" tinyxml "$3" "-ltinyxml" "-DTIXML_USE_STL"
}
