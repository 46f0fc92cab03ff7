#!/usr/bin/env python3
"""A stand-in for the preset-sharing service, for tests.

Listens on the loopback address on a free port, and records every request as
one JSON line in the log file given as the first argument. Once it listens, it
writes its port into that path with ".port" added (whole, by a rename: a
reader never sees half of it). Uploads whose file name contains "fail" are
answered with status 500; those containing "slow" get an answer that keeps
coming, a kilobyte a second for ten minutes (fast enough that no stall
time-out of the client ends it), until the client hangs up; every other upload
gets "uploadSucceed". The mail request is answered with "ok".
"""
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qsl

log_path = sys.argv[1]


def record(entry):
    with open(log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")


def parse_multipart(content_type, body):
    boundary = None
    for part in content_type.split(";"):
        part = part.strip()
        if part.startswith("boundary="):
            boundary = part[len("boundary="):].strip('"')
    if boundary is None:
        return []
    parts = []
    for chunk in body.split(b"--" + boundary.encode())[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        headers = {}
        for line in head.decode("latin-1").split("\r\n"):
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        parts.append({"headers": headers, "size": len(data), "data": data.hex()})
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, status, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        content_type = self.headers.get("Content-Type", "")
        parts = parse_multipart(content_type, body)
        record({"method": "POST", "path": urlsplit(self.path).path,
                "contentType": content_type, "parts": parts})
        disposition = parts[0]["headers"].get("content-disposition", "") if parts else ""
        if "fail" in disposition:
            self.reply(500, "error")
            return
        if "slow" in disposition:
            self.trickle()
            return
        self.reply(200, "uploadSucceed")

    def trickle(self, seconds=600, chunk=1000):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len("uploadSucceed") + seconds * chunk))
        self.end_headers()
        try:
            self.wfile.write(b"uploadSucceed")
            for _ in range(seconds):
                self.wfile.write(b" " * chunk)
                self.wfile.flush()
                time.sleep(1)
        except OSError:
            pass

    def do_GET(self):
        split = urlsplit(self.path)
        record({"method": "GET", "path": split.path, "query": split.query,
                "params": parse_qsl(split.query, keep_blank_values=True)})
        self.reply(200, "ok")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(log_path + ".port.tmp", "w", encoding="utf-8") as port_file:
    port_file.write(str(server.server_address[1]))
os.replace(log_path + ".port.tmp", log_path + ".port")
server.serve_forever()
