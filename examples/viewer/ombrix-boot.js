// Classic (non-module) script: runs first, parses synchronously in <head>,
// and gives the module a few shared helpers. It also guarantees the page
// reaches a final state when the module never runs (for instance when it was
// served with a type the browser refuses for module scripts).
(function () {
  "use strict";

  var errors = [];

  function parseCsv(text) {
    var lines = text.replace(/\r/g, "").split("\n").filter(function (l) { return l.length > 0; });
    var head = lines.shift().split(",");
    return lines.map(function (line) {
      var cells = line.split(",");
      var row = {};
      head.forEach(function (key, i) {
        var v = cells[i];
        row[key] = v !== "" && !isNaN(Number(v)) && key !== "month" ? Number(v) : v;
      });
      return row;
    });
  }

  function fmt(n, digits) {
    return Number(n).toFixed(digits === undefined ? 1 : digits);
  }

  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === "text") node.textContent = attrs[k];
      else if (k === "style") node.setAttribute("style", attrs[k]);
      else node.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { node.appendChild(c); });
    return node;
  }

  window.addEventListener("error", function (e) {
    errors.push(String(e.message || (e.target && e.target.src) || "error"));
  }, true);
  window.addEventListener("unhandledrejection", function (e) {
    errors.push("unhandled rejection: " + String(e.reason));
  });

  window.Ombrix = {
    classicRan: true,
    moduleRan: false,
    errors: errors,
    parseCsv: parseCsv,
    fmt: fmt,
    el: el,
  };

  // Module scripts run before "load", so if none has reported by then it
  // never will: publish a failed result instead of leaving the page hanging.
  window.addEventListener("load", function () {
    if (window.Ombrix.moduleRan) return;
    var result = {
      ok: false,
      classic_script: { ran: true },
      module_script: { ran: false },
      errors: errors.slice(),
    };
    document.getElementById("results").textContent = JSON.stringify(result, null, 2);
    var badge = document.getElementById("overall");
    badge.textContent = "module script did not run";
    badge.className = "badge bad";
    document.body.dataset.ok = "false";
    document.body.dataset.status = "done";
  });
})();
