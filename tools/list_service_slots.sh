#!/usr/bin/env bash
# Writes, from the headers of src/ (outside platform), everything the program installs and the wiring check
# (tests/program/service_wiring_test.cpp) looks at, as a header of X-macros:
#   KORVANE_SERVICE_SLOTS(X)      X(table, slot)        a callable member of a global table "extern T gName;"
#                                                       whose type T ends in Services, Subsystem, Queries or Source
#   KORVANE_HOOK_SLOTS(X)         X(table, slot)        a callable member of any other global table
#   KORVANE_HOOK_GLOBALS(X)       X(name)               a global function pointer "extern R (*gName)(...);"
#   KORVANE_SERVICE_ACCESSORS(X)  X(Type, Accessor, Install)  "void Install(Type* ...);" beside "Type& Accessor();"
#   KORVANE_ACCESSOR_VIRTUALS(X)  X(Type, Accessor, Method, slot)  a virtual method of an accessor's type with a
#                                 body in the header (a placeholder the installed class replaces), with its vtable
#                                 slot; one defined in a source file is the type's own working implementation
#   KORVANE_SESSION_VIRTUALS(X)   X(Type, Method, slot) the same for the classes a game session installs (listed
#                                 below: the program hands them over as a race starts, not through an accessor)
# A slot is a member declared as std::function<...> name or as a function pointer (*name)(...). Virtual methods
# are counted only in classes without a base class and without pure virtual methods (whose defaults can be made);
# their slots follow the Itanium C++ ABI: declaration order, two slots for the destructor.
# Usage: list_service_slots.sh <src folder> <output header>
set -euo pipefail
src="$1" out="$2"
session_classes="SoundSession"
mkdir -p "$(dirname "$out")"
headers=$(cd "$src" && find . -name '*.h' -not -path './platform/*' | sed 's|^\./||' | LC_ALL=C sort)

extract() {
    (cd "$src" && awk -v sessionClasses="$session_classes" '
    function flush(   g, t, n, i, p) {
        for (g in externs) {
            t = externs[g]
            if (!(t in slots)) continue
            n = split(slots[t], p, " ")
            for (i = 1; i <= n; i++)
                print (t ~ /(Services|Subsystem|Queries|Source)$/ ? "slot" : "hook"), FILE, g, p[i]
        }
        for (t in installs) if (t in accessors) print "accessor", FILE, t, accessors[t], installs[t]
        for (t in virtuals) {
            if (!root[t] || abstract[t]) continue
            n = split(virtuals[t], p, " ")
            for (i = 1; i <= n; i++) {
                split(p[i], v, ":")
                if (t in accessors) print "virtual", FILE, t, accessors[t], v[1], v[2]
                else if (index(" " sessionClasses " ", " " t " ")) print "sessionvirtual", FILE, t, v[1], v[2]
            }
        }
        split("", slots); split("", externs); split("", installs); split("", accessors)
        split("", virtuals); split("", root); split("", abstract); split("", vslot)
    }
    # One statement of a class body: a slot, or a virtual method counted into the vtable.
    function statement(s,   t, names, n, p, i, name) {
        while (sub(/^[ \t]*(public|protected|private):/, "", s)) {}
        if (s ~ /^[ \t]*virtual[ \t]/) {
            t = s; sub(/\(.*/, "", t)
            if (!match(t, /~?[A-Za-z_][A-Za-z0-9_]*[ \t]*$/)) return
            name = substr(t, RSTART, RLENGTH); gsub(/[ \t]/, "", name)
            if (name ~ /^~/) { vslot[cur] += 2; return }
            if (s ~ /=[ \t]*0[ \t]*;/) abstract[cur] = 1
            else if (s ~ /\{/) virtuals[cur] = virtuals[cur] " " name ":" vslot[cur]
            vslot[cur] += 1
            return
        }
        names = ""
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
    FNR == 1 { if (FILE != "") flush(); FILE = FILENAME; cur = ""; depth = 0; buf = "" }
    {
        line = $0
        sub(/\/\/.*/, "", line)
        if (cur == "" && match(line, /^(struct|class) [A-Z][A-Za-z0-9]*( final)?( : public [A-Za-z0-9]+)? \{/)) {
            split(line, w, " "); cur = w[2]; depth = 0; buf = ""
            root[cur] = line !~ / : public /; vslot[cur] = 0
        }
        if (cur != "") {
            if (depth == 1) {
                buf = buf " " line
                if (buf ~ /;[ \t]*$/ || buf ~ /[{}][ \t]*$/) {
                    statement(buf)
                    buf = ""
                }
            }
            o = gsub(/\{/, "{", line); c = gsub(/\}/, "}", line)
            depth += o - c
            if (depth <= 0 && o + c > 0) cur = ""
        }
        if (match($0, /^extern [A-Z][A-Za-z0-9]* g[A-Za-z0-9]*;/)) { split($0, w, /[ ;]/); externs[w[3]] = w[2] }
        if (match($0, /^extern [^(;]*\(\*g[A-Za-z0-9]*\)\(/)) {
            g = substr($0, RSTART, RLENGTH); sub(/.*\(\*/, "", g); sub(/\).*/, "", g)
            print "global", FILENAME, g
        }
        if (match($0, /^void Install[A-Za-z0-9]*\([A-Z][A-Za-z0-9]*\* [a-z]+\);/)) {
            split($0, w, /[ (*]+/); installs[w[3]] = w[2]
        }
        if (match($0, /^[A-Z][A-Za-z0-9]*& [A-Z][A-Za-z0-9]*\(\);/)) { split($0, w, /[&( ]+/); accessors[w[1]] = w[2] }
    }
    END { if (FILE != "") flush() }' $headers)
}

lines=$(extract | LC_ALL=C sort -k2,2 -k3,3 -k4,4 -k5,5n -k6,6n)
macro() {  # name, kind, fields
    echo "#define $1(X) \\"
    echo "$lines" | awk -v kind="$2" -v fields="$3" '$1 == kind {
        n = split(fields, f, " "); s = ""
        for (i = 1; i <= n; i++) s = s (i > 1 ? ", " : "") $(f[i])
        print "    X(" s ") \\"
    }'
    echo ""
}
{
    echo "// Written by tools/list_service_slots.sh from the headers of src/; not edited by hand."
    echo "#pragma once"
    echo "$lines" | awk '{ print "#include \"" $2 "\"" }' | LC_ALL=C sort -u
    macro KORVANE_SERVICE_SLOTS slot "3 4"
    macro KORVANE_HOOK_SLOTS hook "3 4"
    macro KORVANE_HOOK_GLOBALS global "3"
    macro KORVANE_SERVICE_ACCESSORS accessor "3 4 5"
    macro KORVANE_ACCESSOR_VIRTUALS virtual "3 4 5 6"
    macro KORVANE_SESSION_VIRTUALS sessionvirtual "3 4 5"
} > "$out.tmp"
# Rewritten only when it changes, so the check recompiles only when a table does.
if cmp -s "$out.tmp" "$out"; then rm -f "$out.tmp"; else mv "$out.tmp" "$out"; fi
