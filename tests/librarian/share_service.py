#!/usr/bin/env python3
"""A stand-in for the preset-sharing service, for tests.

Listens on the loopback address on a free port, prints the port on its first
line, and records every request as one JSON line in the log file given as the
first argument. Uploads whose file name contains "fail" are answered with
status 500, those containing "slow" after a delay of 5 s; every other upload
gets "uploadSucceed". The mail request is answered with "ok".
"""
import json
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
            time.sleep(5)
        self.reply(200, "uploadSucceed")

    def do_GET(self):
        split = urlsplit(self.path)
        record({"method": "GET", "path": split.path, "query": split.query,
                "params": parse_qsl(split.query, keep_blank_values=True)})
        self.reply(200, "ok")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
