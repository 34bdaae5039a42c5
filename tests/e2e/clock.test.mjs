// The punch clock page in a real browser: pick the charge's lists, punch in and out, see the
// charge's time and the day total.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import fs from 'node:fs';
import { launchBrowser, removeTemps, screenshot, signIn, sql, startServer, takeMessage } from './support.mjs';

let browser;
let server;

function query(statement) {
  return execFileSync('sqlite3', [path.join(server.folder.app, 'Data', 'HW.hwdb'), statement]).toString().trim();
}

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme Builders',1)");
  sql(server.folder, "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour office',"
      + "'C1',1)");
  sql(server.folder, "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Site survey','P1',1)");
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

describe('the main clock page', () => {
  it('punches in and out and shows the charge and the day total', async () => {
    const page = await browser.newPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    assert.equal(await page.title(), 'Hourwick');

    await page.selectOption('#cboClient', { label: 'Acme Builders' });
    await page.locator('#cboProject option', { hasText: 'Harbour office' }).waitFor({ state: 'attached' });
    await page.selectOption('#cboProject', { label: 'Harbour office' });
    await page.locator('#cboTask option', { hasText: 'Site survey' }).waitFor({ state: 'attached' });
    await page.selectOption('#cboTask', { label: 'Site survey' });

    await page.click('#bitbtnIn');
    await page.waitForFunction(() => document.querySelector('#edtIn').value !== '');
    assert.equal(query('SELECT count(*) FROM TimeHist WHERE EndTime IS NULL'), '1');
    await page.waitForFunction(() => !document.querySelector('#edtComments').disabled);
    await page.fill('#edtComments', 'Measured the east wing');
    await screenshot(page, 'clock-running');

    await new Promise((r) => setTimeout(r, 2100));
    await page.click('#bitbtnOut');
    await page.waitForFunction(() => document.querySelector('#edtOut').value !== '');

    const spent = await page.locator('#edtTimeSpent').inputValue();
    assert.match(spent, /^00:00:0[2-9]$/);
    assert.match(await page.locator('#edtDayTotal').inputValue(), /^00:00:0[2-9]$/);
    assert.equal(query("SELECT LoginID||'|'||ClientID||'|'||ProjectID||'|'||TaskID||'|'||Comments "
        + 'FROM TimeHist WHERE EndTime IS NOT NULL'), 'Administrator|C1|P1|T1|Measured the east wing');
    await screenshot(page, 'clock-punched-out');
    await page.close();
  });

  it('closes up a hidden list in its own column, with nothing overlapping, at desktop and phone sizes', async () => {
    // A second server whose shared settings hide the client list.
    const hidden = await startServer();
    try {
      fs.writeFileSync(path.join(hidden.folder.app, 'Data', 'Hourwick.ini'), '[Options]\nClientVis=0\n');
      for (const [width, height, name] of [[1366, 768, 'desktop'], [390, 844, 'phone']]) {
        const page = await browser.newPage();
        await page.setViewportSize({ width, height });
        await signIn(page, hidden.url, 'Administrator', 'plume');
        await page.locator('#bitbtnIn').waitFor();
        assert.equal(await page.locator('#lblClient').isVisible(), false);
        assert.equal(await page.locator('#cboClient').isVisible(), false);
        const boxes = await page.evaluate(() => Array.from(document.querySelectorAll('.hw-frame > [id]'))
          .filter((el) => el.offsetParent !== null && !el.classList.contains('hw-timer'))
          .map((el) => { const r = el.getBoundingClientRect(); return { id: el.id, l: r.left, t: r.top, r: r.right, b: r.bottom }; }));
        for (const a of boxes) {
          for (const b of boxes) {
            if (a.id >= b.id) continue;
            const overlap = a.l < b.r - 1 && b.l < a.r - 1 && a.t < b.b - 1 && b.t < a.b - 1;
            assert.ok(!overlap, `${a.id} overlaps ${b.id} at ${name} size`);
          }
        }
        await screenshot(page, `clock-no-client-${name}`);
        await page.close();
      }
    } finally {
      await hidden.stop();
    }
  });

  it('answers About from the Help menu', async () => {
    const page = await browser.newPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    await page.click('#mnuHelp');
    await page.click('#About1');
    assert.equal(await takeMessage(page), 'Hourwick Web\nBuild 10.010');
    await page.close();
  });
});
