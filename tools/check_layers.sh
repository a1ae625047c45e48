#!/usr/bin/env bash
# Fails when a folder of src/ includes a header from a folder above it in the layering.
# Each rule: folder, then the folders it may include.
set -uo pipefail
src="${1:-$(dirname "$0")/../src}"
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
check platform platform
check physics core physics platform
check world core physics world graphics interface platform
exit $status
