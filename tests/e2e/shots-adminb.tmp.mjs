import { launchBrowser, removeTemps, signIn, sql, startServer, takeMessage } from './support.mjs';
const server = await startServer();
const browser = await launchBrowser();
try {
  for (let i = 0; i < 40; i++) sql(server.folder, `INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES('Administrator','C1','P1','T1','2026-03-02 09:00:00.000','2026-03-02 10:00:00.000','row ${i}')`);
  sql(server.folder, "INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme Builders',1)");
  const page = await browser.newPage();
  page.on('dialog', (d) => d.accept());
  await signIn(page, server.url, 'Administrator', 'plume');
  try { await page.locator('#bitbtnIn').waitFor(); } catch (e) { await page.screenshot({ path: '/tmp/adminb-shots/fail.png' }); console.log(await page.content()); throw e; }
  await page.click('#imgDataManager');
  await page.locator('#DBGrid1').waitFor();
  await page.screenshot({ path: '/tmp/adminb-shots/tables-clients.png', fullPage: true });
  await page.click('#RadioGroup1 input[value="8"]');
  await page.waitForFunction(() => document.querySelector('#DBGrid1 th:nth-child(3)')?.textContent === 'LoginID');
  await page.click('#DBGrid1 [data-hw-page="2"]');
  await page.waitForTimeout(500);
  await page.click('#DBNavigator1 [data-hw-nav="edit"]');
  await page.waitForTimeout(500);
  await page.screenshot({ path: '/tmp/adminb-shots/tables-hist-edit.png', fullPage: true });
  await page.click('#DBNavigator1 [data-hw-nav="cancel"]');
  await page.waitForTimeout(300);
  await page.click('#IWTabControl1_tab_4');
  await page.waitForTimeout(500);
  await page.screenshot({ path: '/tmp/adminb-shots/tables-hist-tab.png', fullPage: true });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: '/tmp/adminb-shots/tables-phone.png', fullPage: true });
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('#btnOptions');
  await page.locator('#pcOptions').waitFor();
  await page.screenshot({ path: '/tmp/adminb-shots/options-general.png', fullPage: true });
  for (const [i, n] of [[1, 'working'], [2, 'reporting'], [3, 'terms'], [4, 'sheet'], [5, 'billing']]) {
    await page.click(`#pcOptions_tab_${i}`);
    await page.screenshot({ path: `/tmp/adminb-shots/options-${n}.png`, fullPage: true });
  }
  await page.setViewportSize({ width: 390, height: 844 });
  await page.click('#pcOptions_tab_0');
  await page.screenshot({ path: '/tmp/adminb-shots/options-phone.png', fullPage: true });
} finally {
  await browser.close();
  await server.stop();
  removeTemps();
}
