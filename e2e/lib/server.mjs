// SPDX-License-Identifier: Apache-2.0
// Starts a server binary of the build on a free loopback port and reads the URL it prints.
//
//   import { startServer } from '../lib/server.mjs';
//   const server = await startServer({ build, binary: 'tests/web/web_gallery', args: [] });
//   ... server.url ("http://127.0.0.1:PORT/") ...
//   await server.stop();
//
// The binary must accept `--port 0 --bind 127.0.0.1` and print a line "Listening on <url>" once
// it accepts connections. Its output is kept (server.output()) for failure messages. stop() sends
// SIGTERM to that process (by its pid) and waits for it; SIGKILL after `stopTimeoutMs`.
import { spawn } from 'node:child_process';
import path from 'node:path';

export async function startServer({ build, binary, args = [], env = {}, startTimeoutMs = 15000,
                                    stopTimeoutMs = 5000 }) {
  const file = path.isAbsolute(binary) ? binary : path.join(build, binary);
  const child = spawn(file, ['--port', '0', '--bind', '127.0.0.1', ...args], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  let exited = null;
  const exitPromise = new Promise((resolve) => {
    child.on('exit', (code, signal) => { exited = { code, signal }; resolve(exited); });
  });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${binary} did not start:\n${output}`)),
                             startTimeoutMs);
    const onData = (chunk) => {
      output += chunk.toString();
      const m = output.match(/Listening on (http:\/\/\S+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { output += chunk.toString(); });
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    exitPromise.then((e) => {
      clearTimeout(timer);
      reject(new Error(`${binary} exited (${e.code ?? e.signal}) before listening:\n${output}`));
    });
  });
  return {
    url,
    pid: child.pid,
    output: () => output,
    async stop() {
      if (exited) return exited;
      process.kill(child.pid, 'SIGTERM');
      const killer = setTimeout(() => { if (!exited) process.kill(child.pid, 'SIGKILL'); },
                                stopTimeoutMs);
      const result = await exitPromise;
      clearTimeout(killer);
      return result;
    },
  };
}
