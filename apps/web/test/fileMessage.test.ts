import { describe, expect, it } from 'vitest';
import { fileContent, openableUrl, parseFileContent } from '@/lib/fileMessage';

describe('file message content', () => {
  it('round-trips the file and its text', () => {
    const file = { url: 'https://svc/media/1/report.pdf', name: 'report.pdf', size: 1234, type: 'application/pdf', text: 'the report' };
    expect(parseFileContent(fileContent(file))).toEqual(file);
    expect(JSON.parse(fileContent({ ...file, text: '' }))).not.toHaveProperty('text');
  });

  it.each([
    ['plain text', 'hello'],
    ['the placeholder', '[file]'],
    ['JSON that is no record', '{"url": 1}'],
    ['a record without a size', '{"url":"https://x","name":"a"}'],
    ['a negative size', '{"url":"https://x","name":"a","size":-1}'],
    ['broken JSON', '{"url":'],
  ])('describes no file: %s', (_name, content) => {
    expect(parseFileContent(content)).toBeNull();
  });

  it.each([
    ['https', 'https://svc/media/1/a.pdf', 'https://svc/media/1/a.pdf'],
    ['http (a service on this machine)', 'http://localhost:8787/api/v1/media/1/a.pdf', 'http://localhost:8787/api/v1/media/1/a.pdf'],
    ['a script', 'javascript:alert(1)', null],
    ['a data address', 'data:text/html,<b>x</b>', null],
    ['a local file', 'file:///etc/passwd', null],
    ['the app scheme', 'vurrovu://localhost/x', null],
    ['no address', '', null],
    ['a relative path', '/api/v1/media/1/a.pdf', null],
  ])('opens %s: %s', (_name, url, expected) => {
    expect(openableUrl(url)).toBe(expected);
  });
});
