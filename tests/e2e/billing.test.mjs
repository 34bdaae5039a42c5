// The billing page in a real browser: a manager bills a client's month, prints the invoice, edits,
// renames and deletes it, and bills everything outstanding.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, previewPdf, removeTemps, screenshot, signIn, sql, startServer, takeMessage } from './support.mjs';

let browser;
let server;

function query(statement) {
  return execFileSync('sqlite3', [path.join(server.folder.app, 'Data', 'HW.hwdb'), statement]).toString().trim();
}

// The invoice numbers of the charges in insertion order ("-" for none).
const chargeInvoices = () => query("SELECT COALESCE(Invoice,'-') FROM TimeHist ORDER BY ID").split('\n');
const expenseInvoices = () => query("SELECT COALESCE(Invoice,'-') FROM Expenses ORDER BY ExpenseID").split('\n');

// M/d/yyyy, the server's short date format.
const shortDate = (d) => `${d.getMonth() + 1}/${d.getDate()}/${d.getFullYear()}`;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  fs.writeFileSync(path.join(server.folder.app, 'Data', 'Hourwick.ini'),
    '[Options]\nSalesTax=0.08\nLateInterestRate=10\nInterestDays=30\n');
  sql(server.folder, "INSERT INTO Security (LoginID,Password,Level) VALUES('mia','pw','M')");
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Rate,Active) VALUES('C1','Acme Builders',100,1),"
      + "('C2','Bolt Supply',80,1)");
  sql(server.folder, "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour office','C1',1),"
      + "('P2','Warehouse','C2',1)");
  sql(server.folder, "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Site survey','P1',1),"
      + "('T2','Shelving','P2',1)");
  for (const [client, project, task, start, end] of [
    ['C1', 'P1', 'T1', '2026-01-05 09:00', '2026-01-05 12:00'],
    ['C1', 'P1', 'T1', '2026-01-14 13:00', '2026-01-14 14:30'],
    ['C1', 'P1', 'T1', '2026-01-16 08:00', null],
    ['C2', 'P2', 'T2', '2026-01-06 09:00', '2026-01-06 10:00'],
    ['C1', 'P1', 'T1', '2026-02-02 09:00', '2026-02-02 10:00'],
  ]) {
    sql(server.folder, 'INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime) VALUES('
      + `'bob','${client}','${project}','${task}','${start}:00.000',${end ? `'${end}:00.000'` : 'NULL'})`);
  }
  sql(server.folder, 'INSERT INTO Expenses (LoginID,ClientID,ProjectID,TaskID,ExpenseDate,Description,Amount) VALUES'
    + "('bob','C1','P1','T1','2026-01-07','Train tickets',45.5),('bob','C1','P1','T1','2026-02-03','Hotel',99),"
    + "('bob','C2','P2','T2','2026-01-08','Courier',20)");
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

// Waits until the page is back in view mode after a save (Save disabled, Edit enabled).
async function saved(page) {
  await page.waitForFunction(() => document.querySelector('#btnSave').disabled
    && !document.querySelector('#btnEdit').disabled);
}

const squeeze = (text) => text.replace(/[ \t]+/g, ' ');

describe('the billing page', () => {
  it('bills a client\'s month, prints it with tax and interest, renames, deletes and bills what is outstanding', async () => {
    const page = await browser.newPage();
    await signIn(page, server.url, 'mia', 'pw');
    await page.locator('#bitbtnIn').waitFor();
    await page.click('#mnuTools');
    await page.click('#Billing1');
    await page.locator('#dbgrdInvoices').waitFor({ state: 'attached' });
    assert.equal(await page.title(), 'Manage Billing');
    assert.equal(await page.locator('#lblClient').textContent(), 'Client ID:');

    // A new invoice binds the client's closed charges of the range and its expenses.
    await page.click('#btnNew');
    await page.selectOption('#cboClient', { label: 'Acme Builders' });
    await page.fill('#dedtFrom', '1/1/2026');
    await page.fill('#dedtTo', '1/31/2026');
    await page.click('#btnSave');
    await saved(page);
    const first = await page.locator('#edtInvoice').inputValue();
    assert.match(first, /^\d{4}000001$/);
    assert.deepEqual(chargeInvoices(), [first, first, '-', '-', '-']);
    assert.deepEqual(expenseInvoices(), [first, '-', '-']);
    assert.equal(query(`SELECT Client FROM Invoices WHERE Invoice='${first}'`), 'C1');
    await page.click('#tabLists_tab_0');
    await page.locator('#dbgrdTime tbody tr').nth(1).waitFor();
    assert.equal(await page.locator('#dbgrdTime tbody tr').count(), 2);
    await screenshot(page, 'billing-saved');

    // Dated two months back it is overdue: its PDF adds tax and late interest.
    const overdue = new Date();
    overdue.setDate(overdue.getDate() - 60);
    await page.click('#btnEdit');
    await page.fill('#dtpInvoiceDate', shortDate(overdue));
    await page.click('#btnSave');
    await saved(page);
    const text = squeeze(await previewPdf(page, '#btnPreview'));
    assert.match(text, new RegExp(`Invoice no\\. ${first}`));
    assert.match(text, /Site survey 4\.50 \$100\.00 \$450\.00/);
    assert.match(text, /Train tickets Harbour office \$45\.50/);
    assert.match(text, /Subtotal \$495\.50/);
    assert.match(text, /Sales tax \(8%\) \$39\.64/);
    assert.match(text, /Late interest \(10%\) \$49\.55/);
    assert.match(text, /Total due \$584\.69/);
    assert.ok(!text.includes('Courier') && !text.includes('Hotel'), 'only the client\'s expenses of the range');

    // Renamed with a narrower range: what the range leaves out keeps the old number.
    const renamed = first.replace(/000001$/, '000500');
    await page.click('#btnEdit');
    await page.fill('#edtInvoice', renamed);
    await page.fill('#dedtFrom', '1/10/2026');
    await page.click('#btnSave');
    await saved(page);
    assert.equal(query('SELECT Invoice FROM Invoices'), renamed);
    assert.deepEqual(chargeInvoices(), [first, renamed, '-', '-', '-']);
    assert.deepEqual(expenseInvoices(), [first, '-', '-']);

    // The invoice date may not come after the paid date.
    await page.click('#btnEdit');
    await page.fill('#dtpInvoiceDate', '3/2/2026');
    await page.fill('#dtpPaidDate', '3/1/2026');
    await page.click('#btnSave');
    assert.equal(await takeMessage(page), 'Your invoice date cannot be sooner that the pay date.');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'dtpInvoiceDate');
    assert.equal(query(`SELECT PaidDate IS NULL FROM Invoices WHERE Invoice='${renamed}'`), '1');

    // Delete removes the invoice; its charges keep the number.
    await page.click('#btnDelete');
    await page.waitForFunction(() => document.querySelector('#edtInvoice').value === '');
    assert.equal(query('SELECT count(*) FROM Invoices'), '0');
    assert.deepEqual(chargeInvoices(), [first, renamed, '-', '-', '-']);

    // All Outstanding without a client binds every finished charge and every expense.
    await page.click('#btnNew');
    await page.selectOption('#cboClient', { index: 0 });
    await page.check('#chkAllOutstanding input');
    await page.waitForFunction(() => document.querySelector('#dedtFrom').disabled);
    await page.click('#btnSave');
    await saved(page);
    const all = await page.locator('#edtInvoice').inputValue();
    assert.deepEqual(chargeInvoices(), [all, all, '-', all, all]);
    assert.deepEqual(expenseInvoices(), [all, all, all]);

    // A reversed range is refused before anything is prepared.
    await page.click('#btnNew');
    await page.fill('#dedtFrom', '2/1/2026');
    await page.fill('#dedtTo', '1/1/2026');
    await page.click('#btnPreview');
    assert.equal(await takeMessage(page), 'The From date should be earlier than the To date.');
    await page.setViewportSize({ width: 390, height: 844 });
    await screenshot(page, 'billing-phone');
    await page.close();
  });
});
