#!/bin/sh
# tools/sweep --slurm against a real single-node Slurm, started here: munged,
# slurmctld and slurmd on localhost with their state in a temporary folder.
# The same sweep file swept locally and as a job array must give the same table.
# Exits 77 (skipped) where the daemons cannot run: not root, or no Slurm.
# KEEP_SLURM_TMP=1 keeps the daemons' folder (logs, results) for a look.
#   sweep_slurm_test.sh SDK SWEEP ROBOSIM
set -eu
sdk=$1 sweep=$2 robosim=$3
skip() { echo "sweep slurm test: skipped: $*"; exit 77; }
fail() { echo "sweep slurm test: $*" >&2; for f in "$tmp"/log/*; do echo "== $f"; tail -20 "$f"; done >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "the daemons need root"
for c in munged slurmctld slurmd sbatch sinfo; do
    command -v "$c" >/dev/null 2>&1 || [ -x "/usr/sbin/$c" ] || skip "no $c (Debian's slurm-wlm and munge)"
done
[ -r /etc/munge/munge.key ] || skip "no munge key (/etc/munge/munge.key)"
PATH=$PATH:/usr/sbin

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sweep-slurm-XXXXXX")
chmod 755 "$tmp"
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    for p in $pids; do wait "$p" 2>/dev/null || true; done
    [ -n "${KEEP_SLURM_TMP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/log" "$tmp/state" "$tmp/spool" "$tmp/munge"
chmod 700 "$tmp/munge"

# Ports of our own, so that no other Slurm on the machine is disturbed.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ctl_port=$(free_port) node_port=$(free_port)
# More processors than the machine may have: the controller starts pending
# array tasks about once a second, as many as are free, and a cell is short.
cpus=16
cat >"$tmp/slurm.conf" <<CONF
ClusterName=sweeptest
SlurmctldHost=localhost
SlurmctldPort=$ctl_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$tmp/munge/socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
# Array tasks start as soon as a processor is free, not in 3 s batches.
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
# sbatch --wait polls every 2 s while finished jobs may be purged within
# 4 s; with the default (300 s) its polls back off to 32 s apart.
MinJobAge=4
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=localhost CPUs=$cpus State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$tmp/slurm.conf

munged --foreground --force --socket="$tmp/munge/socket" --pid-file="$tmp/munge/pid" \
    --log-file="$tmp/log/munged.log" --seed-file="$tmp/munge/seed" >/dev/null 2>&1 &
pids="$pids $!"
slurmctld -D -i -f "$SLURM_CONF" >"$tmp/log/slurmctld.out" 2>&1 &
pids="$pids $!"
slurmd -D -f "$SLURM_CONF" -N localhost >"$tmp/log/slurmd.out" 2>&1 &
pids="$pids $!"

# The node comes up idle within a bounded wait.
i=0
until sinfo -h -n localhost -o %t 2>/dev/null | grep -q '^idle'; do
    i=$((i + 1))
    [ $i -le 150 ] || fail "the node did not come up idle"
    sleep 0.2
done

export ROBOSIM="$robosim"
"$sdk/tools/sweep" "$sweep" --out "$tmp/local" --jobs 4 >"$tmp/local.log" 2>&1 || [ $? -eq 1 ] ||
    { cat "$tmp/local.log"; fail "the local sweep did not run"; }
"$sdk/tools/sweep" "$sweep" --out "$tmp/slurm" --slurm >"$tmp/slurm.log" 2>&1 || [ $? -eq 1 ] ||
    { cat "$tmp/slurm.log"; cat "$tmp/slurm/slurm/sbatch.out" 2>/dev/null; fail "the Slurm sweep did not run"; }
grep -q "Submitted batch job" "$tmp/slurm/slurm/sbatch.out" || fail "sbatch took no job array"
n=$(ls "$tmp/slurm/slurm" | grep -c '^task-[0-9]*\.out$')
rows=$(($(wc -l <"$tmp/slurm/results.csv") - 1))
[ "$rows" -ge 50 ] && [ "$n" -eq "$rows" ] || fail "$rows cells, $n array tasks"
cmp "$tmp/local/results.csv" "$tmp/slurm/results.csv" || { diff "$tmp/local/results.csv" "$tmp/slurm/results.csv"; fail "the tables differ"; }
grep -q ',failed,' "$tmp/slurm/results.csv" && grep -q ',passed,' "$tmp/slurm/results.csv" ||
    fail "the sweep should have both passing and failing cells"
echo "sweep slurm test: $rows cells in $n array tasks, the same table as the local sweep"
