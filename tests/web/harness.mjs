// harness.mjs: what the browser tests share: chromium through puppeteer-core, gh-console
// --web as a child process, the page's screen read back, and the PC's colours.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, delimiter } from 'node:path';
import puppeteer from 'puppeteer-core';

// The sixteen colours of a PC's text mode as CSS computes them.
export const PC_COLOURS = [
  'rgb(0, 0, 0)', 'rgb(0, 0, 170)', 'rgb(0, 170, 0)', 'rgb(0, 170, 170)',
  'rgb(170, 0, 0)', 'rgb(170, 0, 170)', 'rgb(170, 85, 0)', 'rgb(170, 170, 170)',
  'rgb(85, 85, 85)', 'rgb(85, 85, 255)', 'rgb(85, 255, 85)', 'rgb(85, 255, 255)',
  'rgb(255, 85, 85)', 'rgb(255, 85, 255)', 'rgb(255, 255, 85)', 'rgb(255, 255, 255)',
];

export function scratchDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Polls fn until it returns a truthy value; its last value, or an error naming what.
export async function waitFor(what, fn, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(dir, name);
      if (existsSync(path)) return path;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path)');
}

// A headless chromium with a fresh profile; close() also removes the profile.
export async function launchBrowser() {
  const profile = scratchDir('gh-web-profile-');
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--user-data-dir=' + profile,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: false,  // --headless is among the arguments above, as given
    args,
    userDataDir: profile,
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// gh-console --web on a port the kernel picks (0) for this socket: the URL it printed, its
// output, its end.
export async function startWeb(ghConsole, socketPath) {
  const child = spawn(ghConsole, ['--web', '127.0.0.1:0', socketPath], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const line = await Promise.race([
    waitFor('the URL line of gh-console', () => /^Serving node (\d+) on (http:\/\/\S+)\n/m.exec(stdout)),
    exited.then(({ code, signal }) => {
      throw new Error(`gh-console ended (${code ?? signal}) before serving: ${stderr}`);
    }),
  ]);
  const url = new URL(line[2]);
  return {
    child,
    node: Number(line[1]),
    url,
    token: url.searchParams.get('token'),
    exited,
    output: () => ({ stdout, stderr }),
    // The same address with another token (or none when token is null).
    urlWith(path, token) {
      const u = new URL(path, url);
      if (token !== null) u.searchParams.set('token', token);
      return u.toString();
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

// The page's screen: per row its text, and per cell the colours CSS shows and whether it
// flashes, with every animation held at its start (so a flashing cell shows its colour);
// the cursor's cell (null when hidden) and the colour of its mark.
export async function readScreen(page) {
  return page.evaluate(() => {
    for (const a of document.getAnimations()) {
      a.pause();
      a.currentTime = 0;
    }
    const rows = [...document.querySelectorAll('#screen .row')].map((row) => {
      const cells = [...row.children].map((el) => {
        const style = getComputedStyle(el);
        return {
          text: el.textContent,
          fg: style.color,
          bg: style.backgroundColor,
          flashes: style.animationName === 'flash',
        };
      });
      return { text: cells.map((c) => c.text).join(''), cells };
    });
    // The cursor: the cell that draws it, and how its mark looks.
    let cursor = null;
    document.querySelectorAll('#screen .row').forEach((row, y) => {
      [...row.children].forEach((el, x) => {
        if (!el.classList.contains('cursor')) return;
        const mark = getComputedStyle(el, '::after');
        cursor = { x, y, mark: mark.content !== 'none' && parseFloat(mark.height) > 0 ? mark.backgroundColor : null };
      });
    });
    return { rows, cursor };
  });
}

// A display file as gh-view shows it: the 25 rows of glyphs, and the cells (character
// byte, attribute byte) of gh-view --cells.
export function viewFile(ghView, file) {
  const text = execFileSync(ghView, [file], { encoding: 'utf8' });
  const rows = text.split('\n').slice(0, 25).map((line) => [...line.replace(/\x1b\[[0-9;]*m/g, '')]);
  const dump = execFileSync(ghView, ['--cells', file], { encoding: 'utf8' }).split('\n');
  const cells = Buffer.alloc(4000);
  for (let y = 0; y < 25; y++) Buffer.from(dump[y], 'hex').copy(cells, y * 160);
  const [, cx, cy] = /^cursor (\d+) (\d+)$/.exec(dump[25]);
  return { rows, cells, cursor: { x: Number(cx) - 1, y: Number(cy) - 1 } };
}

// What a cell of attribute attr looks like on the page.
export function expectedLook(attr) {
  return { fg: PC_COLOURS[attr & 0x0f], bg: PC_COLOURS[(attr >> 4) & 0x07], flashes: (attr & 0x80) !== 0 };
}
