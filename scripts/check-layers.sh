#!/usr/bin/env bash
# Fails when a file includes a header of a folder its library may not use.
# The layers, lowest first: platform < fast < core < transport < protocol < controls
# < {contacts, chat, media} < shell < app. A folder uses only folders below it;
# contacts/, chat/ and media/ never include each other. Tests follow the
# library they test (tests/<folder>); the peer, the tools, the benchmarks, the
# fuzz targets, the end-to-end walk and the shared test helpers are exempt.
set -euo pipefail
cd "$(dirname "$0")/.."

# Test headers are included by their path under tests/ ("protocol/ReplyFakes.h"),
# which looks like a library path: the list tells the two apart.
test_headers=$(cd tests && find . -name '*.h' | sed 's|^\./||')

grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' \
    platform fast core transport protocol controls contacts chat media shell app tests |
awk -v test_headers="$test_headers" '
BEGIN {
    split("platform fast core transport protocol controls contacts chat media shell app", names, " ")
    split("0 1 2 3 4 5 6 6 6 7 8", ranks, " ")
    for (i in names)
        rank[names[i]] = ranks[i]
    n = split(test_headers, list, "\n")
    for (i = 1; i <= n; ++i)
        is_test_header[list[i]] = 1
    failed = 0
}
{
    file = $0
    sub(/:.*/, "", file)
    line = $0
    sub(/^[^:]*:/, "", line)
    number = line
    sub(/:.*/, "", number)
    header = line
    sub(/^[^"]*"/, "", header)
    sub(/".*/, "", header)

    split(file, parts, "/")
    owner = parts[1]
    if (owner == "tests")
        owner = parts[2]
    if (!(owner in rank))
        next # tests/common, tests/e2e, tests/peer: exempt

    split(header, hparts, "/")
    used = hparts[1]
    if (parts[1] == "tests" && (header in is_test_header) && !(used in rank))
        next # a shared test helper
    if (!(used in rank))
        next # peer/, tools/, Qt or system headers given with a folder
    if (used == owner || rank[used] < rank[owner])
        next
    printf "%s:%s: %s/ may not include %s\n", file, number, owner, header
    failed = 1
}
END { exit failed }
'
