import { describe, expect, it } from "vitest";
import { BASE64_CHUNK, bytesToBase64 } from "./base64";

const reference = (b: Uint8Array) => Buffer.from(b).toString("base64");

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, BASE64_CHUNK - 1, BASE64_CHUNK, BASE64_CHUNK + 1, 3 * BASE64_CHUNK + 2])("encodes %d bytes exactly", (n) => {
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i++) bytes[i] = (i * 131 + 7) & 255;
    expect(bytesToBase64(bytes)).toBe(reference(bytes));
  });

  it("encodes a whole 1600 x 1200 RGBA frame without overflowing the stack", () => {
    const frame = new Uint8ClampedArray(1600 * 1200 * 4);
    for (let i = 0; i < frame.length; i += 997) frame[i] = i & 255;
    const b64 = bytesToBase64(frame);
    expect(b64.length).toBe(Math.ceil(frame.length / 3) * 4);
    expect(b64).toBe(reference(new Uint8Array(frame.buffer)));
  });

  it("chunk boundaries do not change the text", () => {
    const bytes = Uint8Array.from({ length: 1000 }, (_, i) => 255 - (i % 256));
    expect(bytesToBase64(bytes, 7)).toBe(bytesToBase64(bytes, 1000));
  });
});
