#!/usr/bin/env python3
"""make_ua_reply_seeds.py -- records the seed inputs of fuzz_opcua_replies in
fuzz/corpus/fuzz_opcua_replies/ from real exchanges: the fuzz target's client
calls (tolvimark-ua-reply-driver) against the simulator's OPC UA server
(tolvimark-sim --opcua), through a relay here that keeps every message the
server sends. Each seed holds the replies of one exchange, one for each message
of the client's that the server answered, in the input format of
ua_replies.cpp:

  ok-          every call succeeds (the values, statuses and limits of each
               server set-up below)
  refused-     the server turns the client down (a user and no way to send
               its password encrypted to a server it trusts)
  cut-         an exchange that succeeded, its replies cut short

Usage: fuzz/make_ua_reply_seeds.py [BUILD_DIR]   (default: build)
Run it again after changing the target's calls or the input format."""
import os
import select
import socket
import struct
import subprocess
import sys
import threading
import time

KEEP_IDS, SILENT_AT_END, WITH_USER = 0x01, 0x02, 0x04

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus", "fuzz_opcua_replies")

# The nodes the target reads (ua_replies.cpp), with values of several types.
VARIABLES = [
    '"Oven"."Temp"=Float:21.5',
    '"Oven"."Levels"=Int16:10,20,30,40',
    '"Oven"."Name"=String:Batch 7',
    '"Oven"."Stamp"=DateTime:2026-12-18T10:20:30.125Z',
]
# In the simulator's own namespace, right after the SIMATIC one.
NUMERIC = "ns=%d;i=1001=UInt64:18446744073709551615"
STATUSES = ['"Oven"."Broken"=BadNotReadable']


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Relay:
    """Relays each connection to the server and keeps, per connection, what
    each side sent in the order it came."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.stopped = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        self.listener.settimeout(0.1)
        while not self.stopped:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            server = socket.create_connection(("127.0.0.1", self.server_port))
            events = []
            self.connections.append(events)
            self.relay(client, server, events)

    @staticmethod
    def relay(client, server, events):
        peers = {client: server, server: client}
        while peers:
            ready, _, _ = select.select(list(peers), [], [], 5)
            if not ready:
                break
            for sock in ready:
                data = sock.recv(65536)
                if not data:
                    other = peers.pop(sock)
                    peers.pop(other, None)
                    other.close()
                    sock.close()
                    break
                events.append(("client" if sock is client else "server", data))
                peers[sock].sendall(data)

    def stop(self):
        self.stopped = True
        self.thread.join()
        self.listener.close()


def messages(stream):
    out = []
    while len(stream) >= 8:
        size = struct.unpack_from("<I", stream, 4)[0]
        if size < 8 or len(stream) < size:
            break
        out.append(stream[:size])
        stream = stream[size:]
    return out


def replies_of(events):
    """The server's replies, one for each message of the client's that it
    answered: every server message that came after that client message and
    before the next."""
    replies = []
    client, server = b"", b""
    asked = 0
    for side, data in events:
        if side == "client":
            client += data
            found = messages(client)
            client = client[sum(len(m) for m in found):]
            asked += sum(1 for m in found if m[:3] != b"CLO")
        else:
            server += data
            found = messages(server)
            server = server[sum(len(m) for m in found):]
            for m in found:
                while len(replies) < asked:
                    replies.append(b"")
                replies[asked - 1] += m
    return replies


def seed(flags, replies):
    out = bytes([flags])
    for reply in replies:
        out += struct.pack(">H", len(reply)) + reply
    return out


def record(build, sim_args, user=False):
    port = free_port()
    simatic = int(sim_args[sim_args.index("--ua-namespace-index") + 1]) if "--ua-namespace-index" in sim_args else 4
    sim = subprocess.Popen(
        [os.path.join(build, "bin", "tolvimark-sim"), "--opcua", "--address", "127.0.0.1", "--port", str(port)]
        + [a for v in VARIABLES + [NUMERIC % (simatic + 1)] for a in ("--ua-var", v)]
        + [a for v in STATUSES for a in ("--ua-status", v)] + sim_args,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        relay = Relay(port)
        driver = [os.path.join(build, "bin", "tolvimark-ua-reply-driver"), "opc.tcp://127.0.0.1:%d" % relay.port]
        if user:
            driver.append("--user")
        done = subprocess.run(driver, capture_output=True, text=True, timeout=60)
        time.sleep(0.2)
        relay.stop()
        replies = []
        for events in relay.connections:
            replies += replies_of(events)
        return int(done.stdout.strip() or 0), replies
    finally:
        sim.terminate()
        output = sim.communicate()[0]
        if sim.returncode not in (0, -15):
            print(output, file=sys.stderr)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    os.makedirs(CORPUS, exist_ok=True)
    seeds = {}
    # Security None alone keeps the endpoints, and so the seeds, short; one
    # server offers every policy, with its certificate in each endpoint.
    none = ["--ua-security", "None"]
    plans = [
        ("ok-anonymous-read", none, False, 4),
        ("ok-every-policy-offered", [], False, 4),
        ("ok-max-nodes-per-read-2", none + ["--ua-max-nodes-per-read", "2"], False, 4),
        ("ok-uncertain-server-suspended",
         none + ["--ua-server-state", "Suspended", "--ua-status", '"Oven"."Temp"=UncertainLastUsableValue',
                 "--ua-namespace-index", "3"], False, 4),
        ("refused-user-password-unprotected", ["--ua-user", "operator:secret"], True, 0),
    ]
    for name, args, user, want in plans:
        steps, replies = record(build, args, user)
        if steps != want:
            sys.exit("%s: %d calls succeeded, not %d" % (name, steps, want))
        seeds[name] = seed(WITH_USER if user else 0, replies)
        if name == "ok-anonymous-read":
            # The same exchange cut short: the peer closes once the session
            # stands (ACK, OPN, FindServers, GetEndpoints, CreateSession,
            # ActivateSession), or stays silent from then on.
            seeds["cut-closed-after-session"] = seed(0, replies[:6])
            seeds["cut-silent-after-session"] = seed(SILENT_AT_END, replies[:6])
            seeds["ok-anonymous-read-ids-kept"] = seed(KEEP_IDS, replies)
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
