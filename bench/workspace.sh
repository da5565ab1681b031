# Sourced by the scripts that need a workspace of analysed clips
# (`fill_catalogue --search`). Sets `workspace`, a folder holding data/ with
# the catalogue, filled with `rows` clips in a temporary folder that goes at
# exit. With BENCH_WORKSPACE naming a folder, the workspace there is used
# instead and kept: filled first when it holds no catalogue yet, as it is,
# whatever its rows, when it does. A million clips take about 17 GB and a
# quarter of an hour to fill, so the runs at that size share one fill.
# Needs `build` and `rows`.
if [[ -n "${BENCH_WORKSPACE:-}" ]]; then
  mkdir -p "$BENCH_WORKSPACE"
  workspace=$(cd "$BENCH_WORKSPACE" && pwd)
  scratch=$(mktemp -d)
else
  scratch=$(mktemp -d)
  workspace="$scratch/workspace"
fi
trap 'rm -rf "$scratch"' EXIT
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
if [[ -f "$workspace/data/catalogue.sqlite3" ]]; then
  echo "reusing $workspace: $(du -sh "$workspace/data" | cut -f1)"
else
  mkdir -p "$workspace/data"
  started=$(date +%s)
  "$build/bench/fill_catalogue" "$workspace/data" "$rows" --search
  echo "filled $rows clips in $(( $(date +%s) - started )) s: $(du -sh "$workspace/data" | cut -f1)"
fi
