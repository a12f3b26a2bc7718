import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { stubBrowser } from './helpers';

async function fresh() {
  stubBrowser();
  vi.stubGlobal('indexedDB', new IDBFactory());
  vi.resetModules();
  return import('@/components/chat/draft');
}

describe('composer drafts', () => {
  let draft: Awaited<ReturnType<typeof fresh>>;
  beforeEach(async () => {
    draft = await fresh();
  });

  it('keeps the text per user and conversation; an empty text removes it', () => {
    draft.saveDraftText('u-alice', 'c1', 'half a thought');
    draft.saveDraftText('u-alice', 'c2', 'other chat');
    draft.saveDraftText('u-bilal', 'c1', 'not yours');
    expect(draft.loadDraftText('u-alice', 'c1')).toBe('half a thought');
    expect(draft.loadDraftText('u-alice', 'c2')).toBe('other chat');
    expect(draft.loadDraftText('u-bilal', 'c1')).toBe('not yours');
    expect(draft.loadDraftText('u-chen', 'c1')).toBe('');
    draft.saveDraftText('u-alice', 'c1', '');
    expect(draft.loadDraftText('u-alice', 'c1')).toBe('');
    expect(draft.loadDraftText('u-alice', 'c2')).toBe('other chat');
  });

  it('keeps ids that hold the separator apart', () => {
    draft.saveDraftText('a', 'b|c', 'one');
    draft.saveDraftText('a|b', 'c', 'two');
    expect(draft.loadDraftText('a', 'b|c')).toBe('one');
    expect(draft.loadDraftText('a|b', 'c')).toBe('two');
  });

  it('reads a damaged store as empty and writes over it', () => {
    localStorage.setItem('vur-composer-drafts', '{nope');
    expect(draft.loadDraftText('u-alice', 'c1')).toBe('');
    draft.saveDraftText('u-alice', 'c1', 'fresh');
    expect(draft.loadDraftText('u-alice', 'c1')).toBe('fresh');
  });

  it('keeps the pending attachment as a file, and removes it', async () => {
    const file = new File([new Uint8Array([1, 2, 3])], 'plan.pdf', { type: 'application/pdf' });
    await draft.saveDraftAttachment('u-alice', 'c1', file);
    const back = await draft.loadDraftAttachment('u-alice', 'c1');
    expect(back).toBeInstanceOf(File);
    expect([back?.name, back?.type, back?.size]).toEqual(['plan.pdf', 'application/pdf', 3]);
    expect(Array.from(new Uint8Array(await (back as File).arrayBuffer()))).toEqual([1, 2, 3]);
    expect(await draft.loadDraftAttachment('u-bilal', 'c1')).toBeNull();
    await draft.saveDraftAttachment('u-alice', 'c1', null);
    expect(await draft.loadDraftAttachment('u-alice', 'c1')).toBeNull();
  });

  it('forgets every draft of one user and only theirs', async () => {
    draft.saveDraftText('u-alice', 'c1', 'a');
    draft.saveDraftText('u-bilal', 'c1', 'b');
    await draft.saveDraftAttachment('u-alice', 'c2', new File(['x'], 'x.txt'));
    await draft.saveDraftAttachment('u-bilal', 'c2', new File(['y'], 'y.txt'));
    await draft.forgetDrafts('u-alice');
    expect(draft.loadDraftText('u-alice', 'c1')).toBe('');
    expect(await draft.loadDraftAttachment('u-alice', 'c2')).toBeNull();
    expect(draft.loadDraftText('u-bilal', 'c1')).toBe('b');
    expect((await draft.loadDraftAttachment('u-bilal', 'c2'))?.name).toBe('y.txt');
  });

  it('without IndexedDB the attachment is simply not kept', async () => {
    vi.stubGlobal('indexedDB', undefined);
    await draft.saveDraftAttachment('u-alice', 'c1', new File(['x'], 'x.txt'));
    expect(await draft.loadDraftAttachment('u-alice', 'c1')).toBeNull();
  });
});
