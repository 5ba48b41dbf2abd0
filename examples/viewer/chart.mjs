// SVG line chart for monthly series. Imported by viewer.mjs, so the page only
// works when both module files load with a JavaScript content type.

const SVG = "http://www.w3.org/2000/svg";
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export const STATION_COLOURS = ["#5ab8f5", "#4fd18b", "#f3c04f", "#ff8a65", "#c792ea"];

function node(tag, attrs, text) {
  const n = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, String(v));
  if (text !== undefined) n.textContent = text;
  return n;
}

// Round the axis top up to a 1/2/5 step so the grid labels stay readable.
function niceStep(max, ticks) {
  const raw = max / ticks;
  const mag = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (raw <= m * mag) return m * mag;
  return 10 * mag;
}

/**
 * series: [{ id, name, colour, values: number[12] }]
 */
export function drawLineChart(container, series, { width = 760, height = 300, unit = "mm" } = {}) {
  const pad = { left: 52, right: 16, top: 14, bottom: 30 };
  const w = width - pad.left - pad.right;
  const h = height - pad.top - pad.bottom;
  const max = Math.max(...series.flatMap((s) => s.values));
  const step = niceStep(max, 5);
  const top = Math.ceil(max / step) * step;
  const x = (i) => pad.left + (w * (i + 0.5)) / 12;
  const y = (v) => pad.top + h - (h * v) / top;

  const svg = node("svg", { viewBox: `0 0 ${width} ${height}`, role: "img", "aria-label": `Monthly values in ${unit}` });
  for (let v = 0; v <= top + 1e-9; v += step) {
    svg.appendChild(node("line", { class: "gridline", x1: pad.left, x2: width - pad.right, y1: y(v), y2: y(v) }));
    svg.appendChild(node("text", { x: pad.left - 8, y: y(v) + 4, "text-anchor": "end" }, String(Math.round(v))));
  }
  svg.appendChild(node("line", { class: "axis", x1: pad.left, x2: pad.left, y1: pad.top, y2: pad.top + h }));
  svg.appendChild(node("line", { class: "axis", x1: pad.left, x2: width - pad.right, y1: pad.top + h, y2: pad.top + h }));
  MONTHS.forEach((m, i) => svg.appendChild(node("text", { x: x(i), y: height - 10, "text-anchor": "middle" }, m)));
  svg.appendChild(node("text", { x: 12, y: pad.top + 4, transform: `rotate(-90 12 ${pad.top + 4})`, "text-anchor": "end" }, unit));

  for (const s of series) {
    const d = s.values.map((v, i) => `${i ? "L" : "M"}${x(i).toFixed(1)},${y(v).toFixed(1)}`).join(" ");
    svg.appendChild(node("path", { class: "line", d, stroke: s.colour }));
    s.values.forEach((v, i) => {
      const dot = node("circle", { cx: x(i).toFixed(1), cy: y(v).toFixed(1), r: 3.2, fill: s.colour });
      dot.appendChild(node("title", {}, `${s.name}, ${MONTHS[i]}: ${v.toFixed(1)} ${unit}`));
      svg.appendChild(dot);
    });
  }
  container.replaceChildren(svg);
  return svg;
}
