# Shared by setup.sh and run.sh (sourced, not run): where the Windows runner
# keeps its files, how it installs Wine, and how it learns whether this
# machine runs 32-bit x86 code natively or needs qemu user-mode emulation.
#
# Two cases, told apart by running a tiny 32-bit program (probe_i386.c):
#   native - the kernel runs 32-bit code (an ordinary Debian machine): Wine
#            from Debian with the i386 architecture added, nothing else;
#   qemu   - it does not (a kernel built or booted without 32-bit support):
#            qemu-i386-static registered with binfmt_misc runs Wine's 32-bit
#            half, and the library built from qemu_fixes.c is preloaded into
#            it to work around qemu's faults.
# An i386 handler that is already registered with binfmt_misc takes
# precedence over the kernel's own loader, so it is looked for first.
#
# Environment (all optional):
#   PLAKT_WINE_HOME       the runner's folder: Wine prefix, probe, qemu fixes
#                         (default ${XDG_CACHE_HOME:-$HOME/.cache}/plakt-wine)
#   PLAKT_WIN32_NO_INSTALL=1  never call apt-get or change binfmt_misc
#   PLAKT_WIN32_EMULATE=1 take the qemu case even where the kernel runs 32-bit
#                         code: to try it on an ordinary machine, best in a
#                         binfmt_misc of its own (see docs/DEVELOPING.md)

win32_sources="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
user_home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
wine_home="${PLAKT_WINE_HOME:-${XDG_CACHE_HOME:-${user_home:-/tmp}/.cache}/plakt-wine}"
case "$wine_home" in /*) ;; *) wine_home="$PWD/$wine_home" ;; esac
wine_prefix="$wine_home/prefix"
wine_loader=/usr/lib/wine/wine64
wine_loader32=/usr/lib/wine/wine
wine_server=/usr/lib/wine/wineserver
binfmt=/proc/sys/fs/binfmt_misc
binfmt_name=plakt-i386
i386_case=""

win32_say() { echo "win32: $*" >&2; }
# Exit status 125: the runner itself failed, not the program it was to run.
win32_fail() { echo "win32: $*" >&2; exit 125; }

# --- packages ---------------------------------------------------------------
apt_updated=0
apt_install() {
  [ "${PLAKT_WIN32_NO_INSTALL:-0}" != 1 ] || win32_fail "missing: $* (PLAKT_WIN32_NO_INSTALL=1)"
  [ "$(id -u)" -eq 0 ] || win32_fail "missing: $* (run as root, or install them: apt-get install $*)"
  local apt=(apt-get -y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600)
  if [ "$apt_updated" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" update </dev/null >&2 || win32_fail "apt-get update failed"
    apt_updated=1
  fi
  win32_say "installing $*"
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install --no-install-recommends "$@" </dev/null >&2 ||
    win32_fail "apt-get install $* failed"
}

ensure_wine() {
  if [ -x "$wine_loader" ] && [ -x "$wine_loader32" ] && [ -x "$wine_server" ]; then return 0; fi
  # Wine's 32-bit half is an i386 package: the architecture must be known
  # to dpkg before it can be installed.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    [ "${PLAKT_WIN32_NO_INSTALL:-0}" != 1 ] && [ "$(id -u)" -eq 0 ] ||
      win32_fail "Wine is missing and the i386 architecture is not added (run as root)"
    dpkg --add-architecture i386 || win32_fail "dpkg --add-architecture i386 failed"
    apt_updated=0
  fi
  apt_install wine wine64 wine32:i386
  [ -x "$wine_loader" ] && [ -x "$wine_loader32" ] || win32_fail "Wine is not usable after installing it"
}

ensure_compiler() {
  command -v gcc >/dev/null 2>&1 || apt_install gcc
}

# --- how 32-bit code runs ---------------------------------------------------
# Built files carry a hash of their source in their name: a changed source
# is built afresh, an unchanged one never again.
source_hash() { sha256sum "$1" | cut -c1-12; }

probe_path() {
  local path="$wine_home/probe-i386-$(source_hash "$win32_sources/probe_i386.c")"
  if [ ! -x "$path" ]; then
    ensure_compiler
    mkdir -p "$wine_home" || win32_fail "cannot create $wine_home"
    gcc -m32 -nostdlib -static -O1 -o "$path.tmp.$$" "$win32_sources/probe_i386.c" >&2 &&
      mv "$path.tmp.$$" "$path" || { rm -f "$path.tmp.$$"; win32_fail "building the 32-bit probe failed"; }
  fi
  echo "$path"
}

runs_i386() {
  local probe
  probe="$(probe_path)" || exit 125
  "$probe" </dev/null >/dev/null 2>&1
  [ $? -eq 42 ]
}

# The interpreter of the enabled binfmt_misc entry that takes i386 programs,
# matched the way the kernel matches them: magic under mask at an offset.
i386_binfmt_interpreter() {
  [ -r "$binfmt/status" ] && [ "$(cat "$binfmt/status")" = enabled ] || return 1
  local header entry offset magic mask i byte want keep
  header="$(od -An -tx1 -N32 "$(probe_path)" | tr -d ' \n')"
  for entry in "$binfmt"/*; do
    case "${entry##*/}" in register | status) continue ;; esac
    [ "$(head -n 1 "$entry" 2>/dev/null)" = enabled ] || continue
    offset="$(sed -n 's/^offset //p' "$entry")"
    magic="$(sed -n 's/^magic //p' "$entry")"
    mask="$(sed -n 's/^mask //p' "$entry")"
    [ -n "$offset" ] && [ -n "$magic" ] || continue
    [ $(((offset * 2) + ${#magic})) -le ${#header} ] || continue
    for ((i = 0; i < ${#magic} / 2; i++)); do
      byte=$((16#${header:(offset + i) * 2:2}))
      want=$((16#${magic:i * 2:2}))
      keep=255
      [ -z "$mask" ] || keep=$((16#${mask:i * 2:2}))
      [ $((byte & keep)) -eq $((want & keep)) ] || continue 2
    done
    sed -n 's/^interpreter //p' "$entry"
    return 0
  done
  return 1
}

# Sets i386_case to native, qemu, other (an emulator we know nothing about)
# or none.
detect_i386_case() {
  local interpreter
  if interpreter="$(i386_binfmt_interpreter)"; then
    case "$interpreter" in *qemu-i386*) i386_case=qemu ;; *) i386_case=other ;; esac
    runs_i386 || i386_case=none
  elif [ "${PLAKT_WIN32_EMULATE:-0}" != 1 ] && runs_i386; then
    i386_case=native
  else
    i386_case=none
  fi
}

# The binfmt_misc entry for i386 programs, as Debian's qemu-user-static
# would write it: flag F opens the emulator now, so it also serves programs
# in other mount namespaces.
register_qemu_i386() {
  [ "${PLAKT_WIN32_NO_INSTALL:-0}" != 1 ] || win32_fail "this kernel cannot run 32-bit code and PLAKT_WIN32_NO_INSTALL=1"
  [ "$(id -u)" -eq 0 ] || win32_fail "this kernel cannot run 32-bit code; registering qemu-i386 with binfmt_misc needs root"
  [ -x /usr/bin/qemu-i386-static ] || apt_install qemu-user-static
  if [ ! -e "$binfmt/register" ]; then
    [ -d "$binfmt" ] || modprobe binfmt_misc 2>/dev/null || true
    mount -t binfmt_misc binfmt_misc "$binfmt" || win32_fail "cannot mount binfmt_misc on $binfmt"
  fi
  [ "$(cat "$binfmt/status")" = enabled ] || echo 1 >"$binfmt/status"
  # An earlier entry of ours that no longer works goes first.
  [ ! -e "$binfmt/$binfmt_name" ] || echo -1 >"$binfmt/$binfmt_name"
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  # Another run may register at the same moment; the probe below decides.
  printf '%s' ":$binfmt_name:M::$magic:$mask:/usr/bin/qemu-i386-static:F" >"$binfmt/register" 2>/dev/null
  detect_i386_case
  [ "$i386_case" = qemu ] || win32_fail "32-bit programs still do not run after registering qemu-i386-static"
}

# The qemu fixes as LD_PRELOAD for every Wine process. ld.so expands $LIB to
# lib/i386-linux-gnu in 32-bit processes and lib/x86_64-linux-gnu in 64-bit
# ones (lib and lib64 elsewhere): 64-bit Wine processes get an empty library
# of the same name instead of an error about the wrong ELF class.
use_qemu_fixes() {
  local source="$win32_sources/qemu_fixes.c"
  local dir="$wine_home/qemu-fixes-$(source_hash "$source")"
  # LD_PRELOAD splits its list at spaces and colons.
  case "$dir" in *[[:space:]:]*) dir="/tmp/plakt-wine-$(id -u)/qemu-fixes-$(source_hash "$source")" ;; esac
  local name=plakt-qemu-fixes.so
  if [ ! -f "$dir/lib/i386-linux-gnu/$name" ]; then
    ensure_compiler
    local build
    mkdir -p "${dir%/*}" && build="$(mktemp -d "$dir.tmp.XXXXXX")" || win32_fail "cannot create $dir"
    mkdir -p "$build/lib/i386-linux-gnu" "$build/lib/x86_64-linux-gnu" "$build/lib64"
    gcc -m32 -O2 -fPIC -shared -nostdlib -fno-stack-protector -Wl,-soname,$name \
      -o "$build/lib/i386-linux-gnu/$name" "$source" >&2 || win32_fail "building $source failed"
    echo 'void plakt_qemu_fixes_not_needed(void) {}' >"$build/empty.c"
    gcc -O2 -fPIC -shared -nostdlib -o "$build/lib/x86_64-linux-gnu/$name" "$build/empty.c" >&2 ||
      win32_fail "building the empty 64-bit library failed"
    cp "$build/lib/i386-linux-gnu/$name" "$build/lib/$name"
    cp "$build/lib/x86_64-linux-gnu/$name" "$build/lib64/$name"
    rm -rf "$dir" && mv "$build" "$dir" || win32_fail "cannot put the qemu fixes in $dir"
  fi
  export LD_PRELOAD="$dir/\$LIB/$name${LD_PRELOAD:+ $LD_PRELOAD}"
}

# Everything a run needs, installed or set up where missing; cheap when all
# is there. Leaves i386_case set and, under qemu, LD_PRELOAD exported.
prepare_win32() {
  # 32-bit programs run first, then Wine: so that whatever the i386 packages
  # run while they install can run.
  detect_i386_case
  [ "$i386_case" != none ] || register_qemu_i386
  ensure_wine
  [ "$i386_case" != qemu ] || use_qemu_fixes
}

# --- the Wine prefix --------------------------------------------------------
# A 64-bit prefix: Wine's own services run as native 64-bit code, so under
# qemu only the 32-bit program itself is emulated.
wine_environment() {
  export WINEPREFIX="$wine_prefix"
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No Mono or Gecko (nothing here needs them, and they cannot be fetched),
  # no menu entries, no debugger on a crash: the program just exits.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
  unset WINEARCH WINELOADER WINESERVER
}

stop_wine_server() {
  "$wine_server" -k </dev/null >/dev/null 2>&1 9>&-
  "$wine_server" -w </dev/null >/dev/null 2>&1 9>&-
}

# Runs under the prefix lock (fd 9).
ensure_prefix() {
  [ ! -f "$wine_prefix/system.reg" ] || return 0
  win32_say "creating the Wine prefix $wine_prefix (log: $wine_prefix.log)"
  stop_wine_server
  rm -rf "$wine_prefix"
  WINEARCH=win64 timeout -k 10 1200 "$wine_loader" wineboot --init </dev/null >"$wine_prefix.log" 2>&1 9>&-
  local status=$?
  stop_wine_server
  if [ "$status" -ne 0 ] || [ ! -f "$wine_prefix/system.reg" ]; then
    tail -n 20 "$wine_prefix.log" >&2
    rm -rf "$wine_prefix"
    win32_fail "creating the Wine prefix failed (exit $status)"
  fi
}

lock_prefix() {
  mkdir -p "$wine_home" || win32_fail "cannot create $wine_home"
  exec 9>"$wine_home/prefix.lock" || win32_fail "cannot open $wine_home/prefix.lock"
  flock -w 3600 9 || win32_fail "another run held $wine_home/prefix.lock for an hour"
}
