// SPDX-License-Identifier: Apache-2.0
// A plain HTTP client of the demo's pages for the load tests: one session at a time, from a chosen
// loopback address, over node:http (fetch can't pick the local address).
//
//   const c = new Client(url, '127.0.80.1');
//   await c.open();                       // GET /: a new session, its CSRF token and sequence
//   const ok = await c.signIn('alice', 'password');   // true when the main page came back
import http from 'node:http';

function request(url, { method = 'GET', headers = {}, body, localAddress, timeoutMs = 10000 }) {
  return new Promise((resolve) => {
    const req = http.request(url, { method, headers, localAddress, agent: false,
                                    timeout: timeoutMs }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers,
                                    body: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', () => resolve({ status: 0, headers: {}, body: '' }));
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve({ status: 0, headers: {}, body: '' }));
    if (body) req.write(body);
    req.end();
  });
}

export class Client {
  constructor(url, localAddress) {
    this.url = url;
    this.origin = new URL(url).origin;
    this.localAddress = localAddress;
    this.cookies = new Map();
  }

  cookieHeader() {
    return [...this.cookies].map(([k, v]) => `${k}=${v}`).join('; ');
  }

  keepCookies(res) {
    for (const c of [].concat(res.headers['set-cookie'] || [])) {
      const m = c.match(/^([^=;\s]+)=([^;]*)/);
      if (m) this.cookies.set(m[1], m[2]);
    }
  }

  // A new session (the session cookie is dropped first; other cookies stay).
  async open() {
    this.cookies.delete('IWSESSION');
    const res = await request(this.url, { localAddress: this.localAddress,
                                          headers: { Cookie: this.cookieHeader() } });
    this.keepCookies(res);
    const attr = (n) => (res.body.match(new RegExp(`${n}="([^"]*)"`)) || [])[1];
    this.csrf = attr('data-csrf');
    this.page = Number(attr('data-page'));
    this.seq = Number(attr('data-seq'));
    return res.status;
  }

  async event(id, values) {
    const body = JSON.stringify({ csrf: this.csrf, page: this.page, seq: ++this.seq,
                                  ev: { id, type: 'click' }, values });
    const res = await request(`${this.origin}/$/event`, {
      method: 'POST', body, localAddress: this.localAddress,
      headers: { 'Content-Type': 'application/json', Cookie: this.cookieHeader(),
                 Origin: this.origin },
    });
    this.keepCookies(res);
    let answer = null;
    try { answer = JSON.parse(res.body); } catch { /* not JSON */ }
    if (answer && answer.csrf) this.csrf = answer.csrf;
    if (answer && answer.page) this.page = answer.page;
    return { status: res.status, answer, body: res.body };
  }

  // Signs in on the sign-in page this session shows; true when the main page came back.
  async signIn(user, password) {
    const r = await this.event('btSignIn', { edUserName: user, edPassword: password });
    return r.status === 200 && r.body.includes('btSignOut');
  }
}
