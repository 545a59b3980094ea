// console.js: one watcher of a session's console, in the browser.
//
// The page's WebSocket (/ws, with the page's token) carries the console's protocol
// (docs/attach-protocol.md): each binary frame from gh-console is one of the door's
// messages, each frame sent back is one key or detach message. The page draws the 80x25
// screen from page and rows messages, shows hello, status, notice and bye below and above
// it, and turns the sysop's keys into PC key codes with the tables gh-console puts into the
// page from the kit's own (cp437.h, keys.h).
'use strict';

(() => {
  const COLS = 80;
  const ROWS = 25;
  const ROW_BYTES = COLS * 2;
  const HEADER = 4;

  const TYPE = {
    hello: 0x01, page: 0x02, rows: 0x03, status: 0x04, bell: 0x05, notice: 0x06, bye: 0x07,
    key: 0x81, detach: 0x82,
  };
  const VERSION = 1;

  const FLAG_NAMES = [
    [0x01, 'chat'], [0x02, 'paged'], [0x04, 'sysop next'], [0x08, 'keyboard off'], [0x10, 'local'],
  ];

  const tables = JSON.parse(document.getElementById('tables').textContent);
  const glyphs = tables.glyphs.map((cp) => String.fromCodePoint(cp));

  const screenEl = document.getElementById('screen');
  const titleEl = document.getElementById('title');
  const noticeEl = document.getElementById('notice');
  const flagsEl = document.getElementById('flags');
  const detachEl = document.getElementById('detach');

  // ---- The screen ----

  // The cells as drawn: character and attribute bytes, -1 where nothing is drawn yet.
  const drawn = new Int16Array(ROWS * COLS * 2).fill(-1);
  const cellEls = [];
  const rowEls = [];
  for (let y = 0; y < ROWS; y++) {
    const row = document.createElement('div');
    row.className = 'row';
    for (let x = 0; x < COLS; x++) {
      const cell = document.createElement('span');
      row.appendChild(cell);
      cellEls.push(cell);
    }
    rowEls.push(row);
  }
  // The rows only: the markup's white space would be a line of its own.
  screenEl.replaceChildren(...rowEls);

  function className(attr) {
    return 'f' + (attr & 0x0f) + ' b' + ((attr >> 4) & 0x07) + (attr & 0x80 ? ' k' : '');
  }

  // Draws one row from 160 bytes of bytes at offset.
  function drawRow(y, bytes, offset) {
    for (let x = 0; x < COLS; x++) {
      const i = y * COLS + x;
      const ch = bytes[offset + 2 * x];
      const attr = bytes[offset + 2 * x + 1];
      const el = cellEls[i];
      if (drawn[2 * i] !== ch) {
        el.textContent = glyphs[ch];
        drawn[2 * i] = ch;
      }
      if (drawn[2 * i + 1] !== attr) {
        el.className = className(attr) + (el === cursorCell ? ' cursor' : '');
        drawn[2 * i + 1] = attr;
      }
    }
  }

  // The cursor is a mark on its cell (the cell draws it, in its own colour), so it stands
  // exactly where the cell does.
  let cursorCell = null;
  function drawCursor(bytes, offset) {
    const x = bytes[offset];
    const y = bytes[offset + 1];
    const visible = bytes[offset + 2] !== 0 && x < COLS && y < ROWS;
    const cell = visible ? cellEls[y * COLS + x] : null;
    if (cell === cursorCell) return;
    if (cursorCell) cursorCell.classList.remove('cursor');
    if (cell) cell.classList.add('cursor');
    cursorCell = cell;
  }

  // ---- Messages from the door ----

  // Text of a message (names, reasons): CP437 bytes, printable ones as their glyphs.
  function text(bytes, start, end) {
    let s = '';
    for (let i = start; i < end; i++) s += bytes[i] < 0x20 ? ' ' : glyphs[bytes[i]];
    return s;
  }

  // The short strings (u8 length, bytes) from offset; null when the payload is too short.
  function shortStrings(bytes, offset, count) {
    const out = [];
    for (let n = 0; n < count; n++) {
      if (offset >= bytes.length) return null;
      const len = bytes[offset];
      if (offset + 1 + len > bytes.length) return null;
      out.push(text(bytes, offset + 1, offset + 1 + len));
      offset += 1 + len;
    }
    return out;
  }

  let ended = false;

  function showNotice(message) {
    noticeEl.textContent = message;
  }

  function onHello(p, view) {
    if (p.length < 16) return;
    const version = view.getUint16(0, true);
    if (version !== VERSION) {
      showNotice('The session speaks console protocol version ' + version + '; this page knows ' + VERSION + '.');
      detach();
      return;
    }
    const node = view.getUint16(2, true);
    const pid = view.getUint32(4, true);
    const since = Number(view.getBigInt64(8, true));
    const strings = shortStrings(p, 16, 3) || ['', '', ''];
    const [program, caller, hint] = strings;
    let title = 'Node ' + node;
    if (caller) title += ': ' + caller;
    if (program) title += ' in ' + program;
    title += ' (process ' + pid;
    if (since > 0) title += ', since ' + new Date(since * 1000).toLocaleTimeString();
    title += ')';
    titleEl.textContent = title;
    document.title = 'Node ' + node + ' - gh-console';
    showNotice(hint);
  }

  function onStatus(p, view) {
    if (p.length < 7) return;
    const shown = p[0] !== 0;
    const page = p[1];
    const flags = p[2];
    const minutes = view.getInt16(3, true);
    const security = view.getUint16(5, true);
    const words = FLAG_NAMES.filter(([bit]) => flags & bit).map(([, name]) => name);
    words.push(minutes + ' min left', 'security ' + security);
    if (shown && page < 8) words.push('status page ' + page);
    flagsEl.textContent = words.join('  ');
    flagsEl.dataset.flags = String(flags);
  }

  function onPage(p) {
    if (p.length !== 3 + ROWS * ROW_BYTES) return;
    for (let y = 0; y < ROWS; y++) drawRow(y, p, 3 + y * ROW_BYTES);
    drawCursor(p, 0);
  }

  function onRows(p) {
    if (p.length < 3 || (p.length - 3) % (1 + ROW_BYTES) !== 0) return;
    for (let o = 3; o < p.length; o += 1 + ROW_BYTES) {
      if (p[o] >= ROWS) return;
      drawRow(p[o], p, o + 1);
    }
    drawCursor(p, 0);
  }

  function onBell() {
    screenEl.classList.add('bell');
    setTimeout(() => screenEl.classList.remove('bell'), 150);
  }

  function onMessage(data) {
    const all = new Uint8Array(data);
    if (all.length < HEADER) return;
    const length = all[2] | (all[3] << 8);
    if (all[1] !== 0 || all.length !== HEADER + length) return;
    const p = all.subarray(HEADER);
    const view = new DataView(data, HEADER);
    switch (all[0]) {
      case TYPE.hello: onHello(p, view); break;
      case TYPE.page: onPage(p); break;
      case TYPE.rows: onRows(p); break;
      case TYPE.status: onStatus(p, view); break;
      case TYPE.bell: onBell(); break;
      case TYPE.notice: showNotice(text(p, 0, p.length)); break;
      case TYPE.bye:
        ended = true;
        showNotice('Session ended: ' + text(p, 0, p.length));
        break;
      default: break;  // a later version's message
    }
  }

  // ---- The connection ----

  const token = new URLSearchParams(location.search).get('token') || '';
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(scheme + '//' + location.host + '/ws?token=' + encodeURIComponent(token));
  ws.binaryType = 'arraybuffer';
  ws.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) onMessage(event.data);
  };
  ws.onclose = (event) => {
    detachEl.disabled = true;
    document.body.dataset.closed = '1';
    if (!ended) showNotice(event.reason ? 'Closed: ' + event.reason : 'The connection to gh-console was lost.');
  };

  function send(type, payload) {
    if (ws.readyState !== WebSocket.OPEN) return;
    const frame = new Uint8Array(HEADER + payload.length);
    frame[0] = type;
    frame[2] = payload.length & 0xff;
    frame[3] = payload.length >> 8;
    frame.set(payload, HEADER);
    ws.send(frame);
  }

  function sendKey(code) {
    send(TYPE.key, [code & 0xff, code >> 8]);
  }

  function detach() {
    send(TYPE.detach, []);
  }

  detachEl.addEventListener('click', detach);

  // ---- Keys ----

  // The unshifted character of a physical key, for Alt and Ctrl with it.
  function baseChar(code) {
    let m = /^Key([A-Z])$/.exec(code);
    if (m) return m[1].toLowerCase();
    m = /^Digit([0-9])$/.exec(code);
    if (m) return m[1];
    return { Minus: '-', Equal: '=', Backslash: '\\', BracketRight: ']' }[code];
  }

  // Ctrl with a key that is no letter: the control characters a PC gives them.
  const CTRL_OTHER = { '2': 0x00, '6': 0x1e, '-': 0x1f, '\\': 0x1c, ']': 0x1d };

  function charKey(ch) {
    const code = tables.chars[String(ch)];
    return code === undefined ? -1 : code;
  }

  // The PC key code of a keydown, or -1 when the page leaves the key to the browser.
  function keyCode(e) {
    if (e.isComposing || e.metaKey) return -1;
    const altGr = e.getModifierState && e.getModifierState('AltGraph');
    const alt = e.altKey && !altGr;
    const ctrl = e.ctrlKey && !altGr;
    const k = e.key;
    // F11 and F12 stay the browser's (full screen, developer tools).
    if (k === 'F11' || k === 'F12') return -1;
    const prefix = alt ? 'A-' : ctrl ? 'C-' : e.shiftKey ? 'S-' : '';
    if (prefix && tables.keys[prefix + k] !== undefined) return tables.keys[prefix + k];
    if (tables.keys[k] !== undefined) return tables.keys[k];
    if (alt && !ctrl) {
      const ch = baseChar(e.code);
      const code = ch === undefined ? undefined : tables.alt[ch];
      return code === undefined ? -1 : code;
    }
    if (ctrl && !alt) {
      if (e.shiftKey) return -1;  // Ctrl-Shift stays the browser's
      const ch = baseChar(e.code);
      if (ch === undefined) return -1;
      // Ctrl-C over selected text copies it, as everywhere else.
      if (ch === 'c' && String(window.getSelection()) !== '') return -1;
      if (ch >= 'a' && ch <= 'z') return charKey(ch.charCodeAt(0) - 0x60);
      return ch in CTRL_OTHER ? charKey(CTRL_OTHER[ch]) : -1;
    }
    if (alt || ctrl) return -1;
    if ([...k].length === 1) return charKey(k.codePointAt(0));
    return -1;
  }

  document.addEventListener('keydown', (e) => {
    const code = keyCode(e);
    if (code < 0) return;
    e.preventDefault();
    sendKey(code);
  });

  // Pasted text is typed: each character the kit has a key for, a line end as Enter.
  document.addEventListener('paste', (e) => {
    const pasted = (e.clipboardData && e.clipboardData.getData('text/plain')) || '';
    e.preventDefault();
    for (const ch of pasted.replace(/\r\n?/g, '\n')) {
      const code = ch === '\n' ? tables.keys.Enter : charKey(ch.codePointAt(0));
      if (code !== undefined && code >= 0) sendKey(code);
    }
  });
})();
