#!/bin/bash
# Runs libFuzzer targets to a number of executions each and prints a table
# target | executions | findings.
#
#   run_long.sh BINDIR SEEDDIR OUTDIR RUNS WORKERS CAP [target...]
#
# WORKERS fuzzing processes run side by side: one per target, or with
# FUZZSPLIT=K set, K per target on its one corpus (a slow target then
# reaches RUNS in a K-th of the time; its executions are the sum of its
# processes'). A target that finds something keeps
# its input in OUTDIR/findings/<target>/ and starts again on the executions
# left (at most 8 restarts), so one finding does not end its run; those of
# an earlier run go to OUTDIR/findings.before/<target>/ first. CAP, when
# not 0, stops a target after that many seconds in all; its table row then
# shows the executions reached. Without targets named, every fuzz_* in
# BINDIR runs.
#
# Targets whose last run (results/ in OUTDIR) was slowest start first, those
# never run before them, so that a slow target is not the one left running
# alone at the end. With FUZZUNTIL set (a time `date -d` reads, such as 17:15),
# the run ends by then: each target, as it starts, gets its share of the time
# left (time left x WORKERS / targets not finished), CAP at most.
set -u
bindir=$1 seeddir=$2 outdir=$3 runs=$4 workers=$5 cap=$6
shift 6
# FUZZSPLIT: processes per target (1 when not set).
split=${FUZZSPLIT:-1}
[ "$split" -ge 1 ] 2>/dev/null || split=1
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$bindir"/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
mkdir -p "$outdir/logs" "$outdir/results"

# Slowest first by the executions per second of the last run; none known: 0.
rate_of() {
  local e f s
  if read -r e f s 2>/dev/null <"$outdir/results/$1" && [ "${s:-0}" -gt 0 ]; then echo $((e / s)); else echo 0; fi
}
mapfile -t targets < <(for n in "${targets[@]}"; do echo "$(rate_of "$n") $n"; done | sort -s -n -k1,1 | cut -d' ' -f2)
until_epoch=0
if [ -n "${FUZZUNTIL:-}" ]; then
  until_epoch=$(date -d "$FUZZUNTIL" +%s) || exit 2
fi

# One process of a target, to its share of the executions (RUNS split over
# SPLIT processes on the one corpus; libFuzzer reloads the corpus now and
# then, so they build on each other's finds). Prints the executions done.
run_part() {
  local n=$1 k=$2 runs_of_part=$3 cap=$4 bin="$bindir/$1" done_runs=0 restarts=0 start=$SECONDS
  local corpus="$outdir/corpus/$n" found="$outdir/findings/$n" log="$outdir/logs/$n.log"
  local seed="$seeddir/$n"
  [ -d "$seed" ] || seed=
  while [ "$done_runs" -lt "$runs_of_part" ] && [ "$restarts" -le 8 ]; do
    local left=$((runs_of_part - done_runs)) limit=()
    if [ "$cap" -gt 0 ]; then
      local rest=$((cap - (SECONDS - start)))
      [ "$rest" -le 0 ] && break
      limit=(-max_total_time="$rest")
    fi
    local part="$outdir/logs/$n.part$k"
    "$bin" -runs="$left" "${limit[@]}" -timeout=25 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$found/" \
      "$corpus" $seed >"$part" 2>&1
    local rc=$?
    cat "$part" >>"$log"
    local got
    got=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$part" | tail -1)
    [ -n "$got" ] || got=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$part" | tail -1)
    done_runs=$((done_runs + ${got:-0}))
    [ "$rc" -eq 0 ] && break
    # A crash, leak, timeout or out-of-memory: its input is in $found; go on.
    restarts=$((restarts + 1))
    [ "${got:-0}" -eq 0 ] && break  # fails at once (a seed itself): no use retrying
  done
  echo "$done_runs"
}

# One target to RUNS executions; writes "executions findings seconds" to results/<target>.
run_target() {
  local n=$1 cap=$2 start=$SECONDS
  local corpus="$outdir/corpus/$n" found="$outdir/findings/$n" log="$outdir/logs/$n.log"
  # Findings of an earlier run are set aside, so that the table counts this
  # run's only.
  if [ -n "$(ls -A "$found" 2>/dev/null)" ]; then
    mkdir -p "$outdir/findings.before/$n"
    mv "$found"/* "$outdir/findings.before/$n/"
  fi
  mkdir -p "$corpus" "$found" "$outdir/parts"
  : >"$log"
  local k
  for ((k = 1; k <= split; k++)); do
    run_part "$n" "$k" $(((runs + split - k) / split)) "$cap" >"$outdir/parts/$n.$k" &
  done
  wait
  local done_runs=0 got
  for ((k = 1; k <= split; k++)); do
    read -r got <"$outdir/parts/$n.$k"
    done_runs=$((done_runs + ${got:-0}))
  done
  # A slow unit is no finding: on a loaded machine any input may take long
  # once; a real hang ends in a timeout, which is.
  local findings
  findings=$(find "$found" -type f ! -name 'slow-unit-*' | wc -l)
  echo "$done_runs $findings $((SECONDS - start))" >"$outdir/results/$n"
  echo "-- $n: $done_runs executions, $findings findings, $((SECONDS - start)) s" >&2
}

# The seconds a target starting now may take: CAP, or its share of the time
# to FUZZUNTIL when that is less (never under one second).
share_of() {
  local waiting=$1 c=$cap
  [ "$until_epoch" -gt 0 ] || { echo "$c"; return; }
  local left=$((until_epoch - $(date +%s)))
  local share=$((left * slots / (waiting + running)))
  [ "$share" -gt "$left" ] && share=$left
  [ "$share" -lt 1 ] && share=1
  [ "$c" -eq 0 ] || [ "$share" -lt "$c" ] && c=$share
  echo "$c"
}

for n in "${targets[@]}"; do
  if [ ! -x "$bindir/$n" ]; then echo "no target $n in $bindir" >&2; exit 2; fi
done
for n in "${targets[@]}"; do rm -f "$outdir/results/$n"; done
# Targets side by side: as many as WORKERS processes allow.
slots=$((workers / split))
[ "$slots" -ge 1 ] || slots=1
running=0 waiting=${#targets[@]}
for n in "${targets[@]}"; do
  run_target "$n" "$(share_of "$waiting")" &
  waiting=$((waiting - 1))
  running=$((running + 1))
  if [ "$running" -ge "$slots" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

printf '%-28s | %12s | %8s | %6s\n' target executions findings seconds
total=0
for n in "${targets[@]}"; do
  # A target stopped from outside has no result: its row says so.
  e=- f=- s=-
  read -r e f s 2>/dev/null <"$outdir/results/$n" || e="not finished"
  printf '%-28s | %12s | %8s | %6s\n' "$n" "$e" "$f" "$s"
  [ "$f" = - ] || total=$((total + f))
done
[ "$total" -eq 0 ]
