// fake_door.mjs: a door's console socket, played by the test: it speaks the console's
// protocol (docs/attach-protocol.md) to each watcher that connects and keeps what each one
// sent, so a test can say exactly what gh-console passed on.
import net from 'node:net';

export const TYPE = {
  hello: 0x01, page: 0x02, rows: 0x03, status: 0x04, bell: 0x05, notice: 0x06, bye: 0x07,
  key: 0x81, detach: 0x82,
};

export function message(type, payload = Buffer.alloc(0)) {
  const header = Buffer.from([type, 0, payload.length & 0xff, payload.length >> 8]);
  return Buffer.concat([header, payload]);
}

function shortString(s) {
  const bytes = Buffer.from(s, 'latin1');
  return Buffer.concat([Buffer.from([bytes.length]), bytes]);
}

export function hello({ version = 1, node = 1, pid = 4242, since = 0, program = 'Fake Door', caller = '', hint = '' } = {}) {
  const fixed = Buffer.alloc(16);
  fixed.writeUInt16LE(version, 0);
  fixed.writeUInt16LE(node, 2);
  fixed.writeUInt32LE(pid, 4);
  fixed.writeBigInt64LE(BigInt(since), 8);
  return message(TYPE.hello, Buffer.concat([fixed, shortString(program), shortString(caller), shortString(hint)]));
}

export function status({ shown = true, page = 0, flags = 0, minutes = 60, security = 10 } = {}) {
  const p = Buffer.alloc(7);
  p[0] = shown ? 1 : 0;
  p[1] = page;
  p[2] = flags;
  p.writeInt16LE(minutes, 3);
  p.writeUInt16LE(security, 5);
  return message(TYPE.status, p);
}

function cursorBytes({ x = 0, y = 0, visible = true }) {
  return Buffer.from([x, y, visible ? 1 : 0]);
}

export function page(cells, cursor) {
  return message(TYPE.page, Buffer.concat([cursorBytes(cursor), cells]));
}

// rows: [[row index, 160 bytes], ...] in increasing order.
export function rows(list, cursor) {
  const parts = [cursorBytes(cursor)];
  for (const [y, bytes] of list) parts.push(Buffer.from([y]), bytes);
  return message(TYPE.rows, Buffer.concat(parts));
}

export function text(type, s) {
  return message(type, Buffer.from(s, 'latin1'));
}

// A row of 80 cells: text in one attribute, padded with blanks in attribute 7.
export function rowOf(s, attr) {
  const bytes = Buffer.alloc(160);
  for (let x = 0; x < 80; x++) {
    bytes[2 * x] = x < s.length ? s.charCodeAt(x) : 0x20;
    bytes[2 * x + 1] = x < s.length ? attr : 0x07;
  }
  return bytes;
}

// One connected watcher: the messages it sent, and whether it hung up.
class Watcher {
  constructor(socket) {
    this.socket = socket;
    this.received = [];
    this.ended = false;
    let buffer = Buffer.alloc(0);
    socket.on('data', (data) => {
      buffer = Buffer.concat([buffer, data]);
      while (buffer.length >= 4) {
        const length = buffer[2] | (buffer[3] << 8);
        if (buffer.length < 4 + length) break;
        this.received.push({ type: buffer[0], reserved: buffer[1], payload: buffer.subarray(4, 4 + length) });
        buffer = buffer.subarray(4 + length);
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => { this.ended = true; });
  }

  send(bytes) {
    this.socket.write(bytes);
  }

  // The key codes it sent, in order.
  keys() {
    return this.received.filter((m) => m.type === TYPE.key).map((m) => m.payload.readUInt16LE(0));
  }

  detached() {
    return this.received.some((m) => m.type === TYPE.detach);
  }

  // Sends bye and closes, as a door does when the session ends.
  bye(reason) {
    this.socket.end(text(TYPE.bye, reason));
  }
}

// The socket at path; greet(watcher) sends the opening messages to each new watcher.
export class FakeDoor {
  constructor(path, greet) {
    this.path = path;
    this.greet = greet;
    this.watchers = [];
    this.server = net.createServer((socket) => {
      const w = new Watcher(socket);
      this.watchers.push(w);
      this.greet(w);
    });
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.path, resolve);
    });
  }

  close() {
    for (const w of this.watchers) w.socket.destroy();
    return new Promise((resolve) => this.server.close(resolve));
  }
}
