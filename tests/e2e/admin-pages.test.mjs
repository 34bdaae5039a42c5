// The data manager and the options page in a real browser: paging through time charges and
// correcting one (with its log line), the administrators' tables refused to a user also when the
// event is crafted, options saved and taken up by the next session, the default timesheet file,
// and a refused value that saves nothing.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, removeTemps, screenshot, signIn, sql, startServer, takeMessage } from './support.mjs';

let browser;
let server;

function query(statement) {
  return execFileSync('sqlite3', [path.join(server.folder.app, 'Data', 'HW.hwdb'), statement]).toString().trim();
}

const dataIni = () => path.join(server.folder.app, 'Data', 'Hourwick.ini');
const sheetFile = () => path.join(server.folder.common, 'Brindlemoor', 'DefaultTSheet.csv');

// A new browser session signed in, with the navigator's questions answered yes.
async function session(login, password) {
  const page = await browser.newPage();
  page.on('dialog', (d) => d.accept());
  await signIn(page, server.url, login, password);
  await page.locator('#bitbtnIn').waitFor();
  return page;
}

async function openDataManager(page) {
  await page.click('#imgDataManager');
  await page.locator('#DBGrid1').waitFor();
}

async function chooseTable(page, caption) {
  await page.locator('#RadioGroup1 label', { hasText: new RegExp(`^\\s*${caption}$`) }).click();
}

// Sends an event the page would not send, with the session's token, as a crafted request would.
function crafted(page, event) {
  return page.evaluate(async (ev) => {
    const init = JSON.parse(document.getElementById('hw-init').textContent);
    const page = Number(document.getElementById('hw-page').getAttribute('data-hw-page'));
    const r = await fetch('/$/event', {
      method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ token: init.token, page, arg: '', values: {}, ...ev }),
    });
    return r.json();
  }, event);
}

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme Builders',1)");
  sql(server.folder, "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour office','C1',1)");
  sql(server.folder, "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Site survey','P1',1)");
  sql(server.folder, "INSERT INTO Security (LoginID,Password,Level) VALUES('jane','tulip','U')");
  const rows = [];
  for (let i = 1; i <= 45; i++) {
    rows.push(`('Administrator','C1','P1','T1','2026-03-02 09:00:00.000','2026-03-02 10:00:00.000','charge ${i}')`);
  }
  sql(server.folder, `INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES${rows.join(',')}`);
  fs.writeFileSync(dataIni(), '[Options]\r\nLogTimeHistoryChanges=1\r\n');
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

describe('the data manager', () => {
  it('pages through the time charges and corrects one, logging its old values', async () => {
    const page = await session('Administrator', 'plume');
    await openDataManager(page);
    await chooseTable(page, 'Time History');
    const info = page.locator('#DBGrid1 .hw-pager-text');
    await assert.doesNotReject(info.filter({ hasText: 'Rows 1–14 of 45' }).waitFor());
    await page.click('#DBGrid1 .hw-pager [aria-label="Last page"]');
    await info.filter({ hasText: 'Rows 43–45 of 45' }).waitFor();
    await page.locator('#DBGrid1 tr[data-hw-row="43"]').click();
    await page.locator('#DBGrid1 tr[data-hw-row="43"].hw-current').waitFor();

    await page.click('#DBNavigator1 [data-hw-nav="edit"]');
    const comments = page.locator('#DBGrid1 tr.hw-editing td:nth-child(9) input');
    await comments.waitFor();
    assert.equal(await comments.inputValue(), 'charge 44');
    await comments.fill('charge 44, checked');
    await screenshot(page, 'datamanager-editing');
    await page.click('#DBNavigator1 [data-hw-nav="post"]');
    await page.locator('#DBGrid1 tr.hw-editing').waitFor({ state: 'detached' });
    assert.equal(query('SELECT Comments FROM TimeHist WHERE ID=44'), 'charge 44, checked');

    const log = fs.readFileSync(path.join(server.folder.app, 'Data', 'TimeHist.log')).toString('utf16le');
    assert.match(log, /,edited from,Administrator,"44","Administrator","C1","P1","T1",.*"charge 44"/);
    await page.close();
  });

  it('refuses the administrators\' tables to a user, also by a crafted event', async () => {
    const page = await session('jane', 'tulip');
    await openDataManager(page);
    await chooseTable(page, 'Users');
    assert.equal(await takeMessage(page), 'Only administrators may view this table.');
    assert.equal(await page.locator('#DBGrid1 tbody tr').count(), 0);
    await chooseTable(page, 'Tasks');
    await page.locator('#DBGrid1 tbody tr').first().waitFor();
    await screenshot(page, 'datamanager-user');

    // The Security table asked for with a choice the page did not make, then deleted from.
    const answer = await crafted(page, { source: 'RadioGroup1', kind: 'change', values: { RadioGroup1: '6' } });
    assert.deepEqual(answer.messages, ['Only administrators may view this table.']);
    await crafted(page, { source: 'DBNavigator1', kind: 'click', arg: 'delete' });
    assert.equal(query("SELECT count(*) FROM Security WHERE LoginID='jane'"), '1');
    assert.equal(query('SELECT count(*) FROM Tasks'), '1');
    await page.close();
  });
});

describe('the options page', () => {
  it('refuses an invalid value on its tab and saves nothing', async () => {
    const page = await session('Administrator', 'plume');
    const before = fs.readFileSync(dataIni(), 'utf8');
    await page.click('#imgOptions');
    await page.locator('#pcOptions').waitFor();
    await page.click('#pcOptions_tab_1');
    await page.fill('#edtDayHours', '7.5');
    await page.click('#pcOptions_tab_3');
    await page.fill('#edtClientTerm', 'Customer');
    await page.click('#BitBtn1');
    assert.equal(await takeMessage(page), 'The day hours you entered is not valid.');
    assert.equal(await page.getAttribute('#pcOptions_tab_1', 'aria-selected'), 'true');
    assert.equal(await page.isVisible('#edtDayHours'), true);
    assert.equal(fs.readFileSync(dataIni(), 'utf8'), before);
    assert.equal(fs.existsSync(sheetFile()), false);
    await page.close();
  });

  it('saves options that the next session works by, and the default timesheet rows', async () => {
    const page = await session('Administrator', 'plume');
    await page.click('#imgOptions');
    await page.locator('#pcOptions').waitFor();
    await page.check('#chkIDInPullDowns input');
    await page.click('#pcOptions_tab_3');
    await page.fill('#edtClientTerm', 'Customer');
    await page.click('#pcOptions_tab_4');
    await page.selectOption('#sgDefaultTimeSheet_1_0', { label: 'Acme Builders' });
    await page.fill('#sgDefaultTimeSheet_1_3', 'Daily; "stand-up"');
    await page.click('#pcOptions_tab_5');
    await page.check('#chkForceClient input');
    await page.uncheck('#chkForceProject input');
    await screenshot(page, 'options-billing');
    await page.click('#BitBtn1');
    await page.locator('#bitbtnIn').waitFor();
    const sheet = fs.readFileSync(sheetFile(), 'latin1').split('\r\n');
    assert.equal(sheet[0], '"Acme Builders";;;"Daily; ""stand-up"""');
    await page.close();

    const next = await session('Administrator', 'plume');
    assert.equal(await next.textContent('#lblClient'), 'Customer');
    assert.deepEqual(await next.locator('#cboClient option').allTextContents(), ['', 'C1']);
    await next.click('#bitbtnIn');
    assert.equal(await takeMessage(next), 'You are missing a Customer.');
    assert.equal(query('SELECT count(*) FROM TimeHist WHERE EndTime IS NULL'), '0');

    await next.click('#imgOptions');
    await next.locator('#pcOptions').waitFor();
    await next.click('#pcOptions_tab_4');
    assert.equal(await next.inputValue('#sgDefaultTimeSheet_1_3'), 'Daily; "stand-up"');
    await screenshot(next, 'options-timesheet');
    await next.close();
  });
});
