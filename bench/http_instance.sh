# Shared by the HTTP benchmarks: lays out a Release binary as an installation
# and starts it on a free port. Source it; needs $work (a temporary folder).

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

install_binary() {  # build folder, installation folder
  mkdir -p "$2/web"
  cp "$1/src/app/kestrin" "$2/kestrin"
  cp "$(dirname "${BASH_SOURCE[0]}")/../web/"* "$2/web/"
}

starts_logged() {  # workspace
  local count
  count=$(grep -c "Kestrin: http" "$1/data/server.log" 2>/dev/null || true)
  echo "${count:-0}"
}

port=0
pid=0
start_instance() {  # installation folder, workspace; sets port and pid once it serves
  local install=$1 workspace=$2 started
  # A workspace used before holds earlier starts in its log.
  started=$(starts_logged "$workspace")
  port=$(free_port)
  printf '{"workspace": "%s"}' "$workspace" > "$install/kestrin.json"
  XDG_RUNTIME_DIR="$work" KESTRIN_PORT=$port KESTRIN_MODEL_PORT=$(free_port) "$install/kestrin" --no-window &
  pid=$!
  for _ in $(seq 100); do
    (($(starts_logged "$workspace") > started)) && return
    sleep 0.1
  done
  echo "Kestrin did not start in $workspace" >&2
  exit 1
}
stop_instance() { kill "$pid"; wait "$pid" 2>/dev/null || true; }
