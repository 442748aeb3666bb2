#!/bin/sh
# make_sound.sh OUT RATE CHANNELS SECONDS KEEP [LAME OPTION...]
# Writes a sine tone of RATE Hz, CHANNELS channels and SECONDS seconds to
# OUT: as WAV when OUT ends in .wav, else as a 128 kbit/s MP3 kept at RATE
# (lame picks a lower rate of its own at low bit rates unless told). KEEP
# bytes 0 keeps the whole file; any other count cuts it there.
set -eu
out=$1 rate=$2 channels=$3 seconds=$4 keep=$5
shift 5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r "$rate" -c "$channels" -b 16 "$tmp/tone.wav" synth "$seconds" sine 440 vol 0.5
case $out in
  *.wav) cp "$tmp/tone.wav" "$tmp/out" ;;
  *)
    khz=$(awk "BEGIN { print $rate / 1000 }")
    lame --quiet -b 128 --resample "$khz" "$@" "$tmp/tone.wav" "$tmp/out"
    ;;
esac
if [ "$keep" -ne 0 ]; then
  head -c "$keep" "$tmp/out" > "$out"
else
  cp "$tmp/out" "$out"
fi
