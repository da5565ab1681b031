#!/usr/bin/env python3
"""The background work under faults, against one Release build of Kestrin.

Usage: fault_run.py <kestrin binary> <web folder> <model stand-in> <clip generator> [cases...]

Each case starts a fresh instance in a temporary workspace beside a fresh
model-server stand-in and prints one line of JSON with its figures:

  huge       a 100 MB /api/embed answer during a scan of three clips: the
             process's peak resident memory, the catalogue's size, the job
  pause-hang, pause-trickle
             a scan whose /api/generate never answers, or answers a byte a
             second: how long a pause takes to be "paused"
  quit-hang, quit-trickle
             the same, with a quit: how long until the process has ended
  full-disk  a scan of twelve 1080p clips with the data folder on a 6 MB
             tmpfs (a user and mount namespace of its own): the job when it
             stops, the failed clips and left-over temporary files; then space
             is made and the scan resumed, to its end
  slow-bodies
             300 connections trickling the bodies of 20,000-byte POSTs, then
             100 fresh GET /api/state one after the other: their latency and
             how many were not answered 200

A wait that does not end is cut after CAP seconds (environment FAULT_CAP,
default 60) and reported as such.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CAP = float(os.environ.get("FAULT_CAP", "60"))
CASES = ["huge", "pause-hang", "pause-trickle", "quit-hang", "quit-trickle", "full-disk", "slow-bodies"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, limit, step=0.05):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


class StandIn:
    def __init__(self, program, work):
        self.port = free_port()
        self.log = os.path.join(work, "stand-in.jsonl")
        self.process = subprocess.Popen([program, "--port", str(self.port), "--log", self.log,
                                         "--pull-delay-ms", "0"], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "listening" not in line:
            raise SystemExit("the model stand-in did not start")

    def control(self, settings):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/control", data=json.dumps(settings).encode(),
                                         headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=10).read()

    def asked(self, path):
        try:
            with open(self.log) as log:
                return any(json.loads(line)["path"] == path for line in log if line.strip())
        except FileNotFoundError:
            return False

    def stop(self):
        self.process.kill()
        self.process.wait()


class Instance:
    """A Kestrin installation (binary, web folder, kestrin.json) started on a free port."""

    def __init__(self, binary, web, work, model_port, data_mount_mb=None):
        self.install = os.path.join(work, "install")
        self.workspace = os.path.join(work, "workspace")
        self.data = os.path.join(self.workspace, "data")
        os.makedirs(self.data)
        os.makedirs(self.install)
        # The video tools of the workspace: links to the system's FFmpeg.
        tools = os.path.join(self.workspace, "runtime", "ffmpeg", "bin")
        os.makedirs(tools)
        for tool in ("ffmpeg", "ffprobe"):
            os.symlink(shutil.which(tool), os.path.join(tools, tool))
        shutil.copy(binary, os.path.join(self.install, "kestrin"))
        shutil.copytree(web, os.path.join(self.install, "web"))
        with open(os.path.join(self.install, "kestrin.json"), "w") as config:
            json.dump({"workspace": self.workspace}, config)
        self.port = free_port()
        environment = dict(os.environ, XDG_RUNTIME_DIR=work, KESTRIN_PORT=str(self.port),
                           KESTRIN_MODEL_PORT=str(model_port))
        command = [os.path.join(self.install, "kestrin"), "--no-window"]
        if data_mount_mb:
            # The data folder on a small tmpfs of this process's own: a full
            # disk without touching the machine's.
            mount = f"mount -t tmpfs -o size={data_mount_mb}m kestrin-bench '{self.data}' && exec \"$@\""
            command = ["unshare", "-rm", "sh", "-c", mount, "sh"] + command
        self.process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        log = os.path.join(self.data_view(), "server.log")
        if not wait_for(lambda: os.path.exists(log) and "Kestrin: http" in open(log).read(), 30):
            raise SystemExit("Kestrin did not start")
        self.token = self.get("/api/state")["token"]

    def data_view(self):
        # The tmpfs is seen only in the process's mount namespace.
        return f"/proc/{self.process.pid}/root{self.data}"

    def call(self, method, path, body=None, timeout=30):
        headers = {"Host": f"127.0.0.1:{self.port}"}
        data = None
        if method == "POST":
            headers.update({"Content-Type": "application/json", "X-Kestrin-Token": getattr(self, "token", "")})
            data = json.dumps(body or {}).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, headers=headers,
                                         method=method)
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return json.loads(answer.read() or b"{}")

    def get(self, path):
        return self.call("GET", path)

    def post(self, path, body=None):
        return self.call("POST", path, body)

    def job(self):
        return self.get("/api/state")["job"]

    def peak_memory_mb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return round(int(line.split()[1]) / 1024)
        return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def make_clips(generator, folder, count, size="320x240"):
    os.makedirs(folder)
    for n in range(count):
        subprocess.run([generator, "video", os.path.join(folder, f"clip {n:02}.mp4"), "--duration", "2", "--size",
                        size, "--rate", "25"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


ENDED = ("paused", "review", "complete", "failed", "cancelled", "interrupted")


def wait_job(instance, states, limit):
    return wait_for(lambda: (lambda job: job if job.get("state") in states else None)(instance.job()), limit, 0.1)


def clips_failed(instance):
    return sum(1 for clip in instance.get("/api/clips?page_size=100").get("clips", []) if clip.get("status") == "error")


def case_huge(programs, work):
    binary, web, stand_in_program, generator = programs
    make_clips(generator, os.path.join(work, "clips"), 3)
    stand_in = StandIn(stand_in_program, work)
    stand_in.control({"fail": "huge-reply", "scope": ["/api/embed"], "huge_bytes": 100_000_000})
    instance = Instance(binary, web, work, stand_in.port)
    try:
        began = time.monotonic()
        instance.post("/api/scan", {"root": os.path.join(work, "clips"), "limit": 100})
        job = wait_job(instance, ENDED, CAP * 5)
        seconds = time.monotonic() - began
        size = sum(os.path.getsize(os.path.join(instance.data, name)) for name in os.listdir(instance.data)
                   if name.startswith("catalogue.sqlite3"))
        return {"peak_rss_mb": instance.peak_memory_mb(), "catalogue_mb": round(size / 1e6, 1),
                "seconds": round(seconds, 1), "state": job and job["state"], "done": job and job.get("done"),
                "errors": job and job.get("errors"), "message": job and job.get("message")}
    finally:
        instance.stop()
        stand_in.stop()


def case_stop(programs, work, how, answer):
    binary, web, stand_in_program, generator = programs
    make_clips(generator, os.path.join(work, "clips"), 3)
    stand_in = StandIn(stand_in_program, work)
    stand_in.control({"fail": answer, "scope": ["/api/generate"], "trickle_ms": 1000})
    instance = Instance(binary, web, work, stand_in.port)
    try:
        instance.post("/api/scan", {"root": os.path.join(work, "clips"), "limit": 100})
        if not wait_for(lambda: stand_in.asked("/api/generate"), 60):
            return {"error": "no description was asked for"}
        time.sleep(1)  # well inside the request
        began = time.monotonic()
        if how == "pause":
            instance.post("/api/pause")
            job = wait_job(instance, ("paused",), CAP)
            seconds = time.monotonic() - began
            result = {"seconds": round(seconds, 2) if job else None, "cut_at": None if job else CAP}
            if job:
                result["message"] = job.get("message")
            return result
        instance.post("/api/quit")
        try:
            instance.process.wait(CAP)
            return {"seconds": round(time.monotonic() - began, 2), "exit": instance.process.returncode}
        except subprocess.TimeoutExpired:
            return {"seconds": None, "cut_at": CAP}
    finally:
        instance.stop()
        stand_in.stop()


def case_full_disk(programs, work):
    binary, web, stand_in_program, generator = programs
    make_clips(generator, os.path.join(work, "clips"), 12, "1920x1080")
    stand_in = StandIn(stand_in_program, work)
    instance = Instance(binary, web, work, stand_in.port, data_mount_mb=6)
    try:
        data = instance.data_view()
        # Leaves about 1.5 MB: the first clips fit, the rest do not.
        free = shutil.disk_usage(data).free
        with open(os.path.join(data, "ballast"), "wb") as ballast:
            ballast.write(b"\0" * max(0, free - 1_500_000))
        instance.post("/api/scan", {"root": os.path.join(work, "clips"), "limit": 100})
        job = wait_job(instance, ENDED, CAP * 3)
        leftovers = [name for _, _, names in os.walk(data) for name in names if ".tmp" in name]
        first = {"state": job and job["state"], "done": job and job.get("done"), "errors": job and job.get("errors"),
                 "message": job and job.get("message"), "clips_failed": clips_failed(instance),
                 "temporary_files_left": len(leftovers)}
        result = {"full": first}
        if job and job["state"] == "paused":
            os.remove(os.path.join(data, "ballast"))
            instance.post("/api/resume")
            wait_for(lambda: instance.job().get("state") not in ("paused",), 10)
            job = wait_job(instance, ENDED, CAP * 3)
            result["after_space_returned"] = {"state": job and job["state"], "done": job and job.get("done"),
                                              "errors": job and job.get("errors"),
                                              "clips_failed": clips_failed(instance)}
        return result
    finally:
        instance.stop()
        stand_in.stop()


def case_slow_bodies(programs, work):
    binary, web, stand_in_program, _ = programs
    stand_in = StandIn(stand_in_program, work)
    instance = Instance(binary, web, work, stand_in.port)
    stop = threading.Event()
    try:
        sockets = []
        for _ in range(300):
            s = socket.create_connection(("127.0.0.1", instance.port))
            s.sendall((f"POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:{instance.port}\r\n"
                       f"Content-Type: application/json\r\nX-Kestrin-Token: {instance.token}\r\n"
                       "Content-Length: 20000\r\n\r\n").encode())
            sockets.append(s)

        def trickle():
            while not stop.is_set():
                for s in sockets:
                    try:
                        s.send(b" ")
                    except OSError:
                        pass
                stop.wait(0.5)

        sender = threading.Thread(target=trickle, daemon=True)
        sender.start()
        time.sleep(2)
        latencies, refused = [], 0
        for _ in range(100):
            began = time.monotonic()
            try:
                instance.call("GET", "/api/state", timeout=30)
            except Exception:  # a 503 or a broken exchange
                refused += 1
            latencies.append((time.monotonic() - began) * 1000)
        stop.set()
        latencies.sort()
        for s in sockets:
            s.close()
        return {"median_ms": round(latencies[49], 1), "p95_ms": round(latencies[94], 1),
                "max_ms": round(latencies[-1], 1), "not_200": refused}
    finally:
        stop.set()
        instance.stop()
        stand_in.stop()


def main():
    programs = tuple(os.path.abspath(p) for p in sys.argv[1:5])
    cases = sys.argv[5:] or CASES
    for case in cases:
        work = tempfile.mkdtemp(prefix="kestrin-fault-")
        try:
            if case == "huge":
                result = case_huge(programs, work)
            elif case.startswith(("pause-", "quit-")):
                how, answer = case.split("-")
                result = case_stop(programs, work, how, answer)
            elif case == "full-disk":
                result = case_full_disk(programs, work)
            elif case == "slow-bodies":
                result = case_slow_bodies(programs, work)
            else:
                raise SystemExit(f"unknown case {case}")
            print(json.dumps({"case": case, **result}), flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    main()
