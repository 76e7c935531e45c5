#!/usr/bin/env python3
"""The application server's endpoint under hostile or heavy clients, on loopback only.

   bench/rpc_limits.py SERVER [PEER_SERVER] [--repeats N] [--mib N]

SERVER and PEER_SERVER are consumer-import-server programs (say, this build and the build of an
earlier commit); each scenario runs on a fresh server process, alternating between the programs,
and the medians are printed with the ratio PEER / SERVER where both ran.

  over-limit   one request of 800 MiB against --max-request-mb 1: the answer, the server's peak
               resident memory and what it keeps afterwards
  stalled      8 connections trickling headers without a token; 8 with the token announcing
               1 GiB and stalling; 8 idle keep-alive connections after a call: the latency of a
               good call meanwhile (10 s at most), and the server's address space
  one-large    one setConsumidor call with a consumer packet of --mib MiB (refused after decoding:
               unknown layout): the server's peak resident memory above its idle peak, against
               the request's size; the same table in the binary form as well
"""
import argparse
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = "b" * 64
MIB = 1024 * 1024


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Server:
    def __init__(self, program, workdir, extra):
        self.db = os.path.join(workdir, f"db{time.monotonic_ns()}.sqlite")
        token = os.path.join(workdir, "token")
        with open(token, "w") as f:
            f.write(TOKEN + "\n")
        os.chmod(token, 0o600)
        self.proc = subprocess.Popen(
            [program, "--db", self.db, "--listen", "127.0.0.1:0", "--token-file", token] + extra,
            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        deadline = time.monotonic() + 30
        self.port = None
        while time.monotonic() < deadline:
            line = self.proc.stderr.readline()
            if not line:
                break
            m = re.search(r"127\.0\.0\.1:(\d+)", line)
            if m and "servindo" in line:
                self.port = int(m.group(1))
                break
        if self.port is None:
            self.proc.kill()
            raise RuntimeError(f"{program} did not start")
        # The log of every call goes to stderr: keep reading it so the server never blocks on it.
        threading.Thread(target=lambda: [None for _ in self.proc.stderr], daemon=True).start()

    def kib(self, key):
        return status_kib(self.proc.pid, key)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for suffix in ("", "-wal", "-shm"):
            try:
                os.remove(self.db + suffix)
            except FileNotFoundError:
                pass


def connect(port, timeout=10.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def head(length, token=True, extra="", content_type="application/json"):
    h = f"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: {content_type}\r\n"
    if token:
        h += f"Authorization: Bearer {TOKEN}\r\n"
    return (h + extra + f"Content-Length: {length}\r\n\r\n").encode()


def read_reply(s):
    """The status and body of one answer (with a Content-Length), read whole."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    m = re.match(rb"HTTP/1\.[01] (\d{3})", data)
    status = int(m.group(1)) if m else 0
    headers, _, body = data.partition(b"\r\n\r\n")
    n = re.search(rb"(?i)content-length: *(\d+)", headers)
    while n and len(body) < int(n.group(1)):
        chunk = s.recv(65536)
        if not chunk:
            break
        body += chunk
    return status, body


def read_status(s):
    return read_reply(s)[0]


def good_call(port, timeout=10.0):
    """Seconds a small call takes, or None when no answer came within the timeout."""
    body = b'{"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["0001"]}'
    start = time.monotonic()
    try:
        s = connect(port, timeout)
        s.sendall(head(len(body)) + body)
        status = read_status(s)
        s.close()
    except OSError:
        return None
    return time.monotonic() - start if status == 200 else None


def over_limit(program, workdir):
    srv = Server(program, workdir, ["--max-request-mb", "1"])
    try:
        base = srv.kib("VmHWM")
        total = 800 * MIB
        s = connect(srv.port, 60)
        s.sendall(head(total))
        block = b" " * MIB
        sent = 0
        try:
            while sent < total:
                s.sendall(block)
                sent += len(block)
        except OSError:
            pass
        try:
            status = read_status(s)
        except OSError:
            status = 0
        s.close()
        peak = srv.kib("VmHWM") - base
        time.sleep(1.0)
        after = srv.kib("VmRSS")
        return {"answer": status, "sent MiB": sent // MIB, "peak MiB": peak / 1024,
                "kept MiB": after / 1024}
    finally:
        srv.stop()


def stalled(program, workdir):
    def worst(times):
        return None if any(t is None for t in times) else max(times)

    out = {}
    for phase in ("trickling", "stalled", "idle keep-alive"):
        # A fresh server for each: a server that is stuck in one phase would spoil the other.
        srv = Server(program, workdir, ["--threads", "8"])
        holders = []
        stop = threading.Event()
        try:
            def trickle(s):
                # One byte of a header line a second, never finishing it.
                while not stop.is_set():
                    try:
                        s.send(b"X")
                    except OSError:
                        return
                    stop.wait(1.0)

            for _ in range(8):
                s = connect(srv.port)
                if phase == "trickling":
                    s.send(b"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
                    threading.Thread(target=trickle, args=(s,), daemon=True).start()
                elif phase == "idle keep-alive":
                    # One call, then the connection kept open for the next, as NetConnection does.
                    body = b'{"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["0001"]}'
                    s.sendall(head(len(body)) + body)
                    read_reply(s)
                else:
                    s.send(head(1 << 30) +
                           b'{"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["')
                holders.append(s)
            time.sleep(0.5)
            out[f"call while {phase} s"] = worst([good_call(srv.port) for _ in range(3)])
            if phase == "stalled":
                out["address space MiB"] = srv.kib("VmSize") / 1024
        finally:
            stop.set()
            for s in holders:
                s.close()
            srv.stop()
    return out


def consumer_packet(mib):
    """A setConsumidor call whose table has the shape of the screen's: 59 fields, mostly texts,
    four numbers and a date; empty cells as null, as NetConnection writes them."""
    numbers = {21, 22, 25, 28}
    dates = {33}
    fields = []
    for i in range(59):
        kind = "float" if i in numbers else "datetime" if i in dates else "text"
        size = "" if kind != "text" else ',"size":50'
        fields.append(f'{{"name":"F{i:02d}","type":"{kind}"{size}}}')
    rows = []
    size = 0
    n = 0
    while size < mib * MIB:
        cells = []
        for i in range(59):
            if i in numbers:
                cells.append("150.0" if i % 2 else "null")
            elif i in dates:
                cells.append('"1990-05-17T00:00:00"')
            elif i < 3:
                cells.append(f'"{n:08d}"' if i < 2 else '"Maria da Silva Pereira"')
            elif i % 3 == 0:
                cells.append('"Rua das Flores 123"')
            elif i % 3 == 1:
                cells.append('"S"')
            else:
                cells.append("null")
        row = "[" + ",".join(cells) + "]"
        rows.append(row)
        size += len(row) + 1
        n += 1
    packet = '{"fields":[' + ",".join(fields) + '],"rows":[' + ",".join(rows) + "]}"
    args = [packet, '"999"', '"f.txt"', '"C1"'] + ['"t"'] * 9 + ['"0001"', '"N"', '"1"', '"N"',
                                                                   "false", '"ana"']
    body = '{"jsonrpc":"2.0","id":1,"method":"setConsumidor","params":[' + ",".join(args) + "]}"
    return body.encode(), n


def binary_call(body):
    """The same call in the binary form, written by the seeds' encoder of the fuzz targets."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz"))
    from make_binary_seeds import call
    return call(json.loads(body))


def one_large(program, workdir, mib):
    body, rows = consumer_packet(mib)
    binary = binary_call(body)
    out = {"rows": rows, "request MiB": len(body) / MIB, "binary request MiB": len(binary) / MIB}
    # With a Content-Length (curl --data-binary) and chunked, as NetConnection sends a table; and
    # the binary form, chunked.
    for how in ("length", "chunked", "binary"):
        srv = Server(program, workdir, [])
        try:
            if good_call(srv.port) is None:
                raise RuntimeError("the server does not answer")
            base = srv.kib("VmHWM")
            s = connect(srv.port, 300)
            if how == "length":
                s.sendall(head(len(body)) + body)
            else:
                form = "application/x-ci-rpc" if how == "binary" else "application/json"
                h = head(0, content_type=form).replace(b"Content-Length: 0",
                                                       b"Transfer-Encoding: chunked")
                s.sendall(h)
                view = memoryview(binary if how == "binary" else body)
                for at in range(0, len(body), 64 * 1024):
                    piece = view[at:at + 64 * 1024]
                    s.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
                s.sendall(b"0\r\n\r\n")
            status, answer = read_reply(s)
            s.close()
            if status != 200 or b"Layout 999" not in answer:
                raise RuntimeError(f"unexpected answer {status} {answer[:200]!r}")
            peak = srv.kib("VmHWM") - base
            out[f"{how}: peak above idle MiB"] = peak / 1024
            out[f"{how}: peak / request"] = peak * 1024 / len(binary if how == "binary" else body)
        finally:
            srv.stop()
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("server")
    p.add_argument("peer", nargs="?")
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--mib", type=int, default=200)
    p.add_argument("--only", choices=["over-limit", "stalled", "one-large"])
    a = p.parse_args()
    programs = [("server", a.server)] + ([("peer", a.peer)] if a.peer else [])
    scenarios = [("over-limit", over_limit), ("stalled", stalled),
                 ("one-large", lambda prog, wd: one_large(prog, wd, a.mib))]
    with tempfile.TemporaryDirectory() as workdir:
        for name, run in scenarios:
            if a.only and name != a.only:
                continue
            results = {label: [] for label, _ in programs}
            for _ in range(a.repeats):
                for label, prog in programs:
                    results[label].append(run(prog, workdir))
            print(f"== {name} (median of {a.repeats})")
            medians = {}
            for label, prog in programs:
                keys = results[label][0].keys()
                med = {}
                for k in keys:
                    values = [r[k] for r in results[label]]
                    if any(v is None for v in values):
                        med[k] = None
                    else:
                        med[k] = statistics.median(values)
                medians[label] = med
                shown = ", ".join(f"{k} {'no answer' if v is None else round(v, 3)}"
                                  for k, v in med.items())
                print(f"  {label:6} {shown}   ({prog})")
            if len(programs) == 2:
                ratios = []
                for k, v in medians["server"].items():
                    w = medians["peer"][k]
                    if isinstance(v, (int, float)) and isinstance(w, (int, float)) and v:
                        ratios.append(f"{k} {w / v:.2f}")
                print("  peer / server: " + ", ".join(ratios))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
