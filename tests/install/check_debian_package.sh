#!/usr/bin/env bash
# The Debian package made from this build: its control fields, its dependencies (the Qt
# runtime and a Chinese font), and exactly the files of the installed tree under /usr.
. "$(dirname "$0")/common.sh"

for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool not installed (dpkg-dev)"
done
[ -f "$BUILD/CPackConfig.cmake" ] || { fail "no CPackConfig.cmake in $BUILD"; finish; }

if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$SCRATCH/out" >"$SCRATCH/cpack.log" 2>&1; then
  cat "$SCRATCH/cpack.log" >&2
  fail "cpack failed"
  finish
fi
deb="$(find "$SCRATCH/out" -maxdepth 1 -name '*.deb')"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "velta-console_${VERSION}_${arch}.deb" ] ||
  fail "package file is '$(basename "$deb")', expected velta-console_${VERSION}_${arch}.deb"
[ -f "$deb" ] || finish

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velta-console ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "Version is '$(field Version)', expected $VERSION"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"

depends="$(field Depends)"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libmosquitto1; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
# velta loads libmosquitto itself, so no tool derives its version: MQTT 5's calls came in 1.6.
[[ ", $depends," == *", libmosquitto1 (>= 1.6),"* ]] || fail "Depends lacks libmosquitto1 (>= 1.6): $depends"
[[ ", $depends," == *", fonts-arphic-uming | fonts-noto-cjk | fonts-wqy-zenhei,"* ]] ||
  fail "Depends lacks the Chinese font alternatives: $depends"
# The completion of velta needs bash-completion's helpers.
[ "$(field Recommends)" = bash-completion ] || fail "Recommends is '$(field Recommends)', not bash-completion"

mkdir -p "$SCRATCH/root"
dpkg-deb -x "$deb" "$SCRATCH/root" || fail "dpkg-deb cannot unpack the package"
top="$(cd "$SCRATCH/root" && find . -mindepth 1 -maxdepth 1 | sort | tr '\n' ' ')"
[ "$top" = "./usr " ] || fail "the package holds more than /usr: $top"
check_layout "$SCRATCH/root/usr" "the package"

# The service: its unit runs velta serve as its own user in the serial group, started again
# after a failure; the user is made at install.
unit="$SCRATCH/root/usr/lib/systemd/system/velta@.service"
if [ -f "$unit" ]; then
  for line in "User=velta" "SupplementaryGroups=dialout" "Restart=on-failure" \
      "ExecStart=/usr/bin/velta serve /etc/velta/%i.conf" "NoNewPrivileges=yes" "CapabilityBoundingSet="; do
    grep -qx "$line" "$unit" || fail "velta@.service lacks '$line'"
  done
  if command -v systemd-analyze >/dev/null; then
    cp "$unit" "$SCRATCH/velta@test.service"
    verify="$(systemd-analyze verify --man=no "$SCRATCH/velta@test.service" 2>&1 | grep -v 'velta serve\|/usr/bin/velta\|Command /usr/bin/velta')"
    [ -z "$verify" ] || fail "velta@.service: $verify"
  fi
else
  fail "the package has no velta@.service"
fi
grep -qx "u velta - \"VELTA service\" /var/lib/velta" "$SCRATCH/root/usr/lib/sysusers.d/velta.conf" ||
  fail "sysusers.d/velta.conf does not make the user velta"
dpkg-deb -I "$deb" postinst | grep 'systemd-sysusers velta.conf' >/dev/null || fail "the postinst does not make the user"

owners="$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{ print $2 }' | sort -u | tr '\n' ' ')"
[ "$owners" = "root/root " ] || fail "files are owned by $owners rather than root/root"

finish
