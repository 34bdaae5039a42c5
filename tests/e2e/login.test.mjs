// The server, the login page and the framework's guards, in a real browser.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  freePort, launchBrowser, makeProgramFolder, rawGet, removeTemps, screenshot, signIn, sql,
  startServer, takeMessage,
} from './support.mjs';

let browser;
const servers = [];

async function serve(options) {
  const s = await startServer(options);
  servers.push(s);
  return s;
}

async function freshPage() {
  await browser.clearCookies();
  return browser.newPage();
}

before(async () => { browser = await launchBrowser(); });
after(async () => {
  await browser?.close();
  await Promise.all(servers.map((s) => s.stop()));
  removeTemps();
});

describe('a fresh program folder without standard input', () => {
  let server;
  before(async () => { server = await serve(); });

  it('logs the banner, the port, then the address to open and how to stop', async () => {
    const i = server.lines.indexOf('Server started');
    assert.ok(i > 0, server.lines.join('\n'));
    assert.equal(server.lines[i - 1], '---------------------');
    assert.equal(server.lines[i + 1], `Listening on port: ${server.port}`);
    assert.equal(server.lines[i + 2], '');
    await server.waitFor(/^Open /, i + 3);
    assert.equal(server.lines[i + 3], `Open http://127.0.0.1:${server.port}/$/start in a browser. `
        + 'Stop it with Ctrl+C or the command quit.');
    const banner = server.lines.slice(0, i);
    assert.ok(banner.includes(`HTTP Port: ${server.port}`));
    assert.ok(banner.includes('Warning: Port has been assigned by system.'));
    assert.ok(!banner.some((l) => l.startsWith('HTTPS')));
    assert.ok(fs.existsSync(path.join(server.folder.app, 'Data', 'HW.hwdb')));
  });

  it('lists the administrator at the first visit of a new installation', async () => {
    const page = await freshPage();
    await page.goto(`${server.url}/$/start`);
    assert.equal(await page.title(), 'Hourwick Login');
    assert.deepEqual(await page.locator('#cboLogin option').allTextContents(), ['Administrator']);
    await page.close();
  });

  it('answers "Invalid login" on an emptied login table, then lists the administrator', async () => {
    sql(server.folder, 'DELETE FROM Security');
    const page = await freshPage();
    await page.goto(`${server.url}/$/start`);
    assert.equal(await page.locator('#cboLogin option').count(), 0);
    await page.fill('#edtPassword', 'plume');
    await page.click('#btnOK');
    assert.equal(await takeMessage(page), 'Invalid login');

    await page.goto(`${server.url}/$/start`);
    assert.deepEqual(await page.locator('#cboLogin option').allTextContents(), ['Administrator']);
    await screenshot(page, 'login');
    await page.close();
  });

  it('signs in the default administrator and shows the main page', async () => {
    const page = await freshPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#edtLoginID').waitFor();
    assert.equal(await page.locator('#edtLoginID').inputValue(), 'Administrator');
    assert.equal(await page.title(), 'Hourwick');
    await screenshot(page, 'main');
    await page.close();
  });

  it('accepts trailing blanks and refuses another letter case', async () => {
    const page = await freshPage();
    await signIn(page, server.url, 'Administrator', 'PLUME');
    await page.locator('#hw-message').waitFor();
    await screenshot(page, 'login-refused');
    assert.equal(await takeMessage(page), 'Invalid password');
    await page.fill('#edtPassword', 'plume   ');
    await page.click('#btnOK');
    await page.locator('#edtLoginID').waitFor();
    await page.close();
  });

  it('preselects the login named by the "loginid" cookie', async () => {
    sql(server.folder, "INSERT INTO Security (LoginID,Password,Level) VALUES('zoe','pw','U')");
    const page = await freshPage();
    await page.goto(`${server.url}/$/start`);
    assert.equal(await page.locator('#cboLogin option:checked').textContent(), 'Administrator');
    await browser.addCookies([{ name: 'loginid', value: 'zoe', url: server.url }]);
    await page.goto(`${server.url}/$/start`);
    assert.equal(await page.locator('#cboLogin option:checked').textContent(), 'zoe');
    await page.fill('#edtPassword', 'pw');
    await page.click('#btnOK');
    assert.equal(await page.locator('#edtLoginID').inputValue(), 'zoe');
    await page.close();
  });

  it('ends the session with "Goodbye!" on Logout and on Cancel', async () => {
    const page = await freshPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.click('#imgExit');
    assert.equal(await page.locator('#hw-end').textContent(), 'Goodbye!');
    await screenshot(page, 'goodbye');

    await page.goto(`${server.url}/$/start`);
    await page.click('#btnCancel');
    assert.equal(await page.locator('#hw-end').textContent(), 'Goodbye!');
    await page.close();
  });

  it('refuses a crafted event for a disabled control or with a wrong token', async () => {
    const page = await freshPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#edtLoginID').waitFor();
    const answers = await page.evaluate(async () => {
      const init = JSON.parse(document.getElementById('hw-init').textContent);
      const post = (token, values) => fetch('/$/event', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ token, page: init.page, source: 'edtLoginID', kind: 'change', arg: '', values }),
      });
      const forged = await post('0'.repeat(init.token.length), {});
      const disabled = await post(init.token, { edtLoginID: 'Mallory' });
      return { forged: forged.status, disabled: disabled.status };
    });
    assert.equal(answers.forged, 403);
    assert.equal(answers.disabled, 200);
    await page.goto(`${server.url}/$/page`);
    assert.equal(await page.locator('#edtLoginID').inputValue(), 'Administrator');
    await page.close();
  });

  it('never serves a file outside wwwroot', async () => {
    fs.writeFileSync(path.join(server.folder.app, 'secret.txt'), 'not for browsers');
    for (const p of ['/../secret.txt', '/%2e%2e/secret.txt', '/icons/../../secret.txt', '/..%2fsecret.txt']) {
      const r = await rawGet(server.port, p);
      assert.ok(r.status === 403 || r.status === 404, `${p}: ${r.status}`);
      assert.ok(!r.body.includes('not for browsers'), p);
    }
    const css = await rawGet(server.port, '/core-style.css');
    assert.equal(css.status, 200);
    assert.equal((await rawGet(server.port, '/favicon.ico')).status, 200);
  });
});

describe('the work-group rule', () => {
  it('refuses a login that belongs to no work group', async () => {
    const folder = makeProgramFolder();
    fs.mkdirSync(path.join(folder.app, 'Data'), { recursive: true });
    fs.writeFileSync(path.join(folder.app, 'Data', 'Hourwick.ini'), '[Options]\nLimitToWkgrp=1\n');
    const server = await serve({ folder });
    const page = await freshPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    assert.equal(await takeMessage(page),
      "You don't have the workgroup permissions needed to use this program.");
    assert.equal(await page.locator('#btnOK').count(), 1);
    await page.close();
  });
});

describe('the idle time-out', () => {
  it('ends a session that sent nothing for longer than the time-out', async () => {
    // Long enough that a slow machine still serves the login page well inside it; idle time
    // counts from the end of the last request, so the wait starts once the page is there.
    const timeoutSeconds = 3;
    const server = await serve({ args: ['--session-timeout', String(timeoutSeconds)] });
    const page = await freshPage();
    await page.goto(`${server.url}/$/start`);
    await page.locator('#btnOK').waitFor();
    await page.waitForTimeout(timeoutSeconds * 2000 + 500);
    await page.click('#btnOK');
    assert.match(await page.locator('#hw-end').textContent(), /ended/);
    await page.close();
  });
});

describe('HTTPS', () => {
  it('serves the login page on a test certificate while HTTP still answers', async () => {
    const folder = makeProgramFolder();
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-days', '1', '-subj', '/CN=127.0.0.1',
      '-keyout', path.join(folder.app, 'key.pem'), '-out', path.join(folder.app, 'cert.pem'),
      '-passout', 'pass:test-key-pass',
    ], { stdio: 'ignore' });
    fs.copyFileSync(path.join(folder.app, 'cert.pem'), path.join(folder.app, 'root.pem'));
    const sslPort = await freePort();
    fs.writeFileSync(path.join(folder.app, 'SSL.ini'),
      `[SSL]\nSSLPort=${sslPort}\nSSLCertificatePassword=test-key-pass\n`);
    const server = await serve({ folder });
    assert.ok(server.lines.includes(`HTTPS Port: ${sslPort}`), server.lines.join('\n'));

    const page = await freshPage();
    const response = await page.goto(`https://127.0.0.1:${sslPort}/$/start`);
    assert.equal(response.status(), 200);
    assert.equal(await page.title(), 'Hourwick Login');
    await page.locator('#cboLogin').waitFor();
    const cookie = (await browser.cookies(`https://127.0.0.1:${sslPort}`)).find((c) => c.httpOnly);
    assert.ok(cookie?.secure, 'the session cookie is Secure under HTTPS');
    assert.equal((await rawGet(server.port, '/$/start')).status, 200);
    await page.close();
  });
});

describe('the console', () => {
  it('moves the listener with "port N" and refuses text that is no number', async () => {
    const server = await serve({ stdin: 'pipe' });
    const oldPort = server.port;
    let from = server.lines.length;
    server.send('port abc');
    await server.waitFor(/^Error: 'abc' is not a valid integer value$/, from);
    assert.equal((await rawGet(oldPort, '/$/start')).status, 200);

    const target = await freePort();
    from = server.lines.length;
    server.send(`port ${target}`);
    await server.waitFor(new RegExp(`^Port changed to: ${target}$`), from);
    assert.equal((await rawGet(target, '/$/start')).status, 200);
    await assert.rejects(rawGet(oldPort, '/$/start'));

    from = server.lines.length;
    server.send('browser');
    await server.waitFor(new RegExp(`^Start address: http://127\\.0\\.0\\.1:${target}/\\$/start$`), from);

    server.send('quit');
    assert.equal(await new Promise((r) => server.proc.once('exit', r)), 0);
  });
});
