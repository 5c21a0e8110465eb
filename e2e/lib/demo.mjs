// SPDX-License-Identifier: Apache-2.0
// The demo application for browser tests: a fresh database in a temporary folder, the server on a
// free loopback port, and signing in through its first page.
//
//   const demo = await startDemo({ tag: 'actions', adminPassword: 'x', samplePassword: 'y' });
//   (args: more of the demo's options, e.g. ['--require-second-factor', 'Security Administration'])
//   await signIn(page, demo.url, 'admin', 'x');   // waits for the main page
//   await demo.stop();                            // stops the server, removes the folder
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from './server.mjs';

export async function startDemo({ tag, adminPassword, samplePassword, args = [] }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `kalvo-e2e-${tag}-`));
  const env = { KALVO_ADMIN_PASSWORD: adminPassword };
  if (samplePassword) env.KALVO_SAMPLE_PASSWORD = samplePassword;
  let server;
  try {
    server = await startServer({
      build: process.env.KALVO_BUILD, binary: 'apps/demo/kalvo-demo',
      args: ['--db', path.join(dir, 'demo.db'), ...args], env, startTimeoutMs: 60000,
    });
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  return {
    url: server.url,
    dir,
    async stop() {
      await server.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Loads the sign-in page and signs in; resolves once the main page shows.
export async function signIn(page, url, user, password) {
  await page.goto(url);
  await page.waitForSelector('body[data-iw-ready="1"]');
  await page.fill('#edUserName', user);
  await page.fill('#edPassword', password);
  await page.click('#btSignIn');
  await page.waitForSelector('#btSignOut');
}
