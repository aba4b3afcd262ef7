# Sourced by the scripts for what several of them do: installing Debian packages, configuring the
# native build, and the prefixes of the libraries built from Debian's source packages for the web
# and Windows builds.
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

quill_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quill_cache="${QUILL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quill}"

# quill_install_packages PACKAGE...: installs those of the Debian packages that are missing,
# with apt-get as root, through sudo otherwise. Another apt-get (an unattended upgrade, a second
# script) may hold the locks for a while: dpkg's lock is waited for up to 15 minutes, and the
# lists' lock, which that timeout does not cover, is tried again for as long.
quill_install_packages() {
  local missing=() p attempt sudo=""
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  for attempt in $(seq 1 45); do
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq && break
    [ "$attempt" -lt 45 ] || return 1
    sleep 20
  done
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}"
}

# quill_configure_native BUILD [CMAKE_ARGUMENTS...]: configures the ordinary native build in BUILD
# with the options of the preset "native" (CMakePresets.json), the same for every script, so that
# a build folder that two scripts share is never configured two ways.
quill_configure_native() {
  local build="$1"
  shift
  cmake -S "$quill_root" --preset native -B "$build" "$@"
}

# The Debian source packages come through a deb-src list of the project's own under the cache
# folder; the system's lists and caches are left alone. quill_apt holds apt-get's options for it.
# The list is the release and its updates, on one mirror: a version that the security archive
# has too would otherwise be fetched from there, which a mirror of the release alone lacks, and
# the point releases bring its fixes into the release.
quill_apt_dir="$quill_cache/apt-deb-src"
quill_apt=(
  -o Dir::Etc::sourcelist=/dev/null
  -o "Dir::Etc::sourceparts=$quill_apt_dir/sources.list.d"
  -o "Dir::State::Lists=$quill_apt_dir/lists"
  -o "Dir::Cache=$quill_apt_dir/cache"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o Debug::NoLocking=1
  -o "APT::Sandbox::User=$(id -un)"
)

# quill_update_source_lists: fetches the lists of source packages anew.
quill_update_source_lists() {
  local mirror="${QUILL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
  local suite="${QUILL_DEBIAN_SUITE:-bookworm}"
  mkdir -p "$quill_apt_dir/sources.list.d" "$quill_apt_dir/lists/partial" "$quill_apt_dir/cache/archives/partial"
  cat > "$quill_apt_dir/sources.list.d/debian-src.sources" <<SOURCES
Types: deb-src
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get "${quill_apt[@]}" update -qq >&2
}

# quill_source_lists: the lists of source packages, fetched when there are none or when they are
# older than a day.
quill_source_lists() {
  if [ -z "$(find "$quill_apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 -print -quit 2>/dev/null)" ]; then
    quill_update_source_lists
  fi
}

# quill_source_version PACKAGE: the newest version of a source package in the lists.
quill_source_version() {
  apt-cache "${quill_apt[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n 1
}

# quill_prefix NAME SCRIPT PART...: the prefix $quill_cache/NAME-<key> of the libraries that
# SCRIPT builds, where the key covers the parts given (the compiler's and the source packages'
# versions) and the recipe itself, the script's own text. A script whose recipe changed so builds
# into a new prefix instead of taking the one an older recipe left.
quill_prefix() {
  local name="$1" script="$2"
  shift 2
  local key
  key="$({
    printf '%s\n' "$@"
    sha256sum < "$script"
  } | sha256sum | cut -c1-12)"
  echo "$quill_cache/$name-$key"
}
