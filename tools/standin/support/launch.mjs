// Starts the real stand-in as a child process on a free loopback port and waits, however long a
// loaded machine takes, for it to say where it listens; it fails only if the stand-in ends first.
// What it prints (its standard output by line, then its standard error) is kept in `lines`.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const serverPath = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');

/** @param {{ args?: string[], staticDir?: string }} [options] */
export async function launchStandin({ args = ['--test-mode'], staticDir } = {}) {
  const argv = [serverPath, '--port', '0', ...args];
  if (staticDir) argv.push('--static', staticDir);
  const child = spawn(process.execPath, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
  /** @type {string[]} */
  const lines = [];
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const base = await new Promise((resolve, reject) => {
    let buffer = '';
    child.stdout.on('data', (d) => {
      buffer += d;
      for (let nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n')) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        lines.push(line);
        const m = /^stand-in listening on (http:\/\/localhost:\d+)$/.exec(line);
        if (m) resolve(m[1]);
      }
    });
    child.once('exit', (code) => reject(new Error(`stand-in exited with ${code}:\n${[...lines, stderr].join('\n')}`)));
  });
  return { child, base, lines, stderr: () => stderr };
}
