// relay.test.mjs: gh-console --web between a browser and a door played by the test
// (fake_door.mjs), so that every message either way can be chosen and seen: the page drawn
// from page, rows, hello and status; the keys the page sends; what the relay passes to the
// door and what it drops; the ends (bye, the page closed, another protocol version, no
// session, SIGTERM).
//
//   node relay.test.mjs GH_CONSOLE GH_VIEW FIXTURES_DIR
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { FakeDoor, TYPE, hello, status, page, rows, rowOf, text } from './fake_door.mjs';
import {
  launchBrowser, startWeb, readScreen, viewFile, expectedLook, scratchDir, waitFor,
} from './harness.mjs';

const [ghConsole, ghView, fixtures] = process.argv.slice(2);
if (!ghConsole || !ghView || !fixtures) throw new Error('usage: relay.test.mjs GH_CONSOLE GH_VIEW FIXTURES_DIR');

// A display file with every colour on every background, flashing cells among them.
const ART = join(fixtures, 'ansi', 'enigma-general-test.ans');
const view = viewFile(ghView, ART);
const CURSOR = { x: 10, y: 5, visible: true };

let dir;
let door;
let web;
let chromium;
// What the fake door sends each watcher as it connects; tests change it.
let greet;

function standardGreeting(w) {
  w.send(Buffer.concat([
    hello({ node: 7, pid: 31337, caller: 'Ada Lovelace', program: 'Fake Door' }),
    status({ shown: true, page: 0, flags: 0x01 | 0x10, minutes: 42, security: 100 }),
    page(view.cells, CURSOR),
  ]));
}

before(async () => {
  dir = scratchDir('gh-web-relay-');
  greet = standardGreeting;
  door = new FakeDoor(join(dir, 'node7.sock'), (w) => greet(w));
  await door.listen();
  web = await startWeb(ghConsole, door.path);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (web) await web.stop();
  if (door) await door.close();
  rmSync(dir, { recursive: true, force: true });
});

// Opens the page and waits for its watcher at the door and for the screen.
async function openPage() {
  const known = door.watchers.length;
  const p = await chromium.browser.newPage();
  const errors = [];
  p.on('pageerror', (e) => errors.push(e.message));
  const response = await p.goto(web.url.toString());
  assert.equal(response.status(), 200);
  const watcher = await waitFor('the page\'s watcher at the door', () => door.watchers[known]);
  return { p, watcher, errors };
}

function pageText(p, id) {
  return p.evaluate((id) => document.getElementById(id).textContent, id);
}

test('the URL line names the hello\'s node and a 128-bit token', () => {
  assert.equal(web.node, 7);
  assert.match(web.token, /^[0-9a-f]{32}$/);
  assert.equal(web.url.hostname, '127.0.0.1');
  assert.notEqual(web.url.port, '0');
});

test('the page shows every cell of the session\'s page as gh-view does, with the cursor, hello and status', async () => {
  const { p, errors } = await openPage();
  await waitFor('the page drawn', async () => (await readScreen(p)).rows[0].text.trim() !== '');
  const screen = await readScreen(p);
  const wrong = [];
  let flashing = 0;
  for (let y = 0; y < 25; y++) {
    for (let x = 0; x < 80; x++) {
      const cell = screen.rows[y].cells[x];
      const attr = view.cells[y * 160 + 2 * x + 1];
      const want = { text: view.rows[y][x], ...expectedLook(attr) };
      if (want.flashes) flashing++;
      const got = { text: cell.text, fg: cell.fg, bg: cell.bg, flashes: cell.flashes };
      if (JSON.stringify(got) !== JSON.stringify(want)) wrong.push({ x, y, got, want });
    }
  }
  assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} cells differ`);
  assert.ok(flashing > 0, 'the art has flashing cells');

  // The cursor: shown in the cell at column 10 row 5, in that cell's foreground colour.
  const under = expectedLook(view.cells[CURSOR.y * 160 + 2 * CURSOR.x + 1]).fg;
  assert.deepEqual(screen.cursor, { x: CURSOR.x, y: CURSOR.y, mark: under });

  assert.equal(await pageText(p, 'title'), 'Node 7: Ada Lovelace in Fake Door (process 31337)');
  const flags = await pageText(p, 'flags');
  for (const word of ['chat', 'local', '42 min left', 'security 100']) assert.ok(flags.includes(word), flags);
  for (const word of ['paged', 'keyboard off']) assert.ok(!flags.includes(word), flags);
  assert.deepEqual(errors, []);
  await p.close();
});

test('rows and status messages change only what they name; the cursor moves and hides', async () => {
  const { p, watcher } = await openPage();
  await waitFor('the page drawn', async () => (await readScreen(p)).rows[0].text.trim() !== '');
  const before = await readScreen(p);
  watcher.send(Buffer.concat([
    rows([[3, rowOf('Hello, sysop', 0x1e)], [24, rowOf('\x01\x02\x03 \xb0\xdb', 0xcf)]], { x: 2, y: 24, visible: false }),
    status({ shown: false, page: 8, flags: 0x02 | 0x08, minutes: -3, security: 5 }),
  ]));
  await waitFor('row 3 changed', async () => (await readScreen(p)).rows[3].text.startsWith('Hello, sysop'));
  const after = await readScreen(p);
  assert.equal(after.rows[3].text, 'Hello, sysop'.padEnd(80));
  const hello = after.rows[3].cells[0];
  assert.deepEqual({ fg: hello.fg, bg: hello.bg, flashes: hello.flashes }, expectedLook(0x1e));
  // Control bytes and the high half as their PC glyphs; 0xCF: white on red, flashing.
  assert.equal(after.rows[24].text.slice(0, 6), '\u263a\u263b\u2665 \u2591\u2588');
  const look = after.rows[24].cells[0];
  assert.deepEqual({ fg: look.fg, bg: look.bg, flashes: look.flashes }, expectedLook(0xcf));
  for (const y of [0, 1, 2, 4, 23]) assert.deepEqual(after.rows[y], before.rows[y], `row ${y} kept`);
  assert.equal(after.cursor, null);
  // A rows message with no rows: the cursor alone, shown again elsewhere.
  watcher.send(rows([], { x: 0, y: 3, visible: true }));
  await waitFor('the cursor back', async () => (await readScreen(p)).cursor !== null);
  assert.deepEqual((await readScreen(p)).cursor, { x: 0, y: 3, mark: expectedLook(0x1e).fg });
  const flags = await pageText(p, 'flags');
  for (const word of ['paged', 'keyboard off', '-3 min left', 'security 5']) assert.ok(flags.includes(word), flags);
  for (const word of ['chat', 'local', 'status page']) assert.ok(!flags.includes(word), flags);
  await p.close();
});

test('keys typed on the page reach the door as PC key codes', async () => {
  const { p, watcher } = await openPage();
  await waitFor('the page connected', async () => (await pageText(p, 'title')).startsWith('Node'));
  // [keys held, key pressed, PC key code]
  const cases = [
    [[], 'Enter', 0x1c0d], [[], 'Escape', 0x011b], [[], 'Backspace', 0x0e08], [[], 'Tab', 0x0f09],
    [[], 'F1', 0x3b00], [[], 'F10', 0x4400], [['Shift'], 'F1', 0x5400], [[], 'ArrowUp', 0x4800],
    [[], 'ArrowDown', 0x5000], [[], 'ArrowLeft', 0x4b00], [[], 'ArrowRight', 0x4d00],
    [[], 'Home', 0x4700], [[], 'PageDown', 0x5100], [[], 'Delete', 0x5300],
    [['Alt'], 'KeyC', 0x2e00], [['Alt'], 'KeyH', 0x2300], [['Alt'], 'Digit1', 0x7800],
    [[], 'KeyA', 0x1e61], [['Shift'], 'KeyA', 0x1e41], [[], 'Digit1', 0x0231], [['Shift'], 'Digit1', 0x0221],
    [[], 'Space', 0x3920], [[], 'Slash', 0x352f], [['Control'], 'KeyA', 0x1e01], [['Control'], 'Enter', 0x1c0a],
  ];
  for (const [held, key] of cases) {
    for (const m of held) await p.keyboard.down(m);
    await p.keyboard.press(key);
    for (const m of [...held].reverse()) await p.keyboard.up(m);
  }
  // A character beyond ASCII that code page 437 holds (a layout that has the key), and
  // pasted text with a line end.
  await p.evaluate(() => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: '\u00e9', code: 'Quote', bubbles: true }));
    const data = new DataTransfer();
    data.setData('text/plain', 'Hi\r\n');
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  });
  const want = [...cases.map((c) => c[2]), 0x0082, 0x2348, 0x1769, 0x1c0d];
  await waitFor('every key at the door', () => watcher.keys().length >= want.length);
  assert.deepEqual(watcher.keys().map((k) => k.toString(16)), want.map((k) => k.toString(16)));
  await p.close();
});

test('only well-formed key and detach messages pass to the door; an oversized frame ends the watcher', async () => {
  const { p } = await openPage();
  const known = door.watchers.length;
  // A second WebSocket from the page, sending by hand.
  const closed = p.evaluate(() => new Promise((resolve, reject) => {
    const token = new URLSearchParams(location.search).get('token');
    const ws = new WebSocket('ws://' + location.host + '/ws?token=' + token);
    ws.binaryType = 'arraybuffer';
    const frames = [
      [0x04, 0, 7, 0, 1, 0, 0, 60, 0, 10, 0],     // status: a door's message
      [0x81, 0, 3, 0, 1, 2, 3],                  // key with three bytes
      [0x81, 0, 1, 0, 5],                        // key with one byte
      [0x81, 0, 0, 0],                           // key with none
      [0x81, 1, 2, 0, 0x34, 0x12],               // reserved byte not 0
      [0x81, 0, 2, 0, 0x34],                     // cut short
      [0x81, 0, 2, 0, 0x34, 0x12, 0],            // a byte too many
      [0x81, 0, 2, 0, 0x34, 0x12, 0x81, 0, 2, 0, 0x35, 0x12],  // two keys in one frame
      [0x82, 0, 1, 0, 0],                        // detach with a payload
      [0x07, 0, 0, 0],                           // bye: a door's message
      [0x90, 0, 0, 0],                           // a type no one knows
    ];
    ws.onopen = () => {
      for (const f of frames) ws.send(new Uint8Array(f));
      ws.send('\x81\x00\x02\x00\x34\x12');        // a text frame
      ws.send(new Uint8Array([0x81, 0, 2, 0, 0x34, 0x12]));  // the one key that passes
      setTimeout(() => ws.send(new Uint8Array(2000)), 300);
    };
    ws.onclose = (e) => resolve({ code: e.code });
    setTimeout(() => reject(new Error('the oversized frame did not end the WebSocket')), 8000);
  }));
  const watcher = await waitFor('the second watcher', () => door.watchers[known]);
  const { code } = await closed;
  assert.equal(code, 1009);  // message too big
  await waitFor('the watcher gone from the door', () => watcher.ended);
  assert.deepEqual(watcher.received.map((m) => [m.type, m.reserved, [...m.payload]]),
    [[TYPE.key, 0, [0x34, 0x12]], [TYPE.detach, 0, []]]);
  await p.close();
});

// A WebSocket client by hand, so that the test decides when it reads: the upgrade, then
// the frames as they come (the server's frames are not masked).
function rawWebSocket(url) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(url.port), url.hostname);
    let buffer = Buffer.alloc(0);
    let upgraded = false;
    const frames = [];
    socket.on('error', reject);
    socket.on('connect', () => {
      socket.write(`GET ${url.pathname}${url.search} HTTP/1.1\r\nHost: ${url.host}\r\n` +
        'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n' +
        `Sec-WebSocket-Key: ${Buffer.from('fedcba9876543210').toString('base64')}\r\n\r\n`);
    });
    socket.on('data', (data) => {
      buffer = Buffer.concat([buffer, data]);
      if (!upgraded) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString();
        if (!head.startsWith('HTTP/1.1 101')) return reject(new Error(head));
        buffer = buffer.subarray(end + 4);
        upgraded = true;
        resolve({ socket, frames });
      }
      for (;;) {
        if (buffer.length < 2) return;
        let length = buffer[1] & 0x7f;
        let offset = 2;
        if (length === 126) {
          if (buffer.length < 4) return;
          length = buffer.readUInt16BE(2);
          offset = 4;
        } else if (length === 127) {
          if (buffer.length < 10) return;
          length = Number(buffer.readBigUInt64BE(2));
          offset = 10;
        }
        if (buffer.length < offset + length) return;
        frames.push({ fin: (buffer[0] & 0x80) !== 0, opcode: buffer[0] & 0x0f, payload: buffer.subarray(offset, offset + length) });
        buffer = buffer.subarray(offset + length);
      }
    });
  });
}

test('each of the door\'s messages is one frame, whole and in order; a browser that does not read holds the door back', async () => {
  // 8000 pages (32 MB), each telling its number in its first cells.
  const pages = [];
  for (let n = 0; n < 8000; n++) {
    const cells = Buffer.alloc(4000, 0x07);
    cells.write(String(n).padStart(8, '0'), 'latin1');
    pages.push(page(cells, { x: n % 80, y: n % 25, visible: true }));
  }
  const greeting = Buffer.concat([hello({ node: 7 }), status({})]);
  let sender;
  greet = (w) => {
    sender = w;
    // The greeting a byte at a time: the relay still sends it as two whole messages.
    let i = 0;
    const drip = () => {
      if (i < greeting.length) {
        w.send(greeting.subarray(i, ++i));
        setTimeout(drip, 2);
      } else {
        w.send(Buffer.concat(pages));
      }
    };
    drip();
  };
  const known = door.watchers.length;
  const client = await rawWebSocket(new URL(web.urlWith('/ws', web.token)));
  client.socket.pause();  // the browser reads nothing
  await waitFor('the watcher', () => door.watchers[known]);
  await waitFor('the pages written', () => sender && sender.socket.writableLength > 0);
  await new Promise((r) => setTimeout(r, 1500));
  // What the door could not hand over: far more than the kernel's buffers and the relay's
  // queue together hold. (Without the hold-back the relay would have taken all 32 MB.)
  assert.ok(sender.socket.writableLength > 16 * 1024 * 1024,
    `the door still holds ${sender.socket.writableLength} bytes`);

  client.socket.resume();
  const want = [greeting.subarray(0, 4 + greeting[2] + (greeting[3] << 8)),
    greeting.subarray(4 + greeting[2] + (greeting[3] << 8)), ...pages];
  await waitFor('every frame', () => client.frames.length >= want.length, 60000);
  assert.equal(client.frames.length, want.length);
  for (let i = 0; i < want.length; i++) {
    const f = client.frames[i];
    if (!f.fin || f.opcode !== 2 || !f.payload.equals(want[i])) {
      assert.fail(`frame ${i}: fin ${f.fin}, opcode ${f.opcode}, ${f.payload.length} bytes`);
    }
  }
  client.socket.destroy();
  await waitFor('detach at the door', () => door.watchers[known].detached());
  greet = standardGreeting;
});

test('a detach from the page and a closed page both detach from the door', async () => {
  // The page's Detach button: the door is sent detach; when it closes, the page says so.
  const first = await openPage();
  await waitFor('the page connected', async () => (await pageText(first.p, 'title')).startsWith('Node'));
  await first.p.click('#detach');
  await waitFor('detach at the door', () => first.watcher.detached());
  first.watcher.socket.end();  // the door closes the connection after a detach
  await waitFor('the page closed', () => first.p.evaluate(() => document.body.dataset.closed === '1'));
  assert.equal(await pageText(first.p, 'notice'), 'Closed: detached');
  await first.p.close();

  const second = await openPage();
  await waitFor('the page connected', async () => (await pageText(second.p, 'title')).startsWith('Node'));
  await second.p.close();
  await waitFor('detach at the door', () => second.watcher.detached() && second.watcher.ended);
  assert.deepEqual(second.watcher.received.map((m) => m.type), [TYPE.detach]);
});

test('notice and bye show below the screen; bye ends the page with its reason', async () => {
  const { p, watcher } = await openPage();
  await waitFor('the page connected', async () => (await pageText(p, 'title')).startsWith('Node'));
  watcher.send(text(TYPE.notice, 'The sysop shell is not offered to watchers.'));
  await waitFor('the notice', async () => (await pageText(p, 'notice')) === 'The sysop shell is not offered to watchers.');
  watcher.send(Buffer.from([TYPE.bell, 0, 0, 0]));
  await waitFor('the bell seen', () => p.evaluate(() => document.getElementById('screen').classList.contains('bell')));
  watcher.bye('Carrier lost');
  await waitFor('the page closed', () => p.evaluate(() => document.body.dataset.closed === '1'));
  assert.equal(await pageText(p, 'notice'), 'Session ended: Carrier lost');
  assert.equal(await p.evaluate(() => document.getElementById('detach').disabled), true);
  await p.close();
});

test('a session speaking another protocol version, or none at all, or turning the watcher away, is left with the reason shown', async () => {
  greet = (w) => w.send(hello({ version: 2, node: 7 }));
  const { p, watcher } = await openPage();
  await waitFor('the page closed', () => p.evaluate(() => document.body.dataset.closed === '1'));
  assert.match(await pageText(p, 'notice'), /^Closed: the session speaks console protocol version 2/);
  await waitFor('detach at the door', () => watcher.detached() && watcher.ended);
  await p.close();

  greet = (w) => w.send(page(view.cells, CURSOR));  // no hello first
  const second = await openPage();
  await waitFor('the page closed', () => second.p.evaluate(() => document.body.dataset.closed === '1'));
  assert.equal(await pageText(second.p, 'notice'), 'Closed: the session did not say hello');
  assert.equal((await readScreen(second.p)).rows[0].text.trim(), '', 'nothing relayed');
  await second.p.close();

  greet = (w) => w.bye('too many watchers');  // a door's answer to a ninth watcher
  const third = await openPage();
  await waitFor('the page closed', () => third.p.evaluate(() => document.body.dataset.closed === '1'));
  assert.equal(await pageText(third.p, 'notice'), 'Closed: the session turned the watcher away: too many watchers');
  await third.p.close();
  greet = standardGreeting;
});

test('a page opened when no session answers says so', async () => {
  const gone = join(dir, 'node7.sock');
  await door.close();
  const p = await chromium.browser.newPage();
  await p.goto(web.url.toString());
  await waitFor('the page closed', () => p.evaluate(() => document.body.dataset.closed === '1'));
  assert.match(await pageText(p, 'notice'), /^Closed: cannot reach the session: /);
  await p.close();
  door = new FakeDoor(gone, (w) => greet(w));
  await door.listen();
});

test('SIGTERM: gh-console detaches its watchers, closes the pages and exits 0', async () => {
  const own = await startWeb(ghConsole, door.path);
  const known = door.watchers.length;
  const p = await chromium.browser.newPage();
  await p.goto(own.url.toString());
  const watcher = await waitFor('the watcher', () => door.watchers[known]);
  await waitFor('the page connected', async () => (await pageText(p, 'title')).startsWith('Node'));
  own.child.kill('SIGTERM');
  const end = await Promise.race([own.exited, new Promise((r) => setTimeout(() => r('still running'), 5000))]);
  assert.deepEqual(end, { code: 0, signal: null }, own.output().stderr);
  assert.ok(watcher.detached(), 'detach sent to the door');
  await waitFor('the page closed', () => p.evaluate(() => document.body.dataset.closed === '1'));
  assert.equal(await pageText(p, 'notice'), 'Closed: gh-console stopped');
  await p.close();
});

test('gh-console does not serve a path where no session answers', () => {
  const missing = join(dir, 'nobody.sock');
  const r = spawnSync(ghConsole, ['--web', '127.0.0.1:0', missing], { encoding: 'utf8', timeout: 10000 });
  assert.equal(r.status, 1, r.stderr);
  assert.ok(r.stderr.includes(missing), r.stderr);
  assert.equal(r.stdout, '');
});

test('SIGINT ends gh-console after all this with status 0 and nothing on standard error', async () => {
  web.child.kill('SIGINT');
  const end = await Promise.race([web.exited, new Promise((r) => setTimeout(() => r('still running'), 5000))]);
  assert.deepEqual(end, { code: 0, signal: null });
  assert.equal(web.output().stderr, '');
});
