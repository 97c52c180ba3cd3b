#!/usr/bin/python3
"""notify_server.py -- a stand-in push-notification service for the
notification tests.

Listens on an ephemeral port of a loopback address, prints the port on
stdout, and writes the raw bytes of each request it receives to
DIR/request-N (N from 1), before it answers. Reads the request itself, so
that the test sees header lines byte for byte, blanks included.

  --dir DIR        where the requests go (required)
  --mode MODE      answer (200), refuse (401), fail (500), redirect (302 to
                   /api/elsewhere), last2xx (299), first3xx (300), stall
                   (read the request, never answer), cut (a 200 whose body
                   the server cuts short by closing) or stallbody (a 200
                   whose body never comes)
  --cert F --key F speak TLS with this certificate
  --host H         the address to listen on (default 127.0.0.1)

Every answer's body echoes the request's header lines: a client that printed
the answer would print the token. The server ends when its stdin is closed
(the test has ended, however it ended) or after five minutes.
"""
import argparse
import os
import socket
import ssl
import sys
import threading

ANSWERS = {
    "answer": (b"200 OK", b""),
    "refuse": (b"401 Unauthorized", b""),
    "fail": (b"500 Internal Server Error", b""),
    "redirect": (b"302 Found", b"Location: /api/elsewhere\r\n"),
    # The two edges of the success range.
    "last2xx": (b"299 Last Of The Range", b""),
    "first3xx": (b"300 Multiple Choices", b""),
}
# A 200 that promises 100 bytes of body: what comes of them before the end.
BROKEN = {
    "cut": b"cut short",
    "stallbody": b"",
}


def read_request(conn):
    """The raw request: head, blank line and body (Content-Length or chunked);
    None for a connection closed before the end of the head."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = None
    chunked = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        elif name.strip().lower() == b"transfer-encoding" and b"chunked" in value.lower():
            chunked = True
    if length is not None:
        while len(body) < length:
            chunk = conn.recv(65536)
            if not chunk:
                break
            body += chunk
    elif chunked:
        while not body.endswith(b"0\r\n\r\n"):
            chunk = conn.recv(65536)
            if not chunk:
                break
            body += chunk
    return head + b"\r\n\r\n" + body


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    def record(self, raw):
        with self.lock:
            self.count += 1
            n = self.count
        path = os.path.join(self.directory, "request-%d" % n)
        with open(path + ".part", "wb") as f:
            f.write(raw)
        os.rename(path + ".part", path)


def serve(conn, args, recorder, tls):
    try:
        if tls:
            conn = tls.wrap_socket(conn, server_side=True)
        raw = read_request(conn)
        if raw is None:
            return
        recorder.record(raw)
        if args.mode == "stall":
            while conn.recv(65536):
                pass
            return
        if args.mode in BROKEN:
            # The status is a success, the transfer is not.
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                         b"Content-Length: 100\r\n\r\n" + BROKEN[args.mode])
            if args.mode == "stallbody":
                while conn.recv(65536):
                    pass
            return
        status, extra = ANSWERS[args.mode]
        head = raw.partition(b"\r\n\r\n")[0]
        body = head + b"\r\n"
        conn.sendall(b"HTTP/1.1 " + status + b"\r\n" + extra +
                     b"Content-Type: text/plain\r\nContent-Length: " +
                     str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
    except (OSError, ssl.SSLError):
        pass  # a client that gave up, or refused the certificate
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mode", default="answer", choices=sorted(ANSWERS) + ["stall"] + sorted(BROKEN))
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()

    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.bind((args.host, 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    def end_with_stdin():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=end_with_stdin, daemon=True).start()
    deadline = threading.Timer(300, lambda: os._exit(0))
    deadline.daemon = True
    deadline.start()

    recorder = Recorder(args.dir)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args, recorder, tls), daemon=True).start()


if __name__ == "__main__":
    main()
