#!/bin/bash
# A parameter sweep of Kelo as a Slurm job array: task N of the array runs line N of the
# parameters file (after its header) with kelo --run, and writes its report into a directory.
# Summarise the directory when every task has ended:
#
#   sbatch --array=1-N sweep.sbatch LAYOUT PARAMETERS REPORTS SECONDS [KELO-OPTION...]
#   kelo --summarize REPORTS
#
# PARAMETERS is a CSV file: a header, then one line per run. The column "seed" gives --seed;
# every other column is a key path of the layout, given to --set with the line's value:
#
#   seed,sources[1].every
#   1,5
#   2,5
#
# Values hold no comma (a JSON value with one, such as an object, goes into the layout file
# itself). The report of task N is REPORTS/run-N.json; resubmitting a task replaces it.
# KELO-OPTIONs (--warmup 60, --all-on, ...) go to every run. KELO names the program when it
# is not the kelo on PATH. One run is one process on one core.
#
#SBATCH --job-name=kelo-sweep
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=kelo-sweep-%A_%a.out
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: sbatch --array=1-N $0 LAYOUT PARAMETERS REPORTS SECONDS [KELO-OPTION...]" >&2
  exit 2
fi
layout=$1 parameters=$2 reports=$3 seconds=$4
shift 4
task=${SLURM_ARRAY_TASK_ID:?this script is a job array: sbatch --array=1-N ...}
kelo=${KELO:-kelo}

read_line() {  # line $1 of the parameters file, without a CR of a file saved on Windows
  local line
  line=$(sed -n "${1}p" "$parameters")
  printf '%s' "${line%$'\r'}"
}
IFS=, read -r -a header <<< "$(read_line 1)"
line=$(read_line $((task + 1)))
if [ -z "$line" ]; then
  echo "kelo-sweep: $parameters has no line for task $task" >&2
  exit 1
fi
IFS=, read -r -a cells <<< "$line"
if [ ${#cells[@]} -ne ${#header[@]} ]; then
  echo "kelo-sweep: line $((task + 1)) of $parameters has ${#cells[@]} values for ${#header[@]} columns" >&2
  exit 1
fi

arguments=()
for i in "${!header[@]}"; do
  if [ "${header[$i]}" = seed ]; then
    arguments+=(--seed "${cells[$i]}")
  else
    arguments+=(--set "${header[$i]}=${cells[$i]}")
  fi
done
mkdir -p "$reports"
exec "$kelo" --run "$seconds" "$@" "${arguments[@]}" --report "$reports/run-$task.json" "$layout"
