// Draws the four tool logos (our own simple marks) as PNG files in src/assets/.
// Run with `npm run logos`; the outputs are committed.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const SIZE = 256;
const SAMPLES = 4;

const hex = (text) => [1, 3, 5].map((at) => parseInt(text.slice(at, at + 2), 16));

// Shapes answer whether a point (in 0..1 units) is inside.
const circle = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const ring = (cx, cy, r1, r2) => (x, y) => {
  const d = (x - cx) ** 2 + (y - cy) ** 2;
  return d <= r2 * r2 && d >= r1 * r1;
};
const capsule = (ax, ay, bx, by, r) => (x, y) => {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= r * r;
};
const any = (...shapes) => (x, y) => shapes.some((shape) => shape(x, y));
const rays = (count, inner, outer, width, turn = 0) =>
  any(
    ...Array.from({ length: count }, (_, i) => {
      const a = turn + (i * 2 * Math.PI) / count;
      return capsule(0.5 + inner * Math.cos(a), 0.5 + inner * Math.sin(a), 0.5 + outer * Math.cos(a), 0.5 + outer * Math.sin(a), width);
    }),
  );

const logos = {
  'claude-code': [['#D97757', any(rays(10, 0.06, 0.36, 0.045), circle(0.5, 0.5, 0.1))]],
  codex: [
    ['#10A37F', ring(0.5, 0.5, 0.27, 0.38)],
    ['#10A37F', any(capsule(0.4, 0.41, 0.5, 0.5, 0.035), capsule(0.5, 0.5, 0.4, 0.59, 0.035))],
    ['#10A37F', capsule(0.54, 0.6, 0.62, 0.6, 0.035)],
  ],
  openclaw: [
    ['#F6B73C', circle(0.5, 0.5, 0.4)],
    ['#231803', any(capsule(0.36, 0.32, 0.3, 0.66, 0.035), capsule(0.5, 0.28, 0.47, 0.7, 0.035), capsule(0.64, 0.32, 0.64, 0.66, 0.035))],
  ],
  hermes: [
    ['#7C8CFF', any(capsule(0.3, 0.22, 0.3, 0.78, 0.07), capsule(0.7, 0.22, 0.7, 0.78, 0.07), capsule(0.3, 0.5, 0.7, 0.5, 0.06))],
    ['#7C8CFF', any(capsule(0.7, 0.22, 0.86, 0.14, 0.04), capsule(0.7, 0.3, 0.88, 0.26, 0.035))],
  ],
};

function render(layers) {
  const pixels = new Uint8Array(SIZE * SIZE * 4);
  for (let py = 0; py < SIZE; py++) {
    for (let px = 0; px < SIZE; px++) {
      let [r, g, b, a] = [0, 0, 0, 0];
      for (const [color, shape] of layers) {
        let hits = 0;
        for (let sy = 0; sy < SAMPLES; sy++) {
          for (let sx = 0; sx < SAMPLES; sx++) {
            if (shape((px + (sx + 0.5) / SAMPLES) / SIZE, (py + (sy + 0.5) / SAMPLES) / SIZE)) hits++;
          }
        }
        const cover = hits / (SAMPLES * SAMPLES);
        if (cover === 0) continue;
        const [cr, cg, cb] = hex(color);
        const out = cover + a * (1 - cover);
        r = (cr * cover + r * a * (1 - cover)) / out;
        g = (cg * cover + g * a * (1 - cover)) / out;
        b = (cb * cover + b * a * (1 - cover)) / out;
        a = out;
      }
      pixels.set([r, g, b, a * 255].map(Math.round), (py * SIZE + px) * 4);
    }
  }
  return pixels;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}
function png(pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let y = 0; y < SIZE; y++) rows.set(pixels.subarray(y * SIZE * 4, (y + 1) * SIZE * 4), y * (SIZE * 4 + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

for (const [name, layers] of Object.entries(logos)) {
  writeFileSync(new URL(`../src/assets/${name}.png`, import.meta.url), png(render(layers)));
}

// The application's own icon: the honey mark with a "Q".
const appIcon = [
  ['#F6B73C', capsule(0.3, 0.5, 0.7, 0.5, 0.4)],
  ['#231803', any(ring(0.48, 0.48, 0.16, 0.25), capsule(0.56, 0.58, 0.7, 0.72, 0.05))],
];
writeFileSync(new URL('../../packaging/linux/harbix.png', import.meta.url), png(render(appIcon)));
