// The test runner's settings: tsconfig.json maps `~/x` to `src/x`, and the tests resolve that
// alias the same way.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  resolve: {
    alias: [{ find: /^~\//, replacement: fileURLToPath(new URL("./src/", import.meta.url)) }],
  },
});
