#!/usr/bin/env bash
# Encodes the readable seeds in seeds/ into the binary corpus in corpus/ (run after editing them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
encode() { # target message file
  local out="$here/corpus/$1/$(basename "$3" .txtpb)"
  grep -v '^#' "$3" | protoc -I"$here/../proto" -I"$here" --encode="$2" documents.proto cases.proto >"$out"
}
mkdir -p "$here"/corpus/{requests,paths,writes,values,query}
for f in "$here"/seeds/requests/*.txtpb; do
  type=$(head -1 "$f" | sed 's/^# //')
  encode requests "quorvina.v1.$type" "$f"
done
for f in "$here"/seeds/writes/*.txtpb; do encode writes quorvina.fuzz.WriteCase "$f"; done
for f in "$here"/seeds/values/*.txtpb; do encode values quorvina.v1.ArrayValue "$f"; done
for f in "$here"/seeds/query/*.txtpb; do encode query quorvina.fuzz.QueryCase "$f"; done
i=0
while IFS= read -r line; do
  printf '%s' "$line" >"$here/corpus/paths/path$((i++))"
done <"$here/seeds/paths.txt"
