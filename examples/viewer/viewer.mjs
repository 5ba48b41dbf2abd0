// Main page logic (ES module). Draws the data, then checks that every file
// came over HTTP the way a browser needs it, and publishes the outcome as
// JSON in <pre id="results"> plus body[data-status="done"] for automated runs.

import { drawLineChart, STATION_COLOURS } from "./chart.mjs";

const O = window.Ombrix;
if (O) O.moduleRan = true;

const FONT_FAMILY = "Ombrix Segments";
const FONT_URL = "fonts/ombrix-segments.woff";
const CSV_URL = "data/rainfall.csv";
const JSON_URL = "data/stations.json";
const WASM_URL = "wasm/rainsum.wasm";
const RANGE = { first: 10, last: 49 };

// Accepted media types per file (several where common servers disagree).
const ASSETS = [
  ["ombrix.html", ["text/html"]],
  ["ombrix.css", ["text/css"]],
  ["ombrix-boot.js", ["text/javascript", "application/javascript"]],
  ["viewer.mjs", ["text/javascript", "application/javascript"]],
  ["chart.mjs", ["text/javascript", "application/javascript"]],
  [FONT_URL, ["font/woff", "application/font-woff"]],
  ["img/logo.svg", ["image/svg+xml"]],
  ["img/radar.png", ["image/png"]],
  ["favicon.ico", ["image/x-icon", "image/vnd.microsoft.icon"]],
  [CSV_URL, ["text/csv"]],
  [JSON_URL, ["application/json"]],
  ["data/about.txt", ["text/plain"]],
  [WASM_URL, ["application/wasm"]],
];

const errors = [];
const note = (where, e) => errors.push(`${where}: ${e && e.message ? e.message : String(e)}`);
const essence = (ct) => (ct || "").split(";")[0].trim().toLowerCase();
const $ = (id) => document.getElementById(id);
const el = (tag, attrs, children) => O.el(tag, attrs, children);

async function checkAsset([path, accepted]) {
  const r = { path, status: 0, content_type: null, bytes: null, content_length: null,
              head_status: 0, head_content_type: null, head_content_length: null, ok: false };
  try {
    const get = await fetch(path, { cache: "no-store" });
    r.status = get.status;
    r.content_type = get.headers.get("content-type");
    r.content_length = get.headers.get("content-length");
    r.bytes = (await get.arrayBuffer()).byteLength;
    const head = await fetch(path, { method: "HEAD", cache: "no-store" });
    r.head_status = head.status;
    r.head_content_type = head.headers.get("content-type");
    r.head_content_length = head.headers.get("content-length");
    await head.arrayBuffer();
  } catch (e) {
    note(path, e);
  }
  const lengthOk = (v) => v === null || Number(v) === r.bytes;
  r.ok = r.status === 200 && r.head_status === 200 &&
         accepted.includes(essence(r.content_type)) && r.head_content_type === r.content_type &&
         lengthOk(r.content_length) && lengthOk(r.head_content_length);
  return r;
}

async function checkMissing() {
  const path = "no-such-file.txt";
  const r = { path, status: 0, content_type: null, ok: false };
  try {
    const res = await fetch(path, { cache: "no-store" });
    r.status = res.status;
    r.content_type = res.headers.get("content-type");
    await res.arrayBuffer();
  } catch (e) {
    note(path, e);
  }
  r.ok = r.status === 404;
  return r;
}

// A byte-range read, compared with the same slice of the whole file. no-store
// matters: without it the browser may serve the range from its own cache.
async function checkRange() {
  const request = `bytes=${RANGE.first}-${RANGE.last}`;
  const r = { path: CSV_URL, request, status: 0, content_range: null, length: 0,
              expected_length: RANGE.last - RANGE.first + 1, match: false, text: null,
              unsatisfiable_status: 0, ok: false };
  try {
    const whole = new Uint8Array(await (await fetch(CSV_URL, { cache: "no-store" })).arrayBuffer());
    const res = await fetch(CSV_URL, { headers: { Range: request }, cache: "no-store" });
    r.status = res.status;
    r.content_range = res.headers.get("content-range");
    const part = new Uint8Array(await res.arrayBuffer());
    r.length = part.length;
    const want = whole.subarray(RANGE.first, RANGE.last + 1);
    r.match = part.length === want.length && part.every((b, i) => b === want[i]);
    r.text = new TextDecoder().decode(part);
    const beyond = await fetch(CSV_URL, { headers: { Range: `bytes=${whole.length + 100}-` }, cache: "no-store" });
    r.unsatisfiable_status = beyond.status;
    await beyond.arrayBuffer();
  } catch (e) {
    note("range", e);
  }
  r.ok = r.status === 206 && r.match && r.length === r.expected_length && r.unsatisfiable_status === 416;
  return r;
}

async function checkWasm(series) {
  const r = { path: WASM_URL, instantiated: false, add: null, sums: {}, matches_js: false, ok: false };
  try {
    // instantiateStreaming insists on Content-Type: application/wasm
    const { instance } = await WebAssembly.instantiateStreaming(fetch(WASM_URL));
    r.instantiated = true;
    const { add, sum, memory } = instance.exports;
    r.add = add(19, 23);
    let same = true;
    for (const s of series) {
      new Float64Array(memory.buffer, 0, s.values.length).set(s.values);
      r.sums[s.id] = sum(0, s.values.length);
      same = same && r.sums[s.id] === s.values.reduce((a, b) => a + b, 0);
    }
    r.matches_js = same && series.length > 0;
  } catch (e) {
    note("wasm", e);
  }
  r.ok = r.instantiated && r.add === 42 && r.matches_js;
  return r;
}

async function checkFont() {
  const r = { family: FONT_FAMILY, css_status: null, api_status: null, check: false,
              width_10_digits_100px: null, expected_width: 580, fallback_width: null, ok: false };
  try {
    await document.fonts.load(`40px "${FONT_FAMILY}"`, "0123456789");
  } catch (e) {
    note("font (css)", e);
  }
  const face = [...document.fonts].find((f) => f.family.replace(/["']/g, "") === FONT_FAMILY);
  r.css_status = face ? face.status : "absent";
  r.check = document.fonts.check(`40px "${FONT_FAMILY}"`, "0123456789");
  try {
    const probe = new FontFace(`${FONT_FAMILY} Probe`, `url(${FONT_URL})`);
    document.fonts.add(probe);
    await probe.load();
    r.api_status = probe.status;
    // Every glyph advances 0.58 em, so ten digits at 100px measure 580px only
    // if the browser really draws with this font; common fallbacks differ.
    const ctx = document.createElement("canvas").getContext("2d");
    const width = (font) => {
      ctx.font = font;
      return Math.round(ctx.measureText("0123456789").width * 100) / 100;
    };
    r.width_10_digits_100px = width(`100px "${FONT_FAMILY} Probe", monospace`);
    r.fallback_width = width("100px monospace");
  } catch (e) {
    r.api_status = r.api_status || "error";
    note("font (FontFace)", e);
  }
  r.ok = r.css_status === "loaded" && r.api_status === "loaded" && r.check &&
         Math.abs(r.width_10_digits_100px - r.expected_width) < 0.5 &&
         Math.abs(r.fallback_width - r.expected_width) >= 0.5;
  return r;
}

async function loadData() {
  const [csvText, meta] = await Promise.all([
    fetch(CSV_URL).then((r) => r.text()),
    fetch(JSON_URL).then((r) => r.json()),
  ]);
  const rows = O.parseCsv(csvText);
  const series = meta.stations.map((st, i) => ({
    id: st.id,
    name: st.name,
    colour: STATION_COLOURS[i % STATION_COLOURS.length],
    station: st,
    values: rows.filter((row) => row.station === st.id).sort((a, b) => (a.month < b.month ? -1 : 1))
      .map((row) => row.precip_mm),
    temps: rows.filter((row) => row.station === st.id).map((row) => row.mean_temp_c),
    rainDays: rows.filter((row) => row.station === st.id).reduce((n, row) => n + row.rain_days, 0),
  }));
  return { rows, meta, series };
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function renderData({ meta, series }, sums) {
  $("year").textContent = String(meta.year);
  $("cards").replaceChildren(...series.map((s) => {
    const total = sums[s.id] ?? s.values.reduce((a, b) => a + b, 0);
    return el("div", { class: "card", style: `--station:${s.colour}` }, [
      el("div", { class: "name", text: `${s.name} (${s.id})` }),
      el("div", { class: "meta", text: `${s.station.region} · ${s.station.elevation_m} m` }),
      el("div", { class: "total" }, [document.createTextNode(O.fmt(total, 1)), el("small", { text: "mm / year" })]),
    ]);
  }));

  drawLineChart($("chart"), series, { unit: meta.units.precip });
  $("legend").replaceChildren(...series.map((s) => el("span", { style: `--station:${s.colour}`, text: s.name })));

  const head = el("tr", {}, ["Station", "Region", "Elev.", "Lat / Lon", "Gauge", "Since", "Wettest", "°C", "Rain days"]
    .map((t) => el("th", { text: t })));
  const body = series.map((s) => {
    const st = s.station;
    const wettest = s.values.indexOf(Math.max(...s.values));
    return el("tr", {}, [
      el("td", { class: "wrap", text: `${st.name} (${st.id})` }),
      el("td", { class: "wrap", text: st.region }),
      el("td", { class: "num", text: `${st.elevation_m} m` }),
      el("td", { class: "num", text: `${st.lat.toFixed(3)}, ${st.lon.toFixed(3)}` }),
      el("td", { class: "wrap", text: st.gauge }),
      el("td", { class: "num", text: String(st.since) }),
      el("td", { text: `${MONTHS[wettest]} ${O.fmt(s.values[wettest], 1)}` }),
      el("td", { class: "num", text: O.fmt(s.temps.reduce((a, b) => a + b, 0) / s.temps.length, 1) }),
      el("td", { class: "num", text: String(s.rainDays) }),
    ]);
  });
  $("stations").replaceChildren(el("thead", {}, [head]), el("tbody", {}, body));
}

function renderAssets(assets) {
  const head = el("tr", {}, ["File", "GET", "HEAD", "Content-Type", "Bytes", ""].map((t) => el("th", { text: t })));
  const rows = assets.map((a) => el("tr", {}, [
    el("td", {}, [el("code", { text: a.path })]),
    el("td", { class: a.status === 200 || (a.path.startsWith("no-such") && a.status === 404) ? "ok" : "fail", text: String(a.status) }),
    el("td", { text: a.head_status === undefined ? "–" : String(a.head_status) }),
    el("td", {}, [el("code", { text: a.content_type || "(none)" })]),
    el("td", { class: "num", text: a.bytes === undefined || a.bytes === null ? "–" : String(a.bytes) }),
    el("td", { class: a.ok ? "ok" : "fail", text: a.ok ? "✓" : "✗" }),
  ]));
  $("assets").replaceChildren(el("thead", {}, [head]), el("tbody", {}, rows));
}

function renderChecks(items) {
  $("checks").replaceChildren(...items.map(([ok, label, detail]) =>
    el("li", { class: ok ? "ok" : "fail" }, [document.createTextNode(label), el("span", { class: "detail", text: detail })])));
}

async function main() {
  let data = { rows: [], meta: { year: 0, stations: [], units: { precip: "mm" } }, series: [] };
  try {
    data = await loadData();
  } catch (e) {
    note("data", e);
  }
  const [wasm, font, range, assets, missing] = await Promise.all([
    checkWasm(data.series), checkFont(), checkRange(), Promise.all(ASSETS.map(checkAsset)), checkMissing(),
  ]);
  try {
    renderData(data, wasm.sums);
  } catch (e) {
    note("render", e);
  }
  renderAssets([...assets, missing]);

  const assetsOk = assets.every((a) => a.ok);
  const results = {
    ok: false,
    classic_script: { ran: Boolean(O && O.classicRan) },
    module_script: { ran: true, imported: typeof drawLineChart === "function" },
    data: { csv_rows: data.rows.length, stations: data.series.length },
    assets,
    missing,
    wasm,
    font,
    range,
    errors: [...(O ? O.errors : []), ...errors],
  };
  results.ok = results.classic_script.ran && assetsOk && missing.ok && wasm.ok && font.ok && range.ok &&
               data.rows.length > 0 && results.errors.length === 0;

  renderChecks([
    [results.classic_script.ran, "Classic script ran", "ombrix-boot.js"],
    [true, "Module script ran", "viewer.mjs imported chart.mjs"],
    [wasm.ok, `WebAssembly: add(19, 23) = ${wasm.add}`, wasm.matches_js ? "annual sums match JavaScript" : "annual sums missing or different"],
    [font.ok, `Font "${FONT_FAMILY}": ${font.css_status}`, `FontFace API: ${font.api_status}, 10 digits at 100px: ${font.width_10_digits_100px}px`],
    [range.ok, `Range ${range.request}: HTTP ${range.status}`, `${range.length} bytes, ${range.match ? "identical to" : "different from"} the same slice of the whole file; past the end: HTTP ${range.unsatisfiable_status}`],
    [missing.ok, `Missing file: HTTP ${missing.status}`, missing.path],
    [assetsOk, `Files with the expected type: ${assets.filter((a) => a.ok).length} / ${assets.length}`, "GET and HEAD, no browser cache"],
    ...results.errors.map((e) => [false, "Error", e]),
  ]);

  const badge = $("overall");
  badge.textContent = results.ok ? "all checks passed" : "some checks failed";
  badge.className = `badge ${results.ok ? "good" : "bad"}`;
  $("results").textContent = JSON.stringify(results, null, 2);
  document.body.dataset.ok = String(results.ok);
  document.body.dataset.loadMs = performance.now().toFixed(1);
  document.body.dataset.status = "done";
}

main().catch((e) => {
  note("main", e);
  $("results").textContent = JSON.stringify({ ok: false, errors }, null, 2);
  document.body.dataset.ok = "false";
  document.body.dataset.status = "done";
});
