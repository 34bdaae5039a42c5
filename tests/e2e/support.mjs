// Starts the real hourwick on a temporary program folder and drives Debian's chromium.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const BIN = process.env.HOURWICK_BIN;
if (!BIN) throw new Error('HOURWICK_BIN must name the built hourwick executable');

const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-dev-shm-usage',
];

const temps = [];

export function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temps.push(dir);
  return dir;
}

export function removeTemps() {
  for (const dir of temps.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
}

export async function launchBrowser() {
  const profile = tempDir('hw-e2e-profile-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.HOURWICK_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    ignoreHTTPSErrors: true,
    viewport: { width: 1280, height: 800 },
  });
  return context;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A program folder like the build's: the executable's wwwroot/ and Installed/ beside it.
export function makeProgramFolder() {
  const root = tempDir('hw-e2e-');
  const app = path.join(root, 'app');
  const built = path.dirname(BIN);
  fs.mkdirSync(app, { recursive: true });
  fs.cpSync(path.join(built, 'wwwroot'), path.join(app, 'wwwroot'), { recursive: true });
  if (fs.existsSync(path.join(built, 'Installed'))) {
    fs.cpSync(path.join(built, 'Installed'), path.join(app, 'Installed'), { recursive: true });
  }
  fs.mkdirSync(path.join(root, 'common'));
  return { root, app, common: path.join(root, 'common') };
}

// Starts hourwick and resolves once it logs "Listening on port: N".
// stdin: 'pipe' to send console commands, 'ignore' for no standard input at all.
// startMs: how long the start may take (a start that fills the database takes longer).
export async function startServer({ folder = makeProgramFolder(), args = [], stdin = 'ignore', startMs = 10000 } = {}) {
  const proc = spawn(BIN, ['--app-dir', folder.app, '--port', '0', '--headless', ...args], {
    stdio: [stdin, 'pipe', 'pipe'],
    env: { ...process.env, HOURWICK_COMMON_DIR: folder.common },
  });
  const server = { proc, folder, lines: [], stderr: '', port: 0 };
  let buffer = '';
  const waiters = [];
  const check = () => {
    for (const w of waiters.slice()) {
      for (let i = w.from; i < server.lines.length; i++) {
        const m = server.lines[i].match(w.re);
        if (m) {
          waiters.splice(waiters.indexOf(w), 1);
          w.resolve(m);
          break;
        }
      }
    }
  };
  proc.stdout.on('data', (chunk) => {
    buffer += chunk.toString();
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      server.lines.push(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
    }
    check();
  });
  proc.stderr.on('data', (chunk) => { server.stderr += chunk.toString(); });

  // Resolves with the match of the first log line from index `from` on that matches.
  server.waitFor = (re, from = 0, timeoutMs = 10000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(w), 1);
      reject(new Error(`no line matching ${re} in:\n${server.lines.join('\n')}\n${server.stderr}`));
    }, timeoutMs);
    const w = { re, from, resolve: (m) => { clearTimeout(timer); resolve(m); } };
    waiters.push(w);
    check();
  });
  server.send = (command) => proc.stdin.write(command + '\n');
  server.stop = () => new Promise((resolve) => {
    if (proc.exitCode !== null) return resolve(proc.exitCode);
    const kill = setTimeout(() => proc.kill('SIGKILL'), 5000);
    proc.once('exit', (code) => { clearTimeout(kill); resolve(code); });
    proc.kill('SIGTERM');
  });

  const exited = new Promise((_, reject) => proc.once('exit', (code) => {
    reject(new Error(`hourwick exited with ${code}:\n${server.lines.join('\n')}\n${server.stderr}`));
  }));
  let m;
  try {
    m = await Promise.race([server.waitFor(/^Listening on port: (\d+)$/, 0, startMs), exited]);
    // The start ends with an empty log line after the port.
    await Promise.race([server.waitFor(/^$/, server.lines.indexOf(m[0]) + 1), exited]);
  } catch (e) {
    // A start that failed leaves no process behind to hold the test run open.
    exited.catch(() => {});
    proc.kill('SIGKILL');
    throw e;
  }
  exited.catch(() => {});
  server.port = Number(m[1]);
  server.url = `http://127.0.0.1:${server.port}`;
  return server;
}

// A plain GET with the path sent exactly as written (no URL normalisation).
export function rawGet(port, rawPath) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: rawPath, method: 'GET' }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

export function sql(folder, statement) {
  execFileSync('sqlite3', [path.join(folder.app, 'Data', 'HW.hwdb'), statement]);
}

// Signs in on a fresh start page.
export async function signIn(page, url, login, password) {
  await page.goto(`${url}/$/start`);
  if (login) await page.selectOption('#cboLogin', { label: login });
  await page.fill('#edtPassword', password);
  await page.click('#btnOK');
}

// The text of the message box, closed afterwards with its OK button.
export async function takeMessage(page) {
  const text = await page.locator('#hw-message-text').textContent();
  await page.click('#hw-message-ok');
  await page.locator('#hw-message').waitFor({ state: 'detached' });
  return text;
}

export async function screenshot(page, name) {
  const dir = process.env.HOURWICK_E2E_SHOTS;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`), fullPage: true });
}

// Clicks `selector`, waits for the PDF that opens in a new window and returns its text as
// `pdftotext -layout` reads it. HOURWICK_E2E_SHOTS keeps a copy of the file for a look by eye.
export async function previewPdf(page, selector) {
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click(selector)]);
  await popup.waitForURL(/\/\$\/cache\/report-.*\.pdf$/);
  const response = await page.context().request.get(popup.url());
  if (response.headers()['content-type'] !== 'application/pdf') {
    throw new Error(`${popup.url()} is no PDF: ${response.headers()['content-type']}`);
  }
  const file = path.join(tempDir('hw-e2e-pdf-'), path.basename(popup.url()));
  fs.writeFileSync(file, await response.body());
  if (process.env.HOURWICK_E2E_SHOTS) {
    fs.mkdirSync(process.env.HOURWICK_E2E_SHOTS, { recursive: true });
    fs.copyFileSync(file, path.join(process.env.HOURWICK_E2E_SHOTS, path.basename(file)));
  }
  await popup.close();
  return execFileSync('pdftotext', ['-layout', file, '-']).toString();
}
