// browser_view.test.mjs: the Tourguide door in a headless local session, watched from
// chromium through gh-console --web: the door's screens with their glyphs and colours as
// the door draws them, keys typed on the page driving the door (a menu key, a sysop key),
// the door's end shown on the page, and requests without the token refused.
//
//   node browser_view.test.mjs GH_CONSOLE TOUR GH_VIEW SOURCE_DIR
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import {
  launchBrowser, startWeb, readScreen, viewFile, expectedLook, scratchDir, waitFor,
} from './harness.mjs';

const [ghConsole, tour, ghView, sourceDir] = process.argv.slice(2);
if (!ghConsole || !tour || !ghView || !sourceDir) {
  throw new Error('usage: browser_view.test.mjs GH_CONSOLE TOUR GH_VIEW SOURCE_DIR');
}
const doorFiles = join(sourceDir, 'door');

let dir;
let door;
let doorEnd;
let doorErr = '';
let web;
let chromium;
let page;

before(async () => {
  // The door's directory: its display files and a TOUR.CFG for a local session.
  dir = scratchDir('gh-web-tour-');
  for (const name of readdirSync(doorFiles)) {
    if (/\.(ANS|ASC)$/.test(name)) copyFileSync(join(doorFiles, name), join(dir, name));
  }
  writeFileSync(join(dir, 'TOUR.CFG'), 'LocalMode\r\nSysopName Ada Lovelace\r\nLogFileName TOUR.LOG\r\n');
  // Standard input and output are no terminal: the session is headless, its console only
  // on the socket.
  const socketPath = join(dir, 'node.sock');
  door = spawn(tour, ['-l', '--console=' + socketPath], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  door.stderr.on('data', (d) => { doorErr += d; });
  door.stdout.resume();
  doorEnd = new Promise((resolve) => door.on('exit', (code, signal) => resolve({ code, signal })));
  await waitFor('the door\'s console socket', () => existsSync(socketPath));
  web = await startWeb(ghConsole, socketPath);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (web) await web.stop();
  if (door && door.exitCode === null && door.signalCode === null) door.kill('SIGTERM');
  if (door) await doorEnd;
  rmSync(dir, { recursive: true, force: true });
});

async function screenHas(s) {
  return (await readScreen(page)).rows.some((r) => r.text.includes(s));
}

function pageText(id) {
  return page.evaluate((id) => document.getElementById(id).textContent, id);
}

// Every cell of the text where it stands in the row has the look of attribute attr.
function assertTextLook(screen, text, attr) {
  const y = screen.rows.findIndex((r) => r.text.includes(text));
  assert.ok(y >= 0, `"${text}" on the screen`);
  const x = screen.rows[y].text.indexOf(text);
  for (let i = 0; i < text.length; i++) {
    if (text[i] === ' ') continue;
    const c = screen.rows[y].cells[x + i];
    assert.deepEqual({ fg: c.fg, bg: c.bg, flashes: c.flashes }, expectedLook(attr), `"${text}" at column ${x + i}`);
  }
}

// The screen's top rows against a display file as gh-view shows it: every row the file
// fills before the cursor it leaves, cell by cell, as a person sees them: the glyph and the
// background, and the foreground and flashing where a glyph shows them. (A blank the file
// leaves keeps the colour the door cleared the screen with; gh-view's screen starts in 7.)
function assertShowsFile(screen, file) {
  const view = viewFile(ghView, join(doorFiles, file));
  const wrong = [];
  for (let y = 0; y < view.cursor.y; y++) {
    for (let x = 0; x < 80; x++) {
      const look = expectedLook(view.cells[y * 160 + 2 * x + 1]);
      const c = screen.rows[y].cells[x];
      const blank = view.rows[y][x] === ' ';
      const want = { text: view.rows[y][x], bg: look.bg, fg: blank ? '' : look.fg, flashes: blank ? false : look.flashes };
      const got = { text: c.text, bg: c.bg, fg: blank ? '' : c.fg, flashes: blank ? false : c.flashes };
      if (JSON.stringify(got) !== JSON.stringify(want)) wrong.push({ x, y, got, want });
    }
  }
  assert.ok(view.cursor.y > 3, `${file} fills rows`);
  assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} cells of ${file} differ`);
}

test('the page shows the door\'s welcome screen, its glyphs and colours', async () => {
  page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const response = await page.goto(web.url.toString());
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-security-policy'], /script-src 'nonce-[0-9a-f]{32}'/);
  await waitFor('the welcome screen', () => screenHas('Press [Enter] to continue...'));
  // The door's word for its watchers stands below the screen until a notice replaces it.
  assert.equal(await pageText('notice'), 'Alt-J (the shell) is not offered on an attached console.');
  const screen = await readScreen(page);
  // The door's colours: red welcome, light cyan logo and title, blue credit line,
  // light magenta prompt.
  assertTextLook(screen, 'Welcome to...', 0x0c);
  assertTextLook(screen, '\u250c\u2500\u2500\u2500\u2500\u2556', 0x0b);  // the logo's first letter, CP437 0xDA 0xC4 0xB7
  assertTextLook(screen, 'The Tourguide Door  v1.0', 0x0b);
  assertTextLook(screen, 'Written by Corwick, Lanternfield BBS', 0x09);
  assertTextLook(screen, 'Press [Enter] to continue...', 0x0d);
  // The cursor stands after the prompt, where the door waits for Enter.
  const promptRow = screen.rows.findIndex((r) => r.text.includes('Press [Enter]'));
  const promptEnd = screen.rows[promptRow].text.indexOf('...') + 3;
  // (a cell nothing was written to: the mark is in that cell's colour, whichever it is)
  assert.deepEqual(screen.cursor, { x: promptEnd, y: promptRow, mark: screen.rows[promptRow].cells[promptEnd].fg });
  assert.match(await pageText('title'), /^Node 1: Ada Lovelace in Tourguide Door v1\.0 \(process \d+/);
  assert.ok((await pageText('flags')).includes('local'));
  assert.deepEqual(errors, []);
});

test('keys typed on the page drive the door: Enter to the menu, a menu key, a sysop key', async () => {
  await page.keyboard.press('Enter');
  await waitFor('the menu', () => screenHas('Your Command:'));
  assertShowsFile(await readScreen(page), 'TOURMAIN.ANS');

  await page.keyboard.press('Digit1');
  await waitFor('the first information file', async () => !(await screenHas('Your Command:')) &&
    (await screenHas('Press [Enter] to continue...')));
  assertShowsFile(await readScreen(page), 'TOUR1.ANS');

  // F9, a sysop key: the status line's help page, which the caller's keys never reach.
  const statusBefore = (await readScreen(page)).rows.slice(23).map((r) => r.text);
  await page.keyboard.press('F9');
  await waitFor('the status line\'s help page', async () => (await pageText('flags')).includes('status page 7'));
  const statusAfter = (await readScreen(page)).rows.slice(23).map((r) => r.text);
  assert.notDeepEqual(statusAfter, statusBefore);
});

test('the door\'s end is shown on the page with its reason', async () => {
  await page.keyboard.press('Enter');
  await waitFor('the menu again', () => screenHas('Your Command:'));
  await page.keyboard.press('KeyQ');
  await waitFor('the page closed', () => page.evaluate(() => document.body.dataset.closed === '1'), 15000);
  assert.match(await pageText('notice'), /^Session ended: \S/);
  assert.deepEqual(await doorEnd, { code: 0, signal: null }, doorErr);
});

// A raw WebSocket upgrade request: the status gh-console answers with.
function upgradeStatus(url) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, {
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': Buffer.from('0123456789abcdef').toString('base64'),
      },
    });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', reject);
    req.end();
  });
}

test('without the right token there is neither page nor WebSocket', async () => {
  const wrong = web.token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
  const cases = [
    ['/', null], ['/', ''], ['/', wrong], ['/', web.token.slice(0, -1)], ['/', web.token + '0'],
    ['/', web.token.toUpperCase() === web.token ? wrong : web.token.toUpperCase()],
    ['/ws', null], ['/ws', wrong],
  ];
  for (const [path, token] of cases) {
    const res = await fetch(web.urlWith(path, token));
    assert.equal(res.status, 403, `${path} with token ${token}`);
    assert.equal(res.headers.get('content-type'), 'text/plain; charset=utf-8');
  }
  assert.equal((await fetch(web.urlWith('/', web.token))).status, 200);
  assert.equal((await fetch(web.urlWith('/console.js', web.token))).status, 404);

  // The upgrade itself: 101 only with the token.
  assert.equal(await upgradeStatus(web.urlWith('/ws', wrong)), 403);
  assert.equal(await upgradeStatus(web.urlWith('/ws', null)), 403);
  // From the page, a WebSocket with a wrong token never opens.
  const p = await chromium.browser.newPage();
  await p.goto(web.urlWith('/', web.token));
  const outcome = await p.evaluate((wrong) => new Promise((resolve) => {
    const ws = new WebSocket('ws://' + location.host + '/ws?token=' + wrong);
    ws.onopen = () => resolve('opened');
    ws.onclose = (e) => resolve('closed ' + e.code);
  }), wrong);
  assert.equal(outcome, 'closed 1006');
  await p.close();
});

test('gh-console outlives the session and ends on SIGTERM with status 0, nothing on standard error', async () => {
  assert.equal(web.child.exitCode, null, 'still serving after the door ended');
  web.child.kill('SIGTERM');
  const end = await Promise.race([web.exited, new Promise((r) => setTimeout(() => r('still running'), 5000))]);
  assert.deepEqual(end, { code: 0, signal: null });
  assert.equal(web.output().stderr, '');
});
