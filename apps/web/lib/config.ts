// The service origin is fixed when the interface is built (scheme and host, no
// trailing slash). The default is where the local stand-in listens.
const DEFAULT_API_BASE = 'http://localhost:8787';

export const API_BASE: string = (process.env.NEXT_PUBLIC_VUR_API_BASE || DEFAULT_API_BASE).replace(/\/+$/, '');
