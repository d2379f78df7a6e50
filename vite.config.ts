import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const shell = fileURLToPath(new URL("./src/shell", import.meta.url));

export default defineConfig({
  resolve: {
    alias: [{ find: /^@tessarine\/shell\/(.*)$/, replacement: `${shell}/$1` }],
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
