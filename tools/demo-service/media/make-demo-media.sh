#!/usr/bin/env bash
# Makes the demo's video from nothing but ffmpeg's own test sources: ten seconds of a 1280x720,
# 30 frames a second test pattern with a running clock, H.264 (High) and a stereo AAC tone,
#   demo.mp4               one progressive MP4, its index first so playback starts at once
#   stream/stream.m3u8     the same streams cut into two-second fragmented MP4 segments
#   stream/init.mp4        (an HLS playlist over an init segment and seg0.m4s ... seg4.m4s),
#   stream/segN.m4s        which the resolver page's player appends to a SourceBuffer
# The files are committed; run this again only to change them (needs ffmpeg with libx264).
#
# usage: make-demo-media.sh [OUTPUT_DIR]   (default: this script's folder)
set -euo pipefail
out="${1:-$(cd "$(dirname "$0")" && pwd)}"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A key frame every two seconds, so every segment starts with one; no scene-cut key frames.
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=10" \
  -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=10" \
  -vf "drawtext=fontfile=${font}:text='VELMORA DEMO  %{pts\\:hms}':x=40:y=40:fontsize=48:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=12" \
  -c:v libx264 -profile:v high -level 3.1 -pix_fmt yuv420p -preset slow -crf 33 \
  -g 60 -keyint_min 60 -sc_threshold 0 \
  -c:a aac -b:a 96k -ac 2 -shortest -movflags +faststart \
  "$work/demo.mp4"

mkdir -p "$work/stream"
ffmpeg -hide_banner -loglevel error -y -i "$work/demo.mp4" -c copy \
  -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_type fmp4 \
  -hls_fmp4_init_filename init.mp4 -hls_segment_filename "$work/stream/seg%d.m4s" \
  "$work/stream/stream.m3u8"

mkdir -p "$out/stream"
cp "$work/demo.mp4" "$out/demo.mp4"
rm -f "$out"/stream/*
cp "$work"/stream/* "$out/stream/"
ls -l "$out/demo.mp4" "$out"/stream
