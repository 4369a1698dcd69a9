# Shared by the scripts: installs what is missing on a Debian machine.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# ensure_packages PACKAGE... installs the Debian packages that are not installed yet.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null; then
    echo "Missing packages: ${missing[*]} (install them with your package manager)" >&2
    return 1
  fi
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  if [ -z "${VOLUMAR_APT_UPDATED:-}" ]; then
    $sudo apt-get update -qq >&2 || true
    export VOLUMAR_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

ensure_build_tools() {
  ensure_packages cmake g++ make ninja-build
}

# ensure_test_locales makes the locales the tests run under: one with a decimal comma, and a
# Latin-1 one whose thousands separator is the single byte 0xA0.
ensure_test_locales() {
  ensure_packages locales
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local wanted input charmap name
  for wanted in "de_DE UTF-8 de_DE.UTF-8" "fr_FR ISO-8859-1 fr_FR.ISO-8859-1"; do
    read -r input charmap name <<<"$wanted"
    # locale -a lists de_DE.UTF-8 as de_DE.utf8 and fr_FR.ISO-8859-1 as fr_FR.iso88591.
    if ! locale -a | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$(echo "$name" | tr 'A-Z' 'a-z' | tr -d '-')"; then
      echo "Making locale $name" >&2
      $sudo localedef -i "$input" -f "$charmap" "$name" >&2 || true
    fi
  done
}

# run_ctest DIR [ctest options...] runs the tests of a build folder, then names every test that
# skipped and why: a run that left something out says so.
run_ctest() {
  local dir="$1"; shift
  local status=0
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@") || status=$?
  python3 "$ROOT/tests/support/skipped_tests.py" "$dir"
  return "$status"
}

# ensure_browser_driver installs node and npm when they are missing, and playwright-core as
# tests/browser/package-lock.json pins it, into tests/browser/node_modules; it drives Debian's
# Chromium in the page's browser tests (it never downloads a browser of its own).
ensure_browser_driver() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    ensure_packages nodejs npm
  fi
  local dir="$ROOT/tests/browser"
  if ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.volumar-installed" 2>/dev/null; then
    echo "Installing the browser driver (npm ci in tests/browser)" >&2
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) >&2
    cp "$dir/package-lock.json" "$dir/node_modules/.volumar-installed"
  fi
}

# configure_and_build DIR [cmake options...]: options given to an existing build folder take
# effect too, so the folder is configured whenever there are options or no cache yet.
configure_and_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >&2
  elif [ $# -gt 0 ]; then
    cmake "$dir" "$@" >&2
  fi
  cmake --build "$dir" -j "$JOBS" >&2
}
