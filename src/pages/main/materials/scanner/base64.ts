// Base64 of a large byte buffer without building one argument list per byte: the bytes are turned
// into characters 32768 at a time, so a 1600 × 1200 RGBA frame (7.7 MB) never overflows the stack.

export const BASE64_CHUNK = 32768;

export function bytesToBase64(bytes: Uint8Array | Uint8ClampedArray, chunk = BASE64_CHUNK): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += chunk) {
    const slice = bytes.subarray(i, Math.min(bytes.length, i + chunk));
    parts.push(String.fromCharCode.apply(null, slice as unknown as number[]));
  }
  return btoa(parts.join(""));
}
