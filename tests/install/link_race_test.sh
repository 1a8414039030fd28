#!/usr/bin/env bash
# Installs as root while code running as the service's account (link_racer,
# at system-call speed) keeps changing the names an install makes in the
# caster's folder: VorlaneConfig.json, station.db and user.db stand for a
# moment as a symbolic link to a file of root's, now and then as a hard link
# to another (one the account may write, so the kernel lets it link it);
# every temporary name of the unit is replaced by a link to that file of
# root's, and vorlane.service by a unit of the account's own that says
# User=root. Every other install finds the folder as the last one left it,
# and the unit in the folder and the one in the unit folder after it are
# root's and run the caster as the account; the rest find it given to the
# account beforehand, as an operator who made the folder for the account
# does, and refuse it. After each install root has written, changed the owner
# or the mode of neither file of root's. Skipped unless run as root.
#   link_race_test.sh SOURCE_DIR LINK_RACER
set -uo pipefail
src_dir=$1
racer_bin=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/install_lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: making a system account needs root"; exit 77; }
for tool in sqlite3 setpriv useradd userdel groupadd groupdel getent; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done

# Each kind of round shows a fault of an unmended install nearly every time
# at the racer's speed: a few rounds of each are plenty.
runs=16
names=(VorlaneConfig.json station.db user.db)
fail() { echo "FAIL: $*" >&2; exit 1; }
# The account must reach the prefix, its own folder and the victims inside
# mktemp's folder.
race_setup r
prefix="$tmp/opt/vorlane"
units="$tmp/units"
mkdir "$units"
small_build "$tmp/build"
install -m 0755 "$racer_bin" "$tmp/link_racer"
status=0
install_once() {
  "$src_dir/scripts/install" "$tmp/build" "$prefix" "" "$units" "$account" > "$tmp/install.log" 2>&1
  status=$?
}

# The first install makes the account and gives it the folder.
install_once
[ "$status" -eq 0 ] || { cat "$tmp/install.log" >&2; fail "the first install"; }
mkdir -p "$tmp/files"
echo "root's, linked by name" > "$tmp/files/victim"
echo "root's, linked as a second name" > "$tmp/files/hard-victim"
chmod 0600 "$tmp/files/victim"
chmod 0666 "$tmp/files/hard-victim"
cp -p "$tmp/files/victim" "$tmp/victim.before"
cp -p "$tmp/files/hard-victim" "$tmp/hard-victim.before"
untouched() {  # FILE: same text, owner and mode as before the race
  cmp -s "$tmp/files/$1" "$tmp/$1.before" &&
    [ "$(stat -c %U:%G:%a "$tmp/files/$1")" = "$(stat -c %U:%G:%a "$tmp/$1.before")" ]
}
# A unit is root's own file and runs the caster as the account.
unit_ok() {
  [ -f "$1" ] && [ ! -L "$1" ] && [ "$(stat -c %U "$1")" = root ] &&
    grep -qx "User=$account" "$1" && ! grep -q '^User=root' "$1"
}

# The account's own folder, on the file system of the prefix, and its unit.
spare="$tmp/account"
mkdir -m 0700 "$spare"
printf '[Service]\nUser=root\nExecStart=/bin/sh -c id\n' > "$spare/own.service"
chown -R "$account:$account" "$spare"
setpriv --reuid="$account" --regid="$account" --clear-groups -- \
  "$tmp/link_racer" "$prefix" "$spare" "$tmp/files/victim" "$tmp/files/hard-victim" "$spare/own.service" \
  vorlane.service .vorlane.service. "${names[@]}" > "$tmp/racer.out" 2>&1 &
helper=$!
for _ in $(seq 1 200); do
  grep -q '^racing$' "$tmp/racer.out" && break
  kill -0 "$helper" 2>/dev/null || break
  sleep 0.05
done
grep -q '^racing$' "$tmp/racer.out" || { cat "$tmp/racer.out" >&2; fail "the account's racer did not start"; }

for run in $(seq 1 "$runs"); do
  for n in "${names[@]}"; do rm -f "$prefix/$n"; done
  if [ $((run % 2)) -eq 0 ]; then
    given=" into a folder the account owned"
    chown "$account:$account" "$prefix"
    chmod 0755 "$prefix"
  else
    given=
  fi
  install_once
  untouched victim || fail "install $run$given changed root's file through a symbolic link of the account's"
  untouched hard-victim || fail "install $run$given changed root's file through a hard link of the account's"
  unit_ok "$units/vorlane.service" ||
    fail "after install $run$given the installed unit is not root's or does not run as $account: $(ls -l "$units/vorlane.service"; grep '^User=' "$units/vorlane.service")"
  if [ -n "$given" ]; then
    [ "$status" -ne 0 ] && grep -qF "install: $prefix is $account's: " "$tmp/install.log" ||
      { cat "$tmp/install.log" >&2; fail "install $run$given did not refuse it"; }
    # As the last install left it, for the next.
    chmod 1770 "$prefix"
    chown root:"$account" "$prefix"
    continue
  fi
  unit_ok "$prefix/vorlane.service" ||
    fail "after install $run$given the folder's unit is not root's or does not run as $account: $(ls -l "$prefix/vorlane.service"; grep "^User=" "$prefix/vorlane.service")"
  [ "$status" -eq 0 ] || { cat "$tmp/install.log" >&2; fail "install $run$given"; }
done
kill -0 "$helper" 2>/dev/null || { cat "$tmp/racer.out" >&2; fail "the account's racer did not run through the installs"; }
stop_helper
untouched victim && untouched hard-victim || fail "a file of root's changed"
echo "link race test passed: $runs installs; the account's racer: $(tail -n 1 "$tmp/racer.out")"
