// A desktop of the test's own for links: private XDG folders whose only handler for http, https,
// mailto and tel is a recording script (or, with `none`, folders with no handler at all).
import { chmod, mkdtemp, mkdir, readdir, readFile, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The system's shared data without its programs (a browser installed here would otherwise
// answer where the test wants no handler): every entry of /usr/share but "applications".
async function sharedDataWithoutPrograms(root) {
  const share = join(root, 'share');
  await mkdir(share);
  for (const entry of await readdir('/usr/share')) {
    if (entry !== 'applications') await symlink(join('/usr/share', entry), join(share, entry));
  }
  return share;
}

// XDG folders whose only handler for http, https, mailto and tel appends its argument to a file.
export async function recordingHandler({ none = false } = {}) {
  const root = await mkdtemp(join(tmpdir(), 'vur-rovu-links-'));
  const config = join(root, 'config');
  const apps = join(root, 'data', 'applications');
  await mkdir(config, { recursive: true });
  await mkdir(apps, { recursive: true });
  const shared = await sharedDataWithoutPrograms(root);
  const log = join(root, 'launched.txt');
  const script = join(root, 'record.sh');
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  await chmod(script, 0o755);
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
  if (!none) await writeFile(join(apps, 'vur-rovu-recorder.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recorder', 'NoDisplay=true',
    `Exec=${script} %u`, `MimeType=${schemes.join(';')};`, '',
  ].join('\n'));
  if (!none) await writeFile(join(config, 'mimeapps.list'), ['[Default Applications]',
    ...schemes.map((s) => `${s}=vur-rovu-recorder.desktop`), ''].join('\n'));
  return {
    root,
    env: { XDG_CONFIG_HOME: config, XDG_DATA_HOME: join(root, 'data'), XDG_DATA_DIRS: shared },
    launched: async () => (await readFile(log, 'utf8').catch(() => '')).split('\n').filter(Boolean),
  };
}

