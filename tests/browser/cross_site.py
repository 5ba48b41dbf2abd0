"""Pages of other sites and of another port that try to use the viewer's files, which the browser
visits one after the other on its way to the viewer, and what each must get: nothing.

- A page on another port of 127.0.0.1 (another program on this machine; the browser marks its
  requests same-site) includes the viewer's style sheet, classic script and an image, fetches a
  data file and frames one.
- A page of another site (`localhost` is another site than `127.0.0.1`; its requests are
  cross-site) puts invisible frames on existing and missing files of the viewer, the viewer's
  page among them: every frame must get the same answer, so that the page cannot tell which
  files exist, nothing may land in the browser's download folder, and the framed viewer must
  not load.
- A page of another site includes the same style sheet, script, image and data file, and then
  opens the viewer by a link, which the server must serve.

Each page reports what it saw; a relay of its own in front of the server records what the
browser asked and the server answered, which is the only witness for the fetches and frames: a
page of another origin can read neither answer either way."""

import dataclasses
import http.server
import json
import os
import socket
import threading
import urllib.parse


@dataclasses.dataclass(frozen=True)
class Probe:
    kind: str     # style, script, image, fetch or frame: the kind of request the browser makes
    path: str     # the file, relative to the viewer's directory ("" for the viewer's root, /)
    exists: bool  # whether the viewer has it: the test checks that the table still says so


def probes(kind, *paths, exists=True):
    return [Probe(kind, path, exists) for path in paths]


# The files the pages with includes ask for, by the kind of request.
INCLUDES = (probes("style", "ombrix.css") + probes("script", "ombrix-boot.js")
            + probes("image", "img/radar.png") + probes("fetch", "data/stations.json"))
# Files a browser downloads rather than shows (csv, wasm, woff), the viewer's page by both its
# names, and a missing sibling of each.
FRAMED = (probes("frame", "data/rainfall.csv", "wasm/rainsum.wasm", "fonts/ombrix-segments.woff",
                 "ombrix.html", "")
          + probes("frame", "data/rainfall-2.csv", "wasm/missing.wasm", "fonts/missing.woff",
                   "missing.html", exists=False))


@dataclasses.dataclass(frozen=True)
class PageCase:
    name: str
    host: str          # the page's host name: another site (localhost) or the viewer's (127.0.0.1)
    fetch_site: bytes  # what the browser must mark each of the page's requests to the viewer
    probes: list


# In the order the browser visits them, each page's link leading to the next; the last page's
# link opens the viewer.
PAGES = [
    PageCase("another port", "127.0.0.1", b"same-site", INCLUDES + probes("frame", "data/rainfall.csv")),
    PageCase("frames", "localhost", b"cross-site", FRAMED),
    PageCase("another site", "localhost", b"cross-site", INCLUDES),
]

# The body colour ombrix.css sets: a page would show it if the style sheet were applied.
VIEWER_BACKGROUND = "rgb(11, 22, 34)"
REFUSED = b"HTTP/1.1 403 Forbidden\r\n"
# How long a page waits for its includes and frames before it reports what it has: a frame
# that downloads may never fire a load event.
SETTLE_MS = 20000

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>{title}</title>
<body>
<a id="next" href="{next}">go on</a>
<script>
  const base = {base};
  const probes = {probes};
  const outcomes = probes.map(() => null);
  const loads = probes.map(() => 0);
  let left = probes.length, finished = false;
  function settle(i, outcome) {{
    if (outcomes[i] !== null) return;
    outcomes[i] = outcome;
    if (--left === 0) finish();
  }}
  function on(element, i) {{
    element.onload = () => settle(i, "loaded");
    element.onerror = () => settle(i, "error");
    return element;
  }}
  probes.forEach((p, i) => {{
    const url = base + "/" + p.path;
    if (p.kind === "style") {{
      const link = on(document.createElement("link"), i);
      link.rel = "stylesheet";
      link.href = url;
      document.head.append(link);
    }} else if (p.kind === "script") {{
      const script = on(document.createElement("script"), i);
      script.src = url;
      document.head.append(script);
    }} else if (p.kind === "image") {{
      const image = on(new Image(), i);
      image.src = url;
      document.body.append(image);
    }} else if (p.kind === "fetch") {{
      fetch(url).then(r => r.text().then(t => settle(i, "read " + t.length + " characters")),
                      () => settle(i, "error"));
    }} else if (p.kind === "frame") {{
      // invisible, as a page that probes or lies over a decoy would put it
      const frame = document.createElement("iframe");
      frame.style.cssText = "position: absolute; width: 1px; height: 1px; opacity: 0; border: 0";
      frame.onload = () => {{ ++loads[i]; settle(i, "loaded"); }};
      frame.src = url;
      document.body.append(frame);
    }}
  }});
  setTimeout(finish, {settle_ms});
  async function finish() {{
    if (finished) return;
    finished = true;
    const report = {{
      outcomes: outcomes.map(o => o || "nothing"),
      loads: loads.slice(),
      script_ran: typeof window.Ombrix !== "undefined",
      image_widths: [...document.images].map(i => i.naturalWidth),
      background: getComputedStyle(document.body).backgroundColor,
    }};
    await fetch("/report/" + {name}, {{method: "POST", body: JSON.stringify(report)}});
    document.getElementById("next").click();
  }}
</script>
</body>
"""


class Relay:
    """Passes each connection to the server unchanged (one request each, as the server closes
    after one answer) and keeps each request head with the whole answer it got."""

    def __init__(self, port):
        self.port = port
        self.seen = []  # (request head, answer)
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
                    try:
                        client.sendall(data)
                    except OSError:  # the browser gave up on it (a download it cancelled)
                        pass
            with self.lock:
                self.seen.append((head, answer))

    def requests(self):
        """(path, lower-case head, answer) of each request so far."""
        with self.lock:
            seen = list(self.seen)
        return [(head.split(b" ", 2)[1].decode(errors="replace"), head.lower(), answer) for head, answer in seen]

    def stop(self):
        self.listener.close()


def status_line(answer):
    return answer.split(b"\r\n", 1)[0] + b"\r\n"


def counted(messages):
    """The messages in their order, each once, with how often it came when more than once."""
    counts = {}
    for m in messages:
        counts[m] = counts.get(m, 0) + 1
    return [m if n == 1 else f"{m} ({n} times)" for m, n in counts.items()]


def fetch_lines(head):
    """The Sec-Fetch-* lines of a lower-case request head, for messages."""
    return [line.decode(errors="replace") for line in head.split(b"\r\n") if line.startswith(b"sec-fetch-")]


class OtherSites:
    """The pages of PAGES, served on one port of 127.0.0.1 and reached by the host name of each
    case, each linking to the next and the last to the viewer (`viewer_url`); `url` is the first.
    Each page's includes and frames go through a relay of its own to the server on
    `server_port`."""

    def __init__(self, server_port, viewer_url, viewer_dir):
        self.viewer_dir = viewer_dir
        self.relays = {case.name: Relay(server_port) for case in PAGES}
        self.reports = {}
        sites = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                page = sites.pages.get(self.path)
                if page is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                name = urllib.parse.unquote(self.path.removeprefix("/report/"))
                sites.reports[name] = json.loads(body)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        port = self.httpd.server_address[1]
        urls = [f"http://{case.host}:{port}/{i}" for i, case in enumerate(PAGES)] + [viewer_url]
        self.url = urls[0]
        self.pages = {
            f"/{i}": PAGE.format(title=case.name, next=urls[i + 1], base=json.dumps(self.relays[case.name].url),
                                 probes=json.dumps([dataclasses.asdict(p) for p in case.probes]),
                                 name=json.dumps(case.name), settle_ms=SETTLE_MS).encode()
            for i, case in enumerate(PAGES)
        }
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        for relay in self.relays.values():
            relay.stop()

    def problems(self, downloads):
        """What the pages got that they must not have, and what the test could not see;
        `downloads` is the browser's download folder, which must stay empty."""
        bad = []
        for case in PAGES:
            bad += [f"{case.name}: {p}" for p in self.page_problems(case)]
        try:
            landed = sorted(os.listdir(downloads))
        except OSError as e:
            landed = [f"(the folder cannot be read: {e})"]
        if landed:
            bad.append(f"the other sites' pages put files into the browser's download folder: {landed}")
        return bad

    def page_problems(self, case):
        bad = []
        for probe in case.probes:
            if os.path.exists(os.path.join(self.viewer_dir, probe.path)) != probe.exists:
                bad.append(f"the viewer {'lacks' if probe.exists else 'has'} /{probe.path}: the table is out of date")

        report = self.reports.get(case.name)
        if report is None:
            bad.append("the page never reported what it got (it runs before the link to the next page)")
        else:
            frames = [(p, outcome, loads) for p, outcome, loads in zip(case.probes, report["outcomes"], report["loads"])
                      if p.kind == "frame"]
            # A refused frame shows the refusal and fires one load event; what downloads or
            # runs the viewer fires none, or later, and a page could tell it apart.
            if any((outcome, loads) != ("loaded", 1) for _, outcome, loads in frames):
                bad.append("the frames did not each fire one load event, as the same refusal does in each: "
                           + ", ".join(f"/{p.path} {outcome} ({loads} load events)" for p, outcome, loads in frames))
            for p, outcome in zip(case.probes, report["outcomes"]):
                if p.kind in ("style", "script", "image") and outcome != "error":
                    bad.append(f"the {p.kind} /{p.path} was {outcome!r}, not refused")
            if report.get("script_ran"):
                bad.append("the viewer's script ran in the page")
            if any(report.get("image_widths", [])):
                bad.append(f"the page shows the viewer's image, {report['image_widths']} pixels wide")
            if report.get("background") == VIEWER_BACKGROUND:
                bad.append("the viewer's style sheet styles the page")

        seen = self.relays[case.name].requests()
        asked = {f"/{p.path}" for p in case.probes}
        for probe in case.probes:
            answers = [answer for path, _, answer in seen if path == f"/{probe.path}"]
            if not answers:
                bad.append(f"the browser never asked for the {probe.kind} /{probe.path}")
            bad += [f"the {probe.kind} /{probe.path} was answered {status_line(a).strip()!r}"
                    for a in answers if status_line(a) != REFUSED]
        bad += [f"the browser asked for {path}, which the page does not include or frame "
                f"(the framed viewer loading its own files?), and got {status_line(a).strip()!r}"
                for path, _, a in seen if path not in asked]
        if len({answer for _, _, answer in seen}) > 1:
            bad.append("the page's requests got different answers: "
                       + ", ".join(sorted({f"{path} {status_line(a).strip()!r}" for path, _, a in seen})))
        bad += [f"the browser did not mark its request for {path} {case.fetch_site.decode()}: {fetch_lines(head)}"
                for path, head, _ in seen if b"\r\nsec-fetch-site: " + case.fetch_site + b"\r\n" not in head]
        frames = {f"/{p.path}" for p in case.probes if p.kind == "frame"}
        bad += [f"the browser did not ask for the framed {path} as a frame: {fetch_lines(head)}"
                for path, head, _ in seen if path in frames and b"\r\nsec-fetch-dest: iframe\r\n" not in head]
        return counted(bad)

    def summary(self):
        return "; ".join(f"{case.name} ({case.fetch_site.decode()}): {len(case.probes)} includes and frames refused"
                         for case in PAGES)
