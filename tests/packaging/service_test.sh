#!/usr/bin/env bash
# The board's programs and service staged as an image build installs them: the service starts
# the installed display by its installed path, systemd takes every line of it (a misspelt
# setting is only a warning to systemd, and the setting is then lost: any remark fails), and
# the display's folders are made at boot.
#   service_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

stage=$work/stage
"$source_dir/scripts/stage-install" "$build" "$stage" board || fail "stage-install"
unit=$stage/usr/lib/systemd/system/helmdisplay.service
[ -f "$unit" ] || fail "no service at ${unit#"$stage"}"
for program in helmdisplay lcdflood; do
  [ -x "$stage/usr/bin/$program" ] || fail "no /usr/bin/$program"
done
command=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$command" = /usr/bin/helmdisplay ] || fail "the service starts '$command'"

# systemd checks that the program exists: the copy names it below the stage.
mkdir "$work/units"
sed "s|^ExecStart=|ExecStart=$stage|" "$unit" >"$work/units/helmdisplay.service"
remarks=$(systemd-analyze verify --man=no "$work/units/helmdisplay.service" 2>&1) ||
  fail "systemd-analyze verify: $remarks"
[ -z "$remarks" ] || fail "systemd-analyze verify: $remarks"
# The display's folders, as systemd makes them at boot.
systemd-tmpfiles --root="$stage" --create "$stage/usr/lib/tmpfiles.d/helmdisplay.conf" ||
  fail "systemd-tmpfiles"
for dir in app/data/config app/event; do
  [ -d "$stage/$dir" ] || fail "tmpfiles made no /$dir"
done
echo "service: $command, verified"
