"""vistel-track's web server under the rules it keeps: loopback only by default, a token
refused and accepted, requests from other sites refused, bad values refused with nothing
changed, a stalled client, 50 clients coming and going, and a flood of messages, oversized
and malformed ones among them, with the tracking exactly as without the page.

Runs over a generated video of three discs (conftest.py); the tracking is compared with a
run without --web over the same frames."""
import json
import os
import socket
import struct
import threading

import pytest

from conftest import (DEADLINE, frames_of, live_run, records, texts_until, wait_for,
                      without_times)
from wsclient import BINARY, CLOSE, TEXT, HandshakeRefused, WebSocket, http_get

PAGE_PATHS = ["/", "/page.js", "/page.css", "/example", "/ignore.png"]


@pytest.fixture(scope="module")
def reference(clip, folder):
    """The JSON lines of a run without the page: the clip three times over, frame by frame."""
    import subprocess
    from conftest import TRACK
    path = os.path.join(folder, "reference.jsonl")
    subprocess.run([TRACK, "--source", clip.path, "--loop", "--frames", "2000", "--jsonl", path],
                   check=True, stdin=subprocess.DEVNULL)
    return records(path)


def same_tracking(path, reference):
    """Every frame written (up to the reference's last) is the reference's frame, times
    aside; the number compared."""
    got = records(path)
    compared = 0
    for n, record in got.items():
        if n in reference:
            assert without_times(record) == without_times(reference[n]), "frame %d differs" % n
            compared += 1
    assert compared > 0, "no frame was written"
    return compared


def listening_addresses(port):
    """The local addresses with a socket listening on port (from /proc/net/tcp and tcp6)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table):
            continue
        with open(table) as f:
            next(f)
            for line in f:
                local, state = line.split()[1], line.split()[3]
                address, p = local.split(":")
                if int(p, 16) == port and state == "0A":  # LISTEN
                    found.append(address)
    return found


def test_listens_on_loopback_only_and_refuses_other_sites(runs, clip, folder):
    run = runs(["--source", clip.path, "--loop", "--realtime", "--web", "0", "--jsonl",
                os.path.join(folder, "loopback.jsonl")], "loopback").wait_for_page()
    assert "http://127.0.0.1:%d/" % run.port in run.messages()
    assert listening_addresses(run.port) == ["0100007F"], "only 127.0.0.1 listens"

    for path in PAGE_PATHS:
        status, _, body, _ = http_get(run.port, path)
        assert status == 200, path
    # A site whose name resolves to this machine is not this machine's page.
    for path in PAGE_PATHS + ["/live", "/tracks"]:
        status, _, body, _ = http_get(run.port, path, {"Host": "rebound.example:%d" % run.port})
        assert (status, body) == (403, b""), path
    # The page's socket changes settings: not for pages of other sites. The feed is for
    # sketches served from anywhere.
    with pytest.raises(HandshakeRefused) as refused:
        WebSocket(run.port, "/live", {"Origin": "http://elsewhere.example"})
    assert refused.value.status == 403
    feed = WebSocket(run.port, "/tracks", {"Origin": "http://elsewhere.example"})
    assert feed.recv()[0] == TEXT
    feed.close()
    own = WebSocket(run.port, "/live", {"Origin": "http://127.0.0.1:%d" % run.port})
    assert json.loads(own.recv()[1])["type"] == "state"
    own.close()
    for method in ("POST", "PUT", "DELETE"):
        assert http_get(run.port, "/", method=method, body=b"x=1")[0] == 405, method
    assert http_get(run.port, "/nothing-here")[0] == 404
    assert http_get(run.port, "/../../etc/passwd")[0] in (400, 404)
    assert run.stop() == 0


def test_a_token_is_needed_by_every_request_and_socket(runs, clip, folder):
    token = "our-token-1234"
    run = runs(["--source", clip.path, "--loop", "--realtime", "--web", "127.0.0.1:0",
                "--web-token", token, "--jsonl", os.path.join(folder, "token.jsonl")],
               "token").wait_for_page()
    for path in PAGE_PATHS + ["/live", "/tracks"]:
        for query in ("", "?token=", "?token=our-token-123", "?token=our-token-12345",
                      "?token=OUR-TOKEN-1234"):
            status, _, body, _ = http_get(run.port, path + query)
            assert (status, body) == (403, b""), path + query
        for path_ws in ("/live", "/tracks"):
            with pytest.raises(HandshakeRefused) as refused:
                WebSocket(run.port, path_ws + "?token=wrong-token-00")
            assert refused.value.status == 403

    # With it: in the query (which also gives the page a cookie), the cookie, a bearer header.
    status, headers, body, all_headers = http_get(run.port, "/?token=" + token)
    assert status == 200 and b"vistel-track" in body
    cookie = all_headers["set-cookie"][0]
    assert cookie.startswith("vistel-token-%d=%s;" % (run.port, token))
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    assert http_get(run.port, "/page.js", {"Cookie": cookie.split(";")[0]})[0] == 200
    assert http_get(run.port, "/page.js", {"Authorization": "Bearer " + token})[0] == 200
    feed = WebSocket(run.port, "/tracks?token=" + token)
    assert json.loads(feed.recv()[1])["frame"] >= 1
    page = WebSocket(run.port, "/live", {"Cookie": cookie.split(";")[0]})
    assert json.loads(page.recv()[1])["type"] == "state"
    page.close()
    feed.close()
    assert run.stop() == 0
    assert token not in run.messages(), "a token given is never printed"


def test_bad_values_are_refused_and_change_nothing(runs, clip, folder, reference):
    before = set(os.listdir(folder))
    run, out = live_run(runs, clip, folder, "bad")
    page = WebSocket(run.port, "/live")
    state = texts_until(page, lambda m: m["type"] == "state")[-1]
    bad = [
        "set --threshold abc", "set --threshold -1", "set --history 0", "set --open 99",
        "set --max-area 10", "set --corners 0,0,1,1,2,2,3,3", "set --corners 1,2,3",
        "set --smooth 1", "set --color 1,2,300", "set --size 10x10",
        "set --jsonl " + os.path.join(folder, "written.jsonl"),
        "set --config " + os.path.join(folder, "written.conf"),
        "set --ignore /etc/passwd", "set --source /dev/video0", "unset --jsonl",
        "set --bogus 1", "set --shadows yes", "set --keep", "paint 1 2 999", "paint x y z",
        "save", "view all", "ack x", "nonsense", "", "set --open 1\nsave",
        "set \u00e9\u00e9 1",
    ]
    for command in bad:
        page.send_text(command)
        reply = texts_until(page, lambda m: m["type"] in ("refused", "applied"))[-1]
        assert reply["type"] == "refused", command
        assert reply["message"], command
    page.send_frame(BINARY, b"set --open 3")
    assert texts_until(page, lambda m: m["type"] == "refused")[-1]["message"] == \
        "commands are text"
    page.send_text("hello")
    after = texts_until(page, lambda m: m["type"] == "state")[-1]
    state.pop("frame")
    after.pop("frame")
    assert after == state
    frames_of(page, 5)
    page.close()
    assert run.stop() == 0
    assert same_tracking(out, reference) > 0
    assert set(os.listdir(folder)) - before == {"bad.jsonl", "bad.stderr"}, \
        "the page made no file"


def test_a_stalled_client_misses_frames_and_costs_the_tracker_nothing(runs, clip, folder,
                                                                      reference):
    out = os.path.join(folder, "stalled.jsonl")
    # Frame by frame, as fast as the machine goes, until frame 2000: a run that a stalled
    # client would hold up would never end.
    run = runs(["--source", clip.path, "--loop", "--frames", "2000", "--web", "127.0.0.1:0",
                "--jsonl", out], "stalled")
    run.wait_for_page()

    def stalled(path):
        ws = WebSocket.__new__(WebSocket)
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # a window that fills soon
        s.settimeout(DEADLINE)
        s.connect(("127.0.0.1", run.port))
        ws.sock = s
        ws.buffer = b""
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n" % (path, run.port)).encode())
        return ws

    stalled_feed, stalled_page = stalled("/tracks"), stalled("/live")
    healthy = WebSocket(run.port, "/tracks")
    last = 0
    while True:
        try:
            op, payload = healthy.recv()
        except ConnectionError:
            break
        if op == CLOSE:
            break
        last = json.loads(payload)["frame"]
    assert run.wait() == 0
    assert last > 1800, "a client that reads is served to the end"
    assert same_tracking(out, reference) == 2000

    # What the stalled clients were sent, read now: a few frames of the feed, one of the page.
    def received(ws):
        data = b""
        ws.sock.settimeout(DEADLINE)
        while True:
            chunk = ws.sock.recv(1 << 20)
            if not chunk:
                return data
            data += chunk

    feed_bytes = received(stalled_feed)
    assert feed_bytes.count(b'{"frame":') < 200, "frames were dropped for the stalled feed"
    page_bytes = received(stalled_page)
    assert page_bytes.count(b'"origin":') == 1, "one frame went to the page that never drew it"


def test_fifty_clients_come_and_go(runs, clip, folder, reference):
    run, out = live_run(runs, clip, folder, "fifty")
    for round_ in range(3):
        clients = [WebSocket(run.port, "/live" if i % 2 else "/tracks") for i in range(50)]
        for i, ws in enumerate(clients):
            if i % 2:
                frames_of(ws, 1)
            else:
                assert ws.recv()[0] == TEXT
        for i, ws in enumerate(clients):
            if i % 3 == 0:  # gone without a word: a reset
                ws.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            elif i % 3 == 1:
                ws.send_frame(CLOSE, struct.pack("!H", 1000))
            ws.close()
    # More than the server takes at once are refused, not queued.
    many = []
    try:
        for _ in range(120):
            many.append(WebSocket(run.port, "/tracks"))
        pytest.fail("more than 100 sockets were taken")
    except HandshakeRefused as refused:
        assert refused.status == 503
    for ws in many:
        ws.close()
    page = wait_for(lambda: _try_page(run.port), "a page socket after the crowd left")
    frames_of(page, 5)
    page.close()
    assert run.stop() == 0
    assert same_tracking(out, reference) > 0


def _try_page(port):
    try:
        return WebSocket(port, "/live")
    except HandshakeRefused:
        return None


def test_a_flood_of_messages_oversized_and_malformed_ones_leaves_tracking_alone(
        runs, clip, folder, reference):
    run, out = live_run(runs, clip, folder, "flood")
    junk = ["nonsense", "ping 1", "hello", "view picture", "ack 1", "paint a b c", "x" * 900]
    flooder = WebSocket(run.port, "/live")
    stop = threading.Event()
    sent = [0]

    def flood():
        try:
            while not stop.is_set() and sent[0] < 50000:
                flooder.send_text(junk[sent[0] % len(junk)])
                sent[0] += 1
        except OSError:
            pass

    sender = threading.Thread(target=flood)
    sender.start()
    # Meanwhile: messages too large, frames no client may send, a page that keeps working.
    for payload, opcode, masked, says in [
            (b"x" * 100000, TEXT, True, "too big"),
            (b"set --open 2", TEXT, False, "unmasked"),
            (b"abc", 3, True, "a reserved opcode"),
            (b"\xff\xfe", TEXT, True, "not UTF-8")]:
        bad = WebSocket(run.port, "/live")
        bad.send_frame(opcode, payload, masked=masked)
        assert _closed(bad), "the server keeps a socket that sent " + says
        bad.close()
    huge = WebSocket(run.port, "/tracks")
    huge.send_frame(BINARY, b"", length=1 << 40)  # a length no one has
    assert _closed(huge), "the server keeps a socket that announced 1 TB"
    page = WebSocket(run.port, "/live")
    frames_of(page, 10)
    stop.set()
    sender.join()
    assert sent[0] > 1000
    page.send_text("set --threshold nope")
    assert texts_until(page, lambda m: m["type"] == "refused")[-1]["command"] == \
        "set --threshold nope"
    page.close()
    flooder.close()
    assert run.stop() == 0
    assert same_tracking(out, reference) > 0


def _closed(ws):
    """Whether the server closes the socket (a close frame or the connection's end) within
    the deadline."""
    try:
        ws.sock.settimeout(DEADLINE)
        while True:
            op, _ = ws.recv()
            if op == CLOSE:
                return True
    except TimeoutError:
        return False
    except (ConnectionError, OSError):
        return True
