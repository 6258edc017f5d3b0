#!/usr/bin/env bash
# Checks an install laid into a staging directory for PREFIX: every installed file that names
# another installed file (the units' ExecStart or ExecStop, EnvironmentFile and manual page, the timer's
# service, the desktop entry's program and icon, the metainfo's launchable and programs, the
# manual page's FILES, the options file, rizconfig's window program) names one that this same
# install laid down.
#   install_check.sh STAGE PREFIX
set -euo pipefail
stage=$1 prefix=$2
failures=0

fail() {
    echo "install_check: $*" >&2
    failures=$((failures + 1))
}

# PATH, as the installed system sees it, must be in the stage; FROM is the file that names it.
expect() {
    local from=$1 path=$2
    [[ $path == /* ]] || fail "${from#"$stage"} names a relative path: $path"
    [[ -e $stage$path ]] || fail "${from#"$stage"} names $path, which the install did not lay down"
}

# The value of KEY= in FILE (first occurrence), with systemd's "-" (optional) mark taken off.
value_of() {
    sed -n "s/^$2=-\{0,1\}//p" "$1" | head -n 1
}

# A manual page named man:NAME(SECTION) is installed, plain or compressed.
# The installed file at PATTERN (a find -path) must be there, and every path in it that matches
# REGEX must be in the stage; WHAT names the file in the failure.
expect_paths_named_in() {
    local pattern=$1 what=$2 regex=$3 file path
    file=$(find "$stage" -path "$pattern" -type f)
    if [[ -z $file ]]; then
        fail "no $what installed"
        return
    fi
    for path in $(grep -oE "$regex" "$file" | sort -u); do
        expect "$file" "$path"
    done
}

expect_man_page() {
    local from=$1 name=$2 section=$3
    compgen -G "$stage$prefix/share/man/man$section/$name.$section*" >/dev/null ||
        fail "${from#"$stage"} names man:$name($section), which the install did not lay down"
}

mapfile -t units < <(find "$stage" -path '*/systemd/system/rizconfig*' -type f | sort)
for expected in rizconfig-alive.service rizconfig-alive.timer rizconfig-shutdown.service; do
    printf '%s\n' "${units[@]}" | grep -q "/$expected\$" || fail "the unit $expected is not installed"
done

# The system-sleep hook names rizconfig and its options file.
expect_paths_named_in '*/systemd/system-sleep/rizconfig' "system-sleep hook" \
    "$prefix/[[:alnum:]/._-]+|/etc/[[:alnum:]/._-]+"

bindir=""
for unit in "${units[@]}"; do
    documentation=$(value_of "$unit" Documentation)
    if [[ $documentation =~ ^man:([^\(]+)\(([0-9])\)$ ]]; then
        expect_man_page "$unit" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    else
        fail "${unit#"$stage"}: Documentation= names no manual page: $documentation"
    fi
    case $unit in
        *.service)
            command=$(value_of "$unit" ExecStart)
            [[ -n $command ]] || command=$(value_of "$unit" ExecStop)
            program=$(cut -d ' ' -f 1 <<<"$command")
            expect "$unit" "$program"
            [[ -x $stage$program ]] || fail "the program $program of ${unit##*/} is not executable"
            bindir=${program%/*}
            environment=$(value_of "$unit" EnvironmentFile)
            [[ -z $environment ]] || expect "$unit" "$environment"
            ;;
        *.timer)
            [[ -f ${unit%.timer}.service ]] || fail "${unit#"$stage"} has no service beside it"
            ;;
    esac
done
[[ $bindir == "$prefix"/* ]] || fail "the service's program is not under $prefix: $bindir"

# rizconfig finds the window program by a path relative to its own directory.
mapfile -t candidates < <(grep -aoE '/[[:alnum:]/._-]*rizconfig-window' "$stage$bindir/rizconfig" | sort -u)
found=""
for candidate in "${candidates[@]}"; do
    [[ -x $stage$bindir$candidate ]] && found=$candidate
done
[[ -n $found ]] || fail "rizconfig looks for its window program at $bindir{${candidates[*]}}, none installed"

desktop=$stage$prefix/share/applications/rizconfig.desktop
exec_program=$(value_of "$desktop" Exec | cut -d ' ' -f 1)
[[ $exec_program == /* ]] || exec_program=$bindir/$exec_program
expect "$desktop" "$exec_program"
icon=$(value_of "$desktop" Icon)
compgen -G "$stage$prefix/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
    fail "the desktop entry's icon $icon is not in the installed hicolor theme"
compgen -G "$stage$prefix/share/icons/hicolor/*/apps/$icon.png" >/dev/null ||
    fail "the icon $icon has no PNG beside its SVG"

for metainfo in "$stage$prefix"/share/metainfo/*.metainfo.xml; do
    id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
    [[ ${metainfo##*/} == "$id.metainfo.xml" ]] || fail "${metainfo##*/} is not named after its id $id"
    for launchable in $(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo"); do
        expect "$metainfo" "$prefix/share/applications/$launchable"
    done
    for binary in $(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo"); do
        expect "$metainfo" "$bindir/$binary"
    done
done

# The manual page's FILES: each entry's head (the .I line after .TP or .TQ) is an installed path.
# A package compresses it.
manual=$(compgen -G "$stage$prefix/share/man/man1/rizconfig.1*" | head -n 1)
mapfile -t named < <(zcat -f "$manual" | sed -n '/^\.SH FILES/,/^\.SH [^F]/p' |
    sed -n '/^\.T[PQ]$/{n;s/^\.I //p}' | sed 's/\\-/-/g')
[[ ${#named[@]} -ge 4 ]] || fail "the manual page's FILES lists ${#named[@]} files"
for path in "${named[@]}"; do
    expect "$manual" "$path"
done

# The options file quotes the service's command line.
expect_paths_named_in '*/default/rizconfig' "options file default/rizconfig" "$prefix/[[:alnum:]/._-]+"

if [[ $failures -ne 0 ]]; then
    echo "install_check: $failures problem(s) in the install under $prefix" >&2
    exit 1
fi
echo "install_check: every named path under $prefix is installed"
