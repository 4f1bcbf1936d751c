// Builds the three tables of the UCD1 image and lays them out as bytes.
import { UCD_VERSION } from "./ucd_source.mjs";

export const HEADER_LEN = 24;
export const CLASS_RECORD_LEN = 6;
export const DECOMPOSITION_RECORD_LEN = 17;
export const COMPOSITION_RECORD_LEN = 12;

export const QC_YES = 0;
export const QC_NO = 1;
export const QC_MAYBE = 2;

const byCodePoint = (a, b) => a.cp - b.cp;

// ucd: { data: unicodeData(), props: normalizationProps() }.
// Returns { classes, decompositions, compositions } as arrays of records.
export function buildTables({ data, props }) {
  const cccOf = new Map();
  const decompositions = [];
  for (const { cp, ccc, mapping } of data) {
    if (cccOf.has(cp)) throw new Error(`U+${cp.toString(16)} listed twice`);
    cccOf.set(cp, ccc);
    // Compatibility mappings carry a "<tag>"; only canonical ones are kept,
    // single level and in the order written.
    if (mapping === "" || mapping.startsWith("<")) continue;
    const cps = mapping.split(/\s+/).map((h) => parseInt(h, 16));
    if (cps.some((c) => !Number.isInteger(c)) || cps.length < 1 || cps.length > 3) {
      throw new Error(`bad mapping for U+${cp.toString(16)}: ${mapping}`);
    }
    decompositions.push({ cp, mapping: cps });
  }
  decompositions.sort(byCodePoint);

  const classCps = new Set([...props.nfcNo, ...props.nfcMaybe]);
  for (const [cp, ccc] of cccOf) if (ccc !== 0) classCps.add(cp);
  const classes = [...classCps]
    .map((cp) => ({
      cp,
      ccc: cccOf.get(cp) ?? 0,
      qc: props.nfcNo.has(cp) ? QC_NO : props.nfcMaybe.has(cp) ? QC_MAYBE : QC_YES,
    }))
    .sort(byCodePoint);
  for (const r of classes) {
    if (props.nfcNo.has(r.cp) && props.nfcMaybe.has(r.cp)) {
      throw new Error(`U+${r.cp.toString(16)} is both NFC_QC=N and M`);
    }
  }

  const compositions = decompositions
    .filter((d) => d.mapping.length === 2 && !props.fullExclusion.has(d.cp))
    .map((d) => ({ first: d.mapping[0], second: d.mapping[1], composite: d.cp }))
    .sort((a, b) => a.first - b.first || a.second - b.second);

  return { classes, decompositions, compositions };
}

export function tableOffsets(tables) {
  const classOffset = HEADER_LEN;
  const decompositionOffset = classOffset + tables.classes.length * CLASS_RECORD_LEN;
  const compositionOffset =
    decompositionOffset + tables.decompositions.length * DECOMPOSITION_RECORD_LEN;
  const length = compositionOffset + tables.compositions.length * COMPOSITION_RECORD_LEN;
  return { classOffset, decompositionOffset, compositionOffset, length };
}

export function serialize(tables) {
  const { length } = tableOffsets(tables);
  const buf = Buffer.alloc(length);
  let o = 0;
  const u8 = (v) => (o = buf.writeUInt8(v, o));
  const u16 = (v) => (o = buf.writeUInt16LE(v, o));
  const u32 = (v) => (o = buf.writeUInt32LE(v, o));

  buf.write("UCD1", 0, "ascii");
  o = 4;
  UCD_VERSION.forEach(u16);
  u16(3);
  u32(tables.classes.length);
  u32(tables.decompositions.length);
  u32(tables.compositions.length);
  for (const r of tables.classes) {
    u32(r.cp);
    u8(r.ccc);
    u8(r.qc);
  }
  for (const r of tables.decompositions) {
    u32(r.cp);
    u8(r.mapping.length);
    for (let i = 0; i < 3; i++) u32(r.mapping[i] ?? 0);
  }
  for (const r of tables.compositions) {
    u32(r.first);
    u32(r.second);
    u32(r.composite);
  }
  if (o !== length) throw new Error(`wrote ${o} bytes of ${length}`);
  return buf;
}

// Reads an image back into records, trusting nothing but the header.
export function parseImage(buf) {
  if (buf.toString("ascii", 0, 4) !== "UCD1") throw new Error("bad magic");
  const version = [buf.readUInt16LE(4), buf.readUInt16LE(6), buf.readUInt16LE(8)];
  const tableCount = buf.readUInt16LE(10);
  const counts = [buf.readUInt32LE(12), buf.readUInt32LE(16), buf.readUInt32LE(20)];
  let o = HEADER_LEN;
  const classes = [];
  for (let i = 0; i < counts[0]; i++, o += CLASS_RECORD_LEN) {
    classes.push({ cp: buf.readUInt32LE(o), ccc: buf[o + 4], qc: buf[o + 5] });
  }
  const decompositions = [];
  for (let i = 0; i < counts[1]; i++, o += DECOMPOSITION_RECORD_LEN) {
    const len = buf[o + 4];
    const slots = [0, 1, 2].map((k) => buf.readUInt32LE(o + 5 + 4 * k));
    decompositions.push({ cp: buf.readUInt32LE(o), mapping: slots.slice(0, len), slots });
  }
  const compositions = [];
  for (let i = 0; i < counts[2]; i++, o += COMPOSITION_RECORD_LEN) {
    compositions.push({
      first: buf.readUInt32LE(o),
      second: buf.readUInt32LE(o + 4),
      composite: buf.readUInt32LE(o + 8),
    });
  }
  return { version, tableCount, counts, classes, decompositions, compositions, end: o };
}
