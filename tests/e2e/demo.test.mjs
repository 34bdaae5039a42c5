// The example firm of --demo: a new data folder filled at start, its logins and lists on the
// clock page, and a second --demo on the filled folder refused.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { BIN, launchBrowser, removeTemps, screenshot, signIn, startServer } from './support.mjs';

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  // The example firm's passwords are hashed before the server starts.
  server = await startServer({ args: ['--demo'], startMs: 90000 });
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

describe('the example firm', () => {
  it('lists its logins and shows an employee his clients, projects and tasks', async () => {
    assert.ok(server.lines.some((l) => l.startsWith('Example firm added')), server.lines.join('\n'));
    const page = await browser.newPage();
    await page.goto(`${server.url}/$/start`);
    assert.deepEqual(await page.locator('#cboLogin option').allTextContents(),
      ['Administrator', 'Anna', 'Ben', 'Carla', 'Dmitri']);

    await signIn(page, server.url, 'Ben', 'demo-ben');
    await page.locator('#bitbtnIn').waitFor();
    // From seven in the morning on a weekday the example firm has Ben at work on the booking site,
    // and the project list stays put until he punches out.
    if (await page.locator('#bitbtnOut.hw-primary').count()) {
      assert.equal(await page.locator('#cboTask option:checked').textContent(), 'Booking site build');
      await page.click('#bitbtnOut');
      await page.locator('#bitbtnIn.hw-primary').waitFor();
    }
    assert.deepEqual(await page.locator('#cboClient option').allTextContents(),
      ['', 'Fernhill Studio (internal)', 'Greenleaf Bakery', 'Harbor Lights Hotel']);
    await page.selectOption('#cboClient', { label: 'Harbor Lights Hotel' });
    await page.locator('#cboProject option', { hasText: 'Booking website' }).waitFor({ state: 'attached' });
    await page.selectOption('#cboProject', { label: 'Booking website' });
    await page.locator('#cboTask option', { hasText: 'Booking site build' }).waitFor({ state: 'attached' });
    assert.deepEqual(await page.locator('#cboTask option').allTextContents(),
      ['', 'Booking flow design', 'Booking site build']);
    await screenshot(page, 'demo-clock-ben');
    await page.close();
  });

  it('is refused on a data folder that holds data', async () => {
    await server.stop();
    const again = spawnSync(BIN, ['--app-dir', server.folder.app, '--port', '0', '--demo'], {
      env: { ...process.env, HOURWICK_COMMON_DIR: server.folder.common },
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: 90000,
    });
    assert.equal(again.status, 1, again.stdout.toString());
    assert.match(again.stderr.toString(), /already holds data/);
    assert.doesNotMatch(again.stdout.toString(), /Server started/);
  });
});
