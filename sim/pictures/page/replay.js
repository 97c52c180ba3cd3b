/* replay.js -- the replay page's script.
 *
 * It draws the room from the data element, then follows the time slider:
 * the robot (its body, heading and both cameras' fields of view), the
 * items and obstacles present at that time, the event list and the
 * routines' log lines up to it. The robot's elements are drawn in the
 * room's own frame (cm, y up) under one transform, like the drawing of the
 * run. "?t=SECONDS" in the page's address starts the replay there.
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
  const eventList = document.getElementById("events");
  const logPane = document.getElementById("log");
  document.title = "binbot-sim replay, seed " + run.seed;

  function el(name, attrs, parent) {
    const e = document.createElementNS(NS, name);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }
  const f3 = (v) => (Math.round(v * 1000) / 1000).toString();
  const secs = (us) => (us / 1e6).toFixed(3);

  view.setAttribute("viewBox", [0, 0, W + 2 * M, H + 2 * M].join(" "));
  const world = el("g", { id: "world", transform: "translate(" + M + "," + (M + H) + ") scale(1,-1)" }, view);
  el("rect", { x: 0, y: 0, width: W, height: H, fill: "#fafafa", stroke: "#424242", "stroke-width": 3 }, world);
  for (let x = 100; x < W; x += 100) el("line", { x1: x, y1: 0, x2: x, y2: H, stroke: "#e0e0e0" }, world);
  for (let y = 100; y < H; y += 100) el("line", { x1: 0, y1: y, x2: W, y2: y, stroke: "#e0e0e0" }, world);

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

  // The pose at t (us): the same rule as the simulator's Recording::pose_at.
  function poseAt(t) {
    let lo = 0, hi = nk;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (kf[mid * KF] <= t) lo = mid + 1; else hi = mid; }
    const i = lo - 1;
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

  // Events: the list, and the marks of the current visit on the floor.
  const evs = run.ev;
  const evItems = evs.map((e, n) => {
    const li = document.createElement("li");
    // A visit's start and its outcome say "visit N: ..." themselves.
    const kind = run.kinds[e[1]];
    li.textContent = secs(e[0]) + " s  " + (kind === "visit" || kind === "outcome" ? e[5] : kind + ": " + e[5]);
    li.dataset.t = e[0];
    li.addEventListener("click", () => { pause(); seek(e[0]); });
    eventList.appendChild(li);
    return li;
  });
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
    let lo = 0, hi = evs.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (evs[mid][0] <= t) lo = mid + 1; else hi = mid; }
    const cur = lo - 1;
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

  // The log: runs of one text at even steps.
  const LR = 4, lg = run.log, nr = lg.length / LR, LOG_LINES = 60;
  function showLog(t) {
    let lo = 0, hi = nr;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (lg[mid * LR] <= t) lo = mid + 1; else hi = mid; }
    const lines = [];
    for (let r = lo - 1; r >= 0 && lines.length < LOG_LINES; --r) {
      const t0 = lg[r * LR], step = lg[r * LR + 1], count = lg[r * LR + 2], text = run.texts[lg[r * LR + 3]];
      const upto = step > 0 ? Math.min(count, Math.floor((t - t0) / step) + 1) : count;
      for (let n = upto - 1; n >= 0 && lines.length < LOG_LINES; --n)
        lines.push(secs(t0 + n * step).padStart(10) + "  " + text);
    }
    logPane.textContent = lines.reverse().join("\n");
    logPane.scrollTop = logPane.scrollHeight;
  }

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
    let visit = 0;
    const cur = (function () { let lo = 0, hi = evs.length; while (lo < hi) { const m = (lo + hi) >> 1; if (evs[m][0] <= now) lo = m + 1; else hi = m; } return lo - 1; })();
    if (cur >= 0) visit = evs[cur][4];
    drawMarks(visit);
    markEvents(now);
    showLog(now);
    clock.textContent = "t = " + secs(now) + " s / " + secs(run.end) + " s, visit " + visit + ", " + run.activities[p.act];
  }

  slider.max = (run.end / 1e6).toFixed(3);
  slider.addEventListener("input", () => { seek(Math.round(parseFloat(slider.value) * 1e6)); });

  let playing = false, lastFrame = 0;
  function frame(ts) {
    if (!playing) return;
    const dt = lastFrame ? ts - lastFrame : 0;
    lastFrame = ts;
    seek(now + dt * 1000 * parseFloat(speedSelect.value));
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

  const start = parseFloat(new URLSearchParams(location.search).get("t"));
  seek(isFinite(start) ? Math.round(start * 1e6) : 0);
})();
