#!/usr/bin/env bash
# Writes, from the headers of src/ (outside platform), the list of every slot of every services table and every
# service accessor, as a header of X-macros for the wiring check (tests/program/service_wiring_test.cpp):
#   KORVANE_SERVICE_SLOTS(X)      X(table, slot)        a callable member of a global table "extern T gName;"
#                                                       whose type T ends in Services, Subsystem, Queries or Source
#   KORVANE_SERVICE_ACCESSORS(X)  X(Type, Accessor, Install)  "void Install(Type* ...);" beside "Type& Accessor();"
# A slot is a member declared as std::function<...> name or as a function pointer (*name)(...).
# Usage: list_service_slots.sh <src folder> <output header>
set -euo pipefail
src="$1" out="$2"
mkdir -p "$(dirname "$out")"
headers=$(cd "$src" && find . -name '*.h' -not -path './platform/*' | sed 's|^\./||' | LC_ALL=C sort)

extract() {
    (cd "$src" && awk '
    function flush(   g, t, n, i, p) {
        for (g in externs) {
            t = externs[g]
            if (!(t in slots) || t !~ /(Services|Subsystem|Queries|Source)$/) continue
            n = split(slots[t], p, " ")
            for (i = 1; i <= n; i++) print "slot", FILE, g, p[i]
        }
        for (t in installs) if (t in accessors) print "accessor", FILE, t, accessors[t], installs[t]
        split("", slots); split("", externs); split("", installs); split("", accessors)
    }
    FNR == 1 { if (FILE != "") flush(); FILE = FILENAME; cur = ""; depth = 0; buf = "" }
    {
        line = $0
        sub(/\/\/.*/, "", line)
        if (cur == "" && match(line, /^(struct|class) [A-Z][A-Za-z0-9]*( final)?( : public [A-Za-z0-9]+)? \{/)) {
            split(line, w, " "); cur = w[2]; depth = 0; buf = ""
        }
        if (cur != "") {
            if (depth == 1) {
                buf = buf " " line
                if (buf ~ /;[ \t]*$/ || buf ~ /[{}][ \t]*$/) {
                    s = buf; buf = ""; names = ""
                    if (s ~ /std::function</) {
                        # the declarators after the template: "a", or "a, b, c"
                        t = s; sub(/=.*/, "", t); sub(/\{.*/, "", t); sub(/;.*/, "", t); sub(/.*>/, "", t)
                        gsub(/[ \t]/, "", t); gsub(/,/, " ", t); names = t
                    } else if (match(s, /\(\*[A-Za-z0-9_]+\)/)) {
                        names = substr(s, RSTART + 2, RLENGTH - 3)
                    }
                    n = split(names, p, " ")
                    for (i = 1; i <= n; i++)
                        if (p[i] ~ /^[A-Za-z_][A-Za-z0-9_]*$/) slots[cur] = slots[cur] " " p[i]
                }
            }
            o = gsub(/\{/, "{", line); c = gsub(/\}/, "}", line)
            depth += o - c
            if (depth <= 0 && o + c > 0) cur = ""
        }
        if (match($0, /^extern [A-Z][A-Za-z0-9]* g[A-Za-z0-9]*;/)) { split($0, w, /[ ;]/); externs[w[3]] = w[2] }
        if (match($0, /^void Install[A-Za-z0-9]*\([A-Z][A-Za-z0-9]*\* [a-z]+\);/)) {
            split($0, w, /[ (*]+/); installs[w[3]] = w[2]
        }
        if (match($0, /^[A-Z][A-Za-z0-9]*& [A-Z][A-Za-z0-9]*\(\);/)) { split($0, w, /[&( ]+/); accessors[w[1]] = w[2] }
    }
    END { if (FILE != "") flush() }' $headers)
}

lines=$(extract | LC_ALL=C sort -k2,2 -k3,3 -k4,4)
{
    echo "// Written by tools/list_service_slots.sh from the headers of src/; not edited by hand."
    echo "#pragma once"
    echo "$lines" | awk '{ print "#include \"" $2 "\"" }' | LC_ALL=C sort -u
    echo "#define KORVANE_SERVICE_SLOTS(X) \\"
    echo "$lines" | awk '$1 == "slot" { print "    X(" $3 ", " $4 ") \\" }'
    echo ""
    echo "#define KORVANE_SERVICE_ACCESSORS(X) \\"
    echo "$lines" | awk '$1 == "accessor" { print "    X(" $3 ", " $4 ", " $5 ") \\" }'
    echo ""
} > "$out.tmp"
# Rewritten only when it changes, so the check recompiles only when a table does.
if cmp -s "$out.tmp" "$out"; then rm -f "$out.tmp"; else mv "$out.tmp" "$out"; fi
