// Shared set-up of the MCP conformance tests: the built binary, a connected SDK client and a
// raw line-by-line session for what the client never sends.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const binary = process.env.ZELVANE_BIN;
if (!binary) throw new Error('set ZELVANE_BIN to the zelvane binary under test');

/// A client connected to `zelvane mcp` (spawned and initialized). Close it when done.
export async function connect(options = {}) {
  const transport = new StdioClientTransport({
    command: binary,
    args: ['mcp'],
    cwd: options.cwd,
    stderr: 'pipe',
  });
  const client = new Client({ name: 'zelvane-conformance', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

/// A scratch folder removed when `fn` settles.
export async function withScratch(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'zelvane-mcp-'));
  try {
    return await fn(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/// A raw session: `send` writes one JSON value as a line, `next` waits for the answer with an id.
export function rawSession() {
  const child = spawn(binary, ['mcp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    const key = JSON.stringify(message.id);
    if (waiting.has(key)) {
      waiting.get(key)(message);
      waiting.delete(key);
    }
  });
  return {
    request(id, method, params) {
      const answer = new Promise((resolve) => waiting.set(JSON.stringify(id), resolve));
      const request = { jsonrpc: '2.0', id, method };
      if (params !== undefined) request.params = params;
      child.stdin.write(JSON.stringify(request) + '\n');
      return answer;
    },
    close() {
      child.stdin.end();
      return new Promise((resolve) => child.on('close', resolve));
    },
  };
}
