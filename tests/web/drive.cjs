// Drives Debian's Chromium (headless, WebGL through SwiftShader) over a folder written by
// `qxpack web`, served by a static server of its own on 127.0.0.1. One command a run; the
// result is one JSON line on standard output (tests/web_test.cpp and bench/web_bench.sh read it).
//
//   node drive.cjs DIR frame T W H OUT.png [mesa] [triangles]
//                                            index.html?time=T in a W x H window: the canvas
//                                            as PNG once the title says "frame T ready";
//                                            mesa: WebGL on the X display's OpenGL (Mesa's
//                                            llvmpipe, as qxrender's) instead of SwiftShader;
//                                            triangles: &lines=triangles
//   node drive.cjs DIR play SECONDS          clicks Start; over SECONDS of playing: music bytes
//                                            decoded against real time, drawn demo time against
//                                            the audio output timestamp, frames drawn
//   node drive.cjs DIR error                 clicks Start; the message the page shows
//   node drive.cjs DIR load W H              clicks Start; milliseconds to the first demo frame,
//                                            then frames per second over 5 s from 3 s on
//   node drive.cjs DIR loading W H           clicks Start; the loading frames drawn until the
//                                            demo plays with the progress each showed, and how
//                                            many different pictures the canvas showed in them
//
// Environment: QX_CHROMIUM (default /usr/bin/chromium).
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const os = require("os");
const puppeteer = require("puppeteer-core");

const kTypes = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

function serve(dir) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname).replace(/^\/+/, "");
    const file = path.join(dir, name || "index.html");
    if (!file.startsWith(path.resolve(dir)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end("not found");
      return;
    }
    response.writeHead(200, { "Content-Type": kTypes[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// WebGL through ANGLE on SwiftShader (no display needed), or with "mesa" on the OpenGL of the
// X display in DISPLAY.
async function launch(width, height, extra, mesa) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qxweb-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.QX_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir: profile,
    args: [
      "--headless=new", ...(mesa ? ["--use-angle=gl", "--ignore-gpu-blocklist"] : ["--use-angle=swiftshader"]),
      "--enable-unsafe-swiftshader",
      "--autoplay-policy=no-user-gesture-required", "--no-sandbox", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
      "--disable-gpu-vsync", `--window-size=${width},${height}`, ...extra,
    ],
    defaultViewport: { width, height, deviceScaleFactor: 1 },
  });
  return { browser, profile };
}

async function waitTitle(page, pattern, ms) {
  await page.waitForFunction((p) => new RegExp(p).test(document.title), { timeout: ms, polling: 50 }, pattern);
  return page.title();
}

async function main() {
  const [dir, command, ...rest] = process.argv.slice(2);
  const server = await serve(path.resolve(dir));
  const base = `http://127.0.0.1:${server.address().port}/`;
  // Playing is measured in a small window: software WebGL keeps the frames coming there.
  const sized = command === "load" || command === "loading";
  const width = command === "frame" ? Number(rest[1]) : sized ? Number(rest[0]) : 480;
  const height = command === "frame" ? Number(rest[2]) : sized ? Number(rest[1]) : 270;
  // The frame rate is measured without the display's 60 Hz cap.
  const options = command === "frame" ? rest.slice(4) : [];
  const { browser, profile } = await launch(width, height, command === "load" ? ["--disable-frame-rate-limit"] : [],
                                            options.includes("mesa"));
  let result;
  try {
    const page = await browser.newPage();
    const console = [];
    page.on("console", (m) => console.push(m.text()));
    page.on("pageerror", (e) => console.push(String(e)));
    if (command === "frame") {
      const [time, , , out] = rest;
      await page.goto(`${base}index.html?time=${time}${options.includes("triangles") ? "&lines=triangles" : ""}`);
      const title = await waitTitle(page, "ready|error", 120000);
      const png = await page.evaluate(() => document.getElementById("canvas").toDataURL("image/png"));
      fs.writeFileSync(out, Buffer.from(png.split(",")[1], "base64"));
      const renderer = await page.evaluate(() => {
        const gl = document.getElementById("canvas").getContext("webgl2") ||
                   document.getElementById("canvas").getContext("webgl");
        const info = gl && gl.getExtension("WEBGL_debug_renderer_info");
        return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : "";
      });
      result = { title, renderer, console };
    } else if (command === "play") {
      const seconds = Number(rest[0]);
      await page.goto(`${base}index.html`);
      await page.click("#start");
      await waitTitle(page, "playing|error|ended", 120000);
      // Let the queue fill, then measure.
      await new Promise((r) => setTimeout(r, 1000));
      result = await page.evaluate(async (seconds) => {
        const context = SDL.audioContext;
        const b0 = Module._qxWebAudioBytes(), t0 = performance.now();
        const d0 = Module.qxDrawn.length;
        let worst = 0, samples = 0;
        // The music position heard at a context time, from the buffers SDL queued.
        function heardAt(contextTime) {
          const buffers = Module.qxAudioBuffers;
          for (let i = buffers.length - 1; i >= 0; --i)
            if (buffers[i].start <= contextTime)
              return buffers[i].ms + Math.min(contextTime - buffers[i].start, buffers[i].duration) * 1000;
          return null;
        }
        await new Promise((resolve) => {
          function frame() {
            const last = Module.qxDrawn[Module.qxDrawn.length - 1];
            const stamp = context.getOutputTimestamp();
            if (last && stamp.performanceTime > 0) {
              // What the speakers played at the moment the frame's time was taken.
              const heard = heardAt(stamp.contextTime + (last[0] - stamp.performanceTime) / 1000);
              if (heard !== null) {
                worst = Math.max(worst, Math.abs(heard - last[1]));
                ++samples;
              }
            }
            if (performance.now() - t0 < seconds * 1000) requestAnimationFrame(frame); else resolve();
          }
          requestAnimationFrame(frame);
        });
        const realMs = performance.now() - t0;
        const musicMs = (Module._qxWebAudioBytes() - b0) / 176.4;
        return { musicMs, realMs, ratio: musicMs / realMs, worstSyncMs: worst, samples,
                 frames: Module.qxDrawn.length - d0, title: document.title };
      }, seconds);
      result.console = console;
    } else if (command === "error") {
      await page.goto(`${base}index.html`);
      await page.click("#start");
      const title = await waitTitle(page, "error|playing|ended", 120000);
      const text = await page.evaluate(() => document.getElementById("message").textContent);
      const canvasShown = await page.evaluate(() => getComputedStyle(document.getElementById("canvas")).display !== "none");
      result = { title, text, canvasShown, console };
    } else if (command === "load") {
      await page.goto(`${base}index.html`);
      const t0 = Date.now();
      const pageT0 = await page.evaluate(() => performance.now());
      await page.click("#start");
      await page.waitForFunction(() => window.Module && Module.qxDrawn && Module.qxDrawn.length > 0,
                                 { timeout: 120000, polling: 10 });
      const loadMs = Date.now() - t0;
      // Where the time went, from the Start click: the first and the last loading frame (none
      // without a loading scene) and the first demo frame.
      const phases = await page.evaluate((pageT0) => {
        const loading = Module.qxLoadingDrawn || [];
        const since = (t) => Math.round(t - pageT0);
        return { loadingFrames: loading.length, firstLoadingMs: loading.length ? since(loading[0][0]) : null,
                 lastLoadingMs: loading.length ? since(loading[loading.length - 1][0]) : null,
                 firstFrameMs: since(Module.qxDrawn[0][0]) };
      }, pageT0);
      // Frame rate over 5 s of playing, after 3 s in which the browser's WebGL meets (and
      // compiles) the programs of the first scene.
      const fps = await page.evaluate(async () => {
        await new Promise((r) => setTimeout(r, 3000));
        const n0 = Module.qxDrawn.length, t0 = performance.now();
        await new Promise((r) => setTimeout(r, 5000));
        return (Module.qxDrawn.length - n0) / ((performance.now() - t0) / 1000);
      });
      result = { loadMs, fps, ...phases, console };
    } else if (command === "loading") {
      await page.goto(`${base}index.html`);
      await page.click("#start");
      // The canvas is read in the task that drew the loading frame, before the browser has
      // shown and dropped it: the page's event is wrapped as soon as the page has its Module.
      await page.waitForFunction(() => window.Module && Module.qxEvent, { timeout: 120000, polling: 5 });
      await page.evaluate(() => {
        const pageEvent = Module.qxEvent;
        window.qxLoadingPictures = [];
        Module.qxEvent = function (kind, status) {
          if (kind === "loading")
            window.qxLoadingPictures.push(document.getElementById("canvas").toDataURL("image/png"));
          return pageEvent(kind, status);
        };
      });
      const title = await waitTitle(page, "playing|error|ended", 120000);
      result = await page.evaluate(() => {
        const drawn = Module.qxLoadingDrawn;
        return { title: document.title, loadingFrames: drawn.length,
                 loadingMs: drawn.length ? drawn[drawn.length - 1][0] - drawn[0][0] : 0,
                 progress: drawn.map((frame) => frame[1]),
                 lastProgress: drawn.length ? drawn[drawn.length - 1][1] : -1,
                 pictures: window.qxLoadingPictures.length,
                 differentPictures: new Set(window.qxLoadingPictures).size };
      });
      result.title = title;
      result.console = console;
    } else {
      throw new Error(`unknown command ${command}`);
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  process.stdout.write(JSON.stringify(result) + "\n");
}

main().catch((error) => {
  process.stdout.write(JSON.stringify({ failure: String(error && error.stack || error) }) + "\n");
  process.exit(1);
});
