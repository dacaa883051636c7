#!/bin/bash
# A real host, headless: a JACK server on its dummy backend (no sound
# hardware), jalv loading the plugin from the build tree by its URI, a MIDI
# sequence into it and a recording of its output. Passes when jalv shows the
# plugin's ports, the recording holds sound and jalv exits cleanly.
# Exit 77 (skipped) when a tool is missing or the server cannot start.
# Usage: jalv_smoke.sh LV2_PATH WORK_DIR
set -u
lv2_path=$1
work=$2
uri=urn:vornadel:instrument
client=vornadel
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

for tool in jackd jalv jack_lsp jack_wait jack_connect jack_midiseq jack_rec sox; do
  command -v "$tool" > /dev/null || skip "$tool is not installed"
done

rm -rf "$work" && mkdir -p "$work/home"
# A private server: its own name, its own HOME (jackd wants one of its own as root).
export HOME=$work/home
export JACK_DEFAULT_SERVER=vornadel-lv2-$$
export JACK_NO_AUDIO_RESERVATION=1
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null; done
}
trap cleanup EXIT

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 > /dev/null 2>&1 || skip "JACK cannot start on the dummy backend: $(tail -3 "$work/jackd.log")"

# jalv runs until its standard input ends: it stays open until the recording
# is made (a fixed 8 s ran out at times on a loaded machine, jalv gone before
# the sequencer was connected).
# The default settings are silent (every oscillator off): -c sets a sine on osc1
# at gain 0.1.
sine=(-c volume=0 -c osc1_waveform=1 -c osc1_level=1 -c osc1_octave=0 -c osc1_semitone=0 -c osc1_fine_left=0
      -c osc1_fine_right=0 -c osc1_pan=0.5)
mkfifo "$work/jalv.in"
LV2_PATH=$lv2_path jalv -x -n "$client" "${sine[@]}" "$uri" < "$work/jalv.in" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
# The writing end: the processes started after it must not hold it.
exec 3> "$work/jalv.in"
for _ in $(seq 50); do
  jack_lsp 2> /dev/null | grep -q "^$client:out_right$" && break
  sleep 0.2
done
jack_lsp > "$work/ports.txt" 2>&1
for port in midi_in out_left out_right; do
  grep -q "^$client:$port$" "$work/ports.txt" || fail "jalv shows no port $client:$port ($(cat "$work/jalv.log"))"
done

# jack_midiseq loops half a second: notes 57 and 64 (A-3 and E-4).
jack_midiseq seq 22050 0 57 8000 11025 64 8000 > "$work/midiseq.log" 2>&1 3>&- &
pids+=($!)
# Its port, not a fixed pause: on a loaded machine half a second was at times
# too short for the sequencer to register it.
for _ in $(seq 50); do
  jack_lsp 2> /dev/null | grep -q "^seq:out$" && break
  sleep 0.2
done
jack_connect seq:out "$client:midi_in" || fail "cannot connect the sequencer to $client:midi_in"
jack_rec -f "$work/out.wav" -d 2 "$client:out_left" "$client:out_right" > "$work/rec.log" 2>&1 3>&- ||
  fail "jack_rec failed: $(cat "$work/rec.log")"

peak=$(sox "$work/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.001) }' || fail "the recording is silent (peak ${peak:-unknown})"

exec 3>&-
wait "$jalv_pid"
status=$?
[[ $status -eq 0 ]] || fail "jalv exited with status $status: $(tail -5 "$work/jalv.log")"
echo "jalv ran the plugin as JACK client '$client', played it (peak $peak) and exited cleanly"
