"""Another site's page that tries to use the viewer's files: it includes the viewer's style
sheet, classic script and an image, and fetches a data file, all from the viewer's server,
then follows a link to the viewer. `localhost` is another site than `127.0.0.1`, so the
browser marks those requests cross-site (Sec-Fetch-Site) and the server must refuse all four,
yet serve the link. The page reports what it got; a relay in front of the server records what
the browser asked and the server answered, which is the only witness for the fetch: a page of
another origin cannot read the fetch's answer either way."""

import http.server
import json
import socket
import threading

# What the page includes, by the kind of request the browser makes for it.
PROBES = {
    "style": "ombrix.css",
    "script": "ombrix-boot.js",
    "image": "img/radar.png",
    "fetch": "data/stations.json",
}
# The body colour ombrix.css sets: the page would show it if the style sheet were applied.
VIEWER_BACKGROUND = "rgb(11, 22, 34)"
REFUSED = b"HTTP/1.1 403 Forbidden\r\n"

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>another site</title>
<script>
  const report = {{}};
  let left = 4;
  function done(what, outcome) {{
    report[what] = outcome;
    if (--left === 0) finish();
  }}
  async function finish() {{
    report.script_ran = typeof window.Ombrix !== "undefined";
    report.image_width = document.getElementById("image").naturalWidth;
    report.background = getComputedStyle(document.body).backgroundColor;
    await fetch("/report", {{method: "POST", body: JSON.stringify(report)}});
    document.getElementById("viewer").click();
  }}
  fetch("{base}/{fetch}").then(
    r => r.text().then(t => done("fetch", "read " + t.length + " characters")),
    e => done("fetch", "error"));
</script>
<link rel="stylesheet" href="{base}/{style}" onload="done('style', 'loaded')" onerror="done('style', 'error')">
<script src="{base}/{script}" onload="done('script', 'loaded')" onerror="done('script', 'error')"></script>
<body>
<img id="image" src="{base}/{image}" onload="done('image', 'loaded')" onerror="done('image', 'error')">
<a id="viewer" href="{viewer}">open the viewer</a>
</body>
"""


class Relay:
    """Passes each connection to the server unchanged (one request each, as the server closes
    after one answer) and keeps each request head with the status line it got."""

    def __init__(self, port):
        self.port = port
        self.seen = []  # (request head, status line)
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:  # closed by stop()
                return
            threading.Thread(target=self.relay, args=(client,), daemon=True).start()

    def relay(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                data = client.recv(65536)
                if not data:
                    return  # a connection opened in advance and never used
                head += data
            answer = b""
            with socket.create_connection(("127.0.0.1", self.port)) as server:
                server.sendall(head)
                while data := server.recv(65536):
                    answer += data
                    client.sendall(data)
            with self.lock:
                self.seen.append((head, answer.split(b"\r\n", 1)[0] + b"\r\n"))

    def stop(self):
        self.listener.close()


class OtherSite:
    """The page on `http://localhost:<port>/`, with the relay its includes go through."""

    def __init__(self, server_port, viewer_url):
        self.relay = Relay(server_port)
        self.report = None
        site = self
        page = PAGE.format(base=self.relay.url, viewer=viewer_url, **PROBES).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path != "/":
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                site.report = json.loads(body)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://localhost:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.relay.stop()

    def problems(self):
        """What the other site got that it must not have, and what the test could not see."""
        bad = []
        report = self.report
        if report is None:
            return ["the other site's page never reported what it got (it runs before the link to the viewer)"]
        for what in ("style", "script", "image"):
            if report.get(what) != "error":
                bad.append(f"the other site's {what} {PROBES[what]} was {report.get(what)!r}, not refused")
        if report.get("script_ran"):
            bad.append("the viewer's script ran in the other site's page")
        if report.get("image_width"):
            bad.append(f"the other site's page shows the viewer's image, {report['image_width']} pixels wide")
        if report.get("background") == VIEWER_BACKGROUND:
            bad.append("the viewer's style sheet styles the other site's page")
        with self.relay.lock:
            seen = list(self.relay.seen)
        for what, path in PROBES.items():
            answers = [status for head, status in seen if head.split(b" ", 2)[1] == f"/{path}".encode()]
            if not answers:
                bad.append(f"the browser never asked for the other site's {what} {path}")
            bad += [f"the other site's {what} {path} was answered {status.strip()!r}"
                    for status in answers if status != REFUSED]
        for head, _ in seen:
            if b"\r\nsec-fetch-site: cross-site\r\n" not in head.lower():
                bad.append(f"the browser did not mark a request of the other site's page cross-site: {head!r}")
        return bad
