#!/usr/bin/env python3
# A dropped download for the end-to-end runs: an HTTP relay on 127.0.0.1 in front of a server (nginx) that passes
# each request on and its reply back, except that the first reply is cut after a number of body bytes (the header
# always passes whole) and its connection closed. Each request is logged as one line: its number, its request
# line, its Range header ("-" when none), and "cut" for the reply that was cut. It runs until it is killed.
# Usage: cutting_proxy.py <listen port> <target port> <body bytes before the cut> <log file>
import socket
import sys
import threading

listen_port, target_port, cut_after, log_path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lock = threading.Lock()
served = 0


def log(line):
    with lock, open(log_path, "a") as f:
        f.write(line + "\n")


def relay(client, number):
    try:
        forward(client, number)
    except OSError as e:  # the downloader went away first: nothing to pass on
        log("%d ended: %s" % (number, e))
    finally:
        client.close()


def forward(client, number):
    request = b""
    while b"\r\n\r\n" not in request:
        got = client.recv(4096)
        if not got:
            return
        request += got
    lines = request.split(b"\r\n")
    ranges = [l.split(b":", 1)[1].strip() for l in lines if l.lower().startswith(b"range:")]
    cut = number == 0
    log("%d %s | %s%s" % (number, lines[0].decode("latin-1"), ranges[0].decode("latin-1") if ranges else "-",
                          " | cut" if cut else ""))
    server = socket.create_connection(("127.0.0.1", target_port))
    server.sendall(request)
    head, body_sent = b"", 0
    while True:
        got = server.recv(4096)
        if not got:
            break
        if b"\r\n\r\n" not in head:
            head += got
            if b"\r\n\r\n" not in head:
                continue
            end = head.index(b"\r\n\r\n") + 4
            client.sendall(head[:end])
            got = head[end:]
        if cut and body_sent + len(got) > cut_after:
            got = got[:cut_after - body_sent]
        client.sendall(got)
        body_sent += len(got)
        if cut and body_sent >= cut_after:
            break
    server.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", listen_port))
listener.listen(8)
log("listening")
while True:
    client, _ = listener.accept()
    threading.Thread(target=relay, args=(client, served), daemon=True).start()
    served += 1
