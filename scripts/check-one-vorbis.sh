#!/bin/sh
# Fails when a program or library needs both Ogg Vorbis decoders: the
# integer decoder (libvorbisidec) and libvorbis/libvorbisfile export the same
# vorbis_* names, and one of them would answer for the other.
#   check-one-vorbis.sh FILE
set -eu
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
tremor=$(printf '%s\n' "$needed" | grep -c '^libvorbisidec\.' || true)
vorbis=$(printf '%s\n' "$needed" | grep -c '^libvorbis\(file\)\?\.' || true)
if [ "$tremor" -gt 0 ] && [ "$vorbis" -gt 0 ]; then
  echo "$1 links both libvorbisidec and libvorbis: the two export the same vorbis_* names" >&2
  exit 1
fi
