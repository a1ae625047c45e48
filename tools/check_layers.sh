#!/usr/bin/env bash
# Fails when a folder of src/ includes a header from a folder above it in the layering (docs/architecture.md).
# Floors, lowest first: a folder may include itself and every folder on a lower floor; the two folders of one
# floor do not include each other. A folder of src/ that is on no floor fails too.
set -uo pipefail
src="${1:-$(dirname "$0")/../src}"
floors=(platform core "physics master" graphics world vehicle "input net" race interface scene "sound commands"
        "screens external" program)
status=0
check() {
    local folder="$1"; shift
    local allowed="$*"
    while IFS= read -r line; do
        local target="${line#*#include \"}"
        target="${target%%/*}"
        case " $allowed " in
            *" $target "*) ;;
            *) echo "layer violation: $line"; status=1 ;;
        esac
    done < <(grep -rn '#include "[a-z_]*/' "$src/$folder" 2>/dev/null)
}
below=""
known=" "
for floor in "${floors[@]}"; do
    for folder in $floor; do
        check "$folder" "$folder" $below
        known+="$folder "
    done
    below+=" $floor"
done
for dir in "$src"/*/; do
    folder="$(basename "$dir")"
    case "$known" in
        *" $folder "*) ;;
        *) echo "layer violation: src/$folder is on no floor"; status=1 ;;
    esac
done
exit $status
