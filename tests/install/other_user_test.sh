#!/usr/bin/env bash
# Installs as root where another local user can swap a folder of its own for
# a symbolic link to a folder of root's (name_swapper, run as that user):
# - a prefix that user made in a sticky folder open to all (as /tmp), made
#   by nobody and by the service's account: the install refuses it;
# - a folder of nobody's (UserLog/, an install under another account left
#   it) inside a prefix of root's, whose folder sub/ nobody swaps through a
#   descriptor it opened while the prefix was open: the install leaves
#   UserLog/ as it is, and says so.
# Each first with a stand-in for a race won: root's chown and chmod, first in
# PATH, let the user swap the name at root's first call that names it, and
# only then run; then against the user's swaps at system-call speed over a
# run of installs, where an install may also make the prefix its own in a
# moment the name is free. The folder of root's behind the link never
# changes. Skipped unless run as root.
#   other_user_test.sh SOURCE_DIR NAME_SWAPPER
set -uo pipefail
src_dir=$1
swapper_bin=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/install_lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: making a system account needs root"; exit 77; }
for tool in sqlite3 setpriv useradd userdel groupadd groupdel getent mkfifo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
getent passwd nobody >/dev/null || { echo "SKIP: no account nobody to stand for another user"; exit 77; }

# Each race shows a fault of an unmended install within a few rounds.
runs=12
fail() { echo "FAIL: $*" >&2; exit 1; }
# The other users must reach the folders inside mktemp's folder.
race_setup o
small_build "$tmp/build"
install -m 0755 "$swapper_bin" "$tmp/name_swapper"

as_user() {  # USER COMMAND...
  setpriv --reuid="$1" --regid="$(id -g "$1")" --clear-groups -- "${@:2}"
}
status=0
install_as_root() {  # PREFIX [FOLDER first in PATH]
  PATH="${2:+$2:}$PATH" "$src_dir/scripts/install" "$tmp/build" "$1" "" "" "$account" > "$tmp/install.log" 2>&1
  status=$?
}

# The folder of root's a link leads to, with a file only root may read.
victim="$tmp/roots"
mkdir -m 0755 "$victim"
echo "root's secret" > "$victim/secret"
chmod 0600 "$victim/secret"
victim_state() { find "$victim" -printf '%p %u:%g %m %n\n' | sort; cat "$victim/secret"; }
victim_before=$(victim_state)
untouched() { [ "$(victim_state)" = "$victim_before" ]; }

# USER's name_swapper on NAME in DIR, to a link to the folder of root's;
# with GO DONE, once. Waits until it holds DIR open. Started straight from
# here, so that the helper's id is its own.
start_swapper() {  # USER DIR NAME [GO DONE]
  setpriv --reuid="$1" --regid="$(id -g "$1")" --clear-groups -- \
    "$tmp/name_swapper" "$2" "$3" "$victim" "${@:4}" > "$tmp/swapper.out" 2>&1 &
  helper=$!
  for _ in $(seq 1 500); do
    grep -q '^ready$' "$tmp/swapper.out" && return 0
    kill -0 "$helper" 2>/dev/null || break
    sleep 0.01
  done
  cat "$tmp/swapper.out" >&2
  fail "$1's swapper did not start"
}

# Root's chown and chmod that lose the race on WATCHED: at root's first call
# that names it, the swapper swaps it, and only then does the command run.
signals="$tmp/signals"
standin="$tmp/standin"
mkdir "$standin"
stand_in_for_a_won_race() {  # WATCHED
  local cmd
  rm -rf "$signals"
  mkdir "$signals"
  mkfifo -m 0666 "$signals/go" "$signals/done"
  for cmd in chown chmod; do
    cat > "$standin/$cmd" <<EOF
#!/bin/sh
for arg do
  if [ "\$arg" = '$1' ] && mkdir '$signals/called' 2>/dev/null; then
    echo go > '$signals/go'
    read -r _ < '$signals/done'
  fi
done
exec /bin/$cmd "\$@"
EOF
    chmod 0755 "$standin/$cmd"
  done
}

# The first install makes the account, and the prefix of root's.
prefix="$tmp/opt/vorlane"
install_as_root "$prefix"
[ "$status" -eq 0 ] || { cat "$tmp/install.log" >&2; fail "the first install"; }

# --- a prefix another user made in a sticky folder --------------------------
# Until root's chown lands, the name is its maker's, whom the sticky bit lets
# rename it.
sticky="$tmp/sticky"
mkdir -m 1777 "$sticky"
for user in nobody "$account"; do
  as_user "$user" mkdir "$sticky/vorlane" || fail "$user cannot make a folder in the sticky folder"
  stand_in_for_a_won_race "$sticky/vorlane"
  start_swapper "$user" "$sticky" vorlane "$signals/go" "$signals/done"
  install_as_root "$sticky/vorlane" "$standin"
  stop_helper
  untouched || fail "an install into a folder of $user's in a sticky folder changed a folder of root's behind it: $(victim_state)"
  [ "$status" -ne 0 ] && grep -qF "install: $sticky/vorlane is $user's: " "$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; fail "an install as root took a folder of $user's in a sticky folder"; }
  rm -rf "$sticky/vorlane" "$sticky/vorlane.aside"
done

as_user nobody mkdir "$sticky/vorlane" || fail "nobody cannot make a folder in the sticky folder"
start_swapper nobody "$sticky" vorlane
refused=0
made=0
for run in $(seq 1 "$runs"); do
  install_as_root "$sticky/vorlane"
  untouched || fail "install $run into nobody's swapped folder changed a folder of root's behind it: $(victim_state)"
  if [ "$status" -eq 0 ]; then
    # Only by making the folder in a moment the name was free, nobody's
    # standing aside: root's now, and the user nobody cannot rename it.
    # Removed, to race again.
    [ "$(stat -c %U:%F "$sticky/vorlane")" = root:directory ] ||
      fail "install $run into nobody's swapped folder installed into $(stat -c %U:%F "$sticky/vorlane")"
    [ "$(stat -c %U "$sticky/vorlane.aside" 2>/dev/null)" = nobody ] ||
      fail "install $run took nobody's folder as its own"
    rm -rf "$sticky/vorlane"
    made=$((made + 1))
  else
    refused=$((refused + 1))
  fi
done
kill -0 "$helper" 2>/dev/null || { cat "$tmp/swapper.out" >&2; fail "nobody's swapper did not run through the installs"; }
stop_helper
echo "sticky folder: $refused installs refused, $made made a folder of their own; nobody's swapper: $(tail -n 1 "$tmp/swapper.out")"

# --- a folder of nobody's inside the prefix --------------------------------
# As an older install under another account leaves it; nobody opens its
# descriptor while the prefix is still open, and the install closes it.
nobodys_folder() {
  rm -rf "$prefix/UserLog"
  mkdir -p "$prefix/UserLog/sub"
  chown -R nobody:nogroup "$prefix/UserLog"
  chmod 0755 "$prefix"
}
left_as_it_was() {  # WHEN
  untouched || fail "$1, a folder of root's behind nobody's link changed: $(victim_state)"
  [ "$(stat -c '%U:%G %a %F' "$prefix/UserLog")" = "nobody:nogroup 755 directory" ] ||
    fail "$1, nobody's UserLog/ is $(stat -c '%U:%G %a %F' "$prefix/UserLog")"
  [ "$status" -eq 0 ] || { cat "$tmp/install.log" >&2; fail "$1, the install failed"; }
  grep -qx "install: left $prefix/UserLog to its owner: it is another user's" "$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; fail "$1, the install does not say it left UserLog/ to its owner"; }
  [ "$(stat -c %a "$prefix")" = 1770 ] || fail "$1, the prefix has mode $(stat -c %a "$prefix")"
}

nobodys_folder
stand_in_for_a_won_race "$prefix/UserLog/sub"
start_swapper nobody "$prefix/UserLog" sub "$signals/go" "$signals/done"
install_as_root "$prefix" "$standin"
stop_helper
left_as_it_was "after an install over a folder of nobody's swapped at root's first call"

nobodys_folder
start_swapper nobody "$prefix/UserLog" sub
for run in $(seq 1 "$runs"); do
  install_as_root "$prefix"
  left_as_it_was "after install $run over a folder of nobody's swapped meanwhile"
done
kill -0 "$helper" 2>/dev/null || { cat "$tmp/swapper.out" >&2; fail "nobody's swapper did not run through the installs"; }
stop_helper
echo "other user test passed: $runs installs in each race; nobody's swapper in UserLog/: $(tail -n 1 "$tmp/swapper.out")"
