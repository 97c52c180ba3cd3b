/* replay.js -- the replay page's script.
 *
 * It draws the room from the data element, then follows the time slider:
 * the robot (its body, heading and both cameras' fields of view), the
 * items and obstacles present at that time, the event list, the routines'
 * log lines up to it, the state panel (what the routines last read from
 * each service, and the robot's state) and the plots' cursor. The robot's
 * elements are drawn in the room's own frame (cm, y up) under one
 * transform, like the drawing of the run. "?t=SECONDS" in the page's
 * address starts the replay there.
 *
 * A reading is shown from the whole millisecond after the routine took it
 * (signal.h): at a time of whole milliseconds the panel shows what the
 * routines had read before it.
 */
"use strict";
(function () {
  const run = JSON.parse(document.getElementById("run").textContent);
  const NS = "http://www.w3.org/2000/svg";
  const W = run.room[0], H = run.room[1], M = 30, R = run.robot_radius;
  const KF = 7, kf = run.kf, nk = kf.length / KF;
  const view = document.getElementById("view");
  const slider = document.getElementById("slider");
  const clock = document.getElementById("clock");
  const playButton = document.getElementById("play");
  const speedSelect = document.getElementById("speed");
  const spanSelect = document.getElementById("span");
  const eventList = document.getElementById("events");
  const logPane = document.getElementById("log");
  const plotsBox = document.getElementById("plots");
  const plotCursor = document.getElementById("plot-cursor");
  document.title = "binbot-sim replay, seed " + run.seed;

  function el(name, attrs, parent) {
    const e = document.createElementNS(NS, name);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }
  function html(name, attrs, parent, text) {
    const e = document.createElement(name);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  const f3 = (v) => (Math.round(v * 1000) / 1000).toString();
  const secs = (us) => (us / 1e6).toFixed(3);
  // The last index in [0, n) whose key(i) <= x, or -1.
  function lastAtOrBefore(n, key, x) {
    let lo = 0, hi = n;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (key(mid) <= x) lo = mid + 1; else hi = mid; }
    return lo - 1;
  }

  // ---- the readings: each signal's changes, decoded (signal.h) ----
  const LETTERS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
  const letterValue = new Int8Array(128).fill(-1);
  for (let i = 0; i < 64; ++i) letterValue[LETTERS.charCodeAt(i)] = i;
  function decode(width, text) {
    let at = 0;
    function get() {
      let n = 0, scale = 1;
      for (;;) {
        const v = letterValue[text.charCodeAt(at++)];
        n += (v & 31) * scale;
        if (!(v & 32)) return n;
        scale *= 32;
      }
    }
    const t = [], v = [];
    for (let k = 0; k < width; ++k) v.push([]);
    const row = new Array(width + 1).fill(0), step = new Array(width + 1).fill(0);
    while (at < text.length) {
      const dt = get();
      let times = 1;
      if (dt === 0) {
        times = get();
      } else {
        step[0] = dt;
        for (let k = 1; k <= width; ++k) { const z = get(); step[k] = z % 2 ? -(z + 1) / 2 : z / 2; }
      }
      for (let r = 0; r < times; ++r) {
        for (let k = 0; k <= width; ++k) row[k] += step[k];
        t.push(row[0]);
        for (let k = 0; k < width; ++k) v[k].push(row[k + 1]);
      }
    }
    return { t: Float64Array.from(t), v: v.map((a) => Float64Array.from(a)), n: t.length };
  }
  const sig = {};
  for (const name in run.sig) sig[name] = decode(run.sig[name][0], run.sig[name][1]);
  // The index of the change in force at t (us), or -1 before the first.
  const at = (s, t) => lastAtOrBefore(s.n, (i) => s.t[i] * 1000, t);
  const said = run.said || [], nSaid = said.length / 3;

  // ---- the room ----
  // The room with its margin, and room for the axes' numbers left and below.
  const room = { x: -24, y: 0, w: W + 2 * M + 24, h: H + 2 * M + 12 };
  let box = Object.assign({}, room);
  const world = el("g", { id: "world", transform: "translate(" + M + "," + (M + H) + ") scale(1,-1)" }, view);
  el("rect", { x: 0, y: 0, width: W, height: H, fill: "#fafafa", stroke: "#424242", "stroke-width": 3 }, world);
  for (let x = 100; x < W; x += 100) el("line", { x1: x, y1: 0, x2: x, y2: H, stroke: "#e0e0e0" }, world);
  for (let y = 100; y < H; y += 100) el("line", { x1: 0, y1: y, x2: W, y2: y, stroke: "#e0e0e0" }, world);
  const axes = el("g", { id: "axes", fill: "#546e7a" }, view);

  // The whole path, faint, in its activities' colours.
  const pathGroup = el("g", { id: "path", fill: "none", "stroke-opacity": 0.35, "stroke-width": 2 }, world);
  for (let i = 0; i + 1 < nk; ) {
    let j = i;
    while (j + 1 < nk && kf[j * KF + 6] === kf[i * KF + 6]) ++j;
    const pts = [];
    for (let n = i; n <= j; ++n) pts.push(f3(kf[n * KF + 1]) + "," + f3(kf[n * KF + 2]));
    el("polyline", { points: pts.join(" "), stroke: run.colours[kf[i * KF + 6]] }, pathGroup);
    i = j;
  }

  const obstacleEls = run.obs.map((o) => el("circle", { class: "obstacle", cx: o[0], cy: o[1], r: o[2] }, world));
  const itemEls = run.items.map((it) => el("circle", { class: "item", cx: it[0], cy: it[1], r: it[2] }, world));
  const itemStates = run.items.map(() => ""), obstacleStates = run.obs.map(() => null);
  const markGroup = el("g", { id: "marks" }, world);
  const trail = el("polyline", { id: "trail", fill: "none", "stroke-width": 3, stroke: "#37474f" }, world);

  const clip = el("clipPath", { id: "room-clip" }, el("defs", {}, world));
  el("rect", { x: 0, y: 0, width: W, height: H }, clip);
  const robot = el("g", { id: "robot" }, world);
  // The cameras see the room, not through its walls.
  const fovs = el("g", { "clip-path": "url(#room-clip)" }, robot);
  const fovFront = el("path", { id: "fov-front", fill: "#1e88e5", "fill-opacity": 0.15, stroke: "#1e88e5", "stroke-opacity": 0.5 }, fovs);
  const fovRear = el("path", { id: "fov-rear", fill: "#8e24aa", "fill-opacity": 0.12, stroke: "#8e24aa", "stroke-opacity": 0.5 }, fovs);
  const body = el("circle", { id: "robot-body", r: R, fill: "#90a4ae", stroke: "#263238", "stroke-width": 2 }, robot);
  const nose = el("line", { id: "robot-heading", stroke: "#263238", "stroke-width": 3 }, robot);

  // The axes in cm along the room's left and bottom edges, their text the
  // same size on screen at any zoom, their step the round one that keeps
  // the labels apart.
  function drawAxes() {
    while (axes.firstChild) axes.removeChild(axes.firstChild);
    const px = view.clientWidth > 0 ? Math.max(box.w / view.clientWidth, box.h / Math.max(view.clientHeight, 1)) : 1;
    const size = 11 * px;
    let step = 10;
    for (const s of [10, 20, 50, 100, 200, 500, 1000]) { step = s; if (s / px >= 60) break; }
    axes.setAttribute("font-size", f3(size));
    const x0 = Math.max(0, box.x - M), x1 = Math.min(W, box.x + box.w - M);
    const y0 = Math.max(0, M + H - box.y - box.h), y1 = Math.min(H, M + H - box.y);
    for (let x = Math.ceil(x0 / step) * step; x <= x1; x += step) {
      el("line", { x1: M + x, y1: M + H, x2: M + x, y2: M + H + 4 * px, stroke: "#546e7a", "stroke-width": px }, axes);
      el("text", { x: f3(M + x), y: f3(M + H + 4 * px + size), "text-anchor": "middle" }, axes).textContent = x;
    }
    for (let y = Math.ceil(y0 / step) * step; y <= y1; y += step) {
      el("line", { x1: M - 4 * px, y1: M + H - y, x2: M, y2: M + H - y, stroke: "#546e7a", "stroke-width": px }, axes);
      el("text", { x: f3(M - 6 * px), y: f3(M + H - y + size * 0.35), "text-anchor": "end" }, axes).textContent = y;
    }
    el("text", { x: f3(M + W), y: f3(M + H + 4 * px + 2 * size), "text-anchor": "end" }, axes).textContent = "cm";
  }
  function showBox() {
    view.setAttribute("viewBox", [box.x, box.y, box.w, box.h].map(f3).join(" "));
    drawAxes();
  }
  // Zoom (the wheel, about the point under it), pan (a drag), fit.
  function toRoom(clientX, clientY) {
    const p = view.createSVGPoint();
    p.x = clientX; p.y = clientY;
    return p.matrixTransform(view.getScreenCTM().inverse());
  }
  view.addEventListener("wheel", (e) => {
    e.preventDefault();
    const p = toRoom(e.clientX, e.clientY);
    const k = Math.min(4, Math.max(0.25, Math.pow(1.0015, e.deltaY)));
    const w = Math.min(room.w * 4, Math.max(20, box.w * k)), f = w / box.w;
    box = { x: p.x - (p.x - box.x) * f, y: p.y - (p.y - box.y) * f, w: w, h: box.h * f };
    showBox();
  }, { passive: false });
  let drag = null;
  view.addEventListener("pointerdown", (e) => {
    drag = { p: toRoom(e.clientX, e.clientY), id: e.pointerId };
    view.setPointerCapture(e.pointerId);
    view.classList.add("dragging");
  });
  view.addEventListener("pointermove", (e) => {
    if (!drag) return;
    const p = toRoom(e.clientX, e.clientY);
    box.x -= p.x - drag.p.x;
    box.y -= p.y - drag.p.y;
    showBox();
  });
  const endDrag = () => { drag = null; view.classList.remove("dragging"); };
  view.addEventListener("pointerup", endDrag);
  view.addEventListener("pointercancel", endDrag);
  document.getElementById("fit").addEventListener("click", () => { box = Object.assign({}, room); showBox(); });
  window.addEventListener("resize", () => { drawAxes(); drawPlots(); });

  // ---- the legend: every mark the room shows ----
  (function legend() {
    const lb = document.getElementById("legend-body");
    function entry(swatch, text) {
      const d = html("div", {}, lb);
      const s = el("svg", { width: 26, height: 14, viewBox: "0 0 26 14" }, d);
      swatch(s);
      html("span", {}, d, text);
    }
    html("h3", {}, lb, "Path (faint: the whole run)");
    for (let a = 1; a < run.activities.length; ++a)
      entry((s) => el("line", { x1: 1, y1: 7, x2: 25, y2: 7, stroke: run.colours[a], "stroke-width": 3 }, s), run.activities[a]);
    entry((s) => el("line", { x1: 1, y1: 7, x2: 25, y2: 7, stroke: "#37474f", "stroke-width": 3 }, s), "the path just driven");
    html("h3", {}, lb, "Robot");
    entry((s) => { el("circle", { cx: 9, cy: 7, r: 6, fill: "#90a4ae", stroke: "#263238", "stroke-width": 1.5 }, s);
      el("line", { x1: 9, y1: 7, x2: 15, y2: 7, stroke: "#263238", "stroke-width": 2 }, s); }, "robot, line: heading");
    entry((s) => el("path", { d: "M1 7L25 1V13Z", fill: "#1e88e5", "fill-opacity": 0.15, stroke: "#1e88e5", "stroke-opacity": 0.5 }, s), "front camera's view");
    entry((s) => el("path", { d: "M1 7L25 1V13Z", fill: "#8e24aa", "fill-opacity": 0.12, stroke: "#8e24aa", "stroke-opacity": 0.5 }, s), "rear camera's view");
    html("h3", {}, lb, "Room");
    entry((s) => el("circle", { cx: 13, cy: 7, r: 6, fill: "#e53935", stroke: "#b71c1c" }, s), "red item");
    entry((s) => el("circle", { cx: 13, cy: 7, r: 6, fill: "#ffcdd2", "fill-opacity": 0.5, stroke: "#b71c1c" }, s), "red item, collected");
    entry((s) => el("circle", { cx: 13, cy: 7, r: 6, fill: "#8d6e63", "fill-opacity": 0.6, stroke: "#4e342e" }, s), "obstacle");
    entry((s) => el("circle", { cx: 13, cy: 7, r: 6, fill: "#8d6e63", "fill-opacity": 0.08, stroke: "#4e342e", "stroke-dasharray": "3,2" }, s), "obstacle, not there now");
    html("h3", {}, lb, "This visit's events");
    run.marks.forEach((m, k) => {
      if (!m) return;
      entry((s) => { el("circle", { cx: 13, cy: 7, r: 6.5, fill: m[1] }, s);
        const t = el("text", { x: 13, y: 10, "text-anchor": "middle", "font-size": 9, "font-weight": "bold", fill: "#ffffff" }, s);
        t.textContent = m[0]; }, run.kinds[k]);
    });
  })();

  // The pose at t (us): the same rule as the simulator's Recording::pose_at.
  function poseAt(t) {
    const i = lastAtOrBefore(nk, (n) => kf[n * KF], t);
    if (i < 0 || i >= nk - 1) {
      const k = (i < 0 ? 0 : nk - 1) * KF;
      return { x: kf[k + 1], y: kf[k + 2], h: kf[k + 3], act: kf[k + 6], i: Math.max(i, 0) };
    }
    const a = i * KF, b = a + KF, mode = kf[a + 4], rate = kf[a + 5];
    let f = 1;
    if (mode !== 0 && rate > 0) {
      const span = mode === 2 ? Math.abs(kf[b + 3] - kf[a + 3]) : Math.hypot(kf[b + 1] - kf[a + 1], kf[b + 2] - kf[a + 2]);
      const dur = span / rate * 1e6;
      f = dur > 0 ? Math.min(1, Math.max(0, (t - kf[a]) / dur)) : 1;
    } else if (t < kf[b]) {
      f = 0;
    }
    return {
      x: kf[a + 1] + f * (kf[b + 1] - kf[a + 1]),
      y: kf[a + 2] + f * (kf[b + 2] - kf[a + 2]),
      h: kf[a + 3] + f * (kf[b + 3] - kf[a + 3]),
      act: kf[a + 6], i: i,
    };
  }

  function wedge(x, y, h, half, reach) {
    const r0 = (h - half) * Math.PI / 180, r1 = (h + half) * Math.PI / 180;
    return "M" + f3(x) + " " + f3(y) + "L" + f3(x + reach * Math.cos(r0)) + " " + f3(y + reach * Math.sin(r0)) +
      "A" + reach + " " + reach + " 0 0 1 " + f3(x + reach * Math.cos(r1)) + " " + f3(y + reach * Math.sin(r1)) + "Z";
  }

  // ---- events: the list, and the marks of the current visit on the floor ----
  const evs = run.ev;
  const evItems = evs.map((e) => {
    const li = document.createElement("li");
    // A visit's start and its outcome say "visit N: ..." themselves.
    const kind = run.kinds[e[1]];
    li.textContent = secs(e[0]) + " s  " + (kind === "visit" || kind === "outcome" ? e[5] : kind + ": " + e[5]);
    li.dataset.t = e[0];
    li.addEventListener("click", () => { pause(); seek(e[0]); });
    eventList.appendChild(li);
    return li;
  });
  const visitStarts = evs.filter((e) => run.kinds[e[1]] === "visit").map((e) => e[0]);
  let shownVisit = -1;
  function drawMarks(visit) {
    if (visit === shownVisit) return;
    shownVisit = visit;
    while (markGroup.firstChild) markGroup.removeChild(markGroup.firstChild);
    let lastX = NaN, lastY = NaN, n = 0;
    for (const e of evs) {
      if (e[4] !== visit || !run.marks[e[1]]) continue;
      n = Math.hypot(e[2] - lastX, e[3] - lastY) < 3 ? n + 1 : 0;
      lastX = e[2]; lastY = e[3];
      const c = el("circle", { cx: f3(e[2] + 13 * n), cy: f3(e[3]), r: 6.5, fill: run.marks[e[1]][1], stroke: "#ffffff" }, markGroup);
      el("title", {}, c).textContent = secs(e[0]) + " s " + run.kinds[e[1]] + ": " + e[5];
    }
  }
  let currentEvent = -1;
  function markEvents(t) {
    const cur = lastAtOrBefore(evs.length, (i) => evs[i][0], t);
    if (cur === currentEvent) return;
    const from = Math.min(cur, currentEvent) + 1, to = Math.max(cur, currentEvent);
    for (let n = Math.max(from, 0); n <= to; ++n) evItems[n].classList.toggle("past", n <= cur);
    if (currentEvent >= 0) evItems[currentEvent].classList.remove("current");
    currentEvent = cur;
    if (cur >= 0) {
      evItems[cur].classList.add("current");
      const top = evItems[cur].offsetTop - eventList.offsetTop;
      if (top < eventList.scrollTop || top > eventList.scrollTop + eventList.clientHeight - 20)
        eventList.scrollTop = Math.max(0, top - eventList.clientHeight / 2);
    }
  }

  // ---- the log: runs of one text at even steps ----
  const LR = 4, lg = run.log, nr = lg.length / LR, LOG_LINES = 60;
  function showLog(t) {
    const last = lastAtOrBefore(nr, (i) => lg[i * LR], t);
    const lines = [];
    for (let r = last; r >= 0 && lines.length < LOG_LINES; --r) {
      const t0 = lg[r * LR], step = lg[r * LR + 1], count = lg[r * LR + 2], text = run.texts[lg[r * LR + 3]];
      const shown = step > 0 ? Math.min(count, Math.floor((t - t0) / step) + 1) : count;
      for (let n = shown - 1; n >= 0 && lines.length < LOG_LINES; --n)
        lines.push(secs(t0 + n * step).padStart(10) + "  " + text);
    }
    logPane.textContent = lines.reverse().join("\n");
    logPane.scrollTop = logPane.scrollHeight;
  }

  // ---- the state panel: what the routines last read, and the robot's state ----
  const stateTable = document.getElementById("state");
  const cells = {};
  for (const [id, label] of [["battery", "battery"], ["run", "run mode, speed"], ["distance", "distance this run"],
    ["front", "front camera"], ["rear", "rear camera"], ["ultrasonic", "ultrasonic"], ["switches", "contact switches"],
    ["infrared", "infrared"], ["light", "lid light level"], ["light-ref", "light reference"], ["lid", "lid"],
    ["bin", "bin"], ["timer", "waiting timer"], ["routine", "routine"], ["phase", "phase"], ["voice", "voice"]]) {
    const tr = html("tr", {}, stateTable);
    html("th", {}, tr, label);
    cells[id] = html("td", { id: "p-" + id }, tr, "-");
  }
  const NONE = "-";
  const MODES = ["stop", "straight", "turn"];
  function camera(s, i) {
    if (i < 0) return NONE;
    return s.v[2][i] === 0 ? "no target" : "column " + s.v[0][i] + ", row " + s.v[1][i] + ", size " + s.v[2][i];
  }
  function showState(t, p) {
    const put = (id, text) => { if (cells[id].textContent !== text) cells[id].textContent = text; };
    let i = at(sig.battery, t);
    put("battery", i < 0 ? NONE : (sig.battery.v[0][i] / 100).toFixed(2) + " V");
    i = at(sig.run, t);
    put("run", i < 0 ? NONE : (MODES[sig.run.v[0][i]] || "mode " + sig.run.v[0][i]) + ", speed " + sig.run.v[1][i]);
    put("distance", i < 0 ? NONE : sig.run.v[2][i] + " cm");
    put("front", camera(sig.front, at(sig.front, t)));
    put("rear", camera(sig.rear, at(sig.rear, t)));
    i = at(sig.ultrasonic, t);
    const u = sig.ultrasonic.v;
    put("ultrasonic", i < 0 ? NONE : "front " + u[0][i] + ", rear " + u[1][i] + ", left " + u[2][i] + ", right " + u[3][i] + " cm");
    i = at(sig.switches, t);
    if (i < 0) {
      put("switches", NONE);
    } else {
      const touching = [];
      for (let k = 0; k < 8; ++k) if (!(sig.switches.v[0][i] & (1 << k))) touching.push(k + 1);
      put("switches", touching.length ? "in contact: " + touching.join(", ") : "none in contact");
    }
    i = at(sig.infrared, t);
    put("infrared", i < 0 ? NONE : sig.infrared.v[0][i] === 1 ? "full" : "not full");
    i = at(sig.light, t);
    put("light", i < 0 ? NONE : sig.light.v[0][i] < 0 ? "read failed" : String(sig.light.v[0][i]));
    i = at(sig.light_ref, t);
    const ref = i < 0 ? -1 : sig.light_ref.v[0][i];
    put("light-ref", ref < 0 ? NONE : ref + " (open above " + (ref + run.limits.lid_open) + ")");
    i = at(sig.lid, t);
    put("lid", i < 0 ? NONE : sig.lid.v[0][i] ? "open" : "shut");
    i = at(sig.fill, t);
    put("bin", i < 0 ? NONE : sig.fill.v[0][i] + "% full");
    i = at(sig.timer, t);
    put("timer", i < 0 ? NONE : "trash_timer " + sig.timer.v[0][i]);
    i = at(sig.routine, t);
    put("routine", i < 0 || sig.routine.v[0][i] === 0 ? "none" : run.routines[sig.routine.v[0][i] - 1]);
    put("phase", run.activities[p.act]);
    const s = lastAtOrBefore(nSaid, (k) => said[3 * k], t);
    put("voice", s >= 0 && t < said[3 * s] + said[3 * s + 2]
      ? said[3 * s + 1] + ": " + run.phrases[said[3 * s + 1] - 1] : "silent");
  }

  // ---- the plots: one time axis, the slider's cursor ----
  const plots = [];
  function addPlot(id, title, band) {
    const d = html("div", { class: band ? "plot band" : "plot", id: "plot-" + id }, plotsBox);
    html("span", { class: "plot-title" }, d, title);
    const c = html("canvas", {}, d);
    const p = { id: id, box: d, canvas: c, lines: [] };
    plots.push(p);
    return p;
  }
  // A step line of one signal's value k (a value below `floor` is a gap),
  // optionally shifted.
  function line(s, k, colour, opts) {
    return Object.assign({ s: s, k: k, colour: colour, add: 0, floor: -Infinity, dash: null }, opts || {});
  }
  function flat(value, colour) { return { value: value, colour: colour, dash: [4, 3] }; }
  const maxOf = (s, k, extra) => { let m = extra || 0; for (const v of s.v[k]) m = Math.max(m, v); return m; };
  const batteryPlot = addPlot("battery", "battery, V");
  batteryPlot.lines.push(line(sig.battery, 0, "#2e7d32", { scale: 0.01 }));
  {
    let lo = Infinity, hi = -Infinity;
    for (const v of sig.battery.v[0]) { lo = Math.min(lo, v / 100); hi = Math.max(hi, v / 100); }
    batteryPlot.range = lo <= hi ? [lo - 0.02, hi + 0.02] : [0, 1];
  }
  const lightPlot = addPlot("light", "lid light level; reference, +" + run.limits.lid_open + " (open above)");
  lightPlot.lines.push(line(sig.light_ref, 0, "#90a4ae", { floor: 0, dash: [4, 3] }),
    line(sig.light_ref, 0, "#ef6c00", { floor: 0, add: run.limits.lid_open, dash: [4, 3] }),
    line(sig.light, 0, "#6d4c41", { floor: 0 }));
  lightPlot.range = [0, Math.max(maxOf(sig.light, 0), maxOf(sig.light_ref, 0) + run.limits.lid_open, 4) * 1.1];
  const sizePlot = addPlot("size", "front camera size; in view above " + run.limits.in_view + ", gone below reference -" + run.limits.gone);
  sizePlot.lines.push(flat(run.limits.in_view, "#1565c0"),
    line(sig.ratio_ref, 0, "#c62828", { floor: 0, add: -run.limits.gone, dash: [4, 3] }),
    line(sig.front, 2, "#1e88e5"));
  sizePlot.range = [0, Math.max(maxOf(sig.front, 2), 10) * 1.1];
  const distPlot = addPlot("front", "front ultrasonic, cm; alarm below " + run.limits.alarm);
  distPlot.lines.push(flat(run.limits.alarm, "#d50000"), line(sig.ultrasonic, 0, "#5e35b1"));
  distPlot.range = [0, Math.max(maxOf(sig.ultrasonic, 0), run.limits.alarm) * 1.1];
  const bandPlot = addPlot("phases", "phases", true);
  const timePlot = addPlot("time", "", true);

  let span = [0, run.end];
  function spanAt(t) {
    const width = parseFloat(spanSelect.value) * 1e6;
    if (!(width > 0) || width >= run.end) return [0, Math.max(run.end, 1)];
    const t0 = Math.min(Math.max(0, t - width / 2), run.end - width);
    return [t0, t0 + width];
  }
  function drawPlot(p) {
    const c = p.canvas, dpr = window.devicePixelRatio || 1;
    const w = p.box.clientWidth, h = p.box.clientHeight;
    if (c.width !== Math.round(w * dpr) || c.height !== Math.round(h * dpr)) {
      c.width = Math.round(w * dpr);
      c.height = Math.round(h * dpr);
    }
    const g = c.getContext("2d");
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, h);
    const [t0, t1] = span, x = (t) => (t - t0) / (t1 - t0) * w;
    g.font = "10px sans-serif";
    if (p === timePlot) {
      // Seconds, at a round step that keeps the numbers apart.
      const per = (t1 - t0) / 1e6 / Math.max(w, 1) * 70;
      let step = 1;
      for (const s of [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800, 3600, 7200]) { step = s; if (s >= per) break; }
      g.fillStyle = "#546e7a";
      g.strokeStyle = "#90a4ae";
      g.lineWidth = 1;
      for (let s = Math.ceil(t0 / 1e6 / step) * step; s <= t1 / 1e6; s += step) {
        const xs = x(s * 1e6);
        g.beginPath(); g.moveTo(xs, 0); g.lineTo(xs, 4); g.stroke();
        g.fillText((Math.round(s * 10) / 10) + (s === 0 ? " s" : ""), xs + 2, 13);
      }
      return;
    }
    if (p === bandPlot) {
      // Each stretch of one activity between two keyframes, in its colour.
      for (let i = Math.max(0, lastAtOrBefore(nk, (n) => kf[n * KF], t0)); i < nk - 1 && kf[i * KF] < t1; ++i) {
        g.fillStyle = run.colours[kf[i * KF + 6]];
        const a = x(kf[i * KF]), b = x(kf[(i + 1) * KF]);
        g.fillRect(a, 2, Math.max(b - a, 0.5), h - 4);
      }
      return;
    }
    const [lo, hi] = p.range, y = (v) => h - 2 - (v - lo) / (hi - lo) * (h - 4);
    // The scale: the values at the top and the bottom.
    g.fillStyle = "#78909c";
    g.textAlign = "right";
    const label = (v) => String(Math.round(v * 100) / 100);
    g.fillText(label(hi), w - 3, 10);
    g.fillText(label(lo), w - 3, h - 3);
    g.textAlign = "left";
    for (const l of p.lines) {
      g.strokeStyle = l.colour;
      g.lineWidth = 1.5;
      g.setLineDash(l.dash || []);
      g.beginPath();
      if (l.value !== undefined) {
        g.moveTo(0, y(l.value));
        g.lineTo(w, y(l.value));
        g.stroke();
        continue;
      }
      // Steps: each change's value from its time to the next change's.
      const s = l.s, v = s.v[l.k], scale = l.scale || 1;
      const first = Math.max(0, at(s, t0)), last = at(s, t1);
      let open = false;
      for (let i = first; i <= last; ++i) {
        if (v[i] < l.floor) { open = false; continue; }
        const xa = x(Math.max(s.t[i] * 1000, t0));
        const xb = x(i < last ? s.t[i + 1] * 1000 : Math.min(t1, run.end));
        const yy = y(v[i] * scale + l.add);
        if (open) g.lineTo(xa, yy); else g.moveTo(xa, yy);
        g.lineTo(xb, yy);
        open = true;
      }
      g.stroke();
    }
    g.setLineDash([]);
  }
  function drawPlots() {
    plotsBox.dataset.t0 = span[0];
    plotsBox.dataset.t1 = span[1];
    for (const p of plots) drawPlot(p);
  }
  function placeCursor(t) {
    const w = plotsBox.clientWidth;
    plotCursor.style.left = ((t - span[0]) / (span[1] - span[0]) * w - 1).toFixed(2) + "px";
  }
  plotsBox.addEventListener("click", (e) => {
    const r = plotsBox.getBoundingClientRect();
    pause();
    seek(Math.round(span[0] + (e.clientX - r.left) / r.width * (span[1] - span[0])));
  });
  spanSelect.addEventListener("change", () => { span = spanAt(now); drawPlots(); placeCursor(now); });

  // ---- the voice: each announcement's sound as the replay passes it ----
  const sounds = {};
  for (const code in run.sounds || {}) {
    const a = new Audio(run.sounds[code]);
    a.id = "sound-" + code;
    a.preload = "auto";
    sounds[code] = a;
    document.body.appendChild(a);
  }
  let heard = 0;
  function hear(from, to) {
    if (!Object.keys(sounds).length) return;
    const k = lastAtOrBefore(nSaid, (j) => said[3 * j], to);
    if (k >= 0 && said[3 * k] > from) {
      const a = sounds[said[3 * k + 1]];
      if (a) {
        for (const c in sounds) if (sounds[c] !== a) sounds[c].pause();
        a.currentTime = 0;
        const p = a.play();
        if (p && p.catch) p.catch(() => {});
        ++heard;
        document.body.dataset.heard = heard + ":" + said[3 * k + 1];
      }
    }
  }

  // ---- time ----
  let now = 0;
  function seek(t) {
    now = Math.max(0, Math.min(run.end, t));
    slider.value = (now / 1e6).toFixed(3);
    render();
  }
  function render() {
    const p = poseAt(now);
    body.setAttribute("cx", f3(p.x));
    body.setAttribute("cy", f3(p.y));
    const hr = p.h * Math.PI / 180;
    nose.setAttribute("x1", f3(p.x));
    nose.setAttribute("y1", f3(p.y));
    nose.setAttribute("x2", f3(p.x + R * Math.cos(hr)));
    nose.setAttribute("y2", f3(p.y + R * Math.sin(hr)));
    robot.setAttribute("data-heading", f3(((p.h % 360) + 360) % 360));
    fovFront.setAttribute("d", wedge(p.x, p.y, p.h, run.fov / 2, run.fov_reach));
    fovRear.setAttribute("d", wedge(p.x, p.y, p.h + 180, run.fov / 2, run.fov_reach));
    const pts = [];
    for (let n = Math.max(0, p.i - 30); n <= p.i; ++n) pts.push(f3(kf[n * KF + 1]) + "," + f3(kf[n * KF + 2]));
    pts.push(f3(p.x) + "," + f3(p.y));
    trail.setAttribute("points", pts.join(" "));
    // Only what changed is touched: a long run has hundreds of items.
    run.items.forEach((it, n) => {
      const state = now < it[3] ? "future" : it[4] >= 0 && now >= it[4] ? "taken" : "present";
      if (itemStates[n] === state) return;
      itemStates[n] = state;
      const e = itemEls[n];
      e.setAttribute("visibility", state === "future" ? "hidden" : "visible");
      e.setAttribute("fill", state === "taken" ? "#ffcdd2" : "#e53935");
      e.setAttribute("fill-opacity", state === "taken" ? 0.5 : 1);
      e.setAttribute("stroke", "#b71c1c");
      e.setAttribute("data-state", state);
    });
    run.obs.forEach((o, n) => {
      const there = now >= o[3] && (o[4] < 0 || now < o[4]);
      if (obstacleStates[n] === there) return;
      obstacleStates[n] = there;
      const e = obstacleEls[n];
      e.setAttribute("fill", "#8d6e63");
      e.setAttribute("fill-opacity", there ? 0.6 : 0.08);
      e.setAttribute("stroke", "#4e342e");
      e.setAttribute("stroke-dasharray", there ? "none" : "4,3");
      e.setAttribute("data-state", there ? "present" : "absent");
    });
    const cur = lastAtOrBefore(evs.length, (i) => evs[i][0], now);
    const visit = cur >= 0 ? evs[cur][4] : 0;
    drawMarks(visit);
    markEvents(now);
    showLog(now);
    showState(now, p);
    const s = spanAt(now);
    if (s[0] !== span[0] || s[1] !== span[1]) { span = s; drawPlots(); }
    placeCursor(now);
    clock.textContent = "t = " + secs(now) + " s / " + secs(run.end) + " s, visit " + visit + ", " + run.activities[p.act];
  }

  slider.max = (run.end / 1e6).toFixed(3);
  slider.addEventListener("input", () => { seek(Math.round(parseFloat(slider.value) * 1e6)); });

  let playing = false, lastFrame = 0;
  function frame(ts) {
    if (!playing) return;
    const dt = lastFrame ? ts - lastFrame : 0;
    lastFrame = ts;
    const from = now;
    seek(now + dt * 1000 * parseFloat(speedSelect.value));
    hear(from, now);
    if (now >= run.end) { pause(); return; }
    requestAnimationFrame(frame);
  }
  function play() {
    if (now >= run.end) seek(0);
    playing = true; lastFrame = 0; playButton.textContent = "Pause";
    requestAnimationFrame(frame);
  }
  function pause() { playing = false; playButton.textContent = "Play"; }
  playButton.addEventListener("click", () => { if (playing) pause(); else play(); });

  // ---- keys ----
  function step(us) { const from = now; seek(now + us); if (us > 0) hear(from, now); }
  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const k = e.key;
    if (k === " ") { if (playing) pause(); else play(); }
    else if (k === "ArrowRight") step(e.shiftKey ? 10e6 : 1e6);
    else if (k === "ArrowLeft") step(e.shiftKey ? -10e6 : -1e6);
    else if (k === "n") { const n = visitStarts.find((t) => t > now); if (n !== undefined) seek(n); }
    else if (k === "p") {
      // The start of the visit before the one in progress (or of this one,
      // past its first moment).
      const i = lastAtOrBefore(visitStarts.length, (j) => visitStarts[j], now - 1);
      if (i >= 0) seek(visitStarts[i]);
    }
    else if (k === "+" || k === "=") speedSelect.selectedIndex = Math.min(speedSelect.options.length - 1, speedSelect.selectedIndex + 1);
    else if (k === "-") speedSelect.selectedIndex = Math.max(0, speedSelect.selectedIndex - 1);
    else return;
    e.preventDefault();
  });

  showBox();
  const start = parseFloat(new URLSearchParams(location.search).get("t"));
  span = spanAt(isFinite(start) ? start * 1e6 : 0);
  drawPlots();
  seek(isFinite(start) ? Math.round(start * 1e6) : 0);
})();
