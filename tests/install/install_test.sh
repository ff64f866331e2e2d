#!/bin/bash
# The game installed as a Debian game: into a DESTDIR, run from an unrelated folder and again
# after the installed tree was moved; the desktop entry, AppStream data, manual pages and icons
# pass their checkers; the command line answers --help, --version and a bad option; the .deb
# holds it all and lintian finds no error.
#
#   install_test.sh BUILD VERSION WORKDIR
set -u
build=$(readlink -f "$1")
version=$2
work=$3
here=$(dirname "$(readlink -f "$0")")
script=$here/../scripts/to_options.txt
rm -rf "$work" && mkdir -p "$work/elsewhere" || exit 1
work=$(readlink -f "$work")
failed=0
fail() { echo "FAIL: $*"; failed=1; }
for tool in desktop-file-validate appstreamcli man groff lintian dpkg-deb dpkg-shlibdeps file; do
    command -v $tool >/dev/null || { echo "skipped: $tool is missing (scripts/deps.sh test)"; exit 77; }
done

# ---- install into a DESTDIR
DESTDIR=$work/dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install"; exit 1; }
root=$work/dest/usr
game=
[ -x "$build/zelvor2" ] && game=zelvor2
files=(games/zelvor2-headless games/zelvor2-relay lib/systemd/system/zelvor2-relay.service
       lib/systemd/system/zelvor2-relay@.service share/doc/zelvor2/haproxy/zelvor2.cfg
       share/man/man6/zelvor2-relay.6.gz share/doc/zelvor2/relay.md share/zelvor2/plan.pcx share/zelvor2/main.pcx
       share/zelvor2/intro1.pcx share/zelvor2/intro.PCX share/applications/zelvor2.desktop
       share/man/man6/zelvor2.6.gz share/man/man6/zelvor2-headless.6.gz
       share/doc/zelvor2/copyright share/doc/zelvor2/changelog.gz)
[ -n "$game" ] && files+=(games/zelvor2)
for s in 16 32 48 64 128 256; do files+=(share/icons/hicolor/${s}x$s/apps/zelvor2.png); done
for f in "${files[@]}"; do [ -f "$root/$f" ] || fail "not installed: $f"; done
metainfo=$(ls "$root"/share/metainfo/*.metainfo.xml 2>/dev/null)
[ -n "$metainfo" ] || fail "no AppStream file in share/metainfo"

# ---- the installed tool finds the installed pictures, from elsewhere and after a move
runFromElsewhere() {
    (cd "$work/elsewhere" && timeout 60 "$1/games/zelvor2-headless" "$script" >"$work/out" 2>"$work/err")
}
runFromElsewhere "$root" || fail "installed tool: exit $?: $(cat "$work/err")"
grep -q '^running at' "$work/out" || fail "installed tool: $(cat "$work/out")"
mv "$work/dest" "$work/moved"
moved=$work/moved/usr
runFromElsewhere "$moved" || fail "moved tool: exit $?: $(cat "$work/err")"
mv "$moved/share/zelvor2/intro1.pcx" "$work/intro1.pcx"
runFromElsewhere "$moved"
code=$?
want="zelvor2: run-time error 2: file not found: intro1.pcx (looked in $work/elsewhere, $moved/games and $moved/share/zelvor2)"
[ $code -eq 2 ] && grep -qxF "$want" "$work/err" || fail "missing picture: exit $code: $(cat "$work/err")"
mv "$work/intro1.pcx" "$moved/share/zelvor2/intro1.pcx"

# ---- desktop entry, AppStream data, manual pages, icons
desktop-file-validate "$moved/share/applications/zelvor2.desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Game;ActionGame;' "$moved/share/applications/zelvor2.desktop" ||
    fail "desktop entry categories"
# Pedantic, and not one note: the id a reverse domain name, the licences named.
metainfo=${metainfo/$work\/dest/$work/moved}
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate"; }
grep -q '^[EWIP]:' "$work/appstream.log" && { cat "$work/appstream.log"; fail "appstreamcli notes"; }
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo: no project_license MIT"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "$metainfo" || fail "metainfo: metadata_license"
# The copyright file in Debian's machine-readable format, under the licence of LICENSE.
copyright=$moved/share/doc/zelvor2/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright: not the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "copyright: not under Expat"
cat "$copyright" "$metainfo" <(zcat "$moved/share/doc/zelvor2/changelog.gz") |
    grep '@[A-Z0-9_]*@' && fail "an unconfigured @VARIABLE@ is installed"
for page in zelvor2 zelvor2-headless zelvor2-relay; do
    gz=$moved/share/man/man6/$page.6.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
    warnings=$(zcat "$gz" | groff -ww -z -t -man 2>&1)
    [ -z "$warnings" ] || fail "groff -ww $page: $warnings"
    zcat "$gz" | grep -q "$version" || fail "$page.6 does not name version $version"
done
for s in 16 32 48 64 128 256; do
    file "$moved/share/icons/hicolor/${s}x$s/apps/zelvor2.png" |
        grep -q "PNG image data, $s x $s, 8-bit/color RGBA" || fail "icon $s"
    # An insect on a clear ground: neither empty nor a filled square.
    if command -v convert >/dev/null; then
        cover=$(convert "$moved/share/icons/hicolor/${s}x$s/apps/zelvor2.png" -alpha extract \
                -format '%[fx:round(100 * mean)]' info:)
        [ "$cover" -ge 10 ] && [ "$cover" -le 80 ] || fail "icon $s covers $cover% of its square"
    fi
done

# ---- the command line of the installed game
if [ -n "$game" ]; then
    out=$("$moved/games/zelvor2" --version 2>&1)
    [ $? -eq 0 ] && [ "$out" = "zelvor2 $version" ] || fail "--version: $out"
    out=$("$moved/games/zelvor2" --help 2>&1)
    [ $? -eq 0 ] && grep -q -- '--fullscreen' <<<"$out" && grep -q -- '--window WxH' <<<"$out" ||
        fail "--help: $out"
    "$moved/games/zelvor2" --no-such-option >"$work/out" 2>"$work/err"
    code=$?
    [ $code -eq 2 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/err")" -eq 1 ] &&
        grep -q '^zelvor2: .*--no-such-option' "$work/err" ||
        fail "bad option: exit $code: $(cat "$work/out" "$work/err")"
fi

# ---- the .deb
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack -G DEB"; exit 1; }
deb=$(ls "$work"/deb/zelvor2_"$version"_*.deb 2>/dev/null)
[ -f "$deb" ] || { fail "no .deb in $work/deb"; exit 1; }
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: zelvor2$' <<<"$info" || fail "dpkg-deb --info: no package name"
grep -q '^ Section: games$' <<<"$info" || fail "dpkg-deb --info: not in games"
grep -q '^ Depends: .*libc6' <<<"$info" || fail "dpkg-deb --info: dependencies not computed"
[ -n "$game" ] && { grep -q '^ Depends: .*libsdl2' <<<"$info" || fail "dpkg-deb --info: no SDL"; }
contents=$(dpkg-deb --contents "$deb")
for f in "${files[@]}"; do grep -q " \./usr/$f\$" <<<"$contents" || fail "not in the .deb: $f"; done
grep -q ' \./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "no metainfo in the .deb"
# The relay's unit runs it as a plain user of its own, and nothing enables it.
unit=$moved/lib/systemd/system/zelvor2-relay.service
grep -qx 'DynamicUser=yes' "$unit" || fail "the relay's unit does not run it as a plain user"
grep -q '^ExecStart=/usr/games/zelvor2-relay' "$unit" || fail "the relay's unit starts another program"
# A fleet's relay: the same, and drained by a reload.
unit=$moved/lib/systemd/system/zelvor2-relay@.service
grep -qx 'DynamicUser=yes' "$unit" || fail "the fleet's unit does not run the relay as a plain user"
grep -q '^ExecStart=/usr/games/zelvor2-relay .*--ws-port %i' "$unit" || fail "the fleet's unit's instance is not its port"
grep -qx 'ExecReload=/bin/kill -USR1 $MAINPID' "$unit" || fail "the fleet's unit does not drain on reload"
grep -q 'etc/systemd' <<<"$contents" && fail "the .deb enables a unit"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq 'postinst|prerm' && fail "the .deb has maintainer scripts"
"$moved/games/zelvor2-relay" --version | grep -qx "zelvor2-relay $version" || fail "zelvor2-relay --version"
lintian -I --pedantic "$deb" >"$work/lintian.log" 2>&1
grep '^[EW]:' "$work/lintian.log"
grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"
# Nothing on the copyright file or the maintainer's address, down to the pedantic notes.
grep -E '^[EWIP]: .*(copyright|license|licence|dep5|maintainer|mail)' "$work/lintian.log" &&
    fail "lintian notes on the copyright file or the maintainer"
grep -q '^ Maintainer: zelvor2 maintainers <maintainers@' <<<"$info" || fail "dpkg-deb --info: Maintainer"

[ $failed -eq 0 ] && echo "install: installed, moved, validated and packaged"
exit $failed
