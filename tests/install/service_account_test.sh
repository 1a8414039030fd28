#!/usr/bin/env bash
# make install as root into a temporary prefix with an account of this run
# alone, then: the install made it a system account with no login, the binary
# and the unit stay root's and the account can neither change nor remove them,
# a folder that holds other things, that root cannot make its own (a link on
# the way, a folder above it that another user may write), that stands as
# another user's or the account's, or that carries ACL entries is refused,
# and what the caster writes is the account's, also after an install over an
# older folder that root owned whole (links the account put there are never
# followed, and what other users could read of it is taken off) and after a
# layout killed before its clean-up. The default file the caster only reads
# ends root's and closed to the account's writes, whoever made it, and a link
# or a second name in its place is replaced, never followed. A staged install
# is closed to other users from the start, says what the machine must do, and
# doing it gives the same, never opening the folder meanwhile. No other user
# can read anything of the install. Run as that account from its folder with
# the unit's umask, the installed binary rewrites its configuration, serves a
# base and a rover added the way the README says and a base added through the
# inspector (a write into user.db), writes its daily log and user log, stops
# with status 0 on SIGTERM, and writes its dump on a crash: logs and dump for
# the account and its group alone. Skipped unless run as root.
set -uo pipefail
src_dir=$1
build_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/install_lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: making a system account needs root"; exit 77; }
for tool in make sqlite3 base64 setpriv useradd userdel groupadd groupdel getent python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
getent passwd nobody >/dev/null && getent group nogroup >/dev/null ||
  { echo "SKIP: no account nobody, group nogroup to stand for another user"; exit 77; }

tmp=$(mktemp -d)
account=$(test_account_name)
cleanup() {
  kill_vorlane
  remove_account "$account"
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a command as the service account, with its group only.
run_as_account=(setpriv --reuid="$account" --regid="$account" --clear-groups --)
as_account() { "${run_as_account[@]}" "$@"; }
owner() { stat -c %U:%G "$1"; }
# True when nobody but the owner and the group has any access to the file.
closed_to_others() { [ $(( 0$(stat -c %a "$1") & 07 )) -eq 0 ]; }
# Prints what of FOLDER another user (nobody) can read: a file that opens
# for reading, a folder that lists.
readable_by_others() {
  find "$1" \( -type f -o -type d \) -print0 |
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- xargs -0 sh -c '
      for f do
        if [ -d "$f" ]; then ls -- "$f" >/dev/null 2>&1 && echo "$f"
        else (: < "$f") 2>/dev/null && echo "$f"; fi
      done' sh
}
nothing_for_others() {  # FOLDER WHEN
  local readable
  readable=$(readable_by_others "$1")
  [ -z "$readable" ] || fail "$2: another user can read $(echo "$readable" | tr '\n' ' ')"
}
# Gives nobody all access to FOLDER through an ACL entry of KIND (access or
# default), with plain extended-attribute calls: no package is needed.
add_acl() {  # FOLDER KIND
  python3 -c '
import os, struct, sys
# user::rwx, user:nobody:rwx, group::r-x, mask::rwx, other::r-x
entries = [(1, 7, -1), (2, 7, int(sys.argv[3])), (4, 5, -1), (0x10, 7, -1), (0x20, 5, -1)]
os.setxattr(sys.argv[1], "system.posix_acl_" + sys.argv[2],
            struct.pack("<I", 2) + b"".join(struct.pack("<HHI", t, p, i & 0xFFFFFFFF) for t, p, i in entries))
' "$1" "$2" "$(id -u nobody)" || fail "ACL entry on $1"
}

# Only a killed run of the same process id can have left it: gone.
remove_account "$account"
# The account must reach the prefix inside mktemp's private folder.
chmod 0755 "$tmp"
prefix="$tmp/opt/vorlane"

# --- the install makes the account -----------------------------------------
install_into "$prefix" SERVICE_USER="$account"
grep -q "made the system account $account" "$tmp/install.log" || fail "the install does not say it made the account"
entry=$(getent passwd "$account") || fail "no account $account after the install"
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
uid_min=$(awk '$1 == "UID_MIN" { print $2 }' /etc/login.defs 2>/dev/null)
[ "$uid" -lt "${uid_min:-1000}" ] || fail "account $account is not a system account (uid $uid)"
[ "$home" = "$prefix" ] || fail "account home is $home, not the prefix"
case "$shell" in */nologin | */false) ;; *) fail "account $account has the login shell $shell" ;; esac
getent group "$account" >/dev/null || fail "no group $account"

check_ownership() {  # what the install gives: $1 says when, $2 the folder (the prefix by default)
  local f dir=${2:-$prefix}
  [ "$(owner "$dir")" = "root:$account" ] || fail "$1: the folder is $(owner "$dir")"
  [ "$(stat -c %a "$dir")" = 1770 ] || fail "$1: the folder's mode is $(stat -c %a "$dir")"
  for f in vorlane vorlane.service AuthCentre.json; do
    [ "$(owner "$dir/$f")" = root:root ] || fail "$1: $f is $(owner "$dir/$f")"
  done
  [ "$(stat -c %a "$dir/vorlane")" = 755 ] || fail "$1: the binary's mode is $(stat -c %a "$dir/vorlane")"
  for f in VorlaneConfig.json station.db user.db; do
    [ "$(owner "$dir/$f")" = "$account:$account" ] || fail "$1: $f is $(owner "$dir/$f")"
  done
  for f in VorlaneConfig.json station.db; do
    [ "$(stat -c %a "$dir/$f")" = 640 ] || fail "$1: $f has mode $(stat -c %a "$dir/$f")"
  done
  [ "$(stat -c %a "$dir/user.db")" = 600 ] || fail "$1: user.db, which holds the passwords, has mode $(stat -c %a "$dir/user.db")"
}
check_ownership "first install"
grep -qx "User=$account" "$prefix/vorlane.service" || fail "the unit does not run as $account"
grep -qx "Group=$account" "$prefix/vorlane.service" || fail "the unit does not run with group $account"

# The folder is the account's to write, but not the root files in it.
as_account rm -f "$prefix/vorlane" 2>/dev/null
as_account mv "$prefix/vorlane.service" "$prefix/moved" 2>/dev/null
as_account sh -c ": > '$prefix/vorlane'" 2>/dev/null
cmp -s "$build_dir/src/vorlane" "$prefix/vorlane" || fail "the account changed or removed the binary"
[ -f "$prefix/vorlane.service" ] && [ ! -e "$prefix/moved" ] || fail "the account moved the unit"

# A folder that holds other things is never given to the account, nor one
# that root cannot make its own: a name on the way someone else may change.
# Neither is a folder that stands as someone else's, the account's included,
# which its owner could swap for a link before root's chown lands, nor one
# with ACL entries, which would let other users in.
mkdir -m 0755 "$tmp/shared" "$tmp/real" "$tmp/real/vorlane" "$tmp/open" "$tmp/theirs" "$tmp/nobodys" \
  "$tmp/accounts" "$tmp/acl-access" "$tmp/acl-default"
echo "someone else's" > "$tmp/shared/file"
ln -s real/vorlane "$tmp/linked"
ln -s real "$tmp/linked-parent"
chmod 0777 "$tmp/open"
chown "$account:$account" "$tmp/theirs" "$tmp/accounts"
chown nobody:nogroup "$tmp/nobodys"
add_acl "$tmp/acl-access" access
add_acl "$tmp/acl-default" default
listed=()
for f in nobodys accounts acl-access acl-default; do listed+=("$(ls -ld "$tmp/$f")"); done
refused=(
  "$tmp/shared|$tmp/shared holds other files and no vorlane"
  "$tmp/linked|$tmp/linked cannot be made root's: $tmp/linked is a symbolic link"
  "$tmp/linked-parent/vorlane|$tmp/linked-parent/vorlane cannot be made root's: $tmp/linked-parent is a symbolic link"
  "$tmp/open/vorlane|$tmp/open/vorlane cannot be made root's: others may write in the folder $tmp/open above it"
  "$tmp/theirs/vorlane|$tmp/theirs/vorlane cannot be made root's: the folder $tmp/theirs above it is not root's"
  "$tmp/nobodys|$tmp/nobodys is nobody's: check what it holds, then chown root:root $tmp/nobodys and install again"
  "$tmp/accounts|$tmp/accounts is $account's: check what it holds, then chown root:root $tmp/accounts and install again"
  "$tmp/acl-access|$tmp/acl-access carries ACL entries, which let other users in: setfacl -b $tmp/acl-access and install again"
  "$tmp/acl-default|$tmp/acl-default carries ACL entries, which let other users in: setfacl -b $tmp/acl-default and install again"
)
for case in "${refused[@]}"; do
  refused_prefix=${case%%|*}
  if env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$src_dir" install PREFIX="$refused_prefix" \
       RELEASE_DIR="$build_dir" SERVICE_USER="$account" > "$tmp/install.log" 2>&1; then
    fail "an install as root took $refused_prefix"
  fi
  grep -qF "install: ${case#*|}" "$tmp/install.log" || fail "the refusal of $refused_prefix does not say why: $(cat "$tmp/install.log")"
done
[ "$(owner "$tmp/shared")" = root:root ] && [ "$(stat -c %a "$tmp/shared")" = 755 ] && [ ! -e "$tmp/shared/vorlane" ] ||
  fail "a refused install changed the folder"
[ -z "$(find "$tmp/real/vorlane" "$tmp/open" "$tmp/theirs" "$tmp/nobodys" "$tmp/accounts" "$tmp/acl-access" \
  "$tmp/acl-default" -mindepth 1)" ] || fail "a refused install made files"
i=0
for f in nobodys accounts acl-access acl-default; do
  [ "$(ls -ld "$tmp/$f")" = "${listed[i++]}" ] || fail "a refused install changed $(ls -ld "$tmp/$f")"
done

# --- an install over an older folder that root owned whole ------------------
# Links the account puts there name a file of root's; an install as root must
# change the links, never that file, and never write through them.
echo "root's" > "$tmp/rootfile"
as_account mkdir "$prefix/UserLog" "$prefix/dump" || fail "the account cannot make folders in the prefix"
as_account ln -s "$tmp/rootfile" "$prefix/UserLog/link" || fail "link in UserLog"
as_account ln -s "$tmp/rootfile" "$prefix/Vorlane_link.log" || fail "link of a log name"
# A second name of a file of root's (one the account may write, so that the
# kernel lets it make the link): its owner must stay root.
echo "root's, shared" > "$tmp/sharedfile"
chmod 0666 "$tmp/sharedfile"
as_account ln "$tmp/sharedfile" "$prefix/Vorlane_hard.log" || fail "hard link of a log name"
# A database the account moved away, with a link in its place that names
# nothing yet: the install must not make a database there.
as_account mv "$prefix/station.db" "$prefix/station.db.kept" || fail "the account cannot move its database"
as_account ln -s "$tmp/created-through-link" "$prefix/station.db" || fail "link of a database's name"
echo "old log line" > "$prefix/Vorlane_2000-01-01.log"
echo "old user log line" > "$prefix/UserLog/UserLog_2000-01-01.dat"
echo "old dump" > "$prefix/dump/old_vorlane_core.dmp"
chown -R -h root:root "$prefix"
chmod 0755 "$prefix"
chmod 0644 "$prefix/Vorlane_2000-01-01.log" "$prefix/UserLog/UserLog_2000-01-01.dat" "$prefix/dump/old_vorlane_core.dmp"
chmod 0755 "$prefix/UserLog" "$prefix/dump"
install_into "$prefix" SERVICE_USER="$account"
[ "$(owner "$tmp/rootfile")" = root:root ] || fail "an install followed a link of the account's to a file of root's"
[ "$(cat "$tmp/rootfile")" = "root's" ] || fail "an install wrote through a link"
[ ! -e "$tmp/created-through-link" ] || fail "an install made a file through a link"
for f in Vorlane_2000-01-01.log UserLog dump UserLog/link Vorlane_link.log UserLog/UserLog_2000-01-01.dat \
         dump/old_vorlane_core.dmp; do
  [ "$(owner "$prefix/$f")" = "$account:$account" ] || fail "after an install over a root folder $f is $(owner "$prefix/$f")"
done
for f in Vorlane_2000-01-01.log UserLog UserLog/UserLog_2000-01-01.dat dump dump/old_vorlane_core.dmp; do
  closed_to_others "$prefix/$f" || fail "after an install over a root folder others may use $f (mode $(stat -c %a "$prefix/$f"))"
done
[ "$(stat -c %a "$tmp/rootfile")" = 644 ] || fail "an install changed the mode of a file of root's through a link"
[ "$(owner "$tmp/sharedfile")" = root:root ] && [ "$(stat -c %a "$tmp/sharedfile")" = 666 ] ||
  fail "an install gave away a file of root's through a hard link: $(owner "$tmp/sharedfile") $(stat -c %a "$tmp/sharedfile")"
[ -L "$prefix/station.db" ] || fail "an install replaced a link of the account's"
rm -f "$prefix/station.db" "$prefix/UserLog/link" "$prefix/Vorlane_link.log" "$prefix/Vorlane_hard.log"
mv "$prefix/station.db.kept" "$prefix/station.db"
# A log the account made readable by all, as a caster without the unit's
# umask does.
as_account sh -c "echo line > '$prefix/Vorlane_2000-01-02.log' && chmod 0644 '$prefix/Vorlane_2000-01-02.log'"
install_into "$prefix" SERVICE_USER="$account"
check_ownership "install over a root folder"
closed_to_others "$prefix/Vorlane_2000-01-02.log" || fail "a second install left the account's log readable by all"
nothing_for_others "$prefix" "after an install over a root folder"

# --- an install after a layout killed before its clean-up ------------------
# Its stage stays, with second names of the files it had put in place: made
# whole in the stage as root, then linked into the folder.
stale=$(mktemp -d "$prefix/.layout.XXXXXX")
rm -f "$prefix/VorlaneConfig.json" "$prefix/station.db" "$prefix/user.db"
cp "$src_dir/config/defaults/VorlaneConfig.json" "$stale/"
for sql in "$src_dir"/schema/*.sql; do sqlite3 "$stale/$(basename "$sql" .sql).db" < "$sql"; done
for f in VorlaneConfig.json station.db user.db; do ln "$stale/$f" "$prefix/$f"; done
install_into "$prefix" SERVICE_USER="$account"
[ ! -e "$stale" ] || fail "the install left the stage of a killed layout"
check_ownership "install after a killed layout"

# --- what the caster only reads is root's, whoever made it -------------------
# Made by the account, root's but open to the account's writes, a link of the
# account's, a second name of a file of root's that holds a secret: the
# first two keep their text, the others give way to the shipped file, and
# the file of root's is neither read, nor changed.
default="$prefix/AuthCentre.json"
echo "root's secret" > "$tmp/secret"
chmod 0600 "$tmp/secret"
echo '{"kept": true}' > "$tmp/kept.json"
for case in "file the account made" "file of root's the account may write" "link of the account's" \
            "second name of a file of root's"; do
  rm -f "$default"
  expected=$tmp/kept.json
  case $case in
    "file the account made") as_account sh -c "cat '$tmp/kept.json' > '$default' && chmod 0666 '$default'" ;;
    "file of root's"*) install -m 0664 -g "$account" "$tmp/kept.json" "$default" ;;
    link*) as_account ln -s "$tmp/secret" "$default"; expected=$src_dir/config/defaults/AuthCentre.json ;;
    second*) ln "$tmp/secret" "$default"; expected=$src_dir/config/defaults/AuthCentre.json ;;
  esac
  [ -e "$default" ] || [ -L "$default" ] || fail "the $case was not made"
  install_into "$prefix" SERVICE_USER="$account"
  [ "$(stat -c '%U:%G %a %h %F' "$default")" = "root:root 644 1 regular file" ] ||
    fail "after an install over a $case, AuthCentre.json is $(stat -c '%U:%G %a %h %F' "$default")"
  cmp -s "$expected" "$default" || fail "after an install over a $case, AuthCentre.json holds $(head -c 200 "$default")"
  [ "$(stat -c '%U:%G %a %h' "$tmp/secret")" = "root:root 600 1" ] && [ "$(cat "$tmp/secret")" = "root's secret" ] ||
    fail "an install over a $case changed a file of root's: $(stat -c '%U:%G %a %h' "$tmp/secret")"
done
check_ownership "install over the default file"

# --- a staged install: what it says the machine must do gives the same -----
# No other user can read any of it in between: not the staged tree, nor the
# tree after any one of the steps.
staged="$tmp/opt/staged"
install_into "$staged" DESTDIR="$tmp/dest" SERVICE_USER="$account"
grep -q "^install:   useradd --system --user-group --home-dir $staged .*$account\$" "$tmp/install.log" ||
  fail "a staged install does not say how to make the account: $(cat "$tmp/install.log")"
nothing_for_others "$tmp/dest$staged" "a staged install"
# The account is there already; the rest, on the staged files.
while IFS= read -r step; do
  bash -c "${step//"$staged"/"$tmp/dest$staged"}" || fail "the staged install's step $step"
  nothing_for_others "$tmp/dest$staged" "after the staged install's step $step"
done < <(sed -n 's/^install:   //p' "$tmp/install.log" | grep -v '^useradd ')
check_ownership "a staged install after the steps it prints" "$tmp/dest$staged"
nothing_for_others "$tmp/dest$staged" "a staged install after the steps it prints"

# --- run as the account -----------------------------------------------------
# Accounts added as the README's service section says: an operator, a base
# and a rover, straight into user.db.
sqlite3 "$prefix/user.db" "
  INSERT INTO user_tb (type, name, password, role, enabled) VALUES (1, 'op', 'op-secret', 1, 1);
  INSERT INTO user_tb (type, name, password, enabled) VALUES (2, 'MOUNT1', 'basepass', 1);
  INSERT INTO user_tb (type, name, password, expiredatetime, enabled)
    VALUES (3, 'rover1', 'roverpass', '2099/12/31 23:59:59', 1);" || fail "adding the accounts"
config_inode=$(stat -c %i "$prefix/VorlaneConfig.json")
# A second name keeps the file's inode in use, so that no file made after
# (by the port set-up's sed -i, by the caster) can be given its number.
ln "$prefix/VorlaneConfig.json" "$tmp/config.before-start"

# As the unit runs it: the account, and the unit's umask.
unit_umask=$(sed -n 's/^UMask=//p' "$prefix/vorlane.service")
[ -n "$unit_umask" ] || fail "the unit sets no UMask"
run_as_service=("${run_as_account[@]}" sh -c 'umask "$0" && exec "$@"' "$unit_umask")
start_vorlane "$prefix" --with-inspector "${run_as_service[@]}"
[ "$(stat -c %U "/proc/$pid")" = "$account" ] || fail "vorlane does not run as $account"

base_login 4 MOUNT1 basepass
[ "$reply" = "ICY 200 OK" ] || fail "base login answered '$reply'"
rover_login 5 MOUNT1 rover1 roverpass
[ "$reply" = "ICY 200 OK" ] || fail "rover login answered '$reply'"
answer=$(inspector_post /xqn_user/add '{"data":[{"UserName":"MOUNT2","Password":"base2pass","UserType":2,"ExpireTime":"2030/12/31 23:59:59","Contacts":"","PhoneNum":"","Mail":"","QQ":"","Company":"","Enabled":true}]}')
case "$answer" in *'"status":0}') ;; *) fail "the inspector's add answered '$answer'" ;; esac
[ "$(sqlite3 "$prefix/user.db" "SELECT password FROM user_tb WHERE type = 2 AND name = 'MOUNT2';")" = base2pass ] ||
  fail "the added base is not in user.db"
base_login 6 MOUNT2 base2pass
[ "$reply" = "ICY 200 OK" ] || fail "login of the base added through the inspector answered '$reply'"
exec 4>&- 5>&- 6>&-

[ "$(stat -c %i "$prefix/VorlaneConfig.json")" != "$config_inode" ] || fail "VorlaneConfig.json was not rewritten at start"
[ "$(owner "$prefix/VorlaneConfig.json")" = "$account:$account" ] || fail "the rewritten configuration is $(owner "$prefix/VorlaneConfig.json")"
[ "$(stat -c %a "$prefix/VorlaneConfig.json")" = 640 ] || fail "the rewritten configuration has mode $(stat -c %a "$prefix/VorlaneConfig.json")"
ls "$prefix"/VorlaneConfig.json.tmp-* >/dev/null 2>&1 && fail "a temporary configuration file was left"
log=$(ls "$prefix"/Vorlane_*.log | grep -v 2000-01-01 | head -1)
[ -n "$log" ] && [ "$(owner "$log")" = "$account:$account" ] || fail "no daily log of the account's in the prefix"
user_log=$(find "$prefix/UserLog" -name 'UserLog_*.dat' | head -1)
[ -n "$user_log" ] && [ "$(owner "$user_log")" = "$account:$account" ] || fail "no user log of the rover login"
# The rover's name and positions are the account's and its group's alone.
for f in "$log" "$prefix/UserLog" "$user_log"; do
  closed_to_others "$f" || fail "others may use $f (mode $(stat -c %a "$f"))"
  [ $(( 0$(stat -c %a "$f") & 040 )) -ne 0 ] || fail "the group may not read $f (mode $(stat -c %a "$f"))"
done

stop_vorlane TERM
[ "$status" -eq 0 ] || { cat "$tmp/vorlane.out" >&2; fail "exit status after SIGTERM was $status"; }

# A crash writes its dump into the folder's dump/.
rm -rf "$prefix/dump"
start_vorlane "$prefix" "${run_as_service[@]}"
stop_vorlane SEGV
[ "$status" -eq $((128 + 11)) ] || fail "exit status after SIGSEGV was $status"
dump=$(ls "$prefix"/dump/*_vorlane_core.dmp 2>/dev/null | head -1)
[ -n "$dump" ] && [ "$(owner "$dump")" = "$account:$account" ] || fail "no dump of the account's after a crash"
grep -q "^signal: 11" "$dump" || fail "the dump does not name the signal"
for f in "$prefix/dump" "$dump"; do
  closed_to_others "$f" || fail "others may use $f (mode $(stat -c %a "$f"))"
done
nothing_for_others "$prefix" "after the caster ran"
echo "service account test passed"
