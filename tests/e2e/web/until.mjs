/**
 * Checks until `check` answers something truthy, and answers it: as long as that takes on a
 * loaded machine, the suite's time-out being the one limit. `what` names the condition for the reader.
 */
export async function until(check, what) {
  const since = Date.now();
  let told = since;
  for (;;) {
    const value = await check();
    if (value) return value;
    // No limit of its own, but a wait that lasts says what it waits for, so that a suite
    // ended by its time-out names the step it hung in.
    if (Date.now() - told >= 30_000) {
      told = Date.now();
      console.error(`still waiting for ${what ?? 'a condition'} (${Math.round((told - since) / 1000)} s)`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}
