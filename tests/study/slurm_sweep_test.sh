#!/bin/bash
# The shipped Slurm sweep (share/kelo/examples/sweep.sbatch) on a real Slurm: a one-node
# cluster started here from Debian's packages (munge, slurmctld, slurmd) with a slurm.conf in a
# temporary directory (no cgroups: processes tracked through /proc, no task binding), the
# script submitted as an array of 10 tasks, then every report and the summary checked. Stops
# what it started, by process id, however it ends.
#
#   slurm_sweep_test.sh KELO SOURCE_DIR
#
# Needs root (slurmd starts jobs as their user); without it, skipped (exit 77) with the reason.
set -euo pipefail

kelo=$(realpath "$1")
source_dir=$(realpath "$2")
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root: slurmd runs its jobs as the user who submitted them (CI runs as root)"
for program in munged slurmctld slurmd sbatch squeue jq; do
  command -v "$program" >/dev/null || fail "$program is missing: run tools/setup.sh"
done

work=$(mktemp -d /tmp/kelo-slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ $status -ne 0 ]; then
    for log in "$work"/*.log "$work"/*.out; do [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }; done
  fi
  rm -rf "$work"
  exit $status
}
trap stop EXIT

# --- munge: its own key and socket, nothing of the system's -------------------------------
mkdir -p "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
chmod 700 "$work/munge"
socket="$work/munge/munge.socket"
munged --force --foreground --socket="$socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge/seed" \
  >"$work/munged-stderr.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "munged did not start"

# --- Slurm: one node, this machine ----------------------------------------------------------
host=$(hostname -s)
port=$((20000 + RANDOM % 20000))
cpus=$(nproc)
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" <<EOF
ClusterName=kelotest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=300
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=kelo Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld-stderr.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$work/slurmd-stderr.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  sinfo -h -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)' && break
  sleep 0.2
done
sinfo -h -o '%T' | grep -qE '^(idle|mixed|allocated)' || fail "the node did not come up: $(sinfo 2>&1)"

# --- The sweep: two arrival rates x five seeds ---------------------------------------------
cd "$work"
cp "$source_dir/docs/examples/flow.json" layout.json
{
  echo 'seed,sources[1].every'
  for every in 5 20; do for seed in 1 2 3 4 5; do echo "$seed,$every"; done; done
} > parameters.csv
job=$(KELO="$kelo" sbatch --parsable --array=1-10 "$source_dir/share/kelo/examples/sweep.sbatch" \
        layout.json parameters.csv reports 120 --warmup 20)
job=${job%%;*}
for _ in $(seq 450); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  sleep 0.2
done
[ -z "$(squeue -h -j "$job")" ] || fail "the array $job did not finish: $(squeue -j "$job")"

# --- Every task wrote its report, for its line, and exited 0 -------------------------------
for task in $(seq 10); do
  report="reports/run-$task.json"
  [ -s "$report" ] || fail "task $task wrote no report; its output: $(cat kelo-sweep-"${job}_${task}".out 2>&1)"
  line=$(sed -n "$((task + 1))p" parameters.csv)
  expected_seed=${line%%,*}
  expected_every=${line##*,}
  [ "$(jq -r .seed "$report")" = "$expected_seed" ] || fail "task $task: seed $(jq .seed "$report")"
  [ "$(jq -r '.overrides["sources[1].every"]' "$report")" = "$expected_every" ] || fail "task $task: $(jq -c .overrides "$report")"
  [ "$(jq -r .warmup_seconds "$report")" = 20 ] || fail "task $task: warmup $(jq .warmup_seconds "$report")"
done

# --- The summary: one group per arrival rate, five runs each ---------------------------------
"$kelo" --summarize reports > summary.json
[ "$(jq '.groups | length' summary.json)" = 2 ] || fail "groups: $(jq -c '[.groups[].overrides]' summary.json)"
[ "$(jq '[.groups[].runs] | sort' -c summary.json)" = "[5,5]" ] || fail "runs per group"
[ "$(jq -c '[.groups[].overrides["sources[1].every"]] | sort' summary.json)" = "[5,20]" ] || fail "overrides"
# The fixed rhythm of the dock gives the same figure in every run; the random returns do not.
for every in 5 20; do
  group=".groups[] | select(.overrides[\"sources[1].every\"] == $every) | .figures"
  [ "$(jq "$group | .[\"sources[dock].arrivals\"].sd" summary.json)" = 0 ] || fail "dock arrivals vary"
  [ "$(jq "$group | .[\"sources[customers].arrivals\"].sd > 0" summary.json)" = true ] || fail "returns do not vary"
done
# Fewer returns a minute with a longer gap between them.
more=$(jq '.groups[] | select(.overrides["sources[1].every"] == 5) | .figures["sources[customers].arrivals"].mean' summary.json)
fewer=$(jq '.groups[] | select(.overrides["sources[1].every"] == 20) | .figures["sources[customers].arrivals"].mean' summary.json)
[ "$(jq -n "$more > $fewer")" = true ] || fail "arrivals every 5 s ($more) not above every 20 s ($fewer)"
"$kelo" --summarize --csv reports > summary.csv
[ "$(wc -l < summary.csv)" -gt 2 ] && head -n 1 summary.csv | grep -q '^layout,layout_sha256,kelo_version,' ||
  fail "CSV: $(head -n 2 summary.csv)"
echo "slurm sweep: 10 tasks, 2 groups of 5 runs, summarised"
