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
    // The day's list shows all six columns, the hours last, without scrolling sideways.
    await page.locator('#grdToday td', { hasText: 'Measured the east wing' }).waitFor();
    const list = await page.evaluate(() => {
      const grid = document.getElementById('grdToday');
      const hours = grid.querySelector('tbody tr td:nth-child(6)').getBoundingClientRect();
      return { scroll: grid.scrollWidth, width: grid.clientWidth, hoursRight: hours.right,
        gridRight: grid.getBoundingClientRect().right };
    });
    assert.ok(list.scroll <= list.width && list.hoursRight <= list.gridRight, JSON.stringify(list));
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

  it('counts the running time in the browser, in the title too, with Out as the button to press', async () => {
    const page = await browser.newPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    assert.match(await page.locator('#bitbtnIn').getAttribute('class'), /hw-primary/);
    await pickCharge(page);
    await page.click('#bitbtnIn');
    await page.waitForFunction(() => document.querySelector('#bitbtnOut').classList.contains('hw-primary'));
    assert.doesNotMatch(await page.locator('#bitbtnIn').getAttribute('class'), /hw-primary/);
    await page.waitForFunction(() => /^00:00:0[2-9]$/.test(document.querySelector('#edtTimeSpent').value));
    assert.match(await page.title(), /^00:00:0\d \u2013 Hourwick$/);
    // Today's charges list the running charge.
    assert.equal(await page.locator('#grdToday tr:last-child td').first().textContent(),
      await page.locator('#edtIn').inputValue());
    await page.click('#bitbtnOut');
    await page.waitForFunction(() => document.title === 'Hourwick');
    await page.close();
  });

  it('keeps a list chosen while an answer was on its way that draws the list anew', async () => {
    const page = await browser.newPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    const unchosen = await page.locator('#cboClient').evaluate((el) => el.outerHTML);
    // The first event is held; its answer draws the client list as the request carried it.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    let first = true;
    await page.route((url) => url.pathname === '/$/event', async (route) => {
      if (!first) return route.continue();
      first = false;
      await held;
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ updates: [{ id: 'cboClient', html: unchosen }] }) });
    });
    await page.click('#mnuHelp');
    await page.click('#About1');
    await page.selectOption('#cboClient', { label: 'Acme Builders' });
    release();
    // The change's own event follows with the chosen client, and the server narrows the projects.
    await page.locator('#cboProject option', { hasText: 'Harbour office' }).waitFor({ state: 'attached' });
    assert.equal(await page.locator('#cboClient option:checked').textContent(), 'Acme Builders');
    await page.close();
  });

  it('opens a menu with Alt and its letter, and picks an item by its letter', async () => {
    const page = await browser.newPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    await page.keyboard.press('Alt+h');
    await page.locator('#About1').waitFor();
    assert.equal(await page.locator('#mnuHelp').getAttribute('aria-expanded'), 'true');
    await page.keyboard.press('a');
    assert.equal(await takeMessage(page), 'Hourwick Web\nBuild 10.010');
    await page.close();
  });

  it('opens nothing when the in box is tabbed through untouched', async () => {
    const before = query('SELECT count(*) FROM TimeHist');
    const page = await browser.newPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    await pickCharge(page);
    await page.focus('#edtIn');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.waitForLoadState('networkidle');
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#edtIn').inputValue(), '');
    assert.equal(query('SELECT count(*) FROM TimeHist'), before);
    await page.close();
  });

  it('keeps In and Out on a phone screen without sideways scrolling, in one column', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 390, height: 844 });
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    const layout = await page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const ids = ['edtDate', 'cboClient', 'cboProject', 'cboTask', 'edtComments', 'bitbtnIn', 'bitbtnOut',
        'edtDayTotal', 'grdToday'];
      return {
        scroll: document.documentElement.scrollWidth,
        tops: ids.map((id) => [id, box(id).top]),
        buttons: ['bitbtnIn', 'bitbtnOut'].map((id) => { const r = box(id); return [r.left, r.right, r.height]; }),
        font: getComputedStyle(document.getElementById('edtComments')).fontSize,
      };
    });
    assert.ok(layout.scroll <= 390, `page is ${layout.scroll} px wide`);
    for (const [left, right, height] of layout.buttons) {
      assert.ok(left >= 0 && right <= 390 && height >= 44, JSON.stringify(layout.buttons));
    }
    for (let i = 1; i < layout.tops.length; i++) {
      assert.ok(layout.tops[i][1] >= layout.tops[i - 1][1], `${layout.tops[i][0]} above ${layout.tops[i - 1][0]}`);
    }
    assert.equal(layout.font, '16px');
    // Each charge of the day is one block: its times, hours, project and comment all in view.
    await page.locator('#grdToday td', { hasText: 'Measured the east wing' }).waitFor();
    const list = await page.evaluate(() => {
      const grid = document.getElementById('grdToday');
      const right = grid.getBoundingClientRect().right;
      const cells = [...grid.querySelectorAll('tbody tr:first-child td')].filter((td) => td.textContent !== '');
      return { scroll: grid.scrollWidth, width: grid.clientWidth,
        outside: cells.filter((td) => td.getBoundingClientRect().right > right).map((td) => td.textContent) };
    });
    assert.ok(list.scroll <= list.width, JSON.stringify(list));
    assert.deepEqual(list.outside, []);
    await screenshot(page, 'clock-phone');
    await page.close();
  });

  it('shows a restored charge of more than two days with all its hours', async () => {
    sql(server.folder, "INSERT INTO Security (LoginID,Password,Level) VALUES('zoe','pw','U')");
    sql(server.folder, "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime) VALUES('zoe','C1','P1',"
        + "'T1',strftime('%Y-%m-%d %H:%M:%f','now','localtime','-50 hours','-2 minutes'))");
    const page = await browser.newPage();
    await signIn(page, server.url, 'zoe', 'pw');
    await page.locator('#bitbtnIn').waitFor();
    assert.match(await page.locator('#edtTimeSpent').inputValue(), /^50:0[23]:\d\d$/);
    await page.close();
  });
});

async function pickCharge(page) {
  await page.selectOption('#cboClient', { label: 'Acme Builders' });
  await page.locator('#cboProject option', { hasText: 'Harbour office' }).waitFor({ state: 'attached' });
  await page.selectOption('#cboProject', { label: 'Harbour office' });
  await page.locator('#cboTask option', { hasText: 'Site survey' }).waitFor({ state: 'attached' });
  await page.selectOption('#cboTask', { label: 'Site survey' });
}
