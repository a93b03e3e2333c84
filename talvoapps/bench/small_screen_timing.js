// The timing of a small-screen page, shared by the pages beside it: each defines `screenText`
// (its screen written as markup) and calls measure() with the fonts it shows. One render takes
// the last screen away (untimed, with its layout), then parses the text, attaches it, styles it
// and lays it out (timed); `?mode=paint` renders once a frame, in requestAnimationFrame, so each
// render's screen is painted before the next render, and `?mode=tight` (the default) renders
// back to back. The median of the timed part is posted to /result in microseconds.

function renderScreen(host) {
  host.replaceChildren();
  host.getBoundingClientRect();
  const started = performance.now();
  const screen = document.createElement("div");
  screen.innerHTML = screenText;
  host.appendChild(screen);
  screen.getBoundingClientRect();
  return performance.now() - started;
}

function medianOf(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// Resolves after `count` frames, each rendering once before it paints; the frame's own start
// times what a frame takes, render and paint together.
function renderEachFrame(host, count, times, frames) {
  return new Promise(resolve => {
    let last = 0;
    function frame(now) {
      if (last) frames.push(now - last);
      last = now;
      if (times.length >= count) {
        resolve();
        return;
      }
      times.push(renderScreen(host));
      requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
  });
}

async function measure(fonts) {
  for (const [font, text] of fonts) await document.fonts.load(font, text);
  const params = new URLSearchParams(location.search);
  const paint = params.get("mode") === "paint";
  const renders = Number(params.get("renders") || (paint ? 600 : 2000));
  const host = document.getElementById("host");
  const times = [];
  const frames = [];
  if (paint) {
    await renderEachFrame(host, 60, [], []);
    await renderEachFrame(host, renders, times, frames);
  } else {
    for (let i = 0; i < 300; i++) renderScreen(host);
    for (let i = 0; i < renders; i++) times.push(renderScreen(host));
  }
  const result = {
    median_us: 1000 * medianOf(times),
    frame_us: frames.length ? 1000 * medianOf(frames) : 0,
    isolated: self.crossOriginIsolated,
    pixel_ratio: devicePixelRatio,
    width: innerWidth,
    height: innerHeight,
  };
  await fetch("result", { method: "POST", body: JSON.stringify(result) });
}
