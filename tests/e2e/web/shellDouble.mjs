// The desktop shell's script interface as the web interface sees it inside the shell, for
// browser cases of the shell's paths: `api_proxy` carried out with the page's own fetch, event
// listening that does nothing. A case adds what else it needs with an init script of its own,
// which runs after this one.
export function shellBridgeDouble() {
  window.__VUR_ROVU__ = {
    core: {
      invoke: async (cmd, args) => {
        if (cmd !== 'api_proxy') throw new Error(`unexpected command ${cmd}`);
        const { method, url, headers, body } = args.request;
        const res = await fetch(url, { method, headers, body: body ?? undefined });
        return { status: res.status, headers: Object.fromEntries(res.headers), body: await res.text() };
      },
    },
    event: { listen: async () => () => {} },
  };
}
