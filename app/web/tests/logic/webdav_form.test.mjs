import assert from 'node:assert/strict';
import { test } from 'node:test';

import { configFromForm, digitsOnly, insecureAddressWarning, intervalMinutes, scheduleArmed, scheduleDelayMs } from '../../src/webdav_form.ts';

const form = (over) => ({
  enabled: true, url: ' https://h/dav/ ', username: ' u ', password: ' p ', remotePath: '  ', minutes: '5', acceptInvalidCerts: false, ...over,
});

test('a save sends the trimmed form with the interval in milliseconds', () => {
  assert.deepEqual(configFromForm(form({})), {
    enabled: true, url: 'https://h/dav/', username: 'u', password: ' p ', remotePath: '/quorvel', syncIntervalMs: 300000, acceptInvalidCerts: false,
  });
  for (const [minutes, ms] of [['0', 30000], ['1', 60000], ['', 300000], ['x', 300000], ['12', 720000]]) {
    assert.equal(configFromForm(form({ minutes })).syncIntervalMs, ms, minutes);
  }
  for (const [ms, shown] of [[30000, '1'], [90000, '2'], [300000, '5'], [0, '1']]) assert.equal(intervalMinutes(ms), shown, String(ms));
  assert.equal(digitsOnly('1a2 3'), '123');
});

test('only http to another machine is warned about, and the schedule waits at least 30 s', () => {
  for (const [url, warned] of [
    ['http://nas.example.com/dav', true], ['http://192.168.1.2:5005', true], ['https://nas.example.com', false],
    ['http://127.0.0.1:8080/dav', false], ['http://localhost/dav', false], ['http://[::1]:81/', false], ['not a url', false],
  ]) {
    assert.equal(insecureAddressWarning(url) !== null, warned, url);
  }
  assert.equal(scheduleDelayMs({ syncIntervalMs: 1000 }), 30000);
  assert.equal(scheduleDelayMs({ syncIntervalMs: 600000 }), 600000);
  assert.equal(scheduleArmed({ enabled: true, url: '  ' }), false);
  assert.equal(scheduleArmed({ enabled: false, url: 'https://h' }), false);
});
