// Signing in by keyboard, staying on the page through reload and Back, and the way back in once the
// session has ended.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, removeTemps, screenshot, signIn, sql, startServer, takeMessage } from './support.mjs';

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startServer({ args: ['--session-timeout', '4'] });
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme Builders',1)");
});
after(async () => {
  await browser?.close();
  await server?.stop();
  removeTemps();
});

async function freshPage() {
  await browser.clearCookies();
  return browser.newPage();
}

const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

describe('signing in', () => {
  it('clears a refused password, signs in with Enter and then asks only for the password', async () => {
    const page = await freshPage();
    await page.goto(`${server.url}/$/start`);
    await page.fill('#edtPassword', 'wrong');
    await page.press('#edtPassword', 'Enter');
    assert.equal(await takeMessage(page), 'Invalid password');
    assert.equal(await page.locator('#edtPassword').inputValue(), '');
    assert.equal(await focused(page), 'edtPassword');

    await page.keyboard.type('plume');
    await page.keyboard.press('Enter');
    await page.locator('#bitbtnIn').waitFor();

    // A "loginid" cookie preselects the login: the password box has the focus.
    await browser.addCookies([{ name: 'loginid', value: 'Administrator', url: server.url }]);
    await page.goto(`${server.url}/$/start`);
    assert.equal(await page.locator('#cboLogin option:checked').textContent(), 'Administrator');
    assert.equal(await focused(page), 'edtPassword');
    await page.close();
  });
});

describe('while the session lives', () => {
  it('keeps the current page and its state through reload and Back', async () => {
    const page = await freshPage();
    await page.goto('about:blank');
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    await page.selectOption('#cboClient', { label: 'Acme Builders' });
    await page.waitForFunction(() => !document.body.classList.contains('hw-busy'));

    await page.reload();
    await page.locator('#bitbtnIn').waitFor();
    assert.equal(await page.locator('#cboClient option:checked').textContent(), 'Acme Builders');
    assert.equal(await page.locator('#btnOK').count(), 0);

    await page.goBack();
    await page.waitForTimeout(300);
    assert.notEqual(page.url(), 'about:blank');
    assert.equal(await page.locator('#bitbtnIn').count(), 1);
    await page.close();
  });
});

describe('after the session', () => {
  it('"Goodbye!" leads back to the sign-in', async () => {
    const page = await freshPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.click('#imgExit');
    assert.equal(await page.locator('#hw-end').textContent(), 'Goodbye!');
    assert.equal(await focused(page), 'hw-signin');
    await screenshot(page, 'goodbye-sign-in-again');
    await page.click('#hw-signin');
    await page.locator('#edtPassword').waitFor();
    assert.equal(await page.title(), 'Hourwick Login');
    await page.close();
  });

  it('says that an action after the time-out was not carried out, and leads back to the sign-in', async () => {
    const page = await freshPage();
    await signIn(page, server.url, 'Administrator', 'plume');
    await page.locator('#bitbtnIn').waitFor();
    await page.waitForTimeout(5500);
    await page.click('#bitbtnIn');
    assert.equal(await takeMessage(page), 'The action was not carried out.');
    assert.equal(await page.locator('#hw-end').textContent(), 'Your session has ended.');
    // A reload of the ended session also arrives at the sign-in.
    await page.reload();
    await page.locator('#edtPassword').waitFor();
    await page.close();
  });
});
