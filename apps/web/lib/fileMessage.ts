// What a file message carries as its content: the download address of the uploaded bytes with
// the file's name, size and media type, and the text typed with it, as one JSON text. Both
// sides read it the same way: the composer writes it, the bubbles and the chat list read it.

export interface FileContent {
  /** Download address; empty while the upload is under way. */
  url: string;
  name: string;
  /** Bytes. */
  size: number;
  /** Media type, empty when the picker named none. */
  type: string;
  /** Text typed with the file, when there was some. */
  text?: string;
}

/** Placeholder of a file message that carries no file (nothing was there to upload). */
export const NO_FILE_CONTENT = '[file]';

export function fileContent(file: FileContent): string {
  const record: FileContent = { url: file.url, name: file.name, size: file.size, type: file.type };
  if (file.text) record.text = file.text;
  return JSON.stringify(record);
}

const str = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

/** The file a message's content describes, or null when it describes none. */
export function parseFileContent(content: string): FileContent | null {
  if (!content.startsWith('{')) return null;
  let value: unknown;
  try {
    value = JSON.parse(content);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const url = str(record.url);
  const name = str(record.name);
  const size = record.size;
  if (url === undefined || name === undefined || typeof size !== 'number' || !Number.isFinite(size) || size < 0) {
    return null;
  }
  const file: FileContent = { url, name, size, type: str(record.type) ?? '' };
  const text = str(record.text);
  if (text) file.text = text;
  return file;
}

/** Only web addresses are opened: a file message must never run a script or reach a local file. */
export function openableUrl(url: string): string | null {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' || parsed.protocol === 'http:' ? parsed.href : null;
  } catch {
    return null;
  }
}
